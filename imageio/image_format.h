// The one table of image file formats: what the program reads, what it writes, and what each
// format can carry besides pixels. The Open and Save filters, the command-line tool's inputs and
// the saver all come from it.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class ImageFormat {
    Png,
    Jpeg,
    Webp,
    Bmp,
    Tiff,
    Jpeg2000,
    Netpbm,
    SunRaster,
    Radiance,
    OpenExr,
    Heif,
    Avif,
    JpegXl,
    Unknown,
};

struct ImageFormatInfo {
    ImageFormat format;
    const char* name;                    // as people say it: "PNG", "JPEG", "BMP"
    const char* filterName;              // as file dialogs list it: "Bitmap" for BMP
    std::vector<std::string> extensions; // lower case with the dot; the first is the one written
    bool canWrite;
    bool carriesIcc;
    bool carriesExif;
    bool carriesXmp;
    bool lossy;
};

// Every format the program reads, those it writes first, in the order the Save filter lists them.
const std::vector<ImageFormatInfo>& ImageFormats();
const ImageFormatInfo& FormatInfo(ImageFormat format);

// The format an extension (with its dot, any case) names; nothing for unknown ones.
std::optional<ImageFormat> FormatFromExtension(const std::string& extension);
// A writable format by the names -f takes: "png", "jpg" or "jpeg", "webp", "bmp", "tif" or
// "tiff", in any case; nothing for other names.
std::optional<ImageFormat> WritableFormatFromName(const std::string& name);
// The extension written for a format: ".png", ".jpg", ".webp", ".bmp", ".tif".
std::string ExtensionOf(ImageFormat format);
// Whether a file name's extension is one the program reads.
bool HasReadableExtension(const std::string& fileName);
// What the file's first bytes say it is, whatever its name.
ImageFormat SniffFormat(const unsigned char* data, std::size_t size);
// Whether files of the format keep a picture's transparency as the program writes them.
bool CarriesAlpha(ImageFormat format);
// Whether files of the format keep 16 bits a sample as the program writes them; the others get
// a 16-bit picture reduced to 8 bits.
bool Carries16Bits(ImageFormat format);
// The extensions written, one per writable format, without the dot: "png", "jpg", "webp", …
std::vector<std::string> WrittenExtensions();
// "PNG, JPEG, WebP, BMP and TIFF" style list of what the program writes.
std::string WritableFormatNames();
