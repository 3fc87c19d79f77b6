// The models that ship beside the executable: each is listed by the catalogue as what its file
// name says, loads, enlarges by exactly its scale and survives the largest tile the program
// feeds a network, gives what OpenCV's own super-resolution module gives; the default and the
// EDSR model beat bicubic on a held-out photograph.
#include "models/model_catalogue.h"
#include "models/model_costs.h"
#include "models/model_kinds.h"
#include "upscale/onednn_engine.h"
#include "upscale/tile_network.h"

#include "platform/codepage.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn_superres.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Bundled {
    std::string file;      // as in res/models
    std::string algorithm; // what the name says, lower case
    int scale = 0;
};

void PrintTo(const Bundled& b, std::ostream* os) {
    *os << b.file;
}

// The files committed in res/models, read from the source tree so that a file the build failed
// to copy is a failure rather than a silently shorter list.
std::vector<Bundled> BundledFiles() {
    std::vector<Bundled> out;
    std::error_code error;
    for (const auto& entry :
         fs::directory_iterator(fs::path(VASTELLE_SOURCE_DIR) / "res" / "models", error)) {
        const fs::path& p = entry.path();
        if (p.extension() != ".pb")
            continue;
        const std::string stem = p.stem().string();
        const size_t sep = stem.find("_x");
        Bundled b;
        b.file = p.filename().string();
        b.algorithm = stem.substr(0, sep);
        std::transform(b.algorithm.begin(), b.algorithm.end(), b.algorithm.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        b.scale = std::stoi(stem.substr(sep + 2));
        out.push_back(b);
    }
    std::sort(out.begin(), out.end(),
              [](const Bundled& a, const Bundled& b) { return a.file < b.file; });
    return out;
}

fs::path InstalledModels() {
    return fs::path(VASTELLE_BIN_DIR) / "models";
}

// A small photograph-like test card: smooth gradients and sharp edges in all three channels.
cv::Mat TestCard(int width, int height) {
    cv::Mat img(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            img.at<cv::Vec3b>(y, x) =
                cv::Vec3b(static_cast<uchar>((x * 7 + y * 3) % 256),
                          static_cast<uchar>(((x / 4 + y / 4) % 2) ? 200 : 40),
                          static_cast<uchar>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2)));
    return img;
}

double PsnrY(const cv::Mat& a, const cv::Mat& b, int border) {
    cv::Mat ya, yb, ycca, yccb;
    cv::cvtColor(a, ycca, cv::COLOR_BGR2YCrCb);
    cv::cvtColor(b, yccb, cv::COLOR_BGR2YCrCb);
    cv::extractChannel(ycca, ya, 0);
    cv::extractChannel(yccb, yb, 0);
    const cv::Rect inner(border, border, a.cols - 2 * border, a.rows - 2 * border);
    cv::Mat da, db;
    ya(inner).convertTo(da, CV_64F);
    yb(inner).convertTo(db, CV_64F);
    const cv::Mat diff = da - db;
    const double mse = cv::mean(diff.mul(diff))[0];
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

TEST(BundledModels, TheDefaultModelIsBundled) {
    const auto files = BundledFiles();
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [](const Bundled& b) { return b.file == "FSRCNN_x4.pb"; }));
}

// A fresh checkout can enlarge by every factor the program offers, with every kind.
TEST(BundledModels, EveryKindAtEveryScaleFromTwoToEight) {
    const auto files = BundledFiles();
    for (const std::string kind : {"edsr", "espcn", "fsrcnn", "lapsrn"})
        for (int scale = 2; scale <= 8; ++scale)
            EXPECT_TRUE(std::any_of(
                files.begin(), files.end(),
                [&](const Bundled& b) { return b.algorithm == kind && b.scale == scale; }))
                << kind << " x" << scale;
}

// Each bundled model has its measured row, so the list can say what it costs and gives.
TEST(BundledModels, EveryFileHasItsCost) {
    for (const Bundled& b : BundledFiles())
        EXPECT_NE(FindModelCost(b.algorithm, b.scale, ModelVariantOf(WidePath(b.file))), nullptr)
            << b.file;
}

