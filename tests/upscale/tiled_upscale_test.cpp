// Tiled enlargement against the whole-image run on the test networks: the tile plan, every output
// pixel written once, alpha, lanes, progress, the stop flag, and models that fail early.
#include "upscale/tiled_upscale.h"

#include "upscale/model_scale.h"
#include "upscale/tile_network.h"

#include "platform/codepage.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::PhotoLike;
using vtest::SameImage;
using vtest::TempFolder;

using Calls = std::vector<std::pair<int, int>>;

ModelInfo Model(const fs::path& file, const std::string& algorithm, int scale) {
    ModelInfo model;
    model.path = WidePath(file.string());
    model.algorithm = algorithm;
    model.scale = scale;
    return model;
}

fs::path TestModel(const std::string& name) {
    return fs::path(VASTELLE_TEST_MODELS_DIR) / name;
}
fs::path PublicModel(const std::string& name) {
    return fs::path(VASTELLE_PUBLIC_MODELS_DIR) / name;
}

TEST(PlanTiles, WorkedExample) {
    std::vector<TileRect> tiles = PlanTiles(600, 300, 2);
    const std::vector<std::vector<cv::Rect>> expected = {
        // source rectangle, crop, target; the edge tiles read further in, all 280 x 280
        {{0, 0, 280, 280}, {0, 0, 512, 512}, {0, 0, 512, 512}},
        {{244, 0, 280, 280}, {24, 0, 512, 512}, {512, 0, 512, 512}},
        {{320, 0, 280, 280}, {384, 0, 176, 512}, {1024, 0, 176, 512}},
        {{0, 20, 280, 280}, {0, 472, 512, 88}, {0, 512, 512, 88}},
        {{244, 20, 280, 280}, {24, 472, 512, 88}, {512, 512, 512, 88}},
        {{320, 20, 280, 280}, {384, 472, 176, 88}, {1024, 512, 176, 88}},
    };
    ASSERT_EQ(tiles.size(), expected.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tiles[i].source, expected[i][0]);
        EXPECT_EQ(tiles[i].crop, expected[i][1]);
        EXPECT_EQ(tiles[i].target, expected[i][2]);
    }
}

TEST(PlanTiles, EdgeColumns) {
    // 257 x 257, too small for a whole tile with margins: the right column is one pixel wide and
    // reads the 12 pixels before it.
    std::vector<TileRect> tiles = PlanTiles(257, 257, 3);
    ASSERT_EQ(tiles.size(), 4u);
    EXPECT_EQ(tiles[1].tile, cv::Rect(256, 0, 1, 256));
    EXPECT_EQ(tiles[1].source, cv::Rect(244, 0, 13, 257));
    EXPECT_EQ(tiles[1].crop, cv::Rect(36, 0, 3, 768));
    EXPECT_EQ(tiles[3].source, cv::Rect(244, 244, 13, 13));

    // 512 wide: the second column has no right margin, so it reads 24 pixels to its left; 100
    // high has no room for a whole tile.
    tiles = PlanTiles(512, 100, 2);
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[1].source, cv::Rect(232, 0, 280, 100));
    EXPECT_EQ(tiles[1].crop, cv::Rect(48, 0, 512, 200));

    // Up to 256 x 256: one tile, the whole image, no margin.
    tiles = PlanTiles(256, 200, 4);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].source, cv::Rect(0, 0, 256, 200));
    EXPECT_EQ(tiles[0].crop, cv::Rect(0, 0, 1024, 800));
}

