/*
 * Turns image files into upright 8-bit pixels with metadata, and pixels back into files. Reading
 * runs from the bytes through format recognition and a size check to a decoder: libheif's, the
 * plain JPEG one or OpenCV's. Depth, channels and orientation are then evened out for the last
 * two, since the HEIF path delivers them finished. Saving encodes and attaches metadata in memory
 * and touches the disk last. The shared state is one process-wide prefetch slot under a mutex,
 * filled by PrefetchImageFile and emptied by the next LoadImageFile.
 */
#include "imageio/image_file.h"

#include "common/ascii_case.h"
#include "imageio/codecs.h"
#include "imageio/file_bytes.h"
#include "imageio/image_header.h"
#include "imageio/image_limits.h"
#include "imageio/jpeg_decode.h"
#include "platform/codepage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cerrno>
#include <future>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

const char kOpenFailed[] = "Couldn't open the file.";
const char kEmptyFile[] = "The file is empty.";
const char kTooLarge[] = "The image is too large to open.";
const char kNotAnImage[] = "Not an image format OpenCV can read.";
const char kWriteFailed[] = "Couldn't write the file.";
const char kNoMemoryToLoad[] = "Not enough memory to read the image.";
const char kNoMemoryToSave[] = "Not enough memory to write the image.";

// Extension of the last path element, from its last dot; none when the only dot comes first.
std::string LowerCaseExtension(const CString& path) {
    const std::u16string& text = path.Str();
    size_t slash = text.rfind(u'/');
    size_t start = slash == std::u16string::npos ? 0 : slash + 1;
    size_t dot = text.rfind(u'.');
    // A dot before the last slash belongs to a folder, and one right after it starts a hidden
    // file's name: "a.b/photo" and "dir/.png" have no extension, while "dir/x.tar.PNG" gives
    // ".png".
    if (dot == std::u16string::npos || dot <= start)
        return std::string();
    return AsciiLower(Utf16ToUtf8(text.substr(dot)));
}

// Declared ahead because the prefetch thread runs it; the definition sits further down beside the
// decoding.
ImageFile ReadImageFile(const CString& path, std::string& error);

// kCannotReplaceSafely is -1 and no errno, so it is sorted out before WriteFailureReason sees the
// number. Its message names the last path element alone.
std::string FileWriteFailureText(const CString& path, int failure) {
    if (failure == kCannotReplaceSafely) {
        const std::u16string& text = path.Str();
        const size_t slash = text.rfind(u'/');
        const std::string name =
            Utf16ToUtf8(slash == std::u16string::npos ? text : text.substr(slash + 1));
        return "Vastelle cannot replace " + name + " safely: the folder does not allow new files.";
    }
    return std::string(kWriteFailed) + " " + WriteFailureReason(failure);
}

using Read = std::pair<ImageFile, std::string>;

// A single slot. `read.valid()` says whether it is taken, and `path` means something only while it
// is. Both change under the mutex, so they are seen as a pair. A future from std::async waits when
// destroyed, so a read nobody claimed is finished before the slot goes away at exit.
struct Prefetch {
    std::mutex mutex;
    CString path;
    std::future<Read> read;
};

// A function-local static is built on first use, and C++ guarantees that two threads arriving
// together build it once.
Prefetch& ThePrefetch() {
    static Prefetch prefetch;
    return prefetch;
}

} // namespace

void PrefetchImageFile(const CString& path) {
    Prefetch& prefetch = ThePrefetch();
    std::lock_guard<std::mutex> lock(prefetch.mutex);
    // The first request keeps the slot until a load takes it; another request meanwhile is
    // ignored, even for a different path. Overwriting the future would also block here until the
    // earlier read ended.
    if (prefetch.read.valid())
        return;
    try {
        // The path is captured by value because the thread can outlive the caller's reference. The
        // error text travels with the picture in the pair, as there is no caller to hand it to
        // yet.
        prefetch.read = std::async(std::launch::async, [path] {
            Read read;
            read.first = ReadImageFile(path, read.second);
            return read;
        });
        // Set after the launch, so that a thread that could not be started leaves the slot empty;
        // the lock still held hides the moment in between.
        prefetch.path = path;
    } catch (const std::system_error&) {
        // Read when asked for instead.
    }
}

