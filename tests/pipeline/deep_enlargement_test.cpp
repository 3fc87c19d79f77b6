// A 16-bit photograph through the pipeline as both front ends run it: read from a real file,
// enlarged, reduced to a size between scales, saved with its metadata; the files judged as other
// programs read them.
#include "imageio/image_file.h"
#include "pipeline/enlarge.h"
#include "pipeline/enlargement_plan.h"
#include "pipeline/memory_need.h"
#include "platform/codepage.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

const char kAdobeRgb[] = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

using vtest::Shell;

// Smooth gradients whose samples fall between the 8-bit levels, as a raw photograph's do.
cv::Mat DeepPhoto(int width, int height) {
    cv::Mat image(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at<cv::Vec3w>(y, x) =
                cv::Vec3w(static_cast<ushort>(2000 + x * 611 + y * 7),
                          static_cast<ushort>(9000 + y * 797 + x * 3),
                          static_cast<ushort>(30000 + 20000 * std::sin((x + 2 * y) * 0.05) + x));
    return image;
}

// The fewest distinct values any channel of the file has, as ImageMagick reads it.
int FewestLevels(const fs::path& file) {
    std::istringstream counts(
        Shell("/usr/bin/convert '" + file.string() + "' -separate -format '%k\\n' info:"));
    int fewest = 1 << 30, levels = 0, channels = 0;
    while (counts >> levels) {
        fewest = std::min(fewest, levels);
        ++channels;
    }
    EXPECT_EQ(channels, 3);
    return fewest;
}

// A 16-bit PNG comes out 16-bit in PNG and TIFF, with more than 1,024 levels a channel, and
// 8-bit in JPEG; its profile, print resolution and EXIF (the signature) go along.
TEST(DeepEnlargement, SixteenBitPngKeepsItsDepthWhereTheFormatDoes) {
    vtest::TempFolder folder("deep");
    ImageMetadata metadata;
    metadata.icc = vtest::ReadBytes(kAdobeRgb);
    metadata.dpiX = metadata.dpiY = 300;
    const fs::path sourceFile = folder.path() / "photo.png";
    std::string error;
    ASSERT_EQ(SaveImageFile(WidePath(sourceFile.string()), DeepPhoto(96, 64), metadata,
                            SaveOptions(), error),
              SaveStatus::Saved)
        << error;

    const ImageFile source = LoadImageFile(WidePath(sourceFile.string()), error);
    ASSERT_EQ(source.pixels.type(), CV_16UC3) << error;
    EnlargeRequest request;
    request.source = SourceFactsOf(source.pixels, source.format);
    request.model.path = WidePath(std::string(VASTELLE_TEST_MODELS_DIR) + "/FSRCNN_x2.pb");
    request.model.algorithm = "fsrcnn";
    request.model.scale = 2;
    request.model.label = u"FSRCNN \u00D72";
    request.size.factor = 1.5; // the reduction works on 16 bits too
    EnlargePlan plan;
    ASSERT_TRUE(PlanEnlargement(request, {request.model}, plan, error)) << error;
    EXPECT_EQ(plan.sampleBytes, 2);
    const cv::Mat result = RunEnlargement(source.pixels, plan, {});
    ASSERT_EQ(result.type(), CV_16UC3);
    ASSERT_EQ(result.size(), cv::Size(144, 96));

    struct Case {
        const char* name;
        const char* depth; // as ImageMagick reads the file
        bool manyLevels;
    };
    for (const Case& c :
         {Case{"out.png", "16", true}, Case{"out.tif", "16", true}, Case{"out.jpg", "8", false}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / c.name;
        const SavedResult saved =
            SaveResult(WidePath(file.string()), result, source.metadata, SaveOptions(), u"FSRCNN");
        ASSERT_EQ(saved.status, SaveStatus::Saved) << saved.error;
        EXPECT_EQ(Shell("/usr/bin/identify -format '%z %wx%h' '" + file.string() + "'"),
                  std::string(c.depth) + " 144x96");
        if (c.manyLevels)
            EXPECT_GT(FewestLevels(file), 1024);
        else
            EXPECT_LE(FewestLevels(file), 256);
        EXPECT_EQ(
            Shell("exiftool -s -s -s -Software '" + file.string() + "'").rfind("Vastelle ", 0), 0u);
        const ImageFile back = LoadImageFile(WidePath(file.string()), error);
        ASSERT_FALSE(back.pixels.empty()) << error;
        EXPECT_EQ(back.pixels.depth(), c.manyLevels ? CV_16U : CV_8U);
        EXPECT_EQ(back.metadata.icc, metadata.icc);
        EXPECT_NEAR(back.metadata.dpiX, 300, 0.5);
    }
    EXPECT_NE(
        Shell("pngcheck -v '" + (folder.path() / "out.png").string() + "'").find("48-bit RGB"),
        std::string::npos);
}

// Memory is counted at two bytes a sample for a 16-bit result; the view's copies stay 8-bit.
TEST(DeepEnlargement, MemoryCountsTwoBytesASample) {
    EnlargeRequest request;
    uchar pixel[6] = {};
    request.source = SourceFactsOf(cv::Mat(3000, 4000, CV_8UC3, pixel, 0), ImageFormat::Png);
    request.model.algorithm = "fsrcnn";
    request.model.scale = 4;
    EnlargePlan eight, deep;
    std::string error;
    ASSERT_TRUE(PlanEnlargement(request, {request.model}, eight, error));
    request.source = SourceFactsOf(cv::Mat(3000, 4000, CV_16UC3, pixel, 0), ImageFormat::Png);
    ASSERT_TRUE(PlanEnlargement(request, {request.model}, deep, error));
    EXPECT_EQ(deep.sampleBytes, 2);
    // 192 megapixels of three more bytes each, at least, besides the file's share.
    const double more = NeededBytes(deep, false) - NeededBytes(eight, false);
    EXPECT_GT(more, 3 * 192e6);
    EXPECT_NEAR(NeededBytes(deep, true) - NeededBytes(eight, true), 3 * 12e6 + 3 * 192e6, 1e6);
    EXPECT_TRUE(FitsLimit(eight, NeededBytes(eight, false) + 1, 0));
    EXPECT_FALSE(FitsLimit(deep, NeededBytes(eight, false) + 1, 0));
}

} // namespace
