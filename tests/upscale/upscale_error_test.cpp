// What the user reads after "Upscale failed.": OpenCV's exceptions without their source details.
#include "upscale/upscale_error.h"

#include "platform/codepage.h"
#include "upscale/model_scale.h"
#include "upscale/tiled_upscale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// What a user reads for what UpscaleImage throws on a damaged model.
std::string ReasonFor(const fs::path& file, const std::string& algorithm) {
    // Scale 2 agrees with the FSRCNN_x2.pb that the test uses as its sound file, so in that case
    // only the algorithm name is wrong.
    ModelInfo model;
    model.path = CString(Utf8ToUtf16(file.string()));
    model.algorithm = algorithm;
    model.scale = 2;
    try {
        UpscaleImage(cv::Mat(20, 30, CV_8UC3, cv::Scalar(1, 2, 3)), model, {});
    } catch (const std::exception& e) {
        // Caught by reference, so a cv::Exception arrives with its own type and fields rather than
        // sliced to its base.
        return UpscaleErrorText(e);
    }
    // Matches none of the expected reasons, so a model that unexpectedly works fails the
    // comparison.
    return "no exception";
}

TEST(UpscaleErrorText, DamagedModelsReadPlainly) {
    std::string pattern = (fs::temp_directory_path() / "models-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, which is why the pattern is a mutable
    // string. Without a folder the test must stop before it writes anything.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path good = fs::path(VASTELLE_TEST_MODELS_DIR) / "FSRCNN_x2.pb";
    std::ifstream in(good, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before a case opens it.
    std::ofstream(dir / "cut.pb", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir / "text.pb") << "this is not a network at all";
    std::ofstream(dir / "empty.pb").flush();

    struct Case {
        fs::path file;
        const char* algorithm;
        std::string reason;
    };
    // missing.pb is deliberately never written. The paths are part of the expected text because
    // the folder's name differs on each run.
    const Case cases[] = {
        {dir / "missing.pb", "fsrcnn", "Can't open \"" + (dir / "missing.pb").string() + "\""},
        {dir / "cut.pb", "fsrcnn", "Failed to parse GraphDef file: " + (dir / "cut.pb").string()},
        {dir / "text.pb", "fsrcnn", "The model file holds no network."},
        {dir / "empty.pb", "fsrcnn", "The model file holds no network."},
        {dir, "fsrcnn", "The model file holds no network."}, // a folder
        {good, "srgan", "Unknown model kind: srgan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.string() + " " + c.algorithm);
        std::string reason = ReasonFor(c.file, c.algorithm);
        EXPECT_EQ(reason, c.reason);
        // No version, source file, line or function of OpenCV's own.
        for (const char* noise : {"OpenCV(", ".cpp", "in function", "error: ("})
            EXPECT_EQ(reason.find(noise), std::string::npos) << noise;
    }
    // Still reached when a case fails, since EXPECT_EQ records the failure and carries on.
    fs::remove_all(dir);
}

TEST(UpscaleErrorText, OtherFailures) {
    EXPECT_EQ(UpscaleErrorText(std::bad_alloc()), "Not enough memory.");
    // The first number is what the model does, the second what its name promises.
    EXPECT_EQ(UpscaleErrorText(WrongModelScale(2, 4)),
              "The model enlarges \u00D72, not \u00D74 as its name says.");
    EXPECT_EQ(UpscaleErrorText(UpscaleStopped()), "Upscale stopped.");
    // An assertion keeps its check, marked as OpenCV's.
    cv::Exception assertion(cv::Error::StsAssert, "a == b", "f", "file.cpp", 3);
    // The function, file and line given to the exception must all be gone; only the condition is
    // kept, behind the prefix.
    EXPECT_EQ(UpscaleErrorText(assertion), "OpenCV's check failed: a == b");
}

} // namespace
