#!/usr/bin/python3
"""Measures every bundled model (res/models) and every public model in
../shared/models-public (when present) against bicubic on the held-out photographs.

    /usr/bin/python3 bench/models/evaluate.py [--write-readme] [--models DIR] [--only A.pb,B.pb]

For each model and each of four kinds of low-resolution input (degrade.INPUT_KINDS):
(a) the antialiased bicubic reduction, the headline; (b) OpenCV's INTER_CUBIC reduction;
(c) camera-like: a seeded Gaussian blur, the antialiased reduction, JPEG at quality 85;
(d) compressed: the antialiased reduction, seeded sensor noise, JPEG at a seeded quality of
30 to 70 with chroma subsampled 4:2:0 (what the "-jpeg" variants are for).
The gain is the mean over the held-out photographs of the model's PSNR on the Y channel
(full-range YCrCb, a border of `scale` pixels cropped) minus bicubic's; "worst" is the
lowest single-photograph gain on (a). Time: the best of a few 280 x 280 upsamples on two
threads, per output megapixel; the machines are shared, so compare ratios within one run.
--write-readme puts the tables and the data manifest into res/models/README.md; --json
keeps every figure for later comparison, and --cached takes the figures of files whose
content has not changed from such a file (FSRCNN x4 and EDSR x4 are always measured, so
their time ratio comes from one run).
"""

import argparse
import glob
import hashlib
import json
import os
import re
import sys
import time

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import degrade  # noqa: E402
import srdata  # noqa: E402

README = os.path.join(ROOT, "res", "models", "README.md")
BEGIN, END = "<!-- evaluation table: begin -->", "<!-- evaluation table: end -->"
PHOTOS_BEGIN, PHOTOS_END = "<!-- per-photo table: begin -->", "<!-- per-photo table: end -->"
TIER_BEGIN, TIER_END = "<!-- tier table: begin -->", "<!-- tier table: end -->"
MANIFEST_BEGIN, MANIFEST_END = "<!-- manifest: begin -->", "<!-- manifest: end -->"
VARIANT_BEGIN, VARIANT_END = "<!-- variant table: begin -->", "<!-- variant table: end -->"


def replace_between(text, begin, end, body):
    if begin not in text:
        text += "\n%s\n%s\n" % (begin, end)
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


def plain_name(name):
    """The plain file a "-jpeg" variant goes with (FSRCNN_x4-jpeg.pb: FSRCNN_x4.pb), else None."""
    m = re.fullmatch(r"(.*_x\d+)-jpeg\.pb", name, re.IGNORECASE)
    return m.group(1) + ".pb" if m else None


def sort_key(path):
    kind, scale = kind_and_scale(path)
    return kind or "", scale or 0, plain_name(os.path.basename(path)) is not None, os.path.basename(path)


def measure(path, images, tile):
    kind, scale = kind_and_scale(path)
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(path)
    sr.setModel(kind, scale)
    result = {"file": os.path.basename(path), "kind": kind, "scale": scale,
              "bytes": os.path.getsize(path), "sha1": sha1(path)}
    for input_kind in degrade.INPUT_KINDS:
        rows = srdata.psnr_table(sr.upsample, scale, images, input_kind)
        result[input_kind] = {name: [model, bicubic] for name, model, bicubic in rows}
    sr.upsample(tile)
    best = float("inf")
    for _ in range(3 if scale < 8 else 2):
        t0 = time.perf_counter()
        sr.upsample(tile)
        best = min(best, time.perf_counter() - t0)
    out_mp = tile.shape[0] * tile.shape[1] * scale * scale / 1e6
    result["seconds_per_mp"] = best / out_mp
    return result


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


def gains(result, input_kind):
    return [m - b for m, b in result[input_kind].values()]


def summary_row(source, r):
    a, b, c, d = (np.mean(gains(r, k)) for k in degrade.INPUT_KINDS)
    return "| %s | %s | %d | %d | %+.2f | %+.2f | %+.2f | %+.2f | %+.2f | %.0f |" % (
        source, r["file"], r["scale"], r["bytes"], a, min(gains(r, "antialiased")), b, c, d,
        r["seconds_per_mp"] * 1000)


def per_photo_table(results, files):
    chosen = [r for r in results if r["file"] in files]
    if not chosen:
        return ""
    names = list(chosen[0]["antialiased"])
    head = "| photograph | " + " | ".join(r["file"] for r in chosen) + " |"
    rows = [head, "| --- |" + " ---: |" * len(chosen)]
    for name in names:
        rows.append("| %s | " % name + " | ".join(
            "%+.2f" % (r["antialiased"][name][0] - r["antialiased"][name][1]) for r in chosen) + " |")
    return "\n".join(rows)


