/*
 * Decodes the main picture of a HEIF or AVIF file held in memory into 8-bit BGR or BGRA pixels,
 * and collects its colour profile, EXIF and XMP. DecodeHeif drives the work in a fixed order:
 * parse the container, let the caller accept or refuse the declared size, decode, convert, then
 * read the metadata. The helpers share no state; they take the image handle and fill the caller's
 * ImageMetadata. What libheif hands out goes straight into owning pointers, so an early return
 * releases it.
 */
#include "imageio/heif_decode.h"

#include <opencv2/imgproc.hpp>

#include <lcms2.h>
#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace {

// The release function is a template argument, so the deleter holds no data and the pointer stays
// as small as a raw one. unique_ptr skips the deleter for null, so a failed allocation needs no
// special case.
template <typename T, auto Free> struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Context = std::unique_ptr<heif_context, Freer<heif_context, heif_context_free>>;
using Handle =
    std::unique_ptr<heif_image_handle, Freer<heif_image_handle, heif_image_handle_release>>;
using Image = std::unique_ptr<heif_image, Freer<heif_image, heif_image_release>>;
using Options = std::unique_ptr<heif_decoding_options,
                                Freer<heif_decoding_options, heif_decoding_options_free>>;
using Nclx = std::unique_ptr<heif_color_profile_nclx,
                             Freer<heif_color_profile_nclx, heif_nclx_color_profile_free>>;

// Turns a libheif result into a yes or no that the calls below can return on; `error` is touched
// only on failure.
bool Failed(const heif_error& result, std::string& error) {
    if (result.code == heif_error_Ok)
        return false;
    // The message may be null, and building a std::string from null is undefined.
    std::string message = result.message ? result.message : "the file is damaged";
    // Trailing dots and newlines go, so that the sentence ends in exactly one full stop: "Bad
    // data.\n" becomes "HEIF: Bad data."
    while (!message.empty() && (message.back() == '\n' || message.back() == '.'))
        message.pop_back();
    error = "HEIF: " + message + ".";
    return true;
}

// An ICC profile for a colour description given as primaries and transfer (nclx), for the
// wide-gamut ones phones write; sRGB and what we cannot describe give none.
std::vector<uchar> ProfileFromNclx(const heif_color_profile_nclx& nclx) {
    // The BT.709, BT.601 and BT.2020 curves, and an unspecified one, are treated as the sRGB
    // curve. PQ and HLG are not listed, so an HDR picture leaves with no profile instead of one
    // with the wrong curve.
    const bool srgbCurve =
        nclx.transfer_characteristics == heif_transfer_characteristic_IEC_61966_2_1 ||
        nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_709_5 ||
        nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_601_6 ||
        nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2020_2_10bit ||
        nclx.transfer_characteristics == heif_transfer_characteristic_ITU_R_BT_2020_2_12bit ||
        nclx.transfer_characteristics == heif_transfer_characteristic_unspecified;
    const bool wide = nclx.color_primaries == heif_color_primaries_SMPTE_EG_432_1 ||
                      nclx.color_primaries == heif_color_primaries_ITU_R_BT_2020_2_and_2100_0;
    if (!srgbCurve || !wide)
        return {};
    const cmsCIExyY white = {nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE primaries = {
        {nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
        {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
        {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0}};
    // The sRGB curve.
    const cmsFloat64Number parameters[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // Type 4 in Little CMS takes g, a, b, c, d: ((a*x + b)^g) from d upwards and c*x below it. At
    // x = 0.04045 both pieces give about 0.0031, so the curve has no step.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    if (!curve)
        return {};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // The profile keeps its own copy of the curve, which is why the one curve serves three
    // channels and can be freed before the result is looked at.
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile)
        return {};
    const wchar_t* name = nclx.color_primaries == heif_color_primaries_SMPTE_EG_432_1
                              ? L"Display P3"
                              : L"Rec. 2020 (sRGB curve)";
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    // The name is a nicety: without memory for it the profile is still built and returned.
    if (description) {
        cmsMLUsetWide(description, "en", "US", name);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
    }
    // The ID is a checksum over the profile, so it has to be computed after the last tag is
    // written.
    cmsMD5computeID(profile);
    std::vector<uchar> bytes;
    cmsUInt32Number size = 0;
    // Saving to a null buffer only reports the size; the second call fills the buffer. If either
    // fails the result is empty, which callers take as no profile.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

// An embedded ICC profile wins over the nclx description. The early return holds even when reading
// the ICC data fails, so nclx is not used as a substitute then.
void ReadProfile(const heif_image_handle* handle, ImageMetadata& metadata) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        metadata.icc.resize(size);
        // The size test comes first so that libheif is not asked to write into an empty buffer.
        if (size == 0 ||
            heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code !=
                heif_error_Ok)
            metadata.icc.clear();
        return;
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok && raw) {
        // Owned before the conversion, so it is freed even if building the profile throws.
        Nclx nclx(raw);
        metadata.icc = ProfileFromNclx(*nclx);
    }
}

// EXIF blocks start with the offset of their TIFF header; XMP comes as an RDF/XML block.
void ReadBlocks(const heif_image_handle* handle, ImageMetadata& metadata) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0)
        return;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (heif_item_id id : ids) {
        const std::string type = heif_image_handle_get_metadata_type(handle, id);
        const char* content = heif_image_handle_get_metadata_content_type(handle, id);
        const size_t size = heif_image_handle_get_metadata_size(handle, id);
        // Blocks above 64 MiB are skipped before memory is set aside for them; the other blocks
        // are still read.
        if (size == 0 || size > (64u << 20))
            continue;
        std::vector<uchar> block(size);
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            continue;
        // The first usable block wins. A rejected one leaves `exif` empty, so a later block gets
        // its chance.
        if (type == "Exif" && metadata.exif.empty() && size > 4) {
            // The offset is big-endian and counts from the byte after these four. With 00 00 00 06
            // in a block of 100 bytes the TIFF header is at byte 10 and 90 bytes are kept.
            const size_t offset =
                size_t(block[0]) << 24 | block[1] << 16 | block[2] << 8 | block[3];
            // Compared with `size - 4` instead of adding to the offset, so a huge offset cannot
            // wrap around; `size > 4` above keeps the subtraction from going below zero.
            if (offset < size - 4) {
                const uchar* tiff = block.data() + 4 + offset;
                const size_t length = size - 4 - offset;
                if (length >= 4 &&
                    (!std::memcmp(tiff, "II*\0", 4) || !std::memcmp(tiff, "MM\0*", 4)))
                    metadata.exif.assign(tiff, tiff + length);
            }
        } else if (type == "mime" && content && std::string(content) == "application/rdf+xml" &&
                   metadata.xmp.empty()) {
            metadata.xmp.assign(block.begin(), block.end());
        }
    }
}

} // namespace

