/*
 * Answers what an image format is and what it can hold, from one fixed table and a few functions
 * around it. Lookups by format, extension or name walk that table from the top and take the first
 * row that fits, and the lists of writable formats keep its row order. A row's first extension
 * doubles as the one written and as the name WritableFormatFromName compares with. SniffFormat
 * stands apart: it looks at leading bytes only and never consults the table, so a new format needs
 * both a row and a signature test.
 */
#include "imageio/image_format.h"

#include "common/ascii_case.h"

#include <cstring>

// The table is built on the first call and stays unchanged until the program ends, so references
// and pointers to its rows may be kept. ImageFormat::Unknown has no row.
const std::vector<ImageFormatInfo>& ImageFormats() {
    // OpenCV decodes the first ten; the codec module's own decoders the last three (libheif,
    // libjxl). Only the first five are written.
    static const std::vector<ImageFormatInfo> table = {
        {ImageFormat::Png, "PNG", "PNG", {".png"}, true, true, true, true, false},
        {ImageFormat::Jpeg,
         "JPEG",
         "JPEG",
         {".jpg", ".jpeg", ".jpe"},
         true,
         true,
         true,
         true,
         true},
        {ImageFormat::Webp, "WebP", "WebP", {".webp"}, true, true, true, true, true},
        {ImageFormat::Bmp, "BMP", "Bitmap", {".bmp", ".dib"}, true, false, false, false, false},
        {ImageFormat::Tiff, "TIFF", "TIFF", {".tif", ".tiff"}, true, true, true, true, false},
        {ImageFormat::Heif,
         "HEIF",
         "HEIF",
         {".heic", ".heif", ".hif"},
         false,
         true,
         true,
         true,
         true},
        {ImageFormat::Avif, "AVIF", "AVIF", {".avif"}, false, true, true, true, true},
        {ImageFormat::JpegXl, "JPEG XL", "JPEG XL", {".jxl"}, false, true, true, true, true},
        {ImageFormat::Jpeg2000,
         "JPEG 2000",
         "JPEG 2000",
         {".jp2"},
         false,
         false,
         false,
         false,
         true},
        {ImageFormat::Netpbm,
         "Netpbm",
         "Netpbm",
         {".pbm", ".pgm", ".ppm", ".pxm", ".pnm", ".pam", ".pfm"},
         false,
         false,
         false,
         false,
         false},
        {ImageFormat::SunRaster,
         "Sun raster",
         "Sun raster",
         {".sr", ".ras"},
         false,
         false,
         false,
         false,
         false},
        {ImageFormat::Radiance,
         "Radiance HDR",
         "Radiance HDR",
         {".hdr", ".pic"},
         false,
         false,
         false,
         false,
         false},
        {ImageFormat::OpenExr, "OpenEXR", "OpenEXR", {".exr"}, false, false, false, false, false},
    };
    return table;
}

// Alpha and 16-bit support are not columns of the table; a newly writable format has to be
// considered here and in Carries16Bits as well.
bool CarriesAlpha(ImageFormat format) {
    // BMP could hold it in 32 bits, but most programs show such a file opaque.
    return format == ImageFormat::Png || format == ImageFormat::Webp || format == ImageFormat::Tiff;
}

bool Carries16Bits(ImageFormat format) {
    return format == ImageFormat::Png || format == ImageFormat::Tiff;
}

const ImageFormatInfo& FormatInfo(ImageFormat format) {
    // Stands in for a format without a row, so callers get a valid reference in every case. Its
    // extension list is empty: check before calling front() on it, as ExtensionOf does.
    static const ImageFormatInfo unknown = {
        ImageFormat::Unknown, "", "", {}, false, false, false, false, false};
    for (const ImageFormatInfo& info : ImageFormats()) {
        if (info.format == format)
            return info;
    }
    return unknown;
}

std::optional<ImageFormat> FormatFromExtension(const std::string& extension) {
    // Only the argument is lowered, since the table is already lower case: ".JPE" becomes ".jpe"
    // and finds JPEG. Without its dot, "jpe" finds nothing.
    const std::string key = AsciiLower(extension);
    for (const ImageFormatInfo& info : ImageFormats()) {
        for (const std::string& known : info.extensions) {
            if (key == known)
                return info.format;
        }
    }
    return std::nullopt;
}

std::optional<ImageFormat> WritableFormatFromName(const std::string& name) {
    const std::string key = AsciiLower(name);
    // The loop below compares with first extensions only, and TIFF's is ".tif", so the longer
    // spelling needs its own test.
    if (key == "tiff")
        return ImageFormat::Tiff;
    for (const ImageFormatInfo& info : ImageFormats()) {
        // "JPG" is lowered, becomes ".jpg" and matches; "jpeg" is matched by format instead.
        // Second extensions such as "dib" are not accepted, nor are read-only formats such as
        // "heic".
        if (info.canWrite && (key == "jpeg" ? info.format == ImageFormat::Jpeg
                                            : "." + key == info.extensions.front()))
            return info.format;
    }
    return std::nullopt;
}

