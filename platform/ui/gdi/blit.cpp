// Blits: plain copies, nearest-pixel stretching (COLORONCOLOR) and filtered shrinking
// (HALFTONE).
//
// HALFTONE shrinks by area averaging: every destination pixel is the mean of the source area it
// covers. A large bitmap keeps a lazily built pyramid of 2x reductions, so a shrink reads from
// the smallest level that still has at least the destination's resolution and costs about the
// same whatever the bitmap's size.
#include "gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace gdi {
namespace {

// Reductions stop before a side would get smaller than this.
constexpr int kMinPyramidSide = 2;

bool g_pyramid = true;

QImage HalveImage(const QImage& src) {
    const int w = src.width(), h = src.height();
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    QImage out(hw, hh, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    for (int y = 0; y < hh; ++y) {
        const auto* r0 = reinterpret_cast<const quint32*>(src.constScanLine(2 * y));
        const auto* r1 =
            reinterpret_cast<const quint32*>(src.constScanLine(std::min(2 * y + 1, h - 1)));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        // Blue and red in one word, green in another: four pixels summed without carries.
        auto average = [](quint32 a, quint32 b, quint32 c, quint32 d) {
            quint32 rb =
                (a & 0xFF00FF) + (b & 0xFF00FF) + (c & 0xFF00FF) + (d & 0xFF00FF) + 0x20002;
            quint32 g = (a & 0xFF00) + (b & 0xFF00) + (c & 0xFF00) + (d & 0xFF00) + 0x200;
            return 0xFF000000u | ((rb >> 2) & 0xFF00FF) | ((g >> 2) & 0xFF00);
        };
        const int pairs = w / 2;
        for (int x = 0; x < pairs; ++x)
            o[x] = average(r0[2 * x], r0[2 * x + 1], r1[2 * x], r1[2 * x + 1]);
        // The last column of an odd width averages what exists.
        if (hw > pairs)
            o[pairs] = average(r0[w - 1], r0[w - 1], r1[w - 1], r1[w - 1]);
    }
    return out;
}

// The level-`level` image (0 is the bitmap itself), building missing reductions on the way.
const QImage* Level(Bitmap* b, int level) {
    if (level <= 0)
        return &b->image;
    while (static_cast<int>(b->pyramid.size()) < level) {
        const QImage& from = b->pyramid.empty() ? b->image : b->pyramid.back();
        QImage next = HalveImage(from);
        if (next.isNull())
            return nullptr;
        b->pyramid.push_back(std::move(next));
    }
    return &b->pyramid[static_cast<size_t>(level - 1)];
}

// Per destination pixel along one axis: the first source index and its weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights; // kMaxTaps per pixel
    int maxTaps = 0;
};

Taps MakeTaps(double start, double span, int outSize, int inSize) {
    Taps t;
    const double step = span / outSize;
    t.maxTaps = static_cast<int>(std::ceil(step)) + 2;
    t.first.resize(static_cast<size_t>(outSize));
    t.count.resize(static_cast<size_t>(outSize));
    t.weights.assign(static_cast<size_t>(outSize) * static_cast<size_t>(t.maxTaps), 0.f);
    for (int i = 0; i < outSize; ++i) {
        double a = std::clamp(start + i * step, 0.0, double(inSize));
        double b = std::clamp(start + (i + 1) * step, 0.0, double(inSize));
        int lo = std::min(static_cast<int>(std::floor(a)), inSize - 1);
        int hi = std::max(lo + 1, static_cast<int>(std::ceil(b)));
        hi = std::min(hi, lo + t.maxTaps);
        double total = b - a;
        t.first[static_cast<size_t>(i)] = lo;
        t.count[static_cast<size_t>(i)] = hi - lo;
        float* w = &t.weights[static_cast<size_t>(i) * static_cast<size_t>(t.maxTaps)];
        if (total <= 0) {
            w[0] = 1.f; // a degenerate span samples its pixel
            t.count[static_cast<size_t>(i)] = 1;
            continue;
        }
        for (int k = lo; k < hi; ++k) {
            double overlap = std::min(b, k + 1.0) - std::max(a, double(k));
            w[k - lo] = static_cast<float>(std::max(0.0, overlap) / total);
        }
    }
    return t;
}

// Four channels of one pixel as one vector.
typedef float Pixel4 __attribute__((vector_size(16)));

// Area-averages the source rectangle (fractional, in `src` pixels) into an image of outW x outH.
// Rows are kept as four floats a pixel, so the loops work on whole pixels at once.
QImage AreaAverage(const QImage& src, const QRectF& rect, int outW, int outH) {
    QImage out(outW, outH, QImage::Format_RGB32);
    if (out.isNull())
        return out;
    Taps tx = MakeTaps(rect.x(), rect.width(), outW, src.width());
    Taps ty = MakeTaps(rect.y(), rect.height(), outH, src.height());
    const size_t n = static_cast<size_t>(outW) * 4;
    // Horizontal pass per source row, kept while following destination rows still need it.
    std::vector<float> acc(n);
    std::vector<std::vector<float>> cache;
    std::vector<int> cachedRow;
    auto row = [&](int y) -> const Pixel4* {
        for (size_t i = 0; i < cachedRow.size(); ++i) {
            if (cachedRow[i] == y)
                return reinterpret_cast<const Pixel4*>(cache[i].data());
        }
        size_t slot = cachedRow.size() < 4 ? cachedRow.size() : static_cast<size_t>(y) % 4;
        if (slot == cachedRow.size()) {
            cachedRow.push_back(y);
            cache.emplace_back(n);
        }
        cachedRow[slot] = y;
        auto* dst = reinterpret_cast<Pixel4*>(cache[slot].data());
        const auto* line = reinterpret_cast<const uchar*>(src.constScanLine(y));
        for (int x = 0; x < outW; ++x) {
            const float* w = &tx.weights[static_cast<size_t>(x) * static_cast<size_t>(tx.maxTaps)];
            const uchar* p = line + 4 * tx.first[static_cast<size_t>(x)];
            Pixel4 sum = {0, 0, 0, 0};
            for (int k = 0; k < tx.count[static_cast<size_t>(x)]; ++k, p += 4) {
                Pixel4 v = {float(p[0]), float(p[1]), float(p[2]), float(p[3])};
                sum += w[k] * v;
            }
            dst[x] = sum;
        }
        return dst;
    };
    for (int y = 0; y < outH; ++y) {
        auto* sum = reinterpret_cast<Pixel4*>(acc.data());
        std::fill(sum, sum + outW, Pixel4{0, 0, 0, 0});
        const float* w = &ty.weights[static_cast<size_t>(y) * static_cast<size_t>(ty.maxTaps)];
        for (int k = 0; k < ty.count[static_cast<size_t>(y)]; ++k) {
            const Pixel4* r = row(ty.first[static_cast<size_t>(y)] + k);
            const float wk = w[k];
            for (int x = 0; x < outW; ++x)
                sum[x] += wk * r[x];
        }
        auto* o = reinterpret_cast<uchar*>(out.scanLine(y));
        for (int x = 0; x < outW; ++x) {
            // Weights sum to one, so the sums stay within 0..255 up to rounding.
            const Pixel4 v = sum[x];
            o[4 * x] = static_cast<uchar>(std::min(255.f, v[0] + 0.5f));
            o[4 * x + 1] = static_cast<uchar>(std::min(255.f, v[1] + 0.5f));
            o[4 * x + 2] = static_cast<uchar>(std::min(255.f, v[2] + 0.5f));
            o[4 * x + 3] = 0xFF;
        }
    }
    return out;
}

// The alpha byte of a DIB is the program's business: nothing leaves for a window with it.
QImage Opaque(const QImage& src, const QRect& rect) {
    QImage out = src.copy(rect);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            line[x] |= 0xFF000000u;
    }
    return out;
}

