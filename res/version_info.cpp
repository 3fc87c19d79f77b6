// The program's version block, in the binary layout of a version resource, placed in a section
// of its own so that the version functions can find it in the executable file.
#include "platform/version.h"
#include "res/project_version.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {

static_assert(kVersionMajor <= 0xFFFF && kVersionMinor <= 0xFFFF && kVersionBuild <= 0xFFFF &&
                  kVersionRevision <= 0xFFFF,
              "each part of the version is a 16-bit number");
constexpr DWORD kVersionMS = (kVersionMajor << 16) | kVersionMinor;
constexpr DWORD kVersionLS = (kVersionBuild << 16) | kVersionRevision;
constexpr char16_t kVersionText[] = u"" VASTELLE_VERSION_TEXT;

template <size_t N> struct VersionBlock {
    WORD words[N] = {};
    size_t count = 0;

    constexpr void Word(WORD w) { words[count++] = w; }
    constexpr void Dword(DWORD d) {
        Word(static_cast<WORD>(d & 0xFFFF));
        Word(static_cast<WORD>(d >> 16));
    }
    constexpr void Text(const char16_t* s) {
        while (*s)
            Word(static_cast<WORD>(*s++));
        Word(0);
    }
    constexpr void Align() {
        if (count % 2)
            Word(0);
    }
    // Starts a node on a 4-byte boundary: length (filled in by End), value length, type, key;
    // the value follows on the next 4-byte boundary.
    constexpr size_t Begin(const char16_t* key, WORD valueLength, WORD type) {
        Align();
        size_t at = count;
        Word(0);
        Word(valueLength);
        Word(type);
        Text(key);
        Align();
        return at;
    }
    constexpr void End(size_t at) { words[at] = static_cast<WORD>((count - at) * 2); }
    // A string of a string table; its value length counts characters and the terminator.
    constexpr void String(const char16_t* key, const char16_t* value) {
        WORD length = 1;
        for (const char16_t* p = value; *p; ++p)
            ++length;
        size_t at = Begin(key, length, 1);
        Text(value);
        End(at);
    }
};

constexpr VersionBlock<1024> BuildVersionBlock() {
    VersionBlock<1024> b;
    size_t root = b.Begin(u"VS_VERSION_INFO", sizeof(VS_FIXEDFILEINFO), 0);
    b.Dword(VS_FFI_SIGNATURE);
    b.Dword(VS_FFI_STRUCVERSION);
    b.Dword(kVersionMS); // file version
    b.Dword(kVersionLS);
    b.Dword(kVersionMS); // product version
    b.Dword(kVersionLS);
    b.Dword(VS_FFI_FILEFLAGSMASK);
    b.Dword(0); // file flags
    b.Dword(VOS_NT_WINDOWS32);
    b.Dword(VFT_APP);
    b.Dword(VFT2_UNKNOWN);
    b.Dword(0); // file date
    b.Dword(0);

    size_t strings = b.Begin(u"StringFileInfo", 0, 1);
    size_t table = b.Begin(u"040904b0", 0, 1); // US English, Unicode
    b.String(u"CompanyName", u"Vastelle developers");
    b.String(u"FileDescription", u"Vastelle - AI image enlarger");
    b.String(u"FileVersion", kVersionText);
    b.String(u"InternalName", u"Vastelle.exe");
    b.String(u"LegalCopyright", u"\u00A9 2026 Vastelle developers");
    b.String(u"OriginalFilename", u"Vastelle.exe");
    b.String(u"ProductName", u"Vastelle");
    b.String(u"ProductVersion", kVersionText);
    b.End(table);
    b.End(strings);

    size_t vars = b.Begin(u"VarFileInfo", 0, 1);
    size_t translation = b.Begin(u"Translation", 4, 0);
    b.Word(0x0409); // US English
    b.Word(1200);   // Unicode
    b.End(translation);
    b.End(vars);
    b.End(root);
    return b;
}

constexpr auto kBlock = BuildVersionBlock();

template <size_t... I>
constexpr std::array<WORD, sizeof...(I)> BlockWords(std::index_sequence<I...>) {
    return {{kBlock.words[I]...}};
}

} // namespace

// The words are stored in this machine's (little-endian) order, as the format has them.
__attribute__((section(".vastelle_version"), used)) extern const std::array<WORD, kBlock.count>
    kVersionSection = BlockWords(std::make_index_sequence<kBlock.count>{});
