// Case folding for names and extensions, the same whatever the locale.
#pragma once

#include <string>

// `text` with A-Z lowered; other bytes, UTF-8 sequences among them, are left as they are.
std::string AsciiLower(std::string text);
