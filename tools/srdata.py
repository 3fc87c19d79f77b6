"""Training and evaluation photographs from Debian packages.

``fetch()`` downloads the packages with ``apt-get download`` into tools/data/cache/ (git
ignores it) and unpacks them with ``dpkg-deb -x``; nothing is installed. The training set
(wallpaper, sample and teaching photographs) and the held-out evaluation set (scikit-image
sample photographs, phone photographs from a forensics sample package and a few others)
never share a file or a picture. ``tools/data/manifest.tsv`` lists every file with its
package and licence.

A path whose component ends in ``.rcc`` names a file inside that Qt resource bundle (some
packages ship their pictures that way).
"""

import bz2
import functools
import glob
import os
import shutil
import struct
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
_LXQT = "usr/share/lxqt/wallpapers/%s"
_CV_HTML = "usr/share/doc/opencv-doc/opencv4/html/%s"
_GCOMPRIS = "gcompris-qt-data"

_CV_LICENCE = "Apache-2.0 AND BSD-3-Clause"
_LOMIRI16 = "lomiri-wallpapers-16.04"
_LOMIRI20 = "lomiri-wallpapers-20.04"


def _gcompris(activity, name):
    """A photograph in an activity's resource bundle; its credits are in the README there."""
    return "usr/share/gcompris-qt/rcc/%s.rcc/gcompris/src/activities/%s/resource/%s" % (
        activity, activity, name)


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
    ("train", "lxqt-themes", _LXQT % "Valendas.png", "CC-BY-SA-3.0", "LXQt Project Team"),
    ("train", "lxqt-themes", _LXQT % "appleflower.png", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "beam.png", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "butterfly.png", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "cloud.png", "CC-BY-SA-3.0", "LXQt Project Team"),
    ("train", "lxqt-themes", _LXQT % "drop.png", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "flowers.png", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "Butterfly-Kenneth-Wimer.jpg", "CC-BY-SA-3.0", "Kenneth Wimer"),
    ("train", "lxqt-themes", _LXQT % "after-the-rain.jpg", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "fog.jpg", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "lxqt-themes", _LXQT % "this-is-not-windows.jpg", "CC-BY-SA-3.0", "stefonarch"),
    ("train", "budgie-core", "usr/share/backgrounds/budgie/default.jpg", "CC0-1.0", "Budgie Desktop Developers"),
    ("train", "digikam-data", "usr/share/digikam/about/images/body-background.jpg", "GPL-2+", "digiKam authors"),
    ("train", "forensics-samples-files", _FORENSICS % "pic1/IMG-20191006-WA0002.jpg", "CC-BY-SA-4.0", "see debian/copyright"),
    ("train", "scribus-data", "usr/share/scribus/templates/nl2/flowers.jpg", "GPL-2+", "Scribus Team"),
    ("train", "python3-sklearn", "usr/lib/python3/dist-packages/sklearn/datasets/images/china.jpg", "CC-BY-2.0", "danielbuechele"),
    ("train", "python3-sklearn", "usr/lib/python3/dist-packages/sklearn/datasets/images/flower.jpg", "CC-BY-2.0", "vultilion"),
    ("train", "python3-scipy", "usr/lib/python3/dist-packages/scipy/misc/face.dat", "BSD-3-Clause", "SciPy Developers"),
    ("train", "python3-pywt", "usr/lib/python3/dist-packages/pywt/data/ascent.npz", "public domain", "public-domain-image.com"),
    ("train", "python3-pywt", "usr/lib/python3/dist-packages/pywt/data/aero.npz", "Expat", "PyWavelets Developers"),
    ("train", "python3-skimage", _SKIMAGE % "camera.png", "CC0-1.0", "Lav Varshney"),
    ("train", "opencv-doc", _CV % "data/graf1.png", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/ela_original.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV % "data/sudoku.png", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "230501201_1.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "227943776_1.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "astra_color.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "realsense.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "gboriginal.png", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "4_barcodes.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", "opencv-doc", _CV_HTML % "Background_Subtraction_Tutorial_frame.jpg", _CV_LICENCE, "OpenCV samples"),
    ("train", _GCOMPRIS, _gcompris("erase", "alpaca.webp"), "CC-BY-SA-4.0", "Dietmar Rabich"),
    ("train", _GCOMPRIS, _gcompris("erase", "bee.webp"), "CC-BY-2.0", "aussiegall"),
    ("train", _GCOMPRIS, _gcompris("erase", "butterfly.webp"), "CC-BY-SA-4.0", "Jee & Rani Nature Photography"),
    ("train", _GCOMPRIS, _gcompris("erase", "calf.webp"), "CC-BY-SA-4.0", "Basile Morin"),
    ("train", _GCOMPRIS, _gcompris("erase", "camels.webp"), "CC-BY-SA-4.0", "Alexandr frolov"),
    ("train", _GCOMPRIS, _gcompris("erase", "caterpillar.webp"), "CC-BY-SA-4.0", "Ivar Leidus"),
    ("train", _GCOMPRIS, _gcompris("erase", "chamaeleon.webp"), "CC-BY-3.0", "Benny Trapp"),
    ("train", _GCOMPRIS, _gcompris("erase", "cheetah.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "crab.webp"), "CC0-1.0", "Nosferattus"),
    ("train", _GCOMPRIS, _gcompris("erase", "dolphin.webp"), "CC-BY-SA-4.0", "טל שמע"),
    ("train", _GCOMPRIS, _gcompris("erase", "flying_fox.webp"), "CC-BY-SA-4.0", "Andrew Mercer"),
    ("train", _GCOMPRIS, _gcompris("erase", "gibbon.webp"), "CC-BY-3.0", "JJ Harrison"),
    ("train", _GCOMPRIS, _gcompris("erase", "giraffe.webp"), "public domain", "Sergio Cambelo"),
    ("train", _GCOMPRIS, _gcompris("erase", "goat.webp"), "CC-BY-SA-4.0", "JoachimKohlerBremen"),
    ("train", _GCOMPRIS, _gcompris("erase", "gorilla.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "gosling.webp"), "CC-BY-SA-4.0", "Stephan Sprinz"),
    ("train", _GCOMPRIS, _gcompris("erase", "heron.webp"), "CC-BY-SA-4.0", "Stephan Sprinz"),
    ("train", _GCOMPRIS, _gcompris("erase", "horse.webp"), "CC-BY-SA-4.0", "Eatcha"),
    ("train", _GCOMPRIS, _gcompris("erase", "kingfisher.webp"), "CC0-1.0", "Frank-2.0"),
    ("train", _GCOMPRIS, _gcompris("erase", "kitten.webp"), "CC-BY-2.0", "GalgenTX"),
    ("train", _GCOMPRIS, _gcompris("erase", "long_nosed_monkey.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "macaque.webp"), "CC-BY-SA-4.0", "PJeganathan"),
    ("train", _GCOMPRIS, _gcompris("erase", "meerkats.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "northern_harrier.webp"), "CC-BY-SA-4.0", "Frank Schulenburg"),
    ("train", _GCOMPRIS, _gcompris("erase", "nubian_ibex.webp"), "CC-BY-SA-4.0", "Rhododendrites"),
    ("train", _GCOMPRIS, _gcompris("erase", "penguin.webp"), "CC-BY-SA-4.0", "Gordon Leggett"),
    ("train", _GCOMPRIS, _gcompris("erase", "pika.webp"), "public domain", "NPS Climate Change Response"),
    ("train", _GCOMPRIS, _gcompris("erase", "red_panda.webp"), "CC0-1.0", "Mathias Appel"),
    ("train", _GCOMPRIS, _gcompris("erase", "rhinoceros.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "spoonbills.webp"), "CC-BY-SA-4.0", "Ryzhkov Sergey"),
    ("train", _GCOMPRIS, _gcompris("erase", "squirrel.webp"), "CC-BY-SA-4.0", "Роман Наумов"),
    ("train", _GCOMPRIS, _gcompris("erase", "swans.webp"), "CC-BY-SA-4.0", "Charles J. Sharp"),
    ("train", _GCOMPRIS, _gcompris("erase", "toucan.webp"), "CC-BY-SA-4.0", "LG Nyqvist"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/bison.webp"), "CC0-1.0", "Kurt Kaiser"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/chameleon.webp"), "public domain", "Nilesh1104"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/crocodile.webp"), "public domain", "Djambalawa"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/dragon.webp"), "public domain", "TimVickers"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/giraffe.webp"), "CC0-1.0", "Mike and Lara Wolfe"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/hedgehog.webp"), "public domain", "George Chernilevsky"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/jaguar.webp"), "CC0-1.0", "Frieda Bredesen"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/kangaroo.webp"), "public domain", "Vicki Nunn"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/koala.webp"), "public domain", "BurningWell"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/lemur.webp"), "CC0-1.0", "Mathias Appel"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/moose.webp"), "public domain", "Ryan Hagerty"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/narwhal.webp"), "public domain", "Dr Kristin Laidre"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/panda.webp"), "public domain", "Jeff Kubina"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/polar_bear.webp"), "public domain", "anonymous"),
    ("train", _GCOMPRIS, _gcompris("explore_world_animals", "animals/scarlet_macaw.webp"), "CC0-1.0", "Dcoetzee"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/cat.webp"), "public domain", "Loliloli"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/chicken.webp"), "public domain", "Tranquilles"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/cow.webp"), "public domain", "Dohduhdah"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/dog.webp"), "public domain", "Hans Kemperman"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/duck.webp"), "CC0-1.0", "Bernard Spragg"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/horse.webp"), "CC0-1.0", "Seth Zeigler"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/owl.webp"), "CC0-1.0", "Lepale"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/pig.webp"), "public domain", "Teinesavaii"),
    ("train", _GCOMPRIS, _gcompris("explore_farm_animals", "animals/sheep.webp"), "CC0-1.0", "Rob Mitchell"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "egypt/bentPyramid.webp"), "public domain", "Neithsabes"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "egypt/greatPyramidOfGiza.webp"), "CC0-1.0", "Gary Todd"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "egypt/meidumPyramid.webp"), "public domain", "Neithsabes"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "egypt/redPyramid.webp"), "public domain", "Chipdawes"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/arlesAmphitheater.webp"), "public domain", "OT Arles"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/chateaudeChambord.webp"), "public domain", "BjörnT"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/chateaudeChenonceau.webp"), "public domain", "Alf van Beem"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/citedeCarcassonne.webp"), "public domain", "Petitemontagnedujura"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/eiffelTower.webp"), "public domain", "Tognopop"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/montStMichel.webp"), "CC0-1.0", "Ali Sabbagh"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/palaisdesPapes.webp"), "CC0-1.0", "Tognopop"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/pontduGard.webp"), "public domain", "Mimova"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/reimsCathedral.webp"), "public domain", "Mattana"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "france/rocamadour.webp"), "public domain", "François Darras"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/aulaPalatina.webp"), "public domain", "Berthold Werner"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/berlinCathedral.webp"), "CC0-1.0", "Gary Todd"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/brandenburgGate.webp"), "public domain", "Evans1551"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/neuschwansteinCastle.webp"), "CC0-1.0", "cameralends"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/schwerinPalace.webp"), "CC0-1.0", "Hermann Luyken"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/trierImperialBaths.webp"), "public domain", "Berthold Werner"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "germany/wormsCathedral.webp"), "public domain", "Immanuel Giel"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/ajantaCave.webp"), "public domain", "Jonathanawhite"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/charminar.webp"), "public domain", "Goutamkhandelwal"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/gatewayofIndia.webp"), "CC0-1.0", "Simon Steinberger"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/goldenTemple.webp"), "CC0-1.0", "Jasdeep Singh"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/greatStupa.webp"), "public domain", "ArnoldBetten"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/hawaMahal.webp"), "public domain", "Janwiki"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/konarkSunTemple.webp"), "public domain", "Tetraktys"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/mysorePalace.webp"), "public domain", "Shiva sg"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/qutubMinar.webp"), "CC0-1.0", "pramadas"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/rangGhar.webp"), "public domain", "Porikolpok Oxom"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "india/victoriaMemorial.webp"), "CC0-1.0", "Anourag"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/canyondeChelly.webp"), "public domain", "Nikater"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/castillodeSanMarcos.webp"), "public domain", "National Park Service"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/castleClinton.webp"), "public domain", "Jack E. Boucher, National Park Service"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/fortSumter.webp"), "CC0-1.0", "Gary Todd"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/georgeWashingtonBirthplace.webp"), "public domain", "National Park Service"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/lincolnMemorial.webp"), "CC0-1.0", "Brylie Christopher Oxley"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/mountRushmore.webp"), "CC0-1.0", "Eekim"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/navajo.webp"), "public domain", "Jon Sullivan"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "usa/statueofLiberty.webp"), "public domain", "Ypsilonatshared"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/chichenItza.webp"), "CC-BY-SA-4.0", "Daniel Schwen"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/christTheRedeemer.webp"), "CC-BY-SA-4.0", "Chensiyuan"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/colosseum.webp"), "public domain", "Urse Ovidiu"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/greatWallofChina.webp"), "CC0-1.0", "Nicolas Perrault III"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/machuPicchu.webp"), "CC0-1.0", "Guillaume Pascal"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/petra.webp"), "public domain", "Berthold Werner"),
    ("train", _GCOMPRIS, _gcompris("explore_monuments", "wonders/tajMahal.webp"), "CC-BY-SA-4.0", "Yann"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/africa.webp"), "public domain", "Kenneth Ritchards"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/america.webp"), "CC-BY-2.0", "Tom Harpel"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/australia.webp"), "CC-BY-2.0", "Steve Evans"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/ireland.webp"), "CC-BY-2.0", "candyschwartz"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/italy.webp"), "CC0-1.0", "SoriamuséuM"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/japan.webp"), "public domain", "takami torao"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/mexico.webp"), "CC0-1.0", "Elidealista"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/middleeast.webp"), "CC0-1.0", "Metropolitan Museum of Art"),
    ("train", _GCOMPRIS, _gcompris("explore_world_music", "music/orchestra.webp"), "public domain", "ABC Informática"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea1.webp"), "CC0-1.0", "Ruthven"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea2.webp"), "CC0-1.0", "Ruthven"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea3.webp"), "public domain", "SolarSurfer"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea4.webp"), "public domain", "Pseudopanax"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea5.webp"), "public domain", "Rita Segantini"),
    ("train", _GCOMPRIS, _gcompris("clickgame", "sea6.webp"), "public domain", "U.S. Fish and Wildlife Service"),
    ("train", _GCOMPRIS, _gcompris("details", "image/EgeskovSlotSpejling_background.webp"), "CC-BY-SA-4.0", "Malene Thyssen"),
    ("train", _GCOMPRIS, _gcompris("details", "image/EilanDonanCastle_background.webp"), "CC-BY-4.0", "Guillaume Piolle"),
    ("train", _GCOMPRIS, _gcompris("details", "image/GizahPyramids_background.webp"), "CC-BY-SA-4.0", "Ricardo Liberato"),
    ("train", _GCOMPRIS, _gcompris("details", "image/TajMahal_background.webp"), "CC-BY-SA-4.0", "Dhirad"),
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
    os.makedirs(os.path.join(CACHE, "x"), exist_ok=True)
    for package in PACKAGES:
        target = _unpacked(package)
        if os.path.isdir(target):
            continue
        found = glob.glob(os.path.join(debs, package + "_*.deb"))
        if not found:
            subprocess.run(["apt-get", "download", package], cwd=debs, check=True)
            found = glob.glob(os.path.join(debs, package + "_*.deb"))
        # An interrupted run leaves a partial tree behind: start that package afresh.
        shutil.rmtree(target + ".tmp", ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", found[0], target + ".tmp"], check=True)
        os.replace(target + ".tmp", target)


def write_manifest():
    with open(MANIFEST, "w", encoding="utf-8") as f:
        f.write("set\tpackage\tfile\tlicence\tauthor\n")
        for row in FILES:
            f.write("\t".join(row) + "\n")


def rcc_files(blob):
    """{name: bytes} of a Qt resource bundle (format versions 1 to 3; zlib or no
    compression). Names are paths inside the bundle without the leading slash."""
    if blob[:4] != b"qres":
        raise ValueError("not a Qt resource bundle")
    version, tree, data, names = struct.unpack(">IIII", blob[4:20])
    if version not in (1, 2, 3):
        raise ValueError("Qt resource bundle version %d" % version)
    node = 22 if version >= 2 else 14

    def name(offset):
        n = struct.unpack(">H", blob[names + offset:names + offset + 2])[0]
        return blob[names + offset + 6:names + offset + 6 + 2 * n].decode("utf-16-be")

    out, todo = {}, [(0, "")]
    while todo:
        index, prefix = todo.pop()
        at = tree + index * node
        offset, flags = struct.unpack(">IH", blob[at:at + 6])
        path = prefix + name(offset) if index else ""
        if flags & 2:
            count, first = struct.unpack(">II", blob[at + 6:at + 14])
            todo += [(i, path + "/" if path else "") for i in range(first, first + count)]
            continue
        start = data + struct.unpack(">I", blob[at + 10:at + 14])[0]
        size = struct.unpack(">I", blob[start:start + 4])[0]
        raw = blob[start + 4:start + 4 + size]
        if flags & 4:
            raise ValueError("%s: zstd-compressed entry" % path)
        # zlib entries start with the uncompressed size.
        out[path] = zlib.decompress(raw[4:]) if flags & 1 else raw
    return out


@functools.lru_cache(maxsize=4)
def _bundle(path):
    with open(path, "rb") as f:
        return rcc_files(f.read())


# Arrays that ship as raw bytes rather than as an image file: shape, channel order RGB.
_RAW = {"face.dat": (768, 1024, 3)}


def _read_bytes(package, path):
    """(BGR image, size in bytes of the file it came from, or None when stored lossless)."""
    full = os.path.join(_unpacked(package), path)
    parts = path.split("/")
    bundle = next((i for i, c in enumerate(parts) if c.endswith(".rcc")), None)
    if bundle is not None:
        outer = os.path.join(_unpacked(package), *parts[:bundle + 1])
        if not os.path.isfile(outer):
            raise FileNotFoundError("%s: %s (run fetch first)" % (package, path))
        raw = _bundle(outer).get("/".join(parts[bundle + 1:]))
        if raw is None:
            raise FileNotFoundError("%s: %s not in the bundle" % (package, path))
        img = cv2.imdecode(np.frombuffer(raw, np.uint8), cv2.IMREAD_COLOR)
        return img, len(raw)
    if not os.path.isfile(full):
        raise FileNotFoundError("%s: %s (run fetch first)" % (package, path))
    name = os.path.basename(path)
    if name.endswith(".npz"):
        # Never unpickle: these files come from outside.
        with np.load(full, allow_pickle=False) as z:
            img = np.asarray(z["data"], np.uint8)
        return cv2.cvtColor(img, cv2.COLOR_GRAY2BGR) if img.ndim == 2 else img, None
    if name in _RAW:
        with open(full, "rb") as f:
            img = np.frombuffer(bz2.decompress(f.read()), np.uint8).reshape(_RAW[name])
        return np.ascontiguousarray(img[:, :, ::-1]), None
    img = cv2.imread(full, cv2.IMREAD_COLOR)
    if img is None:
        raise ValueError("%s: %s is not an image OpenCV reads" % (package, path))
    lossy = name.lower().endswith((".jpg", ".jpeg", ".webp"))
    return img, os.path.getsize(full) if lossy else None


def _read(package, path):
    return _read_bytes(package, path)[0]


def _prescale(img, target, nbytes=None):
    """Large photographs are soft at the pixel level (lenses, demosaicing, JPEG): reduce
    them (INTER_AREA, an integer factor) until the short side is near ``target``.
    A lossy file of under half a bit per pixel (``nbytes``) keeps its compression
    artefacts at the pixel level: it is halved too while its short side stays 400 or more."""
    short = min(img.shape[:2])
    f = max(1, round(short / target))
    if f == 1 and nbytes is not None and nbytes * 8 < 0.5 * img.shape[0] * img.shape[1] \
            and short >= 800:
        f = 2
    if f == 1:
        return img
    return cv2.resize(img, (img.shape[1] // f, img.shape[0] // f), interpolation=cv2.INTER_AREA)


def perceptual_hash(img):
    """64 bits from the lowest frequencies of the picture's DCT, each against their median:
    the same for a picture resized, recompressed or slightly blurred."""
    grey = cv2.cvtColor(img, cv2.COLOR_BGR2GRAY) if img.ndim == 3 else img
    small = cv2.resize(grey, (32, 32), interpolation=cv2.INTER_AREA).astype(np.float32)
    low = cv2.dct(small)[:8, :8].ravel()
    return int("".join("1" if v else "0" for v in low > np.median(low[1:])), 2)


_CROPS = (1.0, 0.8, 0.64)


def _crop_hashes(img):
    h, w = img.shape[:2]
    out = []
    for fy in _CROPS:
        for fx in _CROPS:
            ch, cw = max(8, int(h * fy)), max(8, int(w * fx))
            y, x = (h - ch) // 2, (w - cw) // 2
            out.append(perceptual_hash(img[y:y + ch, x:x + cw]))
    return out


def near_duplicates(named, threshold=8):
    """[(name a, name b, bits apart)] for the pairs of (name, BGR) that show the same
    picture: at another size, recompressed, or one a centred crop of the other."""
    hashes = [(name, _crop_hashes(img)) for name, img in named]
    out = []
    for i, (na, ha) in enumerate(hashes):
        for nb, hb in hashes[i + 1:]:
            d = min(min(bin(c ^ hb[0]).count("1") for c in ha),
                    min(bin(ha[0] ^ c).count("1") for c in hb))
            if d <= threshold:
                out.append((na, nb, d))
    return out


def training_images():
    """The training photographs, large ones reduced to a short side near 800."""
    fetch()
    out = []
    for kind, package, path, _, _ in FILES:
        if kind == "train":
            img, nbytes = _read_bytes(package, path)
            out.append(_prescale(img, 800, nbytes))
    return out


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


def prepared_images():
    """(set:name, image) of every photograph as training and evaluation see it."""
    out = []
    for kind, package, path, _, _ in FILES:
        img, nbytes = _read_bytes(package, path)
        img = _prescale(img, 800, nbytes) if kind == "train" else _prescale(img, 500)
        out.append(("%s:%s/%s" % (kind, package, path), img))
    return out


if __name__ == "__main__":
    fetch()
    write_manifest()
    images = prepared_images()
    pairs = near_duplicates(images)
    for a, b, d in pairs:
        print("same picture (%d bits apart): %s and %s" % (d, a, b))
    print("train %d, eval %d images" % tuple(
        sum(1 for name, _ in images if name.startswith(k + ":")) for k in ("train", "eval")))
    # A held-out photograph seen in training would flatter every figure measured on it.
    raise SystemExit(1 if pairs else 0)
