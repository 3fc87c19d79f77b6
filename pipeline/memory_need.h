// How much memory an enlargement needs, how much the machine has, and how both are said.
#pragma once

#include "pipeline/enlargement_plan.h"

#include <string>

// Results above this many megapixels are made only when asked: the window asks first with the
// figures below.
constexpr double kMemoryQuestionMegapixels = 150.0;

// Bytes the run needs at its peak: the source, the network's result, the final size (two bytes a
// sample for a 16-bit picture), the lanes' networks and the encoded file. In the window the view's
// two copies come on top.
double NeededBytes(const EnlargePlan& plan, bool inWindow);

// Bytes the machine can give without swapping; 0 when it does not say.
double AvailableBytes();

// "2.7 GB", "750 MB".
std::string MemoryText(double bytes);

// The window's question before a large result: "The result will be about 230 megapixels (17520 ×
// 13140) and needs about 2.7 GB; 19 GB available.\n\nContinue?"
std::string MemoryQuestion(const EnlargePlan& plan, double available);

// Why vastelle-cli refuses a result: too large for the memory there is, or above the limit given.
std::string MemoryRefusal(const EnlargePlan& plan, double available, double maxMegapixels);

// Whether vastelle-cli makes the result: under `maxMegapixels` when that was given, else when it
// fits in what is available.
bool FitsLimit(const EnlargePlan& plan, double available, double maxMegapixels);
