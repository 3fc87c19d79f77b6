#!/usr/bin/python3
"""Results of any size on the held-out photographs: which network scale, reduced afterwards,
makes each factor best, and how much that gains over bicubic to the same size.

    /usr/bin/python3 bench/models/any_size.py [--factors 1.5,2.5,3.5] [--kinds fsrcnn,edsr]

For each factor F the high-resolution photograph is cut to a multiple of F's denominator and
reduced by F with the antialiased kernel (input (a) of evaluate.py); every bundled network of
the kind whose scale is at least F enlarges it, and the result is brought to the photograph's
size by the antialiased reduction (what the program does) and, for comparison, by INTER_AREA.
The gain is the mean PSNR-Y over bicubic (INTER_CUBIC from the input to the same size), a border
of ceil(F) pixels cropped. The best scale per kind and factor is what pipeline/network_choice.cpp
keeps.
"""

import argparse
import fractions
import math
import os
import sys

import cv2
import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import degrade  # noqa: E402
import srdata  # noqa: E402

NAMES = {"fsrcnn": "FSRCNN", "edsr": "EDSR", "espcn": "ESPCN", "lapsrn": "LapSRN"}


def pair(hr, factor):
    """(low-resolution input, photograph cut so that the factor divides it exactly)."""
    f = fractions.Fraction(factor).limit_denominator(100)
    h, w = hr.shape[:2]
    hr = np.ascontiguousarray(hr[:h - h % f.numerator, :w - w % f.numerator])
    h, w = hr.shape[:2]
    lw, lh = w * f.denominator // f.numerator, h * f.denominator // f.numerator
    return degrade.to_uint8(degrade.resize_float(hr, lw, lh)), hr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--factors", default="1.5,2.5,3.5")
    parser.add_argument("--kinds", default="fsrcnn,edsr")
    parser.add_argument("--models", default=os.path.join(ROOT, "res", "models"))
    args = parser.parse_args()
    cv2.setNumThreads(4)
    images = srdata.evaluation_images()
    print("%d held-out photographs" % len(images))
    print("| kind | factor | network | gain, antialiased reduction | gain, INTER_AREA |")
    print("| --- | --- | --- | --- | --- |")
    for kind in args.kinds.split(","):
        for factor in [float(f) for f in args.factors.split(",")]:
            pairs = [pair(img, factor) for _, img in images]
            border = math.ceil(factor)
            rows = []
            for scale in range(max(2, math.ceil(factor)), 9):
                path = os.path.join(args.models, "%s_x%d.pb" % (NAMES[kind], scale))
                if not os.path.exists(path):
                    continue
                sr = cv2.dnn_superres.DnnSuperResImpl_create()
                sr.readModel(path)
                sr.setModel(kind, scale)
                ours, area = [], []
                for lr, hr in pairs:
                    out = sr.upsample(lr)
                    size = (hr.shape[1], hr.shape[0])
                    bic = cv2.resize(lr, size, interpolation=cv2.INTER_CUBIC)
                    base = srdata.psnr_y(bic, hr, border)
                    reduced = degrade.to_uint8(degrade.resize_float(out, *size))
                    ours.append(srdata.psnr_y(reduced, hr, border) - base)
                    boxed = cv2.resize(out, size, interpolation=cv2.INTER_AREA)
                    area.append(srdata.psnr_y(boxed, hr, border) - base)
                rows.append((scale, float(np.mean(ours)), float(np.mean(area)),
                             float(np.min(ours))))
            best = max(rows, key=lambda r: r[1])
            for scale, gain, gain_area, worst in rows:
                mark = " (best)" if scale == best[0] else ""
                print("| %s | x%g | x%d%s | %+.2f dB (worst photo %+.2f) | %+.2f dB |" % (
                    NAMES[kind], factor, scale, mark, gain, worst, gain_area))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
