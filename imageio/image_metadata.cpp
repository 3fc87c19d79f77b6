/*
 * Pulls the colour profile, EXIF block, XMP packet, orientation and print resolution out of the
 * bytes of an encoded picture, without decoding its pixels. ReadMetadata picks one container
 * walker by format; each walker checks a block's declared length against the bytes left and stops
 * at the first that does not fit. Whatever EXIF the JPEG, PNG and WebP walkers find is then read
 * through TiffReader, the same class that reads a whole TIFF file, because EXIF is itself a TIFF
 * structure. The other direction is separate: WritePrintResolution patches the resolution into
 * bytes already encoded, and TurnUpright applies an orientation to decoded pixels.
 */
#include "imageio/image_metadata.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>

#include <zlib.h>

namespace {

// No profile or packet of a real photograph comes near this; a file that claims more is hostile.
constexpr std::size_t kMaxBlock = 64u << 20;

using Bytes = std::vector<unsigned char>;

// Bytes 00 00 01 2C give 300. Each byte is widened to unsigned before the shift, since a first
// byte of 0x80 or more would otherwise be shifted into the sign bit of an int. The caller must
// have four bytes at `p`.
std::uint32_t Big32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

std::uint32_t Little32(const unsigned char* p) {
    return std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

// The size is compared first, so a short or empty block, even one with a null pointer, is turned
// down before memcmp reads anything.
bool StartsWith(const unsigned char* data, std::size_t size, const char* prefix,
                std::size_t length) {
    return size >= length && std::memcmp(data, prefix, length) == 0;
}

// EXIF blocks come with or without the "Exif\0\0" of their JPEG segment; kept without.
Bytes ExifBlock(const unsigned char* data, std::size_t size) {
    if (StartsWith(data, size, "Exif\0\0", 6)) {
        data += 6;
        size -= 6;
    }
    // What remains must open with a TIFF byte order mark and the number 42. Anything else comes
    // back empty, which the callers treat as no EXIF at all.
    if (!StartsWith(data, size, "II*\0", 4) && !StartsWith(data, size, "MM\0*", 4))
        return Bytes();
    return Bytes(data, data + size);
}

// A zlib stream, inflated within `budget` bytes, which it uses up; empty when it is damaged or
// larger. One budget serves a whole file: deflate turns a byte into 1032, so a few megabytes of
// text chunks asked for gigabytes of work.
Bytes Inflate(const unsigned char* data, std::size_t size, std::size_t& budget) {
    Bytes out;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return out;
    stream.next_in = const_cast<unsigned char*>(data);
    // zlib counts its input in a uInt, so a longer size is clamped here instead of being wrapped
    // by the cast.
    stream.avail_in = static_cast<uInt>(std::min<std::size_t>(size, UINT32_MAX));
    unsigned char chunk[1 << 15];
    int status = Z_OK;
    // The output grows by at most 32 KiB a turn and is measured after each, so it can pass the
    // budget by no more than one chunk. A stream cut short ends the loop too: with no input left,
    // inflate makes no progress and returns Z_BUF_ERROR.
    while (status == Z_OK) {
        stream.next_out = chunk;
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
        if (out.size() > budget)
            status = Z_MEM_ERROR;
    }
    inflateEnd(&stream);
    // Failed streams are charged as well, for what they had produced. One that went over the
    // budget leaves it at 0, and from then on any stream that yields even a byte is refused.
    budget -= std::min(budget, out.size());
    // Only a stream that reached its own end counts; a partial result is dropped, not handed on.
    if (status != Z_STREAM_END)
        out.clear();
    return out;
}

// An ICC profile's header: its own length, within the bytes (padding may follow), and the
// signature every profile has.
bool IsIccProfile(const Bytes& bytes) {
    // The size test must stay first: it is what allows reading the length in bytes 0 to 3 and the
    // signature in bytes 36 to 39.
    return bytes.size() >= 128 && Big32(bytes.data()) >= 128 &&
           Big32(bytes.data()) <= bytes.size() && std::memcmp(bytes.data() + 36, "acsp", 4) == 0;
}

// ---- JPEG: APP1 EXIF and XMP, APP2 ICC in numbered pieces, all before the first scan ----------

void ReadJpeg(const unsigned char* data, std::size_t size, ImageMetadata& metadata) {
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    static const char kIcc[] = "ICC_PROFILE";
    // The first whole set of profile pieces that makes a profile: a second set, or stray pieces
    // after it, are not the file's (some files hold a second set that is no profile at all).
    std::map<int, Bytes> iccPieces;
    int iccCount = 0;
    bool iccWhole = false;
    // Starts after the two bytes of the start marker. From here `pos` should stand on the 0xff of
    // a marker; stray bytes between segments are passed one at a time until the next 0xff.
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xff) {
            ++pos;
            continue;
        }
        const unsigned char marker = data[pos + 1];
        // These markers have no length field, so reading one would misplace everything after it. A
        // second 0xff is only fill: one byte is skipped, so that it can itself begin the next
        // marker.
        if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            pos += marker == 0xff ? 1 : 2;
            continue;
        }
        // Start of scan or end of image: compressed data or nothing follows, and no metadata
        // segment is looked for there.
        if (marker == 0xda || marker == 0xd9)
            break;
        // The length counts its own two bytes but not the marker, so 2 means an empty body and the
        // next segment lies at pos + 2 + length.
        const std::size_t length = std::size_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length < 2 || pos + 2 + length > size)
            break;
        const unsigned char* body = data + pos + 4;
        const std::size_t bodySize = length - 2;
        // The twelve bytes are the name with its nul (5), the version (2), the unit (1) and two
        // densities of 2 bytes each. 118 per centimetre becomes 118 * 2.54 = 299.72 dots per inch.
        // A result of 0 lets ReadMetadata turn to the EXIF resolution.
        if (marker == 0xe0 && bodySize >= 12 && StartsWith(body, bodySize, "JFIF\0", 5) &&
            metadata.dpiX == 0) {
            // Units 1: dots per inch, 2: per centimetre; 0 gives only the pixels' shape.
            const double unit = body[7] == 1 ? 1.0 : body[7] == 2 ? 2.54 : 0.0;
            metadata.dpiX = unit * (body[8] << 8 | body[9]);
            metadata.dpiY = unit * (body[10] << 8 | body[11]);
        } else if (marker == 0xe1 && metadata.exif.empty() &&
                   StartsWith(body, bodySize, "Exif\0\0", 6)) {
            metadata.exif = ExifBlock(body, bodySize);
        } else if (marker == 0xe1 && metadata.xmp.empty() &&
                   StartsWith(body, bodySize, kXmp, sizeof kXmp)) {
            // sizeof counts the nul that ends the identifier, so the packet begins right behind
            // it.
            metadata.xmp.assign(reinterpret_cast<const char*>(body) + sizeof kXmp,
                                bodySize - sizeof kXmp);
        } else if (marker == 0xe2 && !iccWhole && StartsWith(body, bodySize, kIcc, sizeof kIcc) &&
                   bodySize >= sizeof kIcc + 2) {
            // Two bytes follow the identifier: this piece's number, counted from 1, and the number
            // of pieces. Numbers outside 1 to count are ignored, so a map holding `count` entries
            // must hold every piece.
            const int sequence = body[sizeof kIcc];
            const int count = body[sizeof kIcc + 1];
            if (sequence >= 1 && sequence <= count) {
                // A piece of another count, or one given twice, begins a new set.
                if (count != iccCount || iccPieces.count(sequence)) {
                    iccPieces.clear();
                    iccCount = count;
                }
                iccPieces[sequence].assign(body + sizeof kIcc + 2, body + bodySize);
                // Only a complete profile: a partial one would colour the picture wrongly.
                if (static_cast<int>(iccPieces.size()) == iccCount) {
                    // The map is ordered by piece number, so pieces stored in the file as 2, 1, 3
                    // are still joined as 1, 2, 3.
                    for (const auto& piece : iccPieces)
                        metadata.icc.insert(metadata.icc.end(), piece.second.begin(),
                                            piece.second.end());
                    iccWhole = IsIccProfile(metadata.icc);
                    // A full set that is no profile is forgotten, leaving `metadata.icc` empty so
                    // that a later set is not appended to it. Once a set passes, `iccWhole` shuts
                    // out all further pieces.
                    if (!iccWhole) {
                        metadata.icc.clear();
                        iccPieces.clear();
                    }
                }
            }
        }
        pos += 2 + length;
    }
}

