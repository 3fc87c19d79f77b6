// Which model a run uses: the -m argument resolved against the catalogue, or the window's default.
#pragma once

#include "models/model_catalogue.h"

#include <string>
#include <vector>

// The name -m takes for a catalogue entry: its file name without ".pb" (FSRCNN_x4).
std::string ModelName(const ModelInfo& model);

// Whether -m names a model file (a path, or a name ending in .pb) rather than a catalogue entry.
bool NamesModelFile(const std::string& choice);

// What -m chose: one model, or a kind whose scale each picture's size decides.
struct ModelChoice {
    ModelInfo model;   // when `kind` is empty
    std::string kind;  // a kind alone ("edsr", "edsr:2.5")
    double factor = 0; // given with the kind ("edsr:2.5"); 0: none
};

// `choice` is a catalogue name (FSRCNN_x4, or any name the file-name rules read, such as
// edsr-x4), kind:scale (fsrcnn:4), a kind alone (edsr) or with a factor (edsr:2.5), or a path to
// a .pb file named by those rules; empty means the window's default. Of several entries of one
// kind and scale, the last is taken, as the window does for its default. Returns false with the
// reason in `error`.
bool ChooseModel(const std::string& choice, const std::vector<ModelInfo>& catalogue,
                 ModelChoice& chosen, std::string& error);

// One line per entry, in the catalogue's order: "* " marks the default, then the name and the
// label.
std::string ListModels(const std::vector<ModelInfo>& catalogue);