TEST(PlanTiles, EveryOutputPixelOnceAndInputsStaySmall) {
    const cv::Size sizes[] = {{1, 1}, {256, 256}, {257, 1}, {13, 700}, {769, 530}, {1030, 260}};
    for (cv::Size size : sizes) {
        for (int scale : {2, 3, 8}) {
            SCOPED_TRACE(::testing::Message() << size << " x" << scale);
            std::vector<TileRect> tiles = PlanTiles(size.width, size.height, scale);
            int columns = (size.width + 255) / 256, rows = (size.height + 255) / 256;
            ASSERT_EQ(static_cast<int>(tiles.size()), columns * rows);

            cv::Mat hits = cv::Mat::zeros(size.height * scale, size.width * scale, CV_8UC1);
            const cv::Rect image(0, 0, size.width, size.height);
            for (const TileRect& t : tiles) {
                ASSERT_EQ(t.source & image, t.source);
                ASSERT_LE(t.source.width, 280);
                ASSERT_LE(t.source.height, 280);
                // The crop is the tile proper, inside the enlarged source rectangle.
                ASSERT_EQ(t.crop.size(), t.target.size());
                ASSERT_EQ(t.crop.tl() + t.source.tl() * scale, t.target.tl());
                ASSERT_EQ(t.crop & cv::Rect({}, t.source.size() * scale), t.crop);
                hits(t.target) += 1;
            }
            double low, high;
            cv::minMaxLoc(hits, &low, &high);
            EXPECT_EQ(low, 1);
            EXPECT_EQ(high, 1);
        }
    }
}

TEST(NarrowModelPath, TheFileSystemsBytes) {
    // There are no short names here, so the long path is converted as it stands, byte for byte.
    for (const char* path : {"/opt/Modèles ×/FSRCNN_x4.pb", "/opt/Mod\xE8les\\x/FSRCNN_x4.pb"})
        EXPECT_EQ(NarrowModelPath(WidePath(path)), path);
}

struct NetworkCase {
    fs::path file;
    std::string algorithm;
    int scale;
    bool fast; // runs on oneDNN; else on OpenCV
};

// The test ESPCN's bicubic transposed convolution (kernel 12, stride 3) pads unevenly, which
// the fast engine leaves to OpenCV, as it does the published files.
std::vector<NetworkCase> Networks() {
    std::vector<NetworkCase> cases = {{TestModel("FSRCNN_x2.pb"), "fsrcnn", 2, true},
                                      {TestModel("FSRCNN_x4.pb"), "fsrcnn", 4, true},
                                      {TestModel("ESPCN_x3.pb"), "espcn", 3, false},
                                      {TestModel("LapSRN_x4.pb"), "lapsrn", 4, true},
                                      {TestModel("EDSR_x2.pb"), "edsr", 2, true}};
    if (fs::is_directory(VASTELLE_PUBLIC_MODELS_DIR)) {
        cases.push_back({PublicModel("FSRCNN_x2.pb"), "fsrcnn", 2, false});
        cases.push_back({PublicModel("ESPCN_x3.pb"), "espcn", 3, false});
    }
    return cases;
}