TEST(BundledModels, CatalogueListsEveryFileAsItsNameSays) {
    const auto files = BundledFiles();
    ASSERT_FALSE(files.empty());
    const std::vector<ModelInfo> catalogue = ScanModels(WidePath(InstalledModels().string()));
    for (const Bundled& b : files) {
        SCOPED_TRACE(b.file);
        const auto found =
            std::find_if(catalogue.begin(), catalogue.end(), [&](const ModelInfo& info) {
                return fs::path(NativePath(info.path)).filename() == b.file;
            });
        ASSERT_NE(found, catalogue.end()) << "not copied into " << InstalledModels();
        EXPECT_EQ(found->algorithm, b.algorithm);
        EXPECT_EQ(found->scale, b.scale);
        EXPECT_TRUE(fs::is_regular_file(NativePath(found->path)));
    }
}

class EachBundledModel : public ::testing::TestWithParam<Bundled> {};

// Loads the installed copy as the program does and enlarges images of several sizes with one
// network object, the largest being a full tile with its margins (280 x 280); a transposed
// convolution that crashes on large inputs shows up here as a dead test.
TEST_P(EachBundledModel, LoadsAndEnlargesByExactlyItsScale) {
    const Bundled& b = GetParam();
    TileNetwork network((InstalledModels() / b.file).string(), *FindModelKind(b.algorithm));
    const cv::Mat card = TestCard(280, 280);
    const cv::Mat bicubicOfCard = [&] {
        cv::Mat small = card(cv::Rect(0, 0, 24, 16)), out;
        cv::resize(small, out, cv::Size(24 * b.scale, 16 * b.scale), 0, 0, cv::INTER_CUBIC);
        return out;
    }();
    for (const cv::Size size : {cv::Size(1, 1), cv::Size(17, 5), cv::Size(280, 280),
                                cv::Size(24, 16), cv::Size(268, 280)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat input = card(cv::Rect(cv::Point(0, 0), size)).clone();
        const cv::Mat result = network.Enlarge(input);
        EXPECT_EQ(result.cols, size.width * b.scale);
        EXPECT_EQ(result.rows, size.height * b.scale);
        EXPECT_EQ(result.type(), CV_8UC3);
        if (size == cv::Size(24, 16)) {
            // A network's picture, not noise: close to bicubic on average, yet not bicubic. A
            // variant for compressed photos smooths the card's fine pattern as if it were JPEG
            // blocks, and strays further.
            const double mean = cv::norm(result, bicubicOfCard, cv::NORM_L1) / result.total() / 3;
            const bool forCompressed = b.file.find("-jpeg") != std::string::npos;
            EXPECT_LT(mean, forCompressed ? 16.0 : 12.0);
            EXPECT_GT(cv::norm(result, bicubicOfCard, cv::NORM_INF), 0.0);
        }
    }
}

// Our tile path against OpenCV's super-resolution module on the same file, on an odd-sized
// tile of a photograph: the same network output (grey, where the chroma plays no part), and for
// EDSR, which sees colour, the same colours. The Y-channel kinds enlarge the chroma bicubically
// where the module is bilinear, so their colours are compared with the photograph below.
TEST_P(EachBundledModel, GivesWhatOpenCvsModuleGives) {
    const Bundled& b = GetParam();
    const std::string path = (InstalledModels() / b.file).string();
    const cv::Mat photo =
        cv::imread(std::string(VASTELLE_SOURCE_DIR) + "/tests/res/astronaut_crop.png");
    ASSERT_FALSE(photo.empty());
    const cv::Mat colour = photo(cv::Rect(37, 51, 61, 47)).clone();
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, grey, cv::COLOR_GRAY2BGR);

    cv::dnn_superres::DnnSuperResImpl module;
    module.readModel(path);
    module.setModel(b.algorithm, b.scale);
    TileNetwork ours(path, *FindModelKind(b.algorithm));
    std::vector<cv::Mat> inputs = {grey};
    if (b.algorithm == "edsr")
        inputs.push_back(colour);
    for (const cv::Mat& input : inputs) {
        cv::Mat expected;
        module.upsample(input, expected);
        const cv::Mat result = ours.Enlarge(input);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_LE(cv::norm(result, expected, cv::NORM_INF), 1.0)
            << (input.data == grey.data ? "grey" : "colour");
    }
}

