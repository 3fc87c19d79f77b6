/*
 * Treats depth to space as a copy between two strided views of one C, r, r, H, W index space. The
 * source strides absorb the channel order and the input layout, the target strides the
 * interleaving of sub-pixels. The copy loop then walks both views with the same five indices.
 */
#include "upscale/pixel_shuffle.h"

std::array<std::int64_t, 5> ShuffleSourceStrides(const ShuffleShape& s, ShuffleOrder order,
                                                 bool channelsLast) {
    const std::int64_t r = s.block, C = s.channels, H = s.height, W = s.width;
    // A step of one in c, i and j moves this many channels.
    const std::int64_t dc = order == ShuffleOrder::ChannelFirst ? r * r : 1;
    // With C = 3 and r = 2, steps in c, i and j move 4, 2 and 1 channels in ChannelFirst order,
    // but 1, 6 and 3 in SubpixelFirst.
    const std::int64_t di = order == ShuffleOrder::ChannelFirst ? r : r * C;
    const std::int64_t dj = order == ShuffleOrder::ChannelFirst ? 1 : C;
    if (channelsLast) {
        const std::int64_t pixel = C * r * r;
        return {dc, di, dj, W * pixel, pixel};
    }
    const std::int64_t plane = H * W;
    return {dc * plane, di * plane, dj * plane, W, 1};
}

std::array<std::int64_t, 5> ShuffleTargetStrides(const ShuffleShape& s) {
    const std::int64_t r = s.block, H = s.height, W = s.width;
    // With r = 2 and W = 4 an output row holds 8 values: i moves 8, y 16, x 2.
    return {H * r * W * r, W * r, 1, r * W * r, r};
}

void PixelShuffle(const float* input, float* output, const ShuffleShape& s, ShuffleOrder order,
                  bool channelsLast) {
    const auto from = ShuffleSourceStrides(s, order, channelsLast);
    const auto to = ShuffleTargetStrides(s);
    for (std::int64_t c = 0; c < s.channels; ++c)
        for (std::int64_t i = 0; i < s.block; ++i)
            for (std::int64_t j = 0; j < s.block; ++j)
                for (std::int64_t y = 0; y < s.height; ++y) {
                    const float* in = input + c * from[0] + i * from[1] + j * from[2] + y * from[3];
                    float* out = output + c * to[0] + i * to[1] + j * to[2] + y * to[3];
                    for (std::int64_t x = 0; x < s.width; ++x)
                        out[x * to[4]] = in[x * from[4]];
                }
}
