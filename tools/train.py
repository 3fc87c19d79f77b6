#!/usr/bin/python3
"""Trains one super-resolution network and writes it as a GraphDef file for OpenCV.

    /usr/bin/python3 tools/train.py --kind fsrcnn --scale 4 --seconds 600 --seed 1

Training pairs are random patches of the wallpaper photographs and their bicubic
(INTER_CUBIC) reductions, the same reduction the evaluation uses. After training the
network is exported, checked in OpenCV against PyTorch (sizes 1x1, 17x5, 257x131,
280x280 and back, in one network object as the program's tiles use it: exact size,
within 2 levels of 255), measured against bicubic on the held-out photographs, and only
then written to --out. A checkpoint in tools/data/cache/checkpoints/ lets --resume go on.
"""

import argparse
import os
import random
import sys
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import srdata  # noqa: E402
import srnets  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKPOINTS = os.path.join(srdata.CACHE, "checkpoints")
MEAN = np.array(srnets.EDSR_MEAN, np.float32)


class Patches:
    def __init__(self, images, scale, patch, colour, rng):
        self.images, self.scale, self.patch, self.colour, self.rng = images, scale, patch, colour, rng
        sizes = np.array([i.shape[0] * i.shape[1] for i in images], np.float64)
        self.p = sizes / sizes.sum()

    def _one(self):
        s, p = self.scale, self.patch
        img = self.images[self.rng.choice(len(self.images), p=self.p)]
        hp = p * s
        y = self.rng.integers(0, img.shape[0] - hp + 1)
        x = self.rng.integers(0, img.shape[1] - hp + 1)
        hr = img[y:y + hp, x:x + hp]
        k = self.rng.integers(0, 8)
        if k & 4:
            hr = hr[:, ::-1]
        hr = np.ascontiguousarray(np.rot90(hr, k & 3))
        lr = cv2.resize(hr, (p, p), interpolation=cv2.INTER_CUBIC)
        if self.colour:
            return lr.astype(np.float32) - MEAN, hr.astype(np.float32) - MEAN
        ly = cv2.cvtColor(lr, cv2.COLOR_BGR2YCrCb)[:, :, :1].astype(np.float32) / 255.0
        hy = cv2.cvtColor(hr, cv2.COLOR_BGR2YCrCb)[:, :, :1].astype(np.float32) / 255.0
        return ly, hy

    def batch(self, n):
        pairs = [self._one() for _ in range(n)]
        lr = torch.from_numpy(np.stack([a for a, _ in pairs]).transpose(0, 3, 1, 2).copy())
        hr = torch.from_numpy(np.stack([b for _, b in pairs]).transpose(0, 3, 1, 2).copy())
        return lr, hr


def warm_start(model, kind, scale):
    """Takes every tensor of matching name and shape from the checkpoint of the same kind at
    the nearest other scale (lower first): the feature layers carry over between scales,
    the scale-specific output layers keep their fresh (zero) start."""
    candidates = sorted((s for s in range(2, 9) if s != scale), key=lambda s: (abs(s - scale), s > scale))
    for other in candidates:
        path = os.path.join(CHECKPOINTS, srnets.file_name(kind, other).replace(".pb", ".pt"))
        if not os.path.exists(path):
            continue
        theirs = torch.load(path)["model"]
        mine = model.state_dict()
        taken = {k: v for k, v in theirs.items()
                 if k in mine and v.shape == mine[k].shape and "bicubic" not in k}
        mine.update(taken)
        model.load_state_dict(mine)
        print("warm start from %s: %d of %d tensors" % (os.path.basename(path), len(taken), len(mine)),
              flush=True)
        return


def verify(model, path):
    """OpenCV runs the file like PyTorch runs the network, at exactly input x scale."""
    rng = np.random.default_rng(7)
    base = cv2.GaussianBlur((rng.random((300, 300, 3)) * 255).astype(np.uint8), (3, 3), 0)
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(path)
    sr.setModel(model.kind, model.r)
    worst = 0
    for w, h in [(1, 1), (17, 5), (257, 131), (280, 280), (17, 5), (3, 7)]:
        img = base[:h, :w]
        if model.kind != "edsr":
            img = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY)
        img = np.ascontiguousarray(img)
        got = sr.upsample(img)
        want = srnets.torch_upsample(model, img)
        if got.shape != want.shape:
            raise RuntimeError("size %dx%d gave %s, expected %s" % (w, h, got.shape, want.shape))
        worst = max(worst, int(np.abs(got.astype(int) - want).max()))
    if worst > 2:
        raise RuntimeError("OpenCV differs from PyTorch by %d levels" % worst)
    return worst


