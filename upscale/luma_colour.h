// The Y-channel kinds' last step: the network's Y (0 to 1) and the enlarged chroma (Cr, Cb
// interleaved, 0 to 255 centred on 128) back to 8-bit BGR, as OpenCV's YCrCb to RGB does, with
// one rounding at the end. A third of an FSRCNN tile's time when done a value at a time.
#pragma once

#include <opencv2/core.hpp>

// One row of `width` pixels.
void LumaChromaRowToBgr(const float* luma, const float* crcb, uchar* bgr, int width);

// The same for 16-bit BGR from Y and chroma all in float from 0 to 1 (chroma centred on 0.5), as
// OpenCV's float YCrCb has them.
void UnitLumaChromaRowToBgr16(const float* luma, const float* crcb, ushort* bgr, int width);