// ---- PNG: iCCP, eXIf, XMP in iTXt, and the older raw-profile text chunks -------------------

// ImageMagick's "Raw profile type exif": a line with the name, one with the length, then hex.
Bytes RawProfile(const std::string& text) {
    std::size_t pos = 0;
    int lines = 0;
    // Passes three line breaks: the one the text opens with, the one after the name and the one
    // after the length. The stated length is not used; the hex digits themselves decide the size.
    while (pos < text.size() && lines < 3) {
        if (text[pos] == '\n')
            ++lines;
        ++pos;
    }
    Bytes out;
    int high = -1;
    for (; pos < text.size() && out.size() <= kMaxBlock; ++pos) {
        const char c = text[pos];
        int value = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        // Line breaks and spaces within the hex are skipped without disturbing a half-read pair.
        // "4", a line break and "d" still give the byte 0x4d, while a lone last digit is dropped.
        if (value < 0)
            continue;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<unsigned char>(high << 4 | value));
            high = -1;
        }
    }
    return out;
}

// The text chunks whose keyword names a block we keep, and only the first of each: any other is
// never inflated.
enum class PngText { Xmp, RawExif, RawXmp, Other };

PngText TextKind(const std::string& keyword, const ImageMetadata& metadata) {
    if (keyword == "Raw profile type exif" || keyword == "Raw profile type APP1")
        return metadata.exif.empty() ? PngText::RawExif : PngText::Other;
    if (keyword == "XML:com.adobe.xmp")
        return metadata.xmp.empty() ? PngText::Xmp : PngText::Other;
    if (keyword == "Raw profile type xmp")
        return metadata.xmp.empty() ? PngText::RawXmp : PngText::Other;
    return PngText::Other;
}

