// Version information read from an executable file: the ELF section headers locate the section
// that holds the version block, and VerQueryValueW walks the block's tree of nodes.
#include "platform/version.h"

#include "platform/codepage.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// No version block comes near this; anything larger is not one.
constexpr std::uint64_t kMaxBlockSize = 1u << 20;

// Size stays 0 until FindVersionSection has measured the file, so Read refuses nonempty ranges
// before that.
struct FileBytes {
    std::ifstream in;
    std::uint64_t size = 0;

    bool Read(std::uint64_t offset, void* out, std::uint64_t count) {
        // Comparing count with size - offset, once offset is known to be within size, keeps a huge
        // offset from a damaged header from wrapping as offset + count would.
        if (offset > size || count > size - offset)
            return false;
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
        return static_cast<std::uint64_t>(in.gcount()) == count;
    }
    // The type of the variable sets how many bytes are read: two for a uint16_t, eight for a
    // uint64_t.
    template <typename T> bool Read(std::uint64_t offset, T* out) {
        return Read(offset, out, sizeof(T));
    }
};

struct Section {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct SectionHeader {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

// A section of this type occupies no bytes in the file, whatever size its header gives.
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xFFFF;

// A section header's fields: name and type, flags and address (one word each, skipped), then
// offset, size and link; a word is 4 or 8 bytes by the file's class.
template <typename Word>
bool ReadSectionFields(FileBytes& file, std::uint64_t at, SectionHeader* out) {
    // The offset field is at 8 + 2 * 4 = 16 in a 32-bit file and 8 + 2 * 8 = 24 in a 64-bit one;
    // size follows at 20 or 32, link at 24 or 40.
    constexpr std::uint64_t offsetAt = 8 + 2 * sizeof(Word);
    // Word-sized temporaries are needed because the fields of SectionHeader are 64 bits wide:
    // reading a 32-bit offset straight into one would take in the size as well.
    Word offset = 0, size = 0;
    if (!file.Read(at, &out->name) || !file.Read(at + 4, &out->type) ||
        !file.Read(at + offsetAt, &offset) || !file.Read(at + offsetAt + sizeof(Word), &size) ||
        !file.Read(at + offsetAt + 2 * sizeof(Word), &out->link))
        return false;
    out->offset = offset;
    out->size = size;
    return true;
}

// Reads section header `index` of a 32-bit or 64-bit little-endian ELF file.
bool ReadSectionHeader(FileBytes& file, bool is64, std::uint64_t tableOffset,
                       std::uint16_t entrySize, std::uint64_t index, SectionHeader* out) {
    std::uint64_t at = tableOffset + index * entrySize;
    return is64 ? ReadSectionFields<std::uint64_t>(file, at, out)
                : ReadSectionFields<std::uint32_t>(file, at, out);
}

// Finds the version section of the file at `path`.
bool FindVersionSection(LPCWSTR path, FileBytes& file, Section* found) {
    if (!path)
        return false;
    file.in.open(NativePath(path), std::ios::binary);
    if (!file.in)
        return false;
    file.in.seekg(0, std::ios::end);
    std::streamoff end = file.in.tellg();
    // tellg gives -1 on failure, so this covers both a failed seek and an empty file.
    if (end <= 0)
        return false;
    file.size = static_cast<std::uint64_t>(end);

    unsigned char ident[16];
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, the E
    // would become part of the escape.
    if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident,
                                                          "\x7f"
                                                          "ELF",
                                                          4) != 0)
        return false;
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && ident[4] != 2) || ident[5] != 1) // little-endian only
        return false;

    std::uint64_t tableOffset = 0;
    std::uint16_t entrySize = 0, count16 = 0, namesIndex16 = 0;
    if (is64) {
        if (!file.Read(0x28, &tableOffset) || !file.Read(0x3A, &entrySize) ||
            !file.Read(0x3C, &count16) || !file.Read(0x3E, &namesIndex16))
            return false;
    } else {
        std::uint32_t offset32 = 0;
        if (!file.Read(0x20, &offset32) || !file.Read(0x2E, &entrySize) ||
            !file.Read(0x30, &count16) || !file.Read(0x32, &namesIndex16))
            return false;
        tableOffset = offset32;
    }
    // 64 and 40 bytes are the full header sizes of the two classes. Larger entries are fine, as
    // the table is stepped through by entrySize; ruling out 0 also protects the division below.
    if (tableOffset == 0 || entrySize < (is64 ? 64 : 40))
        return false;

    // Files with many sections keep the real count and name-table index in section 0.
    std::uint64_t count = count16;
    std::uint64_t namesIndex = namesIndex16;
    if (count == 0 || namesIndex16 == kShnXindex) {
        SectionHeader first;
        if (!ReadSectionHeader(file, is64, tableOffset, entrySize, 0, &first))
            return false;
        if (count == 0)
            count = first.size;
        if (namesIndex16 == kShnXindex)
            namesIndex = first.link;
    }
    // The whole table must be able to fit in the file, which bounds the loop below: 10000 bytes
    // hold at most 156 entries of 64. A count still 0 fails the first test.
    if (namesIndex >= count || count > file.size / entrySize)
        return false;

    SectionHeader names;
    if (!ReadSectionHeader(file, is64, tableOffset, entrySize, namesIndex, &names))
        return false;
    const std::string wanted = kVersionSectionName;
    for (std::uint64_t i = 0; i < count; ++i) {
        SectionHeader header;
        if (!ReadSectionHeader(file, is64, tableOffset, entrySize, i, &header))
            return false;
        // The name and its terminator must lie inside the name table. The name has 17 characters,
        // so in a table of 100 bytes an offset of 82 passes and 83 does not.
        if (header.name >= names.size || names.size - header.name < wanted.size() + 1)
            continue;
        // One byte more than the name is read so that a longer name with the same beginning, which
        // has no zero there, is not taken for a match.
        std::string name(wanted.size() + 1, '\0');
        if (!file.Read(names.offset + header.name, name.data(), name.size()))
            continue;
        if (name.compare(0, wanted.size(), wanted) != 0 || name.back() != '\0')
            continue;
        // The first section with the right name decides: if it is unusable, the search ends. Six
        // bytes are the three words that open a node.
        if (header.type == kShtNobits || header.size < 6 || header.size > kMaxBlockSize ||
            header.offset > file.size || header.size > file.size - header.offset)
            return false;
        found->offset = header.offset;
        found->size = header.size;
        return true;
    }
    return false;
}

