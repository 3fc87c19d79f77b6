// The version functions read the version block from the executable file itself.
#include "common/file_version.h"

#include "platform/codepage.h"
#include "platform/executable_path.h"
#include "platform/version.h"
#include "res/project_version.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The version project(VERSION) gives the build.
constexpr char16_t kVersion[] = u"" VASTELLE_VERSION_TEXT;

std::string SelfPath() {
    return NativePath(GetExecutablePath());
}

// The default-constructed iterator marks the end of the stream. A file that can't be opened gives
// an empty vector, which the caller has to check for.
std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of its statement, so the bytes are written out
// before the path is returned. A file of the same name is overwritten, and an empty vector makes
// an empty file.
std::string WriteTemp(const std::string& name, const std::vector<char>& bytes) {
    std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
    return path;
}

// Asks for the size first, then fills a buffer of that size. An empty result stands for either
// call failing, so callers test only for that. Values found by VerQueryValueW point into the
// block, which must therefore outlive them.
std::vector<BYTE> Block(const std::string& path) {
    CString wide = WidePath(path);
    DWORD size = GetFileVersionInfoSizeW(wide, nullptr);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(wide, 0, size, block.data()))
        block.clear();
    return block;
}

TEST(FileVersion, IsTheExecutablesFileVersionWithZeroPartsPrinted) {
    EXPECT_EQ(GetFileVersionString(), CString(kVersion));
}

TEST(FileVersion, FixedInformationHasTheBuildsFields) {
    std::vector<BYTE> block = Block(SelfPath());
    ASSERT_FALSE(block.empty());
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    // The cast below reads a whole structure, so a wrong length has to end the test here.
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(info->dwStrucVersion, VS_FFI_STRUCVERSION);
    EXPECT_EQ(info->dwFileVersionMS, kVersionMajor << 16 | kVersionMinor);
    EXPECT_EQ(info->dwFileVersionLS, kVersionBuild << 16 | kVersionRevision);
    EXPECT_EQ(info->dwProductVersionMS, info->dwFileVersionMS);
    EXPECT_EQ(info->dwProductVersionLS, info->dwFileVersionLS);
    EXPECT_EQ(info->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
    EXPECT_EQ(info->dwFileFlags, 0u); // a release: no debug, patched or private build
    EXPECT_EQ(info->dwFileOS, VOS_NT_WINDOWS32);
    EXPECT_EQ(info->dwFileType, VFT_APP);
    EXPECT_EQ(info->dwFileSubtype, VFT2_UNKNOWN);
}

TEST(FileVersion, StringTableAndTranslation) {
    std::vector<BYTE> block = Block(SelfPath());
    ASSERT_FALSE(block.empty());
    const std::pair<std::u16string, std::u16string> strings[] = {
        {u"CompanyName", u"Vastelle developers"},
        {u"FileDescription", u"Vastelle - AI image enlarger"},
        {u"FileVersion", kVersion},
        {u"InternalName", u"Vastelle.exe"},
        {u"LegalCopyright", u"\u00A9 2026 Vastelle developers"},
        {u"OriginalFilename", u"Vastelle.exe"},
        {u"ProductName", u"Vastelle"},
        {u"ProductVersion", kVersion},
    };
    for (const auto& [key, expected] : strings) {
        // The table's name is spelled out in the path; the translation entry checked further down
        // has to yield the same eight digits.
        std::u16string sub = u"\\StringFileInfo\\040904b0\\" + key;
        void* value = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(block.data(), sub.c_str(), &value, &length))
            << std::string(key.begin(), key.end());
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), expected);
        // For strings the length is in characters, not bytes: "Vastelle" has 8, so 9 is expected.
        EXPECT_EQ(length, expected.size() + 1); // characters with the terminator
    }
    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
    // Here the length is in bytes: two WORDs, which the code below reads.
    ASSERT_EQ(length, 4u);
    // The translation names the string table the strings above came from.
    const auto* words = static_cast<const WORD*>(value);
    // Eight hex digits and the terminator. The words 0x0409 and 0x04b0 print as "0409" and "04b0";
    // %04x keeps the leading zeros that the table's name needs.
    char table[9];
    std::snprintf(table, sizeof table, "%04x%04x", words[0], words[1]);
    EXPECT_STREQ(table, "040904b0");

    // The value still points at the translation from the query above, so the null check after this
    // shows that a failed lookup clears it.
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Comments", &value, &length));
    EXPECT_EQ(value, nullptr);
}

