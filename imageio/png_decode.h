// PNG pictures read with libpng directly: opening one needs no OpenCV codec module (60 ms to
// load), and libpng's warnings never reach the terminal.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <vector>

enum class PngRead { Decoded, Failed, Stopped };

// Decodes a PNG whose chunks the caller has walked and checked, as the rest of the program takes
// pictures: BGR, or BGRA when the file has alpha or a transparent colour (tRNS, grey included);
// 8 bits a sample, or 16 for a 16-bit file; grey and palettes made colour, interlacing undone.
// Ancillary chunks are not interpreted here. `stop` (may be null) is read between rows. On
// anything but Decoded, `image` is left empty.
PngRead DecodePng(const std::vector<uchar>& bytes, cv::Mat& image,
                  const std::atomic<bool>* stop = nullptr);
