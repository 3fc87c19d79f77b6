// The codec module: OpenCV's image reading and writing, HEIF and AVIF decoding, and metadata
// writing, and nothing else.
#include "imageio/codecs.h"
#include "imageio/heif_decode.h"
#include "imageio/metadata_write.h"

#include <opencv2/imgcodecs.hpp>

namespace {

cv::Mat Decode(const std::vector<uchar>& bytes, int flags) {
    return cv::imdecode(bytes, flags);
}

bool Encode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& out,
            const std::vector<int>& params) {
    return cv::imencode(extension, image, out, params);
}

const codecs::Calls kCalls = {Decode, Encode, DecodeHeif, AttachMetadata};

} // namespace

extern "C" __attribute__((visibility("default"))) const codecs::Calls* VastelleCodecCalls() {
    return &kCalls;
}
