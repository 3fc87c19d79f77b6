/*
 * Lowers A-Z in its own copy, leaving the caller's string unchanged.
 */
#include "common/ascii_case.h"

std::string AsciiLower(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}
