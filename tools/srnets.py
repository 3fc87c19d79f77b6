"""The four kinds of super-resolution networks in PyTorch, and their GraphDef export.

Every network learns a residual over a fixed bicubic enlargement of its own input, so it
starts at bicubic quality (the last learned layer starts at zero). Sub-pixel layers are
trained as a convolution plus a pixel shuffle (PyTorch's transposed convolution is slow
on a CPU) and exported in one of two exact forms that OpenCV 4.6 runs:

- ``single``: one transposed convolution of kernel k*r, stride r (FSRCNN's deconvolution);
- ``shuffle``: the convolution itself, then a fixed 0/1 transposed convolution of kernel r,
  which keeps OpenCV's column buffer small when many channels are enlarged.

The Y-channel kinds (espcn, fsrcnn, lapsrn) see Y / 255 and work on Y - 0.5, so the zero
padding at image borders acts like mid-grey. EDSR sees BGR minus the mean, scaled by 1/255.
"""

import os

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

import graphdef

EDSR_MEAN = (103.1545782, 111.561547, 114.35629928)


# --- weight conversions -------------------------------------------------------------------

def _np(t):
    return t.detach().cpu().numpy().astype(np.float32)


def conv_filter(weight):
    """PyTorch conv weight (out, in, kh, kw) -> TensorFlow [kh, kw, in, out]."""
    return np.ascontiguousarray(_np(weight).transpose(2, 3, 1, 0))


def torch_filter(tf_filter):
    """TensorFlow conv filter [kh, kw, in, out] -> PyTorch weight (out, in, kh, kw)."""
    return torch.from_numpy(np.ascontiguousarray(np.asarray(tf_filter, np.float32).transpose(3, 2, 0, 1)))


def subpixel_conv_weight(tf_filter, r):
    """Inverse of subpixel_deconv_filter: transposed convolution filter [k*r, k*r, c, in]
    -> conv weight (c*r*r, in, k, k) that a pixel shuffle of r follows."""
    f = np.asarray(tf_filter, np.float32)
    kr, _, c, cin = f.shape
    k = kr // r
    w = f.reshape(k, r, k, r, c, cin)[::-1, :, ::-1]  # (dy, i, dx, j, ch, in)
    w = w.transpose(4, 1, 3, 5, 0, 2).reshape(c * r * r, cin, k, k)
    return torch.from_numpy(np.ascontiguousarray(w))


def subpixel_deconv_filter(weight, r):
    """Conv weight (c*r*r, in, k, k) followed by a pixel shuffle of r -> transposed
    convolution filter [k*r, k*r, c, in] (SAME, stride r) computing the same thing."""
    w = _np(weight)
    cr2, cin, k, _ = w.shape
    c = cr2 // (r * r)
    out = np.zeros((k * r, k * r, c, cin), np.float32)
    for ch in range(c):
        for i in range(r):
            for j in range(r):
                src = w[ch * r * r + i * r + j]  # (cin, k, k)
                for dy in range(k):
                    for dx in range(k):
                        out[(k - 1 - dy) * r + i, (k - 1 - dx) * r + j, ch, :] = src[:, dy, dx]
    return out


def shuffle_deconv_filter(channels, r):
    """Fixed 0/1 transposed convolution (kernel r, stride r) that is a pixel shuffle."""
    out = np.zeros((r, r, channels, channels * r * r), np.float32)
    for ch in range(channels):
        for i in range(r):
            for j in range(r):
                out[i, j, ch, ch * r * r + i * r + j] = 1.0
    return out


def bicubic_conv_weight(channels, r):
    """5x5 conv weight (channels*r*r, channels, 5, 5) whose pixel shuffle is OpenCV's
    bicubic enlargement by r (half-pixel centres, a = -0.75) away from the borders."""
    w = np.zeros((channels * r * r, channels, 5, 5), np.float32)
    for i in range(r):
        ti = (i + 0.5) / r - 0.5
        for j in range(r):
            tj = (j + 0.5) / r - 0.5
            for dy in range(5):
                for dx in range(5):
                    v = graphdef.cubic_weight(ti - (dy - 2)) * graphdef.cubic_weight(tj - (dx - 2))
                    for ch in range(channels):
                        w[ch * r * r + i * r + j, ch, dy, dx] = v
    return torch.from_numpy(w)


# --- building blocks ------------------------------------------------------------------------

