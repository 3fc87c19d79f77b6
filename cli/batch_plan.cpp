/*
 * Turns the command line's inputs into a list of files, each with its output path or the reason it
 * cannot be done. PlanBatch first settles whether --output means a folder or one file, then
 * expands the arguments, and last compares outputs with inputs over the whole list. It returns
 * false just for an --output that contradicts the inputs or --format; an unreadable folder or a
 * clashing output becomes an entry with `problem` set, so the other files can still be done. The
 * disk is only looked at here, never written to.
 */
#include "cli/batch_plan.h"

#include "common/path_names.h"
#include "imageio/image_format.h"
#include "models/model_catalogue.h"
#include "platform/codepage.h"
#include "platform/system.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The images of one folder argument, sorted; a folder that cannot be listed is reported as a
// file of its own so the run says so and goes on.
void AddFolder(const fs::path& folder, bool recursive, std::vector<fs::path>& found,
               std::vector<BatchFile>& unreadable) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        unreadable.push_back({folder, fs::path(), "Couldn't read the folder."});
        return;
    }
    std::vector<fs::path> subfolders;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // Kept apart from `error`, which ends the walk: an entry whose type cannot be read counts
        // as neither folder nor file and is passed over.
        std::error_code typeError;
        // Links to folders are not followed: a loop of links cannot make the walk endless.
        if (recursive && it->is_directory(typeError) && !it->is_symlink(typeError))
            subfolders.push_back(it->path());
        else if (it->is_regular_file(typeError) && HasImageExtension(it->path()))
            found.push_back(it->path());
    }
    // A listing that breaks off partway is reported as well; the images found before the break
    // stay in `found`.
    if (error)
        unreadable.push_back({folder, fs::path(), "Couldn't read the folder."});
    for (const fs::path& sub : subfolders)
        AddFolder(sub, recursive, found, unreadable);
}

// Makes two spellings of one path compare equal. The weak form is needed because most outputs do
// not exist yet: it resolves the part that exists, links included, and tidies the rest by text
// alone. If that fails, the absolute path without dots has to do.
fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal() : canonical;
}

// Where a single output file's format comes from: -f and the extension must agree.
bool CheckOutputFile(const fs::path& output, const std::optional<ImageFormat>& format,
                     std::string& error) {
    std::string extension = output.extension().string();
    if (extension.empty()) {
        // Save As writes PNG under a name without extension; anything else would be hidden.
        if (format && *format != ImageFormat::Png) {
            error = "--output " + output.string() + " has no extension to match --format";
            return false;
        }
        return true;
    }
    std::optional<ImageFormat> named = FormatFromExtension(extension);
    if (!named) {
        error = "--output " + output.string() + ": " + extension +
                " is not an image format (use .png, .jpg, .webp, .bmp or .tif)";
        return false;
    }
    if (format && *format != *named) {
        error = "--format doesn't match the extension of " + output.string();
        return false;
    }
    return true;
}

} // namespace

std::string OutputFileName(const fs::path& input, const CString& modelLabel, ImageFormat format) {
    return NativePath(ResultFileName(WidePath(input.filename().string()), modelLabel,
                                     WidePath(ExtensionOf(format))));
}

bool HasImageExtension(const fs::path& file) {
    return HasReadableExtension(file.filename().string());
}

// Works backwards from the end of the stem. For "photo_FSRCNN_x4.png", `x` is 12, the last "_x";
// `start` is 5, the underscore before it; `kind` is the text between them, "FSRCNN". The name
// asked about is then "FSRCNN_x4.pb".
bool HasEnlargementName(const fs::path& file) {
    const std::string stem = file.stem().string();
    const size_t x = stem.rfind("_x");
    // Only digits may follow "_x", and at least one. The test for 0 also keeps `x - 1` below from
    // wrapping round.
    if (x == std::string::npos || x == 0 || x + 2 >= stem.size() ||
        stem.find_first_not_of("0123456789", x + 2) != std::string::npos)
        return false;
    const size_t start = stem.rfind('_', x - 1);
    if (start == std::string::npos)
        return false;
    const std::string kind = stem.substr(start + 1, x - start - 1);
    std::string algorithm;
    int32_t scale = 0;
    // Parsing alone is not enough: `kind` must be spelled just as the display name of the
    // algorithm found.
    return ParseModelFileName(WidePath(kind + stem.substr(x) + ".pb"), algorithm, scale) &&
           ModelDisplayName(algorithm) == WidePath(kind);
}

