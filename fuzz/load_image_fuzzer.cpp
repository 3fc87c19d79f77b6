// Fuzz target: any bytes as an image file through LoadImageFile, and what loads back out
// through SaveImageFile. Besides the sanitizers, it checks the contract: a failure always
// has a reason, a success is always BGR or BGRA of 8 or 16 bits.
#include "fuzz/fuzz_folder.h"
#include "imageio/image_file.h"
#include "platform/codepage.h"

#include <cstdint>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <string>

namespace {

// Encoding large pictures would only slow the search down.
constexpr std::size_t kLargestSaved = 512 * 512;

const char* const kExtensions[] = {".png", ".jpg", ".webp", ".bmp", ".tif"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string path = WriteFuzzFile("input", data, size);
    std::string error;
    const ImageFile file = LoadImageFile(CString(Utf8ToUtf16(path)), error);
    const cv::Mat& image = file.pixels;
    if (image.empty()) {
        if (error.empty())
            std::abort();
        return 0;
    }
    if (!error.empty() || (image.depth() != CV_8U && image.depth() != CV_16U) ||
        (image.channels() != 3 && image.channels() != 4))
        std::abort();

    if (image.total() <= kLargestSaved) {
        const char* extension = kExtensions[size % (sizeof kExtensions / sizeof *kExtensions)];
        std::string out = FuzzFolder() + "/output" + extension;
        // The file's own metadata goes along, as in every save of the program.
        if (SaveImageFile(CString(Utf8ToUtf16(out)), image, file.metadata, SaveOptions(), error) ==
                SaveStatus::Failed &&
            error.empty())
            std::abort();
    }
    return 0;
}
