#include "imageio/image_file.h"

#include "common/ascii_case.h"
#include "imageio/codecs.h"
#include "imageio/file_bytes.h"
#include "imageio/image_header.h"
#include "imageio/image_limits.h"
#include "imageio/jpeg_decode.h"
#include "imageio/jpeg_encode.h"
#include "imageio/png_decode.h"
#include "imageio/png_encode.h"
#include "platform/codepage.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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
const char kStopped[] = "Stopped.";
const char kPngCutShort[] = "The PNG is damaged: it ends before its picture does.";
const char kPngBadCheck[] = "The PNG is damaged: part of its picture fails its check.";
const char kAnimatedWebp[] = "Animated WebP isn't supported.";
const char kWebpTooWide[] = "WebP can't hold a picture wider or higher than 16383 pixels.";
constexpr int kWebpLargestSide = 16383;

// An OpenCV exception in the program's words: its message without the source path and function
// that what() adds, and running out of memory as ours.
std::string OpenCvText(const cv::Exception& e, const char* noMemory) {
    if (e.code == cv::Error::StsNoMem)
        return noMemory;
    std::string text = e.err;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        return "OpenCV error " + std::to_string(e.code) + ".";
    if (text.back() != '.')
        text += '.';
    return text;
}

// A WebP with the animation flag in its extended header: OpenCV reads no frame of it.
bool IsAnimatedWebp(const std::vector<uchar>& bytes) {
    return bytes.size() > 20 && std::memcmp(bytes.data() + 12, "VP8X", 4) == 0 &&
           (bytes[20] & 0x02) != 0;
}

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

ImageFile ReadImageFile(const CString& path, std::string& error, const LoadOptions& options);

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
    if (prefetch.read.valid())
        return;
    try {
        prefetch.read = std::async(std::launch::async, [path] {
            Read read;
            read.first = ReadImageFile(path, read.second, LoadOptions());
            return read;
        });
        prefetch.path = path;
    } catch (const std::system_error&) {
        // Read when asked for instead.
    }
}

ImageFile LoadImageFile(const CString& path, std::string& error, const LoadOptions& options) {
    std::future<Read> prefetched;
    bool same = false;
    {
        Prefetch& prefetch = ThePrefetch();
        std::lock_guard<std::mutex> lock(prefetch.mutex);
        if (prefetch.read.valid()) {
            prefetched = std::move(prefetch.read);
            same = prefetch.path == path;
        }
    }
    if (prefetched.valid()) {
        Read read = prefetched.get();
        if (same) {
            error = std::move(read.second);
            return read.first;
        }
    }
    return ReadImageFile(path, error, options);
}