void ReadPngText(const std::string& type, const unsigned char* body, std::size_t size,
                 std::size_t& budget, ImageMetadata& metadata) {
    const unsigned char* end = body + size;
    // The keyword runs up to the first nul; a chunk without one has no text to find and is
    // ignored.
    const unsigned char* nul = std::find(body, end, 0);
    if (nul == end)
        return;
    const PngText kind =
        TextKind(std::string(reinterpret_cast<const char*>(body), nul - body), metadata);
    if (kind == PngText::Other)
        return;
    std::string text;
    const unsigned char* rest = nul + 1;
    if (type == "iTXt") {
        if (end - rest < 2)
            return;
        // After the keyword come a compression flag, a method byte, a language tag ending in a nul
        // and a translated keyword ending in a nul. Both nuls must be found, or the start of the
        // text is unknown.
        const bool compressed = rest[0] != 0;
        const unsigned char* language = std::find(rest + 2, end, 0);
        const unsigned char* translated = language == end ? end : std::find(language + 1, end, 0);
        if (translated == end)
            return;
        rest = translated + 1;
        if (compressed) {
            Bytes inflated = Inflate(rest, end - rest, budget);
            text.assign(inflated.begin(), inflated.end());
        } else {
            text.assign(rest, end);
        }
    } else if (type == "zTXt") {
        if (rest == end)
            return;
        // The byte skipped is the compression method; the zlib stream starts behind it.
        Bytes inflated = Inflate(rest + 1, end - rest - 1, budget);
        text.assign(inflated.begin(), inflated.end());
    } else {
        text.assign(rest, end);
    }
    if (kind == PngText::Xmp) {
        metadata.xmp = text;
    } else if (kind == PngText::RawExif) {
        // The decoded bytes may still open with the JPEG segment's "Exif\0\0", which ExifBlock
        // removes. When they are not EXIF the field stays empty, and a later chunk may still fill
        // it.
        Bytes raw = RawProfile(text);
        metadata.exif = ExifBlock(raw.data(), raw.size());
    } else {
        Bytes raw = RawProfile(text);
        metadata.xmp.assign(raw.begin(), raw.end());
    }
}

