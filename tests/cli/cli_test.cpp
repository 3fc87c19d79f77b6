// vastelle-cli driven as a user drives it: the real executable, real files, the test networks,
// stderr on a pipe or on a pseudo-terminal.
#include "imageio/image_file.h"
#include "pipeline/reduce.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "res/project_version.h"
#include "tests/support/files.h"
#include "tests/support/image_files.h"
#include "upscale/tiled_upscale.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::PhotoLike;
using vtest::TempFolder;

// The macro has to expand to a string literal, since the program's name is joined to it at compile
// time.
const char* const kCli = VASTELLE_BIN_DIR "/vastelle-cli";
const char* const kModels = VASTELLE_TEST_MODELS_DIR;

// What one run of the program left behind. The defaults also stand for a run that never started: a
// status of -1 matches none of the 0, 1 or 2 the tests expect.
struct Outcome {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    std::string out; // stdout (with a terminal: everything)
    std::string err;
};

// Collects the child's end once its output has been read, so no zombie process stays behind. Just
// one of the two fields is filled: a normal exit sets status and leaves signal at 0, while a fatal
// signal sets signal and leaves status at -1.
Outcome Finish(pid_t pid, Outcome outcome) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    if (WIFEXITED(raw))
        outcome.status = WEXITSTATUS(raw);
    else if (WIFSIGNALED(raw))
        outcome.signal = WTERMSIG(raw);
    return outcome;
}

// Runs in the forked child and never returns to the test code. Failures leave through _exit,
// because exit would run the test process's own exit handlers and flush its copied stdio buffers a
// second time. The caller then sees status 127, which no test expects.
[[noreturn]] void Exec(const fs::path& folder, const std::vector<std::string>& args,
                       const char* program = kCli) {
    // The folder is changed before the program starts, so relative inputs and outputs in the
    // arguments resolve inside the test's folder. The program's own path must therefore still hold
    // from there.
    if (chdir(folder.c_str()) != 0)
        _exit(127);
    // argv[0] is the program's path, as convention has it. execv takes pointers to non-const char,
    // hence the casts; the strings belong to args, which outlives the call, and the list must end
    // with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(127);
}

// Reads both pipes until the child closes them.
Outcome RunCli(const fs::path& folder, const std::vector<std::string>& args,
               const char* program = kCli) {
    int out[2], err[2];
    // Without pipes there is nothing to run, and the default Outcome with status -1 makes the
    // caller's check of the status fail.
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        Exec(folder, args, program);
    }
    // The parent has to give up its copies of the write ends. While one stays open, read would
    // never report the end of the output and the loop below would not finish.
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    // Both pipes are watched together. Draining stdout to its end before touching stderr could
    // hang: the child would block on a full stderr pipe while the parent waited for more stdout.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts as readable, because the end of the pipe is found by a read that
            // returns 0. A pipe already closed has descriptor -1, which poll passes over.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else {
                // The end of the data and a read error are treated alike. Setting the descriptor
                // to -1 takes this pipe out of the next poll, and the loop ends once both are
                // gone.
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return Finish(pid, outcome);
}

// Runs with a pseudo-terminal as stdin, stdout and stderr. `whenSeen`, once that text has
// appeared, is sent as a signal (0: none).
Outcome RunOnTerminal(const fs::path& folder, const std::vector<std::string>& args,
                      const std::string& whenSeen = std::string(), int signal = 0) {
    // The window size is fixed, so what the program learns about its terminal does not depend on
    // where the tests are run.
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    // forkpty makes the new terminal the child's stdin, stdout and stderr, so both output streams
    // arrive mixed at the master side. That is why err stays empty in the Outcome returned here.
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0)
        Exec(folder, args);
    Outcome outcome;
    bool sent = false;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break; // EIO once the child has closed the terminal
        outcome.out.append(buffer, static_cast<size_t>(n));
        // The whole output so far is searched, not just the latest chunk, because the awaited text
        // may be split between two reads. The flag keeps the signal to one sending. Reading goes
        // on afterwards, so the program's closing words are captured too.
        if (signal && !sent && outcome.out.find(whenSeen) != std::string::npos) {
            kill(pid, signal);
            sent = true;
        }
    }
    close(master);
    return Finish(pid, outcome);
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper. The
// calling test is marked as failed but runs on.
void Write(const fs::path& file, const cv::Mat& image) {
    fs::create_directories(file.parent_path());
    std::string error;
    ASSERT_TRUE(vtest::SavePixels(WidePath(file.string()), image, error)) << error;
}

void WriteText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The error text is dropped; the tests judge the returned matrix by its size, type or emptiness.
cv::Mat Load(const fs::path& file) {
    std::string error;
    return vtest::LoadPixels(WidePath(file.string()), error);
}

// Describes a test network for calling UpscaleImage inside the test process, which yields the
// reference picture. Algorithm and scale have to agree with the file named: "ESPCN_x3" goes with
// "espcn" and 3.
ModelInfo TestModel(const std::string& name, const std::string& algorithm, int scale) {
    ModelInfo model;
    model.path = WidePath(std::string(kModels) + "/" + name + ".pb");
    model.algorithm = algorithm;
    model.scale = scale;
    return model;
}