def tier_table(results):
    """EDSR over FSRCNN of the same scale, mean and worst photograph, on (a) and (c): what
    the quality tier is worth its time for."""
    by_file = {r["file"]: r for r in results if r["source"] == "bundled"}
    rows = ["| scale | (a) EDSR - FSRCNN dB | (a) worst photo | (c) EDSR - FSRCNN dB | (c) worst photo |",
            "| ---: | ---: | --- | ---: | --- |"]
    for scale in range(2, 9):
        edsr, fast = by_file.get("EDSR_x%d.pb" % scale), by_file.get("FSRCNN_x%d.pb" % scale)
        if not edsr or not fast:
            continue
        cells = []
        for kind in ("antialiased", "camera"):
            diff = {name: edsr[kind][name][0] - fast[kind][name][0] for name in edsr[kind]}
            worst = min(diff, key=diff.get)
            cells += ["%+.2f" % np.mean(list(diff.values())),
                      "%s %+.2f" % (os.path.splitext(worst)[0], diff[worst])]
        rows.append("| %d | %s |" % (scale, " | ".join(cells)))
    return "\n".join(rows) if len(rows) > 2 else ""


def variant_table(results):
    """Each "-jpeg" variant against its plain file, on (d) (what it is for, and its worst
    photograph there) and on (a) (what it may give up)."""
    by_file = {r["file"]: r for r in results if r["source"] == "bundled"}
    rows = ["| variant | (d) variant - plain dB | (d) worst photo | (a) variant - plain dB | (a) worst photo |",
            "| --- | ---: | --- | ---: | --- |"]
    for name in sorted(by_file, key=sort_key):
        plain = by_file.get(plain_name(name) or "")
        if not plain:
            continue
        variant, cells = by_file[name], []
        for kind in ("compressed", "antialiased"):
            diff = {p: variant[kind][p][0] - plain[kind][p][0] for p in variant[kind]}
            worst = min(diff, key=diff.get)
            cells += ["%+.2f" % np.mean(list(diff.values())),
                      "%s %+.2f" % (os.path.splitext(worst)[0], diff[worst])]
        rows.append("| %s | %s |" % (name, " | ".join(cells)))
    return "\n".join(rows) if len(rows) > 2 else ""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--models", default=os.path.join(ROOT, "res", "models"))
    ap.add_argument("--public", default=os.path.join(ROOT, "..", "shared", "models-public"))
    ap.add_argument("--only", default="", help="comma-separated file names")
    ap.add_argument("--json", default="", help="write every figure to this file")
    ap.add_argument("--cached", default="", help="reuse the figures of unchanged files from this --json")
    ap.add_argument("--write-readme", action="store_true")
    args = ap.parse_args()
    cached = {}
    if args.cached and os.path.exists(args.cached):
        with open(args.cached, encoding="utf-8") as f:
            cached = {(r["source"], r.get("sha1")): r for r in json.load(f)}
    cv2.setNumThreads(2)
    only = set(filter(None, args.only.split(",")))

    images = srdata.evaluation_images()
    astronaut = dict(images)["astronaut.png"]
    tile = np.ascontiguousarray(astronaut[60:340, 110:390])

    results, lines = [], []
    for source, folder in [("bundled", args.models), ("public", args.public)]:
        if not os.path.isdir(folder):
            continue
        for path in sorted(glob.glob(os.path.join(folder, "*.pb")), key=sort_key):
            if kind_and_scale(path)[0] is None or (only and os.path.basename(path) not in only):
                continue
            name = os.path.basename(path)
            hit = cached.get((source, sha1(path)))
            # Figures from before the compressed column are measured again.
            if hit and "compressed" in hit and name not in ("FSRCNN_x4.pb", "EDSR_x4.pb"):
                results.append(cached[(source, sha1(path))])
                lines.append(summary_row(source, results[-1]))
                print(lines[-1], "(cached)", flush=True)
                continue
            try:
                r = measure(path, images, tile)
            except Exception as e:  # a public file that does not load is reported, not fatal
                print("%s: %s" % (path, e), file=sys.stderr)
                continue
            r["source"] = source
            results.append(r)
            lines.append(summary_row(source, r))
            print(lines[-1], flush=True)

    table = "\n".join([
        "| set | file | scale | bytes | (a) antialiased gain dB | (a) worst photo | "
        "(b) INTER_CUBIC gain | (c) camera-like gain | (d) compressed gain | ms per output MP |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"] + lines)
    by_file = {(r["source"], r["file"]): r for r in results}
    fast, edsr = by_file.get(("bundled", "FSRCNN_x4.pb")), by_file.get(("bundled", "EDSR_x4.pb"))
    if fast and edsr:
        table += "\n\nEDSR x4 takes %.1f times FSRCNN x4's time per output megapixel in this run." % (
            edsr["seconds_per_mp"] / fast["seconds_per_mp"])
    photos = per_photo_table([r for r in results if r["source"] == "bundled"],
                             {"FSRCNN_x4.pb", "ESPCN_x4.pb", "LapSRN_x4.pb", "EDSR_x4.pb",
                              "EDSR_x2.pb", "EDSR_x8.pb"})
    print()
    print(table)
    tier = tier_table(results)
    variants = variant_table(results)
    print()
    print(photos)
    print()
    print(tier)
    print()
    print(variants)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=1)
    if args.write_readme:
        srdata.write_manifest()
        text = open(README, encoding="utf-8").read()
        text = replace_between(text, BEGIN, END, table)
        text = replace_between(text, PHOTOS_BEGIN, PHOTOS_END, photos)
        text = replace_between(text, TIER_BEGIN, TIER_END, tier)
        text = replace_between(text, VARIANT_BEGIN, VARIANT_END, variants)
        text = replace_between(text, MANIFEST_BEGIN, MANIFEST_END, manifest_table())
        with open(README, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
