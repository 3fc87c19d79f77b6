// Model files tried in a process of their own before this one reads them: OpenCV's importer
// kills the process that reads some damaged files (a division by zero, for one), and a
// program must not die of a file in its models folder.
#pragma once

#include "upscale/network_engine.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Thrown when trying a model file killed or hung the process that tried it, or its network gave
// no finite output (kNoPictureText).
struct DamagedModel : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs what UpscaleImage does with the model file at `path` (read as a network of the kind
// `algorithm`, one small input) in a checker process, once per content and kind in this
// process; a file the oneDNN engine takes (ours) is tried here instead, on that engine alone.
// Returns when the checker survived, whatever it made of the file: errors OpenCV reports as
// exceptions are the caller's own load to report. Throws DamagedModel when it died, took too long
// or found the network's output not finite, UpscaleStopped when `stop` rose meanwhile, and
// std::runtime_error when the checker program cannot be started.
void CheckModelFile(const std::string& path, const std::string& algorithm,
                    const std::atomic<bool>* stop = nullptr);

// A model file's content as a key: a rewrite within one clock tick keeps its name and time.
struct ModelContent {
    size_t hash = 0;
    size_t size = 0;
    bool operator==(const ModelContent& other) const {
        return hash == other.hash && size == other.size;
    }
};

// What CheckModelFile found, with the network when our own engine read it.
struct CheckedModel {
    ModelContent content; // of the bytes checked and read
    // The network on our own engine (one thread; Share for lanes), already tried on a small
    // input; null when the engine does not take the file, which then passed the checker
    // process and is OpenCV's to read.
    std::unique_ptr<NetworkEngine> engine;
};

// CheckModelFile, keeping the network our own engine read for the check, so that a run reads
// and builds it only once. Throws as CheckModelFile does.
CheckedModel OpenCheckedModel(const std::string& path, const std::string& algorithm,
                              const std::atomic<bool>* stop = nullptr);

// The content key of the file at `path`; nothing when it is not a regular file that can be
// read.
std::optional<ModelContent> ModelContentOf(const std::string& path);

// What the checker does with one model file: everything UpscaleImage makes OpenCV do with it,
// on a small input, exceptions swallowed. False when the network's output was not finite.
bool TryModelFile(const std::string& path, const std::string& algorithm);

// The checker program, looked for beside the running executable.
std::string ModelCheckerPath();

// The checker program's loop: reads requests from `requests` until it closes, tries each in a
// child process of its own and writes the verdict to `verdicts`.
int ServeModelChecks(int requests, int verdicts);
