/*
 * Works through the planned files one after another. RunBatch keeps the order, the counts and the
 * record of which input took which output; RunFile takes one entry from checks on its names
 * through decoding, planning and the memory limit to enlargement and saving. A refusal or failure
 * is reported and ends only that file, while a stop ends the run. The upscale session and the
 * codec preload live in RunBatch and are shared by its files.
 */
#include "cli/batch_run.h"

#include "common/error_texts.h"
#include "common/software_tag.h"
#include "common/time_texts.h"
#include "imageio/codecs.h"
#include "imageio/image_file.h"
#include "pipeline/enlarge.h"
#include "pipeline/memory_need.h"
#include "platform/codepage.h"
#include "upscale/upscale_error.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A null stop pointer means that the run can't be asked to stop.
bool Stopping(const BatchSettings& settings) {
    return settings.stop && settings.stop->load();
}

// OpenCV's texts end in a line break of their own; the report ends each line itself.
std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Stopped is kept apart from Skipped and Failed because it ends the whole run and is not counted
// as a file.
enum class FileResult { Done, Skipped, Failed, Stopped };

bool OutputExists(const fs::path& output) {
    std::error_code error;
    // symlink_status doesn't follow the link, so a symbolic link whose target is gone still counts
    // as an existing output.
    return fs::exists(fs::symlink_status(output, error));
}

// Why a result could not be written there, found before the enlargement rather than after it.
std::string OutputProblem(const fs::path& output) {
    std::error_code error;
    if (fs::is_directory(output, error))
        return output.string() + " is a folder";
    // A bare file name has an empty parent path, which pathconf can't look up; it means the
    // current folder.
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    // Gives -1 when there is no fixed limit or the folder doesn't exist yet; the length check is
    // then passed over.
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::string name = output.filename().string();
    // The saver writes beside the target under a longer name of its own.
    constexpr size_t kTemporaryExtra = 24;
    // Lengths are in bytes, not characters: with a limit of 255, a name of 231 bytes passes and
    // one of 232 is refused.
    if (nameMax > 0 && name.size() + kTemporaryExtra > static_cast<size_t>(nameMax))
        return output.string() + ": the name is too long for this folder";
    // PATH_MAX includes the closing null, hence >= here and > above: with 4096, a path of 4071
    // bytes is the longest that passes.
    if (fs::absolute(output, error).string().size() + kTemporaryExtra >= PATH_MAX)
        return output.string() + ": the path is too long";
    return std::string();
}

// Every save attaches metadata through the codec module, whose libraries take 8 ms to load and
// initialise: loaded on a thread of its own once the first tiles begin. Not sooner: while the
// module's initialisers run, the dynamic linker's lock keeps the model's check waiting.
class CodecPreload {
public:
    CodecPreload() = default;
    CodecPreload(const CodecPreload&) = delete;
    CodecPreload& operator=(const CodecPreload&) = delete;
    // Destroying a thread that is still joinable would end the program. The thread is not joinable
    // if no tile began or it couldn't be started.
    ~CodecPreload() {
        if (m_thread.joinable())
            m_thread.join();
    }

    // From any thread.
    void Start() {
        // Progress calls arrive again and again, but only the first starts the thread. The
        // exception is caught inside the lambda because one that escaped would leave the flag
        // unset, and each later call would try again.
        std::call_once(m_started, [this] {
            try {
                m_thread = std::thread([] {
                    std::string error;
                    codecs::Codecs(error); // a failure is met again, and said, at the save
                });
            } catch (const std::system_error&) {
                // Loaded by the first save instead.
            }
        });
    }

private:
    std::once_flag m_started;
    std::thread m_thread;
};

