#!/usr/bin/python3
"""The patch sampler only draws from photographs that hold a whole high-resolution patch."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import train  # noqa: E402


class PatchesTest(unittest.TestCase):
    def test_small_photographs_are_skipped(self):
        # A 342-pixel photograph cannot give a 384-pixel patch (x8 on 48-pixel patches).
        rng = np.random.default_rng(1)
        small = np.zeros((342, 500, 3), np.uint8)
        large = np.full((400, 400, 3), 200, np.uint8)
        patches = train.Patches([small, large, small], 8, 48, True, rng)
        self.assertEqual(len(patches.images), 1)
        lr, hr = patches.batch(4)
        self.assertEqual(tuple(hr.shape), (4, 3, 384, 384))
        self.assertEqual(tuple(lr.shape), (4, 3, 48, 48))

    def test_no_photograph_large_enough_is_an_error(self):
        rng = np.random.default_rng(1)
        with self.assertRaises(SystemExit):
            train.Patches([np.zeros((100, 100, 3), np.uint8)], 4, 32, False, rng)


if __name__ == "__main__":
    unittest.main()
