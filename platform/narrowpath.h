// Narrow (code-page) paths, as a program hands them to libraries that open files themselves.
#pragma once

#include <string>

// A narrow path in the program's code page (CP_ACP, which is UTF-8 here) as this file system
// takes it: backslashes, the program's separator, become slashes.
std::string NativePathA(const std::string& narrowPath);
