#!/usr/bin/python3
"""Rebuilds the whole bundled set in res/models/: 4 kinds x scales 2..8, one after another.

    nohup nice -n 19 /usr/bin/python3 tools/train_all.py --commit > train.log 2>&1 &

Order: FSRCNN x4 (the program's default), then x2, x3, x4 and x8 of every kind, then x5
to x7. --skip-existing leaves files that are already there; --resume continues each model
from its checkpoint instead of starting afresh; --commit commits each file as it lands.
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)

KINDS = ["fsrcnn", "espcn", "edsr", "lapsrn"]
FILE_PREFIX = {"espcn": "ESPCN", "fsrcnn": "FSRCNN", "edsr": "EDSR", "lapsrn": "LapSRN"}


def order():
    jobs = [("fsrcnn", 4)]
    for scale in [2, 3, 4, 8, 5, 6, 7]:
        for kind in KINDS:
            if (kind, scale) not in jobs:
                jobs.append((kind, scale))
    return jobs


def commit(path, message):
    for _ in range(20):
        add = subprocess.run(["git", "add", path], cwd=ROOT)
        if add.returncode == 0:
            done = subprocess.run(["git", "commit", "-q", "-m", message, "--", path], cwd=ROOT)
            if done.returncode == 0:
                return True
        time.sleep(3)  # another developer may hold the index lock
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seconds", type=float, default=240, help="per model, scales 2, 3, 4, 8")
    ap.add_argument("--seconds-rest", type=float, default=180, help="per model, scales 5, 6, 7")
    ap.add_argument("--only", default="", help="comma-separated file names to train")
    ap.add_argument("--skip-existing", action="store_true")
    ap.add_argument("--resume", action="store_true")
    ap.add_argument("--commit", action="store_true")
    args = ap.parse_args()

    only = set(filter(None, args.only.split(",")))
    for kind, scale in order():
        name = "%s_x%d.pb" % (FILE_PREFIX[kind], scale)
        path = os.path.join(ROOT, "res", "models", name)
        if only and name not in only:
            continue
        if args.skip_existing and os.path.exists(path):
            continue
        seconds = args.seconds if scale in (2, 3, 4, 8) else args.seconds_rest
        cmd = [sys.executable, os.path.join(HERE, "train.py"), "--kind", kind, "--scale", str(scale),
               "--seconds", str(seconds)]
        if args.resume:
            cmd.append("--resume")
        print("==", " ".join(cmd[1:]), flush=True)
        result = subprocess.run(cmd)
        if result.returncode != 0:
            print("== %s failed (%d)" % (name, result.returncode), flush=True)
            continue
        if args.commit:
            verb = "Retrain" if args.resume else "Train"
            ok = commit(os.path.join("res", "models", name), "%s the bundled %s model" % (verb, name))
            print("== committed" if ok else "== commit failed", name, flush=True)


if __name__ == "__main__":
    main()
