// The model catalogue: which model files lie beside the executable, and what their names say.
#pragma once

#include "platform/cstring.h"

#include <cstdint>
#include <string>
#include <vector>

// One model file. Its network's kind (what users and the command line call it) is `algorithm`.
struct ModelInfo {
    CString path;          // full path: models folder, a slash, the file name
    std::string algorithm; // the kind's key in models/model_kinds.h: "edsr", "fsrcnn", …
    int32_t scale = 0;     // 2 to 8
    CString label;         // for example "FSRCNN ×4"
};

// The folder "models" beside the running executable.
CString GetModelsFolder();
// The same for a given executable path: its folder, joined with "models" by a slash.
CString ModelsFolderOf(const CString& executablePath);

// "No models found. Put a model such as FSRCNN_x4.pb in: <folder>": what the window and
// vastelle-cli say for an empty catalogue.
CString NoModelsText(const CString& folder);

// The model files directly in `folder`, sorted by kind, then scale, a variant after the other
// files of its kind and scale. A folder that cannot be read gives an empty list.
std::vector<ModelInfo> ScanModels(const CString& folder);

// True when the file name of `path` names a model; only then are the outputs meaningful.
bool ParseModelFileName(const CString& path, std::string& algorithm, int32_t& scale);

// What a model file name says after the scale's digits, when it names a variant trained for
// other inputs: "jpeg" for "-jpeg" (FSRCNN_x4-jpeg.pb, for compressed photographs, any case);
// empty for the plain file and for any other ending.
std::string ModelVariantOf(const CString& path);

// "EDSR", "ESPCN", "FSRCNN" or "LapSRN" for a known key; any other key as it is.
CString ModelDisplayName(const std::string& algorithm);
// The label of a model: display name, a blank, "×" and the scale ("FSRCNN ×4"); a variant says
// what it is for ("FSRCNN ×4 for compressed photos").
CString ModelLabel(const std::string& algorithm, int32_t scale, const std::string& variant = {});

// The entry chosen when nothing else is: the last plain (not a variant) FSRCNN ×4 of the list,
// else the first; -1 for an empty list.
int DefaultModelIndex(const std::vector<ModelInfo>& models);