// Takes the entry by value, since the output's extension may change below. Checks that need only
// names and the file system come first, so a file refused by them costs no decoding.
FileResult RunFile(BatchFile file, const BatchSettings& settings, UpscaleSession& session,
                   CodecPreload& codecs, ProgressReport& report) {
    const std::string name = file.input.string();
    if (!file.problem.empty()) {
        report.Error(name + ": " + file.problem);
        return FileResult::Failed;
    }
    if (const std::string problem = OutputProblem(file.output); !problem.empty()) {
        report.Error(name + ": " + problem);
        return FileResult::Failed;
    }

    std::error_code error;
    if (OutputExists(file.output)) {
        if (!settings.overwrite) {
            report.Note(file.output.string() + " exists, skipped (--overwrite replaces it)");
            return FileResult::Skipped;
        }
        // Compares the files themselves, not their names, so an output that is a hard or symbolic
        // link to the input is caught too. Reached only with overwriting on; without it, an
        // existing output has already been skipped.
        if (fs::equivalent(file.input, file.output, error)) {
            report.Error(name + ": the output would replace the input");
            return FileResult::Failed;
        }
    }

    // The name is tested before decoding; the software tag further down needs the decoded metadata
    // and also finds results that were renamed.
    if (!settings.includeEnlarged && HasResultName(WidePath(file.input.string()))) {
        report.Note(name + " is named as an enlargement, skipped (--include-enlarged takes it)");
        return FileResult::Skipped;
    }

    Clock::time_point start = Clock::now();
    std::string reason;
    LoadOptions load;
    load.stop = settings.stop;
    ImageFile loaded = LoadImageFile(WidePath(file.input.string()), reason, load);
    // Tested before the empty pixels, so that a stop isn't reported as an image that couldn't be
    // opened.
    if (loaded.stopped)
        return FileResult::Stopped;
    if (loaded.pixels.empty()) {
        report.Error(name + ": " + kOpenImageFailed + " " + WithoutLineEnd(reason));
        return FileResult::Failed;
    }
    if (!settings.includeEnlarged && IsOurSoftwareTag(ExifSoftware(loaded.metadata.exif))) {
        report.Note(name + " was enlarged by Vastelle, skipped (--include-enlarged takes it)");
        return FileResult::Skipped;
    }
    if (loaded.damaged && !settings.allowDamaged) {
        report.Error(name + ": " + DamagedImageText(file.input.filename().string()) +
                     " (--allow-damaged enlarges what is there)");
        return FileResult::Failed;
    }
    EnlargeRequest request;
    // The plan is built on the decoded pixels and the format found in the file, not on what its
    // name claims.
    request.source = SourceFactsOf(loaded.pixels, loaded.format);
    request.model = settings.model.model;
    request.kind = settings.model.kind;
    request.size = settings.size;
    // The chosen model's factor is used only when the size is given as a model scale; other sizes
    // stay as set, and so does the size when the factor is 0.
    if (request.size.IsModelScale() && settings.model.factor > 0)
        request.size.factor = settings.model.factor;
    request.format = settings.format;
    EnlargePlan plan;
    std::string planError;
    if (!PlanEnlargement(request, settings.catalogue, plan, planError)) {
        report.Error(name + ": " + planError);
        return FileResult::Failed;
    }
    // The name said one format, the file is another: the output follows the file.
    if (file.formatFollowsSource &&
        FormatFromExtension(file.output.extension().string()) != plan.format) {
        // A PNG named photo.jpg was planned with a .jpg output and now gets .png. That name hasn't
        // been looked up yet, so the check for an existing file is repeated.
        file.output.replace_extension(ExtensionOf(plan.format));
        if (OutputExists(file.output) && !settings.overwrite) {
            report.Note(file.output.string() + " exists, skipped (--overwrite replaces it)");
            return FileResult::Skipped;
        }
    }
    // A megapixel limit set by the user takes the place of the memory figure: free memory isn't
    // asked for, and 0 is passed instead.
    const double available = settings.maxMegapixels > 0 ? 0 : AvailableBytes();
    if (!FitsLimit(plan, available, settings.maxMegapixels)) {
        report.Error(name + ": " + MemoryRefusal(plan, available, settings.maxMegapixels));
        return FileResult::Failed;
    }
    // Copying a cv::Mat shares its pixels. Releasing the loaded one leaves source as the only
    // holder in this function, so the release after the enlargement can free the memory before
    // saving starts. The rest of loaded stays, as its metadata goes into the result.
    cv::Mat source = loaded.pixels;
    loaded.pixels.release();

    cv::Mat result;
    try {
        result = RunEnlargement(
            source, plan,
            [&report, &codecs](int done, int total) {
                codecs.Start();
                report.Tile(done, total);
            },
            settings.stop, nullptr, &session);
    } catch (const UpscaleStopped&) {
        // Has a handler of its own so that a stop isn't reported as a failed enlargement.
        return FileResult::Stopped;
    } catch (const std::exception& e) {
        report.Error(name + ": " + kUpscaleFailed + " " + UpscaleErrorText(e));
        return FileResult::Failed;
    }
    source.release();

    fs::path folder = file.output.parent_path();
    // Created only once there is a result to save, so a file refused or failed earlier leaves no
    // empty folder behind.
    if (!folder.empty() && !fs::is_directory(folder, error)) {
        fs::create_directories(folder, error);
        if (error) {
            report.Error(name + ": Couldn't create the folder " + folder.string() + ".");
            return FileResult::Failed;
        }
    }
    SaveOptions save = settings.save;
    // With overwriting off, the saver itself must refuse an existing file, which covers one
    // created since the checks above.
    save.replace = settings.overwrite;
    const SavedResult saved =
        SaveResult(WidePath(file.output.string()), result, loaded.metadata, save, plan.model.label);
    switch (saved.status) {
    case SaveStatus::Saved:
        break;
    case SaveStatus::Exists:
        // It appeared while this file was being enlarged.
        report.Note(file.output.string() + " exists, skipped (--overwrite replaces it)");
        return FileResult::Skipped;
    case SaveStatus::Failed:
        report.Error(file.output.string() + ": " + kSaveImageFailed + " " +
                     WithoutLineEnd(saved.error));
        return FileResult::Failed;
    }
    if (!saved.note.empty())
        report.Note(file.output.string() + ": " + saved.note);
    report.FileDone(file.output.string(), SecondsSince(start));
    return FileResult::Done;
}

} // namespace