// One node of a version block: length, value length, type, key, value, children.
struct Node {
    size_t start = 0;
    size_t end = 0; // start + wLength
    WORD valueLength = 0;
    WORD type = 0;
    std::u16string key;
    size_t value = 0;    // offset of the value
    size_t children = 0; // offset of the first child
};

// Rounds up to a multiple of 4: 6 becomes 8, and 8 stays 8.
size_t Align4(size_t offset) {
    return (offset + 3) & ~static_cast<size_t>(3);
}

// Copies the bytes because the block may have any alignment. There is no bounds check, so two
// bytes must be readable at offset.
WORD WordAt(const BYTE* block, size_t offset) {
    WORD w;
    std::memcpy(&w, block + offset, sizeof w);
    return w;
}

// Fills node with offsets counted from the start of the block. limit is the end of the parent, so
// a child cannot reach past it; on false, node may be partly filled.
bool ParseNode(const BYTE* block, size_t start, size_t limit, Node* node) {
    if (start + 6 > limit)
        return false;
    WORD length = WordAt(block, start);
    // The minimum of 6 also makes a walk over siblings advance: a zero length, such as padding,
    // stops it instead of repeating the same offset.
    if (length < 6 || start + length > limit)
        return false;
    node->start = start;
    node->end = start + length;
    node->valueLength = WordAt(block, start + 2);
    node->type = WordAt(block, start + 4);
    node->key.clear();
    size_t at = start + 6;
    for (;;) {
        if (at + 2 > node->end)
            return false;
        WORD c = WordAt(block, at);
        at += 2;
        if (c == 0)
            break;
        node->key += static_cast<char16_t>(c);
    }
    node->value = Align4(at);
    // Text values count characters, binary values bytes.
    size_t valueBytes = node->type == 1 ? size_t{node->valueLength} * 2 : node->valueLength;
    // A node without a value may end right after its key, before the aligned offset. With length
    // 10 and a one-letter key, the key ends at 10 and value would be 12, so it is pulled back to
    // 10.
    if (node->value + valueBytes > node->end) {
        if (node->valueLength != 0)
            return false;
        node->value = node->end;
    }
    // May lie at or past end, which means no children. For a root with key VS_VERSION_INFO and a
    // 52-byte value, the key ends at 38, the value starts at 40 and the children at 92.
    node->children = Align4(node->value + valueBytes);
    return true;
}

