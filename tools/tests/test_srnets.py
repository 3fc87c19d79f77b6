#!/usr/bin/python3
"""Weights go from PyTorch into a GraphDef file and back exactly, for every kind, so a
bundled file is a checkpoint (needs python3-torch)."""

import os
import sys
import tempfile
import unittest

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import srnets  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def random_network(kind, r):
    net = srnets.EDSR(r, 8, 2) if kind == "edsr" else srnets.make(kind, r)
    torch.manual_seed(r)
    for p in net.parameters():  # the zero-initialised layers too
        p.data.normal_(0, 0.1)
    return net


class WeightsRoundTrip(unittest.TestCase):
    def test_every_kind_comes_back_bit_for_bit(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.pb")
            for kind in sorted(srnets.KINDS):
                for r in (2, 3, 4, 8):
                    with self.subTest(kind=kind, scale=r):
                        net = random_network(kind, r)
                        net.export().write(path)
                        back = srnets.load_pb(path, kind, r)
                        self.assertTrue(srnets.same_architecture(net, back))
                        for name, value in net.state_dict().items():
                            self.assertTrue(torch.equal(value, back.state_dict()[name]), name)

    def test_edsr_residual_scaling_conversion_keeps_the_function_and_the_file_says_so(self):
        net = random_network("edsr", 3)
        x = torch.rand(1, 3, 11, 9) * 255 - 110
        with torch.no_grad():
            before = net(x)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.pb")
            for scaling in (1.0, 0.25, 0.1):
                with self.subTest(scaling=scaling):
                    net.set_res_scale(scaling)
                    with torch.no_grad():
                        torch.testing.assert_close(net(x), before, rtol=1e-4, atol=1e-3)
                    net.export().write(path)
                    back = srnets.load_pb(path, "edsr", 3)
                    self.assertAlmostEqual(back.res_scale, scaling, places=6)
                    with torch.no_grad():
                        torch.testing.assert_close(back(x), before, rtol=1e-4, atol=1e-3)

    def test_edsr_grown_deeper_keeps_the_function_and_learns_through_the_new_blocks(self):
        torch.manual_seed(5)
        net = srnets.EDSR(2, 16, 2, 1.0)
        for p in net.parameters():  # a trained network's output is not the bicubic one
            torch.nn.init.normal_(p, 0, 0.05)
        x = torch.rand(1, 3, 9, 11) * 255 - 110
        with torch.no_grad():
            before = net(x)
        net.grow(4)
        self.assertEqual(len(net.blocks), 4)
        with torch.no_grad():
            torch.testing.assert_close(net(x), before)
        net(x).square().mean().backward()
        self.assertGreater(net.blocks[3][1].weight.grad.abs().sum().item(), 0)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.pb")
            net.export().write(path)
            self.assertEqual(len(srnets.load_pb(path, "edsr", 2).blocks), 4)

    def test_fsrcnn_grown_wider_and_deeper_keeps_the_function(self):
        torch.manual_seed(6)
        net = random_network("fsrcnn", 3)
        x = torch.rand(1, 1, 10, 12)
        with torch.no_grad():
            before = net(x)
        net.grow(maps=6, width=20)
        self.assertEqual((len(net.maps), net.shrink.out_channels, len(net.acts)), (6, 20, 9))
        with torch.no_grad():
            torch.testing.assert_close(net(x), before)
        net(x).square().mean().backward()
        self.assertGreater(net.maps[0].weight.grad[:12, 12:].abs().sum().item(), 0)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.pb")
            net.export().write(path)
            back = srnets.load_pb(path, "fsrcnn", 3)
            self.assertEqual((len(back.maps), back.shrink.out_channels), (6, 20))
            with torch.no_grad():
                torch.testing.assert_close(back(x), before, rtol=1e-4, atol=1e-5)

    def test_bfloat16_training_keeps_the_fixed_enlargement_exact(self):
        # A fresh network's output is the bicubic enlargement alone; under autocast it must
        # stay within float32 rounding, not bfloat16's half a level.
        net = srnets.make("edsr", 4)
        x = torch.rand(2, 3, 13, 7) * 255 - 110
        with torch.no_grad():
            want = net(x)
            with torch.autocast("cpu", dtype=torch.bfloat16):
                got = net(x)
        self.assertEqual(got.dtype, torch.float32)
        torch.testing.assert_close(got, want, rtol=0, atol=1e-3)

    def test_subpixel_filter_conversion_is_invertible(self):
        w = torch.randn(3 * 16, 5, 3, 3)
        back = srnets.subpixel_conv_weight(srnets.subpixel_deconv_filter(w, 4), 4)
        self.assertTrue(torch.equal(back, w))

    def test_bundled_files_read_back_as_their_kind_and_scale(self):
        folder = os.path.join(ROOT, "res", "models")
        names = sorted(f for f in os.listdir(folder) if f.endswith(".pb"))
        self.assertEqual(len([n for n in names if "-" not in n]), 28)
        for name in names:
            with self.subTest(name):
                kind, scale = name[:-3].split("-")[0].split("_x")
                net = srnets.load_pb(os.path.join(folder, name), kind.lower(), int(scale))
                x = torch.rand(1, net.channels, 9, 7)
                if net.kind == "edsr":
                    x = x * 255 - 110
                with torch.no_grad():
                    self.assertEqual(tuple(net(x).shape[2:]), (9 * net.r, 7 * net.r))

    def test_a_file_of_another_kind_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "net.pb")
            random_network("espcn", 2).export().write(path)
            with self.assertRaises(ValueError):
                srnets.load_pb(path, "fsrcnn", 2)


if __name__ == "__main__":
    np.random.seed(0)
    unittest.main()
