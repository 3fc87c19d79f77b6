// Each image type that the menu entry offers the program for is one the program's reader opens:
// a small picture of that type, written by ImageMagick, loads at its size.
#include "imageio/image_file.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Takes the types from the first line that starts with "MimeType=". If the file cannot be opened
// or has no such line, the list comes back empty, and the caller's first assertion reports that.
std::vector<std::string> DesktopMimeTypes() {
    std::ifstream in(VASTELLE_DESKTOP_FILE);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MimeType=", 0) != 0)
            continue;
        std::vector<std::string> types;
        // The nine characters skipped are "MimeType=" itself. Empty pieces are dropped below, so
        // "image/png;;image/bmp;" gives two types.
        std::stringstream list(line.substr(9));
        std::string type;
        while (std::getline(list, type, ';'))
            if (!type.empty())
                types.push_back(type);
        return types;
    }
    return {};
}

TEST(DesktopEntry, EveryClaimedImageTypeOpens) {
    // ImageMagick's name for each type the entry may claim.
    const std::map<std::string, std::string> writers = {
        {"image/png", "png"},
        {"image/jpeg", "jpeg"},
        {"image/bmp", "bmp"},
        {"image/webp", "webp"},
        {"image/tiff", "tiff"},
        {"image/heif", "heic"},
        {"image/heic", "heic"},
        {"image/avif", "avif"},
        {"image/jxl", "jxl"},
        {"image/jp2", "jp2"},
        {"image/x-portable-bitmap", "pbm"},
        {"image/x-portable-graymap", "pgm"},
        {"image/x-portable-pixmap", "ppm"},
        {"image/x-portable-anymap", "pnm"},
        {"image/vnd.radiance", "hdr"},
    };
    const auto types = DesktopMimeTypes();
    ASSERT_FALSE(types.empty()) << "no MimeType line in " << VASTELLE_DESKTOP_FILE;

    const fs::path folder = fs::temp_directory_path() / ("mime-" + std::to_string(getpid()));
    fs::create_directories(folder);
    for (const auto& type : types) {
        SCOPED_TRACE(type);
        auto writer = writers.find(type);
        ASSERT_NE(writer, writers.end()) << "no sample writer for this type";
        const fs::path file = folder / ("sample." + writer->second);
        // ImageMagick writes no JPEG XL here: libjxl's own encoder does, from a PNG.
        const bool jxl = writer->second == "jxl";
        const std::string command =
            "/usr/bin/convert -size 12x8 gradient:red-blue " +
            (jxl ? "png:" + file.string() + ".png && cjxl -d 0 " + file.string() + ".png "
                 : writer->second + ":") +
            file.string() + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::string error;
        cv::Mat image = LoadImageFile(CString(Utf8ToUtf16(file.string())), error).pixels;
        EXPECT_EQ(image.cols, 12) << error;
        EXPECT_EQ(image.rows, 8) << error;
    }
    fs::remove_all(folder);
}

} // namespace