// Ignores case for A to Z only, so 040904B0 matches 040904b0; other characters must be identical.
bool SameKey(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = static_cast<char16_t>(x - u'A' + u'a');
        if (y >= u'A' && y <= u'Z')
            y = static_cast<char16_t>(y - u'A' + u'a');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, DWORD* handle) {
    if (handle)
        *handle = 0;
    FileBytes file;
    Section section;
    if (!FindVersionSection(path, file, &section)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return static_cast<DWORD>(section.size);
}

// Opens and searches the file afresh, sharing nothing with an earlier GetFileVersionInfoSizeW
// call; the handle is ignored.
BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, void* data) {
    FileBytes file;
    Section section;
    if (!data || size == 0 || !FindVersionSection(path, file, &section)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    std::uint64_t count = std::min<std::uint64_t>(size, section.size);
    if (!file.Read(section.offset, data, count))
        return FALSE;
    // A block cut short by a small buffer must not claim more bytes than were copied.
    if (count < section.size) {
        // The length word has 16 bits, hence the cap. It is only ever lowered: a 400-byte block
        // copied into 100 bytes then says 100, and ParseNode stops there.
        WORD length = static_cast<WORD>(std::min<std::uint64_t>(count, 0xFFFF));
        if (WordAt(static_cast<const BYTE*>(data), 0) > length)
            std::memcpy(data, &length, sizeof length);
    }
    return TRUE;
}

BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
    if (buffer)
        *buffer = nullptr;
    if (length)
        *length = 0;
    if (!block || !subBlock || !buffer)
        return FALSE;
    const auto* bytes = static_cast<const BYTE*>(block);
    Node node;
    // The root's limit is its own length word, so the caller must pass a block that really holds
    // that many bytes.
    if (!ParseNode(bytes, 0, WordAt(bytes, 0), &node))
        return FALSE;

    std::u16string path(subBlock);
    size_t pos = 0;
    bool descended = false;
    while (pos < path.size()) {
        size_t next = path.find(u'\\', pos);
        if (next == std::u16string::npos)
            next = path.size();
        std::u16string part = path.substr(pos, next - pos);
        pos = next + 1;
        // Skipping empty parts makes a leading or doubled backslash harmless and leaves a lone one
        // at the root.
        if (part.empty())
            continue;
        bool found = false;
        for (size_t at = node.children; at < node.end;) {
            Node child;
            // Without a valid length the next sibling cannot be located, so a damaged child ends
            // the search at this level.
            if (!ParseNode(bytes, at, node.end, &child))
                break;
            if (SameKey(child.key, part)) {
                node = child;
                found = true;
                break;
            }
            at = Align4(child.end);
        }
        if (!found)
            return FALSE;
        // Tells the root from a node found by name, which succeeds even when its value is empty.
        descended = true;
    }
    // The root's value is the fixed information; a block without one has nothing to give.
    if (!descended && node.valueLength == 0)
        return FALSE;
    *buffer = const_cast<BYTE*>(bytes + node.value);
    if (length)
        *length = node.valueLength;
    return TRUE;
}
