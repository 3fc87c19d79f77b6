/*
 * Turns rows of luma and interleaved chroma into interleaved blue, green and red, clamped to the
 * output type's range. Both functions share the four weights, treat each pixel on its own and keep
 * no state. The 8-bit row runs in vector steps where available and finishes in a plain loop; the
 * 16-bit row uses a plain loop alone.
 */
#include "upscale/luma_colour.h"

#include <opencv2/core/hal/intrin.hpp>

namespace {

constexpr float kBlueFromCb = 1.773f;
constexpr float kGreenFromCr = 0.714f;
constexpr float kGreenFromCb = 0.344f;
constexpr float kRedFromCr = 1.403f;

} // namespace

void LumaChromaRowToBgr(const float* luma, const float* crcb, uchar* bgr, int width) {
    int x = 0;
#if CV_SIMD128
    // Sixteen pixels a step, the same float operations in the same order as below, rounded by
    // the same instruction (a value beyond int's range becomes INT_MIN, so 0, in both).
    using namespace cv;
    const v_float32x4 scale = v_setall_f32(255.0f), centre = v_setall_f32(128.0f);
    const v_float32x4 blueCb = v_setall_f32(kBlueFromCb), greenCr = v_setall_f32(kGreenFromCr),
                      greenCb = v_setall_f32(kGreenFromCb), redCr = v_setall_f32(kRedFromCr);
    auto level = [](const v_float32x4& v) { return v_round(v); };
    // A step needs a full sixteen pixels, or its loads and its 48-byte store would run past the
    // row.
    for (; x + 16 <= width; x += 16) {
        v_int32x4 b[4], g[4], r[4];
        for (int i = 0; i < 4; ++i) {
            const v_float32x4 Y = v_load(luma + x + 4 * i) * scale;
            v_float32x4 cr, cb;
            v_load_deinterleave(crcb + 2 * (x + 4 * i), cr, cb);
            cr = cr - centre;
            cb = cb - centre;
            b[i] = level(Y + blueCb * cb);
            g[i] = level(Y - greenCr * cr - greenCb * cb);
            r[i] = level(Y + redCr * cr);
        }
        // Both packs saturate, first to 16 bits and then to 0 to 255, so overshoot clamps instead
        // of wrapping.
        v_store_interleave(bgr + 3 * x, v_pack_u(v_pack(b[0], b[1]), v_pack(b[2], b[3])),
                           v_pack_u(v_pack(g[0], g[1]), v_pack(g[2], g[3])),
                           v_pack_u(v_pack(r[0], r[1]), v_pack(r[2], r[3])));
    }
#endif
    // Finishes what is left, 4 pixels of a 20-pixel row, or does the whole row without vectors.
    for (; x < width; ++x) {
        const float Y = luma[x] * 255.0f;
        const float cr = crcb[2 * x] - 128.0f;
        const float cb = crcb[2 * x + 1] - 128.0f;
        // With Y 127.5, cr 0 and cb 100, blue is 304.8 and clamps to 255, and green is 93.1,
        // stored as 93.
        bgr[3 * x + 0] = cv::saturate_cast<uchar>(Y + kBlueFromCb * cb);
        bgr[3 * x + 1] = cv::saturate_cast<uchar>(Y - kGreenFromCr * cr - kGreenFromCb * cb);
        bgr[3 * x + 2] = cv::saturate_cast<uchar>(Y + kRedFromCr * cr);
    }
}

void UnitLumaChromaRowToBgr16(const float* luma, const float* crcb, ushort* bgr, int width) {
    constexpr float kTop = 65535.0f;
    for (int x = 0; x < width; ++x) {
        const float Y = luma[x];
        const float cr = crcb[2 * x] - 0.5f;
        const float cb = crcb[2 * x + 1] - 0.5f;
        // Scaling comes last because luma and chroma share the unit range: Y 0.25 with cb 0.25
        // gives 0.69325, stored as 45432.
        bgr[3 * x + 0] = cv::saturate_cast<ushort>((Y + kBlueFromCb * cb) * kTop);
        bgr[3 * x + 1] =
            cv::saturate_cast<ushort>((Y - kGreenFromCr * cr - kGreenFromCb * cb) * kTop);
        bgr[3 * x + 2] = cv::saturate_cast<ushort>((Y + kRedFromCr * cr) * kTop);
    }
}
