// The output formats the tool writes, by the names -f takes and the extensions that say them.
#pragma once

#include <optional>
#include <string>

enum class ImageFormat { Png, Jpeg, Webp, Bmp, Tiff };

// "png", "jpg" or "jpeg", "webp", "bmp", "tif" or "tiff", in any case; nothing for other names.
std::optional<ImageFormat> FormatFromName(const std::string& name);
// The extension written for a format, as Save As offers it: ".png", ".jpg", ".webp", ".bmp",
// ".tif".
std::string ExtensionOf(ImageFormat format);
// The format an extension (with its dot, any case) names; nothing for others.
std::optional<ImageFormat> FormatFromExtension(const std::string& extension);
// `text` with A-Z lowered; names and extensions compare this way whatever the locale.
std::string AsciiLower(std::string text);