// Each file lacks the block for a different reason, and all must give the same answer: size 0,
// handle 0 and a failed read.
TEST(FileVersion, FilesWithoutTheSectionHaveNoBlock) {
    std::vector<char> self = ReadAll(SelfPath());
    // The cut below takes the first 4096 bytes, so the file must be longer, both for the iterator
    // to be valid and for something to be lost.
    ASSERT_GT(self.size(), 4096u);
    // The same executable with the section renamed.
    std::vector<char> renamed = self;
    // The name as it stands in the file; this literal may itself be one of the hits, so a count
    // above one is no surprise.
    const std::string name = ".vastelle_version";
    int hits = 0;
    // All occurrences are changed, as the search can't tell which one names the section. Replacing
    // one letter, giving ".Wastelle_version", keeps the length, so nothing else in the file moves.
    for (auto it = renamed.begin();
         (it = std::search(it, renamed.end(), name.begin(), name.end())) != renamed.end(); ++it) {
        *(it + 1) = 'W';
        ++hits;
    }
    // Without a hit the renamed copy would equal the original and still have its block.
    ASSERT_GT(hits, 0);
    // Only the ELF header and the start of the file: the section table lies beyond the end.
    std::vector<char> cut(self.begin(), self.begin() + 4096);
    std::vector<char> text = {'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'};

    const std::pair<const char*, std::string> files[] = {
        {"renamed section", WriteTemp("about_renamed", renamed)},
        {"cut short", WriteTemp("about_cut", cut)},
        {"not ELF", WriteTemp("about_text", text)},
        {"empty", WriteTemp("about_empty", {})},
        {"missing", testing::TempDir() + "about_no_such_file"},
    };
    for (const auto& [what, path] : files) {
        CString wide = WidePath(path);
        // Starts non-zero so that the check for 0 proves the call writes the handle even when it
        // finds nothing.
        DWORD handle = 7;
        EXPECT_EQ(GetFileVersionInfoSizeW(wide, &handle), 0u) << what;
        EXPECT_EQ(handle, 0u) << what;
        BYTE buffer[64] = {};
        EXPECT_FALSE(GetFileVersionInfoW(wide, 0, sizeof buffer, buffer)) << what;
    }
    // The untouched copy still has it: the file is read, not the running process.
    EXPECT_GT(GetFileVersionInfoSizeW(WidePath(WriteTemp("about_copy", self)), nullptr), 0u);
}

TEST(FileVersion, ShortBufferHoldsOnlyWhatFits) {
    CString self = WidePath(SelfPath());
    DWORD size = GetFileVersionInfoSizeW(self, nullptr);
    // The block must be larger than the buffer, or nothing would be cut off.
    ASSERT_GT(size, 100u);
    // Room for the root node and its fixed information, not for the string table.
    std::vector<BYTE> block(100, 0xEE);
    // A short buffer is not an error: the call succeeds and fills what it is given. The root node
    // takes 6 bytes of lengths and type, 32 of key, 2 of padding and 52 of fixed information, 92
    // in all, which leaves 8.
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, 100, block.data()));
    void* value = nullptr;
    UINT length = 0;
    EXPECT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
    // The lookup has to fail once the data ends, rather than follow the lengths stored in the root
    // node past the 100 bytes.
    EXPECT_FALSE(
        VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\ProductName", &value, &length));
}

} // namespace
