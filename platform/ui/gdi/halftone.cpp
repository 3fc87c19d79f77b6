// HALFTONE shrinks by area averaging: every destination pixel is the mean of the source area it
// covers. A large bitmap keeps a lazily built pyramid of 2x reductions, so a shrink reads from
// the smallest level that still has at least the destination's resolution and costs about the
// same whatever the bitmap's size.
#include "halftone.h"
#include "thread_crew.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace gdi {
namespace {

// Reductions stop before a side would get smaller than this.
constexpr int kMinPyramidSide = 2;

bool g_pyramid = true;

// Rows fewer than this are not worth a chunk of their own.
constexpr int kMinChunkRows = 32;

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
    ForEachChunk(hh, kMinChunkRows, [&](int from, int end, int) {
        for (int y = from; y < end; ++y) {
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
    });
    return out;
}

// Whether a shrink may read level `level` of an image: reductions stop before a side would get
// smaller than kMinPyramidSide.
bool LevelAllowed(const QImage& image, int level) {
    return image.width() >> level >= kMinPyramidSide && image.height() >> level >= kMinPyramidSide;
}

// Appends reductions of `image` to `levels` (those before, in order) until there are `wanted`
// or no further one is allowed. False when memory runs short.
bool AddLevels(const QImage& image, std::vector<QImage>& levels, int wanted) {
    while (static_cast<int>(levels.size()) < wanted &&
           LevelAllowed(image, static_cast<int>(levels.size()) + 1)) {
        QImage next = HalveImage(levels.empty() ? image : levels.back());
        if (next.isNull())
            return false;
        levels.push_back(std::move(next));
    }
    return true;
}

// The level-`level` image (0 is the bitmap itself), building missing reductions on the way.
const QImage* Level(Bitmap* b, int level) {
    if (level <= 0)
        return &b->image;
    if (!AddLevels(b->image, b->pyramid, level))
        return nullptr;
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
    const int most = std::min(static_cast<int>(std::ceil(step)) + 2, inSize);
    // Where each pixel's span starts and ends, in source pixels.
    std::vector<int> lows(static_cast<size_t>(count)), highs(static_cast<size_t>(count));
    for (int j = 0; j < count; ++j) {
        const int i = from + j;
        double a = std::clamp(start + i * step, 0.0, double(inSize));
        double b = std::clamp(start + (i + 1) * step, 0.0, double(inSize));
        int lo = std::min(static_cast<int>(std::floor(a)), inSize - 1);
        int hi = std::max(lo + 1, static_cast<int>(std::ceil(b)));
        lows[static_cast<size_t>(j)] = lo;
        highs[static_cast<size_t>(j)] = std::min(hi, lo + most);
        t.taps = std::max(t.taps, highs[static_cast<size_t>(j)] - lo);
    }
    // As many taps as the widest span needs: a span touches at most one pixel more than its
    // length, so a shrink by 1.3 sums three, not four. Padding taps weigh nothing.
    t.first.resize(static_cast<size_t>(count));
    t.weights.assign(static_cast<size_t>(count) * static_cast<size_t>(t.taps), 0.f);
    for (int j = 0; j < count; ++j) {
        const int i = from + j;
        double a = std::clamp(start + i * step, 0.0, double(inSize));
        double b = std::clamp(start + (i + 1) * step, 0.0, double(inSize));
        const int lo = lows[static_cast<size_t>(j)];
        const int hi = highs[static_cast<size_t>(j)];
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

// Four channels of one pixel as one vector; two pixels side by side as one wider vector.
typedef float Pixel4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));
typedef float Pixel8 __attribute__((vector_size(32)));
typedef int Int8 __attribute__((vector_size(32)));

// The hot loops also come in an AVX2 build, picked at run time. Not under ThreadSanitizer:
// the loader runs the picker before the sanitizer's runtime is up, and it crashes there.
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define VASTELLE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define VASTELLE_CLONES
#endif

// The bodies below are compiled into each build of the functions that call them, unrolled
// for the tap counts shrinks by less than two use (three or four; 0 is any count). Every pixel
// is summed in the same order whatever the build or unrolling, so the results are the same.
#define VASTELLE_INLINE inline __attribute__((always_inline))

// One source row's pixels as floats: the horizontal sums read each of them several times.
VASTELLE_CLONES void RowToFloats(const uchar* line, int count, Pixel4* out) {
    float* to = reinterpret_cast<float*>(out);
    for (int i = 0; i < 4 * count; ++i)
        to[i] = float(line[i]);
}

template <int N>
VASTELLE_INLINE void SumRowOf(const Pixel4* line, const Taps& tx, int base, int width,
                              Pixel4* out) {
    const int taps = N > 0 ? N : tx.taps;
    const float* w = tx.weights.data();
    const int* first = tx.first.data();
    for (int x = 0; x < width; ++x, w += taps) {
        const Pixel4* p = line + (first[x] - base);
        Pixel4 sum = {0, 0, 0, 0};
        for (int k = 0; k < taps; ++k)
            sum += w[k] * p[k];
        out[x] = sum;
    }
}

// Horizontal sums of one source row (as floats, from column `base`) for every destination
// pixel of the part.
VASTELLE_CLONES void SumRow(const Pixel4* line, const Taps& tx, int base, int width, Pixel4* out) {
    switch (tx.taps) {
    case 3:
        return SumRowOf<3>(line, tx, base, width, out);
    case 4:
        return SumRowOf<4>(line, tx, base, width, out);
    default:
        return SumRowOf<0>(line, tx, base, width, out);
    }
}

VASTELLE_INLINE quint32 PackPixel(int b, int g, int r) {
    // Weights add up to one, so the sums stay within 0..255 up to rounding.
    return 0xFF000000u | quint32(std::min(r, 255)) << 16 | quint32(std::min(g, 255)) << 8 |
           quint32(std::min(b, 255));
}

// Two pixels' sums as bytes, opaque. Saturating packs clamp as PackPixel does: sums are never
// negative.
VASTELLE_INLINE void StorePixels2(const Int8& c, quint32* out) {
#if defined(__x86_64__)
    __m128i lo, hi;
    std::memcpy(&lo, &c, sizeof(lo));
    std::memcpy(&hi, reinterpret_cast<const char*>(&c) + sizeof(lo), sizeof(hi));
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(lo, hi), _mm_setzero_si128());
    bytes = _mm_or_si128(bytes, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), bytes);