def _conv(cin, cout, k, bias=True):
    return nn.Conv2d(cin, cout, k, padding=k // 2, bias=bias)


def _export_conv(g, x, conv, name):
    bias = _np(conv.bias) if conv.bias is not None else None
    return g.conv2d(x, conv_filter(conv.weight), list(conv_filter(conv.weight).shape), bias, name)


def _export_prelu(g, x, prelu, name):
    alpha = _np(prelu.weight)
    return g.prelu(x, alpha, alpha.shape[0], name)


class SubpixelOut(nn.Module):
    """Residual conv (features -> c*r*r) plus the fixed bicubic conv of the image, one pixel
    shuffle, one bias per output channel: the network's enlarged output."""

    def __init__(self, features, channels, r, k=3):
        super().__init__()
        self.r, self.channels = r, channels
        self.conv = _conv(features, channels * r * r, k, bias=False)
        nn.init.zeros_(self.conv.weight)
        self.bias = nn.Parameter(torch.zeros(channels))
        self.register_buffer("bicubic", bicubic_conv_weight(channels, r))

    def forward(self, feat, img):
        # The fixed enlargement stays in float32 when training under bfloat16 autocast:
        # rounded to 8 bits of mantissa it would be off by up to half a level.
        with torch.autocast("cpu", enabled=False):
            bic = F.conv2d(img.float(), self.bicubic, padding=2)
        y = self.conv(feat).float() + bic
        return F.pixel_shuffle(y, self.r) + self.bias.view(1, -1, 1, 1)

    def export(self, g, feat, img, name):
        # Each branch gets its own shuffle and the sum is taken after them: OpenCV 4.6 fuses
        # an Add of two convolutions into the first one, and that fused layer goes wrong
        # when one network object sees inputs of different sizes (tiles do).
        r, c = self.r, self.channels
        shuffle = shuffle_deconv_filter(c, r)
        # The bias after the shuffle is the same bias on all r*r sub-pixel channels before
        # it (OpenCV 4.6 mishandles a BiasAdd after a transposed convolution).
        w = conv_filter(self.conv.weight)
        res = g.conv2d(feat, w, list(w.shape), np.repeat(_np(self.bias), r * r), name + "/residual")
        res = g.conv2d_transpose(res, shuffle, list(shuffle.shape), r, None, name + "/residual/shuffle")
        bic_w = conv_filter(self.bicubic)
        bic = g.conv2d(img, bic_w, list(bic_w.shape), None, name + "/bicubic")
        bic = g.conv2d_transpose(bic, shuffle, list(shuffle.shape), r, None, name + "/bicubic/shuffle")
        return g.add(res, bic, name + "/sum")


# --- the four kinds --------------------------------------------------------------------------

class ESPCN(nn.Module):
    kind, channels = "espcn", 1

    def __init__(self, r):
        super().__init__()
        self.r = r
        self.conv1 = _conv(1, 64, 5)
        self.conv2 = _conv(64, 32, 3)
        self.out = SubpixelOut(32, 1, r)

    def forward(self, x):
        xc = x - 0.5
        f = torch.tanh(self.conv2(torch.tanh(self.conv1(xc))))
        return self.out(f, xc) + 0.5

    def export(self):
        g = graphdef.GraphDef()
        xc = g.add_scalar(g.placeholder(1), -0.5, "centre")
        f = g.tanh(_export_conv(g, xc, self.conv1, "conv1"), "tanh1")
        f = g.tanh(_export_conv(g, f, self.conv2, "conv2"), "tanh2")
        y = self.out.export(g, f, xc, "subpixel")
        g.add_scalar(y, 0.5, "output")
        return g


class FSRCNN(nn.Module):
    """Feature extraction, shrinking, mapping, expanding, then a learned transposed
    convolution (exported as one Conv2DBackpropInput) added to the bicubic enlargement."""
    kind, channels = "fsrcnn", 1

    def __init__(self, r, d=48, s=12, m=4):
        super().__init__()
        self.r = r
        self.feature = _conv(1, d, 5)
        self.shrink = _conv(d, s, 1)
        self.maps = nn.ModuleList([_conv(s, s, 3) for _ in range(m)])
        self.expand = _conv(s, d, 1)
        self.acts = nn.ModuleList([nn.PReLU(c, 0.25) for c in [d, s] + [s] * m + [d]])
        self.deconv = _conv(d, r * r, 3, bias=False)  # trained as conv + shuffle
        nn.init.zeros_(self.deconv.weight)
        self.bias = nn.Parameter(torch.zeros(1))
        self.register_buffer("bicubic", bicubic_conv_weight(1, r))

    def forward(self, x):
        xc = x - 0.5
        layers = [self.feature, self.shrink, *self.maps, self.expand]
        f = xc
        for conv, act in zip(layers, self.acts):
            f = act(conv(f))
        res = F.pixel_shuffle(self.deconv(f), self.r)
        bic = F.pixel_shuffle(F.conv2d(xc, self.bicubic, padding=2), self.r)
        return res + bic + self.bias + 0.5

    def grow(self, maps=0, width=0):
        """More mapping layers (``maps`` in all) and mapping channels (``width``), the same
        function: a new layer is the identity (a centred 1 and a PReLU of slope 1), a new
        channel starts small and feeds nothing of the old ones until training moves it."""
        s = self.shrink.out_channels
        if width > s:
            def widen(conv, cin, cout):
                new = _conv(cin, cout, conv.kernel_size[0])
                with torch.no_grad():
                    new.weight.mul_(0.1)
                    new.weight[:conv.out_channels, conv.in_channels:] = 0
                    new.weight[:conv.out_channels, :conv.in_channels] = conv.weight
                    new.bias.zero_()
                    new.bias[:conv.out_channels] = conv.bias
                return new

            def widen_act(act, c):
                new = nn.PReLU(c, 0.25)
                with torch.no_grad():
                    new.weight[:act.weight.numel()] = act.weight
                return new
            d = self.feature.out_channels
            self.shrink = widen(self.shrink, d, width)
            self.maps = nn.ModuleList([widen(m, width, width) for m in self.maps])
            self.expand = widen(self.expand, width, d)
            self.acts = nn.ModuleList([self.acts[0]] + [widen_act(a, width) for a in self.acts[1:-1]]
                                      + [self.acts[-1]])
            s = width
        while len(self.maps) < maps:
            conv = _conv(s, s, 3)
            with torch.no_grad():
                conv.weight.zero_()
                conv.bias.zero_()
                for c in range(s):
                    conv.weight[c, c, 1, 1] = 1.0
            self.maps.append(conv)
            self.acts.insert(len(self.acts) - 1, nn.PReLU(s, 1.0))

    def export(self):
        g = graphdef.GraphDef()
        xc = g.add_scalar(g.placeholder(1), -0.5, "centre")
        layers = [("feature", self.feature), ("shrink", self.shrink)]
        layers += [("map%d" % i, c) for i, c in enumerate(self.maps)]
        layers += [("expand", self.expand)]
        f = xc
        for (name, conv), act in zip(layers, self.acts):
            f = _export_prelu(g, _export_conv(g, f, conv, name), act, name + "/prelu")
        w = subpixel_deconv_filter(self.deconv.weight, self.r)
        res = g.conv2d_transpose(f, w, list(w.shape), self.r, None, "deconv")
        bic_w = conv_filter(self.bicubic)
        bic = g.conv2d(xc, bic_w, list(bic_w.shape), None, "bicubic")
        sh = shuffle_deconv_filter(1, self.r)
        bic = g.conv2d_transpose(bic, sh, list(sh.shape), self.r, None, "bicubic/shuffle")
        y = g.add(res, bic, "residual")
        y = g.add_scalar(y, float(self.bias.item()), "bias")
        g.add_scalar(y, 0.5, "output")
        return g


class EDSR(nn.Module):
    """Residual blocks on colour (residual scaling, no batch normalisation), a long skip,
    and a sub-pixel convolution to colour at the input resolution."""
    kind, channels = "edsr", 3

    def __init__(self, r, c=64, blocks=8, res_scale=0.1):
        super().__init__()
        self.r, self.res_scale = r, res_scale
        self.head = _conv(3, c, 3)
        self.blocks = nn.ModuleList([nn.ModuleList([_conv(c, c, 3), _conv(c, c, 3)])
                                     for _ in range(blocks)])
        self.body_end = _conv(c, c, 3)
        self.out = SubpixelOut(c, 3, r)

    def forward(self, x):
        # x: BGR minus the mean, 0..255 scale
        xs = x / 255.0
        h = self.head(xs)
        f = h
        for a, b in self.blocks:
            t = b(F.relu(a(f)))
            f = f + (t if self.res_scale == 1 else t * self.res_scale)
        f = self.body_end(f) + h
        return self.out(f, xs) * 255.0

    def set_res_scale(self, res_scale):
        """The same function with another residual scaling: each block's second convolution
        takes the old factor over the new one into its weights and bias."""
        k = self.res_scale / res_scale
        with torch.no_grad():
            for _, b in self.blocks:
                b.weight.mul_(k)
                b.bias.mul_(k)
        self.res_scale = res_scale

    def grow(self, blocks):
        """Appends blocks up to ``blocks`` whose second convolution is zero: the same
        function, with room to learn more (a larger network started from a trained one)."""
        c = self.head.out_channels
        while len(self.blocks) < blocks:
            a, b = _conv(c, c, 3), _conv(c, c, 3)
            nn.init.zeros_(b.weight)
            nn.init.zeros_(b.bias)
            self.blocks.append(nn.ModuleList([a, b]))

    def export(self):
        g = graphdef.GraphDef()
        xs = g.mul_scalar(g.placeholder(3), 1.0 / 255.0, "normalise")
        h = _export_conv(g, xs, self.head, "head")
        f = h
        for i, (a, b) in enumerate(self.blocks):
            t = g.relu(_export_conv(g, f, a, "block%d/conv1" % i), "block%d/relu" % i)
            t = _export_conv(g, t, b, "block%d/conv2" % i)
            if self.res_scale != 1:
                t = g.mul_scalar(t, self.res_scale, "block%d/scale" % i)
            f = g.add(f, t, "block%d/sum" % i)
        f = g.add(_export_conv(g, f, self.body_end, "body_end"), h, "body_sum")
        y = self.out.export(g, f, xs, "upsample")
        g.mul_scalar(y, 255.0, "output")
        return g


def lapsrn_steps(r):
    """Factors of the stages: x2 first, then the rest in one stage.

    A third x2 stage would feed OpenCV 4.6's transposed convolution a 1120-pixel-wide
    input for a 280-pixel tile, and that layer crashes the process from about 1024 pixels
    of input width on; so x8 is a x2 and a x4 stage, x6 a x2 and a x3 stage, and odd
    scales are one stage.
    """
    if r % 2 == 0 and r > 2:
        return [2, r // 2]
    return [r]


class LapSRN(nn.Module):
    """Progressive stages: each stage extracts features at its input size, adds a
    predicted residual to the bicubic enlargement of the previous image, and hands its
    features, enlarged by a sub-pixel layer, to the next stage."""
    kind, channels = "lapsrn", 1

    def __init__(self, r, c=16, depth=3):
        super().__init__()
        self.r = r
        self.steps = lapsrn_steps(r)
        self.stages = nn.ModuleList()
        cin = 1
        for n, f in enumerate(self.steps):
            st = nn.Module()
            st.convs = nn.ModuleList([_conv(cin if i == 0 else c, c, 3) for i in range(depth)])
            st.out = SubpixelOut(c, 1, f)
            if n + 1 < len(self.steps):
                st.up = _conv(c, c * f * f, 3)
            self.stages.append(st)
            cin = c

    def forward(self, x):
        img = x - 0.5
        feat = img
        for n, (st, f) in enumerate(zip(self.stages, self.steps)):
            h = feat
            for conv in st.convs:
                h = F.relu(conv(h))
            img = st.out(h, img)
            if n + 1 < len(self.steps):
                feat = F.relu(F.pixel_shuffle(st.up(h), f))
        return img + 0.5

    def export(self):
        g = graphdef.GraphDef()
        img = g.add_scalar(g.placeholder(1), -0.5, "centre")
        feat = img
        for n, (st, f) in enumerate(zip(self.stages, self.steps)):
            name = "level%d" % (n + 1)
            h = feat
            for i, conv in enumerate(st.convs):
                h = g.relu(_export_conv(g, h, conv, "%s/conv%d" % (name, i)), "%s/relu%d" % (name, i))
            new_img = st.out.export(g, h, img, name + "/image")
            if n + 1 < len(self.steps):
                u = _export_conv(g, h, st.up, name + "/features")
                c = st.up.out_channels // (f * f)
                sh = shuffle_deconv_filter(c, f)
                u = g.conv2d_transpose(u, sh, list(sh.shape), f, None, name + "/features/shuffle")
                feat = g.relu(u, name + "/features/relu")
            img = new_img
        g.add_scalar(img, 0.5, "output")
        return g


# --- reading an exported file back into PyTorch -------------------------------------------

def _set(param, value):
    value = torch.as_tensor(np.asarray(value, np.float32))
    if tuple(param.shape) != tuple(value.shape):
        raise ValueError("shape %s where %s is expected" % (tuple(value.shape), tuple(param.shape)))
    param.data.copy_(value)


def _load_conv(conv, consts, name):
    _set(conv.weight, torch_filter(consts[name + "/weights"]))
    if conv.bias is not None:
        _set(conv.bias, consts[name + "/bias/values"])


def _load_subpixel(out, consts, name):
    _set(out.conv.weight, torch_filter(consts[name + "/residual/weights"]))
    _set(out.bias, consts[name + "/residual/bias/values"][::out.r * out.r])


def _count_prefixed(consts, fmt):
    n = 0
    while (fmt % n) in consts:
        n += 1
    return n


def load_pb(path, kind, r):
    """The network of an exported file, rebuilt in PyTorch with the file's sizes (channels,
    blocks, layers); raises ValueError when the file is not one of this module's exports."""
    import graphdef
    consts = graphdef.constants(graphdef.read(path))
    try:
        return _LOADERS[kind](consts, r)
    except KeyError as e:
        raise ValueError("%s: no node %s" % (os.path.basename(path), e)) from None


def _load_espcn(consts, r):
    m = ESPCN(r)
    _load_conv(m.conv1, consts, "conv1")
    _load_conv(m.conv2, consts, "conv2")
    _load_subpixel(m.out, consts, "subpixel")
    return m


def _load_fsrcnn(consts, r):
    d = consts["feature/weights"].shape[3]
    s = consts["shrink/weights"].shape[3]
    m = FSRCNN(r, d, s, _count_prefixed(consts, "map%d/weights"))
    names = ["feature", "shrink"] + ["map%d" % i for i in range(len(m.maps))] + ["expand"]
    for name, conv, act in zip(names, [m.feature, m.shrink, *m.maps, m.expand], m.acts):
        _load_conv(conv, consts, name)
        _set(act.weight, -consts[name + "/prelu/alpha"])
    _set(m.deconv.weight, subpixel_conv_weight(consts["deconv/weights"], r))
    if "bias/value" in consts:
        _set(m.bias, consts["bias/value"].reshape(1))
    else:  # earlier files folded the bias into the output shift
        _set(m.bias, (consts["output/value"] - np.float32(0.5)).reshape(1))
    return m


def _load_edsr(consts, r):
    c = consts["head/weights"].shape[3]
    blocks = _count_prefixed(consts, "block%d/conv1/weights")
    scale = float(consts["block0/scale/value"]) if "block0/scale/value" in consts else 1.0
    m = EDSR(r, c, blocks, scale)
    _load_conv(m.head, consts, "head")
    for i, (a, b) in enumerate(m.blocks):
        _load_conv(a, consts, "block%d/conv1" % i)
        _load_conv(b, consts, "block%d/conv2" % i)
    _load_conv(m.body_end, consts, "body_end")
    _load_subpixel(m.out, consts, "upsample")
    return m


def _load_lapsrn(consts, r):
    c = consts["level1/conv0/weights"].shape[3]
    m = LapSRN(r, c, _count_prefixed(consts, "level1/conv%d/weights"))
    for n, st in enumerate(m.stages):
        name = "level%d" % (n + 1)
        for i, conv in enumerate(st.convs):
            _load_conv(conv, consts, "%s/conv%d" % (name, i))
        _load_subpixel(st.out, consts, name + "/image")
        if hasattr(st, "up"):
            _load_conv(st.up, consts, name + "/features")
    return m


_LOADERS = {"espcn": _load_espcn, "fsrcnn": _load_fsrcnn, "edsr": _load_edsr, "lapsrn": _load_lapsrn}


def same_architecture(a, b):
    sa, sb = a.state_dict(), b.state_dict()
    return sa.keys() == sb.keys() and all(sa[k].shape == sb[k].shape for k in sa)


KINDS = {"espcn": ESPCN, "fsrcnn": FSRCNN, "edsr": EDSR, "lapsrn": LapSRN}
FILE_PREFIX = {"espcn": "ESPCN", "fsrcnn": "FSRCNN", "edsr": "EDSR", "lapsrn": "LapSRN"}


def make(kind, r):
    return KINDS[kind](r)


def file_name(kind, r, variant=""):
    """``variant`` (such as "jpeg") follows the scale's digits after a hyphen."""
    return "%s_x%d%s.pb" % (FILE_PREFIX[kind], r, "-" + variant if variant else "")


# --- running in PyTorch the way dnn_superres runs the exported file ------------------------

def torch_upsample(model, bgr_or_grey):
    """uint8 image -> uint8 result of the PyTorch network with dnn_superres' pre/post steps
    (only for 1-channel input with the Y kinds, which then see the image as Y)."""
    img = bgr_or_grey.astype(np.float32)
    with torch.no_grad():
        if model.kind == "edsr":
            x = img - np.array(EDSR_MEAN, np.float32)
            t = torch.from_numpy(x.transpose(2, 0, 1)[None].copy())
            y = model(t)[0].numpy().transpose(1, 2, 0) + np.array(EDSR_MEAN, np.float32)
        else:
            t = torch.from_numpy((img / 255.0)[None, None].copy())
            y = model(t)[0, 0].numpy() * 255.0
    return np.clip(np.rint(y), 0, 255).astype(np.uint8)


def param_count(model):
    return sum(p.numel() for p in model.parameters())

