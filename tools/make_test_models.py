#!/usr/bin/env python3
"""Writes small deterministic super-resolution networks of the four kinds for tests.

Each network is a fixed bicubic-like enlargement (a transposed convolution with the
bicubic kernel) plus a small residual branch with fixed pseudo-random weights, so its
output depends on its input and differs from plain bicubic. Every network reaches fewer
than 12 source pixels around an output pixel, so tiled processing gives the same result
as one whole-image run, and gives exactly input x scale for any input size.

Standard library only (the build runs this). ``--verify`` additionally checks the files
with OpenCV's Python binding.
"""

import argparse
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import graphdef  # noqa: E402


def _weights(rng, count, spread):
    return [rng.uniform(-spread, spread) for _ in range(count)]


def _conv(g, rng, x, k, cin, cout, spread, name):
    dims = [k, k, cin, cout]
    return g.conv2d(x, _weights(rng, k * k * cin * cout, spread), dims,
                    _weights(rng, cout, 0.05), name)


def _subpixel(g, rng, x, cin, cout, scale, spread, name):
    # A 3x3 convolution followed by a pixel shuffle, written as one transposed convolution.
    k = 3 * scale
    dims = [k, k, cout, cin]
    return g.conv2d_transpose(x, _weights(rng, k * k * cout * cin, spread), dims, scale,
                              name=name)


def _bicubic(g, x, scale, channels, name):
    w, dims = graphdef.bicubic_deconv_weights(scale, channels)
    return g.conv2d_transpose(x, w, dims, scale, name=name)


def fsrcnn(scale, seed):
    rng = random.Random(seed)
    g = graphdef.GraphDef()
    x = g.add_scalar(g.placeholder(1), -0.5, "centre")
    f = _conv(g, rng, x, 3, 1, 6, 0.6, "feature")
    f = g.prelu(f, [0.25] * 6, 6, "feature/prelu")
    f = _conv(g, rng, f, 1, 6, 3, 0.6, "shrink")
    f = g.prelu(f, [0.2] * 3, 3, "shrink/prelu")
    f = _conv(g, rng, f, 3, 3, 3, 0.4, "map")
    f = g.prelu(f, [0.2] * 3, 3, "map/prelu")
    r = _subpixel(g, rng, f, 3, 1, scale, 0.15, "expand")
    y = g.add(_bicubic(g, x, scale, 1, "bicubic"), r, "residual")
    g.add_scalar(y, 0.5, "output")
    return g


def espcn(scale, seed):
    rng = random.Random(seed)
    g = graphdef.GraphDef()
    x = g.add_scalar(g.placeholder(1), -0.5, "centre")
    f = g.tanh(_conv(g, rng, x, 5, 1, 8, 0.4, "conv1"), "tanh1")
    f = g.tanh(_conv(g, rng, f, 3, 8, 4, 0.4, "conv2"), "tanh2")
    r = _subpixel(g, rng, f, 4, 1, scale, 0.15, "subpixel")
    y = g.add(_bicubic(g, x, scale, 1, "bicubic"), r, "residual")
    g.add_scalar(y, 0.5, "output")
    return g


def lapsrn(scale, seed):
    rng = random.Random(seed)
    g = graphdef.GraphDef()
    img = g.add_scalar(g.placeholder(1), -0.5, "centre")
    feat = img
    cin = 1
    level = 0
    remaining = scale
    while remaining > 1:
        level += 1
        step = 2 if remaining % 2 == 0 else remaining
        remaining //= step
        name = "level%d" % level
        f = g.relu(_conv(g, rng, feat, 3, cin, 4, 0.5, name + "/conv"), name + "/relu")
        feat = _subpixel(g, rng, f, 4, 4, step, 0.3, name + "/features")
        res = _conv(g, rng, feat, 3, 4, 1, 0.1, name + "/residual")
        img = g.add(_bicubic(g, img, step, 1, name + "/image"), res, name + "/sum")
        cin = 4
    g.add_scalar(img, 0.5, "output")
    return g


def edsr(scale, seed):
    rng = random.Random(seed)
    g = graphdef.GraphDef()
    x = g.mul_scalar(g.placeholder(3), 1.0 / 255.0, "normalise")
    head = _conv(g, rng, x, 3, 3, 4, 0.5, "head")
    body = g.relu(_conv(g, rng, head, 3, 4, 4, 0.5, "block1/conv1"), "block1/relu")
    body = _conv(g, rng, body, 3, 4, 4, 0.5, "block1/conv2")
    body = g.add(head, g.mul_scalar(body, 0.5, "block1/scale"), "block1/sum")
    r = _subpixel(g, rng, body, 4, 3, scale, 0.1, "upsample")
    y = g.add(_bicubic(g, x, scale, 3, "bicubic"), r, "residual")
    g.mul_scalar(y, 255.0, "output")
    return g


# (file name, kind, scale, builder)
TEST_MODELS = [
    ("FSRCNN_x2.pb", "fsrcnn", 2, fsrcnn),
    ("FSRCNN_x4.pb", "fsrcnn", 4, fsrcnn),
    ("ESPCN_x3.pb", "espcn", 3, espcn),
    ("LapSRN_x4.pb", "lapsrn", 4, lapsrn),
    ("EDSR_x2.pb", "edsr", 2, edsr),
]


def verify(out_dir):
    """Checks every file with OpenCV: exact sizes, input-dependence, tiled == whole."""
    import cv2
    import numpy as np

    rng = np.random.default_rng(1)
    photo = cv2.GaussianBlur((rng.random((300, 300, 3)) * 255).astype(np.uint8), (5, 5), 0)
    ok = True
    for file_name, kind, scale, _ in TEST_MODELS:
        sr = cv2.dnn_superres.DnnSuperResImpl_create()
        sr.readModel(os.path.join(out_dir, file_name))
        sr.setModel(kind, scale)
        for w, h in [(1, 1), (17, 5), (257, 131), (280, 280)]:
            out = sr.upsample(np.ascontiguousarray(photo[:h, :w]))
            if out.shape[:2] != (h * scale, w * scale):
                print("%s: %dx%d gave %s" % (file_name, w, h, out.shape), file=sys.stderr)
                ok = False
        img = np.ascontiguousarray(photo[:60, :70])
        a = sr.upsample(img).astype(int)
        b = sr.upsample(np.ascontiguousarray(255 - img)).astype(int)
        bic = cv2.resize(img, (70 * scale, 60 * scale), interpolation=cv2.INTER_CUBIC)
        differs = np.abs(a - bic).mean()
        # A 40x40 window cut from the middle with a 12-pixel margin gives the same pixels.
        part = sr.upsample(np.ascontiguousarray(img[8:52, 10:62])).astype(int)
        inner = part[12 * scale:12 * scale + 20 * scale, 12 * scale:12 * scale + 28 * scale]
        whole = a[20 * scale:40 * scale, 22 * scale:50 * scale]
        tiled_diff = np.abs(inner - whole).max()
        print("%-14s sizes ok, mean |model - bicubic| %.2f, tile vs whole max diff %d" %
              (file_name, differs, tiled_diff))
        if np.array_equal(a, b) or differs < 0.5 or tiled_diff > 0:
            ok = False
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder to write the .pb files into")
    parser.add_argument("--verify", action="store_true", help="check the files with OpenCV")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for i, (file_name, _, scale, build) in enumerate(TEST_MODELS):
        data = build(scale, 1000 + i).serialize()
        path = os.path.join(args.out, file_name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    if args.verify and not verify(args.out):
        sys.exit(1)


if __name__ == "__main__":
    main()
