// OpenCV's codec module: OpenCV's image reading and writing, and nothing else.
#include "imageio/codecs.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <iostream>
#include <mutex>
#include <streambuf>

namespace {

// imdecode writes a decoder's failure to std::cerr itself ("imdecode_(''): can't read data:
// OpenCV(4.6.0) ./modules/..."), besides throwing nothing: while any call of ours is in OpenCV,
// std::cerr goes nowhere. The program itself never writes to it.
class CerrSilenced {
public:
    CerrSilenced() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (Users()++ == 0)
            Saved() = std::cerr.rdbuf(&Nowhere());
    }
    ~CerrSilenced() {
        std::lock_guard<std::mutex> lock(Mutex());
        if (--Users() == 0)
            std::cerr.rdbuf(Saved());
    }
    CerrSilenced(const CerrSilenced&) = delete;
    CerrSilenced& operator=(const CerrSilenced&) = delete;

private:
    struct NullBuffer : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
    };
    static std::mutex& Mutex() {
        static std::mutex mutex;
        return mutex;
    }
    static int& Users() {
        static int users = 0;
        return users;
    }
    static std::streambuf*& Saved() {
        static std::streambuf* saved = nullptr;
        return saved;
    }
    static NullBuffer& Nowhere() {
        static NullBuffer nowhere;
        return nowhere;
    }
};

cv::Mat Decode(const std::vector<uchar>& bytes, int flags) {
    CerrSilenced quiet;
    return cv::imdecode(bytes, flags);
}

bool Encode(const std::string& extension, const cv::Mat& image, std::vector<uchar>& out,
            const std::vector<int>& params) {
    CerrSilenced quiet;
    return cv::imencode(extension, image, out, params);
}

const codecs::OpenCvCalls kCalls = {Decode, Encode};

} // namespace

extern "C" __attribute__((visibility("default"))) const codecs::OpenCvCalls*
VastelleOpenCvCodecCalls() {
    // OpenCV's decoders log what they find odd in a file (libtiff's warnings among them) on
    // stderr, in the middle of a progress line; what matters reaches the user as an error.
    static const bool silent = [] {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
        return true;
    }();
    (void)silent;
    return &kCalls;
}