std::string ExtensionOf(ImageFormat format) {
    const ImageFormatInfo& info = FormatInfo(format);
    return info.extensions.empty() ? std::string(".png") : info.extensions.front();
}

bool HasReadableExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    const size_t slash = fileName.rfind('/');
    // A dot that starts the name or belongs to a folder begins no extension: in "a/.png" the slash
    // is at 1 and the dot at 2, in "a.b/photo" the dot comes before the slash.
    if (dot == std::string::npos || dot == 0 || (slash != std::string::npos && dot <= slash + 1))
        return false;
    return FormatFromExtension(fileName.substr(dot)).has_value();
}

namespace {

// The length is passed explicitly because some signatures contain zero bytes, where strlen would
// stop early. The size test comes first, so data shorter than the signature is a plain mismatch.
bool At(const unsigned char* data, std::size_t size, std::size_t offset, const char* magic,
        std::size_t length) {
    return size >= offset + length && std::memcmp(data + offset, magic, length) == 0;
}

} // namespace

ImageFormat SniffFormat(const unsigned char* data, std::size_t size) {
    if (At(data, size, 0, "\x89PNG\r\n\x1a\n", 8))
        return ImageFormat::Png;
    if (At(data, size, 0, "\xff\xd8\xff", 3))
        return ImageFormat::Jpeg;
    // RIFF is a container shared with other kinds of file, so the type at offset 8 must match too;
    // the four bytes between are the length.
    if (At(data, size, 0, "RIFF", 4) && At(data, size, 8, "WEBP", 4))
        return ImageFormat::Webp;
    if (At(data, size, 0, "BM", 2))
        return ImageFormat::Bmp;
    // Classic TIFF (42, '*') and BigTIFF (43, '+'), each in both byte orders.
    if (At(data, size, 0, "II*\0", 4) || At(data, size, 0, "MM\0*", 4) ||
        At(data, size, 0, "II+\0", 4) || At(data, size, 0, "MM\0+", 4))
        return ImageFormat::Tiff;
    if (At(data, size, 4, "ftyp", 4)) {
        // The major brand, then the compatible ones: AVIF's brands before HEIF's.
        const std::size_t boxSize =
            size >= 4 ? (std::size_t(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3]) : 0;
        // Brands are looked for only inside the box, and only as far as the data goes if it is cut
        // short.
        const std::size_t end = boxSize < size ? boxSize : size;
        // Only remembered, not returned at once: a file with major brand "mif1" may still list
        // "avif" further on, and is then AVIF.
        bool heif = false;
        // Offset 12 holds the minor version, not a brand, hence the step of 8 after the first. A
        // 24-byte box is read at 8, 16 and 20.
        for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
            if (At(data, size, at, "avif", 4) || At(data, size, at, "avis", 4))
                return ImageFormat::Avif;
            for (const char* brand : {"heic", "heix", "heim", "heis", "mif1", "msf1", "hevc"})
                heif = heif || At(data, size, at, brand, 4);
        }
        if (heif)
            return ImageFormat::Heif;
    }
    // Either a bare codestream or the box-based container; JPEG 2000 below has the same two forms.
    if (At(data, size, 0, "\xff\x0a", 2) || At(data, size, 0, "\0\0\0\x0cJXL \r\n\x87\n", 12))
        return ImageFormat::JpegXl;
    if (At(data, size, 0, "\xff\x4f\xff\x51", 4) ||
        At(data, size, 0, "\0\0\0\x0cjP  \r\n\x87\n", 12))
        return ImageFormat::Jpeg2000;
    if (size >= 2 && data[0] == 'P' &&
        ((data[1] >= '1' && data[1] <= '7') || data[1] == 'F' || data[1] == 'f'))
        return ImageFormat::Netpbm;
    if (At(data, size, 0, "\x59\xa6\x6a\x95", 4))
        return ImageFormat::SunRaster;
    if (At(data, size, 0, "#?RADIANCE", 10) || At(data, size, 0, "#?RGBE", 6))
        return ImageFormat::Radiance;
    if (At(data, size, 0, "\x76\x2f\x31\x01", 4))
        return ImageFormat::OpenExr;
    return ImageFormat::Unknown;
}

std::vector<std::string> WrittenExtensions() {
    std::vector<std::string> extensions;
    for (const ImageFormatInfo& info : ImageFormats()) {
        if (info.canWrite)
            extensions.push_back(info.extensions.front().substr(1));
    }
    return extensions;
}

std::string WritableFormatNames() {
    std::string names;
    // Collected first because the separator depends on how many there are.
    std::vector<const ImageFormatInfo*> writable;
    for (const ImageFormatInfo& info : ImageFormats()) {
        if (info.canWrite)
            writable.push_back(&info);
    }
    for (size_t i = 0; i < writable.size(); ++i) {
        // With five names, i = 1 to 3 put ", " in front and i = 4 puts " and "; a single name
        // would get neither.
        if (i > 0)
            names += i + 1 == writable.size() ? " and " : ", ";
        names += writable[i]->name;
    }
    return names;
}
