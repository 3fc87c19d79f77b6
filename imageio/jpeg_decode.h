// JPEG photos decoded with libjpeg directly: opening one (at start-up above all) does not wait for
// the codec module, and libjpeg's warnings tell a damaged file from a whole one.
#pragma once

#include <opencv2/core.hpp>

#include <atomic>
#include <vector>

// More scans than this mark a file built to cost time: a real progressive JPEG has about ten,
// and libjpeg-turbo's own tools draw the line here too.
constexpr int kMaxJpegScans = 500;

// Why libjpeg was left before the picture's end.
enum class JpegHalt { None, TooManyScans, Stopped };

// What libjpeg watches while it reads: the caller's stop flag (may be null), and why it halted.
struct JpegWatch {
    const std::atomic<bool>* stop = nullptr;
    JpegHalt halt = JpegHalt::None;
};

// Decodes `bytes` as OpenCV's imdecode with IMREAD_COLOR | IMREAD_IGNORE_ORIENTATION does: the
// same BGR pixels, not turned. Only 8-bit YCbCr or grey files are taken; for any other it returns
// false and leaves `image` alone. `damaged` tells whether picture data was missing or corrupt
// (what could not be decoded is then filled in by libjpeg). A file of more than kMaxJpegScans
// scans, or a raised stop flag, also gives false, with `watch->halt` saying which.
bool DecodePlainJpeg(const std::vector<uchar>& bytes, cv::Mat& image, bool& damaged,
                     JpegWatch* watch = nullptr);

// Whether libjpeg finds picture data missing or corrupt in a JPEG that is decoded elsewhere; reads
// the coefficients only. A halt (see DecodePlainJpeg) counts as damage.
bool JpegIsDamaged(const std::vector<uchar>& bytes, JpegWatch* watch = nullptr);