bool Blit(Dc* dst, QRectF target, Dc* src, QRectF source, int mode) {
    Bitmap* bitmap = src->cur.bitmap;
    if (!bitmap || bitmap->image.isNull())
        return false;
    // The source bitmap may be the target of a painter: settle it before reading.
    EndPainterOn(bitmap);
    const QRectF bounds(0, 0, bitmap->image.width(), bitmap->image.height());
    // Parts of the source outside the bitmap are not drawn.
    QRectF clipped = source.intersected(bounds);
    if (clipped.isEmpty())
        return true;
    const double fx = target.width() / source.width();
    const double fy = target.height() / source.height();
    target = QRectF(target.x() + (clipped.x() - source.x()) * fx,
                    target.y() + (clipped.y() - source.y()) * fy, clipped.width() * fx,
                    clipped.height() * fy);
    source = clipped;

    QImage drawn;
    QRectF drawnSource;
    bool smooth = false;
    const bool shrink = target.width() <= source.width() && target.height() <= source.height();
    if (mode == HALFTONE && shrink) {
        QRect out = target.toRect();
        if (out.isEmpty())
            return true;
        int level = 0;
        while (g_pyramid && source.width() / (1 << (level + 1)) >= out.width() &&
               source.height() / (1 << (level + 1)) >= out.height() &&
               bitmap->image.width() >> (level + 1) >= kMinPyramidSide &&
               bitmap->image.height() >> (level + 1) >= kMinPyramidSide)
            ++level;
        const QImage* image = Level(bitmap, level);
        if (!image)
            return false;
        const double scale = 1.0 / (1 << level);
        QRectF levelSource(source.x() * scale, source.y() * scale, source.width() * scale,
                           source.height() * scale);
        drawn = AreaAverage(*image, levelSource, out.width(), out.height());
        drawnSource = QRectF(0, 0, out.width(), out.height());
        target = out;
    } else {
        smooth = mode == HALFTONE;
        if (dst->external) {
            // Only the pixels read are made opaque.
            QRect read = source.toAlignedRect();
            drawn = Opaque(bitmap->image, read);
            drawnSource = source.translated(-read.topLeft());
        }
    }
    const QImage& image = drawn.isNull() ? bitmap->image : drawn;
    const QRectF& from = drawn.isNull() ? source : drawnSource;

    return DrawOn(
        dst,
        [&](QPainter* p) {
            p->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p->drawImage(target, image, from);
        },
        QPainter::CompositionMode_Source);
}

} // namespace

