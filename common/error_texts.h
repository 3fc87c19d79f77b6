// Headings of the error messages, in UTF-8: the front ends show them before the reason that
// the image, model or upscale libraries give.
#pragma once

constexpr char kOpenImageFailed[] = "Couldn't open that image.";
constexpr char kSaveImageFailed[] = "Couldn't save the image.";
constexpr char kUpscaleFailed[] = "Upscale failed.";
