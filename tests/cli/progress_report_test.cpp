// What vastelle-cli writes on stderr, written to a file: names from outside never reach the
// terminal as control characters, in any style.
#include "cli/progress_report.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string RemoveAll(std::string text, const std::string& part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;)
        text.erase(at, part.size());
    return text;
}

// One run of one file through every call of the report, as the file's bytes.
std::string Report(ProgressStyle style, const std::string& input, const std::string& output) {
    std::FILE* stream = std::tmpfile();
    if (!stream)
        return "no temporary file";
    {
        ProgressReport report(stream, style, 1);
        report.StartFile(1, input);
        report.Tile(1, 2);
        report.Tile(2, 2);
        report.Note(output + " exists, skipped");
        report.Error(input + ": Couldn't open that image.");
        report.FileDone(output, 1.0);
        report.Summary({1, 0, 1, false}, 2.0);
    }
    std::string text;
    std::rewind(stream);
    for (int ch; (ch = std::fgetc(stream)) != EOF;)
        text += static_cast<char>(ch);
    std::fclose(stream);
    return text;
}

// The first control character or byte that is not UTF-8, apart from the line ends and the
// redraws (carriage return, erase to the end of the line) the report writes itself; -1 for none.
int FirstForeignControl(const std::string& written) {
    std::string text = RemoveAll(RemoveAll(written, "\x1b[K"), "\r");
    if (Utf16ToUtf8(Utf8ToUtf16(text)) != text)
        return 0xFFFD;
    for (char16_t ch : Utf8ToUtf16(text)) {
        if ((ch < 0x20 && ch != u'\n') || (ch >= 0x7F && ch <= 0x9F))
            return ch;
    }
    return -1;
}

TEST(ProgressReport, ControlCharactersInNamesAreShownEscaped) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"a\x1b[2Jb.png", "a\\x1b[2Jb.png"},
        {"hidden\rfake.png", "hidden\\x0dfake.png"},
        {"two\nlines.png", "two\\x0alines.png"},
        {"bell\a tab\t del\x7f.png", "bell\\x07 tab\\x09 del\\x7f.png"},
        {"c1 csi \xc2\x9b"
         "2J.png",
         "c1 csi \\xc2\\x9b2J.png"},
        {"lone csi \x9b"
         "2J.png",
         "lone csi \\x9b2J.png"},
        {"latin-1 \xe9t\xe9.png", "latin-1 \\xe9t\\xe9.png"},
        {"cut \xe2\x82.png", "cut \\xe2\\x82.png"},
        {"overlong \xc0\xaf.png", "overlong \\xc0\\xaf.png"},
        // Letters of every script, a dash and a symbol beyond the first plane stay as they are.
        {"grö 写 \xe2\x80\x94 \xf0\x9f\x93\xb7.png", "grö 写 \xe2\x80\x94 \xf0\x9f\x93\xb7.png"},
        {"back\\slash.png", "back\\slash.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const std::string output = std::string("out/") + c.name;
        const std::string shownOutput = std::string("out/") + c.shown;
        for (ProgressStyle style :
             {ProgressStyle::Terminal, ProgressStyle::Lines, ProgressStyle::Quiet}) {
            SCOPED_TRACE(static_cast<int>(style));
            std::string text = Report(style, c.name, output);
            EXPECT_EQ(FirstForeignControl(text), -1) << text;
            EXPECT_TRUE(Contains(text, "vastelle-cli: " + std::string(c.shown) +
                                           ": Couldn't open that image.\n"))
                << text;
            if (style == ProgressStyle::Quiet)
                continue;
            EXPECT_TRUE(Contains(text, "vastelle-cli: " + shownOutput + " exists, skipped\n"))
                << text;
            EXPECT_TRUE(Contains(text, "[1/1] " + std::string(c.shown) + " -> " + shownOutput +
                                           " (1.0 s)\n"))
                << text;
            if (style == ProgressStyle::Terminal) {
                EXPECT_TRUE(Contains(text, "\r[1/1] " + std::string(c.shown) + "  tile 2 of 2"))
                    << text;
            }
        }
    }
}

// A name too long for the progress line gives way from its left, never inside a letter.
TEST(ProgressReport, LongNameIsCutBetweenLetters) {
    std::string name;
    for (int i = 0; i < 60; ++i)
        name += "写";
    // The cut is counted from the end: endings of three lengths put it at each byte of a letter.
    for (const char* ending : {".png", ".jpeg", ".webp2"}) {
        SCOPED_TRACE(ending);
        std::string text = Report(ProgressStyle::Terminal, name + ending, "out.png");
        EXPECT_EQ(FirstForeignControl(text), -1) << text;
        EXPECT_TRUE(Contains(text, "\r...写")) << text;
    }
}

} // namespace
