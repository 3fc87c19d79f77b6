#!/usr/bin/python3
"""Writes the weighted average of exported files of one network.

    /usr/bin/python3 tools/blend.py --kind edsr --scale 3 --out /tmp/EDSR_x3.pb \
        res/models/EDSR_x3.pb:0.3 tools/data/cache/ab/run.pb:0.7

Runs fine-tuned from one starting file stay close enough in weight space that their
average is a working network, and often a better one than either end: two runs whose
degradation mixes pull one photograph each way can be met in between. The weights are
normalised to sum to 1. The file is checked in OpenCV against PyTorch like train.py's and
its held-out gains printed; nothing is written to res/models.
"""

import argparse
import copy
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import srdata  # noqa: E402
import srnets  # noqa: E402
import train  # noqa: E402


def blend(models, weights):
    """A copy of models[0] holding the weighted mean of every model's parameters."""
    first = models[0]
    for other in models[1:]:
        if not srnets.same_architecture(first, other):
            raise ValueError("the files are not one network: sizes differ")
        if getattr(other, "res_scale", None) != getattr(first, "res_scale", None):
            raise ValueError("the files differ in residual scaling")
    total = float(sum(weights))
    states = [m.state_dict() for m in models]
    mean = {}
    for name, value in states[0].items():
        if not value.is_floating_point():
            mean[name] = value
            continue
        mean[name] = sum(w / total * s[name] for w, s in zip(weights, states))
    out = copy.deepcopy(first)
    out.load_state_dict(mean)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kind", required=True, choices=sorted(srnets.KINDS))
    ap.add_argument("--scale", type=int, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("files", nargs="+", help="FILE.pb:WEIGHT")
    args = ap.parse_args()
    models, weights = [], []
    for item in args.files:
        path, _, weight = item.rpartition(":")
        if not path:
            path, weight = weight, "1"
        models.append(srnets.load_pb(path, args.kind, args.scale))
        weights.append(float(weight))
    model = blend(models, weights)
    model.export().write(args.out)
    worst = train.verify(model, args.out)
    gains = train.opencv_gains(args.out, args.kind, args.scale, srdata.evaluation_images())
    print("%s: OpenCV vs PyTorch max diff %d, %s" % (args.out, worst, train.describe(gains)))


if __name__ == "__main__":
    torch.set_num_threads(1)
    main()
