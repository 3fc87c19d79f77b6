// The pixel shuffle (depth to space): a tensor of C r² channels at H x W becomes C channels at
// H r x W r. Two channel orders exist: ours, channel (c, i, j) = c r² + i r + j (a transposed
// convolution lowered to a convolution), and TensorFlow's DepthToSpace, (i r + j) C + c. Channel
// c of output pixel (y r + i, x r + j) is that channel of input pixel (y, x).
#pragma once

#include <array>
#include <cstdint>

enum class ShuffleOrder {
    ChannelFirst, // c r² + i r + j
    SubpixelFirst // (i r + j) C + c, DepthToSpace
};

struct ShuffleShape {
    std::int64_t channels = 0; // C, of the output
    std::int64_t block = 1;    // r
    std::int64_t height = 0;   // of the input
    std::int64_t width = 0;
};

// The input channel that becomes channel c of sub-pixel (i, j).
inline std::int64_t ShuffleSourceChannel(const ShuffleShape& s, ShuffleOrder order, std::int64_t c,
                                         std::int64_t i, std::int64_t j) {
    return order == ShuffleOrder::ChannelFirst ? (c * s.block + i) * s.block + j
                                               : (i * s.block + j) * s.channels + c;
}

// Strides, in elements, of the input seen as {C, r, r, H, W}: planar (C r² x H x W) or
// channels-last (H x W x C r²).
std::array<std::int64_t, 5> ShuffleSourceStrides(const ShuffleShape& s, ShuffleOrder order,
                                                 bool channelsLast);
// Strides of the planar output (C x H r x W r) seen the same way.
std::array<std::int64_t, 5> ShuffleTargetStrides(const ShuffleShape& s);

// The shuffle of one image, input planar or channels-last, output planar.
void PixelShuffle(const float* input, float* output, const ShuffleShape& s, ShuffleOrder order,
                  bool channelsLast);