// Returns the bytes inflated.
std::size_t ReadPng(const unsigned char* data, std::size_t size, ImageMetadata& metadata) {
    std::size_t budget = kMaxBlock;
    // Skips the 8-byte signature. Each chunk then costs 12 bytes besides its body: length, type
    // and a checksum, which is not verified here.
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        const std::size_t length = Big32(data + pos);
        const std::string type(reinterpret_cast<const char*>(data) + pos + 4, 4);
        // Compared by subtraction, which the loop condition keeps from going below zero; adding a
        // huge length to `pos` is thereby avoided.
        if (length > size - pos - 12)
            break;
        const unsigned char* body = data + pos + 8;
        if (type == "iCCP" && metadata.icc.empty()) {
            // Without a nul the search returns the end of the body, and the test on nul + 2 then
            // fails, so nothing is inflated.
            const unsigned char* nul = std::find(body, body + length, 0);
            // The name, a nul, the compression method (0), then the zlib stream.
            if (nul + 2 <= body + length)
                metadata.icc = Inflate(nul + 2, body + length - nul - 2, budget);
        } else if (type == "pHYs" && length == 9 && data[pos + 16] == 1) {
            // Pixels per metre.
            metadata.dpiX = Big32(body) * 0.0254;
            // Only unit 1 gets here. 11811 pixels per metre times 0.0254 is 299.9994, so a picture
            // saved at 300 reads back slightly below it.
            metadata.dpiY = Big32(body + 4) * 0.0254;
        } else if (type == "eXIf") {
            // Assigned even when a text chunk has already given EXIF, whereas TextKind accepts
            // text only while the field is empty. A valid eXIf chunk therefore wins whichever
            // comes first.
            metadata.exif = ExifBlock(body, length);
        } else if (type == "iTXt" || type == "zTXt" || type == "tEXt") {
            ReadPngText(type, body, length, budget, metadata);
        } else if (type == "IEND") {
            break;
        }
        pos += 12 + length;
    }
    return kMaxBlock - budget;
}

// ---- WebP: RIFF chunks ICCP, EXIF and "XMP " ------------------------------------------------

void ReadWebp(const unsigned char* data, std::size_t size, ImageMetadata& metadata) {
    // Skips "RIFF", the file size and "WEBP", four bytes each.
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::size_t length = Little32(data + pos + 4);
        if (length > size - pos - 8)
            break;
        const unsigned char* body = data + pos + 8;
        if (!std::memcmp(data + pos, "ICCP", 4))
            metadata.icc.assign(body, body + length);
        else if (!std::memcmp(data + pos, "EXIF", 4))
            metadata.exif = ExifBlock(body, length);
        else if (!std::memcmp(data + pos, "XMP ", 4))
            metadata.xmp.assign(reinterpret_cast<const char*>(body), length);
        // Chunks are padded to an even length that the length field leaves out: a body of 5 bytes
        // moves on by 8 + 5 + 1 = 14. Without the padding every later chunk would be read one byte
        // early.
        pos += 8 + length + (length & 1);
    }
}

// ---- TIFF directories -----------------------------------------------------------------------

// Reads entries of the first directory of a classic TIFF structure (a TIFF file, or EXIF).
class TiffReader {
public:
    // Keeps a pointer and no copy, so the bytes must outlive the reader. Data without a byte order
    // mark, or shorter than the 8-byte header, leaves it invalid: Walk then visits nothing and
    // callers keep their defaults. That is how an empty EXIF block is handled.
    TiffReader(const unsigned char* data, std::size_t size) : m_data(data), m_size(size) {
        if (StartsWith(data, size, "II*\0", 4))
            m_little = true;
        else if (StartsWith(data, size, "MM\0*", 4))
            m_little = false;
        else
            return;
        m_valid = size >= 8;
    }

