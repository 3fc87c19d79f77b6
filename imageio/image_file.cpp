#include "imageio/image_file.h"

#include "platform/codepage.h"
#include "platform/system.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kOpenFailed[] = "Couldn't open the file.";
const char kNotAnImage[] = "Not an image format OpenCV can read.";
const char kWriteFailed[] = "Couldn't write the file.";
const char kNoMemoryToLoad[] = "Not enough memory to read the image.";
const char kNoMemoryToSave[] = "Not enough memory to write the image.";

constexpr int kJpegQuality = 95;
constexpr int kWebpQuality = 95;

// Closes a descriptor when the scope ends, unless it was closed on purpose.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    bool Close() {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool ReadWholeFile(const std::string& path, std::vector<uchar>& bytes) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    struct stat info {};
    if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve(static_cast<size_t>(info.st_size));

    uchar chunk[1 << 16];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false; // a folder fails here
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
}

// Extension of the last path element, from its last dot; none when the only dot comes first.
std::u16string ExtensionOf(const std::u16string& path) {
    size_t slash = path.find_last_of(u"\\/");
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

bool WriteAll(int fd, const std::vector<uchar>& bytes) {
    const uchar* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Writes into a new file beside the target and renames it over the target only once everything
// is on disk, so a failed save never leaves the old file cut short or half written.
bool ReplaceFileContents(const std::string& path, const std::vector<uchar>& bytes) {
    std::string target = path;
    struct stat info {};
    bool exists = ::stat(target.c_str(), &info) == 0;
    struct stat linkInfo {};
    if (exists && ::lstat(target.c_str(), &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode)) {
        // Write through a link to its file, as writing in place would, and keep the link.
        char* resolved = ::realpath(target.c_str(), nullptr);
        if (!resolved)
            return false;
        target = resolved;
        std::free(resolved);
    }

    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return false;

    static std::atomic<unsigned> counter{0};
    std::minstd_rand random(
        static_cast<unsigned>(::getpid()) * 2654435761u ^
        static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        counter.fetch_add(1));
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.part", static_cast<unsigned>(random()));
        temporary = folder + "." + name.substr(0, 200) + suffix;
        // New files get the usual permissions: 0666 less the umask.
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    FileDescriptor file(fd);

    if (exists) {
        // The replacement keeps the old file's owner and mode where the system lets us; a
        // file system without them still gets the new contents.
        int owned = ::fchown(file.get(), info.st_uid, info.st_gid);
        int moded = ::fchmod(file.get(), info.st_mode & 07777);
        static_cast<void>(owned);
        static_cast<void>(moded);
    }

    bool written = WriteAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    written = file.Close() && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace

cv::Mat LoadImageFile(const CString& path, std::string& error) {
    try {
        std::vector<uchar> bytes;
        if (!ReadWholeFile(NativePath(path), bytes)) {
            error = kOpenFailed;
            return cv::Mat();
        }

        cv::Mat image;
        try {
            image = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
            if (!image.empty() && image.channels() != 4) {
                cv::Mat color = cv::imdecode(bytes, cv::IMREAD_COLOR);
                if (!color.empty())
                    image = color;
            }
        } catch (const cv::Exception& e) {
            error = e.what();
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
            if (!cv::imencode(extension, copy, encoded, params)) {
                error = "OpenCV couldn't encode " + extension + ".";
                return false;
            }
        } catch (const cv::Exception& e) {
            error = e.what();
            return false;
        }

        if (!ReplaceFileContents(NativePath(path), encoded)) {
            error = kWriteFailed;
            return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToSave;
    }
    return false;
}
