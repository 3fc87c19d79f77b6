// The reduction to the final size: flat stays flat, fine detail does not alias, bands meet
// seamlessly, and 16 bits go through.
#include "pipeline/reduce.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

namespace {

TEST(ReduceAntialiased, FlatStaysFlatAtEverySize) {
    const cv::Size sizes[] = {{1, 1}, {7, 3}, {100, 67}, {299, 199}, {300, 200}, {150, 1}};
    for (int channels : {1, 3, 4}) {
        cv::Mat flat(200, 300, CV_8UC(channels), cv::Scalar(17, 128, 250, 99));
        for (const cv::Size& size : sizes) {
            cv::Mat reduced = ReduceAntialiased(flat, size);
            ASSERT_EQ(reduced.size(), size);
            ASSERT_EQ(reduced.type(), flat.type());
            cv::Mat expected(size, flat.type(), cv::Scalar(17, 128, 250, 99));
            EXPECT_EQ(cv::norm(reduced, expected, cv::NORM_INF), 0)
                << channels << " channels to " << size;
        }
    }
}

// Stripes one pixel wide reduced by 2.5: INTER_CUBIC's four taps make new stripes of them; the
// widened kernel leaves nearly flat grey, which is what is there at that size.
TEST(ReduceAntialiased, FineDetailDoesNotAlias) {
    cv::Mat stripes(100, 250, CV_8UC1);
    for (int x = 0; x < stripes.cols; ++x)
        stripes.col(x).setTo(x % 2 ? 255 : 0);
    const cv::Size size(100, 40);
    cv::Mat ours = ReduceAntialiased(stripes, size);
    cv::Mat cubic;
    cv::resize(stripes, cubic, size, 0, 0, cv::INTER_CUBIC);
    cv::Scalar oursMean, oursDev, cubicMean, cubicDev;
    cv::meanStdDev(ours.colRange(3, 97), oursMean, oursDev);
    cv::meanStdDev(cubic.colRange(3, 97), cubicMean, cubicDev);
    EXPECT_NEAR(oursMean[0], 127.5, 3);
    EXPECT_LT(oursDev[0], 8);
    EXPECT_GT(cubicDev[0], 4 * oursDev[0]);
}

// Rows are made in bands on several threads: one thread, or bands in any order, gives the same
// picture.
TEST(ReduceAntialiased, BandsMeetSeamlessly) {
    cv::Mat photo = vtest::PhotoLike(333, 517, 3);
    const cv::Size size(211, 333);
    cv::Mat parallel = ReduceAntialiased(photo, size, 7);
    cv::Mat serial = ReduceAntialiased(photo, size, 1);
    EXPECT_EQ(cv::norm(parallel, serial, cv::NORM_INF), 0);
    // And close to what INTER_AREA makes of a smooth picture (a different kernel, same image).
    cv::Mat area;
    cv::resize(photo, area, size, 0, 0, cv::INTER_AREA);
    EXPECT_LT(cv::norm(parallel, area, cv::NORM_L1) / (size.area() * 3.0), 6.0);
}

TEST(ReduceAntialiased, SixteenBitsKeepTheirLevels) {
    cv::Mat ramp(64, 256, CV_16UC3);
    for (int x = 0; x < ramp.cols; ++x)
        ramp.col(x).setTo(cv::Scalar::all(x * 256 + 77));
    cv::Mat reduced = ReduceAntialiased(ramp, {128, 32});
    ASSERT_EQ(reduced.type(), CV_16UC3);
    std::vector<ushort> levels;
    for (int x = 0; x < reduced.cols; ++x)
        levels.push_back(reduced.at<cv::Vec3w>(16, x)[0]);
    std::sort(levels.begin(), levels.end());
    // More distinct levels than 8 bits could hold between neighbours: not quantised on the way.
    EXPECT_GT(std::unique(levels.begin(), levels.end()) - levels.begin(), 120);
    EXPECT_NE(reduced.at<cv::Vec3w>(16, 64)[0] % 256, 0);
}

} // namespace
