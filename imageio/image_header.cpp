#include "imageio/image_header.h"

#include "imageio/image_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Bounds-checked reads at byte offsets; every reader answers false past the end.
class Bytes {
public:
    Bytes(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {}

    std::size_t size() const { return m_size; }
    bool Has(std::size_t offset, std::size_t count) const {
        return offset <= m_size && count <= m_size - offset;
    }
    bool Matches(std::size_t offset, const void* bytes, std::size_t n) const {
        return Has(offset, n) && std::memcmp(m_data + offset, bytes, n) == 0;
    }
    bool StartsWith(std::size_t offset, const char* text) const {
        return Matches(offset, text, std::strlen(text));
    }
    unsigned char At(std::size_t offset) const { return m_data[offset]; }

    // Unsigned integers of `count` bytes (1 to 8), big- or little-endian.
    bool Read(std::size_t offset, std::size_t count, bool bigEndian, std::uint64_t& value) const {
        if (!Has(offset, count))
            return false;
        value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t index = bigEndian ? offset + i : offset + count - 1 - i;
            value = (value << 8) | m_data[index];
        }
        return true;
    }
    bool BE(std::size_t offset, std::size_t count, std::uint64_t& value) const {
        return Read(offset, count, true, value);
    }
    bool LE(std::size_t offset, std::size_t count, std::uint64_t& value) const {
        return Read(offset, count, false, value);
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
};

bool Found(std::uint64_t width, std::uint64_t height, DeclaredSize& declared) {
    declared.width = width;
    declared.height = height;
    return true;
}

bool Png(const Bytes& b, DeclaredSize& d) {
    std::uint64_t w, h;
    if (!b.StartsWith(12, "IHDR") || !b.BE(16, 4, w) || !b.BE(20, 4, h))
        return false;
    return Found(w, h, d);
}

// The first frame header (SOFn) after the start marker, walking the segments the way the
// decoder does: stray bytes before a marker are skipped, fill bytes too.
bool Jpeg(const Bytes& b, DeclaredSize& d) {
    std::size_t pos = 2;
    for (;;) {
        while (b.Has(pos, 1) && b.At(pos) != 0xff)
            ++pos;
        while (b.Has(pos, 1) && b.At(pos) == 0xff)
            ++pos;
        if (!b.Has(pos, 1))
            return false;
        unsigned char marker = b.At(pos);
        if (marker == 0x01 || marker == 0xd8 || (marker >= 0xd0 && marker <= 0xd7)) {
            ++pos; // no length
            continue;
        }
        if (marker == 0xd9 || marker == 0xda)
            return false; // image data or the end before any frame header
        std::uint64_t length;
        if (!b.BE(pos + 1, 2, length) || length < 2)
            return false;
        bool frame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (frame) {
            std::uint64_t h, w;
            if (!b.BE(pos + 4, 2, h) || !b.BE(pos + 6, 2, w))
                return false;
            return Found(w, h, d);
        }
        pos += 1 + static_cast<std::size_t>(length);
    }
}

bool WebP(const Bytes& b, DeclaredSize& d) {
    std::uint64_t w, h;
    if (b.StartsWith(12, "VP8X")) {
        // The canvas: what the decoder allocates.
        if (!b.LE(24, 3, w) || !b.LE(27, 3, h))
            return false;
        return Found(w + 1, h + 1, d);
    }
    if (b.StartsWith(12, "VP8L")) {
        std::uint64_t bits;
        if (!b.Has(20, 1) || b.At(20) != 0x2f || !b.LE(21, 4, bits))
            return false;
        return Found((bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1, d);
    }
    if (b.StartsWith(12, "VP8 ")) {
        if (!b.StartsWith(23, "\x9d\x01\x2a") || !b.LE(26, 2, w) || !b.LE(28, 2, h))
            return false;
        return Found(w & 0x3fff, h & 0x3fff, d);
    }
    return false;
}

bool Bmp(const Bytes& b, DeclaredSize& d) {
    std::uint64_t headerSize, w, h;
    if (!b.LE(14, 4, headerSize))
        return false;
    if (headerSize == 12) {
        if (!b.LE(18, 2, w) || !b.LE(20, 2, h))
            return false;
        return Found(w, h, d);
    }
    if (!b.LE(18, 4, w) || !b.LE(22, 4, h))
        return false;
    // Signed 32-bit fields; a negative height means rows from the top.
    auto magnitude = [](std::uint64_t v) { return v & 0x80000000u ? 0x100000000u - v : v; };
    return Found(magnitude(w), magnitude(h), d);
}

// The size in bytes of a TIFF field type the decoder takes for a width or a height (any
// integer, signed ones when not negative), with whether it is signed; 0 for the others.
std::size_t TiffIntegerSize(std::uint64_t type, bool& isSigned) {
    isSigned = type == 6 || type == 8 || type == 9 || type == 17; // SBYTE SSHORT SLONG SLONG8
    switch (type) {
    case 1: // BYTE
    case 6:
        return 1;
    case 3: // SHORT
    case 8:
        return 2;
    case 4: // LONG
    case 9:
        return 4;
    case 16: // LONG8
    case 17:
        return 8;
    default:
        return 0;
    }
}

// Width and height tags of the first directory, classic TIFF or BigTIFF, either byte order.
// Of a tag given twice the larger value counts: which one the decoder keeps is its own business.
bool Tiff(const Bytes& b, DeclaredSize& d) {
    bool big;
    if (b.StartsWith(0, "MM"))
        big = true;
    else if (b.StartsWith(0, "II"))
        big = false;
    else
        return false;
    std::uint64_t version;
    if (!b.Read(2, 2, big, version) || (version != 42 && version != 43))
        return false;
    const bool bigTiff = version == 43;
    const std::size_t countSize = bigTiff ? 8 : 2;
    const std::size_t entrySize = bigTiff ? 20 : 12;
    const std::size_t valueOffset = bigTiff ? 12 : 8;

    std::uint64_t ifd, entries;
    if (!b.Read(bigTiff ? 8 : 4, bigTiff ? 8 : 4, big, ifd) || ifd >= b.size() ||
        !b.Read(static_cast<std::size_t>(ifd), countSize, big, entries))
        return false;
    std::uint64_t width = 0, height = 0;
    bool hasWidth = false, hasHeight = false;
    std::size_t first = static_cast<std::size_t>(ifd) + countSize;
    for (std::uint64_t i = 0; i < entries; ++i) {
        std::size_t entry = first + static_cast<std::size_t>(i) * entrySize;
        std::uint64_t tag, type, value;
        if (!b.Has(entry, entrySize) || !b.Read(entry, 2, big, tag) ||
            !b.Read(entry + 2, 2, big, type))
            break;
        bool isSigned = false;
        std::size_t bytes = TiffIntegerSize(type, isSigned);
        if ((tag != 256 && tag != 257) || bytes == 0)
            continue;
        // A value wider than the entry's field lies where the field points.
        std::size_t at = entry + valueOffset;
        if (bytes > (bigTiff ? 8u : 4u)) {
            std::uint64_t pointer;
            if (!b.Read(at, 4, big, pointer) || pointer > b.size())
                continue;
            at = static_cast<std::size_t>(pointer);
        }
        if (!b.Read(at, bytes, big, value))
            continue;
        if (isSigned && (value >> (8 * bytes - 1)) != 0)
            continue; // negative: the decoder refuses the file
        if (tag == 256) {
            width = std::max(width, value);
            hasWidth = true;
        } else {
            height = std::max(height, value);
            hasHeight = true;
        }
    }
    if (!hasWidth || !hasHeight)
        return false;
    return Found(width, height, d);
}

// The image area of a JPEG 2000 codestream (SIZ right after SOC): reference grid less offset.
bool J2kCodestream(const Bytes& b, std::size_t at, DeclaredSize& d) {
    std::uint64_t xsiz, ysiz, xosiz, yosiz;
    if (!b.StartsWith(at, "\xff\x4f\xff\x51") || !b.BE(at + 8, 4, xsiz) ||
        !b.BE(at + 12, 4, ysiz) || !b.BE(at + 16, 4, xosiz) || !b.BE(at + 20, 4, yosiz) ||
        xosiz > xsiz || yosiz > ysiz)
        return false;
    return Found(xsiz - xosiz, ysiz - yosiz, d);
}

// A JP2 file: the codestream box holds the size the decoder uses.
bool Jp2(const Bytes& b, DeclaredSize& d) {
    if (J2kCodestream(b, 0, d))
        return true;
    static const unsigned char signature[12] = {0,   0,   0,    12,   'j',  'P',
                                                ' ', ' ', '\r', '\n', 0x87, '\n'};
    if (!b.Matches(0, signature, sizeof signature))
        return false;
    std::size_t pos = 0;
    while (b.Has(pos, 8)) {
        std::uint64_t length;
        b.BE(pos, 4, length);
        std::size_t header = 8;
        if (length == 1) {
            if (!b.BE(pos + 8, 8, length))
                return false;
            header = 16;
        } else if (length == 0) {
            length = b.size() - pos; // to the end of the file
        }
        if (length < header)
            return false;
        if (b.StartsWith(pos + 4, "jp2c"))
            return J2kCodestream(b, pos + header, d);
        if (length > b.size() - pos)
            return false;
        pos += static_cast<std::size_t>(length);
    }
    return false;
}

// Decimal fields of the Netpbm-style headers: blanks and comments between them.
class TextFields {
public:
    TextFields(const Bytes& b, std::size_t pos) : m_b(b), m_pos(pos) {}

    void SkipBlanks() {
        while (m_b.Has(m_pos, 1)) {
            unsigned char c = m_b.At(m_pos);
            if (c == '#') {
                while (m_b.Has(m_pos, 1) && m_b.At(m_pos) != '\n' && m_b.At(m_pos) != '\r')
                    ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++m_pos;
            } else {
                return;
            }
        }
    }
    // A run of digits with something after it (a number cut off by the end of the data may
    // be short); a value beyond 64 bits saturates, which any limit refuses.
    bool Number(std::uint64_t& value) {
        SkipBlanks();
        std::size_t start = m_pos;
        value = 0;
        while (m_b.Has(m_pos, 1) && m_b.At(m_pos) >= '0' && m_b.At(m_pos) <= '9') {
            unsigned digit = m_b.At(m_pos) - '0';
            value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
            ++m_pos;
        }
        return m_pos > start && m_b.Has(m_pos, 1);
    }
    bool Word(const char* word) {
        SkipBlanks();
        if (!m_b.StartsWith(m_pos, word))
            return false;
        m_pos += std::strlen(word);
        return true;
    }
    // Skips one word (anything up to a blank).
    bool SkipWord() {
        SkipBlanks();
        std::size_t start = m_pos;
        while (m_b.Has(m_pos, 1) && m_b.At(m_pos) > ' ')
            ++m_pos;
        return m_pos > start;
    }

private:
    const Bytes& m_b;
    std::size_t m_pos;
};

// PBM, PGM, PPM (P1 to P6), PFM (PF, Pf): width then height. PAM (P7): WIDTH and HEIGHT lines.
bool Netpbm(const Bytes& b, DeclaredSize& d) {
    if (!b.Has(0, 2) || b.At(0) != 'P')
        return false;
    unsigned char kind = b.At(1);
    std::uint64_t w = 0, h = 0;
    if ((kind >= '1' && kind <= '6') || kind == 'F' || kind == 'f') {
        TextFields fields(b, 2);
        if (!fields.Number(w) || !fields.Number(h))
            return false;
        return Found(w, h, d);
    }
    if (kind != '7')
        return false;
    TextFields fields(b, 2);
    bool hasWidth = false, hasHeight = false;
    while (!(hasWidth && hasHeight)) {
        if (fields.Word("WIDTH"))
            hasWidth = fields.Number(w);
        else if (fields.Word("HEIGHT"))
            hasHeight = fields.Number(h);
        else if (fields.Word("ENDHDR") || !fields.SkipWord())
            return false;
    }
    return Found(w, h, d);
}

bool SunRaster(const Bytes& b, DeclaredSize& d) {
    std::uint64_t w, h;
    if (!b.BE(4, 4, w) || !b.BE(8, 4, h))
        return false;
    return Found(w, h, d);
}

// The decoder reads a Radiance header in pieces of at most 127 bytes, each ending at a line
// break or where the piece is full (a longer line is several pieces).
constexpr std::size_t kRadiancePiece = 127;

std::size_t RadiancePieceEnd(const Bytes& b, std::size_t start) {
    std::size_t end = start;
    while (end - start < kRadiancePiece && b.Has(end, 1) && b.At(end++) != '\n') {
    }
    return end;
}

bool IsScanfBlank(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A size as the decoder's scanf reads it: blanks, an optional sign, digits. False for a number
// the end of the data may have cut short, and for a negative one, which the decoder refuses. A
// number beyond what the decoder holds (it cuts to 32 bits, which may make it anything) counts
// as large as it is written; beyond 64 bits it saturates.
bool RadianceNumber(const Bytes& b, std::size_t& pos, std::size_t end, std::uint64_t& value) {
    while (pos < end && IsScanfBlank(b.At(pos)))
        ++pos;
    bool negative = pos < end && b.At(pos) == '-';
    if (pos < end && (b.At(pos) == '-' || b.At(pos) == '+'))
        ++pos;
    std::size_t start = pos;
    value = 0;
    while (pos < end && b.At(pos) >= '0' && b.At(pos) <= '9') {
        unsigned digit = b.At(pos) - '0';
        value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
        ++pos;
    }
    if (pos == start || !b.Has(pos, 1))
        return false;
    return !negative || value > std::uint64_t(INT32_MAX) + 1;
}

// A literal word of the size line; blanks before it are skipped as scanf's " " does.
bool RadianceWord(const Bytes& b, std::size_t& pos, std::size_t end, const char* word,
                  bool skipBlanks) {
    while (skipBlanks && pos < end && IsScanfBlank(b.At(pos)))
        ++pos;
    for (; *word; ++word, ++pos) {
        if (pos >= end || b.At(pos) != static_cast<unsigned char>(*word))
            return false;
    }
    return true;
}

// Radiance: the first line, header pieces up to one that begins with a line break, then
// "-Y <height> +X <width>", the only orientation the decoder takes. A text stops at a zero byte.
bool Radiance(const Bytes& b, DeclaredSize& d) {
    std::size_t pos = RadiancePieceEnd(b, 0);
    for (;;) {
        if (!b.Has(pos, 1))
            return false;
        bool blank = b.At(pos) == '\n';
        pos = RadiancePieceEnd(b, pos);
        if (blank)
            break;
    }
    std::size_t end = RadiancePieceEnd(b, pos);
    for (std::size_t i = pos; i < end; ++i) {
        if (b.At(i) == 0) {
            end = i;
            break;
        }
    }
    std::uint64_t w, h;
    if (!RadianceWord(b, pos, end, "-Y", false) || !RadianceNumber(b, pos, end, h) ||
        !RadianceWord(b, pos, end, "+X", true) || !RadianceNumber(b, pos, end, w))
        return false;
    return Found(w, h, d);
}

// OpenEXR: the data window of the first header (the first part of a multi-part file), four
// 32-bit signed corners, inclusive. Attributes are name, type, size and value, up to an empty
// name; a header cut before that is one the decoder cannot read. Of a window given twice the
// larger sides count.
bool OpenExr(const Bytes& b, DeclaredSize& d) {
    auto text = [&b](std::size_t& pos, std::string& out) {
        out.clear();
        while (b.Has(pos, 1) && b.At(pos) != 0)
            out += static_cast<char>(b.At(pos++));
        return b.Has(pos++, 1);
    };
    auto signed32 = [&b](std::size_t at) {
        std::uint64_t value = 0;
        b.LE(at, 4, value);
        return static_cast<std::int64_t>(static_cast<std::int32_t>(value));
    };
    std::uint64_t width = 0, height = 0;
    bool found = false;
    std::size_t pos = 8;
    std::string name, type;
    for (;;) {
        if (!text(pos, name))
            return false;
        if (name.empty())
            break;
        std::uint64_t size;
        if (!text(pos, type) || !b.LE(pos, 4, size) || !b.Has(pos + 4, size))
            return false;
        pos += 4;
        if (name == "dataWindow") {
            if (type != "box2i" || size != 16)
                return false; // the decoder refuses it
            std::int64_t xMin = signed32(pos), yMin = signed32(pos + 4);
            std::int64_t xMax = signed32(pos + 8), yMax = signed32(pos + 12);
            if (xMax < xMin || yMax < yMin)
                return false; // an empty window: the decoder refuses it
            width = std::max(width, static_cast<std::uint64_t>(xMax - xMin + 1));
            height = std::max(height, static_cast<std::uint64_t>(yMax - yMin + 1));
            found = true;
        }
        pos += static_cast<std::size_t>(size);
    }
    if (!found)
        return false;
    return Found(width, height, d);
}

} // namespace

bool ReadDeclaredSize(const unsigned char* data, std::size_t size, DeclaredSize& declared) {
    // What the file is, SniffFormat alone says; each reader here reads its format's header only.
    const Bytes b(data, size);
    switch (SniffFormat(data, size)) {
    case ImageFormat::Png:
        return Png(b, declared);
    case ImageFormat::Jpeg:
        return Jpeg(b, declared);
    case ImageFormat::Webp:
        return WebP(b, declared);
    case ImageFormat::Bmp:
        return Bmp(b, declared);
    case ImageFormat::Tiff:
        return Tiff(b, declared);
    case ImageFormat::Jpeg2000:
        return Jp2(b, declared);
    case ImageFormat::Netpbm:
        return Netpbm(b, declared);
    case ImageFormat::SunRaster:
        return SunRaster(b, declared);
    case ImageFormat::Radiance:
        return Radiance(b, declared);
    case ImageFormat::OpenExr:
        return OpenExr(b, declared);
    default:
        return false;
    }
}