#else
    out[0] = PackPixel(c[0], c[1], c[2]);
    out[1] = PackPixel(c[4], c[5], c[6]);
#endif
}

template <int N>
VASTELLE_INLINE void SumColumnsOf(const Pixel4* const* rows, const float* w, int count, int width,
                                  quint32* out) {
    const int n = N > 0 ? N : count;
    int x = 0;
    // Two pixels at a time, each lane summed as on its own.
    for (; x + 2 <= width; x += 2) {
        Pixel8 v = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
        for (int k = 0; k < n; ++k) {
            Pixel8 r;
            std::memcpy(&r, rows[k] + x, sizeof(r));
            v += w[k] * r;
        }
        StorePixels2(__builtin_convertvector(v, Int8), out + x);
    }
    for (; x < width; ++x) {
        Pixel4 v = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int k = 0; k < n; ++k)
            v += w[k] * rows[k][x];
        const Int4 c = __builtin_convertvector(v, Int4);
        out[x] = PackPixel(c[0], c[1], c[2]);
    }
}

// Weighted sum of `count` rows into 32-bit pixels.
VASTELLE_CLONES void SumColumns(const Pixel4* const* rows, const float* w, int count, int width,
                                quint32* out) {
    switch (count) {
    case 3:
        return SumColumnsOf<3>(rows, w, count, width, out);
    case 4:
        return SumColumnsOf<4>(rows, w, count, width, out);
    default:
        return SumColumnsOf<0>(rows, w, count, width, out);
    }
}

