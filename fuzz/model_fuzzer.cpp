// Fuzz target: a model file loaded and run on a tiny image by UpscaleImage, and whatever it
// throws turned into the user's text. The first byte picks the kind and the scale (as the
// file name would), the rest is the file. Besides the sanitizers, it checks the contract: a
// result is exactly the source times the scale, a failure always has a text.
#include "fuzz/fuzz_folder.h"
#include "platform/codepage.h"
#include "upscale/tiled_upscale.h"
#include "upscale/upscale_error.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <opencv2/core.hpp>

namespace {

const char* const kKinds[] = {"edsr", "espcn", "fsrcnn", "lapsrn"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    ModelInfo model;
    model.algorithm = kKinds[data[0] % 4];
    model.scale = 2 + (data[0] / 4) % 7;
    model.path = CString(Utf8ToUtf16(WriteFuzzFile("model.pb", data + 1, size - 1)));

    cv::Mat source(12, 17, CV_8UC3);
    cv::randu(source, 0, 256);
    try {
        cv::Mat result = UpscaleImage(source, model, {});
        if (result.cols != 17 * model.scale || result.rows != 12 * model.scale ||
            result.type() != CV_8UC3)
            std::abort();
    } catch (const std::exception& e) {
        if (UpscaleErrorText(e).empty())
            std::abort();
    }
    return 0;
}
