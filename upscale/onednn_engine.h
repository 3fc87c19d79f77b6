// Networks on oneDNN: our own GraphDef files read as layers (graph_layers.h) and run as oneDNN
// primitives (onednn_plan.h), about 1.5 times as fast as OpenCV's dnn module on the same file in
// float, twice that again in bfloat16 on CPUs that have it (bench/engines).
#pragma once

#include "upscale/graph_layers.h"
#include "upscale/network_engine.h"
#include "upscale/onednn_plan.h"

#include <memory>
#include <string>

// The network of the model file at `path` on oneDNN, its layers on `threads` threads, its
// convolutions on the fastest path this CPU has (BestConvPath); nullptr for a file whose every
// node, attribute and shape it does not know, or that it cannot build.
std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads);

// The same from the file's bytes.
std::unique_ptr<NetworkEngine> ReadOneDnnEngine(const std::string& bytes, int threads);
std::unique_ptr<NetworkEngine> ReadOneDnnEngine(const std::string& bytes, int threads,
                                                ConvPath convPath);

// The same with the convolutions' path chosen, for comparing paths.
std::unique_ptr<NetworkEngine> OpenOneDnnEngine(const std::string& path, int threads,
                                                ConvPath convPath);

// The engine of layers already read; nullptr when the plan refuses them or oneDNN cannot build
// them.
std::unique_ptr<NetworkEngine> MakeOneDnnEngine(NetworkLayers layers, int threads, ConvPath path);

// BestConvPath of this machine, asked once.
ConvPath MachineConvPath();
