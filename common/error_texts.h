// Headings of the error messages, in UTF-8: the front ends show them before the reason that
// the image, model or upscale libraries give.
#pragma once

#include <string>

constexpr char kOpenImageFailed[] = "Couldn't open that image.";
constexpr char kSaveImageFailed[] = "Couldn't save the image.";
constexpr char kUpscaleFailed[] = "Upscale failed.";

// "photo.jpg is damaged: part of the picture is missing." in UTF-8.
inline std::string DamagedImageText(const std::string& fileName) {
    return fileName + " is damaged: part of the picture is missing.";
}
