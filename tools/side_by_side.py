#!/usr/bin/python3
"""A side-by-side crop for res/models/README.md: one held-out photograph enlarged at its own
resolution (nothing reduced first, as a user would enlarge it) by bicubic, by the default
model and by EDSR, the three results of the same region next to each other. With --jpeg Q the
photograph is first given sensor noise and stored as a 4:2:0 JPEG of quality Q, as a messenger
would pass it on, and the panels are bicubic, the plain files and their "-jpeg" variants.

    /usr/bin/python3 tools/side_by_side.py [--photo grace_hopper.jpg] [--scale 4] [--jpeg 40]
"""

import argparse
import os
import sys

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import degrade  # noqa: E402
import srdata  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def photo(name):
    srdata.fetch()
    for kind, package, path, _, _ in srdata.FILES:
        if kind == "eval" and os.path.basename(path) == name:
            return srdata._read(package, path)
    raise SystemExit("%s is not a held-out photograph" % name)


def model_path(kind, scale, variant=""):
    prefix = {"fsrcnn": "FSRCNN", "edsr": "EDSR"}[kind]
    return os.path.join(ROOT, "res", "models", "%s_x%d%s.pb" % (prefix, scale, variant))


def enlarge(img, kind, scale, variant=""):
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(model_path(kind, scale, variant))
    sr.setModel(kind, scale)
    return sr.upsample(img)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--photo", default="grace_hopper.jpg")
    ap.add_argument("--scale", type=int, default=4)
    ap.add_argument("--x", type=int, default=146, help="left edge of the source crop")
    ap.add_argument("--y", type=int, default=150, help="top edge of the source crop")
    ap.add_argument("--size", type=int, default=96, help="source crop edge")
    ap.add_argument("--jpeg", type=int, default=0, help="compress the photograph first at this quality")
    ap.add_argument("--out", default="")
    args = ap.parse_args()
    s, n = args.scale, args.size
    out = args.out or os.path.join(ROOT, "res", "models", "side_by_side_x%d%s.png" % (
        s, "_jpeg" if args.jpeg else ""))
    # A margin around the crop, so that no network sees the crop's edge as an image border.
    m = 16
    img = photo(args.photo)
    if args.jpeg:
        noisy = degrade.sensor_noise(img.astype(np.float64), np.random.default_rng(args.jpeg))
        img = degrade.jpeg_420(degrade.to_uint8(noisy), args.jpeg)
    x0, y0 = max(0, args.x - m), max(0, args.y - m)
    region = np.ascontiguousarray(img[y0:args.y + n + m, x0:args.x + n + m])
    ox, oy = (args.x - x0) * s, (args.y - y0) * s
    panels = [("bicubic", cv2.resize(region, (region.shape[1] * s, region.shape[0] * s),
                                     interpolation=cv2.INTER_CUBIC)),
              ("FSRCNN x%d (default)" % s, enlarge(region, "fsrcnn", s)),
              ("EDSR x%d" % s, enlarge(region, "edsr", s))]
    if args.jpeg:
        panels = [panels[0], ("FSRCNN x%d" % s, panels[1][1])]
        panels += [("FSRCNN x%d for compressed" % s, enlarge(region, "fsrcnn", s, "-jpeg"))]
        if os.path.exists(model_path("edsr", s, "-jpeg")):
            panels += [("EDSR x%d" % s, enlarge(region, "edsr", s)),
                       ("EDSR x%d for compressed" % s, enlarge(region, "edsr", s, "-jpeg"))]
    gap = 6
    h = w = n * s
    sheet = np.full((h + 28, len(panels) * w + (len(panels) - 1) * gap, 3), 255, np.uint8)
    for i, (label, big) in enumerate(panels):
        x = i * (w + gap)
        sheet[28:, x:x + w] = big[oy:oy + h, ox:ox + w]
        cv2.putText(sheet, label, (x + 4, 20), cv2.FONT_HERSHEY_SIMPLEX, 0.6, (0, 0, 0), 1, cv2.LINE_AA)
    cv2.imwrite(out, sheet, [cv2.IMWRITE_PNG_COMPRESSION, 9])
    print(out, sheet.shape[1], "x", sheet.shape[0])


if __name__ == "__main__":
    main()
