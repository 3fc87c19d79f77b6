// HALFTONE shrinks by area averaging: every destination pixel is the mean of the source area it
// covers. A large bitmap keeps a lazily built pyramid of 2x reductions, so a shrink reads from
// the smallest level that still has at least the destination's resolution and costs about the
// same whatever the bitmap's size.
#include "halftone.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace gdi {
namespace {

// Reductions stop before a side would get smaller than this.
constexpr int kMinPyramidSide = 2;

bool g_pyramid = true;

QImage HalveImage(const QImage& src) {
    const int w = src.width(), h = src.height();
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    QImage out = NewLargeImage(hw, hh);
    if (out.isNull())
        return out;
    const uchar* in = src.constBits();
    const qsizetype inStride = src.bytesPerLine();
    uchar* to = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    for (int y = 0; y < hh; ++y) {
        const auto* r0 = reinterpret_cast<const quint32*>(in + inStride * (2 * y));
        const auto* r1 =
            reinterpret_cast<const quint32*>(in + inStride * std::min(2 * y + 1, h - 1));
        auto* o = reinterpret_cast<quint32*>(to + outStride * y);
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

// Per destination pixel along one axis, for pixels from..from+count-1 of outSize: the first
// source index and `taps` weights from there. Every pixel has the same number of taps (zero
// weights pad the short ones), so the inner loops run without branches.
struct Taps {
    std::vector<int> first;
    std::vector<float> weights; // taps per pixel
    int taps = 0;
};

Taps MakeTaps(double start, double span, int outSize, int inSize, int from, int count) {
    Taps t;
    const double step = span / outSize;
    t.taps = std::min(static_cast<int>(std::ceil(step)) + 2, inSize);
    t.first.resize(static_cast<size_t>(count));
    t.weights.assign(static_cast<size_t>(count) * static_cast<size_t>(t.taps), 0.f);
    for (int j = 0; j < count; ++j) {
        const int i = from + j;
        double a = std::clamp(start + i * step, 0.0, double(inSize));
        double b = std::clamp(start + (i + 1) * step, 0.0, double(inSize));
        int lo = std::min(static_cast<int>(std::floor(a)), inSize - 1);
        int hi = std::max(lo + 1, static_cast<int>(std::ceil(b)));
        hi = std::min(hi, lo + t.taps);
        // The taps start early enough to stay inside the source.
        const int first = std::min(lo, inSize - t.taps);
        t.first[static_cast<size_t>(j)] = first;
        float* w = &t.weights[static_cast<size_t>(j) * static_cast<size_t>(t.taps)];
        double total = b - a;
        if (total <= 0) {
            w[lo - first] = 1.f; // a degenerate span samples its pixel
            continue;
        }
        for (int k = lo; k < hi; ++k) {
            double overlap = std::min(b, k + 1.0) - std::max(a, double(k));
            w[k - first] = static_cast<float>(std::max(0.0, overlap) / total);
        }
    }
    return t;
}

// Four channels of one pixel as one vector.
typedef float Pixel4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

// The hot loops also come in an AVX2 build, picked at run time. Not under ThreadSanitizer:
// the loader runs the picker before the sanitizer's runtime is up, and it crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VASTELLE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VASTELLE_CLONES
#endif

#if defined(__x86_64__)
inline Pixel4 LoadPixel(const uchar* p) {
    int word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero);
    return reinterpret_cast<Pixel4>(_mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
}
#else
inline Pixel4 LoadPixel(const uchar* p) {
    return Pixel4{float(p[0]), float(p[1]), float(p[2]), float(p[3])};
}
#endif

// Horizontal sums of one source row for every destination pixel of the part.
VASTELLE_CLONES void SumRow(const uchar* line, const Taps& tx, int width, Pixel4* out) {
    const int taps = tx.taps;
    const float* w = tx.weights.data();
    for (int x = 0; x < width; ++x, w += taps) {
        const uchar* p = line + 4 * tx.first[static_cast<size_t>(x)];
        Pixel4 sum = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k) {
            sum += w[k] * LoadPixel(p + 4 * k);
        }
        out[x] = sum;
    }
}

// Weighted sum of `count` rows into 32-bit pixels.
VASTELLE_CLONES void SumColumns(const Pixel4* const* rows, const float* w, int count, int width,
                                quint32* out) {
    for (int x = 0; x < width; ++x) {
        Pixel4 v = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int k = 0; k < count; ++k)
            v += w[k] * rows[k][x];
        // Weights add up to one, so the sums stay within 0..255 up to rounding.
        const Int4 c = __builtin_convertvector(v, Int4);
        out[x] = 0xFF000000u | quint32(std::min(c[2], 255)) << 16 |
                 quint32(std::min(c[1], 255)) << 8 | quint32(std::min(c[0], 255));
    }
}

// Area-averages the source rectangle (fractional, in `src` pixels) scaled to outW x outH, and
// writes the pixels of `part` of that output to the top left of `out`.
void AreaAverage(const QImage& src, const QRectF& rect, int outW, int outH, const QRect& part,
                 QImage& out) {
    const int pw = part.width(), ph = part.height();
    Taps tx = MakeTaps(rect.x(), rect.width(), outW, src.width(), part.x(), pw);
    Taps ty = MakeTaps(rect.y(), rect.height(), outH, src.height(), part.y(), ph);
    const uchar* bits = src.constBits();
    const qsizetype stride = src.bytesPerLine();
    // A destination row's taps are consecutive source rows, so a ring of that many horizontal
    // sums, keyed by row number, holds all it needs.
    const auto ring = static_cast<size_t>(ty.taps);
    std::vector<Pixel4> sums(ring * static_cast<size_t>(pw));
    std::vector<int> rowOf(ring, -1);
    std::vector<const Pixel4*> rows(ring);
    for (int y = 0; y < ph; ++y) {
        const int first = ty.first[static_cast<size_t>(y)];
        for (int k = 0; k < ty.taps; ++k) {
            const int r = first + k;
            const size_t slot = static_cast<size_t>(r) % ring;
            Pixel4* sum = &sums[slot * static_cast<size_t>(pw)];
            if (rowOf[slot] != r) {
                rowOf[slot] = r;
                SumRow(bits + stride * r, tx, pw, sum);
            }
            rows[static_cast<size_t>(k)] = sum;
        }
        SumColumns(rows.data(), &ty.weights[static_cast<size_t>(y) * ring], ty.taps, pw,
                   reinterpret_cast<quint32*>(out.scanLine(y)));
    }
}

// A scratch image of at least w x h, kept between blits: a fresh one each paint would be
// faulted in page by page.
QImage& Scratch(int w, int h) {
    static thread_local QImage scratch;
    if (scratch.width() < w || scratch.height() < h)
        scratch = NewLargeImage(std::max(w, scratch.width()), std::max(h, scratch.height()));
    return scratch;
}

} // namespace

const QImage* HalftoneShrink(Bitmap* bitmap, const QRectF& source, const QRect& out,
                             const QRect& visible) {
    int level = 0;
    while (g_pyramid && source.width() / (1 << (level + 1)) >= out.width() &&
           source.height() / (1 << (level + 1)) >= out.height() &&
           bitmap->image.width() >> (level + 1) >= kMinPyramidSide &&
           bitmap->image.height() >> (level + 1) >= kMinPyramidSide)
        ++level;
    const QImage* image = Level(bitmap, level);
    if (!image)
        return nullptr;
    const double scale = 1.0 / (1 << level);
    QRectF levelSource(source.x() * scale, source.y() * scale, source.width() * scale,
                       source.height() * scale);
    QImage& scratch = Scratch(visible.width(), visible.height());
    if (scratch.isNull())
        return nullptr;
    AreaAverage(*image, levelSource, out.width(), out.height(), visible.translated(-out.topLeft()),
                scratch);
    return &scratch;
}

void SetHalftonePyramid(bool enabled) {
    g_pyramid = enabled;
}

} // namespace gdi
