#!/usr/bin/python3
"""The photograph list and its preparation: the manifest on disk is the list, Qt resource
bundles read back what Qt's own tool wrote, near copies of a picture are found, heavily
compressed files are reduced further (numpy and OpenCV only, no download)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import cv2
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import srdata  # noqa: E402

RCC = shutil.which("rcc") or next(
    (p for p in ("/usr/lib/qt6/libexec/rcc", "/usr/lib/qt5/bin/rcc") if os.path.exists(p)), None)


def photo_like(seed, h=240, w=320):
    """Smooth shapes and texture at several scales, different for every seed."""
    rng = np.random.default_rng(seed)
    img = np.zeros((h, w, 3), np.float32)
    for size in (4, 16, 64):
        noise = rng.random((h // size + 2, w // size + 2, 3)).astype(np.float32)
        img += cv2.resize(noise, (w, h), interpolation=cv2.INTER_CUBIC) * (size / 84)
    return np.clip(img * 255, 0, 255).astype(np.uint8)


class Manifest(unittest.TestCase):
    def test_file_on_disk_is_the_list(self):
        with open(srdata.MANIFEST, encoding="utf-8") as f:
            rows = [line.rstrip("\n").split("\t") for line in f][1:]
        self.assertEqual(rows, [list(r) for r in srdata.FILES],
                         "run tools/srdata.py to write the manifest again")

    def test_every_photograph_is_credited_once_and_sets_are_apart(self):
        seen = {}
        for kind, package, path, licence, author in srdata.FILES:
            with self.subTest(path=path):
                self.assertIn(kind, ("train", "eval"))
                self.assertTrue(licence.strip() and author.strip())
                self.assertNotIn((package, path), seen)
                self.assertNotIn("stellarium", package)
                seen[(package, path)] = kind
        self.assertGreaterEqual(sum(1 for k in seen.values() if k == "eval"), 12)


@unittest.skipIf(RCC is None, "Qt's rcc is not installed")
class ResourceBundles(unittest.TestCase):
    FILES = {
        "top.txt": b"tiny",
        "pics/deep/a.bin": bytes(range(256)) * 64,  # compresses well
        "pics/b.bin": np.random.default_rng(1).bytes(5000),  # does not
    }

    def bundle(self, *options):
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in self.FILES.items():
                os.makedirs(os.path.join(tmp, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(tmp, name), "wb") as f:
                    f.write(data)
            with open(os.path.join(tmp, "r.qrc"), "w") as f:
                f.write("<RCC><qresource prefix=\"/root\">%s</qresource></RCC>" % "".join(
                    "<file>%s</file>" % n for n in self.FILES))
            out = os.path.join(tmp, "r.rcc")
            subprocess.run([RCC, "--binary", *options, "-o", out, "r.qrc"], cwd=tmp, check=True)
            with open(out, "rb") as f:
                return f.read()

    def test_every_format_and_compression_reads_back(self):
        for options in (["--format-version", "1", "--compress-algo", "zlib"],
                        ["--format-version", "2", "--compress-algo", "zlib"],
                        ["--format-version", "3", "--compress-algo", "zlib", "--threshold", "0"],
                        ["--format-version", "3", "--no-compress"]):
            with self.subTest(options=options):
                got = srdata.rcc_files(self.bundle(*options))
                self.assertEqual(got, {"root/" + n: d for n, d in self.FILES.items()})

    def test_unreadable_input_is_an_error_not_garbage(self):
        with self.assertRaises(ValueError):
            srdata.rcc_files(b"PK\x03\x04" + bytes(40))
        try:
            blob = self.bundle("--compress-algo", "zstd", "--threshold", "0")
        except subprocess.CalledProcessError:
            self.skipTest("this rcc cannot write zstd")
        with self.assertRaisesRegex(ValueError, "zstd"):
            srdata.rcc_files(blob)


class NearDuplicates(unittest.TestCase):
    def test_same_picture_found_different_pictures_apart(self):
        a, b, c = photo_like(1), photo_like(2), photo_like(3)
        h, w = a.shape[:2]
        half = cv2.resize(a, (w // 2, h // 2), interpolation=cv2.INTER_AREA)
        jpeg = cv2.imdecode(cv2.imencode(".jpg", half, [cv2.IMWRITE_JPEG_QUALITY, 60])[1],
                            cv2.IMREAD_COLOR)
        crop = a[h // 10:h - h // 10, w // 8:w - w // 8]
        names = {n for pair in srdata.near_duplicates(
            [("a", a), ("b", b), ("c", c), ("a small jpeg", jpeg), ("a cropped", crop)])
            for n in pair[:2]}
        self.assertEqual(names, {"a", "a small jpeg", "a cropped"})
        pairs = srdata.near_duplicates([("a", a), ("a small jpeg", jpeg), ("a cropped", crop)])
        self.assertEqual(len(pairs), 3)


class Preparation(unittest.TestCase):
    def test_reduction(self):
        # (height, width, bytes in the file or None when stored lossless, target, expected)
        cases = [
            (1080, 1920, 80_000, 800, (540, 960)),      # 0.3 bit a pixel: halved
            (1080, 1920, 600_000, 800, (1080, 1920)),   # 2.3 bits: kept
            (1080, 1920, None, 800, (1080, 1920)),      # lossless: kept
            (700, 1000, 20_000, 800, (700, 1000)),      # halving would go under 400
            (2400, 3200, 10_000, 800, (800, 1066)),     # already reduced by 3
            (1080, 1920, 80_000, 500, (540, 960)),      # held out: only by size
        ]
        for h, w, nbytes, target, want in cases:
            with self.subTest(h=h, w=w, nbytes=nbytes, target=target):
                got = srdata._prescale(np.zeros((h, w, 3), np.uint8), target, nbytes)
                self.assertEqual(got.shape[:2], want)

    def test_arrays_are_never_unpickled(self):
        with tempfile.TemporaryDirectory() as tmp:
            old = srdata.CACHE
            srdata.CACHE = tmp
            try:
                os.makedirs(os.path.join(tmp, "x", "pkg"))
                np.savez(os.path.join(tmp, "x", "pkg", "ok.npz"), data=np.full((5, 7), 9, np.uint8))
                np.savez(os.path.join(tmp, "x", "pkg", "obj.npz"), data=np.array([{"a": 1}], object))
                img, nbytes = srdata._read_bytes("pkg", "ok.npz")
                self.assertEqual((img.shape, int(img[2, 3, 1]), nbytes), ((5, 7, 3), 9, None))
                with self.assertRaises(ValueError):
                    srdata._read_bytes("pkg", "obj.npz")
            finally:
                srdata.CACHE = old


if __name__ == "__main__":
    unittest.main()
