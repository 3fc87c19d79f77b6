#!/usr/bin/env python3
"""Writes an EDSR-kind x2 network whose output is off by a few pixels: a fixed bicubic
enlargement as a VALID transposed convolution, (input - 1) x 2 + 8 = input x 2 + 6 pixels.
"""

import os
import sys

sys.path.insert(0, sys.argv[1])
import graphdef  # noqa: E402

g = graphdef.GraphDef()
x = g.placeholder(3)
weights, dims = graphdef.bicubic_deconv_weights(2, 3)
g.conv2d_transpose(x, weights, dims, 2, name="output", padding="VALID")
tmp = sys.argv[2] + ".tmp"
with open(tmp, "wb") as f:
    f.write(g.serialize())
os.replace(tmp, sys.argv[2])
