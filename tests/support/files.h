// Fixtures for tests that read and write files: a temporary folder removed with all it holds,
// file bytes, and photo-like images. No window: every test program may use them.
#pragma once

#include <opencv2/core.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace vtest {

// A fresh folder under the system's temporary folder, removed (made writable first) when the
// object goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "vastelle");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::vector<unsigned char> ReadBytes(const std::filesystem::path& file);
void WriteBytes(const std::filesystem::path& file, const std::vector<unsigned char>& bytes);

// Same size, type and pixels.
bool SameImage(const cv::Mat& a, const cv::Mat& b);

// Smooth shading, hard edges and fine noise, like a small photograph; always the same for the
// same size. With 4 channels the alpha has holes and steps, so a lost or blended alpha shows.
cv::Mat PhotoLike(int width, int height, int channels = 3);

} // namespace vtest