// The container a file holds, by its first bytes.
std::string Kind(const fs::path& file) {
    // Twelve bytes cover the longest signature checked here, WebP's: "RIFF", a four-byte size,
    // then "WEBP" at offset 8. An empty or missing file gives "?".
    std::string head = ReadText(file).substr(0, 12);
    // rfind with position 0 can match at the very start and nowhere else, so comparing its result
    // with 0 is a starts-with test. The checks below and many further down use the same form.
    if (head.rfind("\x89PNG", 0) == 0)
        return "png";
    if (head.rfind("\xFF\xD8\xFF", 0) == 0)
        return "jpg";
    if (head.rfind("RIFF", 0) == 0 && head.substr(8, 4) == "WEBP")
        return "webp";
    if (head.rfind("BM", 0) == 0)
        return "bmp";
    // TIFF opens with its byte order, II for little-endian and MM for big-endian.
    if (head.rfind("II*", 0) == 0 || head.rfind("MM", 0) == 0)
        return "tiff";
    return "?";
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Files left in a folder tree, as relative paths.
std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Folders themselves are left out, so an empty folder never shows up in a listing.
        if (entry.is_regular_file())
            names.push_back(entry.path().lexically_relative(folder).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    // The order is by byte value: capitals come before small letters, and "a.png" before
    // "a_FSRCNN_x2.png", because '.' is below '_'. Expected lists must be written in that order.
    std::sort(names.begin(), names.end());
    return names;
}

// Compares the program's file with what UpscaleImage returns for the same pixels in this process.
// The output is PNG, which is lossless, so exact equality can be asked for. The second case has
// four channels and takes transparency through the same path.
TEST(Cli, ResultEqualsUpscaleImage) {
    TempFolder folder;
    const struct {
        const char* model;
        const char* algorithm;
        int scale;
        int channels;
    } cases[] = {{"ESPCN_x3", "espcn", 3, 3}, {"FSRCNN_x2", "fsrcnn", 2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Two tile columns, so the tile seams are part of what must match.
        cv::Mat source = PhotoLike(300, 90, c.channels);
        Write(folder / "in.png", source);
        Outcome run = RunCli(folder.path(), {"-q", "--models", kModels, "-m", c.model,
                                             "--overwrite", "-o", "out.png", "in.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        cv::Mat expected = UpscaleImage(source, TestModel(c.model, c.algorithm, c.scale), {});
        cv::Mat written = Load(folder / "out.png");
        // Size and type are asserted first, because cv::norm throws when the two matrices differ
        // in either.
        ASSERT_EQ(written.size(), expected.size());
        ASSERT_EQ(written.type(), expected.type());
        // NORM_INF is the largest difference in any channel of any pixel, so 0 means the pictures
        // are identical.
        EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0);
    }
}

// A 16-bit photograph comes out as UpscaleImage makes it, 16 bits in PNG and TIFF; a JPEG of it
// is 8-bit, without the transparency, which is said.
TEST(Cli, SixteenBitPhotosKeepSixteenBitsWhereTheFormatDoes) {
    TempFolder folder;
    cv::Mat source;
    // The factor 257 spreads 0..255 over the full 16-bit range, since 255 × 257 = 65535.
    PhotoLike(300, 90, 4).convertTo(source, CV_16U, 257.0);
    cv::Mat fine(source.size(), source.type());
    // Multiples of 257 have equal high and low bytes, so a path that dropped to 8 bits and scaled
    // back could still match. The added 0 to 199 gives the low bytes detail of their own. The
    // fixed seed makes the picture the same in each run, and OpenCV's addition saturates at 65535
    // instead of wrapping.
    cv::RNG(9).fill(fine, cv::RNG::UNIFORM, 0, 200);
    source += fine;
    Write(folder / "in.png", source);
    const cv::Mat expected = UpscaleImage(source, TestModel("FSRCNN_x2", "fsrcnn", 2), {});
    // Makes sure the reference itself has 16 bits and four channels; otherwise the comparisons
    // below would say nothing about depth.
    ASSERT_EQ(expected.type(), CV_16UC4);
    for (const char* output : {"out.png", "out.tif", "out.jpg"}) {
        SCOPED_TRACE(output);
        Outcome run = RunCli(folder.path(), {"--models", kModels, "-m", "FSRCNN_x2", "--overwrite",
                                             "-o", output, "in.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        // IMREAD_UNCHANGED is needed here: the default flags would convert to 8 bits and three
        // channels and hide what the file holds.
        const cv::Mat written = cv::imread((folder / output).string(), cv::IMREAD_UNCHANGED);
        // JPEG is lossy, so its pixels cannot be compared exactly; the type and the notice on
        // stderr are checked instead.
        if (std::string(output) == "out.jpg") {
            EXPECT_EQ(written.type(), CV_8UC3);
            EXPECT_TRUE(Contains(run.err, "out.jpg: JPEG keeps no transparency.")) << run.err;
            continue;
        }
        ASSERT_EQ(written.type(), CV_16UC4);
        EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0);
    }
}

// Any size: the network at its own scale, then the antialiased reduction to the size asked for;
// a kind alone picks its scale for the factor. Transparency stays, in a format that keeps it.
TEST(Cli, SizedResultsAreTheNetworkReducedToTheSize) {
    TempFolder folder;
    // Sizes follow from the 30x20 source. A factor of 2.5 gives 75x50. A width of 100 gives a
    // height of 20 × 100 / 30 = 66.7, rounded to 67. A width of 200 with a height of 50 is a box
    // to fit into: the height allows 2.5 and the width 6.7, so the smaller factor wins and the
    // result is 75x50 again.
    const struct {
        std::vector<std::string> args;
        // The file the program should settle on. "fsrcnn" alone takes x2 for a factor of 1, but x4
        // for 2.5, which x2 cannot reach; "espcn" at 2.5 takes x3.
        const char* network;
        const char* algorithm;
        int scale;
        cv::Size size;
        int channels;
    } cases[] = {
        {{"-m", "FSRCNN_x4", "--scale", "2.5"}, "FSRCNN_x4", "fsrcnn", 4, {75, 50}, 3},
        {{"-m", "fsrcnn", "--scale", "1"}, "FSRCNN_x2", "fsrcnn", 2, {30, 20}, 3},
        {{"-m", "FSRCNN_x4", "--width", "100"}, "FSRCNN_x4", "fsrcnn", 4, {100, 67}, 4},
        {{"-m", "fsrcnn", "--width", "200", "--height", "50"},
         "FSRCNN_x4",
         "fsrcnn",
         4,
         {75, 50},
         3},
        {{"-m", "espcn", "--height", "50"}, "ESPCN_x3", "espcn", 3, {75, 50}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.network);
        cv::Mat source = PhotoLike(30, 20, c.channels);
        Write(folder / "in.png", source);
        std::vector<std::string> args = {"-q", "--models", kModels, "--overwrite", "-o", "out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("in.png");
        Outcome run = RunCli(folder.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        cv::Mat network = UpscaleImage(source, TestModel(c.network, c.algorithm, c.scale), {});
        // The expected picture is built by the same two steps as the program's. In the first row
        // the network gives 120x80, which is then reduced to 75x50.
        cv::Mat expected = network.size() == c.size ? network : ReduceAntialiased(network, c.size);
        cv::Mat written = Load(folder / "out.png");
        ASSERT_EQ(written.size(), c.size);
        ASSERT_EQ(written.channels(), c.channels);
        EXPECT_EQ(cv::norm(written, expected, cv::NORM_INF), 0);
    }
}

// Each row runs the program on the same small set of inputs, then checks that the expected name
// exists with the expected container inside. Only the options and inputs passed differ from row to
// row.
TEST(Cli, OutputNamesAndFormats) {
    const struct {
        std::vector<std::string> args;
        const char* output;
        const char* kind;
    } cases[] = {
        // Beside the input, named as Save As proposes, with the window's default model, in the
        // input's own format.
        {{"cat.jpg"}, "cat_FSRCNN_x4.jpg", "jpg"},
        {{"-m", "fsrcnn:2", "photo.final.png"}, "photo.final_FSRCNN_x2.png", "png"},
        {{"-m", "espcn-x3", ".hidden.png"}, ".hidden_ESPCN_x3.png", "png"},
        {{"-m", std::string(kModels) + "/LapSRN_x4.pb", "cat.jpg"}, "cat_LapSRN_x4.jpg", "jpg"},
        {{"-f", "PNG", "cat.jpg"}, "cat_FSRCNN_x4.png", "png"},
        {{"-f", "tiff", "-o", "out/", "cat.jpg"}, "out/cat_FSRCNN_x4.tif", "tiff"},
        {{"-f", "bmp", "-o", "out", "cat.jpg", "photo.final.png"}, "out/cat_FSRCNN_x4.bmp", "bmp"},
        // A format the program cannot write becomes JPEG. A file whose name lies about its
        // format follows its content.
        {{"-m", "fsrcnn:2", "frame.ppm"}, "frame_FSRCNN_x2.jpg", "jpg"},
        {{"-m", "fsrcnn:2", "really-png.jpg"}, "really-png_FSRCNN_x2.png", "png"},
        // The size asked for is in the name.
        {{"--scale", "2.5", "cat.jpg"}, "cat_FSRCNN_x2.5.jpg", "jpg"},
        {{"-m", "fsrcnn", "--width", "50", "cat.jpg"}, "cat_FSRCNN_w50.jpg", "jpg"},
        {{"-m", "fsrcnn", "--width", "50", "--height", "30", "cat.jpg"},
         "cat_FSRCNN_50x30.jpg",
         "jpg"},
        {{"-m", "fsrcnn:1.5", "cat.jpg"}, "cat_FSRCNN_x1.5.jpg", "jpg"},
        // One output file: its extension says the format; none means PNG, as in Save As.
        {{"-o", "big.webp", "cat.jpg"}, "big.webp", "webp"},
        {{"-o", "big.JPEG", "-f", "jpg", "cat.jpg"}, "big.JPEG", "jpg"},
        {{"-o", "result", "cat.jpg"}, "result", "png"},
    };
    for (const auto& c : cases) {
        // Every row gets a folder of its own. These runs go without --overwrite, so an output left
        // by an earlier row could be skipped as existing, and the plain "out" row must not find
        // the folder made by the "out/" row before it.
        TempFolder folder;
        SCOPED_TRACE(c.output);
        Write(folder / "cat.jpg", PhotoLike(20, 16));
        Write(folder / "photo.final.png", PhotoLike(20, 16));
        Write(folder / ".hidden.png", PhotoLike(20, 16));
        Write(folder / "frame.ppm", PhotoLike(20, 16));
        std::vector<uchar> png;
        // The PNG is encoded in memory and written as raw bytes, so the content stays PNG whatever
        // the .jpg name says.
        cv::imencode(".png", PhotoLike(20, 16), png);
        vtest::WriteBytes(folder / "really-png.jpg", png);
        std::vector<std::string> args = {"-q", "--models", kModels};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = RunCli(folder.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        // The container is read from the first bytes, so a wrong format under the right extension
        // is caught. Loading the file afterwards shows that it decodes as well.
        EXPECT_EQ(Kind(folder / c.output), c.kind);
        cv::Mat written = Load(folder / c.output);
        EXPECT_FALSE(written.empty());
    }
}

// Three runs that build on each other's files. The text "keep me" stands in the output's place, so
// a rewritten file is told from an untouched one. Skipping counts as success, hence status 0.
TEST(Cli, ExistingOutputSkippedUnlessOverwrite) {
    TempFolder folder;
    Write(folder / "cat.png", PhotoLike(20, 16));
    WriteText(folder / "cat_FSRCNN_x4.png", "keep me");

    Outcome run = RunCli(folder.path(), {"--models", kModels, "cat.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "cat_FSRCNN_x4.png exists, skipped")) << run.err;
    EXPECT_TRUE(Contains(run.err, "0 done, 1 skipped, 0 failed")) << run.err;
    EXPECT_EQ(ReadText(folder / "cat_FSRCNN_x4.png"), "keep me");

    run = RunCli(folder.path(), {"--models", kModels, "--overwrite", "cat.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 20x16 enlarged four times is 80x64, so the text has given way to a picture.
    EXPECT_EQ(Load(folder / "cat_FSRCNN_x4.png").size(), cv::Size(80, 64));

    // Not even --overwrite lets an output replace its own input.
    std::string original = ReadText(folder / "cat.png");
    run = RunCli(folder.path(), {"--models", kModels, "--overwrite", "-o", "cat.png", "cat.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cat.png: the output would replace the input")) << run.err;
    EXPECT_EQ(ReadText(folder / "cat.png"), original);
}

// A cut-off download is not enlarged and called done; asked for, what is there is enlarged.
TEST(Cli, DamagedFileFailsUnlessAllowed) {
    TempFolder folder;
    std::vector<uchar> bytes;
    cv::imencode(".jpg", PhotoLike(40, 30), bytes);
    // Half the bytes leave the JPEG's header in place, so the file is still recognised as an image
    // and its size is known, but the picture data stops early.
    bytes.resize(bytes.size() / 2);
    vtest::WriteBytes(folder / "half.jpg", bytes);

    Outcome run = RunCli(folder.path(), {"--models", kModels, "half.jpg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "half.jpg is damaged: part of the picture is missing."))
        << run.err;
    EXPECT_FALSE(fs::exists(folder / "half_FSRCNN_x4.jpg"));

    run = RunCli(folder.path(), {"--models", kModels, "--allow-damaged", "half.jpg"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The result has the full size, 40x30 times 4, although half of the source's data is gone.
    EXPECT_EQ(Load(folder / "half_FSRCNN_x4.jpg").size(), cv::Size(160, 120));
}

// A second run with another model leaves the first run's results alone, whether they are known
// by their name or by the signature in their EXIF; --include-enlarged takes them.
TEST(Cli, EarlierResultsAreNotEnlargedAgain) {
    TempFolder folder;
    Write(folder / "photos/cat.png", PhotoLike(20, 16));
    Outcome run = RunCli(folder.path(), {"--models", kModels, "-m", "FSRCNN_x2", "photos"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The copy loses the model's suffix, so its name gives nothing away. The two skip messages
    // below therefore come from two separate checks, one by name and one by content.
    fs::copy_file(folder / "photos/cat_FSRCNN_x2.png", folder / "photos/renamed.png");

    run = RunCli(folder.path(), {"--models", kModels, "-m", "ESPCN_x3", "photos"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.err, "cat_FSRCNN_x2.png is named as an enlargement, skipped"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "renamed.png was enlarged by Vastelle, skipped")) << run.err;
    EXPECT_TRUE(Contains(run.err, "1 done, 2 skipped, 0 failed")) << run.err;
    // Only cat.png gained a new result; no name carries two model suffixes.
    EXPECT_EQ(Listing(folder / "photos"),
              (std::vector<std::string>{"cat.png", "cat_ESPCN_x3.png", "cat_FSRCNN_x2.png",
                                        "renamed.png"}));

    run = RunCli(folder.path(), {"--models", kModels, "-m", "ESPCN_x3", "--include-enlarged",
                                 "photos/renamed.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder / "photos/renamed_ESPCN_x3.png"));
}

// --quality sets the JPEG quality (92 unless asked): a lower one makes a smaller file.
TEST(Cli, QualityChoosesTheJpegQuality) {
    TempFolder folder;
    Write(folder / "cat.png", PhotoLike(40, 30));
    Outcome run = RunCli(folder.path(), {"--models", kModels, "-f", "jpg", "-o", "high.jpg",
                                         "--quality", "98", "cat.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    run = RunCli(folder.path(),
                 {"--models", kModels, "-f", "jpg", "-o", "low.jpg", "--quality", "20", "cat.png"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The factor of 2 asks for a clear gap between the files, so a small chance difference in size
    // would not pass.
    EXPECT_GT(fs::file_size(folder / "high.jpg"), fs::file_size(folder / "low.jpg") * 2);
    run = RunCli(folder.path(), {"--models", kModels, "--quality", "0", "cat.png"});
    // A value out of range is a usage error with status 2, unlike the status 1 given when a file
    // fails.
    EXPECT_EQ(run.status, 2);
}

// One failing file turns the status to 1 but does not stop the others. Without -r the sub-folder
// is not entered, and notes.txt is not counted at all, which is why the totals are 2 done and 1
// failed. The upper-case extension of b.JPG is recognised, and its result gets a lower-case one.
TEST(Cli, FolderWithABadFileDoesTheRest) {
    TempFolder folder;
    Write(folder / "photos/a.png", PhotoLike(20, 16));
    Write(folder / "photos/b.JPG", PhotoLike(24, 12));
    WriteText(folder / "photos/bad.png", "not an image");
    WriteText(folder / "photos/notes.txt", "not an image, and not taken for one");
    Write(folder / "photos/sub/c.png", PhotoLike(8, 8));

    Outcome run =
        RunCli(folder.path(), {"--models", kModels, "-m", "fsrcnn:2", "-o", "out", "photos"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(
        run.err, "photos/bad.png: Couldn't open that image. Not an image format OpenCV can read."))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "2 done, 0 skipped, 1 failed")) << run.err;
    EXPECT_EQ(Listing(folder / "out"),
              (std::vector<std::string>{"a_FSRCNN_x2.png", "b_FSRCNN_x2.jpg"}));

    // -r keeps the sub-folders' layout under the output folder.
    run = RunCli(folder.path(),
                 {"-q", "--models", kModels, "-m", "fsrcnn:2", "-r", "-o", "out", "photos"});
    // Still 1, because bad.png fails in this run too. The new file is the one from the sub-folder.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(
        Listing(folder / "out"),
        (std::vector<std::string>{"a_FSRCNN_x2.png", "b_FSRCNN_x2.jpg", "sub/c_FSRCNN_x2.png"}));

    // Beside the inputs: a second run takes the first run's results for results, not inputs.
    for (int i = 0; i < 2; ++i) {
        run = RunCli(folder.path(), {"-q", "--models", kModels, "-m", "fsrcnn:2", "photos"});
        EXPECT_EQ(run.status, 1);
    }
    // After two runs there is one result for each good input and nothing like
    // a_FSRCNN_x2_FSRCNN_x2.png.
    EXPECT_EQ(Listing(folder / "photos"),
              (std::vector<std::string>{"a.png", "a_FSRCNN_x2.png", "b.JPG", "b_FSRCNN_x2.jpg",
                                        "bad.png", "notes.txt", "sub/c.png"}));
}

// With -f png both a.jpg and a.png lead to a_FSRCNN_x4.png. The first one named gets it, and the
// second fails even though --overwrite is given, so a result made in this run is not replaced by
// another input's.
TEST(Cli, TwoInputsForOneOutputAndMissingInputs) {
    TempFolder folder;
    Write(folder / "a.png", PhotoLike(20, 16));
    Write(folder / "a.jpg", PhotoLike(20, 16));
    Outcome run = RunCli(folder.path(), {"--models", kModels, "-f", "png", "--overwrite", "a.jpg",
                                         "a.png", "gone.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "a.png: a_FSRCNN_x4.png is already the output of a.jpg"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "gone.png: Couldn't open that image. Couldn't open the file."))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "1 done, 0 skipped, 2 failed")) << run.err;
}

// A pipe without a writer and a device without end fail at once; the run goes on.
TEST(Cli, InputsThatAreNoFilesFailAtOnce) {
    TempFolder folder;
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero can be read
    // for ever. If the program treated either as an ordinary file, this test would hang and not
    // just fail.
    ASSERT_EQ(mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    Write(folder / "a.png", PhotoLike(20, 16));
    Outcome run = RunCli(folder.path(), {"--models", kModels, "-m", "fsrcnn:2", "-o", "out/",
                                         "pipe.png", "/dev/zero", "a.png"});
    EXPECT_EQ(run.status, 1);
    for (const char* input : {"pipe.png", "/dev/zero"})
        EXPECT_TRUE(Contains(run.err, std::string(input) +
                                          ": Couldn't open that image. Couldn't open the file."))
            << run.err;
    EXPECT_TRUE(Contains(run.err, "1 done, 0 skipped, 2 failed")) << run.err;
    // a.png is named last, so its result shows that the run got past both failures.
    EXPECT_EQ(Listing(folder / "out"), (std::vector<std::string>{"a_FSRCNN_x2.png"}));
}

TEST(Cli, DamagedModelFailsEachFileInTheWindowsWords) {
    TempFolder folder;
    Write(folder / "a.png", PhotoLike(20, 16));
    Write(folder / "b.png", PhotoLike(20, 16));
    // The name has to state a kind and a scale. Otherwise the program would refuse the option with
    // status 2 and never try to read the file.
    WriteText(folder / "EDSR_x2.pb", "not a network");
    // One that kills the process reading it, unless it is read elsewhere first.
    fs::copy_file(fs::path(kModels) / "division-by-zero.pb", folder / "FSRCNN_x2.pb");
    struct Case {
        const char* model;
        const char* reason;
    };
    // An empty reason checks just the words "Upscale failed. " and leaves the cause open. The
    // second model's cause is checked word for word.
    const Case cases[] = {
        {"./EDSR_x2.pb", ""},
        {"./FSRCNN_x2.pb",
         "The model file is damaged: reading it crashed OpenCV (division by zero)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Outcome run = RunCli(folder.path(), {"-m", c.model, "a.png", "b.png"});
        // The program must outlive the model that crashes its reader: it ends normally with status
        // 1 and reports both inputs.
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 1);
        for (const char* name : {"a.png", "b.png"})
            EXPECT_TRUE(Contains(run.err, std::string(name) + ": Upscale failed. " + c.reason))
                << run.err;
        EXPECT_TRUE(Contains(run.err, "0 done, 0 skipped, 2 failed")) << run.err;
        for (const char* output : {"a_EDSR_x2.png", "b_EDSR_x2.png", "a_FSRCNN_x2.png"})
            EXPECT_FALSE(fs::exists(folder / output)) << output;
    }
}

TEST(Cli, LargeResultsRefusedUnlessAllowed) {
    TempFolder folder;
    Write(folder / "cat.png", PhotoLike(50, 40)); // x4: 0.032 megapixels
    // The result of 200x160 pixels, 0.032 megapixels, lies between the two limits used here, so
    // the same file is refused at 0.03 and accepted at 0.04.
    Outcome run =
        RunCli(folder.path(), {"--models", kModels, "--max-megapixels", "0.03", "cat.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "cat.png: The result will be about 0 megapixels")) << run.err;
    EXPECT_FALSE(fs::exists(folder / "cat_FSRCNN_x4.png"));
    run = RunCli(folder.path(), {"-q", "--models", kModels, "--max-megapixels", "0.04", "cat.png"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::exists(folder / "cat_FSRCNN_x4.png"));
}

// Status 2 marks a command line that cannot be carried out, apart from status 1 for files that
// failed. The listing at the end shows that none of these runs wrote a file.
TEST(Cli, UsageErrors) {
    TempFolder folder;
    Write(folder / "a.png", PhotoLike(8, 8));
    Write(folder / "b.png", PhotoLike(8, 8));
    fs::create_directories(folder / "empty");
    // This name gives neither kind nor scale, which is what its row in the table is about.
    WriteText(folder / "CUSTOM.pb", "x");
    const std::string models = kModels;
    // Each row pairs arguments with a piece of the message expected on stderr. The piece is a
    // substring, so for the very long names it is enough to see how the name begins.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no INPUT given"},
        {{"--models", models, "--colour", "a.png"}, "--colour"},
        {{"--models", models, "-f", "gif", "a.png"}, "gif is not one of"},
        {{"--models", models, "-m", "nosuch", "a.png"}, "unknown model nosuch"},
        // Far longer than any file name: refused like any other unknown name.
        {{"--models", models, "-m", std::string(100000, 'a'), "a.png"}, "unknown model aaaa"},
        {{"--models", models, "-m", std::string(100000, 'f') + ":4", "a.png"},
         "unknown model ffff"},
        {{"--models", models, "-m", "EDSR_x4" + std::string(100000, 'a'), "a.png"},
         "no EDSR ×4 model"},
        {{"--models", models, "-m", "EDSR_x4", "a.png"}, "no EDSR ×4 model"},
        {{"--models", models, "-m", "CUSTOM.pb", "a.png"},
         "doesn't say the model's kind and scale"},
        {{"--models", models, "-m", "nothere/EDSR_x2.pb", "a.png"}, "no such model file"},
        {{"--models", (folder / "empty").string(), "a.png"},
         "No models found. Put a model such as"},
        {{"--models", models, "-o", "x.png", "a.png", "b.png"}, "names one file"},
        {{"--models", models, "-o", "a.png", "empty"}, "is not a folder"},
        {{"--models", models, "-o", "x.jpg", "-f", "png", "a.png"}, "--format doesn't match"},
        {{"--models", models, "-o", "x.gif", "a.png"}, "not an image format"},
        // Names and arguments reach the terminal with their control characters escaped.
        {{"--models", models, "-o", "x\x1b[2J.gif", "a.png"}, "--output x\\x1b[2J.gif: .gif"},
        {{"--models", models, "-f", "\x1b[2Jgif", "a.png"}, "--format: \\x1b[2Jgif is not"},
        {{"--models", models, "-o", "x", "-f", "jpg", "a.png"}, "has no extension"},
        {{"--models", models, "--max-megapixels", "0", "a.png"}, "must be above 0"},
        {{"--models", models, "--max-megapixels", "lots", "a.png"}, "lots"},
        {{"--models", models, "--scale", "9", "a.png"}, "--scale: 9 is not a factor from 1 to 8"},
        {{"--models", models, "--scale", "0.5", "a.png"}, "not a factor"},
        {{"--models", models, "--scale", "2", "--width", "80", "a.png"}, "--scale goes alone"},
        {{"--models", models, "--width", "-3", "a.png"}, "--width"},
        {{"--models", models, "-m", "edsr:2.5", "--scale", "2", "a.png"}, "gives the factor"},
        {{"--models", models, "-m", "edsr:nine", "a.png"}, "nine is not a factor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Outcome run = RunCli(folder.path(), c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    }
    EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"CUSTOM.pb", "a.png", "b.png"}));
}

TEST(Cli, ListHelpAndVersion) {
    TempFolder folder;
    Outcome run = RunCli(folder.path(), {"--models", kModels, "--list-models"});
    EXPECT_EQ(run.status, 0);
    // With what each costs and gives, as the window's list says it (the speed words follow the
    // table scaled to this machine's cores).
    std::istringstream lines(run.out);
    std::vector<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        listed.push_back(line);
    // One line for each test network; the count is asserted first because the lines are then
    // reached by index.
    ASSERT_EQ(listed.size(), 5u) << run.out;
    EXPECT_EQ(listed[0].rfind("  EDSR_x2    EDSR ×2 — best, ", 0), 0u) << listed[0];
    EXPECT_EQ(listed[1].rfind("  ESPCN_x3   ESPCN ×3 — ", 0), 0u) << listed[1];
    EXPECT_EQ(listed[2].rfind("  FSRCNN_x2  FSRCNN ×2 — ", 0), 0u) << listed[2];
    // The star marks the default in a column that is blank on the other lines.
    EXPECT_EQ(listed[3], "* FSRCNN_x4  FSRCNN ×4 — fast (default)");
    EXPECT_EQ(listed[4].rfind("  LapSRN_x4  LapSRN ×4 — ", 0), 0u) << listed[4];

    run = RunCli(folder.path(), {"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "vastelle-cli " VASTELLE_VERSION_TEXT "\n");

    run = RunCli(folder.path(), {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(Contains(run.out, "Usage: vastelle-cli")) << run.out;
}

// A variant for compressed photographs is listed apart and chosen only by its own name: the
// kind and scale alone, and the default, keep the plain file.
TEST(Cli, VariantOnlyByItsName) {
    TempFolder folder;
    fs::create_directory(folder / "models");
    // Both files are copies of the same network, so the pictures cannot tell them apart; the
    // output's name alone shows which one was chosen.
    for (const char* name : {"FSRCNN_x4.pb", "FSRCNN_x4-jpeg.pb"})
        fs::copy_file(fs::path(kModels) / "FSRCNN_x4.pb", folder / "models" / name);
    const std::string models = (folder / "models").string();
    Outcome run = RunCli(folder.path(), {"--models", models, "--list-models"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("* FSRCNN_x4       FSRCNN ×4 — fast (default)\n"
                            "  FSRCNN_x4-jpeg  FSRCNN ×4 for compressed photos",
                            0),
              0u)
        << run.out;

    Write(folder / "a.png", PhotoLike(20, 16));
    const struct {
        const char* model;
        const char* result;
    } cases[] = {{"", "a_FSRCNN_x4.png"},
                 {"fsrcnn:4", "a_FSRCNN_x4.png"},
                 {"FSRCNN_x4", "a_FSRCNN_x4.png"},
                 {"FSRCNN_x4-jpeg", "a_FSRCNN_x4-jpeg.png"},
                 {"fsrcnn-x4-JPEG", "a_FSRCNN_x4-jpeg.png"},
                 {"models/FSRCNN_x4-jpeg.pb", "a_FSRCNN_x4-jpeg.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        std::vector<std::string> args = {"-q", "--models", models, "--overwrite", "a.png"};
        // The empty string stands for a run without -m, which tests the default.
        if (*c.model)
            args.insert(args.begin(), {"-m", c.model});
        run = RunCli(folder.path(), args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Load(folder / c.result).size(), cv::Size(80, 64));
        // Several rows expect the same name. Removing the result keeps a later row from passing on
        // a file made by an earlier one.
        fs::remove(folder / c.result);
    }
}

// Installed in a folder whose path is over a thousand characters long, the program still finds
// its version block, its models, its codecs and its model checker.
TEST(Cli, RunsFromADeepFolder) {
    TempFolder folder;
    fs::path deep = folder.path();
    // Each pass adds 101 characters, a slash and a hundred letters. That takes the path past 1200
    // while each folder's name stays well under the usual limit of 255 bytes.
    while (deep.string().size() < 1200)
        deep /= std::string(100, 'd');
    fs::create_directories(deep / "models");
    const fs::path bin = VASTELLE_BIN_DIR;
    // The recursive option is for "codecs", a folder; without it, just the files directly inside
    // would be copied.
    for (const char* file : {"vastelle-cli", "vastelle-model-check", "codecs"})
        fs::copy(bin / file, deep / file, fs::copy_options::recursive);
    fs::copy_file(fs::path(kModels) / "FSRCNN_x2.pb", deep / "models/FSRCNN_x2.pb");
    const std::string program = (deep / "vastelle-cli").string();
    Write(folder / "a.png", PhotoLike(20, 16));

    // This copy is run without --models, here and below, so it has to find its models from its own
    // location.
    Outcome run = RunCli(folder.path(), {"--version"}, program.c_str());
    EXPECT_EQ(run.out, "vastelle-cli " VASTELLE_VERSION_TEXT "\n") << run.err;
    run = RunCli(folder.path(), {"--list-models"}, program.c_str());
    EXPECT_EQ(run.out.rfind("* FSRCNN_x2  FSRCNN ×2 — ", 0), 0u) << run.out << run.err;
    // Exactly one line: the single model copied into the deep folder is listed, and none from
    // elsewhere.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    run = RunCli(folder.path(), {"-q", "a.png"}, program.c_str());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Load(folder / "a_FSRCNN_x2.png").size(), cv::Size(40, 32));
}

// Every option --help lists is in the man page, so the page stays true as options come.
TEST(Cli, ManPageNamesEveryOption) {
    Outcome run = RunCli(fs::temp_directory_path(), {"--help"});
    std::string page = ReadText(fs::path(VASTELLE_SOURCE_DIR) / "cli/vastelle-cli.1.in");
    ASSERT_FALSE(page.empty());
    std::istringstream help(run.out);
    std::string word;
    int options = 0;
    while (help >> word) {
        if (word.rfind("--", 0) != 0)
            continue;
        // Splits a word such as "--a,--b" into both names. For "--width," the second half is empty
        // and is skipped below. Without a comma, find returns npos, npos + 1 wraps to 0, and both
        // halves are the whole word, so that option is checked and counted twice.
        for (std::string name : {word.substr(0, word.find(',')), word.substr(word.find(',') + 1)}) {
            if (name.rfind("--", 0) != 0)
                continue;
            ++options;
            std::string escaped;
            // The page's source writes each hyphen as \-, so --models has to be looked up as
            // \-\-models.
            for (char ch : name)
                escaped += ch == '-' ? std::string("\\-") : std::string(1, ch);
            EXPECT_TRUE(Contains(page, escaped)) << name;
        }
    }
    // Guards against an empty pass: if the help printed nothing, or its layout hid the options,
    // the loop would check nothing and still succeed.
    EXPECT_GT(options, 10);
}

TEST(Cli, ProgressOnATerminalAndOnAPipe) {
    TempFolder folder;
    Write(folder / "a.png", PhotoLike(300, 40)); // two tiles
    Write(folder / "b.png", PhotoLike(20, 16));
    const std::vector<std::string> args = {"--models",    kModels, "-m",   "fsrcnn:2",
                                           "--overwrite", "a.png", "b.png"};

    // The same arguments run twice, first on a terminal and then on pipes, so the differences come
    // from where the output goes. --overwrite lets the second run write the same results again.
    Outcome terminal = RunOnTerminal(folder.path(), args);
    EXPECT_EQ(terminal.status, 0) << terminal.out;
    // The file's line is redrawn in place with the tile count, the percentage and the times.
    EXPECT_TRUE(Contains(terminal.out, "\r[1/2] a.png  tile 2 of 2  100%  0:0")) << terminal.out;
    // The escape sequence clears the rest of the line, so a shorter redraw leaves no remains of a
    // longer one.
    EXPECT_TRUE(Contains(terminal.out, " elapsed, 0:00 left\x1b[K")) << terminal.out;
    EXPECT_TRUE(Contains(terminal.out, "[2/2] b.png -> b_FSRCNN_x2.png (")) << terminal.out;
    EXPECT_TRUE(Contains(terminal.out, "2 done, 0 skipped, 0 failed in 0:0")) << terminal.out;

    Outcome pipe = RunCli(folder.path(), args);
    EXPECT_EQ(pipe.status, 0);
    // On a pipe nothing is redrawn, so a log gets neither carriage returns nor escape sequences.
    EXPECT_EQ(pipe.err.find('\r'), std::string::npos) << pipe.err;
    EXPECT_EQ(pipe.err.find('\x1b'), std::string::npos) << pipe.err;
    std::istringstream lines(pipe.err);
    std::string line;
    std::vector<std::string> starts;
    // Times left out: a busy machine may take more than a second.
    while (std::getline(lines, line))
        starts.push_back(line.substr(0, std::min(line.find(" ("), line.find(" in "))));
    // The whole list is compared, so an extra line of tile progress would fail. Each line is cut
    // at the first " (" or " in ", which turns "2 done, 0 skipped, 0 failed in 0:01" into its
    // counts.
    EXPECT_EQ(starts, (std::vector<std::string>{"[1/2] a.png -> a_FSRCNN_x2.png",
                                                "[2/2] b.png -> b_FSRCNN_x2.png",
                                                "2 done, 0 skipped, 0 failed"}));
    // All messages go to stderr; stdout stays empty.
    EXPECT_EQ(pipe.out, "");

    Outcome quiet =
        RunOnTerminal(folder.path(), {"-q", "--models", kModels, "--overwrite", "a.png"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

TEST(Cli, StopSignalLeavesNoOutput) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        TempFolder folder;
        Write(folder / "big.png", PhotoLike(1024, 1024)); // 16 tiles
        Write(folder / "next.png", PhotoLike(20, 16));
        // The signal goes out when the first of 16 tiles is reported, with most of the work still
        // ahead.
        Outcome run = RunOnTerminal(folder.path(),
                                    {"--models", kModels, "-m", "fsrcnn:2", "big.png", "next.png"},
                                    "tile 1 of 16", signal);
        // Ended by the signal itself, so a calling shell or GNU parallel sees the interruption.
        EXPECT_EQ(run.signal, signal) << run.out;
        // The interrupted photograph is counted neither as done nor as failed, and next.png is
        // never begun.
        EXPECT_TRUE(Contains(run.out, "Stopped: 0 done, 0 skipped, 0 failed")) << run.out;
        // Only the inputs remain: no result, no partial file and no temporary one.
        EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"big.png", "next.png"}));
    }
}

// A signal while the last file is being saved still ends the run by that signal; the file's
// save completes or leaves nothing, never half a file.
TEST(Cli, StopDuringTheLastSaveEndsByTheSignal) {
    TempFolder folder;
    Write(folder / "big.png", PhotoLike(2304, 2304)); // 81 tiles, a 21-megapixel PNG to write
    // Waiting for the last tile puts the signal close to the save, and the 4608x4608 result makes
    // that save long enough to be hit.
    Outcome run = RunOnTerminal(folder.path(), {"--models", kModels, "-m", "fsrcnn:2", "big.png"},
                                "tile 81 of 81", SIGTERM);
    EXPECT_EQ(run.signal, SIGTERM) << run.out;
    // Timing decides whether the result exists, so both outcomes are accepted. Any other name,
    // such as a temporary file's, fails.
    for (const std::string& name : Listing(folder.path()))
        EXPECT_TRUE(name == "big.png" || name == "big_FSRCNN_x2.png") << name;
}

// What a batch of several files meets: an input named twice, two inputs for one output of which
// the first fails, an empty folder, an output that is a folder or has too long a name.
TEST(Cli, BatchesWithOddInputs) {
    TempFolder folder;
    Write(folder / "a.png", PhotoLike(20, 16));
    std::vector<uchar> bytes;
    cv::imencode(".jpg", PhotoLike(20, 16), bytes);
    bytes.resize(bytes.size() / 2);
    vtest::WriteBytes(folder / "b.jpg", bytes); // damaged: fails
    Write(folder / "b.png", PhotoLike(20, 16));
    fs::create_directories(folder / "empty");
    // A folder takes the very name that the result of c.png would have.
    fs::create_directories(folder / "c_FSRCNN_x4.png");
    Write(folder / "c.png", PhotoLike(20, 16));
    // The input's name is 240 + 4 = 244 bytes, so it can be created under the usual limit of 255.
    // The result's name would be ten bytes longer, and the program is expected to refuse it.
    const std::string longName(240, 'n');
    Write(folder / (longName + ".png"), PhotoLike(20, 16));
    // a.png and ./a.png are one file, counted once and not as a skip. When b.jpg fails, it leaves
    // the shared name b_FSRCNN_x4.png free for b.png. An empty folder counts as a failure, with
    // status 1.
    const struct {
        std::vector<std::string> inputs;
        int status;
        const char* says;
        const char* made; // "" for nothing
    } cases[] = {
        {{"a.png", "./a.png"}, 0, "1 done, 0 skipped, 0 failed", "a_FSRCNN_x4.png"},
        {{"b.jpg", "b.png"}, 1, "1 done, 0 skipped, 1 failed", "b_FSRCNN_x4.png"},
        {{"empty"}, 1, "empty: The folder holds no image that Vastelle reads.", ""},
        {{"c.png"}, 1, "c_FSRCNN_x4.png is a folder", ""},
        {{longName + ".png"}, 1, "the name is too long for this folder", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        // PNG output for every input is what makes b.jpg and b.png compete for one name.
        std::vector<std::string> args = {"--models", kModels, "-f", "png"};
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        Outcome run = RunCli(folder.path(), args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
        // Found before any tile: no time spent on a result that cannot be written.
        EXPECT_FALSE(Contains(run.err, "tile ")) << run.err;
        if (*c.made) {
            EXPECT_TRUE(fs::is_regular_file(folder / c.made));
            fs::remove(folder / c.made);
        }
    }
}

} // namespace