void Prefetch(const uchar* from, qsizetype bytes) {
    for (qsizetype at = 0; at < bytes; at += 64)
        __builtin_prefetch(from + at);
}

// Area-averages the source rectangle (fractional, in `src` pixels) scaled to outW x outH, and
// writes the pixels of `part` of that output to the top left of `out`.
void AreaAverage(const QImage& src, const QRectF& rect, int outW, int outH, const QRect& part,
                 QImage& out) {
    const int pw = part.width(), ph = part.height();
    const Taps tx = MakeTaps(rect.x(), rect.width(), outW, src.width(), part.x(), pw);
    const Taps ty = MakeTaps(rect.y(), rect.height(), outH, src.height(), part.y(), ph);
    const uchar* bits = src.constBits();
    const qsizetype stride = src.bytesPerLine();
    // Taken here: a scan line asked for on two threads at once races inside QImage.
    uchar* outBits = out.bits();
    const qsizetype outStride = out.bytesPerLine();
    // A destination row's taps are consecutive source rows, so a ring of that many horizontal
    // sums, keyed by row number, holds all it needs. Each thread has its own ring: the few
    // source rows where chunks meet are summed twice, and every pixel comes out the same as in
    // one pass.
    const auto ring = static_cast<size_t>(ty.taps);
    // Source columns the part reads.
    const int base = tx.first.front();
    const int span = tx.first.back() + tx.taps - base;
    // Allocated before the threads start, which then cannot fail.
    struct Band {
        std::vector<Pixel4> line;
        std::vector<Pixel4> sums;
        std::vector<int> rowOf;
        std::vector<const Pixel4*> rows;
    };
    std::vector<Band> state(static_cast<size_t>(CrewThreads()));
    for (Band& band : state) {
        band.line.resize(static_cast<size_t>(span));
        band.sums.resize(ring * static_cast<size_t>(pw));
        band.rowOf.assign(ring, -1);
        band.rows.resize(ring);
    }
    ForEachChunk(ph, kMinChunkRows, [&](int from, int to, int worker) {
        Band& band = state[static_cast<size_t>(worker)];
        Pixel4* sums = band.sums.data();
        std::vector<int>& rowOf = band.rowOf;
        std::vector<const Pixel4*>& rows = band.rows;
        for (int y = from; y < to; ++y) {
            const int first = ty.first[static_cast<size_t>(y)];
            for (int k = 0; k < ty.taps; ++k) {
                const int r = first + k;
                const size_t slot = static_cast<size_t>(r) % ring;
                Pixel4* sum = sums + slot * static_cast<size_t>(pw);
                if (rowOf[slot] != r) {
                    rowOf[slot] = r;
                    RowToFloats(bits + stride * r + 4 * base, span, band.line.data());
                    // The next row is on its way from memory while this one is summed.
                    if (r + 1 < src.height())
                        Prefetch(bits + stride * (r + 1) + 4 * base, 4 * span);
                    SumRow(band.line.data(), tx, base, pw, sum);
                }
                rows[static_cast<size_t>(k)] = sum;
            }
            SumColumns(rows.data(), &ty.weights[static_cast<size_t>(y) * ring], ty.taps, pw,
                       reinterpret_cast<quint32*>(outBits + outStride * y));
        }
    });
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
           LevelAllowed(bitmap->image, level + 1))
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

} // namespace gdi

BOOL GdiPrepareHalftone(HBITMAP handle) {
    using namespace gdi;
    Object* o = ObjectFromHandle(handle);
    if (!o || o->kind != Kind::Bitmap)
        return FALSE;
    auto* bitmap = static_cast<Bitmap*>(o);
    // Built aside and handed over whole: a GdiFlush elsewhere may clear the bitmap's meanwhile.
    std::vector<QImage> levels;
    const bool complete = AddLevels(bitmap->image, levels, std::numeric_limits<int>::max());
    AdoptPyramid(bitmap, std::move(levels));
    return complete ? TRUE : FALSE;
}

namespace gdi {

void SetHalftonePyramid(bool enabled) {
    g_pyramid = enabled;
}

} // namespace gdi