// Networks that look less than 12 source pixels around give the same pixels tiled as in one
// whole-image run. 280 x 270 is four tiles yet small enough to run whole safely.
TEST(UpscaleImage, TiledMatchesWholeImage) {
    if (!fs::is_directory(VASTELLE_PUBLIC_MODELS_DIR))
        std::cout << "public models not found; checking the test networks only\n";
    const cv::Mat source = PhotoLike(280, 270);
    const cv::Mat before = source.clone();
    for (const NetworkCase& c : Networks()) {
        SCOPED_TRACE(c.file.string());
        ASSERT_TRUE(fs::is_regular_file(c.file));
        TileNetwork network(c.file.string(), *FindModelKind(c.algorithm));
        EXPECT_STREQ(network.Engine().Name(), c.fast ? "oneDNN" : "OpenCV");
        const cv::Mat whole = network.Enlarge(source);

        Calls calls;
        cv::Mat tiled =
            UpscaleImage(source, Model(c.file, c.algorithm, c.scale), [&](int done, int total) {
                calls.push_back({done, total});
            });
        EXPECT_EQ(tiled.type(), CV_8UC3);
        EXPECT_EQ(tiled.size(), cv::Size(280 * c.scale, 270 * c.scale));
        // At x3 the chroma's bicubic weights are computed from positions that differ between a
        // tile and the whole picture by a few units in the last place; oneDNN picks kernels by
        // the input's size, which sum in another order: a level at most, rarely (5 values in
        // 3.6 million for FSRCNN x4).
        EXPECT_LE(cv::norm(tiled, whole, cv::NORM_INF), c.scale == 3 || c.fast ? 1.0 : 0.0);
        cv::Mat differs;
        cv::compare(tiled.reshape(1), whole.reshape(1), differs, cv::CMP_NE);
        EXPECT_LT(cv::countNonZero(differs), static_cast<int>(differs.total() / 1000));
        EXPECT_EQ(calls, (Calls{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));

        cv::Mat quiet = UpscaleImage(source, Model(c.file, c.algorithm, c.scale), {});
        EXPECT_TRUE(SameImage(quiet, tiled));
    }
    EXPECT_TRUE(SameImage(source, before));
}

TEST(UpscaleImage, WorkedExampleProgress) {
    Calls calls;
    cv::Mat result =
        UpscaleImage(PhotoLike(600, 300), Model(TestModel("FSRCNN_x2.pb"), "fsrcnn", 2),
                     [&](int done, int total) {
                         calls.push_back({done, total});
                     });
    EXPECT_EQ(result.size(), cv::Size(1200, 600));
    EXPECT_EQ(calls, (Calls{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));

    calls.clear();
    result = UpscaleImage(PhotoLike(40, 30), Model(TestModel("ESPCN_x3.pb"), "espcn", 3),
                          [&](int done, int total) {
                              calls.push_back({done, total});
                          });
    EXPECT_EQ(result.size(), cv::Size(120, 90));
    EXPECT_EQ(calls, (Calls{{0, 1}, {1, 1}}));
}

// An antialiased cut-out edge: a disc and a bar, as coverage of a drawing eight times finer than
// `size`.
cv::Mat CutOutMask(cv::Size size) {
    constexpr int fine = 8;
    cv::Mat drawn(size * fine, CV_8UC1, cv::Scalar(0));
    cv::circle(drawn, cv::Point(size.width * fine / 3, size.height * fine / 2),
               size.height * fine * 2 / 5, cv::Scalar(255), cv::FILLED);
    cv::line(drawn, cv::Point(size.width * fine / 2, size.height * fine / 5),
             cv::Point(size.width * fine - 40, size.height * fine * 4 / 5), cv::Scalar(255),
             5 * fine);
    cv::Mat mask;
    cv::resize(drawn, mask, size, 0, 0, cv::INTER_AREA);
    return mask;
}

// A kind that sees colour and one that sees brightness.
const std::pair<const char*, const char*> kColourAndLumaModels[] = {{"EDSR_x2.pb", "edsr"},
                                                                    {"FSRCNN_x2.pb", "fsrcnn"}};

fs::path BundledModel(const std::string& name) {
    return fs::path(VASTELLE_SOURCE_DIR) / "res/models" / name;
}

// Every kind's network draws a cut-out's edge nearer the edge drawn at the large size than
// bicubic does, across tile seams; the colours are what the network makes of them alone.
TEST(UpscaleImage, AlphaIsEnlargedByTheNetworkSharperThanBicubic) {
    const cv::Size size(300, 90); // two tiles across
    const cv::Mat truth = CutOutMask(size * 2);
    cv::Mat alpha;
    cv::resize(truth, alpha, size, 0, 0, cv::INTER_AREA);
    const cv::Mat colour = PhotoLike(size.width, size.height);
    cv::Mat source;
    cv::merge(std::vector<cv::Mat>{colour, alpha}, source);
    ASSERT_EQ(source.type(), CV_8UC4);
    cv::Mat bicubic;
    cv::resize(alpha, bicubic, truth.size(), 0, 0, cv::INTER_CUBIC);
    const double bicubicPsnr = cv::PSNR(bicubic, truth);

    for (const char* kind : {"edsr", "espcn", "fsrcnn", "lapsrn"}) {
        SCOPED_TRACE(kind);
        ASSERT_TRUE(EnlargesAlphaWithNetwork(*FindModelKind(kind)));
        const std::string name = Utf16ToUtf8(std::u16string(FindModelKind(kind)->displayName));
        const ModelInfo model = Model(BundledModel(name + "_x2.pb"), kind, 2);
        const cv::Mat result = UpscaleImage(source, model, {});
        ASSERT_EQ(result.type(), CV_8UC4);
        cv::Mat resultAlpha, resultColour;
        cv::extractChannel(result, resultAlpha, 3);
        EXPECT_GT(cv::PSNR(resultAlpha, truth), bicubicPsnr + 1.0);
        cv::cvtColor(result, resultColour, cv::COLOR_BGRA2BGR);
        EXPECT_TRUE(SameImage(resultColour, UpscaleImage(colour, model, {})));
    }
}

// A picture whose alpha says opaque throughout comes out opaque throughout, its colours exactly
// those of the picture without alpha.
TEST(UpscaleImage, OpaqueAlphaStaysOpaque) {
    const cv::Mat colour = PhotoLike(300, 90);
    cv::Mat source;
    cv::cvtColor(colour, source, cv::COLOR_BGR2BGRA);
    for (const auto& [file, kind] : kColourAndLumaModels) {
        SCOPED_TRACE(file);
        const ModelInfo model = Model(TestModel(file), kind, 2);
        const cv::Mat result = UpscaleImage(source, model, {});
        ASSERT_EQ(result.type(), CV_8UC4);
        cv::Mat resultAlpha, resultColour;
        cv::extractChannel(result, resultAlpha, 3);
        EXPECT_EQ(cv::countNonZero(resultAlpha != 255), 0);
        cv::cvtColor(result, resultColour, cv::COLOR_BGRA2BGR);
        EXPECT_TRUE(SameImage(resultColour, UpscaleImage(colour, model, {})));
    }
}

// A 16-bit picture comes out 16-bit with the levels the network computes between the 8-bit
// ones, and otherwise as its 8-bit reading does; its alpha likewise.
TEST(UpscaleImage, SixteenBitPicturesComeOutSixteenBit) {
    const cv::Mat eight = PhotoLike(280, 60, 4);
    cv::Mat deep;
    eight.convertTo(deep, CV_16U, 257.0);
    for (const auto& [file, kind] : kColourAndLumaModels) {
        SCOPED_TRACE(file);
        const ModelInfo model = Model(TestModel(file), kind, 2);
        const cv::Mat result = UpscaleImage(deep, model, {});
        ASSERT_EQ(result.type(), CV_16UC4);
        ASSERT_EQ(result.size(), cv::Size(560, 120));
        cv::Mat reduced;
        result.convertTo(reduced, CV_8U, 1.0 / 257.0);
        const cv::Mat expected = UpscaleImage(eight, model, {});
        cv::Mat difference;
        cv::absdiff(reduced, expected, difference);
        EXPECT_LE(cv::norm(difference, cv::NORM_INF), 2);
        EXPECT_LT(cv::mean(difference)[0], 0.5);
        for (int c = 0; c < 4; ++c) {
            cv::Mat plane;
            cv::extractChannel(result, plane, c);
            std::vector<ushort> levels(plane.begin<ushort>(), plane.end<ushort>());
            std::sort(levels.begin(), levels.end());
            EXPECT_GT(std::unique(levels.begin(), levels.end()) - levels.begin(), 1024) << c;
        }
    }
}

TEST(UpscaleImage, OffSizeOutputIsResizedBeforeCropping) {
    // This x2 network gives 2n + 6 pixels for n: each enlarged tile is stretched bicubically
    // to exactly twice the tile before its crop is taken.
    const fs::path file = TestModel("offsize_x2.pb");
    const cv::Mat source = PhotoLike(100, 80);
    cv::Mat result = UpscaleImage(source, Model(file, "edsr", 2), {});
    ASSERT_EQ(result.size(), cv::Size(200, 160));

    TileNetwork network(file.string(), *FindModelKind("edsr"));
    cv::Mat raw = network.Enlarge(source), expected;
    ASSERT_EQ(raw.size(), cv::Size(206, 166));
    cv::resize(raw, expected, cv::Size(200, 160), 0, 0, cv::INTER_CUBIC);
    EXPECT_TRUE(SameImage(result, expected));

    EXPECT_EQ(UpscaleImage(PhotoLike(300, 20), Model(file, "edsr", 2), {}).size(),
              cv::Size(600, 40));
}

TEST(UpscaleImage, WrongScaleIsAnErrorBeforeAnyProgress) {
    // Networks saved under another factor's name: the first tile's size says so.
    struct Case {
        const char* file;
        const char* algorithm;
        int named;
        int actual;
    };
    const Case cases[] = {{"EDSR_x2.pb", "edsr", 4, 2},
                          {"EDSR_x2.pb", "edsr", 3, 2},
                          {"FSRCNN_x2.pb", "fsrcnn", 4, 2},
                          {"ESPCN_x3.pb", "espcn", 2, 3},
                          {"LapSRN_x4.pb", "lapsrn", 8, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as x" + std::to_string(c.named));
        int tiles = 0;
        try {
            UpscaleImage(PhotoLike(300, 40), Model(TestModel(c.file), c.algorithm, c.named),
                         [&](int done, int) { tiles = done; });
            ADD_FAILURE() << "no exception";
        } catch (const WrongModelScale& e) {
            EXPECT_EQ(e.actual, c.actual);
            EXPECT_EQ(e.named, c.named);
            EXPECT_EQ(std::string(e.what()), "The model enlarges \u00D7" +
                                                 std::to_string(c.actual) + ", not \u00D7" +
                                                 std::to_string(c.named) + " as its name says.");
        }
        EXPECT_EQ(tiles, 0);
    }
}

TEST(CheckTileScale, FewPixelsPassWholeFactorsDoNot) {
    struct Case {
        cv::Size input, output;
        int scale;
        int actual; // 0: accepted
    };
    const Case cases[] = {
        {{268, 268}, {536, 536}, 2, 0}, {{268, 40}, {542, 86}, 2, 0}, // a few pixels over
        {{16, 16}, {39, 25}, 2, 0},                                   // still rounds to x2
        {{268, 268}, {536, 536}, 4, 2},                               // the x2 network named x4
        {{268, 40}, {804, 120}, 4, 3},  {{268, 16}, {536, 48}, 2, 3}, // down alone
        {{15, 15}, {30, 30}, 4, 0}, // too small to tell a factor from a few pixels
        {{268, 268}, {10, 10}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.output.width) + " x " + std::to_string(c.output.height));
        if (c.actual == 0) {
            EXPECT_NO_THROW(CheckTileScale(c.input, c.output, c.scale));
            continue;
        }
        try {
            CheckTileScale(c.input, c.output, c.scale);
            ADD_FAILURE() << "accepted";
        } catch (const WrongModelScale& e) {
            EXPECT_EQ(e.actual, c.actual);
        }
    }
}

TEST(UpscaleImage, NonAsciiModelPath) {
    TempFolder folder;
    fs::path dir = folder.path() / "Modèles × 写真";
    fs::create_directory(dir);
    fs::copy_file(TestModel("FSRCNN_x4.pb"), dir / "FSRCNN_x4.pb");
    cv::Mat result = UpscaleImage(PhotoLike(20, 10), Model(dir / "FSRCNN_x4.pb", "fsrcnn", 4), {});
    EXPECT_EQ(result.size(), cv::Size(80, 40));
}

TEST(UpscaleImage, BadModelsThrowBeforeAnyTile) {
    TempFolder folder;
    const fs::path good = TestModel("FSRCNN_x2.pb");
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 100u);
    std::ofstream(folder.path() / "FSRCNN_x2_cut.pb", std::ios::binary)
        << bytes.substr(0, bytes.size() / 2);
    std::ofstream(folder.path() / "FSRCNN_x2_garbage.pb") << "this is not a network at all";
    std::ofstream(folder.path() / "FSRCNN_x2_empty.pb").flush();
    fs::create_directory(folder.path() / "FSRCNN_x2_folder.pb");

    const std::vector<ModelInfo> models = {
        Model(folder.path() / "FSRCNN_x2_missing.pb", "fsrcnn", 2),
        Model(folder.path() / "FSRCNN_x2_cut.pb", "fsrcnn", 2),
        Model(folder.path() / "FSRCNN_x2_garbage.pb", "fsrcnn", 2),
        Model(folder.path() / "FSRCNN_x2_empty.pb", "fsrcnn", 2),
        Model(folder.path() / "FSRCNN_x2_folder.pb", "fsrcnn", 2),
        Model(good, "srgan", 2),  // a key the engine does not know
        Model(good, "FSRCNN", 2), // keys are lower case
    };
    const cv::Mat source = PhotoLike(300, 40);
    for (const ModelInfo& model : models) {
        SCOPED_TRACE(Utf16ToUtf8(model.path.Str()) + " " + model.algorithm);
        int calls = 0;
        EXPECT_THROW(UpscaleImage(source, model, [&](int, int) { ++calls; }), cv::Exception);
        EXPECT_EQ(calls, 0);
    }
}

TEST(UpscaleImage, StopFlagEndsTheRunBetweenTiles) {
    // 600 x 300 is 3 x 2 tiles; the flag raised after the second tile stops before the third.
    std::atomic<bool> stop{false};
    Calls calls;
    const ModelInfo model = Model(TestModel("FSRCNN_x2.pb"), "fsrcnn", 2);
    EXPECT_THROW(UpscaleImage(
                     PhotoLike(600, 300), model,
                     [&](int done, int total) {
                         calls.emplace_back(done, total);
                         if (done == 2)
                             stop = true;
                     },
                     &stop),
                 UpscaleStopped);
    EXPECT_EQ(calls, (Calls{{0, 6}, {1, 6}, {2, 6}}));

    // Raised before the start: no tile runs at all.
    calls.clear();
    EXPECT_THROW(UpscaleImage(
                     PhotoLike(40, 30), model,
                     [&](int done, int total) { calls.emplace_back(done, total); }, &stop),
                 UpscaleStopped);
    EXPECT_TRUE(calls.empty());
}

// Every core has a lane, none idle on an odd count, and lanes differ by one thread at most; the
// small kinds take a lane per tile up to one per core, EDSR the count that ends soonest.
TEST(ChooseLaneLayout, EveryCoreBusy) {
    struct Case {
        const char* kind;
        int cores, tiles, lanes;
    };
    const Case cases[] = {
        {"fsrcnn", 2, 12, 2},    {"fsrcnn", 15, 12, 12}, {"fsrcnn", 15, 100, 15},
        {"lapsrn", 17, 100, 16}, {"espcn", 4, 1, 1},     {"edsr", 2, 12, 2},
        {"edsr", 4, 12, 4},      {"edsr", 8, 12, 6},     {"edsr", 15, 12, 6},
        {"edsr", 15, 192, 15},   {"edsr", 8, 1, 1},      {"fsrcnn", 1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.cores) + " cores " +
                     std::to_string(c.tiles) + " tiles");
        const LaneLayout layout = ChooseLaneLayout(c.kind, c.cores, c.tiles);
        EXPECT_EQ(layout.Lanes(), c.lanes);
        int sum = 0;
        for (int t : layout.threads)
            sum += t;
        EXPECT_EQ(sum, c.cores);
        const auto [least, most] =
            std::minmax_element(layout.threads.begin(), layout.threads.end());
        EXPECT_LE(*most - *least, 1);
    }
}

