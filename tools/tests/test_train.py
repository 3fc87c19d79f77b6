#!/usr/bin/python3
"""The patch sampler only draws from photographs that hold a whole high-resolution patch, and
a run started from a file computes what the file computed."""

import os
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import srnets  # noqa: E402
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


class StartingPoints(unittest.TestCase):
    def test_a_checkpoint_brings_back_its_residual_scaling(self):
        # Loading a scaling-1.0 checkpoint into the default 0.1 network would change what
        # it computes without any error.
        net = srnets.make("edsr", 2)
        torch.manual_seed(3)
        for p in net.parameters():
            p.data.normal_(0, 0.05)
        net.set_res_scale(1.0)
        x = torch.rand(1, 3, 6, 5) * 255 - 110
        with tempfile.TemporaryDirectory() as tmp:
            for ext in ("pt", "pb"):
                with self.subTest(ext=ext):
                    path = os.path.join(tmp, "net." + ext)
                    if ext == "pt":
                        train.save_checkpoint(path, net, 42)
                    else:
                        net.export().write(path)
                    back, steps = train.load_start(path, "edsr", 2)
                    self.assertEqual(back.res_scale, 1.0)
                    self.assertEqual(steps, 42 if ext == "pt" else 0)
                    with torch.no_grad():
                        torch.testing.assert_close(back(x), net(x))


class WeightAverage(unittest.TestCase):
    def test_the_average_moves_towards_the_weights_and_leaves_them_alone(self):
        net = srnets.make("fsrcnn", 2)
        average = srnets.make("fsrcnn", 2)
        for p in net.parameters():
            p.data.fill_(1.0)
        for p in average.parameters():
            p.data.fill_(0.0)
        train.update_average(average, net, 0.75)
        for a, p in zip(average.parameters(), net.parameters()):
            torch.testing.assert_close(a, torch.full_like(a, 0.25))
            torch.testing.assert_close(p, torch.ones_like(p))


if __name__ == "__main__":
    unittest.main()
