"""Writes TensorFlow GraphDef files (binary protobuf) with the standard library only.

Only the operations that OpenCV 4.6's TensorFlow importer turns into working layers for
super-resolution networks are offered. Layouts are TensorFlow's: activations NHWC,
Conv2D filters [kh, kw, in, out], Conv2DBackpropInput filters [k, k, out, in].

Weights may be given as any iterable of numbers in row-major order of the stated shape,
as little-endian float32 bytes, or as an object with ``astype``/``tobytes`` (a numpy
array), so the test-model writer needs nothing beyond the standard library while the
training exporter can hand numpy arrays over directly.
"""

import struct

DT_FLOAT = 1
DT_INT32 = 3


# --- protobuf wire format -------------------------------------------------------------

def _varint(value):
    if value < 0:
        value += 1 << 64  # int64 fields: two's complement, ten bytes
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def _key(field, wire_type):
    return _varint((field << 3) | wire_type)


def _field_varint(field, value):
    return _key(field, 0) + _varint(value)


def _field_bytes(field, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    return _key(field, 2) + _varint(len(data)) + bytes(data)


def _field_float(field, value):
    return _key(field, 5) + struct.pack("<f", value)


# --- TensorFlow messages ----------------------------------------------------------------

def _shape_proto(dims):
    # TensorShapeProto: dim = 2 (Dim: size = 1)
    return b"".join(_field_bytes(2, _field_varint(1, d)) for d in dims)


def _tensor_proto(dtype, dims, content):
    # TensorProto: dtype = 1, tensor_shape = 2, tensor_content = 4
    return (_field_varint(1, dtype) + _field_bytes(2, _shape_proto(dims)) +
            _field_bytes(4, content))


class Attr:
    """Constructors of AttrValue messages."""

    @staticmethod
    def type(dtype):
        return _field_varint(6, dtype)

    @staticmethod
    def string(text):
        return _field_bytes(2, text)

    @staticmethod
    def boolean(value):
        return _field_varint(5, 1 if value else 0)

    @staticmethod
    def ints(values):
        # ListValue.i = 3, packed
        packed = b"".join(_varint(v) for v in values)
        return _field_bytes(1, _field_bytes(3, packed))

    @staticmethod
    def shape(dims):
        return _field_bytes(7, _shape_proto(dims))

    @staticmethod
    def tensor(dtype, dims, content):
        return _field_bytes(8, _tensor_proto(dtype, dims, content))


def _node_def(name, op, inputs, attrs):
    # NodeDef: name = 1, op = 2, input = 3, attr = 5 (map entry: key = 1, value = 2)
    out = _field_bytes(1, name) + _field_bytes(2, op)
    for i in inputs:
        out += _field_bytes(3, i)
    for key in sorted(attrs):
        out += _field_bytes(5, _field_bytes(1, key) + _field_bytes(2, attrs[key]))
    return out


def _count(dims):
    n = 1
    for d in dims:
        n *= d
    return n


def float_bytes(values, count):
    """Little-endian float32 bytes of ``values``, checked to hold ``count`` numbers."""
    if hasattr(values, "astype") and hasattr(values, "tobytes"):
        data = values.astype("<f4").tobytes()
    elif isinstance(values, (bytes, bytearray, memoryview)):
        data = bytes(values)
    else:
        values = [float(v) for v in values]
        data = struct.pack("<%df" % len(values), *values)
    if len(data) != 4 * count:
        raise ValueError("expected %d floats, got %d" % (count, len(data) // 4))
    return data


class GraphDef:
    """Builds a graph node by node; every method returns the name of the node it adds."""

    def __init__(self):
        self._nodes = []
        self._names = set()

    def _name(self, base):
        name, n = base, 1
        while name in self._names:
            name = "%s_%d" % (base, n)
            n += 1
        self._names.add(name)
        return name

    def _add(self, base, op, inputs, attrs):
        name = self._name(base)
        self._nodes.append(_node_def(name, op, inputs, attrs))
        return name

    # Inputs and constants.

    def placeholder(self, channels, name="input"):
        return self._add(name, "Placeholder", [], {
            "dtype": Attr.type(DT_FLOAT),
            "shape": Attr.shape([1, -1, -1, channels]),
        })

    def const(self, values, dims, name="const"):
        data = float_bytes(values, _count(dims))
        return self._add(name, "Const", [], {
            "dtype": Attr.type(DT_FLOAT),
            "value": Attr.tensor(DT_FLOAT, dims, data),
        })

    def const_int32(self, values, name="const"):
        values = [int(v) for v in values]
        data = struct.pack("<%di" % len(values), *values)
        return self._add(name, "Const", [], {
            "dtype": Attr.type(DT_INT32),
            "value": Attr.tensor(DT_INT32, [len(values)], data),
        })

    # Layers.

    def conv2d(self, x, weights, dims, bias=None, name="conv"):
        """SAME convolution, stride 1; ``dims`` = [kh, kw, in, out]; BiasAdd when bias is given."""
        kh, kw, cin, cout = dims
        w = self.const(weights, dims, name + "/weights")
        y = self._add(name, "Conv2D", [x, w], {
            "T": Attr.type(DT_FLOAT),
            "data_format": Attr.string("NHWC"),
            "padding": Attr.string("SAME"),
            "strides": Attr.ints([1, 1, 1, 1]),
            "dilations": Attr.ints([1, 1, 1, 1]),
            "use_cudnn_on_gpu": Attr.boolean(True),
        })
        if bias is not None:
            y = self.bias_add(y, bias, cout, name + "/bias")
        return y

    def conv2d_transpose(self, x, weights, dims, stride, bias=None, name="deconv",
                         padding="SAME"):
        """SAME transposed convolution; ``dims`` = [k, k, out, in].

        The output is exactly input x stride: OpenCV takes only an output padding of
        (oh - 1) % stride from output_shape, so its height and width are multiples of the
        stride, and their values do not matter otherwise. ``padding="VALID"`` gives
        (input - 1) x stride + k instead: a size off by a few pixels, for tests.
        """
        k, k2, cout, cin = dims
        shape = self.const_int32([1, 32 * stride, 32 * stride, cout], name + "/output_shape")
        w = self.const(weights, dims, name + "/weights")
        y = self._add(name, "Conv2DBackpropInput", [shape, w, x], {
            "T": Attr.type(DT_FLOAT),
            "data_format": Attr.string("NHWC"),
            "padding": Attr.string(padding),
            "strides": Attr.ints([1, stride, stride, 1]),
            "dilations": Attr.ints([1, 1, 1, 1]),
            "use_cudnn_on_gpu": Attr.boolean(True),
        })
        if bias is not None:
            y = self.bias_add(y, bias, cout, name + "/bias")
        return y

    def bias_add(self, x, bias, channels, name="bias"):
        b = self.const(bias, [channels], name + "/values")
        return self._add(name, "BiasAdd", [x, b], {
            "T": Attr.type(DT_FLOAT),
            "data_format": Attr.string("NHWC"),
        })

    def _unary(self, op, x, name):
        return self._add(name, op, [x], {"T": Attr.type(DT_FLOAT)})

    def relu(self, x, name="relu"):
        return self._unary("Relu", x, name)

    def tanh(self, x, name="tanh"):
        return self._unary("Tanh", x, name)

    def neg(self, x, name="neg"):
        return self._unary("Neg", x, name)

    def add(self, a, b, name="add"):
        return self._add(name, "Add", [a, b], {"T": Attr.type(DT_FLOAT)})

    def mul(self, a, b, name="mul"):
        return self._add(name, "Mul", [a, b], {"T": Attr.type(DT_FLOAT)})

    def add_scalar(self, x, value, name="shift"):
        return self.add(x, self.const([value], [], name + "/value"), name)

    def mul_scalar(self, x, value, name="scale"):
        return self.mul(x, self.const([value], [], name + "/value"), name)

    def prelu(self, x, alpha, channels, name="prelu"):
        """PReLU in the one form OpenCV fuses: Relu(x) + (-alpha) * Relu(-x)."""
        if hasattr(alpha, "astype"):
            neg_alpha = -alpha
        else:
            neg_alpha = [-float(a) for a in alpha]
        pos = self.relu(x, name + "/pos")
        negx = self.relu(self.neg(x, name + "/neg"), name + "/negrelu")
        scaled = self.mul(self.const(neg_alpha, [channels], name + "/alpha"), negx, name + "/mul")
        return self.add(pos, scaled, name)

    def serialize(self):
        # GraphDef: node = 1, versions = 4 (VersionDef: producer = 1)
        body = b"".join(_field_bytes(1, n) for n in self._nodes)
        return body + _field_bytes(4, _field_varint(1, 27))

    def write(self, path):
        with open(path, "wb") as f:
            f.write(self.serialize())


# --- fixed enlargement kernels --------------------------------------------------------

def cubic_weight(t, a=-0.75):
    """OpenCV's bicubic kernel (a = -0.75)."""
    t = abs(t)
    if t < 1:
        return ((a + 2) * t - (a + 3)) * t * t + 1
    if t < 2:
        return ((a * t - 5 * a) * t + 8 * a) * t - 4 * a
    return 0.0


def bicubic_taps(scale):
    """1-D taps of a SAME transposed convolution (kernel 4*scale, stride scale) that
    enlarges like bicubic resizing with half-pixel centres, away from the borders."""
    k = 4 * scale
    crop = (k - scale) // 2
    return [cubic_weight((m - crop + 0.5) / scale - 0.5) for m in range(k)]


def bicubic_deconv_weights(scale, channels=1):
    """[k, k, channels, channels] filter applying the bicubic taps to each channel alone."""
    taps = bicubic_taps(scale)
    k = len(taps)
    out = []
    for i in range(k):
        for j in range(k):
            w = taps[i] * taps[j]
            for co in range(channels):
                for ci in range(channels):
                    out.append(w if co == ci else 0.0)
    return out, [k, k, channels, channels]


# --- reading ------------------------------------------------------------------------------

def _read_varint(data, pos):
    value, shift = 0, 0
    while True:
        if pos >= len(data):
            raise ValueError("truncated varint")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        if not byte & 0x80:
            return value, pos
        shift += 7
        if shift > 63:
            raise ValueError("malformed varint")


def _fields(data):
    """(field number, value) pairs of one message: ints for varints, bytes otherwise."""
    pos, n = 0, len(data)
    while pos < n:
        key, pos = _read_varint(data, pos)
        field, wire = key >> 3, key & 7
        if wire == 0:
            value, pos = _read_varint(data, pos)
        elif wire == 1:
            value, pos = data[pos:pos + 8], pos + 8
        elif wire == 2:
            length, pos = _read_varint(data, pos)
            value, pos = data[pos:pos + length], pos + length
        elif wire == 5:
            value, pos = data[pos:pos + 4], pos + 4
        else:
            raise ValueError("unsupported wire type %d" % wire)
        if pos > n:
            raise ValueError("truncated message")
        yield field, value


def _signed(v):
    return v - (1 << 64) if v >= 1 << 63 else v


def _read_shape(data):
    dims = []
    for f, dim in _fields(data):
        if f == 2:
            size = 0
            for g, v in _fields(dim):
                if g == 1:
                    size = _signed(v)
            dims.append(size)
    return dims


def _read_tensor(data):
    """TensorProto -> (dtype, dims, values as a flat tuple of numbers)."""
    dtype, dims, content, floats, ints = DT_FLOAT, [], None, [], []
    for f, v in _fields(data):
        if f == 1:
            dtype = v
        elif f == 2:
            dims = _read_shape(v)
        elif f == 4:
            content = bytes(v)
        elif f == 5:  # float_val, packed or not
            floats += list(struct.unpack("<%df" % (len(v) // 4), v)) if isinstance(v, bytes) else [v]
        elif f == 7:  # int_val
            if isinstance(v, bytes):
                pos = 0
                while pos < len(v):
                    x, pos = _read_varint(v, pos)
                    ints.append(_signed(x))
            else:
                ints.append(_signed(v))
    count = _count(dims)
    fmt = "f" if dtype == DT_FLOAT else "i"
    if content is not None:
        values = struct.unpack("<%d%s" % (len(content) // 4, fmt), content)
    else:
        values = tuple(floats if dtype == DT_FLOAT else ints)
        if len(values) == 1 and count > 1:
            values = values * count
    if len(values) != count:
        raise ValueError("tensor holds %d values for shape %s" % (len(values), dims))
    return dtype, dims, values


def _read_attr(data):
    for f, v in _fields(data):
        if f == 2:
            return bytes(v).decode("utf-8")
        if f in (3, 6):
            return _signed(v)
        if f == 4:
            return struct.unpack("<f", v)[0]
        if f == 5:
            return bool(v)
        if f == 7:
            return _read_shape(v)
        if f == 8:
            return _read_tensor(v)
        if f == 1:
            ints = []
            for g, w in _fields(v):
                if g == 3:
                    if isinstance(w, bytes):
                        pos = 0
                        while pos < len(w):
                            x, pos = _read_varint(w, pos)
                            ints.append(_signed(x))
                    else:
                        ints.append(_signed(w))
            return ints
    return None


class Node:
    """One NodeDef: name, op, inputs, attrs (tensors as (dtype, dims, flat values))."""

    def __init__(self, name, op, inputs, attrs):
        self.name, self.op, self.inputs, self.attrs = name, op, inputs, attrs

    def __repr__(self):
        return "Node(%r, %r, %r)" % (self.name, self.op, self.inputs)


def parse(data):
    """The nodes of a serialized GraphDef, in file order."""
    nodes = []
    for f, v in _fields(bytes(data)):
        if f != 1:
            continue
        name, op, inputs, attrs = "", "", [], {}
        for g, w in _fields(v):
            if g == 1:
                name = bytes(w).decode("utf-8")
            elif g == 2:
                op = bytes(w).decode("utf-8")
            elif g == 3:
                inputs.append(bytes(w).decode("utf-8"))
            elif g == 5:
                key, value = "", b""
                for h, x in _fields(w):
                    if h == 1:
                        key = bytes(x).decode("utf-8")
                    elif h == 2:
                        value = x
                attrs[key] = _read_attr(value)
        nodes.append(Node(name, op, inputs, attrs))
    return nodes


def read(path):
    with open(path, "rb") as f:
        return parse(f.read())


def constants(nodes):
    """{name: numpy float32/int32 array} of every Const node (needs numpy)."""
    import numpy as np
    out = {}
    for n in nodes:
        if n.op == "Const":
            dtype, dims, values = n.attrs["value"]
            arr = np.array(values, np.float32 if dtype == DT_FLOAT else np.int32)
            out[n.name] = arr.reshape(dims)
    return out