namespace {

// Pixels decoded by OpenCV, as the rest of the program takes them: BGR or BGRA, 8-bit, or 16-bit
// for a picture stored so, whose enlargement keeps what the networks compute in float.
bool ToColourLayout(cv::Mat& image, std::string& error) {
    switch (image.depth()) {
    case CV_8U:
    case CV_16U:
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

// What a PNG's chunks say before the decoder sees them: a file cut short or a picture chunk that
// fails its check is refused in words of its own, and the chunks that the decoder does not need
// are left out of what it gets. libpng inflates every text chunk it meets (8 MB each, before
// anyone asks what they say); the metadata is read from the file itself.
struct PngChunks {
    bool whole = false;    // the chunks run to IEND
    bool badCheck = false; // a critical chunk's CRC is wrong
    bool others = false;   // it has chunks the decoder does not need
};

size_t Big32At(const std::vector<uchar>& bytes, size_t at) {
    return size_t(bytes[at]) << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3];
}

constexpr size_t kPngSignature = 8;

// The critical chunks and the transparency.
bool DecoderNeeds(const uchar* type) {
    return (type[0] & 0x20) == 0 || std::memcmp(type, "tRNS", 4) == 0;
}

PngChunks WalkPng(const std::vector<uchar>& bytes) {
    PngChunks chunks;
    for (size_t pos = kPngSignature; pos + 12 <= bytes.size();) {
        const size_t length = Big32At(bytes, pos);
        if (length > bytes.size() - pos - 12)
            break;
        const uchar* type = bytes.data() + pos + 4;
        if (!DecoderNeeds(type))
            chunks.others = true;
        else if ((type[0] & 0x20) == 0 &&
                 crc32(0, type, static_cast<uInt>(length + 4)) != Big32At(bytes, pos + 8 + length))
            chunks.badCheck = true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            chunks.whole = true;
            break;
        }
        pos += 12 + length;
    }
    return chunks;
}

// The PNG with only the chunks its decoder needs, up to IEND.
std::vector<uchar> PngForDecoder(const std::vector<uchar>& bytes) {
    std::vector<uchar> out(bytes.begin(), bytes.begin() + kPngSignature);
    out.reserve(bytes.size());
    for (size_t pos = kPngSignature; pos + 12 <= bytes.size();) {
        const size_t end = pos + 12 + Big32At(bytes, pos);
        if (DecoderNeeds(bytes.data() + pos + 4))
            out.insert(out.end(), bytes.begin() + pos, bytes.begin() + end);
        if (std::memcmp(bytes.data() + pos + 4, "IEND", 4) == 0)
            break;
        pos = end;
    }
    return out;
}

std::string JpegHaltText(JpegHalt halt) {
    return halt == JpegHalt::Stopped ? std::string(kStopped)
                                     : "The JPEG is damaged: it has more than " +
                                           std::to_string(kMaxJpegScans) + " scans.";
}

// The pixels of what OpenCV, libjpeg and libpng decode (all but what the codec module decodes
// itself), not yet turned upright.
cv::Mat Decode(const std::vector<uchar>& bytes, bool jpeg, bool sized, bool& damaged,
               JpegWatch& watch, bool& stopped, std::string& error) {
    cv::Mat image;
    // A plain JPEG whose size is known to be accepted needs no codec module.
    if (jpeg && sized && DecodePlainJpeg(bytes, image, damaged, &watch))
        return image;
    // A JPEG for OpenCV is read by libjpeg first, which sees damage and endless scans.
    if (jpeg && watch.halt == JpegHalt::None)
        damaged = JpegIsDamaged(bytes, &watch);
    if (watch.halt != JpegHalt::None) {
        stopped = watch.halt == JpegHalt::Stopped;
        error = JpegHaltText(watch.halt);
        return cv::Mat();
    }
    if (SniffFormat(bytes.data(), bytes.size()) == ImageFormat::Png) {
        const PngChunks chunks = WalkPng(bytes);
        if (!chunks.whole || chunks.badCheck) {
            error = chunks.whole ? kPngBadCheck : kPngCutShort;
            return cv::Mat();
        }
        const PngRead read = chunks.others ? DecodePng(PngForDecoder(bytes), image, watch.stop)
                                           : DecodePng(bytes, image, watch.stop);
        stopped = read == PngRead::Stopped;
        if (read != PngRead::Decoded)
            error = stopped ? kStopped : kNotAnImage;
        return image;
    }
    const codecs::OpenCvCalls* codec = codecs::OpenCvCodecs(error);
    if (!codec)
        return cv::Mat();
    try {
        // A JPEG has no alpha to keep: its colour decoding is the one wanted, and a second
        // decoding doubled the time to open a photo.
        image = codec->decode(bytes, jpeg ? cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION
                                          : cv::IMREAD_UNCHANGED);
        if (!jpeg && !image.empty() && image.channels() != 4) {
            const int depth = image.depth() == CV_16U ? cv::IMREAD_ANYDEPTH : 0;
            cv::Mat colour =
                codec->decode(bytes, cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION | depth);
            if (!colour.empty())
                image = colour;
        }
    } catch (const cv::Exception& e) {
        // OpenCV's own size limit, for the formats whose header is not read above.
        error = e.func == "validateInputImageSize" ? kTooLarge : OpenCvText(e, kNoMemoryToLoad);
        return cv::Mat();
    }
    if (image.empty())
        error = kNotAnImage;
    return image;
}

ImageFile DecodeImageBytes(const std::vector<uchar>& bytes, std::string& error,
                           const LoadOptions& options);

// How much of a file its picture can need: its pixels stored as plainly as any format stores them
// (four 64-bit samples each), and room for the metadata blocks that are read. What lies beyond
// is never read: an 8 x 8 PNG followed by 1.5 GB took 1.6 GB to open. A header that is not in
// the first bytes, or not one that is read, leaves the whole file to read.
constexpr std::uint64_t kMostBytesPerPixel = 32;
constexpr std::uint64_t kMetadataRoom = 64u << 20;

std::uint64_t BytesPictureNeeds(const std::vector<uchar>& head, std::uint64_t fileSize) {
    DeclaredSize declared;
    if (!ReadDeclaredSize(head.data(), head.size(), declared))
        return fileSize;
    // Refused on the header alone, which is all there is to read of it.
    if (!AcceptableImageSize(declared, fileSize, ImagePixelLimit()))
        return head.size();
    // Where a directory may point anywhere in the file (TIFF's strips of the first page may lie
    // after a larger second one; OpenEXR's and JPEG 2000's parts likewise), all of it is read.
    const ImageFormat format = SniffFormat(head.data(), head.size());
    if (format == ImageFormat::Tiff || format == ImageFormat::OpenExr ||
        format == ImageFormat::Jpeg2000)
        return fileSize;
    return declared.width * declared.height * kMostBytesPerPixel + kMetadataRoom;
}

ImageFile ReadImageFile(const CString& path, std::string& error, const LoadOptions& options) {
    try {
        std::vector<uchar> bytes;
        if (!ReadFileAsNeeded(NativePath(path), bytes, BytesPictureNeeds)) {
            error = kOpenFailed;
            return ImageFile();
        }
        return DecodeImageBytes(bytes, error, options);
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToLoad;
    }
    return ImageFile();
}

ImageFile DecodeImageBytes(const std::vector<uchar>& bytes, std::string& error,
                           const LoadOptions& options) {
    ImageFile file;
    try {
        if (bytes.empty()) {
            error = kEmptyFile;
            return file;
        }
        file.format = SniffFormat(bytes.data(), bytes.size());
        if (options.stop && options.stop->load()) {
            error = kStopped;
            file.stopped = true;
            return file;
        }
        if (file.format == ImageFormat::Webp && IsAnimatedWebp(bytes)) {
            error = kAnimatedWebp;
            return file;
        }

        if (codecs::DecodesItself(file.format)) {
            const codecs::Calls* codec = codecs::Codecs(error);
            if (!codec)
                return file;
            const std::uint64_t fileBytes = bytes.size();
            const codecs::SizeCheck check = [fileBytes](std::uint64_t width, std::uint64_t height,
                                                        std::string& reason) {
                const DeclaredSize size{width, height};
                if (AcceptableImageSize(size, fileBytes, ImagePixelLimit()))
                    return true;
                reason = ImageTooLargeText(size);
                return false;
            };
            if (!codec->decodeFormat(file.format, bytes, check, file.pixels, file.metadata, error))
                file.pixels.release();
            return file;
        }

        // Refused on the size the header declares, before the decoder allocates for it.
        DeclaredSize declared;
        const bool sized = ReadDeclaredSize(bytes.data(), bytes.size(), declared);
        if (sized && !AcceptableImageSize(declared, bytes.size(), ImagePixelLimit())) {
            error = ImageTooLargeText(declared);
            return file;
        }
        const bool jpeg = file.format == ImageFormat::Jpeg;
        JpegWatch watch;
        watch.stop = options.stop;
        cv::Mat image = Decode(bytes, jpeg, sized, file.damaged, watch, file.stopped, error);
        if (image.empty() || !ToColourLayout(image, error))
            return file;
        // Turned here from every place a format keeps its orientation, alpha or not; OpenCV's
        // TIFF decoder turns its pictures itself.
        file.metadata = ReadMetadata(file.format, bytes.data(), bytes.size());
        if (file.format != ImageFormat::Tiff)
            TurnUpright(image, file.metadata.orientation);
        file.pixels = image;
        return file;
    } catch (const cv::Exception& e) {
        error = OpenCvText(e, kNoMemoryToLoad);
    } catch (const std::bad_alloc&) {
        error = kNoMemoryToLoad;
    }
    file.pixels.release();
    return file;
}

// The saver's settings for an extension: what becomes of alpha, and the encoder's parameters.
std::vector<int> EncoderParameters(const std::string& extension, const SaveOptions& options,
                                   const ImageMetadata& metadata, bool& dropAlpha) {
    const std::optional<ImageFormat> format = FormatFromExtension(extension);
    dropAlpha = format == ImageFormat::Jpeg || format == ImageFormat::Bmp;
    const int quality = std::clamp(options.quality, 1, 100);
    if (format == ImageFormat::Jpeg)
        return {cv::IMWRITE_JPEG_QUALITY, quality};
    if (format == ImageFormat::Webp)
        return {cv::IMWRITE_WEBP_QUALITY, quality};
    // TIFF's print resolution is the encoder's to write; other formats get theirs afterwards.
    if (format == ImageFormat::Tiff && metadata.dpiX > 0 && metadata.dpiY > 0)
        return {
            cv::IMWRITE_TIFF_RESUNIT, 2,
            cv::IMWRITE_TIFF_XDPI,    static_cast<int>(std::lround(std::min(metadata.dpiX, 1e6))),
            cv::IMWRITE_TIFF_YDPI,    static_cast<int>(std::lround(std::min(metadata.dpiY, 1e6)))};
    return {};
}

} // namespace

