// The Y-channel kinds' colour step, sixteen pixels at a time, against its definition a value at
// a time: the same levels for every value, in range or far outside it, and for rows of any
// length (the tail after the last sixteen).
#include "upscale/luma_colour.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

namespace {

void Reference(const float* luma, const float* crcb, uchar* bgr, int width) {
    for (int x = 0; x < width; ++x) {
        const float Y = luma[x] * 255.0f;
        const float cr = crcb[2 * x] - 128.0f;
        const float cb = crcb[2 * x + 1] - 128.0f;
        bgr[3 * x + 0] = cv::saturate_cast<uchar>(Y + 1.773f * cb);
        bgr[3 * x + 1] = cv::saturate_cast<uchar>(Y - 0.714f * cr - 0.344f * cb);
        bgr[3 * x + 2] = cv::saturate_cast<uchar>(Y + 1.403f * cr);
    }
}

TEST(LumaChromaRowToBgr, SameLevelsAsTheDefinition) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> inRange(-0.1f, 1.1f), chroma(-20.0f, 275.0f);
    // Halves (x.5 after scaling, where rounding could differ), and values far out of range.
    const float special[] = {0.5f / 255, 1.5f / 255, 254.5f / 255, -1e9f, 1e9f, 3e4f, -3e4f};
    for (const int width : {1, 15, 16, 17, 33, 1120}) {
        SCOPED_TRACE(width);
        std::vector<float> luma(static_cast<size_t>(width)), crcb(2 * luma.size());
        for (size_t i = 0; i < luma.size(); ++i)
            luma[i] = i % 5 == 0 ? special[i / 5 % 7] : inRange(random);
        for (size_t i = 0; i < crcb.size(); ++i)
            crcb[i] = i % 7 == 0 ? 128.0f : chroma(random);
        std::vector<uchar> fast(3 * luma.size()), expected(fast.size());
        LumaChromaRowToBgr(luma.data(), crcb.data(), fast.data(), width);
        Reference(luma.data(), crcb.data(), expected.data(), width);
        EXPECT_EQ(fast, expected);
    }
}

} // namespace
