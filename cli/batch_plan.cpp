/*
 * Turns the inputs, output and format of the command line into a list of input/output pairs.
 * PlanBatch first settles whether the output is one file or a folder and refuses combinations that
 * don't fit. It then expands the inputs into entries, and a second pass over the finished list
 * drops repeats and results of the same run and links entries that want one output. A problem with
 * a single entry travels in that entry for the run to report, while a false return refuses the run
 * as a whole.
 */
#include "cli/batch_plan.h"

#include "common/path_names.h"
#include "imageio/image_format.h"
#include "models/model_catalogue.h"
#include "pipeline/enlargement_plan.h"
#include "pipeline/folder_images.h"
#include "platform/codepage.h"
#include "platform/system.h"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Makes paths comparable as map keys, so "a/../x.png" and "x.png" meet. weakly_canonical resolves
// the part of the path that exists, which suits outputs not written yet; if it fails, the absolute
// path is only tidied as text and symbolic links stay unresolved.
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
        error = "--output " + output.string() + ": " + extension + " is not an image format (use " +
                FormatChoices(".") + ")";
        return false;
    }
    // Without --format the extension decides alone; PNG asked for under a .jpg name is refused
    // rather than one of the two winning.
    if (format && *format != *named) {
        error = "--format doesn't match the extension of " + output.string();
        return false;
    }
    return true;
}

} // namespace

ImageFormat OutputFormatByName(const fs::path& input) {
    return OutputFormatFor(
        FormatFromExtension(input.extension().string()).value_or(ImageFormat::Unknown), false);
}

bool PlanBatch(const CliOptions& options, const CString& labelInFileName,
               std::vector<BatchFile>& files, std::string& error) {
    // The refusals below all come before the first entry is added, so a false return leaves the
    // list empty.
    files.clear();
    // Passing an error code picks the overloads that don't throw: a path that can't be queried
    // counts as missing or as no folder.
    std::error_code ignored;

    bool anyFolder =
        std::any_of(options.inputs.begin(), options.inputs.end(), [&](const std::string& input) {
            return fs::is_directory(fs::path(input), ignored);
        });
    const std::string& out = options.output;
    // "-o out" with one image and no folder of that name means a file called out; with two images,
    // or a folder among the inputs, the same text means a folder.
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
    // The name of an input's output: the format named, else the input's own.
    auto named = [&](const fs::path& input, const fs::path& folder) {
        const ImageFormat format = options.format.value_or(OutputFormatByName(input));
        // The last member is true only when no format was named; it lets the run change the
        // extension once the file has been decoded.
        return BatchFile{input,
                         (folder / NativePath(ResultFileName(WidePath(input.filename().string()),
                                                             labelInFileName, format)))
                             .lexically_normal(),
                         std::string(), !options.format.has_value()};
    };

    for (const std::string& argument : options.inputs) {
        fs::path input(argument);
        if (!fs::is_directory(input, ignored)) {
            // Without --output the result lies beside its input. A single output file is used as
            // typed, and its false flag keeps the run from changing the extension.
            if (out.empty())
                files.push_back(named(input, input.parent_path()));
            else if (toFolder)
                files.push_back(named(input, fs::path(out)));
            else
                files.push_back({input, fs::path(out), std::string(), false});
            continue;
        }
        const FolderImages found = ListFolderImages(input, options.recursive);
        // An empty folder still becomes an entry, so the run reports it and counts it as failed.
        if (found.images.empty() && found.unreadable.empty())
            files.push_back(
                {input, fs::path(), "The folder holds no image that Vastelle reads.", false});
        for (const fs::path& file : found.images) {
            // Sub-folders are mirrored: for input "in" and output "out", in/a/b.png goes to out/a.
            // A file directly in "in" has the relative path ".", which the normalising in named()
            // removes.
            files.push_back(named(
                file, out.empty() ? file.parent_path()
                                  : fs::path(out) / file.parent_path().lexically_relative(input)));
        }
        for (const fs::path& folder : found.unreadable)
            files.push_back({folder, fs::path(), "Couldn't read the folder.", false});
    }

    // Results of this run are not inputs; two inputs must not write one output.
    std::map<fs::path, size_t> outputs;
    // All outputs are gathered before an input is judged, so a result is recognised even when it
    // is listed ahead of the image it comes from.
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].problem.empty())
            outputs.emplace(Canonical(files[i].output), i);
    }
    std::vector<BatchFile> kept;
    std::map<fs::path, int> writers;
    std::set<fs::path> inputs;
    for (size_t i = 0; i < files.size(); ++i) {
        BatchFile& file = files[i];
        // Entries with a problem skip the comparisons, as they have no output to compare, and keep
        // their place in the order.
        if (!file.problem.empty()) {
            kept.push_back(file);
            continue;
        }
        // If a.png is to be written to b.png and b.png is an input too, b.png is dropped. An entry
        // whose output is its own input has the same index and stays, so that RunFile can deal
        // with it.
        auto result = outputs.find(Canonical(file.input));
        if (result != outputs.end() && result->second != i)
            continue;
        if (!inputs.insert(Canonical(file.input)).second)
            continue; // named twice: one result
        // The index counts within kept, not files, because dropped entries shift the positions.
        // With entry 1 of four dropped and entries 2 and 3 sharing an output, entry 3 gets
        // sameOutputAs 1. Later sharers point at the first one too, never at each other, and
        // RunBatch relies on that.
        auto [writer, first] =
            writers.emplace(Canonical(file.output), static_cast<int>(kept.size()));
        if (!first)
            file.sameOutputAs = writer->second;
        kept.push_back(file);
    }
    files = std::move(kept);
    return true;
}