// A lane's team grows with its tile: a small picture keeps to one thread whatever the cores,
// a full tile takes a few, and a photograph's many lanes take every core.
TEST(CoresForTiles, TeamsGrowWithTheTile) {
    // A lane's team grows with its tile: a small picture keeps to one thread whatever the cores,
    // a full tile takes a few; many tiles take every core, and a tile per lane the same team in
    // every lane, since the slowest lane ends the picture.
    struct Case {
        int cores, lanes, tiles, tilePixels, used;
    };
    const Case cases[] = {
        {15, 1, 1, 32 * 32, 1},     {15, 1, 1, 280 * 280, 4},  {15, 12, 12, 280 * 280, 12},
        {15, 7, 12, 280 * 280, 15}, {15, 6, 6, 280 * 280, 12}, {2, 2, 2, 32 * 32, 2},
        {8, 3, 9, 128 * 128, 3},    {8, 3, 9, 256 * 256, 8},   {8, 3, 3, 256 * 256, 6},
        {1, 1, 4, 280 * 280, 1},    {15, 2, 2, 44 * 280, 2},   {4, 6, 6, 280 * 280, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cores) + " cores, " + std::to_string(c.lanes) + " lanes, " +
                     std::to_string(c.tiles) + " tiles of " + std::to_string(c.tilePixels) +
                     " pixels");
        EXPECT_EQ(CoresForTiles(c.cores, c.lanes, c.tiles, c.tilePixels), c.used);
    }
}

