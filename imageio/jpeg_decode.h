// JPEG photos decoded with libjpeg directly: opening one (at start-up above all) does not wait for
// the codec module, and libjpeg's warnings tell a damaged file from a whole one.
#pragma once

#include <opencv2/core.hpp>

#include <vector>

// Decodes `bytes` as OpenCV's imdecode with IMREAD_COLOR | IMREAD_IGNORE_ORIENTATION does: the
// same BGR pixels, not turned. Only 8-bit YCbCr or grey files are taken; for any other it returns
// false and leaves `image` alone. `damaged` tells whether picture data was missing or corrupt
// (what could not be decoded is then filled in by libjpeg).
bool DecodePlainJpeg(const std::vector<uchar>& bytes, cv::Mat& image, bool& damaged);

// Whether libjpeg finds picture data missing or corrupt in a JPEG that is decoded elsewhere; reads
// the coefficients only.
bool JpegIsDamaged(const std::vector<uchar>& bytes);
