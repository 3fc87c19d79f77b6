#!/usr/bin/python3
"""Trains one super-resolution network and writes it as a GraphDef file for OpenCV.

    /usr/bin/python3 tools/train.py --kind fsrcnn --scale 4 --seconds 600 --resume

Training pairs are random patches of the training photographs and low-resolution versions
made by a mix of degradations (degrade.TrainingDegradation). --resume starts from the
checkpoint in tools/data/cache/checkpoints/ when there is one, otherwise from the bundled
file itself (read back with graphdef.read), so any machine can train further. Every
--eval-every seconds the held-out gain is printed (a learning curve). At the end the
network is exported, checked in OpenCV against PyTorch (sizes 1x1 to 280x280 in one
network object, as the program's tiles use it: exact size, within 2 levels), measured on
the held-out photographs with the three input kinds, and written to --out only when it
beats the file already there on the antialiased inputs (or with --force).
"""

import argparse
import copy
import os
import sys
import time

import cv2
import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import degrade  # noqa: E402
import srdata  # noqa: E402
import srnets  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CHECKPOINTS = os.path.join(srdata.CACHE, "checkpoints")
MEAN = np.array(srnets.EDSR_MEAN, np.float32)


class Patches:
    def __init__(self, images, scale, patch, colour, rng, clean=0.0, camera=0.0, compressed=0.0):
        # A photograph smaller than one high-resolution patch cannot give one.
        images = [i for i in images if min(i.shape[:2]) >= patch * scale]
        if not images:
            raise SystemExit("no training photograph holds a %d-pixel patch" % (patch * scale))
        self.images, self.scale, self.patch, self.colour, self.rng = images, scale, patch, colour, rng
        sizes = np.array([i.shape[0] * i.shape[1] for i in images], np.float64)
        # Between plain area weighting and one share per photograph: small photographs
        # still get seen, large ones do not crowd the others out.
        self.p = np.sqrt(sizes) / np.sqrt(sizes).sum()
        self.degrade = degrade.TrainingDegradation(scale, patch, rng, clean, camera, compressed)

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
        lr = self.degrade(hr)
        if self.colour:
            return lr, hr
        return (cv2.cvtColor(lr, cv2.COLOR_BGR2YCrCb)[:, :, :1],
                cv2.cvtColor(hr, cv2.COLOR_BGR2YCrCb)[:, :, :1])

    def _tensor(self, images):
        # Stacked as bytes and made float by PyTorch: at x8 NumPy's float conversion of
        # each patch took as long as its degradation.
        t = torch.from_numpy(np.stack(images)).permute(0, 3, 1, 2).contiguous().float()
        if self.colour:
            return t.sub_(torch.from_numpy(MEAN).view(1, 3, 1, 1))
        return t.div_(255.0)

    def batch(self, n):
        pairs = [self._one() for _ in range(n)]
        return self._tensor([a for a, _ in pairs]), self._tensor([b for _, b in pairs])


def checkpoint_path(kind, scale, variant=""):
    return os.path.join(CHECKPOINTS, srnets.file_name(kind, scale, variant).replace(".pb", ".pt"))


def load_start(path, kind, scale):
    """The network in a checkpoint (.pt) or an exported file (.pb), for --start."""
    if path.endswith(".pt"):
        model = srnets.make(kind, scale)
        state = torch.load(path)
        if kind == "edsr":
            model.res_scale = state.get("res_scale", model.res_scale)
        model.load_state_dict(state["model"])
        return model, state.get("steps", 0)
    return srnets.load_pb(path, kind, scale), 0


def save_checkpoint(path, model, steps):
    state = {"model": model.state_dict(), "steps": steps}
    if model.kind == "edsr":
        state["res_scale"] = model.res_scale
    torch.save(state, path)


def warm_start(model, kind, scale):
    """Takes every tensor of matching name and shape from the checkpoint of the same kind at
    the nearest other scale (lower first): the feature layers carry over between scales,
    the scale-specific output layers keep their fresh (zero) start."""
    candidates = sorted((s for s in range(2, 9) if s != scale), key=lambda s: (abs(s - scale), s > scale))
    for other in candidates:
        theirs, source = None, None
        path = checkpoint_path(kind, other)
        bundled = os.path.join(ROOT, "res", "models", srnets.file_name(kind, other))
        if os.path.exists(path):
            theirs, source = torch.load(path)["model"], path
        elif os.path.exists(bundled):
            try:
                theirs, source = srnets.load_pb(bundled, kind, other).state_dict(), bundled
            except ValueError:
                continue
        if theirs is None:
            continue
        mine = model.state_dict()
        taken = {k: v for k, v in theirs.items()
                 if k in mine and v.shape == mine[k].shape and "bicubic" not in k}
        if not any(v.dim() == 4 for v in taken.values()):
            continue
        mine.update(taken)
        model.load_state_dict(mine)
        print("warm start from %s: %d of %d tensors" % (os.path.basename(source), len(taken), len(mine)),
              flush=True)
        return


