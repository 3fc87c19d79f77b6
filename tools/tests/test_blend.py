#!/usr/bin/python3
"""A blend of exported files is the weighted mean of their weights, and files of different
networks are refused rather than averaged into nonsense."""

import os
import sys
import tempfile
import unittest

import torch

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import blend  # noqa: E402
import srnets  # noqa: E402


def filled(net, value):
    for p in net.parameters():
        p.data.fill_(value)
    return net


class BlendTest(unittest.TestCase):
    def test_weighted_mean_of_exported_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            paths = []
            for value in (1.0, 3.0):
                net = filled(srnets.EDSR(2, c=8, blocks=2, res_scale=0.1), value)
                paths.append(os.path.join(tmp, "EDSR_x2_%d.pb" % value))
                net.export().write(paths[-1])
            a, b = (srnets.load_pb(p, "edsr", 2) for p in paths)
            mixed = blend.blend([a, b], [3, 1])
            x = torch.rand(1, 3, 5, 4) * 255 - 110
            want = filled(srnets.EDSR(2, c=8, blocks=2, res_scale=0.1), 1.5)
            sa, sb = a.state_dict(), b.state_dict()
            for name, value in mixed.state_dict().items():
                torch.testing.assert_close(value, 0.75 * sa[name] + 0.25 * sb[name])
            with torch.no_grad():
                torch.testing.assert_close(mixed(x), want(x), rtol=1e-4, atol=1e-2)

    def test_different_networks_are_refused(self):
        cases = [
            ("sizes", srnets.EDSR(2, c=8, blocks=2), srnets.EDSR(2, c=8, blocks=3)),
            ("scaling", srnets.EDSR(2, c=8, blocks=2, res_scale=0.1),
             srnets.EDSR(2, c=8, blocks=2, res_scale=1.0)),
        ]
        for what, a, b in cases:
            with self.subTest(what), self.assertRaises(ValueError):
                blend.blend([a, b], [1, 1])


if __name__ == "__main__":
    unittest.main()