    // Calls `entry(tag, type, count, valueOffset)` for each entry of the first directory; the
    // value offset points at the value itself when it fits in four bytes.
    template <typename Entry> void Walk(Entry entry) const {
        if (!m_valid)
            return;
        const std::size_t ifd = Read32(4);
        // The first directory cannot overlap the 8-byte header and needs room for its 2-byte entry
        // count. `m_size` is at least 8 here, so the subtraction cannot wrap.
        if (ifd < 8 || ifd > m_size - 2)
            return;
        const std::size_t entries = Read16(ifd);
        for (std::size_t i = 0; i < entries; ++i) {
            const std::size_t at = ifd + 2 + 12 * i;
            // A directory that is cut short still yields the entries before the cut.
            if (at + 12 > m_size)
                return;
            const unsigned tag = Read16(at), type = Read16(at + 2);
            const std::size_t count = Read32(at + 4);
            // Bytes per value, indexed by TIFF type: 3 is a 2-byte short, 4 a 4-byte long, 5 an
            // 8-byte rational. Unknown types give 0 and their entry is skipped.
            static const int kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
            const std::size_t unit = type < 13 ? kTypeSize[type] : 0;
            if (unit == 0 || count > kMaxBlock / unit)
                continue;
            const std::size_t bytes = unit * count;
            // Two shorts take 4 bytes and sit in the entry itself; three take 6, so the field
            // holds an offset to them instead. Either way the whole value is checked to lie inside
            // the data before `entry` sees it. A count of 0 passes, which is why callers that read
            // numbers test for count >= 1.
            const std::size_t value = bytes <= 4 ? at + 8 : Read32(at + 8);
            if (value > m_size || bytes > m_size - value)
                continue;
            entry(tag, type, count, value, bytes);
        }
    }

    // No bounds check here or in Read32: Walk's tests, together with the type and count tests in
    // its callbacks, are what keep `at` in range.
    unsigned Read16(std::size_t at) const {
        return m_little ? m_data[at] | m_data[at + 1] << 8 : m_data[at] << 8 | m_data[at + 1];
    }
    std::uint32_t Read32(std::size_t at) const {
        return m_little ? Little32(m_data + at) : Big32(m_data + at);
    }
    const unsigned char* Data() const { return m_data; }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    bool m_little = false;
    bool m_valid = false;
};

// Gives 1, upright, when the tag is missing, has another type or lies outside 1 to 8, so the
// result is a value TurnUpright knows.
int OrientationOf(const TiffReader& reader) {
    int orientation = 1;
    reader.Walk(
        [&](unsigned tag, unsigned type, std::size_t count, std::size_t value, std::size_t) {
            if (tag == 0x0112 && count >= 1 && (type == 3 || type == 4)) {
                const unsigned read = type == 3 ? reader.Read16(value) : reader.Read32(value);
                if (read >= 1 && read <= 8)
                    orientation = static_cast<int>(read);
            }
        });
    return orientation;
}

// XResolution, YResolution and ResolutionUnit of a TIFF structure's first directory, in dots per
// inch (the unit is inches when not given; 1 means none).
void ReadTiffResolution(const TiffReader& reader, ImageMetadata& metadata) {
    // The entries are only collected during the walk and combined afterwards, so the unit may come
    // before or after the resolutions it applies to.
    double x = 0, y = 0, unit = 1;
    reader.Walk(
        [&](unsigned tag, unsigned type, std::size_t count, std::size_t value, std::size_t) {
            if ((tag == 282 || tag == 283) && type == 5 && count >= 1) {
                const std::uint32_t denominator = reader.Read32(value + 4);
                const double resolution =
                    denominator ? double(reader.Read32(value)) / denominator : 0.0;
                (tag == 282 ? x : y) = resolution;
            } else if (tag == 296 && type == 3 && count >= 1) {
                const unsigned read = reader.Read16(value);
                unit = read == 2 ? 1.0 : read == 3 ? 2.54 : 0.0;
            }
        });
    // Both directions must be usable or neither is stored. With 118/1 each way and unit 3,
    // centimetres, both become 299.72; a zero denominator counts as no resolution.
    if (x > 0 && y > 0 && unit > 0) {
        metadata.dpiX = x * unit;
        metadata.dpiY = y * unit;
    }
}