ImageFile LoadImageBytes(const std::vector<unsigned char>& bytes, std::string& error,
                         const LoadOptions& options) {
    return DecodeImageBytes(bytes, error, options);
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

        if (FormatFromExtension(extension) == ImageFormat::Webp &&
            (pixels.cols > kWebpLargestSide || pixels.rows > kWebpLargestSide)) {
            error = kWebpTooWide;
            return SaveStatus::Failed;
        }
        cv::Mat copy = pixels;
        bool dropAlpha = false;
        const std::vector<int> params = EncoderParameters(extension, options, metadata, dropAlpha);
        std::vector<uchar> encoded;
        try {
            const std::optional<ImageFormat> format = FormatFromExtension(extension);
            if (copy.depth() == CV_16U && !(format && Carries16Bits(*format))) {
                cv::Mat eightBits;
                copy.convertTo(eightBits, CV_8U, 1.0 / 257.0);
                copy = eightBits;
            }
            if (dropAlpha && copy.channels() == 4) {
                cv::Mat bgr;
                cv::cvtColor(copy, bgr, cv::COLOR_BGRA2BGR);
                copy = bgr;
            }
            // A plain JPEG or a PNG needs no OpenCV codec module: libjpeg and libpng write them
            // as OpenCV would.
            const bool own =
                format == ImageFormat::Jpeg
                    ? EncodePlainJpeg(copy, std::clamp(options.quality, 1, 100), encoded)
                    : format == ImageFormat::Png && EncodePng(copy, encoded);
            if (!own) {
                const codecs::OpenCvCalls* openCv = codecs::OpenCvCodecs(error);
                if (!openCv)
                    return SaveStatus::Failed;
                if (!openCv->encode(extension, copy, encoded, params)) {
                    error = "OpenCV couldn't encode " + extension + ".";
                    return SaveStatus::Failed;
                }
            }
        } catch (const cv::Exception& e) {
            // No encoder for the extension says nothing useful in OpenCV's words.
            error = FormatFromExtension(extension) || e.code != cv::Error::StsError
                        ? OpenCvText(e, kNoMemoryToSave)
                        : "Vastelle saves " + WritableFormatNames() + " files.";
            return SaveStatus::Failed;
        }
        const codecs::Calls* codec = codecs::Codecs(error);
        if (!codec)
            return SaveStatus::Failed;

        if (const std::optional<ImageFormat> format = FormatFromExtension(extension))
            WritePrintResolution(*format, metadata, encoded);

        codecs::MetadataToWrite what;
        what.metadata = &metadata;
        what.keepExifAndXmp = options.keepExifAndXmp;
        what.software = options.software;
        what.width = pixels.cols;
        what.height = pixels.rows;
        what.alpha = copy.channels() == 4;
        if (!codec->attachMetadata(extension, encoded, what, error))
            return SaveStatus::Failed;

        const int failure = ReplaceFileContents(NativePath(path), encoded, options.replace);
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
    const bool icc = !metadata.icc.empty() && !info.carriesIcc;
    const bool exif = options.keepExifAndXmp && ((!metadata.exif.empty() && !info.carriesExif) ||
                                                 (!metadata.xmp.empty() && !info.carriesXmp));
    std::string note;
    if (icc || exif) {
        note = std::string(info.name) + " keeps no ";
        if (icc && exif)
            return note + "colour profile, EXIF or XMP.";
        return note + (icc ? "colour profile." : "EXIF or XMP.");
    }
    // What the format holds, but not at this size: the saver left it out.
    std::string error;
    const codecs::Calls* codec = info.canWrite ? codecs::Codecs(error) : nullptr;
    if (!codec)
        return note;
    codecs::MetadataToWrite what;
    what.metadata = &metadata;
    what.keepExifAndXmp = options.keepExifAndXmp;
    what.software = options.software;
    const codecs::MetadataFit fit = codec->fit(ExtensionOf(format), what);
    std::vector<const char*> large;
    if (!fit.icc)
        large.push_back("colour profile");
    if (!fit.exif)
        large.push_back("EXIF");
    if (!fit.xmp)
        large.push_back("XMP");
    if (large.empty())
        return note;
    note = std::string(info.name) + " keeps no " + large[0];
    for (size_t i = 1; i < large.size(); ++i)
        note += std::string(i + 1 == large.size() ? " or " : ", ") + large[i];
    return note + " this large.";
}

void PreloadImageCodecs() {
    codecs::PreloadCodecs();
}
