// The window's size box: a number typed or stepped, and the unit beside it. Plain functions, so
// the rules are tested without a window.
#pragma once

#include "pipeline/output_size.h"

#include <string>

enum class SizeUnit { Factor, Width, Height };

// The unit list's entries, in SizeUnit's order: "× scale", "px wide", "px high".
const char16_t* SizeUnitText(SizeUnit unit);

// The size a typed text asks for in `unit`; false when it is no factor from 1 to 8, or no width
// or height of 1 to 100000 pixels.
bool SizeFromText(SizeUnit unit, const std::string& text, SizeRequest& size);

// The text after one step of the arrows (`delta` +1 or -1) from `text`: factors go by halves
// (2 → 2.5, 2.3 → 2.5), pixels by hundreds (1920 → 2000); an unreadable text starts from
// `fallback`.
std::string StepSizeText(SizeUnit unit, const std::string& text, int delta,
                         const std::string& fallback);
