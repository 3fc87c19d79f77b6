// The files of one run and where each result goes.
#pragma once

#include "cli/cli_options.h"
#include "platform/cstring.h"

#include <filesystem>
#include <string>
#include <vector>

struct BatchFile {
    std::filesystem::path input; // as named on the command line, or found in a named folder
    std::filesystem::path output;
    std::string problem; // why the file cannot be done; empty when it can
};

// The file name of an output: the name Save As proposes, with the format's extension.
std::string OutputFileName(const std::filesystem::path& input, const CString& modelLabel,
                           ImageFormat format);

// Whether a file found in a folder counts as an image: an extension the program reads, in any
// case.
bool HasImageExtension(const std::filesystem::path& file);

// Whether a file is named as an output of the program: "<stem>_<KIND>_x<scale>.<ext>".
bool HasEnlargementName(const std::filesystem::path& file);

// Expands the inputs (a folder gives its images, sorted; with `recursive` those of its
// sub-folders too) and names every output. A file that is the output of another input of the run
// is no input itself, so a second run does not enlarge the results of the first. Returns false
// with the reason in `error` when -o or -f cannot be followed for these inputs.
bool PlanBatch(const CliOptions& options, const CString& modelLabel, std::vector<BatchFile>& files,
               std::string& error);
