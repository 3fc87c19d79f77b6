// Case folding of names and extensions: A-Z only, so UTF-8 and other bytes of a name, and the
// punctuation beside the letters, come back unchanged.
#include "common/ascii_case.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

TEST(AsciiLower, LowersOnlyAsciiLetters) {
    const std::pair<std::string, std::string> cases[] = {
        {"EDSR", "edsr"},
        {".JPG", ".jpg"},
        {"LapSRN_x4", "lapsrn_x4"},
        {"@[`{", "@[`{"},                           // the neighbours of A-Z and a-z
        {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"}, // É stays É in UTF-8
        {"CAF\xC9", "caf\xC9"},                     // a Latin-1 byte stays as it is
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (const auto& [text, lowered] : cases)
        EXPECT_EQ(AsciiLower(text), lowered) << text;
}

} // namespace
