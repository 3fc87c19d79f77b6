#!/usr/bin/python3
"""The antialiased bicubic reduction matches Pillow's BICUBIC resize, and the evaluation's
inputs are what they claim to be (numpy, Pillow, OpenCV)."""

import os
import sys
import unittest

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import degrade  # noqa: E402

# (height, width, factor): odd sizes, sizes not a multiple of the factor, tiny images
# whose kernel reaches both borders, and every factor the program offers.
CASES = [(64, 48, 2), (33, 70, 3), (97, 101, 4), (50, 50, 5), (61, 37, 6), (70, 77, 7),
         (120, 80, 8), (7, 9, 2), (9, 17, 8)]


def smooth_image(h, w, seed):
    """Photograph-like content: smooth, with a few edges, inside 0..255."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w].astype(np.float64)
    img = 128 + 60 * np.sin(x * rng.uniform(0.05, 0.4)) * np.cos(y * rng.uniform(0.05, 0.4))
    img += np.where(x + y > (h + w) / 2, 40, -40)
    return np.clip(img, 0, 255)


class ReductionMatchesPillow(unittest.TestCase):
    def test_float_images_to_single_precision(self):
        for h, w, s in CASES:
            with self.subTest(h=h, w=w, s=s):
                img = (np.random.default_rng(h * w).random((h, w)) * 255).astype(np.float32)
                want = np.asarray(Image.fromarray(img, "F").resize((w // s, h // s), Image.BICUBIC))
                got = degrade.resize_float(img, w // s, h // s)
                self.assertEqual(got.shape, want.shape)
                np.testing.assert_allclose(got, want, atol=1e-3)

    def test_colour_images_within_one_level(self):
        # Pillow rounds to 8 bits between its horizontal and vertical passes.
        for h, w, s in CASES:
            with self.subTest(h=h, w=w, s=s):
                img = np.stack([smooth_image(h, w, c) for c in range(3)], axis=2).astype(np.uint8)
                want = np.asarray(Image.fromarray(img).resize((w // s, h // s), Image.BICUBIC))
                got = degrade.reduce_antialiased(img, s)
                self.assertEqual(got.dtype, np.uint8)
                self.assertLessEqual(np.abs(got.astype(int) - want).max(), 1)

    def test_antialiasing_removes_what_inter_cubic_aliases(self):
        # Fine stripes (0.4 cycles per pixel) are beyond the reduced image's Nyquist
        # frequency: filtered away, not folded down into coarse false stripes.
        x = np.arange(128)
        stripes = np.tile(127.5 + 127.5 * np.cos(2 * np.pi * 0.4 * x), (64, 1))
        stripes = np.dstack([np.rint(stripes).astype(np.uint8)] * 3)
        self.assertLess(degrade.reduce_antialiased(stripes, 4)[4:-4, 4:-4].std(), 1.0)
        self.assertGreater(degrade.reduce_inter_cubic(stripes, 4).std(), 30.0)


class EvaluationInputs(unittest.TestCase):
    def test_every_kind_has_the_reduced_size_and_camera_inputs_repeat_per_seed(self):
        img = np.stack([smooth_image(96, 72, c) for c in range(3)], axis=2).astype(np.uint8)
        for kind in degrade.INPUT_KINDS:
            with self.subTest(kind=kind):
                self.assertEqual(degrade.low_resolution(img, 3, kind, seed=5).shape, (32, 24, 3))
        for kind in ("camera", "compressed"):
            with self.subTest(kind=kind):
                a, b = (degrade.low_resolution(img, 3, kind, seed=5) for _ in range(2))
                np.testing.assert_array_equal(a, b)
                c = degrade.low_resolution(img, 3, kind, seed=6)
                self.assertFalse(np.array_equal(a, c))
        with self.assertRaises(ValueError):
            degrade.low_resolution(img, 3, "nearest")

    def test_jpeg_420_halves_the_chroma_and_keeps_grey_grey(self):
        # Red and blue columns of nearly equal luma: at 4:2:0 their colours are averaged
        # together, at 4:4:4 (the same quality) they are kept.
        img = np.zeros((32, 32, 3), np.uint8)
        img[:, 0::2] = (0, 0, 255)
        img[:, 1::2] = (255, 0, 70)
        cr_swing = lambda out: np.abs(np.diff(out[:, :, 2].astype(int), axis=1)).mean()
        self.assertLess(cr_swing(degrade.jpeg_420(img, 95)), 60)
        buf = __import__("io").BytesIO()
        Image.fromarray(img[:, :, ::-1]).save(buf, "JPEG", quality=95, subsampling=0)
        self.assertGreater(cr_swing(np.asarray(Image.open(buf))[:, :, ::-1]), 150)
        grey = np.full((16, 24), 100, np.uint8)
        self.assertEqual(degrade.jpeg_420(grey, 50).shape, (16, 24))

    def test_compressed_inputs_are_noisy_yet_the_same_picture(self):
        # Luma error against the clean reduction, as the evaluation measures: the noise and the
        # compression show, and stay within what a phone photograph carries.
        img = np.stack([smooth_image(192, 192, c) for c in range(3)], axis=2).astype(np.uint8)
        luma = lambda x: x.astype(float) @ np.array([0.114, 0.587, 0.299])
        clean = luma(degrade.reduce_antialiased(img, 2))
        errors = [np.sqrt(np.mean((luma(degrade.low_resolution(img, 2, "compressed", seed)) - clean) ** 2))
                  for seed in range(8)]
        self.assertGreater(min(errors), 1.0)
        self.assertLess(max(errors), 8.0)

    def test_training_mix_keeps_the_patch_size_and_the_picture(self):
        rng = np.random.default_rng(1)
        hr = np.stack([smooth_image(96, 96, c) for c in range(3)], axis=2).astype(np.uint8)
        make = degrade.TrainingDegradation(4, 24, rng)
        clean = degrade.reduce_antialiased(hr, 4).astype(float)
        for _ in range(40):
            lr = make(hr)
            self.assertEqual(lr.shape, (24, 24, 3))
            self.assertEqual(lr.dtype, np.uint8)
            self.assertLess(np.abs(lr - clean).mean(), 25)

    def test_extra_shares_give_their_kind_of_input(self):
        hr = np.stack([smooth_image(96, 96, c) for c in range(3)], axis=2).astype(np.uint8)
        clean = degrade.reduce_antialiased(hr, 4).astype(int)
        # (clean, camera, compressed shares, plain antialiased inputs in 60: at least, at most)
        for shares, plain_at_least, plain_at_most in [((1.0, 0.0, 0.0), 60, 60),
                                                      ((0.0, 0.0, 0.0), 0, 45),
                                                      ((0.0, 1.0, 0.0), 0, 0),
                                                      ((0.0, 0.0, 1.0), 0, 0)]:
            with self.subTest(shares=shares):
                make = degrade.TrainingDegradation(4, 24, np.random.default_rng(2), *shares)
                plain = sum(np.abs(make(hr).astype(int) - clean).max() <= 1 for _ in range(60))
                self.assertGreaterEqual(plain, plain_at_least)
                self.assertLessEqual(plain, plain_at_most)


if __name__ == "__main__":
    unittest.main()