void ReadTiff(const unsigned char* data, std::size_t size, ImageMetadata& metadata) {
    const TiffReader reader(data, size);
    reader.Walk([&](unsigned tag, unsigned, std::size_t, std::size_t value, std::size_t bytes) {
        const unsigned char* body = reader.Data() + value;
        if (tag == 34675)
            metadata.icc.assign(body, body + bytes);
        else if (tag == 700)
            metadata.xmp.assign(reinterpret_cast<const char*>(body), bytes);
    });
    metadata.orientation = OrientationOf(reader);
    ReadTiffResolution(reader, metadata);
}

} // namespace

// `inflated` may be null. It receives the number of bytes charged to the PNG budget and is 0 for
// the other formats.
ImageMetadata ReadMetadata(ImageFormat format, const unsigned char* data, std::size_t size,
                           std::size_t* inflated) {
    ImageMetadata metadata;
    if (inflated)
        *inflated = 0;
    switch (format) {
    case ImageFormat::Jpeg:
        ReadJpeg(data, size, metadata);
        break;
    case ImageFormat::Png: {
        const std::size_t bytes = ReadPng(data, size, metadata);
        if (inflated)
            *inflated = bytes;
        break;
    }
    case ImageFormat::Webp:
        ReadWebp(data, size, metadata);
        break;
    case ImageFormat::Tiff:
        ReadTiff(data, size, metadata);
        // Returns early because ReadTiff has taken the orientation from the file's own directory;
        // the EXIF step below would find an empty block and reset it to 1.
        return metadata;
    default:
        return metadata;
    }
    metadata.orientation = ExifOrientation(metadata.exif);
    // The container's own resolution comes first and EXIF is the fallback. Both values are cleared
    // beforehand because ReadTiffResolution writes nothing when it finds no usable pair, and half
    // a pair must not remain.
    if (metadata.dpiX <= 0 || metadata.dpiY <= 0) {
        metadata.dpiX = metadata.dpiY = 0;
        ReadTiffResolution(TiffReader(metadata.exif.data(), metadata.exif.size()), metadata);
    }
    // A packet cut at a nul is what readers see of it.
    metadata.xmp.resize(std::strlen(metadata.xmp.c_str()));
    return metadata;
}

int ExifOrientation(const Bytes& exif) {
    return OrientationOf(TiffReader(exif.data(), exif.size()));
}

std::string ExifSoftware(const Bytes& exif) {
    const TiffReader reader(exif.data(), exif.size());
    std::string software;
    reader.Walk(
        [&](unsigned tag, unsigned type, std::size_t, std::size_t value, std::size_t bytes) {
            if (tag == 0x0131 && type == 2)
                software.assign(reinterpret_cast<const char*>(reader.Data()) + value, bytes);
        });
    // The stored count takes in the closing nul, and more may follow it, so the text is cut at the
    // first one. A missing tag gives an empty string.
    software.resize(std::strlen(software.c_str()));
    return software;
}