void SetHalftonePyramid(bool enabled) {
    g_pyramid = enabled;
}

} // namespace gdi

using namespace gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    Dc* d = DcFromHandle(dest);
    Dc* s = DcFromHandle(source);
    if (!d || !s || rop != SRCCOPY || width < 0 || height < 0)
        return FALSE;
    if (width == 0 || height == 0)
        return TRUE;
    if (d == s) {
        // Overlapping copies within one bitmap read a snapshot.
        Bitmap* b = s->cur.bitmap;
        if (!b)
            return FALSE;
        EndPainterOn(b);
        QImage copy = b->image.copy(sx, sy, width, height);
        return DrawOn(
                   d, [&](QPainter* p) { p->drawImage(QPoint(x, y), copy); },
                   QPainter::CompositionMode_Source)
                   ? TRUE
                   : FALSE;
    }
    return Blit(d, QRectF(x, y, width, height), s, QRectF(sx, sy, width, height), COLORONCOLOR)
               ? TRUE
               : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int sourceWidth, int sourceHeight, DWORD rop) {
    Dc* d = DcFromHandle(dest);
    Dc* s = DcFromHandle(source);
    // Mirroring (negative extents) is not offered.
    if (!d || !s || d == s || rop != SRCCOPY || width <= 0 || height <= 0 || sourceWidth <= 0 ||
        sourceHeight <= 0)
        return FALSE;
    int mode = d->cur.stretchMode;
    return Blit(d, QRectF(x, y, width, height), s, QRectF(sx, sy, sourceWidth, sourceHeight),
                mode == HALFTONE ? HALFTONE : COLORONCOLOR)
               ? TRUE
               : FALSE;
}
