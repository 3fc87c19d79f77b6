/*
 * Maps output formats to names and extensions and back. FormatFromExtension drops the dot and
 * leaves the rest to FormatFromName, which folds case with AsciiLower, so both accept the same
 * spellings.
 */
#include "cli/image_format.h"

std::string AsciiLower(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

std::optional<ImageFormat> FormatFromName(const std::string& name) {
    std::string key = AsciiLower(name);
    if (key == "png")
        return ImageFormat::Png;
    if (key == "jpg" || key == "jpeg")
        return ImageFormat::Jpeg;
    if (key == "webp")
        return ImageFormat::Webp;
    if (key == "bmp")
        return ImageFormat::Bmp;
    if (key == "tif" || key == "tiff")
        return ImageFormat::Tiff;
    return std::nullopt;
}

std::string ExtensionOf(ImageFormat format) {
    // No default label, so a compiler can warn when a new format isn't handled here.
    switch (format) {
    case ImageFormat::Png:
        return ".png";
    case ImageFormat::Jpeg:
        return ".jpg";
    case ImageFormat::Webp:
        return ".webp";
    case ImageFormat::Bmp:
        return ".bmp";
    case ImageFormat::Tiff:
        return ".tif";
    }
    return ".png";
}

std::optional<ImageFormat> FormatFromExtension(const std::string& extension) {
    // An empty string, a lone "." and text without a leading dot name no format; ".JPG" goes on as
    // "JPG" and gives Jpeg.
    if (extension.size() < 2 || extension[0] != '.')
        return std::nullopt;
    return FormatFromName(extension.substr(1));
}
