/*
 * Decodes a JPEG XL file from memory into 8-bit BGR or BGRA pixels and collects its colour
 * profile, EXIF and XMP. DecodeJpegXl sets up libjxl and then answers one decoder event after
 * another: the size is checked first, the profile read, a buffer lent for the pixels, and metadata
 * boxes gathered piece by piece. The boxes share one growing buffer, which libjxl must hand back
 * before it is resized or read. Boxes may come before or after the pixels, so the loop goes on
 * once a picture is there.
 */
#include "imageio/jxl_decode.h"

#include "imageio/quiet_stderr.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/resizable_parallel_runner.h>
#include <jxl/resizable_parallel_runner_cxx.h>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// Metadata boxes larger than this are hostile, not a photo's.
constexpr size_t kLargestBox = 64u << 20;

bool IsSrgb(const JxlColorEncoding& encoding) {
    return encoding.color_space == JXL_COLOR_SPACE_RGB &&
           encoding.white_point == JXL_WHITE_POINT_D65 &&
           encoding.primaries == JXL_PRIMARIES_SRGB &&
           encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the decoded pixels: none for sRGB, which the program assumes without one.
void ReadProfile(const JxlDecoder* decoder, ImageMetadata& metadata) {
    // The structured encoding is asked for first because sRGB can be recognised from it without
    // fetching a profile. When the file has no such encoding, or it is not sRGB, the ICC bytes are
    // read instead.
    JxlColorEncoding encoding{};
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                           &encoding) == JXL_DEC_SUCCESS &&
        IsSrgb(encoding))
        return;
    size_t size = 0;
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
            JXL_DEC_SUCCESS ||
        size == 0 || size > kLargestBox)
        return;
    // libjxl fills a buffer of the caller's, so the size is set first and the vector emptied again
    // if the read fails. Bytes 16 to 19 of an ICC header name its colour space, hence the minimum
    // of 20.
    metadata.icc.resize(size);
    // A grey profile does not describe the colour pixels the grey ones become.
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                       metadata.icc.data(), size) != JXL_DEC_SUCCESS ||
        size < 20 || std::memcmp(metadata.icc.data() + 16, "GRAY", 4) == 0)
        metadata.icc.clear();
}

// An Exif box starts with the offset of its TIFF header.
void KeepBox(const std::string& type, std::vector<uchar>& box, ImageMetadata& metadata) {
    // The first Exif box that yields a TIFF block wins; later ones are ignored.
    if (type == "Exif" && metadata.exif.empty() && box.size() > 4) {
        // The offset is big-endian and counts from the byte after itself. With 0 0 0 6 in front,
        // the TIFF header is at byte 10 of the box.
        const size_t offset = size_t(box[0]) << 24 | box[1] << 16 | box[2] << 8 | box[3];
        // Comparing with the size less 4, known to be positive here, cannot overflow however large
        // the offset is, and leaves `length` at least 1.
        if (offset < box.size() - 4) {
            const uchar* tiff = box.data() + 4 + offset;
            const size_t length = box.size() - 4 - offset;
            if (length >= 4 && (!std::memcmp(tiff, "II*\0", 4) || !std::memcmp(tiff, "MM\0*", 4)))
                metadata.exif.assign(tiff, tiff + length);
        }
    } else if (type == "xml " && metadata.xmp.empty()) {
        metadata.xmp.assign(box.begin(), box.end());
    }
}

} // namespace

