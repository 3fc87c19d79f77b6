#!/usr/bin/python3
"""Measures every bundled model (res/models) and every public model in
../shared/models-public (when present) against bicubic on the held-out photographs.

    /usr/bin/python3 bench/models/evaluate.py [--write-readme] [--models DIR]

For each model: mean PSNR on the Y channel (full-range YCrCb, a border of `scale` pixels
cropped) of the model and of bicubic, over the held-out set (low resolution made with
INTER_CUBIC, the same reduction the training uses), and the best time of one 280 x 280
upsample (two threads). The machines are shared: times are indications, not limits.
--write-readme puts the table and the data manifest into res/models/README.md.
"""

import argparse
import glob
import os
import re
import sys
import time

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import srdata  # noqa: E402

README = os.path.join(ROOT, "res", "models", "README.md")
BEGIN, END = "<!-- evaluation table: begin -->", "<!-- evaluation table: end -->"
MANIFEST_BEGIN, MANIFEST_END = "<!-- manifest: begin -->", "<!-- manifest: end -->"


def replace_between(text, begin, end, body):
    i, j = text.index(begin) + len(begin), text.index(end)
    return text[:i] + "\n" + body + "\n" + text[j:]


def manifest_table():
    rows = ["| set | package | file | licence | author |", "| --- | --- | --- | --- | --- |"]
    rows += ["| " + " | ".join(f) + " |" for f in srdata.FILES]
    return "\n".join(rows)


def kind_and_scale(path):
    stem = os.path.splitext(os.path.basename(path))[0].replace("-small", "")
    m = re.fullmatch(r"([A-Za-z]+)[-_]x(\d+).*", stem)
    return (m.group(1).lower(), int(m.group(2))) if m else (None, None)


def measure(path, images, tile):
    kind, scale = kind_and_scale(path)
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(path)
    sr.setModel(kind, scale)
    model_psnr, bicubic_psnr = srdata.mean_psnr_y(sr, scale, images)
    sr.upsample(tile)
    best = float("inf")
    for _ in range(2 if scale < 8 else 1):
        t0 = time.perf_counter()
        sr.upsample(tile)
        best = min(best, time.perf_counter() - t0)
    return kind, scale, model_psnr, bicubic_psnr, best


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", default=os.path.join(ROOT, "res", "models"))
    ap.add_argument("--public", default=os.path.join(ROOT, "..", "shared", "models-public"))
    ap.add_argument("--write-readme", action="store_true")
    args = ap.parse_args()
    cv2.setNumThreads(2)

    images = srdata.evaluation_images()
    astronaut = dict(images)["astronaut.png"]
    tile = np.ascontiguousarray(astronaut[60:340, 110:390])

    rows = []
    for source, folder in [("bundled", args.models), ("public", args.public)]:
        if not os.path.isdir(folder):
            continue
        for path in sorted(glob.glob(os.path.join(folder, "*.pb")), key=lambda p: kind_and_scale(p)):
            if kind_and_scale(path)[0] is None:
                continue
            try:
                kind, scale, pm, pb, t = measure(path, images, tile)
            except Exception as e:  # a public file that does not load is reported, not fatal
                print("%s: %s" % (path, e), file=sys.stderr)
                continue
            rows.append("| %s | %s | %d | %d | %.2f | %.2f | %+.2f | %.0f |" % (
                source, os.path.basename(path), scale, os.path.getsize(path), pm, pb, pm - pb, t * 1000))
            print(rows[-1], flush=True)

    table = "\n".join([
        "| set | file | scale | bytes | PSNR-Y model | PSNR-Y bicubic | gain dB | 280 x 280 ms |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: |"] + rows)
    print()
    print(table)
    if args.write_readme:
        srdata.write_manifest()
        text = open(README, encoding="utf-8").read()
        text = replace_between(text, BEGIN, END, table)
        text = replace_between(text, MANIFEST_BEGIN, MANIFEST_END, manifest_table())
        with open(README, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
