// Stopping a long call: it takes `const std::atomic<bool>* stop`, which any thread may raise,
// looks at it between steps (tiles, waits for the model checker) and then throws this.
#pragma once

#include <stdexcept>

// Thrown once the stop flag was seen raised; nothing of the result is kept.
struct UpscaleStopped : std::runtime_error {
    UpscaleStopped() : std::runtime_error("Upscale stopped.") {}
};
