// The memory a run is said to need against what vastelle-cli really takes. The estimate is what
// refuses a picture before the machine runs out, so it must not fall below the tool's peak with
// as many lanes as this machine gives: on 13 lanes it once said half of what ESPCN x2 and EDSR
// x8 took.
#include "pipeline/enlargement_plan.h"
#include "pipeline/memory_need.h"
#include "platform/codepage.h"
#include "tests/support/files.h"
#include "tests/support/image_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The peak resident bytes of a run of vastelle-cli with `arguments`, in a settings and cache
// folder of its own; the run must succeed.
double PeakBytes(const std::vector<std::string>& arguments, const fs::path& home) {
    std::vector<std::string> words = {VASTELLE_BIN_DIR "/vastelle-cli"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> settings = {"XDG_CONFIG_HOME=" + (home / "config").string(),
                                         "XDG_CACHE_HOME=" + (home / "cache").string(),
                                         "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& setting : settings)
        envp.push_back(setting.data());
    envp.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    EXPECT_EQ(wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return usage.ru_maxrss * 1024.0;
}

TEST(MemoryNeed, EstimateIsNeverBelowTheToolsPeak) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory is no part of what a user's run takes";
#endif
    vtest::TempFolder folder;
    // 20 tiles: every lane of up to 16 has one.
    const cv::Mat photo = vtest::PhotoLike(1100, 850);
    const fs::path input = folder / "photo.jpg";
    std::string error;
    ASSERT_TRUE(vtest::SavePixels(WidePath(input.string()), photo, error)) << error;
    struct Case {
        const char* kind;
        int scale;
    };
    for (const Case& c :
         {Case{"espcn", 2}, Case{"fsrcnn", 8}, Case{"edsr", 8}, Case{"lapsrn", 4}}) {
        const std::string model = std::string(c.kind) + ":" + std::to_string(c.scale);
        SCOPED_TRACE(model);
        EnlargeRequest request;
        request.source = SourceFactsOf(photo, ImageFormat::Jpeg);
        request.model.algorithm = c.kind;
        request.model.scale = c.scale;
        EnlargePlan plan;
        ASSERT_TRUE(PlanEnlargement(request, {request.model}, plan, error)) << error;
        const fs::path output = folder / model;
        fs::create_directory(output);
        const double peak =
            PeakBytes({"-q", "-m", model, "-o", output.string(), input.string()}, folder.path());
        EXPECT_LE(peak, NeededBytes(plan, false))
            << "peak " << peak / 1e6 << " MB, estimate " << NeededBytes(plan, false) / 1e6 << " MB";
    }
}

} // namespace
