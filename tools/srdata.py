"""Training and evaluation photographs from Debian packages.

``fetch()`` downloads the packages with ``apt-get download`` into tools/data/cache/ (git
ignores it) and unpacks them with ``dpkg-deb -x``; nothing is installed. The training set
(desktop wallpaper photographs) and the held-out evaluation set (scikit-image sample
photographs and phone photographs from a forensics sample package) never share a file.
``tools/data/manifest.tsv`` lists every file with its package and licence.
"""

import glob
import os
import subprocess

import cv2
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(HERE, "data", "cache")
MANIFEST = os.path.join(HERE, "data", "manifest.tsv")

_PLASMA = "usr/share/wallpapers/%s/contents/images/%s"
_MATE = "usr/share/backgrounds/mate/nature/%s"
_SKIMAGE = "usr/lib/python3/dist-packages/skimage/data/%s"
_FORENSICS = "usr/share/forensics-samples/original-files/%s"

# (set, package, path inside the package, licence, author)
FILES = [
    ("train", "mate-backgrounds", _MATE % "Aqua.jpg", "GPL-2+", "Charles Barbin"),
    ("train", "mate-backgrounds", _MATE % "Blinds.jpg", "GPL-2+", "Lennart Poettering, Andrea Cimitan"),
    ("train", "mate-backgrounds", _MATE % "Dune.jpg", "GPL-2+", "Marco Cogoni, Hylke Bons"),
    ("train", "mate-backgrounds", _MATE % "FreshFlower.jpg", "GPL-2+", "Jens Ansorg"),
    ("train", "mate-backgrounds", _MATE % "Garden.jpg", "GPL-2+", "Charles Barbin"),
    ("train", "mate-backgrounds", _MATE % "GreenMeadow.jpg", "GPL-2+", "Timothy Schellhase, Lapo Calamandrei"),
    ("train", "mate-backgrounds", _MATE % "LadyBird.jpg", "GPL-2+", "Charles Barbin"),
    ("train", "mate-backgrounds", _MATE % "RainDrops.jpg", "GPL-2+", "blackcombwhistler07"),
    ("train", "mate-backgrounds", _MATE % "Storm.jpg", "GPL-2+", "Sergey Nazarov"),
    ("train", "mate-backgrounds", _MATE % "TwoWings.jpg", "GPL-2+", "Charles Barbin"),
    ("train", "mate-backgrounds", _MATE % "Wood.jpg", "GPL-2+", "Jean-François Fortin Tam"),
    ("train", "mate-backgrounds", _MATE % "YellowFlower.jpg", "GPL-2+", "Charles Barbin"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("Autumn", "2560x1600.jpg"), "LGPL-3", "RJ Quiralta"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("BytheWater", "2560x1600.jpg"), "LGPL-3", "Maciej Wiklo"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("ColdRipple", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("ColorfulCups", "2560x1600.jpg"), "LGPL-3", "Dmitri Popov"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("DarkestHour", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("EveningGlow", "2560x1600.jpg"), "LGPL-3", "Ian Hex"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("FallenLeaf", "2560x1600.jpg"), "LGPL-3", "Martin Klapetek"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("Grey", "2560x1600.jpg"), "LGPL-3", "Sigi Sagi"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("Kite", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("OneStandsOut", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("Path", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("train", "plasma-workspace-wallpapers", _PLASMA % ("summer_1am", "2560x1600.jpg"), "LGPL-3", "Risto Saukonpää"),
    ("eval", "python3-skimage", _SKIMAGE % "astronaut.png", "public domain (NASA)", "NASA"),
    ("eval", "python3-skimage", _SKIMAGE % "chelsea.png", "CC0", "Stefan van der Walt"),
    ("eval", "python3-skimage", _SKIMAGE % "coffee.png", "CC0", "Rachel Michetti"),
    ("eval", "python3-skimage", _SKIMAGE % "rocket.jpg", "public domain (SpaceX)", "SpaceX"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic1/IMG_20200827_231612.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic2/IMG_20200124_231153.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic2/IMG_20200608_111614.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic2/IMG_20191224_234846.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
]

PACKAGES = sorted({f[1] for f in FILES})


def _unpacked(package):
    return os.path.join(CACHE, "x", package)


def fetch():
    """Downloads and unpacks the packages that are not in the cache yet."""
    debs = os.path.join(CACHE, "debs")
    os.makedirs(debs, exist_ok=True)
    for package in PACKAGES:
        target = _unpacked(package)
        if os.path.isdir(target):
            continue
        found = glob.glob(os.path.join(debs, package + "_*.deb"))
        if not found:
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True)
            found = glob.glob(os.path.join(debs, package + "_*.deb"))
        subprocess.run(["dpkg-deb", "-x", found[0], target + ".tmp"], check=True)
        os.replace(target + ".tmp", target)


def write_manifest():
    with open(MANIFEST, "w", encoding="utf-8") as f:
        f.write("set\tpackage\tfile\tlicence\tauthor\n")
        for row in FILES:
            f.write("\t".join(row) + "\n")


def _read(package, path):
    img = cv2.imread(os.path.join(_unpacked(package), path), cv2.IMREAD_COLOR)
    if img is None:
        raise FileNotFoundError("%s: %s (run fetch first)" % (package, path))
    return img


def training_images():
    """Wallpapers reduced by 2 with INTER_AREA (they are soft at full size)."""
    fetch()
    out = []
    for kind, package, path, _, _ in FILES:
        if kind == "train":
            img = _read(package, path)
            out.append(cv2.resize(img, (img.shape[1] // 2, img.shape[0] // 2),
                                  interpolation=cv2.INTER_AREA))
    return out


def evaluation_images():
    """(name, BGR) pairs of the held-out set: the scikit-image photographs as they are,
    the phone photographs reduced by 4 (INTER_AREA), each cut to at most 480 x 480 from
    its centre."""
    fetch()
    out = []
    for kind, package, path, _, _ in FILES:
        if kind != "eval":
            continue
        img = _read(package, path)
        if package == "forensics-samples-files":
            img = cv2.resize(img, (img.shape[1] // 4, img.shape[0] // 4),
                             interpolation=cv2.INTER_AREA)
        h, w = img.shape[:2]
        ch, cw = min(h, 480), min(w, 480)
        y, x = (h - ch) // 2, (w - cw) // 2
        out.append((os.path.basename(path), np.ascontiguousarray(img[y:y + ch, x:x + cw])))
    return out


def lr_hr_pair(hr, scale):
    """Cuts hr to a multiple of scale and reduces it bicubically (INTER_CUBIC): the pairs
    used for training and for evaluation alike."""
    h, w = hr.shape[:2]
    hr = np.ascontiguousarray(hr[:h - h % scale, :w - w % scale])
    lr = cv2.resize(hr, (hr.shape[1] // scale, hr.shape[0] // scale), interpolation=cv2.INTER_CUBIC)
    return lr, hr


def psnr_y(a, b, border):
    """PSNR on the Y channel of full-range YCrCb, with border pixels cropped."""
    ya = cv2.cvtColor(a, cv2.COLOR_BGR2YCrCb)[:, :, 0].astype(np.float64)
    yb = cv2.cvtColor(b, cv2.COLOR_BGR2YCrCb)[:, :, 0].astype(np.float64)
    if border:
        ya, yb = ya[border:-border, border:-border], yb[border:-border, border:-border]
    mse = np.mean((ya - yb) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


if __name__ == "__main__":
    fetch()
    write_manifest()
    print("train %d, eval %d images" % (len(training_images()), len(evaluation_images())))


def mean_psnr_y(sr, scale, images):
    """Mean PSNR-Y of a loaded model and of bicubic, each image reduced and enlarged by scale."""
    pm, pb = [], []
    for _, img in images:
        lr, hr = lr_hr_pair(img, scale)
        out = sr.upsample(lr)
        bic = cv2.resize(lr, (hr.shape[1], hr.shape[0]), interpolation=cv2.INTER_CUBIC)
        pm.append(psnr_y(out, hr, scale))
        pb.append(psnr_y(bic, hr, scale))
    return float(np.mean(pm)), float(np.mean(pb))