bool DecodeHeif(const std::vector<uchar>& bytes, const codecs::SizeCheck& check, cv::Mat& pixels,
                ImageMetadata& metadata, std::string& error) {
    Context context(heif_context_alloc());
    if (!context) {
        error = "HEIF: out of memory.";
        return false;
    }
    // The context refers to `bytes` without copying them, so they must stay unchanged until the
    // context and its handle are gone, which is the end of this function.
    if (Failed(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(),
                                                          nullptr),
               error))
        return false;
    heif_image_handle* rawHandle = nullptr;
    if (Failed(heif_context_get_primary_image_handle(context.get(), &rawHandle), error))
        return false;
    Handle handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) {
        error = "HEIF: the picture has no size.";
        return false;
    }
    // Asked between parsing and decoding: a refused picture costs no pixel memory, and the check
    // itself supplies the error text.
    if (!check(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), error))
        return false;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // More than 8 bits are requested as 16-bit little-endian samples, which CV_16U below reads as
    // they are on a little-endian machine.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    Options options(heif_decoding_options_alloc());
    heif_image* rawImage = nullptr;
    if (Failed(
            heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get()),
            error))
        return false;
    Image image(rawImage);
    int stride = 0;
    const uint8_t* plane =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) {
        error = "HEIF: the picture could not be decoded.";
        return false;
    }
    const int channels = alpha ? 4 : 3;
    // A view of libheif's memory, not a copy; the stride covers any padding at the row ends.
    // `image` must outlive it. Casting const away is harmless because the steps below write
    // elsewhere: convertTo changes the depth and so allocates anew.
    cv::Mat decoded(h, w, CV_MAKETYPE(deep ? CV_16U : CV_8U, channels), const_cast<uint8_t*>(plane),
                    static_cast<size_t>(stride));
    if (deep) {
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        // Samples use just the low bits of each 16-bit word, so the scale follows the real depth:
        // for 10 bits the top is 1023, and 512 becomes 128. A depth outside 1 to 16 falls back to
        // the full 16-bit range.
        const double top = bits > 0 && bits <= 16 ? double((1 << bits) - 1) : 65535.0;
        decoded.convertTo(decoded, CV_8U, 255.0 / top);
    }
    // Gives the caller pixels with memory of their own, which stay valid after the libheif image
    // is released.
    cv::cvtColor(decoded, pixels, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);

    // Neither call reports failure: a picture with unreadable metadata still opens, with those
    // fields left empty.
    ReadProfile(handle.get(), metadata);
    ReadBlocks(handle.get(), metadata);
    // libheif has turned the picture as the file's transformations say; its EXIF orientation,
    // if any, is not applied again.
    metadata.orientation = 1;
    return true;
}
