// Peak resident memory of reading and writing image files, against the files' own bytes.
//
//   bench_imageio [--megapixels 24]
//
// Saving: a photo-like picture saved as PNG and JPEG with a camera's metadata (a profile, EXIF,
// XMP) and without; the figure is the peak's growth during SaveImageFile per byte of the file
// written, and the difference is what attaching the metadata costs. Opening: an 8 x 8 PNG
// followed by 1.5 GB (a sparse file, so nothing is written); the figure is the peak's growth
// during LoadImageFile per byte of the file.
#include "bench/support/measure.h"
#include "imageio/image_file.h"
#include "platform/codepage.h"

#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using bench::StatusKb;

std::vector<unsigned char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// The peak's growth over the current resident size while `work` runs, in kB.
template <typename Work> long PeakGrowthKb(Work work) {
    bench::ResetPeak();
    const long before = StatusKb("VmRSS");
    work();
    return StatusKb("VmHWM") - before;
}

} // namespace

// Child: saves the picture once as `extension`, with or without metadata, and prints
// "ok <peak growth kB> <file bytes>" (each run in a process of its own, so what an earlier run
// freed does not hide this one's peak).
int SaveChild(int megapixels, const std::string& extension, bool withMetadata,
              const fs::path& folder) {
    const int width = static_cast<int>(std::sqrt(megapixels * 1e6 * 3 / 2));
    const cv::Mat photo = bench::PhotoLike(width, width * 2 / 3);
    ImageMetadata camera;
    camera.icc = ReadAll("/usr/share/color/icc/colord/AdobeRGB1998.icc");
    // EXIF with one tag, and an XMP packet of 40 KB: what a camera and an editor leave.
    camera.exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x0f, 0x01, 2,   0,   6,   0,
                   0,   0,   26, 0, 0, 0, 0, 0, 0, 0, 'C',  'a',  'n', 'o', 'n', 0};
    camera.xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                 "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                 "rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description>" +
                 std::string(40000, 'x') +
                 "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    const std::string out = (folder / ("out" + extension)).string();
    std::string error;
    PreloadImageCodecs();
    const long kb = PeakGrowthKb([&] {
        SaveImageFile(WidePath(out), photo, withMetadata ? camera : ImageMetadata(), SaveOptions(),
                      error);
    });
    if (!error.empty()) {
        std::printf("error %s\n", error.c_str());
        return 0;
    }
    std::printf("ok %ld %llu\n", kb, static_cast<unsigned long long>(fs::file_size(out)));
    return 0;
}

int main(int argc, char** argv) {
    int megapixels = 24;
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--megapixels"))
            megapixels = std::atoi(argv[i + 1]);
    if (argc == 6 && !std::strcmp(argv[1], "--child"))
        return SaveChild(std::atoi(argv[2]), argv[3], argv[4][0] == '1', argv[5]);
    const fs::path folder =
        fs::temp_directory_path() / ("bench-imageio-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    std::printf("saving a %d-megapixel picture: peak growth per byte written\n", megapixels);
    for (const char* extension : {".png", ".jpg"}) {
        double perByte[2] = {};
        for (int withMetadata = 0; withMetadata < 2; ++withMetadata) {
            const bench::ChildRun run =
                bench::RunSelf({"--child", std::to_string(megapixels), extension,
                                std::to_string(withMetadata), folder.string()},
                               0);
            long kb = 0;
            unsigned long long bytes = 0;
            if (!run.exited || std::sscanf(run.output.c_str(), "ok %ld %llu", &kb, &bytes) != 2) {
                std::printf("  %s: %s%s\n", extension, run.Failure().c_str(), run.output.c_str());
                return 1;
            }
            perByte[withMetadata] = kb * 1024.0 / static_cast<double>(bytes);
        }
        std::printf("  %s  without metadata %.2f, with %.2f: attaching adds %.2f x the file\n",
                    extension, perByte[0], perByte[1], perByte[1] - perByte[0]);
    }
    const fs::path padded = folder / "padded.png";
    std::vector<unsigned char> small;
    cv::imencode(".png", cv::Mat(8, 8, CV_8UC3, cv::Scalar(1, 2, 3)), small);
    std::ofstream(padded, std::ios::binary)
        .write(reinterpret_cast<const char*>(small.data()),
               static_cast<std::streamsize>(small.size()));
    fs::resize_file(padded, std::uintmax_t(3) << 29);
    std::string error;
    const long kb = PeakGrowthKb([&] { LoadImageFile(WidePath(padded.string()), error); });
    std::printf("opening an 8 x 8 PNG followed by 1.5 GB: peak growth %s, %.3f x the file%s%s\n",
                bench::Mb(static_cast<double>(kb)).c_str(),
                kb * 1024.0 / static_cast<double>(fs::file_size(padded)), error.empty() ? "" : "; ",
                error.c_str());
    fs::remove_all(folder);
    return 0;
}
