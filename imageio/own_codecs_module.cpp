// The codec module: HEIF, AVIF and JPEG XL decoding and metadata writing, and nothing else.
#include "imageio/codecs.h"
#include "imageio/heif_decode.h"
#include "imageio/jxl_decode.h"
#include "imageio/metadata_write.h"

namespace {

// Picks the decoder by format; HEIF and AVIF share one, and a format not listed fails with a
// message, leaving pixels and metadata untouched.
bool DecodeFormat(ImageFormat format, const std::vector<uchar>& bytes,
                  const codecs::SizeCheck& check, cv::Mat& pixels, ImageMetadata& metadata,
                  std::string& error) {
    switch (format) {
    case ImageFormat::Heif:
    case ImageFormat::Avif:
        return DecodeHeif(bytes, check, pixels, metadata, error);
    case ImageFormat::JpegXl:
        return DecodeJpegXl(bytes, check, pixels, metadata, error);
    default:
        error = "The image codecs do not decode this format themselves.";
        return false;
    }
}

// Filled by position, so the order here must follow the members of codecs::Calls.
const codecs::Calls kCalls = {DecodeFormat, AttachMetadata, FitMetadata};

} // namespace

// C linkage keeps the symbol name unmangled and default visibility exports it; the returned table
// is static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) const codecs::Calls* VastelleCodecCalls() {
    return &kCalls;
}
