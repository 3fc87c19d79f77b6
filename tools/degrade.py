"""How low-resolution images are made, for training and for the evaluation alike.

The antialiased bicubic reduction follows MATLAB's imresize (Keys cubic, a = -0.5, the
kernel widened by the factor when reducing), with the borders handled as Pillow does
(the taps that fall outside are dropped and the rest renormalised): real photographs are
band-limited, and this is how the literature makes its inputs. OpenCV's INTER_CUBIC
reduction samples without filtering first, so its output is aliased; it is kept as a
second kind of input. The camera-like input adds a mild Gaussian blur before the
reduction and JPEG compression after it. The compressed input is a messenger or phone JPEG:
sensor noise, then strong JPEG compression (quality 30 to 70) with chroma subsampled 4:2:0.

NumPy, OpenCV and Pillow only (no PyTorch), so the evaluation runs without a training setup.
"""

import functools
import io

import cv2
import numpy as np
from PIL import Image


def cubic(x, a=-0.5):
    x = np.abs(x)
    return np.where(x < 1, ((a + 2) * x - (a + 3)) * x * x + 1,
                    np.where(x < 2, ((x - 5) * x + 8) * x * a - 4 * a, 0.0))


@functools.lru_cache(maxsize=64)
def resize_matrix(in_size, out_size):
    """(out_size, in_size) float64 matrix of the 1-D bicubic resampling; rows sum to 1."""
    scale = in_size / out_size
    filterscale = max(scale, 1.0)
    support = 2.0 * filterscale
    m = np.zeros((out_size, in_size), np.float64)
    for xx in range(out_size):
        centre = (xx + 0.5) * scale
        lo = max(int(centre - support + 0.5), 0)
        hi = min(int(centre + support + 0.5), in_size)
        taps = cubic((np.arange(lo, hi) - centre + 0.5) / filterscale)
        total = taps.sum()
        m[xx, lo:hi] = taps / total if total != 0 else taps
    m.setflags(write=False)
    return m


def resize_float(img, width, height):
    """Bicubic resampling of an (h, w) or (h, w, c) array to float64, without rounding."""
    img = np.asarray(img, np.float64)
    rows = resize_matrix(img.shape[0], height)
    cols = resize_matrix(img.shape[1], width)
    if img.ndim == 2:
        return rows @ img @ cols.T
    return np.einsum("yh,hwc,xw->yxc", rows, img, cols, optimize=True)


def to_uint8(img):
    return np.clip(np.rint(img), 0, 255).astype(np.uint8)