bool PlanBatch(const CliOptions& options, const CString& modelLabel, std::vector<BatchFile>& files,
               std::string& error) {
    files.clear();
    std::error_code ignored;

    bool anyFolder =
        std::any_of(options.inputs.begin(), options.inputs.end(), [&](const std::string& input) {
            return fs::is_directory(fs::path(input), ignored);
        });
    const std::string& out = options.output;
    // One input that is no folder, with an --output that is no folder and has no closing slash, is
    // the one case where --output names the result file itself. With --output empty, `toFolder`
    // stays false and each result goes beside its input.
    bool toFolder =
        !out.empty() && (out.back() == '/' || fs::is_directory(fs::path(out), ignored) ||
                         options.inputs.size() > 1 || anyFolder);
    if (toFolder && fs::exists(fs::path(out), ignored) &&
        !fs::is_directory(fs::path(out), ignored)) {
        error = "--output " + out + " is not a folder, and several images go into it";
        return false;
    }
    // A missing name with an image extension is meant as a file, which several images can't share.
    if (toFolder && out.back() != '/' && !fs::exists(fs::path(out), ignored) &&
        FormatFromExtension(fs::path(out).extension().string())) {
        error = "--output " + out +
                " names one file, but several images are enlarged (end a folder name with /)";
        return false;
    }
    if (!out.empty() && !toFolder && !CheckOutputFile(fs::path(out), options.format, error))
        return false;
    ImageFormat format = options.format.value_or(ImageFormat::Png);

    for (const std::string& argument : options.inputs) {
        fs::path input(argument);
        // A file named outright is taken whatever its extension, and even if it is missing;
        // loading it reports the trouble later. The extension test applies to files found in
        // folders.
        if (!fs::is_directory(input, ignored)) {
            fs::path output;
            if (out.empty())
                output = input.parent_path() / OutputFileName(input, modelLabel, format);
            else if (toFolder)
                output = fs::path(out) / OutputFileName(input, modelLabel, format);
            else
                output = fs::path(out);
            files.push_back({input, output, std::string()});
            continue;
        }
        std::vector<fs::path> found;
        std::vector<BatchFile> unreadable;
        AddFolder(input, options.recursive, found, unreadable);
        std::sort(found.begin(), found.end());
        for (const fs::path& file : found) {
            // Rebuilds the sub-folders under --output: with input "pics", "pics/a/b.jpg" goes to
            // "a" below it. An image directly in "pics" gives ".", which lexically_normal removes
            // below.
            fs::path folder = out.empty()
                                  ? file.parent_path()
                                  : fs::path(out) / file.parent_path().lexically_relative(input);
            files.push_back({file,
                             (folder / OutputFileName(file, modelLabel, format)).lexically_normal(),
                             std::string()});
        }
        files.insert(files.end(), unreadable.begin(), unreadable.end());
    }

    // Results of this run are not inputs; two inputs must not write one output.
    std::map<fs::path, size_t> outputs;
    // Collected in a pass of its own, so that the check below finds an output wherever its source
    // stands in the list. Where several files share an output, emplace keeps the first index.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].problem.empty())
            outputs.emplace(Canonical(files[i].output), i);
    }
    std::vector<BatchFile> kept;
    std::map<fs::path, std::string> writers;
    for (size_t i = 0; i < files.size(); ++i) {
        BatchFile& file = files[i];
        if (!file.problem.empty()) {
            kept.push_back(file);
            continue;
        }
        // If photo.jpg is to become photo_FSRCNN_x4.png and that file is among the inputs too, it
        // is dropped here without a message. A file whose output is its own path has its own index
        // and stays; RunFile deals with it.
        auto result = outputs.find(Canonical(file.input));
        if (result != outputs.end() && result->second != i)
            continue;
        // The first file to claim an output keeps it. With a.jpg and a.png both going to one PNG
        // name, the second stays in the list with a problem, so the run reports it instead of
        // losing it silently.
        auto [writer, first] = writers.emplace(Canonical(file.output), file.input.string());
        if (!first)
            file.problem = file.output.string() + " is already the output of " + writer->second;
        kept.push_back(file);
    }
    files = std::move(kept);
    return true;
}
