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
#include <utility>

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

// Damaged model files kept in the fuzzing corpus (each after the corpus's kind byte), tried as
// FSRCNN x2: what the user reads says what is wrong in the program's words, never OpenCV's
// check or a count of bytes.
TEST(UpscaleErrorText, DamagedModelFilesSayWhatIsWrong) {
    std::string pattern = (fs::temp_directory_path() / "models-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path corpus = fs::path(VASTELLE_SOURCE_DIR) / "fuzz" / "corpus" / "model";
    const char* const noPicture = "The model gives no picture: its weights are damaged.";
    const std::pair<const char*, std::string> cases[] = {
        // A flipped bit in the first filter: the network's output is all NaN or infinite.
        {"damaged-nan-weight.pb", noPicture},
        {"damaged-inf-weight.pb", noPicture},
        {"edsr-named-fsrcnn.pb",
         "The model file is named FSRCNN, but its network is of a kind that sees colour, such as "
         "EDSR."},
        {"damaged-text-line.pb", "The model file holds no network."},
        {"damaged-missing-input.pb",
         "The model file is damaged: a layer reads from a layer that is not in it."},
        {"damaged-huge-constant.pb", "The model file is damaged: it asks for 53.7 GB of memory."},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // A sanitizer's allocator ends the checker's trial at an allocation that large (so the
        // file is called a crash) before OpenCV could report it.
        if (std::string(name) == "damaged-huge-constant.pb")
            continue;
#endif
        std::ifstream in(corpus / name, std::ios::binary);
        ASSERT_TRUE(in) << "not in the corpus";
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes[0], 2) << "the corpus byte of FSRCNN x2";
        const fs::path file = dir / (std::string(name) + ".pb");
        std::ofstream(file, std::ios::binary) << bytes.substr(1);
        EXPECT_EQ(ReasonFor(file, "fsrcnn"), reason);
    }
    fs::remove_all(dir);
}

TEST(UpscaleErrorText, OtherFailures) {
    EXPECT_EQ(UpscaleErrorText(std::bad_alloc()), "Not enough memory.");
    EXPECT_EQ(UpscaleErrorText(WrongModelScale(2, 4)),
              "The model enlarges \u00D72, not \u00D74 as its name says.");
    EXPECT_EQ(UpscaleErrorText(UpscaleStopped()), "Upscale stopped.");
    // An assertion keeps its check, marked as OpenCV's.
    cv::Exception assertion(cv::Error::StsAssert, "a == b", "f", "file.cpp", 3);
    EXPECT_EQ(UpscaleErrorText(assertion), "OpenCV's check failed: a == b");
    // Short of memory for a real network: said as such, not as a damaged file.
    cv::Exception memory(cv::Error::StsNoMem, "Failed to allocate 120000000 bytes", "f", "a.cpp",
                         1);
    EXPECT_EQ(UpscaleErrorText(memory), "Not enough memory: the network needed 0.1 GB more.");
}

} // namespace
