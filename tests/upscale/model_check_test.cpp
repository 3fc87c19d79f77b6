// Model files that crash OpenCV's importer, tried through UpscaleImage: an error, not the end of
// the process. division-by-zero.pb is the test FSRCNN x2 network with one stride set to 0.
#include "upscale/model_check.h"

#include "platform/codepage.h"
#include "upscale/tiled_upscale.h"
#include "upscale/upscale_error.h"

#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

const char* const kDivisionByZero =
    "The model file is damaged: reading it crashed OpenCV (division by zero).";

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

class ModelCheck : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "model-check-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = dir / "FSRCNN_x2.pb";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Writes `bytes` as the model file, always with the same modification time.
    void WriteModel(const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
        fs::last_write_time(file, fs::file_time_type(std::chrono::hours(24 * 365 * 50)));
    }

    ModelInfo Model(int scale = 2) const {
        ModelInfo model;
        model.path = CString(Utf8ToUtf16(file.string()));
        model.algorithm = "fsrcnn";
        model.scale = scale;
        return model;
    }

    // What UpscaleImage (or the session's Upscale) made of it: "ok" or the user's text.
    std::string Upscale(int scale = 2, const std::atomic<bool>* stop = nullptr,
                        UpscaleSession* session = nullptr) {
        const ModelInfo model = Model(scale);
        try {
            cv::Mat result = session ? session->Upscale(source, model, {}, stop)
                                     : UpscaleImage(source, model, {}, stop);
            EXPECT_EQ(result.size(), cv::Size(scale * source.cols, scale * source.rows));
            return "ok";
        } catch (const std::exception& e) {
            return UpscaleErrorText(e);
        }
    }

    fs::path dir;
    fs::path file;
    const std::string good = ReadBytes(fs::path(VASTELLE_TEST_MODELS_DIR) / "FSRCNN_x2.pb");
    const std::string crashing =
        ReadBytes(fs::path(VASTELLE_TEST_MODELS_DIR) / "division-by-zero.pb");
    const cv::Mat source = cv::Mat(30, 40, CV_8UC3, cv::Scalar(20, 90, 160));
};

TEST_F(ModelCheck, AFileThatCrashesTheImporterIsAnError) {
    ASSERT_FALSE(crashing.empty());
    // Same name, size and time each round: the verdict follows the content, and it is the same
    // when answered from memory.
    ASSERT_EQ(good.size(), crashing.size());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        WriteModel(crashing);
        EXPECT_EQ(Upscale(), kDivisionByZero);
        WriteModel(good);
        EXPECT_EQ(Upscale(), "ok");
    }
}

// A flipped bit that makes the weights NaN crashes nothing, yet the network gives no picture:
// the check itself says so, before any tile.
TEST_F(ModelCheck, ANetworkWithoutAPictureFailsTheCheck) {
    const fs::path corpus = fs::path(VASTELLE_SOURCE_DIR) / "fuzz" / "corpus" / "model";
    const std::string nan = ReadBytes(corpus / "damaged-nan-weight.pb").substr(1);
    ASSERT_FALSE(nan.empty());
    WriteModel(nan);
    try {
        CheckModelFile(file.string(), "fsrcnn");
        ADD_FAILURE() << "the check passed";
    } catch (const DamagedModel& e) {
        EXPECT_STREQ(e.what(), "The model gives no picture: its weights are damaged.");
    }
    WriteModel(good);
    EXPECT_NO_THROW(CheckModelFile(file.string(), "fsrcnn"));
}

TEST_F(ModelCheck, StoppingEndsACheckAndTheNextOneStillRuns) {
    // Verdicts are kept per scale too, so each scale here asks the checker afresh.
    WriteModel(crashing);
    std::atomic<bool> stop{true};
    EXPECT_EQ(Upscale(4, &stop), "Upscale stopped.");
    EXPECT_EQ(Upscale(3), kDivisionByZero);
}

// A session keeps the network it read only while the file's content stays: rewritten in place
// with the same name, size and time, the file is read and checked again, whichever engine reads
// it.
TEST_F(ModelCheck, ASessionFollowsTheFilesContent) {
    const fs::path bundled = fs::path(VASTELLE_SOURCE_DIR) / "res" / "models";
    const std::string plain = ReadBytes(bundled / "FSRCNN_x2.pb");
    const std::string jpeg = ReadBytes(bundled / "FSRCNN_x2-jpeg.pb");
    const fs::path corpus = fs::path(VASTELLE_SOURCE_DIR) / "fuzz" / "corpus" / "model";
    const std::string nan = ReadBytes(corpus / "damaged-nan-weight.pb").substr(1);
    ASSERT_FALSE(plain.empty() || jpeg.empty() || nan.empty());

    UpscaleSession session;
    const cv::Mat picture = vtest::PhotoLike(300, 200); // two tiles, two lanes
    cv::Mat first;
    for (const std::string* bytes : {&plain, &jpeg, &plain}) {
        WriteModel(*bytes);
        const cv::Mat kept = session.Upscale(picture, Model(), {});
        EXPECT_TRUE(vtest::SameImage(kept, UpscaleImage(picture, Model(), {})));
        if (first.empty())
            first = kept;
        else
            EXPECT_EQ(vtest::SameImage(kept, first), bytes == &plain);
    }
    WriteModel(crashing);
    EXPECT_EQ(Upscale(2, nullptr, &session), kDivisionByZero);
    WriteModel(nan);
    EXPECT_EQ(Upscale(2, nullptr, &session),
              "The model gives no picture: its weights are damaged.");
    WriteModel(good);
    EXPECT_EQ(Upscale(2, nullptr, &session), "ok");
}

} // namespace