// Changes `encoded` in place, and only when the header has the expected layout; otherwise the
// bytes stay as they were.
void WritePrintResolution(ImageFormat format, const ImageMetadata& metadata, Bytes& encoded) {
    if (metadata.dpiX <= 0 || metadata.dpiY <= 0)
        return;
    // Writes the low `bytes` bytes of `value` at `at`: 300 in two bytes is 01 2C big-endian and 2C
    // 01 little-endian. It does not grow the buffer, so each case checks the size first.
    auto put = [&encoded](std::size_t at, std::uint32_t value, int bytes, bool big) {
        for (int i = 0; i < bytes; ++i)
            encoded[at + i] = static_cast<unsigned char>(value >> (8 * (big ? bytes - 1 - i : i)));
    };
    auto perMetre = [](double dpi) {
        return static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    };
    switch (format) {
    case ImageFormat::Jpeg:
        // The JFIF segment libjpeg writes right after the start marker.
        if (encoded.size() > 20 && encoded[2] == 0xff && encoded[3] == 0xe0 &&
            StartsWith(encoded.data() + 6, encoded.size() - 6, "JFIF\0", 5)) {
            encoded[13] = 1; // dots per inch
            // The density field has 16 bits; a larger value is held at 65535 so that it does not
            // wrap to a small one.
            put(14, static_cast<std::uint32_t>(std::min(65535L, std::lround(metadata.dpiX))), 2,
                true);
            put(16, static_cast<std::uint32_t>(std::min(65535L, std::lround(metadata.dpiY))), 2,
                true);
        }
        break;
    case ImageFormat::Png:
        // 33 is where IHDR ends: 8 bytes of signature, 4 of length, 4 of type, 13 of body and 4 of
        // checksum. The new chunk goes right there, as pHYs has to come before the image data.
        if (encoded.size() > 33 && StartsWith(encoded.data() + 12, 4, "IHDR", 4)) {
            Bytes chunk = {0, 0, 0, 9, 'p', 'H', 'Y', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
            for (int i = 0; i < 4; ++i) {
                // 300 dots per inch is 300 / 0.0254 = 11811.02, stored as 11811, high byte first.
                chunk[8 + i] = static_cast<unsigned char>(perMetre(metadata.dpiX) >> (24 - 8 * i));
                chunk[12 + i] = static_cast<unsigned char>(perMetre(metadata.dpiY) >> (24 - 8 * i));
            }
            // The checksum covers the type and the body, 4 + 9 = 13 bytes, but not the length. It
            // must be computed after the densities are filled in.
            const uLong crc = crc32(0, chunk.data() + 4, 13);
            for (int i = 0; i < 4; ++i)
                chunk[17 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
            encoded.insert(encoded.begin() + 33, chunk.begin(), chunk.end());
        }
        break;
    case ImageFormat::Bmp:
        // BITMAPINFOHEADER's pixels per metre, across and down.
        if (encoded.size() > 46 && encoded[0] == 'B' && encoded[1] == 'M' && encoded[14] >= 40) {
            // BMP numbers are little-endian, unlike those of the two formats above. The 14-byte
            // file header comes first, so these fields lie 24 and 28 bytes into the information
            // header.
            put(38, perMetre(metadata.dpiX), 4, false);
            put(42, perMetre(metadata.dpiY), 4, false);
        }
        break;
    default:
        break;
    }
}

// Takes an orientation numbered as in EXIF; 1 and unknown values leave the picture alone. Cases 5
// to 8 transpose, so width and height change places.
void TurnUpright(cv::Mat& image, int orientation) {
    switch (orientation) {
    case 2:
        cv::flip(image, image, 1);
        break;
    case 3:
        cv::flip(image, image, -1);
        break;
    case 4:
        cv::flip(image, image, 0);
        break;
    case 5:
        cv::transpose(image, image);
        break;
    case 6:
        // Transpose, then mirror left to right, is a quarter turn clockwise: in a picture of H
        // rows, the pixel at row r, column c ends at row c, column H - 1 - r. The order matters,
        // since mirroring first would turn it the other way.
        cv::transpose(image, image);
        cv::flip(image, image, 1);
        break;
    case 7:
        cv::transpose(image, image);
        cv::flip(image, image, -1);
        break;
    case 8:
        cv::transpose(image, image);
        cv::flip(image, image, 0);
        break;
    default:
        break;
    }
}
