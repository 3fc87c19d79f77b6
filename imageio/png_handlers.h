// libpng's default handlers print on the terminal. These keep quiet; an error jumps back to the
// setjmp of the call that met it, since it must not return to libpng.
#pragma once

#include <png.h>

[[noreturn]] inline void PngFail(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

inline void PngQuiet(png_structp, png_const_charp) {}