// Files run strictly in list order, which the shared outputs depend on: an entry's sameOutputAs
// points back to one that has already been tried.
BatchCounts RunBatch(const std::vector<BatchFile>& files, const BatchSettings& settings,
                     ProgressReport& report) {
    BatchCounts counts;
    CodecPreload codecs;
    // The network is read and built once for all the files of one model.
    UpscaleSession session;
    // Inputs that want one output: whichever comes first and does not fail writes it.
    std::vector<int> writtenBy(files.size(), -1);
    for (size_t i = 0; i < files.size(); ++i) {
        // Looked at before each file, so a stop that comes between two files starts no further
        // one.
        if (Stopping(settings)) {
            counts.stopped = true;
            break;
        }
        report.StartFile(static_cast<int>(i) + 1, files[i].input.string());
        BatchFile file = files[i];
        // The group is the index of the first entry that wants this output. Say 0, 2 and 5 share
        // one: if 0 fails, writtenBy[0] stays -1 and 2 is tried; if 2 succeeds, writtenBy[0]
        // becomes 2, and 5 is given a problem that names the input of 2 and counts as failed.
        const size_t group = file.sameOutputAs >= 0 ? static_cast<size_t>(file.sameOutputAs) : i;
        if (writtenBy[group] >= 0)
            file.problem = file.output.string() + " is already the output of " +
                           files[static_cast<size_t>(writtenBy[group])].input.string();
        const FileResult result = RunFile(file, settings, session, codecs, report);
        // A skipped file claims the output as well, so later entries of its group aren't tried in
        // its place.
        if (result != FileResult::Failed && writtenBy[group] < 0)
            writtenBy[group] = static_cast<int>(i);
        switch (result) {
        case FileResult::Done:
            ++counts.done;
            break;
        case FileResult::Skipped:
            ++counts.skipped;
            break;
        case FileResult::Failed:
            ++counts.failed;
            break;
        case FileResult::Stopped:
            counts.stopped = true;
            // The interrupted file is in none of the counts, so after a stop they can add up to
            // less than the number of files.
            return counts;
        }
    }
    // A signal during the last file's decode or save ends the run as stopped all the same.
    counts.stopped = counts.stopped || Stopping(settings);
    return counts;
}