def reduce_antialiased(img, scale):
    """uint8 image reduced by an integer factor with the antialiased bicubic kernel."""
    h, w = img.shape[:2]
    return to_uint8(resize_float(img, w // scale, h // scale))


def reduce_inter_cubic(img, scale):
    h, w = img.shape[:2]
    return cv2.resize(img, (w // scale, h // scale), interpolation=cv2.INTER_CUBIC)


def natural_sigma(scale):
    """Blur width (in high-resolution pixels) that goes with a reduction by ``scale``:
    half the factor, a Gaussian that keeps little above the new Nyquist frequency."""
    return 0.5 * scale


def gaussian_blur(img, sigma):
    if sigma <= 0:
        return img
    k = 2 * int(np.ceil(3 * sigma)) + 1
    return cv2.GaussianBlur(img, (k, k), sigma, sigmaY=sigma, borderType=cv2.BORDER_REFLECT)


def jpeg(img, quality):
    ok, data = cv2.imencode(".jpg", img, [cv2.IMWRITE_JPEG_QUALITY, int(quality)])
    if not ok:
        raise RuntimeError("JPEG encoding failed")
    return cv2.imdecode(data, cv2.IMREAD_UNCHANGED)


def jpeg_420(img, quality):
    """JPEG round trip with chroma at half resolution in both directions (4:2:0), the way
    phones and messengers store photographs. Pillow, because OpenCV 4.6 cannot set the
    sampling from Python; grey images stay grey."""
    buf = io.BytesIO()
    rgb = img if img.ndim == 2 else img[:, :, ::-1]
    Image.fromarray(np.ascontiguousarray(rgb)).save(buf, "JPEG", quality=int(quality), subsampling=2)
    out = np.asarray(Image.open(io.BytesIO(buf.getvalue())).convert("L" if img.ndim == 2 else "RGB"))
    return np.ascontiguousarray(out if img.ndim == 2 else out[:, :, ::-1])


def sensor_noise(img, rng):
    """Gaussian noise of a small sensor, in levels of float ``img``: a part that grows with
    the signal (shot noise) and a constant part, the colour channels partly correlated as
    demosaicking leaves them."""
    # At most about 6 levels in the highlights: a phone's processing leaves no more in a JPEG.
    sigma = rng.uniform(0.5, 3.0)
    shot = rng.uniform(0.0, 0.1)
    grey = rng.normal(0.0, 1.0, img.shape[:2] + (1,) * (img.ndim - 2))
    indep = rng.normal(0.0, 1.0, img.shape)
    level = np.sqrt(sigma ** 2 + shot * np.clip(img, 0, 255))
    return img + level * (0.6 * grey + 0.8 * indep)


def compressed(img, scale, rng, quality=None):
    """Antialiased reduction, sensor noise, then JPEG 4:2:0 at ``quality`` (drawn from 30
    to 70 when None)."""
    h, w = img.shape[:2]
    lr = sensor_noise(resize_float(img, w // scale, h // scale), rng)
    q = rng.integers(30, 71) if quality is None else quality
    return jpeg_420(to_uint8(lr), q)


def camera_like(img, scale, rng, quality=85):
    """Blur (sigma 0.3 to 1.0 times the natural width, drawn from rng), antialiased
    reduction, JPEG at ``quality``."""
    sigma = rng.uniform(0.3, 1.0) * natural_sigma(scale)
    blurred = gaussian_blur(img.astype(np.float32), sigma)
    h, w = img.shape[:2]
    return jpeg(to_uint8(resize_float(blurred, w // scale, h // scale)), quality)


INPUT_KINDS = ("antialiased", "inter_cubic", "camera", "compressed")


def low_resolution(hr, scale, kind, seed=0):
    """The evaluation's inputs; ``hr`` must be a multiple of ``scale`` in both sizes."""
    if kind == "antialiased":
        return reduce_antialiased(hr, scale)
    if kind == "inter_cubic":
        return reduce_inter_cubic(hr, scale)
    if kind == "camera":
        return camera_like(hr, scale, np.random.default_rng(seed))
    if kind == "compressed":
        return compressed(hr, scale, np.random.default_rng(seed))
    raise ValueError("unknown input kind: %s" % kind)


class TrainingDegradation:
    """Random low-resolution versions of fixed-size training patches.

    The mix: a fifth INTER_CUBIC (aliased inputs should still gain: with a tenth, EDSR x4
    lost 0.35 dB on them while gaining 0.68 on antialiased ones), the rest antialiased,
    a third of it first blurred (0.2 to 1.0 times the natural width); then noise on a
    seventh and JPEG (quality 60 to 95) on three tenths. The plain antialiased kind, the
    headline of the evaluation, stays the largest share (about 30 %): a network that
    cannot tell how blurred its input is sharpens by an average amount, so every extra
    share of blurred inputs costs some of the clean inputs' gain. ``clean`` moves that share
    of all pairs to the plain antialiased kind before the mix is drawn; ``camera`` moves its
    share to phone-like pairs, blurred and JPEG-compressed both (under a tenth of the mix
    otherwise), for a file whose clean gain has room to spare; ``compressed`` moves its share
    to noisy, strongly compressed pairs (quality 25 to 75, 4:2:0), for the variant that
    cleans messenger and phone JPEGs while it enlarges them.
    """

    def __init__(self, scale, patch, rng, clean=0.0, camera=0.0, compressed=0.0):
        self.scale, self.patch, self.rng = scale, patch, rng
        self.clean, self.camera, self.compressed = clean, camera, compressed
        hp = patch * scale
        self.rows = resize_matrix(hp, patch).astype(np.float32)

    def _reduce(self, x):
        # Two plain matrix products: einsum's path over (h, w, c) took a tenth of a second
        # per patch at x8, as long as the training step itself.
        p, c = self.patch, x.shape[2]
        rows = (self.rows @ x.reshape(x.shape[0], -1)).reshape(p, -1, c)
        return np.matmul(self.rows, rows)

    def __call__(self, hr):
        s, rng = self.scale, self.rng
        # Drawn only when asked for, so the default mix sees the same random stream.
        if self.clean and rng.random() < self.clean:
            return to_uint8(self._reduce(hr.astype(np.float32)))
        if self.compressed and rng.random() < self.compressed:
            # A little wider than the held-out column's 30 to 70, so its ends are not edges.
            x = sensor_noise(self._reduce(hr.astype(np.float32)), rng)
            return jpeg_420(to_uint8(x), rng.integers(25, 76))
        if self.camera and rng.random() < self.camera:
            x = gaussian_blur(hr.astype(np.float32), rng.uniform(0.2, 1.0) * natural_sigma(s))
            return jpeg(to_uint8(self._reduce(x)), rng.integers(60, 96))
        if rng.random() < 0.2:
            return reduce_inter_cubic(hr, s)
        x = hr.astype(np.float32)
        if rng.random() < 0.35:
            x = gaussian_blur(x, rng.uniform(0.2, 1.0) * natural_sigma(s))
        lr = self._reduce(x)
        if rng.random() < 0.15:
            lr = lr + rng.normal(0.0, rng.uniform(0.5, 3.0), lr.shape)
        lr = to_uint8(lr)
        if rng.random() < 0.3:
            lr = jpeg(lr, rng.integers(60, 96))
        return lr