bool DecodeJpegXl(const std::vector<uchar>& bytes, const codecs::SizeCheck& check, cv::Mat& pixels,
                  ImageMetadata& metadata, std::string& error) {
    const QuietStderr quiet;
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlResizableParallelRunnerPtr runner = JxlResizableParallelRunnerMake(nullptr);
    if (!decoder || !runner) {
        error = "JPEG XL: out of memory.";
        return false;
    }
    JxlDecoder* d = decoder.get();
    // Boxes stored compressed are delivered inflated, so KeepBox sees plain EXIF or XMP in either
    // case.
    if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                         JXL_DEC_FULL_IMAGE | JXL_DEC_BOX) != JXL_DEC_SUCCESS ||
        JxlDecoderSetParallelRunner(d, JxlResizableParallelRunner, runner.get()) !=
            JXL_DEC_SUCCESS ||
        JxlDecoderSetDecompressBoxes(d, JXL_TRUE) != JXL_DEC_SUCCESS ||
        JxlDecoderSetInput(d, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS) {
        error = "JPEG XL: the decoder could not be set up.";
        return false;
    }
    // Tells libjxl that no more bytes will come, so a later request for input means that the file
    // is cut short.
    JxlDecoderCloseInput(d);

    JxlBasicInfo info{};
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    cv::Mat decoded;
    bool haveImage = false;
    std::string boxType;
    std::vector<uchar> box;
    // Closes the box being gathered, if there is one. A non-empty `boxType` means that libjxl
    // still holds a pointer into `box`. Releasing it returns the number of bytes left unused: with
    // 65000 of 65536 unused, the box shrinks to 536.
    auto endBox = [&] {
        if (boxType.empty())
            return;
        box.resize(box.size() - JxlDecoderReleaseBoxBuffer(d));
        KeepBox(boxType, box, metadata);
        boxType.clear();
    };
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(d);
        if (status == JXL_DEC_ERROR || status == JXL_DEC_NEED_MORE_INPUT) {
            // What the first frame needs is missing or wrong; metadata after it is let go.
            if (haveImage)
                break;
            error = status == JXL_DEC_ERROR ? "The JPEG XL file is damaged."
                                            : "The JPEG XL file is cut short.";
            return false;
        }
        if (status == JXL_DEC_SUCCESS)
            break;
        if (status == JXL_DEC_BASIC_INFO) {
            if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS || info.xsize == 0 ||
                info.ysize == 0) {
                error = "The JPEG XL file is damaged.";
                return false;
            }
            // Runs before the pixel buffer is allocated, so a refused size costs no picture
            // memory; `check` is given `error` for its message.
            if (!check(info.xsize, info.ysize, error))
                return false;
            JxlResizableParallelRunnerSetThreads(
                runner.get(), JxlResizableParallelRunnerSuggestThreads(info.xsize, info.ysize));
            // Settled here because the buffer request, which comes later, uses it for both the
            // matrix type and the size asked of libjxl.
            format.num_channels = info.alpha_bits > 0 ? 4 : 3;
        } else if (status == JXL_DEC_COLOR_ENCODING) {
            ReadProfile(d, metadata);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // Turned as the file says: a quarter turn swaps the sides.
            const bool turned = info.orientation > JXL_ORIENT_ROTATE_180;
            const int width = static_cast<int>(turned ? info.ysize : info.xsize);
            const int height = static_cast<int>(turned ? info.xsize : info.ysize);
            decoded.create(height, width, CV_8UC(format.num_channels));
            size_t size = 0;
            // The format's alignment of 0 means rows without padding, as in a matrix fresh from
            // create(). The sizes must agree exactly before libjxl may write there: 100 by 50
            // pixels in three channels are 15000 bytes.
            if (JxlDecoderImageOutBufferSize(d, &format, &size) != JXL_DEC_SUCCESS ||
                size != decoded.total() * decoded.elemSize() ||
                JxlDecoderSetImageOutBuffer(d, &format, decoded.data, size) != JXL_DEC_SUCCESS) {
                error = "The JPEG XL file is damaged.";
                return false;
            }
        } else if (status == JXL_DEC_FULL_IMAGE) {
            // The first frame of an animation is its picture.
            haveImage = true;
        } else if (status == JXL_DEC_BOX) {
            // A new box means that the previous one is complete, so it is kept before `box` is
            // used again.
            endBox();
            char type[5] = {};
            if (JxlDecoderGetBoxType(d, type, JXL_TRUE) == JXL_DEC_SUCCESS &&
                (!std::strcmp(type, "Exif") || !std::strcmp(type, "xml "))) {
                boxType = type;
                box.assign(64 * 1024, 0);
                JxlDecoderSetBoxBuffer(d, box.data(), box.size());
            }
        } else if (status == JXL_DEC_BOX_NEED_MORE_OUTPUT) {
            // The buffer is taken back before the resize, which may move its storage. If all 65536
            // bytes are written, the box grows to 131072 and writing resumes at byte 65536.
            const size_t left = JxlDecoderReleaseBoxBuffer(d);
            const size_t written = box.size() - left;
            // Doubling from 64 KiB reaches the 64 MiB limit exactly; a box that needs more is
            // dropped whole, and the cleared type keeps endBox from storing it.
            if (box.size() * 2 > kLargestBox) {
                boxType.clear();
                box.clear();
                continue;
            }
            box.resize(box.size() * 2);
            JxlDecoderSetBoxBuffer(d, box.data() + written, box.size() - written);
        }
    }
    // No further box event follows the last box, so it is closed here.
    endBox();
    if (!haveImage) {
        error = "The JPEG XL file holds no picture.";
        return false;
    }
    // `pixels` is first written here, so a failed call leaves it alone, while `metadata` may
    // already hold a profile or a box by then.
    cv::cvtColor(decoded, pixels,
                 format.num_channels == 4 ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);
    // libjxl turned the picture; an EXIF orientation is not applied again.
    metadata.orientation = 1;
    return true;
}