def start_model(args, out):
    """The network to train: --start, else the checkpoint, then the bundled file (when
    --resume), then a warm start from another scale, then fresh."""
    if args.start:
        model, steps = load_start(args.start, args.kind, args.scale)
        print("started from", args.start, flush=True)
        return model, steps
    ckpt = args.checkpoint
    if args.resume and os.path.exists(ckpt):
        try:
            model, steps = load_start(ckpt, args.kind, args.scale)
            print("resumed from", ckpt, flush=True)
            return model, steps
        except RuntimeError as e:
            print("checkpoint does not fit (%s), ignored" % str(e).splitlines()[0], flush=True)
    model = srnets.make(args.kind, args.scale)
    if args.resume and os.path.exists(out):
        try:
            model = srnets.load_pb(out, args.kind, args.scale)
            if srnets.same_architecture(model, srnets.make(args.kind, args.scale)):
                print("resumed from", out, flush=True)
                return model, 0
            print("%s has another architecture than the current one, not resumed" % out, flush=True)
            model = srnets.make(args.kind, args.scale)
        except ValueError as e:
            print("%s not read back (%s), not resumed" % (out, e), flush=True)
            model = srnets.make(args.kind, args.scale)
    if not args.no_warm_start:
        warm_start(model, args.kind, args.scale)
    return model, 0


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


def opencv_gains(path, kind, scale, images, input_kinds=degrade.INPUT_KINDS):
    """{input kind: (mean model PSNR-Y, mean bicubic PSNR-Y, worst per-photo gain)}."""
    sr = cv2.dnn_superres.DnnSuperResImpl_create()
    sr.readModel(path)
    sr.setModel(kind, scale)
    out = {}
    for k in input_kinds:
        rows = srdata.psnr_table(sr.upsample, scale, images, k)
        out[k] = (float(np.mean([r[1] for r in rows])), float(np.mean([r[2] for r in rows])),
                  float(min(r[1] - r[2] for r in rows)))
    return out


def torch_gain(model, images, kind="antialiased"):
    """Mean held-out gain on one input kind, PyTorch running the network the way
    dnn_superres runs the file (for the learning curve; no export needed)."""
    def up(lr):
        if model.kind == "edsr":
            return srnets.torch_upsample(model, lr)
        ycc = cv2.cvtColor(lr, cv2.COLOR_BGR2YCrCb)
        y = srnets.torch_upsample(model, np.ascontiguousarray(ycc[:, :, 0]))
        big = cv2.resize(ycc, (y.shape[1], y.shape[0]), interpolation=cv2.INTER_LINEAR)
        big[:, :, 0] = y
        return cv2.cvtColor(big, cv2.COLOR_YCrCb2BGR)
    model.eval()
    rows = srdata.psnr_table(up, model.r, images, kind)
    model.train()
    return float(np.mean([r[1] - r[2] for r in rows]))


def curve(name, minutes, steps, model, images):
    """One point of the learning curve: held-out gains on antialiased, camera-like and
    compressed inputs."""
    print("curve %s %.1f min %+.3f dB camera %+.3f dB compressed %+.3f dB step %d" % (
        name, minutes, torch_gain(model, images), torch_gain(model, images, "camera"),
        torch_gain(model, images, "compressed"), steps), flush=True)


def update_average(average, model, decay):
    """Moves every weight of ``average`` the fraction 1 - decay towards ``model``'s."""
    with torch.no_grad():
        for a, p in zip(average.parameters(), model.parameters()):
            a.mul_(decay).add_(p.detach(), alpha=1 - decay)


