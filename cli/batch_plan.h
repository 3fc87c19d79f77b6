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
    // The output's format was taken from the input's name and follows what the file turns out
    // to be (a PNG named .jpg, a HEIC with transparency).
    bool formatFollowsSource = false;
    // The earlier file of the run that wants the same output; it is tried only if that one fails.
    int sameOutputAs = -1;
};

// The output format for an input when neither -f nor an output file's extension names one: what
// its name says it is, kept where the program writes it.
ImageFormat OutputFormatByName(const std::filesystem::path& input);

// Expands the inputs (a folder gives its images, sorted; with `recursive` those of its
// sub-folders too) and names every output with `labelInFileName` ("EDSR_x2.5"). A file that is the
// output of another input of the run is no input itself, so a second run does not enlarge the
// results of the first; an input named twice is done once. Returns false with the reason in `error`
// when -o or -f cannot be followed for these inputs.
bool PlanBatch(const CliOptions& options, const CString& labelInFileName,
               std::vector<BatchFile>& files, std::string& error);