// Takes the prefetched read if there is one, and reads the file itself if there is none or it was
// for another path. A prefetch for another path is still waited for before the wanted file is
// read.
ImageFile LoadImageFile(const CString& path, std::string& error) {
    std::future<Read> prefetched;
    bool same = false;
    {
        Prefetch& prefetch = ThePrefetch();
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        if (prefetch.read.valid()) {
            // Moving the future out empties the slot, so a prefetched picture is handed out once
            // and a later load of the same path reads the file again.
            prefetched = std::move(prefetch.read);
            same = prefetch.path == path;
        }
    }
    if (prefetched.valid()) {
        // Waits for the thread with the mutex already released, so other callers are not held up
        // by a slow read.
        Read read = prefetched.get();
        if (same) {
            error = std::move(read.second);
            return read.first;
        }
    }
    return ReadImageFile(path, error);
}

namespace {

// Pixels decoded by OpenCV, as the rest of the program takes them: 8-bit BGR or BGRA.
bool To8BitColour(cv::Mat& image, std::string& error) {
    // Scales to the range of 8 bits. For 16-bit samples 65535 / 257 is exactly 255 and 32896 gives
    // 128. Floating-point samples count 1.0 as white; brighter ones saturate at 255.
    switch (image.depth()) {
    case CV_8U:
        break;
    case CV_16U:
        image.convertTo(image, CV_8U, 1.0 / 257.0);
        break;
    case CV_32F:
    case CV_64F:
        image.convertTo(image, CV_8U, 255.0);
        break;
    default:
        image.convertTo(image, CV_8U, 1.0);
        break;
    }
    if (image.channels() == 1)
        cv::cvtColor(image, image, cv::COLOR_GRAY2BGR);
    // Two channels (grey and alpha) that the codec could not make colour are refused rather
    // than passed on.
    if (image.channels() != 3 && image.channels() != 4) {
        error = kNotAnImage;
        return false;
    }
    return true;
}

// The pixels of everything but HEIF and AVIF, not yet turned upright.
cv::Mat Decode(const std::vector<uchar>& bytes, bool jpeg, bool sized, bool& damaged,
               std::string& error) {
    cv::Mat image;
    // A plain JPEG whose size is known to be accepted needs no codec module.
    if (jpeg && sized && DecodePlainJpeg(bytes, image, damaged))
        return image;
    // Reached by the other formats, by a JPEG whose size was not found and by one DecodePlainJpeg
    // turned down; that refusal is no error. If the codecs are missing, the text in `error` is
    // left as Codecs set it.
    const codecs::Calls* codec = codecs::Codecs(error);
    if (!codec)
        return cv::Mat();
    try {
        // A JPEG has no alpha to keep: its colour decoding is the one wanted, and a second
        // decoding doubled the time to open a photo.
        image = codec->decode(bytes, jpeg ? cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION
                                          : cv::IMREAD_UNCHANGED);
        // The first decoding shows whether there is alpha. With four channels it is kept as it is,
        // 16-bit samples included, for To8BitColour to scale. Otherwise OpenCV decodes again as
        // 8-bit colour; should that come back empty, the first result stays.
        if (!jpeg && !image.empty() && image.channels() != 4) {
            cv::Mat colour = codec->decode(bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION);
            if (!colour.empty())
                image = colour;
        }
    } catch (const cv::Exception& e) {
        // OpenCV's own size limit, for the formats whose header is not read above.
        error = e.func == "validateInputImageSize" ? kTooLarge : e.what();
        return cv::Mat();
    }
    // OpenCV reports data it cannot decode with an empty matrix as well as by throwing. A matrix
    // that is not empty does not tell whether parts were missing, hence the separate look at a
    // JPEG's bytes.
    if (image.empty())
        error = kNotAnImage;
    else if (jpeg)
        damaged = JpegIsDamaged(bytes);
    return image;
}

ImageFile DecodeImageBytes(const std::vector<uchar>& bytes, std::string& error);

// Has its own bad_alloc handler because the buffer for the file is allocated here, before
// DecodeImageBytes and its handlers come into play.
ImageFile ReadImageFile(const CString& path, std::string& error) {
    try {
        std::vector<uchar> bytes;
        if (!ReadWholeFile(NativePath(path), bytes)) {
            error = kOpenFailed;
            return ImageFile();
        }
        return DecodeImageBytes(bytes, error);
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToLoad;
    }
    return ImageFile();
}

// Success shows as non-empty pixels, so each failing path returns them empty with `error` set by
// the step that failed. The format may be filled in even then.
ImageFile DecodeImageBytes(const std::vector<uchar>& bytes, std::string& error) {
    ImageFile file;
    try {
        // Tested first to give an empty file its own message; SniffFormat would merely call it
        // Unknown.
        if (bytes.empty()) {
            error = kEmptyFile;
            return file;
        }
        file.format = SniffFormat(bytes.data(), bytes.size());

        if (file.format == ImageFormat::Heif || file.format == ImageFormat::Avif) {
            const codecs::Calls* codec = codecs::Codecs(error);
            if (!codec)
                return file;
            const std::uint64_t fileBytes = bytes.size();
            // The size inside a HEIF file is known only once libheif has parsed it, so the limit
            // is passed in as a callback that decodeHeif asks before decoding. It applies the same
            // test as the header check below.
            const codecs::SizeCheck check = [fileBytes](std::uint64_t width, std::uint64_t height,
                                                        std::string& reason) {
                const DeclaredSize size{width, height};
                if (AcceptableImageSize(size, fileBytes, ImagePixelLimit()))
                    return true;
                reason = ImageTooLargeText(size);
                return false;
            };
            // Returns without the steps below: these pixels are already 8-bit, in BGR order and
            // turned. The release covers a decoder that failed after writing some.
            if (!codec->decodeHeif(bytes, check, file.pixels, file.metadata, error))
                file.pixels.release();
            return file;
        }

        // Refused on the size the header declares, before the decoder allocates for it.
        DeclaredSize declared;
        // A header that yields no size is not refused here; the picture goes on to OpenCV, which
        // has a limit of its own.
        const bool sized = ReadDeclaredSize(bytes.data(), bytes.size(), declared);
        if (sized && !AcceptableImageSize(declared, bytes.size(), ImagePixelLimit())) {
            error = ImageTooLargeText(declared);
            return file;
        }
        const bool jpeg = file.format == ImageFormat::Jpeg;
        cv::Mat image = Decode(bytes, jpeg, sized, file.damaged, error);
        // The empty test must come first, because converting an empty matrix makes OpenCV throw.
        if (image.empty() || !To8BitColour(image, error))
            return file;
        // Turned here from every place a format keeps its orientation, alpha or not; OpenCV's
        // TIFF decoder turns its pictures itself.
        file.metadata = ReadMetadata(file.format, bytes.data(), bytes.size());
        if (file.format != ImageFormat::Tiff)
            TurnUpright(image, file.metadata.orientation);
        file.pixels = image;
        return file;
    } catch (const cv::Exception& e) {
        error = e.what();
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToLoad;
    }
    // Reached after an exception, which may have come when pixels were already stored; releasing
    // them keeps empty pixels as the sign of failure.
    file.pixels.release();
    return file;
}

// The saver's settings for an extension: what becomes of alpha, and the encoder's parameters.
std::vector<int> EncoderParameters(const std::string& extension, const SaveOptions& options,
                                   bool& dropAlpha) {
    const std::optional<ImageFormat> format = FormatFromExtension(extension);
    // An extension missing from the table compares unequal to both, so it keeps its alpha and gets
    // no parameters; the encoder then decides whether it can write it.
    dropAlpha = format == ImageFormat::Jpeg || format == ImageFormat::Bmp;
    // Out-of-range settings are pulled in: 0 becomes 1 and 250 becomes 100.
    const int quality = std::clamp(options.quality, 1, 100);
    if (format == ImageFormat::Jpeg)
        return {cv::IMWRITE_JPEG_QUALITY, quality};
    if (format == ImageFormat::Webp)
        return {cv::IMWRITE_WEBP_QUALITY, quality};
    return {};
}

} // namespace

