/*
 * Gives tests a disposable folder, whole-file byte access, exact image comparison and repeatable
 * synthetic pictures. A TempFolder creates its directory on construction and deletes the tree on
 * destruction, so paths built from it are good only while it lives. The picture generator draws
 * from a fixed seed, which lets separate calls with equal arguments be compared pixel for pixel.
 */
#include "tests/support/files.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

namespace vtest {

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp writes the unique name over the six X's in place, so it needs a writable buffer,
    // which then holds the real path.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder in " +
                                 fs::temp_directory_path().string());
    m_path = pattern;
}

TempFolder::~TempFolder() {
    // Tests take rights away to make writes fail; the folder must still go.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(m_path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
        // Rights are added before the increment that enters the directory. Symlinks are skipped
        // because changing permissions would follow them to their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The error code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(m_path, ignored);
}

std::vector<unsigned char> ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    // Stream buffer iterators keep whitespace bytes; a file that cannot be opened gives an empty
    // vector.
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& file, const std::vector<unsigned char>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

bool SameImage(const cv::Mat& a, const cv::Mat& b) {
    // Size and type come first because cv::norm throws on a mismatch; two empty images of one type
    // count as equal.
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

cv::Mat PhotoLike(int width, int height, int channels) {
    cv::Mat image(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>(40 + x * 150 / std::max(1, width)),
                          static_cast<uchar>(60 + y * 120 / std::max(1, height)),
                          static_cast<uchar>(128 + 60 * std::sin((x + 2 * y) * 0.07)));
        }
    }
    cv::circle(image, {width / 3, height / 2}, std::max(2, height / 4), {20, 220, 90}, -1);
    cv::line(image, {0, height - 1}, {width - 1, 0}, {250, 250, 250}, 3);
    cv::Mat noise(image.size(), CV_8UC3);
    cv::RNG rng(7);
    // The noise is unsigned, so negative samples saturate to 0 and it only ever brightens.
    rng.fill(noise, cv::RNG::NORMAL, 0, 6);
    image += noise;
    if (channels == 4) {
        cv::Mat alpha(height, width, CV_8UC1);
        for (int y = 0; y < height; ++y) {
            // Cells of 7 by 5 pixels form diagonal bands, every third transparent: on row 0, x
            // from 0 to 6 gives 0, while x = 7 gives 7.
            for (int x = 0; x < width; ++x)
                alpha.at<uchar>(y, x) =
                    ((x / 7 + y / 5) % 3 == 0) ? 0 : static_cast<uchar>(x % 256);
        }
        cv::Mat bgra;
        cv::cvtColor(image, bgra, cv::COLOR_BGR2BGRA);
        cv::insertChannel(alpha, bgra, 3);
        return bgra;
    }
    return image;
}

} // namespace vtest
