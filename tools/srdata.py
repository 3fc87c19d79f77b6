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
import zlib

import cv2
import numpy as np

import degrade

HERE = os.path.dirname(os.path.abspath(__file__))
CACHE = os.path.join(HERE, "data", "cache")
MANIFEST = os.path.join(HERE, "data", "manifest.tsv")

_PLASMA = "usr/share/wallpapers/%s/contents/images/%s"
_MATE = "usr/share/backgrounds/mate/nature/%s"
_LOMIRI = "usr/share/backgrounds/%s"
_SKIMAGE = "usr/lib/python3/dist-packages/skimage/data/%s"
_FORENSICS = "usr/share/forensics-samples/original-files/%s"
_CV = "usr/share/doc/opencv-doc/examples/%s"
_HUGIN = "usr/share/hugin/xrc/data/help_en_EN/%s"
_MPL = "usr/share/matplotlib/mpl-data/sample_data/%s"

_CV_LICENCE = "Apache-2.0 AND BSD-3-Clause"
_LOMIRI16 = "lomiri-wallpapers-16.04"
_LOMIRI20 = "lomiri-wallpapers-20.04"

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
    ("train", _LOMIRI16, _LOMIRI % "Bridge_by_Sander_Klootwijk.jpg", "CC-BY-SA-4.0", "Sander Klootwijk"),
    ("train", _LOMIRI16, _LOMIRI % "Dragonfly_by_Bolly.jpg", "CC-BY-SA-4.0", "Bolly"),
    ("train", _LOMIRI16, _LOMIRI % "Picture_0B_by_freespace.jpg", "CC-BY-4.0", "Trevor Freespace"),
    ("train", _LOMIRI16, _LOMIRI % "Picture_1A_by_freespace.jpg", "CC-BY-4.0", "Trevor Freespace"),
    ("train", _LOMIRI16, _LOMIRI % "Wine_by_Jakkub_Mede.jpg", "CC-BY-4.0", "Jakub Mede"),
    ("train", _LOMIRI16, _LOMIRI % "aitzgorri_by_Aitzol_Berasategi.jpg", "CC-BY-4.0", "Aitzol Berasategi"),
    ("train", _LOMIRI16, _LOMIRI % "free_by_Peter_Nerlich.jpg", "CC-BY-SA-4.0", "Peter Nerlich"),
    ("train", _LOMIRI16, _LOMIRI % "friends_by_Aitzol_Berasategi.jpg", "CC-BY-4.0", "Aitzol Berasategi"),
    ("train", _LOMIRI16, _LOMIRI % "life_by_Aitzol_Berasategi.jpg", "CC-BY-4.0", "Aitzol Berasategi"),
    ("train", _LOMIRI16, _LOMIRI % "picosdeeuropa_by_Aitzol_Berasategi.jpg", "CC-BY-4.0", "Aitzol Berasategi"),
    ("train", _LOMIRI16, _LOMIRI % "seeding_by_Clements_Engelhardt.jpg", "CC0-1.0", "Clemens Engelhardt"),
    ("train", _LOMIRI16, _LOMIRI % "sunset_by_Aitzol_Berasategi.jpg", "CC-BY-4.0", "Aitzol Berasategi"),
    ("train", _LOMIRI16, _LOMIRI % "umang_by_Abhishek_Mudgal.jpg", "CC-BY-4.0", "Abhishek Mudgal"),
    ("train", _LOMIRI20, _LOMIRI % "Fossa_by_Jasper_Roks.jpg", "CC-BY-SA-3.0", "Jasper Roks"),
    ("train", _LOMIRI20, _LOMIRI % "Infinite-Sea_by_Aury88.jpg", "CC-BY-SA-3.0", "Aury88"),
    ("train", _LOMIRI20, _LOMIRI % "Painting-Colors_by__herobrine7gamer.jpg", "CC-BY-SA-3.0", "HEROBRINE7GAMER"),
    ("train", "opencv-doc", _CV % "data/aero1.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/aero3.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/aloeL.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/apple.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/board.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/building.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/fruits.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/home.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/messi5.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/orange.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/squirrel_cls.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "text/scenetext01.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "text/scenetext03.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "text/scenetext04.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "text/scenetext05.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "hugin-data", _HUGIN % "CA_fringes00.jpg", "GPL-2+", "Hugin authors"),
    ("train", "hugin-data", _HUGIN % "Medinet_habu_horizontal_fisheye.jpg", "GPL-2+", "Hugin authors"),
    ("train", "python3-skimage", _SKIMAGE % "motorcycle_left.png", "BSD-3-Clause", "scikit-image"),
    ("train", "python3-skimage", _SKIMAGE % "brick.png", "BSD-3-Clause", "scikit-image"),
    ("train", "python3-skimage", _SKIMAGE % "grass.png", "BSD-3-Clause", "scikit-image"),
    ("train", "python3-skimage", _SKIMAGE % "gravel.png", "BSD-3-Clause", "scikit-image"),
    ("train", "forensics-samples-files", _FORENSICS % "pic2/IMG_20200608_111614.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    # Held out: never trained on. Faces, fur, foliage, signs, architecture, sky.
    ("eval", "python3-skimage", _SKIMAGE % "astronaut.png", "public domain (NASA)", "NASA"),
    ("eval", "python3-skimage", _SKIMAGE % "chelsea.png", "CC0", "Stefan van der Walt"),
    ("eval", "python3-skimage", _SKIMAGE % "coffee.png", "CC0", "Rachel Michetti"),
    ("eval", "python3-skimage", _SKIMAGE % "rocket.jpg", "public domain (SpaceX)", "SpaceX"),
    ("eval", "python-matplotlib-data", _MPL % "grace_hopper.jpg", "public domain (US Navy)", "US Navy"),
    ("eval", "opencv-doc", _CV % "data/baboon.jpg", _CV_LICENCE, "OpenCV samples"),
    ("eval", "opencv-doc", _CV % "data/butterfly.jpg", _CV_LICENCE, "OpenCV samples"),
    ("eval", "opencv-doc", _CV % "data/leuvenA.jpg", _CV_LICENCE, "OpenCV samples"),
    ("eval", "opencv-doc", _CV % "text/scenetext02.jpg", _CV_LICENCE, "OpenCV samples"),
    ("eval", "opencv-doc", _CV % "text/scenetext06.jpg", _CV_LICENCE, "OpenCV samples"),
    ("eval", "hugin-data", _HUGIN % "CA_tCA00.jpg", "GPL-2+", "Hugin authors"),
    ("eval", _LOMIRI20, _LOMIRI % "Kleiber_by_Lukas_Baubkus.jpg", "CC-BY-SA-3.0", "Lukas Baubkus"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic1/IMG_1054.JPG", "CC-BY-SA-4.0", "see debian/copyright"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic1/IMG_20200827_231612.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    ("eval", "forensics-samples-files", _FORENSICS % "pic2/IMG_20200124_231153.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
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


def _prescale(img, target):
    """Large photographs are soft at the pixel level (lenses, demosaicing, JPEG): reduce
    them (INTER_AREA, an integer factor) until the short side is near ``target``."""
    f = max(1, round(min(img.shape[:2]) / target))
    if f == 1:
        return img
    return cv2.resize(img, (img.shape[1] // f, img.shape[0] // f), interpolation=cv2.INTER_AREA)


def training_images():
    """The training photographs, large ones reduced to a short side near 800."""
    fetch()
    return [_prescale(_read(package, path), 800)
            for kind, package, path, _, _ in FILES if kind == "train"]


def evaluation_images():
    """(name, BGR) pairs of the held-out set, reduced to a short side near 500 and cut to
    at most 480 x 480 from the centre."""
    fetch()
    out = []
    for kind, package, path, _, _ in FILES:
        if kind != "eval":
            continue
        img = _prescale(_read(package, path), 500)
        h, w = img.shape[:2]
        ch, cw = min(h, 480), min(w, 480)
        y, x = (h - ch) // 2, (w - cw) // 2
        out.append((os.path.basename(path), np.ascontiguousarray(img[y:y + ch, x:x + cw])))
    return out


def lr_hr_pair(hr, scale, kind="antialiased", seed=0):
    """Cuts hr to a multiple of scale and makes its low-resolution input of ``kind``
    (see degrade.INPUT_KINDS)."""
    h, w = hr.shape[:2]
    hr = np.ascontiguousarray(hr[:h - h % scale, :w - w % scale])
    return degrade.low_resolution(hr, scale, kind, seed), hr


def psnr_y(a, b, border):
    """PSNR on the Y channel of full-range YCrCb, with border pixels cropped."""
    ya = cv2.cvtColor(a, cv2.COLOR_BGR2YCrCb)[:, :, 0].astype(np.float64)
    yb = cv2.cvtColor(b, cv2.COLOR_BGR2YCrCb)[:, :, 0].astype(np.float64)
    if border:
        ya, yb = ya[border:-border, border:-border], yb[border:-border, border:-border]
    mse = np.mean((ya - yb) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def image_seed(name, scale):
    """A fixed seed per photograph and scale (camera-like inputs draw their blur from it)."""
    return zlib.crc32(("%s/%d" % (name, scale)).encode("utf-8"))


def psnr_table(upsample, scale, images, kind="antialiased"):
    """[(name, PSNR-Y of upsample, PSNR-Y of bicubic)] over images, one input kind.
    ``upsample`` maps a low-resolution BGR image to the enlarged one."""
    rows = []
    for name, img in images:
        lr, hr = lr_hr_pair(img, scale, kind, image_seed(name, scale))
        out = upsample(lr)
        bic = cv2.resize(lr, (hr.shape[1], hr.shape[0]), interpolation=cv2.INTER_CUBIC)
        rows.append((name, psnr_y(out, hr, scale), psnr_y(bic, hr, scale)))
    return rows


def mean_psnr_y(sr, scale, images, kind="antialiased"):
    """Mean PSNR-Y of a loaded model and of bicubic over images, one input kind."""
    rows = psnr_table(sr.upsample, scale, images, kind)
    return float(np.mean([r[1] for r in rows])), float(np.mean([r[2] for r in rows]))


if __name__ == "__main__":
    fetch()
    write_manifest()
    print("train %d, eval %d images" % (len(training_images()), len(evaluation_images())))