TEST(UpscaleImage, LanesGiveTheSameResultAndCountEveryTileOnce) {
    // 600 x 300 is 6 tiles; two lanes paste them in any order but the same pixels, and the
    // progress calls still rise by one, one call at a time.
    const cv::Mat source = PhotoLike(600, 300);
    const ModelInfo model = Model(TestModel("FSRCNN_x2.pb"), "fsrcnn", 2);
    const cv::Mat one = UpscaleImageInLanes(source, model, {}, nullptr, 1);
    std::atomic<int> inside{0};
    bool overlapped = false;
    Calls calls;
    const cv::Mat two = UpscaleImageInLanes(
        source, model,
        [&](int done, int total) {
            overlapped |= inside.fetch_add(1) != 0;
            calls.emplace_back(done, total);
            inside.fetch_sub(1);
        },
        nullptr, 2);
    EXPECT_TRUE(SameImage(one, two));
    EXPECT_EQ(calls, (Calls{{0, 6}, {1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
    EXPECT_FALSE(overlapped);

    // The stop flag: no tile starts once it is up, and a tile still running is not counted.
    std::atomic<bool> stop{false};
    calls.clear();
    EXPECT_THROW(UpscaleImageInLanes(
                     source, model,
                     [&](int done, int total) {
                         calls.emplace_back(done, total);
                         if (done == 2)
                             stop = true;
                     },
                     &stop, 2),
                 UpscaleStopped);
    EXPECT_EQ(calls, (Calls{{0, 6}, {1, 6}, {2, 6}}));

    // A failing network fails the run whichever lane meets it first.
    EXPECT_THROW(
        UpscaleImageInLanes(cv::Mat(300, 600, CV_8UC1, cv::Scalar(9)), model, {}, nullptr, 2),
        cv::Exception);
}

TEST(UpscaleImage, GreySourceFailsRatherThanReturningAnUnwrittenCanvas) {
    cv::Mat grey(20, 30, CV_8UC1, cv::Scalar(90));
    EXPECT_THROW(UpscaleImage(grey, Model(TestModel("FSRCNN_x2.pb"), "fsrcnn", 2), {}),
                 cv::Exception);
}

TEST(UpscaleImage, UnreadableModelFailsBeforeTheCanvas) {
    // The header claims a source whose enlargement could never be allocated; only the model
    // error can come out, since the model is read before the canvas is made.
    uchar pixel[3] = {};
    const cv::Mat huge(1000000, 1000000, CV_8UC3, pixel, 0);
    TempFolder folder;
    std::ofstream(folder.path() / "EDSR_x2.pb") << "not a network";
    try {
        UpscaleImage(huge, Model(folder.path() / "EDSR_x2.pb", "edsr", 2), {});
        FAIL() << "no exception";
    } catch (const cv::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("GraphDef"), std::string::npos) << e.what();
    }
}

} // namespace