def evaluate(path, kind, scale, images=None):
    """Mean PSNR-Y of the model and of bicubic over the held-out photographs."""
    images = images or srdata.evaluation_images()
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(path)
    sr.setModel(kind, scale)
    return srdata.mean_psnr_y(sr, scale, images)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kind", required=True, choices=sorted(srnets.KINDS))
    ap.add_argument("--scale", type=int, required=True)
    ap.add_argument("--steps", type=int, default=0, help="training steps (0: use --seconds)")
    ap.add_argument("--seconds", type=float, default=300, help="training time when --steps is 0")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--patch", type=int, default=0, help="low-resolution patch edge (0: by scale)")
    ap.add_argument("--lr", type=float, default=2e-3)
    ap.add_argument("--resume", action="store_true", help="start from the last checkpoint")
    ap.add_argument("--no-warm-start", action="store_true",
                    help="do not take the layers of the same shape from another scale's checkpoint")
    ap.add_argument("--out", default="", help="output .pb (default res/models/<name>)")
    ap.add_argument("--threads", type=int, default=0,
                    help="0: two on an idle machine, one when others keep the cores busy")
    args = ap.parse_args()

    # With the cores oversubscribed, two threads wait on each other at every layer: a step
    # took 3.3 s with two threads and 0.56 s with one, measured here under a load of 7.
    threads = args.threads or (1 if os.getloadavg()[0] > 1.5 else 2)
    torch.set_num_threads(threads)
    cv2.setNumThreads(1)
    torch.manual_seed(args.seed)
    random.seed(args.seed)
    rng = np.random.default_rng(args.seed)

    name = srnets.file_name(args.kind, args.scale)
    out = args.out or os.path.join(ROOT, "res", "models", name)
    os.makedirs(CHECKPOINTS, exist_ok=True)
    ckpt = os.path.join(CHECKPOINTS, name.replace(".pb", ".pt"))

    model = srnets.make(args.kind, args.scale)
    if args.resume and os.path.exists(ckpt):
        model.load_state_dict(torch.load(ckpt)["model"])
        print("resumed from", ckpt, flush=True)
    elif not args.no_warm_start:
        warm_start(model, args.kind, args.scale)
    patch = args.patch or (32 if args.scale <= 4 else 24)
    data = Patches(srdata.training_images(), args.scale, patch, model.channels == 3, rng)
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)

    print("%s: %d parameters, patch %d, batch %d, %d thread(s)" % (
        name, srnets.param_count(model), patch, args.batch, threads), flush=True)
    start = time.time()
    step, running = 0, 0.0
    model.train()
    while True:
        elapsed = time.time() - start
        progress = step / args.steps if args.steps else elapsed / args.seconds
        if progress >= 1:
            break
        for group in opt.param_groups:  # cosine decay to 5 %
            group["lr"] = args.lr * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * progress)))
        lr_t, hr_t = data.batch(args.batch)
        pred = model(lr_t)
        if model.channels == 3:
            pred, hr_t = pred / 255.0, hr_t / 255.0
        # L1 for most of the run, then a short L2 finish (PSNR is an L2 measure).
        loss = F.l1_loss(pred, hr_t) if progress < 0.85 else F.mse_loss(pred, hr_t)
        opt.zero_grad()
        loss.backward()
        opt.step()
        running += loss.item()
        step += 1
        if step % 200 == 0:
            print("step %d  %.0fs  loss %.5f" % (step, time.time() - start, running / 200), flush=True)
            running = 0.0
    model.eval()
    torch.save({"model": model.state_dict(), "steps": step}, ckpt)

    tmp = out + ".tmp"
    model.export().write(tmp)
    worst = verify(model, tmp)
    psnr_model, psnr_bicubic = evaluate(tmp, args.kind, args.scale)
    os.replace(tmp, out)
    print("%s: %d steps in %.0fs, OpenCV vs PyTorch max diff %d, held-out PSNR-Y %.2f vs bicubic "
          "%.2f (%+.2f dB), %d bytes" % (name, step, time.time() - start, worst, psnr_model,
                                         psnr_bicubic, psnr_model - psnr_bicubic, os.path.getsize(out)),
          flush=True)


if __name__ == "__main__":
    main()
