// Networks on oneDNN: our own GraphDef files (convolutions, transposed convolutions, ReLU,
// tanh, PReLU, sums and scalar shifts and scales) built as oneDNN primitives, about 1.5 times
// as fast as OpenCV's dnn module on the same file (bench/engines).
#pragma once

#include "upscale/network_engine.h"

#include <memory>
#include <string>

// The network of the model file at `path` on oneDNN, its layers on `threads` threads; nullptr
// for a file whose every node, attribute and shape it does not know, or that it cannot build.
std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads);
