// Other programs run from a test (ImageMagick, exiftool, pngcheck), to read a file as they read
// it. Header-only: each test links gtest itself.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace vtest {

// Runs a shell command and returns what it printed; the test fails when it fails.
inline std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer{};
    while (size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), n);
    EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
    return output;
}

} // namespace vtest
