// What each kind of network is: its key, its name and what it sees of a picture. The catalogue,
// the engines and the tiling all read this one table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a kind's network is given and gives back.
enum class KindInput {
    // The three colours (BGR, 0 to 255) less `mean`; the output has the mean added back.
    ColourLessMean,
    // Y of YCrCb, 0 to 1, one channel; the chroma is enlarged bicubically beside it.
    Luma,
};

struct ModelKind {
    std::string_view key;            // in file names and on the command line: "fsrcnn"
    std::u16string_view displayName; // "FSRCNN"
    KindInput input;
    double mean[3];   // BGR, for ColourLessMean
    int defaultScale; // the program's default model is this kind at this scale; 0: none
};

// Every kind, in the catalogue's order.
const std::vector<ModelKind>& ModelKinds();

// The kind with this key (as written: lower case), or nullptr.
const ModelKind* FindModelKind(std::string_view key);

// 3 for ColourLessMean, 1 for Luma.
int InputChannels(const ModelKind& kind);
