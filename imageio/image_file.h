// Reading and writing image files through wide paths; the decoders only see memory buffers.
#pragma once

#include "imageio/image_format.h"
#include "imageio/image_metadata.h"
#include "platform/cstring.h"

#include <atomic>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// One picture as a file gave it: the pixels, upright, with what the file said about them.
struct ImageFile {
    // BGR or BGRA, 8 bits a sample, or 16 for a picture stored with more than 8; empty when
    // reading failed
    cv::Mat pixels;
    ImageMetadata metadata;
    ImageFormat format = ImageFormat::Unknown; // by the file's content, not its name
    // Part of the picture was missing or corrupt: `pixels` holds what could be decoded.
    bool damaged = false;
    // Reading ended because the caller's stop flag was raised; `pixels` is empty.
    bool stopped = false;
};

struct LoadOptions {
    // Read while the file is decoded, where the decoder lets it be (JPEG between rows and scans);
    // null: never stopped.
    const std::atomic<bool>* stop = nullptr;
};

// Reads the file at `path`; on failure the pixels are empty and `error` says why (UTF-8).
ImageFile LoadImageFile(const CString& path, std::string& error,
                        const LoadOptions& options = LoadOptions());

// A picture held in memory as a file's bytes (pasted, say), read as LoadImageFile reads a file.
ImageFile LoadImageBytes(const std::vector<unsigned char>& bytes, std::string& error,
                         const LoadOptions& options = LoadOptions());

// Starts reading `path` on a thread of its own. The next LoadImageFile takes what it read when
// it asks for the same path, and drops it otherwise. For the program's start: the photo it was
// handed is read while its window is still being made.
void PrefetchImageFile(const CString& path);

// JPEG and WebP quality when none is chosen.
constexpr int kDefaultQuality = 92;

struct SaveOptions {
    int quality = kDefaultQuality; // JPEG and WebP, 1 to 100
    bool keepExifAndXmp = true;    // false: of the metadata only the colour profile goes along
    std::string software;          // written as EXIF Software where EXIF is kept; empty: none
    bool replace = true; // false: an existing file, even one that appears meanwhile, stays
};

enum class SaveStatus { Saved, Exists, Failed };

// Writes `pixels` (8 or 16 bits) in the format the extension names (PNG when there is none), with
// the metadata the format can carry; formats without 16-bit samples get 8. The file appears whole
// or not at all: the bytes go to a new file in the same folder that is then renamed into place, and
// an existing file is never written in place. On failure `error` says why and any existing file at
// `path` is as it was; Exists (only without `replace`) means a file of that name was there.
SaveStatus SaveImageFile(const CString& path, const cv::Mat& pixels, const ImageMetadata& metadata,
                         const SaveOptions& options, std::string& error);

// What of `metadata` a file of `format` cannot keep, as the end of a status sentence ("BMP keeps
// no colour profile."); empty when it keeps all.
std::string DroppedMetadataNote(ImageFormat format, const ImageMetadata& metadata,
                                const SaveOptions& options);

// The format a path's extension names when saving; PNG for a name without one.
std::optional<ImageFormat> SaveFormatOf(const CString& path);

// Makes ready what reading and writing other than plain JPEG needs, on a thread of its own, so
// that the first such file does not wait for it. For the program's start, once it is shown.
void PreloadImageCodecs();
