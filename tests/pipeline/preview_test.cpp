// The preview against the whole run on the test networks: the region a view asks for, its part
// equal to the whole run's there, the tiles nearest the middle first, and the whole run taking the
// tiles a preview left.
#include "pipeline/enlarge.h"
#include "pipeline/preview.h"
#include "platform/codepage.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

EnlargePlan Plan(const std::string& file, const std::string& kind, int scale, cv::Size source,
                 double factor) {
    EnlargePlan plan;
    plan.model.path = WidePath((fs::path(VASTELLE_TEST_MODELS_DIR) / file).string());
    plan.model.algorithm = kind;
    plan.model.scale = scale;
    plan.networkSize = source * scale;
    plan.finalSize = cv::Size(static_cast<int>(std::lround(source.width * factor)),
                              static_cast<int>(std::lround(source.height * factor)));
    plan.factor = factor;
    return plan;
}

double MaxDifference(const cv::Mat& a, const cv::Mat& b) {
    double most = 0;
    cv::Mat difference;
    cv::absdiff(a.reshape(1), b.reshape(1), difference);
    cv::minMaxLoc(difference, nullptr, &most);
    return most;
}

TEST(PreviewRegion, WhatTheViewHoldsAtActualSizeOrLessInsideThePicture) {
    const cv::Rect2d everything(-1e6, -1e6, 2e6, 2e6);
    const struct {
        const char* what;
        cv::Size picture;
        cv::Point2d centre;
        cv::Size view;
        cv::Rect2d visible;
        cv::Rect region;
    } cases[] = {
        {"at 1:1 or below",
         {4000, 3000},
         {2000, 1500},
         {1200, 800},
         everything,
         {1400, 1100, 1200, 800}},
        {"zoomed in further",
         {4000, 3000},
         {2000, 1500},
         {1200, 800},
         {1900, 1450, 200, 100},
         {1900, 1450, 200, 100}},
        {"near a corner", {4000, 3000}, {100, 100}, {1200, 800}, everything, {0, 0, 700, 500}},
        {"a picture smaller than the view",
         {600, 400},
         {300, 200},
         {1200, 800},
         everything,
         {0, 0, 600, 400}},
        {"looking beside the picture", {600, 400}, {-5000, -5000}, {1200, 800}, everything, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewRegion(c.picture, c.centre, c.view, c.visible), c.region) << c.what;
}

// The part a preview shows is the whole run's there: exactly at the network's own scale, within a
// level where the final size is another (the part is reduced on its own) and in its alpha. The
// bicubic side samples at a 32nd of a pixel, as warpAffine does: a few levels off on fine noise
// between the pixels of x2.5.
TEST(RunPreview, ItsPartIsTheWholeRunsThere) {
    const cv::Size size(700, 500); // three tiles by two
    const struct {
        const char* what;
        std::string file, kind;
        int scale;
        double factor;
        int channels;
        double tolerance, bicubicTolerance;
    } cases[] = {
        {"the network's scale", "FSRCNN_x2.pb", "fsrcnn", 2, 2, 3, 0, 1},
        {"reduced to x2.5", "FSRCNN_x4.pb", "fsrcnn", 4, 2.5, 3, 1, 8},
        {"with transparency", "EDSR_x2.pb", "edsr", 2, 2, 4, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const cv::Mat source = vtest::PhotoLike(size.width, size.height, c.channels);
        const EnlargePlan plan = Plan(c.file, c.kind, c.scale, size, c.factor);
        const cv::Point2d middle(plan.finalSize.width / 2.0, plan.finalSize.height / 2.0);
        const cv::Rect region = PreviewRegion(plan.finalSize, middle, {300, 200}, {0, 0, 1e6, 1e6});
        TileCache cache;
        const Preview preview = RunPreview(source, plan, region, &cache, {});
        ASSERT_EQ(preview.place & region, region);
        ASSERT_EQ(preview.network.size(), preview.place.size());
        ASSERT_EQ(preview.network.channels(), c.channels);

        const cv::Mat whole = RunEnlargement(source, plan, {});
        ASSERT_EQ(whole.size(), plan.finalSize);
        EXPECT_LE(MaxDifference(preview.network, whole(preview.place)), c.tolerance);
        cv::Mat bicubic;
        cv::resize(source, bicubic, plan.finalSize, 0, 0, cv::INTER_CUBIC);
        EXPECT_LE(MaxDifference(preview.bicubic, bicubic(preview.place)), c.bicubicTolerance);
    }
}

TEST(RunPreview, TilesNearestTheMiddleFirstAndTheWholeRunTakesThem) {
    const cv::Mat source = vtest::PhotoLike(900, 600); // four tiles by three
    const EnlargePlan plan = Plan("FSRCNN_x2.pb", "fsrcnn", 2, source.size(), 2);
    // The view's middle over the tile of the second row, second column (index 5).
    const cv::Rect region = PreviewRegion(plan.finalSize, {700, 700}, {400, 300}, {0, 0, 1e6, 1e6});
    const std::vector<int> order = PreviewTiles(plan, source.size(), region);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(order.front(), 5);

    TileCache cache;
    std::vector<std::pair<int, int>> calls;
    RunPreview(source, plan, region, &cache,
               [&](int done, int total) { calls.emplace_back(done, total); });
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(),
              std::make_pair(static_cast<int>(order.size()), static_cast<int>(order.size())));
    // Another preview of the same part runs nothing.
    calls.clear();
    RunPreview(source, plan, region, &cache,
               [&](int done, int total) { calls.emplace_back(done, total); });
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{0, 0}}));

    // The whole run counts only the tiles left, and its result is the same.
    calls.clear();
    const cv::Mat reused = RunEnlargement(
        source, plan, [&](int done, int total) { calls.emplace_back(done, total); }, nullptr,
        &cache);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().second, 12 - static_cast<int>(order.size()));
    EXPECT_TRUE(vtest::SameImage(reused, RunEnlargement(source, plan, {})));

    // Another model's run takes none of them.
    EnlargePlan other = Plan("FSRCNN_x4.pb", "fsrcnn", 4, source.size(), 4);
    calls.clear();
    RunEnlargement(
        source, other, [&](int done, int total) { calls.emplace_back(done, total); }, nullptr,
        &cache);
    EXPECT_EQ(calls.back().second, 12);
}

TEST(TileCache, KeepsWithinItsBytesOldestGoingFirst) {
    const cv::Mat tile(10, 10, CV_8UC3, cv::Scalar::all(7)); // 300 bytes
    TileCache cache(1000);
    for (int i = 0; i < 4; ++i)
        cache.Keep("model", i, tile);
    EXPECT_LE(cache.Bytes(), 1000u);
    EXPECT_TRUE(cache.Find("model", 0).empty());
    EXPECT_FALSE(cache.Find("model", 3).empty());
    EXPECT_TRUE(cache.Find("other", 3).empty());
    // Kept again, a tile is not counted twice.
    cache.Keep("model", 3, tile);
    EXPECT_EQ(cache.Bytes(), 900u);
}

} // namespace