ImageFile LoadImageBytes(const std::vector<unsigned char>& bytes, std::string& error) {
    return DecodeImageBytes(bytes, error);
}

// The PNG default must match the one SaveImageFile applies. A value does not promise that the
// format can be written: ".heic" gives Heif, which the table marks as read-only.
std::optional<ImageFormat> SaveFormatOf(const CString& path) {
    const std::string extension = LowerCaseExtension(path);
    return extension.empty() ? ImageFormat::Png : FormatFromExtension(extension);
}

SaveStatus SaveImageFile(const CString& path, const cv::Mat& pixels, const ImageMetadata& metadata,
                         const SaveOptions& options, std::string& error) {
    try {
        std::string extension = LowerCaseExtension(path);
        if (extension.empty())
            extension = ".png";

        // Shares the caller's pixels without copying them. Dropping alpha converts into a new
        // matrix, so the caller's picture keeps its fourth channel.
        cv::Mat copy = pixels;
        bool dropAlpha = false;
        const std::vector<int> params = EncoderParameters(extension, options, dropAlpha);
        std::vector<uchar> encoded;
        const codecs::Calls* codec = codecs::Codecs(error);
        if (!codec)
            return SaveStatus::Failed;
        // OpenCV throws StsError when no encoder matches. For an extension the table does not
        // know, that becomes a list of the formats that can be saved; other errors keep OpenCV's
        // text.
        try {
            if (dropAlpha && copy.channels() == 4) {
                cv::Mat bgr;
                cv::cvtColor(pixels, bgr, cv::COLOR_BGRA2BGR);
                copy = bgr;
            }
            if (!codec->encode(extension, copy, encoded, params)) {
                error = "OpenCV couldn't encode " + extension + ".";
                return SaveStatus::Failed;
            }
        } catch (const cv::Exception& e) {
            // No encoder for the extension says nothing useful in OpenCV's words.
            error = FormatFromExtension(extension) || e.code != cv::Error::StsError
                        ? std::string(e.what())
                        : "Vastelle saves " + WritableFormatNames() + " files.";
            return SaveStatus::Failed;
        }

        codecs::MetadataToWrite what;
        what.metadata = &metadata;
        what.keepExifAndXmp = options.keepExifAndXmp;
        what.software = options.software;
        what.width = pixels.cols;
        what.height = pixels.rows;
        // Taken from `copy`, not `pixels`, so that it describes what was encoded: a BGRA picture
        // saved as JPEG has no alpha any more.
        what.alpha = copy.channels() == 4;
        // Changes the encoded bytes in memory, so it has to run before the file is written; a
        // failure here leaves the file on disk alone.
        if (!codec->attachMetadata(extension, encoded, what, error))
            return SaveStatus::Failed;

        const int failure = ReplaceFileContents(NativePath(path), encoded, options.replace);
        // Without `replace` an existing file is an answer for the caller to act on, not an error.
        // With it, EEXIST is reported like any other failure.
        if (failure == EEXIST && !options.replace)
            return SaveStatus::Exists;
        if (failure) {
            error = FileWriteFailureText(path, failure);
            return SaveStatus::Failed;
        }
        return SaveStatus::Saved;
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToSave;
    }
    return SaveStatus::Failed;
}

std::string DroppedMetadataNote(ImageFormat format, const ImageMetadata& metadata,
                                const SaveOptions& options) {
    const ImageFormatInfo& info = FormatInfo(format);
    // A loss counts only if the picture has the data and the format cannot hold it. EXIF and XMP
    // the user chose to leave out are not mentioned, but the colour profile is, whatever the
    // options say. A BMP of a photo with a profile and EXIF gives "BMP keeps no colour profile,
    // EXIF or XMP."
    const bool icc = !metadata.icc.empty() && !info.carriesIcc;
    const bool exif = options.keepExifAndXmp && ((!metadata.exif.empty() && !info.carriesExif) ||
                                                 (!metadata.xmp.empty() && !info.carriesXmp));
    if (!icc && !exif)
        return std::string();
    std::string note = std::string(info.name) + " keeps no ";
    if (icc && exif)
        return note + "colour profile, EXIF or XMP.";
    return note + (icc ? "colour profile." : "EXIF or XMP.");
}

void PreloadImageCodecs() {
    codecs::PreloadCodecs();
}