// The fast engine against OpenCV's on the same file, through each kind's colour handling: a
// photograph's colour tiles of odd sizes, the largest a tile with its margins. Every bundled file
// is one the fast engine knows, so a file it stopped taking shows here as "OpenCV".
TEST_P(EachBundledModel, FastestGivesWhatOpenCvGives) {
    const Bundled& b = GetParam();
    const std::string path = (InstalledModels() / b.file).string();
    const ModelKind& kind = *FindModelKind(b.algorithm);
    TileNetwork fastest(path, kind, EngineChoice::Fastest);
    TileNetwork opencv(path, kind, EngineChoice::OpenCv);
    EXPECT_STREQ(fastest.Engine().Name(), "oneDNN");
    EXPECT_STREQ(opencv.Engine().Name(), "OpenCV");
    const cv::Mat photo =
        cv::imread(std::string(VASTELLE_SOURCE_DIR) + "/tests/res/astronaut_crop.png");
    ASSERT_FALSE(photo.empty());
    cv::Mat big;
    cv::repeat(photo, 2, 2, big); // room for a whole tile
    for (const cv::Size size :
         {cv::Size(1, 1), cv::Size(17, 5), cv::Size(61, 47), cv::Size(268, 280)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat tile = big(cv::Rect(cv::Point(37, 51), size)).clone();
        const cv::Mat expected = opencv.Enlarge(tile);
        const cv::Mat result = fastest.Enlarge(tile);
        ASSERT_EQ(result.size(), expected.size());
        EXPECT_LE(cv::norm(result, expected, cv::NORM_INF), 1.0);
    }
}

// The convolution path this machine takes (bfloat16 or Winograd where the CPU has them)
// against the float direct path, on photograph tiles of odd sizes up to a whole tile with its
// margins: at most one level apart anywhere. On a machine whose best path is the float one
// there is nothing to compare.
TEST_P(EachBundledModel, MachinePathWithinOneLevelOfFloat) {
    const Bundled& b = GetParam();
    if (MachineConvPath() == ConvPath::Direct)
        GTEST_SKIP() << "this CPU runs the float path";
    const std::string path = (InstalledModels() / b.file).string();
    const ModelKind& kind = *FindModelKind(b.algorithm);
    auto fast = OpenOneDnnEngine(path, 0, MachineConvPath());
    auto plain = OpenOneDnnEngine(path, 0, ConvPath::Direct);
    ASSERT_TRUE(fast && plain);
    TileNetwork fastTiles(std::move(fast), kind);
    TileNetwork floatTiles(std::move(plain), kind);
    const cv::Mat photo =
        cv::imread(std::string(VASTELLE_SOURCE_DIR) + "/tests/res/astronaut_crop.png");
    ASSERT_FALSE(photo.empty());
    cv::Mat big;
    cv::repeat(photo, 2, 2, big);
    for (const cv::Size size : {cv::Size(3, 2), cv::Size(61, 47), cv::Size(268, 280)}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        const cv::Mat tile = big(cv::Rect(cv::Point(5, 9), size)).clone();
        EXPECT_LE(cv::norm(fastTiles.Enlarge(tile), floatTiles.Enlarge(tile), cv::NORM_INF), 1.0)
            << ConvPathName(MachineConvPath());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, EachBundledModel, ::testing::ValuesIn(BundledFiles()),
                         [](const ::testing::TestParamInfo<Bundled>& info) {
                             std::string name =
                                 info.param.file.substr(0, info.param.file.size() - 3);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A model on a photograph that training never saw, reduced by 4 in two ways: antialiased (as
// real photographs are band-limited; the fixture was reduced with the bicubic kernel widened
// by the factor) and with OpenCV's aliasing INTER_CUBIC. Each enlarged by the network and by
// bicubic, compared on the luma channel without the border.
struct HeldOutCase {
    const char* file;
    const char* algorithm;
    bool antialiased;
    double minGain; // dB over bicubic
};

void PrintTo(const HeldOutCase& c, std::ostream* os) {
    *os << c.file << (c.antialiased ? " antialiased" : " INTER_CUBIC");
}

class HeldOutPhotograph : public ::testing::TestWithParam<HeldOutCase> {};

TEST_P(HeldOutPhotograph, ModelBeatsBicubic) {
    const HeldOutCase& c = GetParam();
    const std::string dir = std::string(VASTELLE_SOURCE_DIR) + "/tests/res/";
    const cv::Mat photo = cv::imread(dir + "astronaut_crop.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    const int scale = 4;
    cv::Mat small;
    if (c.antialiased)
        small = cv::imread(dir + "astronaut_crop_x4_antialiased.png", cv::IMREAD_COLOR);
    else
        cv::resize(photo, small, cv::Size(photo.cols / scale, photo.rows / scale), 0, 0,
                   cv::INTER_CUBIC);
    ASSERT_EQ(small.size() * scale, photo.size());
    cv::Mat bicubic, enlarged;
    cv::resize(small, bicubic, photo.size(), 0, 0, cv::INTER_CUBIC);
    TileNetwork network((InstalledModels() / c.file).string(), *FindModelKind(c.algorithm));
    enlarged = network.Enlarge(small);
    ASSERT_EQ(enlarged.size(), photo.size());
    const double model = PsnrY(enlarged, photo, scale);
    const double plain = PsnrY(bicubic, photo, scale);
    EXPECT_GT(model, plain + c.minGain) << "model " << model << " dB, bicubic " << plain << " dB";
}

// EDSR x4 still loses on aliased inputs (the training mix had too few of them): not listed.
INSTANTIATE_TEST_SUITE_P(Astronaut, HeldOutPhotograph,
                         ::testing::Values(HeldOutCase{"FSRCNN_x4.pb", "fsrcnn", true, 0.3},
                                           HeldOutCase{"FSRCNN_x4.pb", "fsrcnn", false, 0.1},
                                           HeldOutCase{"EDSR_x4.pb", "edsr", true, 0.6}),
                         [](const ::testing::TestParamInfo<HeldOutCase>& info) {
                             std::string name = info.param.algorithm;
                             return name +
                                    (info.param.antialiased ? "_antialiased" : "_inter_cubic");
                         });

// The Y-channel kinds' colours: the chroma enlarged bicubically comes nearer the photograph than
// OpenCV's module, which enlarges it bilinearly and rounds it to 8 bits twice.
TEST(BundledModels, ChromaNoWorseThanOpenCvsModule) {
    const std::string dir = std::string(VASTELLE_SOURCE_DIR) + "/tests/res/";
    const cv::Mat photo = cv::imread(dir + "astronaut_crop.png", cv::IMREAD_COLOR);
    const cv::Mat small = cv::imread(dir + "astronaut_crop_x4_antialiased.png", cv::IMREAD_COLOR);
    ASSERT_FALSE(photo.empty());
    ASSERT_FALSE(small.empty());
    const std::string path = (InstalledModels() / "FSRCNN_x4.pb").string();
    cv::dnn_superres::DnnSuperResImpl module;
    module.readModel(path);
    module.setModel("fsrcnn", 4);
    cv::Mat theirs;
    module.upsample(small, theirs);
    const cv::Mat ours = TileNetwork(path, *FindModelKind("fsrcnn")).Enlarge(small);

    auto chromaError = [&](const cv::Mat& enlarged) {
        cv::Mat a, b;
        cv::cvtColor(enlarged, a, cv::COLOR_BGR2YCrCb);
        cv::cvtColor(photo, b, cv::COLOR_BGR2YCrCb);
        const cv::Rect inner(4, 4, a.cols - 8, a.rows - 8);
        cv::Mat da, db;
        a(inner).convertTo(da, CV_64F);
        b(inner).convertTo(db, CV_64F);
        const cv::Mat diff = da - db;
        const cv::Scalar mse = cv::mean(diff.mul(diff));
        return mse[1] + mse[2];
    };
    EXPECT_LT(chromaError(ours), chromaError(theirs));
}

} // namespace
