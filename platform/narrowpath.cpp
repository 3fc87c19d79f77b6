/*
 * Turns each backslash of a narrow path into a slash, working on a copy.
 */
#include "narrowpath.h"

#include <algorithm>

std::string NativePathA(const std::string& narrowPath) {
    std::string path = narrowPath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}
