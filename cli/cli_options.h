// What the command line asks for, parsed with CLI11.
#pragma once

#include "imageio/image_format.h"

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    std::vector<std::string> inputs; // image files and folders
    std::string model;        // -m: a catalogue name, kind:scale or a .pb file; empty: default
    std::string modelsFolder; // --models; empty: models/ beside the executable
    bool listModels = false;  // --list-models
    std::string output;       // -o: a file for one input, else a folder; empty: beside each input
    std::optional<ImageFormat> format; // -f
    bool recursive = false;            // -r
    bool overwrite = false;            // --overwrite
    double maxMegapixels = 0;          // --max-megapixels
    bool quiet = false;                // -q
    bool allowDamaged = false;         // --allow-damaged
    bool stripMetadata = false;        // --strip-metadata
    bool includeEnlarged = false;      // --include-enlarged
    int quality = 92;                  // --quality: JPEG and WebP, 1 to 100
};

// Parses the arguments into `options`. Returns -1 when the run goes on; otherwise the exit status
// after printing what was asked (0 after --help or --version) or the usage error (2, to stderr).
int ParseCommandLine(int argc, char** argv, const std::string& version, CliOptions& options);