def describe(gains):
    return ", ".join("%s %+.2f (worst %+.2f)" % (k, m - b, w) for k, (m, b, w) in gains.items())


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kind", required=True, choices=sorted(srnets.KINDS))
    ap.add_argument("--scale", type=int, required=True)
    ap.add_argument("--steps", type=int, default=0, help="training steps (0: use --seconds)")
    ap.add_argument("--seconds", type=float, default=300, help="training time when --steps is 0")
    ap.add_argument("--seed", type=int, default=None,
                    help="patch sampler seed (default: new each run, so a resumed run sees new patches)")
    ap.add_argument("--batch", type=int, default=16)
    ap.add_argument("--patch", type=int, default=0, help="low-resolution patch edge (0: by scale)")
    ap.add_argument("--lr", type=float, default=0, help="0: 5e-4 for edsr, 2e-3 for the others")
    ap.add_argument("--resume", action="store_true",
                    help="start from the checkpoint, or else from the bundled file")
    ap.add_argument("--no-warm-start", action="store_true",
                    help="do not take the layers of the same shape from another scale")
    ap.add_argument("--eval-every", type=float, default=600, help="seconds between held-out checks")
    ap.add_argument("--eval-steps", type=int, default=0,
                    help="steps between held-out checks instead (comparison runs under a varying load)")
    ap.add_argument("--force", action="store_true", help="write the file even when it is not better")
    ap.add_argument("--out", default="", help="output .pb (default res/models/<name>)")
    ap.add_argument("--start", default="",
                    help="start from this .pb or .pt instead (comparison runs from one file)")
    ap.add_argument("--checkpoint", default="",
                    help="checkpoint to resume from and save to (default tools/data/cache/checkpoints/<name>.pt)")
    ap.add_argument("--res-scale", type=float, default=0,
                    help="edsr: convert the starting network to this residual scaling (same function)")
    ap.add_argument("--clean", type=float, default=0,
                    help="extra share of plain antialiased training inputs, before the usual mix")
    ap.add_argument("--camera", type=float, default=0,
                    help="extra share of blurred and JPEG-compressed training inputs, before the usual mix")
    ap.add_argument("--blocks", type=int, default=0,
                    help="edsr: grow the starting network to this many residual blocks, fsrcnn: "
                         "to this many mapping layers (the new ones start as the identity)")
    ap.add_argument("--width", type=int, default=0,
                    help="fsrcnn: widen the starting network's mapping layers to this many "
                         "channels (same function at the start)")
    ap.add_argument("--compressed", type=float, default=0,
                    help="extra share of noisy, strongly JPEG-compressed (4:2:0) training inputs")
    ap.add_argument("--variant", default="", choices=["", "jpeg"],
                    help="train the variant file (FSRCNN_x4-jpeg.pb): its own checkpoint, "
                         "--resume starts from the plain file when the variant has none, and "
                         "the file is judged on compressed inputs")
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--bf16", action="store_true",
                    help="convolutions in bfloat16 under autocast (weights, loss and the fixed "
                         "enlargement stay float32): about 1.8 times the steps on AVX512-BF16 cores")
    ap.add_argument("--warmup", type=int, default=0,
                    help="steps of linear learning-rate warm-up (a resumed run starts with fresh Adam moments)")
    ap.add_argument("--ema", type=float, default=0,
                    help="curve and file from a moving average of the weights with this decay "
                         "(0.999: about the last thousand steps)")
    args = ap.parse_args()

    torch.set_num_threads(args.threads)
    cv2.setNumThreads(1)
    seed = args.seed if args.seed is not None else int(time.time()) % 1000003
    torch.manual_seed(seed)
    rng = np.random.default_rng(seed)

    name = srnets.file_name(args.kind, args.scale, args.variant)
    out = args.out or os.path.join(ROOT, "res", "models", name)
    os.makedirs(CHECKPOINTS, exist_ok=True)
    ckpt = args.checkpoint = args.checkpoint or checkpoint_path(args.kind, args.scale, args.variant)
    plain = os.path.join(ROOT, "res", "models", srnets.file_name(args.kind, args.scale))
    if args.variant and args.resume and not args.start and not os.path.exists(ckpt) \
            and not os.path.exists(out):
        args.start = plain
    # The variant is for compressed photographs: that is the column it must win.
    judged_on = "compressed" if args.variant else "antialiased"

    model, steps_before = start_model(args, out)
    if args.res_scale:
        if args.kind != "edsr":
            raise SystemExit("--res-scale is for edsr")
        model.set_res_scale(args.res_scale)
    if args.kind == "edsr" and args.blocks:
        model.grow(args.blocks)
    elif args.kind == "fsrcnn" and (args.blocks or args.width):
        model.grow(args.blocks, args.width)
    elif args.blocks or args.width:
        raise SystemExit("--blocks is for edsr and fsrcnn, --width for fsrcnn")
    lr0 = args.lr or (5e-4 if args.kind == "edsr" else 2e-3)
    patch = args.patch or (32 if args.scale <= 4 else 24)
    data = Patches(srdata.training_images(), args.scale, patch, model.channels == 3, rng, args.clean,
                   args.camera, args.compressed)
    held_out = srdata.evaluation_images()
    opt = torch.optim.Adam(model.parameters(), lr=lr0)

    print("%s: %d parameters, patch %d, batch %d, %d thread(s), seed %d, lr %g, %d photos%s%s%s%s%s%s%s" % (
        name, srnets.param_count(model), patch, args.batch, args.threads, seed, lr0,
        len(data.images), ", residual scaling %g" % model.res_scale if args.kind == "edsr" else "",
        ", clean share %g" % args.clean if args.clean else "",
        ", camera share %g" % args.camera if args.camera else "",
        ", compressed share %g" % args.compressed if args.compressed else "", ", bfloat16" if args.bf16 else "",
        ", warm-up %d steps" % args.warmup if args.warmup else "",
        ", weight average %g" % args.ema if args.ema else ""), flush=True)
    curve(name, 0.0, 0, model, held_out)
    # One photograph's gain swings by up to 0.9 dB between points of the same run; the
    # average of the last steps' weights is a steadier file than any one of them.
    average = copy.deepcopy(model) if args.ema else None
    shown = average if average is not None else model
    start = time.time()
    next_eval = args.eval_every
    step, running = 0, 0.0
    model.train()
    while True:
        elapsed = time.time() - start
        progress = step / args.steps if args.steps else elapsed / args.seconds
        if progress >= 1:
            break
        warm = min(1.0, (step + 1) / args.warmup) if args.warmup else 1.0
        for group in opt.param_groups:  # cosine decay to 5 %
            group["lr"] = warm * lr0 * (0.05 + 0.95 * 0.5 * (1 + np.cos(np.pi * progress)))
        lr_t, hr_t = data.batch(args.batch)
        with torch.autocast("cpu", dtype=torch.bfloat16, enabled=args.bf16):
            pred = model(lr_t)
        pred = pred.float()
        if model.channels == 3:
            pred, hr_t = pred / 255.0, hr_t / 255.0
        # L1 for most of the run, then a short L2 finish (PSNR is an L2 measure).
        loss = F.l1_loss(pred, hr_t) if progress < 0.85 else F.mse_loss(pred, hr_t)
        opt.zero_grad()
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        if average is not None:  # the early steps follow the weights closely
            update_average(average, model, min(args.ema, (1 + step) / (10 + step)))
        running += loss.item()
        step += 1
        if step % 100 == 0:
            print("step %d  %.0fs  loss %.5f" % (step, time.time() - start, running / 100), flush=True)
            running = 0.0
        due = step % args.eval_steps == 0 if args.eval_steps else time.time() - start >= next_eval
        if due and step != args.steps:  # the last point comes after the loop
            next_eval += args.eval_every
            save_checkpoint(ckpt, model, steps_before + step)
            curve(name, (time.time() - start) / 60, step, shown, held_out)
    model.eval()
    shown.eval()
    save_checkpoint(ckpt, model, steps_before + step)
    curve(name, (time.time() - start) / 60, step, shown, held_out)

    tmp = out + ".tmp"
    shown.export().write(tmp)
    try:
        worst = verify(shown, tmp)
        new = opencv_gains(tmp, args.kind, args.scale, held_out)
        print("%s new: %d steps, OpenCV vs PyTorch max diff %d, %s, %d bytes" % (
            name, step, worst, describe(new), os.path.getsize(tmp)), flush=True)
        old = None
        if os.path.exists(out):
            old = opencv_gains(out, args.kind, args.scale, held_out, [judged_on])
            print("%s old: %s" % (name, describe(old)), flush=True)
        new_gain = new[judged_on][0] - new[judged_on][1]
        if old is None or args.force or new_gain > old[judged_on][0] - old[judged_on][1]:
            os.replace(tmp, out)
            print("%s written" % name, flush=True)
        else:
            print("%s kept: the new network is not better on %s inputs" % (name, judged_on), flush=True)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


if __name__ == "__main__":
    main()
