#!/usr/bin/python3
"""The GraphDef reader gives back exactly what the writer wrote (numpy only)."""

import os
import sys
import unittest

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import graphdef  # noqa: E402


class RoundTrip(unittest.TestCase):
    def test_constants_come_back_bit_for_bit(self):
        rng = np.random.default_rng(3)
        g = graphdef.GraphDef()
        x = g.placeholder(3)
        cases = {
            "conv": rng.normal(0, 1, (3, 3, 3, 8)).astype(np.float32),
            "tiny": np.array([1e-38, -0.0, 3.4e38, np.float32(0.1)], np.float32),
            "bias": rng.normal(0, 1, 8).astype(np.float32),
        }
        y = g.conv2d(x, cases["conv"], [3, 3, 3, 8], cases["bias"], "conv")
        g.const(cases["tiny"], [4], "tiny")
        g.mul_scalar(y, 0.1, "scale")
        g.conv2d_transpose(y, np.ones((4, 4, 1, 8), np.float32), [4, 4, 1, 8], 2, None, "up")
        nodes = graphdef.parse(g.serialize())
        consts = graphdef.constants(nodes)
        np.testing.assert_array_equal(consts["conv/weights"], cases["conv"])
        np.testing.assert_array_equal(consts["conv/bias/values"], cases["bias"])
        self.assertEqual(consts["tiny"].tobytes(), cases["tiny"].tobytes())
        self.assertEqual(consts["scale/value"].shape, ())
        self.assertEqual(consts["scale/value"], np.float32(0.1))
        self.assertEqual(consts["up/output_shape"].dtype, np.int32)
        self.assertEqual(list(consts["up/output_shape"]), [1, 64, 64, 1])

    def test_nodes_ops_inputs_and_attributes(self):
        g = graphdef.GraphDef()
        x = g.placeholder(1)
        y = g.prelu(g.conv2d(x, [0.5] * 9, [3, 3, 1, 1], None, "c"), [0.25], 1, "p")
        g.add_scalar(y, 0.5, "output")
        nodes = {n.name: n for n in graphdef.parse(g.serialize())}
        self.assertEqual(nodes["input"].op, "Placeholder")
        self.assertEqual(nodes["input"].attrs["shape"], [1, -1, -1, 1])
        self.assertEqual(nodes["c"].inputs, ["input", "c/weights"])
        self.assertEqual(nodes["c"].attrs["padding"], "SAME")
        self.assertEqual(nodes["c"].attrs["strides"], [1, 1, 1, 1])
        self.assertEqual(nodes["p"].op, "Add")
        self.assertEqual(nodes["output"].inputs, ["p", "output/value"])
        self.assertEqual(list(graphdef.constants(nodes.values())["p/alpha"]), [-0.25])

    def test_damaged_files_raise_value_error(self):
        g = graphdef.GraphDef()
        g.conv2d(g.placeholder(1), [1.0] * 9, [3, 3, 1, 1], None, "c")
        data = g.serialize()
        for cut in (len(data) - 3, len(data) // 2, 5):
            with self.subTest(cut=cut), self.assertRaises(ValueError):
                graphdef.constants(graphdef.parse(data[:cut]))
        with self.assertRaises(ValueError):
            graphdef.parse(b"\x0f\x00")  # wire type 7 does not exist


if __name__ == "__main__":
    unittest.main()
