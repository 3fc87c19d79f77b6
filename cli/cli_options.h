// What the command line asks for, parsed with CLI11.
#pragma once

#include "imageio/image_format.h"
#include "pipeline/output_size.h"

#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    std::vector<std::string> inputs; // image files and folders
    std::string model;        // -m: a catalogue name, kind:scale, kind:factor, a kind or a .pb file
    std::string modelsFolder; // --models; empty: models/ beside the executable
    bool listModels = false;  // --list-models
    std::string output;       // -o: a file for one input, else a folder; empty: beside each input
    std::optional<ImageFormat> format; // -f; none: the output name's, else the input's
    SizeRequest size;                  // --scale, --width, --height
    bool recursive = false;            // -r
    bool overwrite = false;            // --overwrite
    double maxMegapixels = 0;          // --max-megapixels; 0: what the memory available allows
    bool quiet = false;                // -q
    bool allowDamaged = false;         // --allow-damaged
    bool stripMetadata = false;        // --strip-metadata
    bool includeEnlarged = false;      // --include-enlarged
    int quality = 0;                   // --quality: JPEG and WebP, 1 to 100
};

// "png, jpg, webp, bmp or tif": the formats -f takes, from the format table.
std::string FormatChoices(const std::string& prefix = std::string());

// Parses the arguments into `options`. Returns -1 when the run goes on; otherwise the exit status
// after printing what was asked (0 after --help or --version) or the usage error (2, to stderr).
int ParseCommandLine(int argc, char** argv, const std::string& version, CliOptions& options);
