// The code-page calls' buffer contract, both directions: size queries, short buffers, bad
// lengths, and which rule (text or path bytes) each code page follows; file names as bytes that
// survive the round trip.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

enum class Input { Terminated, Counted, Empty, BelowMinusOne };
enum class Output { SizeQuery, Fit, OneShort, SizeWithoutBuffer, NegativeSize };

struct Case {
    Input input;
    Output output;
    bool converts; // else 0 is returned and the buffer is left alone
};

const Case kCases[] = {
    {Input::Terminated, Output::SizeQuery, true},
    {Input::Counted, Output::SizeQuery, true},
    {Input::Terminated, Output::Fit, true},
    {Input::Counted, Output::Fit, true},
    {Input::Terminated, Output::OneShort, false},
    {Input::Terminated, Output::SizeWithoutBuffer, false},
    {Input::Empty, Output::Fit, false},
    {Input::BelowMinusOne, Output::Fit, false},
    {Input::Terminated, Output::NegativeSize, false},
};

// Runs `convert(length, out, outSize)` on `text` for each case; `converted` is the whole result,
// terminator included.
template <typename In, typename Out, typename Convert>
void CheckContract(const std::basic_string<In>& text, const std::basic_string<Out>& converted,
                   Convert convert) {
    for (const Case& c : kCases) {
        const int counted = static_cast<int>(text.size());
        const int length = c.input == Input::Terminated ? -1
                           : c.input == Input::Counted  ? counted
                           : c.input == Input::Empty    ? 0
                                                        : -2;
        const int need = static_cast<int>(converted.size()) - (c.input == Input::Counted ? 1 : 0);
        const int outSize = c.output == Output::SizeQuery      ? 0
                            : c.output == Output::Fit          ? need
                            : c.output == Output::OneShort     ? need - 1
                            : c.output == Output::NegativeSize ? -1
                                                               : need;
        Out out[16];
        std::fill(std::begin(out), std::end(out), Out('#'));
        const bool noBuffer =
            c.output == Output::SizeWithoutBuffer || c.output == Output::SizeQuery;
        SCOPED_TRACE(testing::Message() << "length " << length << ", out size " << outSize
                                        << (noBuffer ? " without buffer" : ""));
        const int n = convert(length, noBuffer ? nullptr : out, outSize);
        EXPECT_EQ(n, c.converts ? need : 0);
        if (c.converts && !noBuffer) {
            EXPECT_EQ(std::basic_string<Out>(out, need), converted.substr(0, need));
        }
        if (!c.converts) {
            EXPECT_EQ(out[0], Out('#')); // nothing half-written
        }
    }
}

TEST(CodePage, BothDirectionsKeepTheBufferContract) {
    const std::string narrow("a\xC3\xA9z");
    const std::u16string wide(u"a\u00E9z");
    {
        SCOPED_TRACE("to wide");
        CheckContract(narrow, wide + u'\0', [&](int length, WCHAR* out, int outSize) {
            return MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), length, out, outSize);
        });
    }
    {
        SCOPED_TRACE("to bytes");
        CheckContract(wide, narrow + '\0', [&](int length, char* out, int outSize) {
            return WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), length, out, outSize, nullptr,
                                       nullptr);
        });
    }
}

TEST(CodePage, FileSystemBytesSurviveWhereTextIsReplaced) {
    // A Latin-1 name on disk: CP_ACP keeps the byte, CP_UTF8 (text) shows U+FFFD.
    WCHAR wide[8] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xE9", -1, wide, 8), 5);
    char back[8] = {};
    BOOL usedDefault = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 8, nullptr, &usedDefault), 5);
    EXPECT_STREQ(back, "caf\xE9");
    EXPECT_EQ(usedDefault, FALSE);

    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, "caf\xE9", -1, wide, 8), 5);
    EXPECT_EQ(wide[3], u'\uFFFD');

    // A lone surrogate outside the escape range has no bytes: replaced, and said so; a size
    // query alone says nothing.
    const WCHAR lone[] = {u'x', 0xD800, 0};
    usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, nullptr, 0, nullptr, &usedDefault), 5);
    EXPECT_EQ(usedDefault, FALSE);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone, -1, back, 8, nullptr, &usedDefault), 5);
    EXPECT_STREQ(back, "x\xEF\xBF\xBD");
    EXPECT_EQ(usedDefault, TRUE);
}

TEST(FileNameBytes, PathsRoundTripAndTextReplacesWhatIsNotUtf8) {
    const std::string names[] = {
        "plain.png",        "caf\xC3\xA9.png", "caf\xE9.png", "\xFF\xFE",
        "\xC0\xAF",     // an overlong '/': two bytes of a name, never a separator
        "\xED\xB2\x80", // a surrogate written as UTF-8
        "\xF0\x9F\x98\x80", "tail\xE2\x82",
    };
    for (const std::string& name : names) {
        CString wide = WidePath(name);
        EXPECT_EQ(NativePath(wide), name) << name;
        EXPECT_EQ(wide.Find(u'/'), -1) << name;
        // The code-page calls agree: CP_ACP is the file system's encoding.
        char narrow[64] = {};
        int n = WideCharToMultiByte(CP_ACP, 0, wide.GetString(), -1, narrow, 64, nullptr, nullptr);
        EXPECT_EQ(std::string(narrow, n > 0 ? n - 1 : 0), name) << name;
    }
    EXPECT_EQ(WidePath("caf\xC3\xA9").Str(), u"caf\u00E9");
    // Text is not a path: what is not UTF-8 shows as U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("caf\xE9"), u"caf\uFFFD");
    EXPECT_EQ(Utf16ToUtf8(WidePath("caf\xE9").Str()), "caf\xEF\xBF\xBD");
    WCHAR wide[16] = {};
    MultiByteToWideChar(CP_UTF8, 0, "caf\xE9", -1, wide, 16);
    EXPECT_EQ(std::u16string(wide), u"caf\uFFFD");
}

} // namespace
