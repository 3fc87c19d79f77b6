// Counts the font handles that are alive: the program's and the dialog manager's fonts, watched
// by wrapping the layer's font constructors and DeleteObject at link time.
#pragma once

#include <cstddef>

size_t LiveFontCount();
