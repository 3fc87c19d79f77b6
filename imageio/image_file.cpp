#include "imageio/image_file.h"

#include "imageio/codecs.h"
#include "imageio/file_bytes.h"
#include "imageio/image_header.h"
#include "imageio/image_limits.h"
#include "imageio/jpeg_decode.h"
#include "platform/codepage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <future>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

const char kOpenFailed[] = "Couldn't open the file.";
const char kEmptyFile[] = "The file is empty.";
const char kTooLarge[] = "The image is too large to open.";
const char kNotAnImage[] = "Not an image format OpenCV can read.";
const char kWriteFailed[] = "Couldn't write the file.";
const char kNoMemoryToLoad[] = "Not enough memory to read the image.";
const char kNoMemoryToSave[] = "Not enough memory to write the image.";

constexpr int kJpegQuality = 95;
constexpr int kWebpQuality = 95;

// Extension of the last path element, from its last dot; none when the only dot comes first.
std::u16string ExtensionOf(const std::u16string& path) {
    size_t slash = path.rfind(u'/');
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || dot <= start)
        return std::u16string();
    return path.substr(dot);
}

std::string LowerAscii(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

cv::Mat ReadImageFile(const CString& path, std::string& error);

using Read = std::pair<cv::Mat, std::string>;

struct Prefetch {
    std::mutex mutex;
    CString path;
    std::future<Read> read;
};

Prefetch& ThePrefetch() {
    static Prefetch prefetch;
    return prefetch;
}

} // namespace

void PrefetchImageFile(const CString& path) {
    Prefetch& prefetch = ThePrefetch();
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    if (prefetch.read.valid())
        return;
    try {
        prefetch.read = std::async(std::launch::async, [path] {
            Read read;
            read.first = ReadImageFile(path, read.second);
            return read;
        });
        prefetch.path = path;
    } catch (const std::system_error&) {
        // Read when asked for instead.
    }
}

cv::Mat LoadImageFile(const CString& path, std::string& error) {
    std::future<Read> prefetched;
    bool same = false;
    {
        Prefetch& prefetch = ThePrefetch();
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        if (prefetch.read.valid()) {
            prefetched = std::move(prefetch.read);
            same = prefetch.path == path;
        }
    }
    if (prefetched.valid()) {
        Read read = prefetched.get();
        if (same) {
            error = std::move(read.second);
            return read.first;
        }
    }
    return ReadImageFile(path, error);
}

namespace {

cv::Mat ReadImageFile(const CString& path, std::string& error) {
    try {
        std::vector<uchar> bytes;
        if (!ReadWholeFile(NativePath(path), bytes)) {
            error = kOpenFailed;
            return cv::Mat();
        }

        if (bytes.empty()) {
            error = kEmptyFile;
            return cv::Mat();
        }
        // Refused on the size the header declares, before the decoder allocates for it.
        DeclaredSize declared;
        const bool sized = ReadDeclaredSize(bytes.data(), bytes.size(), declared);
        if (sized && !AcceptableImageSize(declared, bytes.size(), ImagePixelLimit())) {
            error = ImageTooLargeText(declared);
            return cv::Mat();
        }

        // A JPEG has no alpha to keep: its colour decoding (turned as its EXIF says) is the
        // one wanted, and a second decoding doubled the time to open a photo.
        const bool jpeg =
            bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
        cv::Mat image;
        try {
            // A plain JPEG whose size is known to be accepted needs no codec module.
            if (!(jpeg && sized && DecodePlainJpeg(bytes, image))) {
                const codecs::Calls* codec = codecs::Codecs(error);
                if (!codec)
                    return cv::Mat();
                image = codec->decode(bytes, jpeg ? cv::IMREAD_COLOR : cv::IMREAD_UNCHANGED);
                if (!jpeg && !image.empty() && image.channels() != 4) {
                    cv::Mat color = codec->decode(bytes, cv::IMREAD_COLOR);
                    if (!color.empty())
                        image = color;
                }
            }
        } catch (const cv::Exception& e) {
            // OpenCV's own size limit, for the formats whose header is not read above.
            error = e.func == "validateInputImageSize" ? kTooLarge : e.what();
            return cv::Mat();
        }
        if (image.empty()) {
            error = kNotAnImage;
            return cv::Mat();
        }

        switch (image.depth()) {
        case CV_8U:
            break;
        case CV_16U:
            image.convertTo(image, CV_8U, 1.0 / 257.0);
            break;
        case CV_32F:
        case CV_64F:
            image.convertTo(image, CV_8U, 255.0);
            break;
        default:
            image.convertTo(image, CV_8U, 1.0);
            break;
        }
        if (image.channels() == 1)
            cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
        // The rest of the program takes BGR or BGRA only; two channels (grey and alpha) that
        // the codec could not make colour are refused rather than passed on.
        if (image.channels() != 3 && image.channels() != 4) {
            error = kNotAnImage;
            return cv::Mat();
        }
        return image;
    } catch (const cv::Exception& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToLoad;
    }
    return cv::Mat();
}

} // namespace

bool SaveImageFile(const CString& path, const cv::Mat& image, std::string& error) {
    try {
        std::string extension = LowerAscii(Utf16ToUtf8(ExtensionOf(path.Str())));
        if (extension.empty())
            extension = ".png";

        cv::Mat copy = image;
        std::vector<int> params;
        std::vector<uchar> encoded;
        try {
            if (extension == ".jpg" || extension == ".jpeg" || extension == ".bmp") {
                if (copy.channels() == 4) {
                    cv::Mat bgr;
                    cv::cvtColor(image, bgr, cv::COLOR_BGRA2BGR);
                    copy = bgr;
                }
                if (extension != ".bmp")
                    params = {cv::IMWRITE_JPEG_QUALITY, kJpegQuality};
            } else if (extension == ".webp") {
                params = {cv::IMWRITE_WEBP_QUALITY, kWebpQuality};
            }
            const codecs::Calls* codec = codecs::Codecs(error);
            if (!codec)
                return false;
            if (!codec->encode(extension, copy, encoded, params)) {
                error = "OpenCV couldn't encode " + extension + ".";
                return false;
            }
        } catch (const cv::Exception& e) {
            error = e.what();
            return false;
        }

        if (int failure = ReplaceFileContents(NativePath(path), encoded)) {
            error = std::string(kWriteFailed) + " " + WriteFailureReason(failure);
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToSave;
    }
    return false;
}

void PreloadImageCodecs() {
    codecs::PreloadCodecs();
}
