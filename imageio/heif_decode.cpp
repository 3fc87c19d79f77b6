/*
 * Decodes the primary picture of a HEIF or AVIF file held in memory into BGR or BGRA pixels, 8 or
 * 16 bits a sample, and collects its colour profile, EXIF and XMP. DecodeHeif drives the work and
 * hands nothing to libheif's decoder until the caller's size check has accepted both the size
 * libheif reports and, for a grid or overlay, the canvas size that DerivedCanvas parses from the
 * raw boxes itself. The metadata helpers run last, on the same image handle, and leave a field
 * empty rather than fail the picture. The libheif objects sit in owning pointers, so an early
 * return or an exception frees them.
 */
#include "imageio/heif_decode.h"

#include "imageio/quiet_stderr.h"

#include <opencv2/imgproc.hpp>

#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The free function is a template argument, so the deleter holds no state and each owning pointer
// stays the size of a raw one. unique_ptr doesn't call it for null, so a pointer that was never
// filled is fine.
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

// Returns true on failure, so callers can write `if (Failed(call, error)) return false;`. On
// success `error` is left as it was.
bool Failed(const heif_error& result, std::string& error) {
    if (result.code == heif_error_Ok)
        return false;
    // What is wrong with the file, in our words; libheif's own text only where it names a
    // feature that is missing.
    switch (result.code) {
    case heif_error_Memory_allocation_error:
        error = "Not enough memory to read the image.";
        return true;
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype: {
        std::string message = result.message ? result.message : "";
        // The sentence built below adds its own full stop, so any that libheif wrote goes first:
        // "Unsupported codec.\n" becomes ": Unsupported codec." A null or empty message leaves
        // just the full stop.
        while (!message.empty() && (message.back() == '\n' || message.back() == '.'))
            message.pop_back();
        error = "The HEIF or AVIF file uses what Vastelle can't read" +
                (message.empty() ? std::string(".") : ": " + message + ".");
        return true;
    }
    default:
        error = "The HEIF or AVIF file is damaged.";
        return true;
    }
}

// An ICC profile for a colour description given as primaries and transfer (nclx), for the
// wide-gamut ones phones write; sRGB and what we cannot describe give none.
std::vector<uchar> ProfileFromNclx(const heif_color_profile_nclx& nclx) {
    // These transfers, an unspecified one included, are all described with the one sRGB curve
    // built below. Any other, such as PQ or HLG, yields no profile, since this curve would
    // describe it wrongly.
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
    // Type 4 in Little CMS is Y = (aX + b)^g from X = d upwards and Y = cX below, with the
    // parameters in the order g, a, b, c, d. For X = 0.5 that is (0.555 / 1.055)^2.4, about 0.214.
    cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, parameters);
    if (!curve)
        return {};
    // All three channels share one curve object, so it is freed once. The profile keeps its own
    // copy, which is why the curve can go before the profile is saved, and before the null check
    // so that it is freed either way.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    if (!profile)
        return {};
    const wchar_t* name = nclx.color_primaries == heif_color_primaries_SMPTE_EG_432_1
                              ? L"Display P3"
                              : L"Rec. 2020 (sRGB curve)";
    cmsMLU* description = cmsMLUalloc(nullptr, 1);
    if (description) {
        cmsMLUsetWide(description, "en", "US", name);
        cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
        cmsMLUfree(description);
    }
    // The ID is a hash over the profile's contents, so it has to come after the last tag is
    // written.
    cmsMD5computeID(profile);
    std::vector<uchar> bytes;
    cmsUInt32Number size = 0;
    // The first call, with no buffer, only reports the size needed; the second fills the buffer.
    // If either fails the vector is empty, which callers take as no profile.
    if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    cmsCloseProfile(profile);
    return bytes;
}

// An embedded ICC profile wins over an nclx description. When one is declared but empty or
// unreadable the picture is left without a profile; the nclx is not tried in its place.
void ReadProfile(const heif_image_handle* handle, ImageMetadata& metadata) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
        metadata.icc.resize(size);
        if (size == 0 ||
            heif_image_handle_get_raw_color_profile(handle, metadata.icc.data()).code !=
                heif_error_Ok)
            metadata.icc.clear();
        return;
    }
    heif_color_profile_nclx* raw = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &raw).code == heif_error_Ok && raw) {
        // The nclx struct is ours to free once libheif has returned it, so it is owned before
        // anything that can throw.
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
        // The size comes from the file and decides an allocation, so a block over 64 MiB is
        // skipped. The picture and its other blocks are still read.
        if (size == 0 || size > (64u << 20))
            continue;
        std::vector<uchar> block(size);
        if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok)
            continue;
        // The first usable block wins. One whose TIFF header doesn't check out leaves `exif`
        // empty, so a later block can still fill it. `size > 4` also keeps `size - 4` below from
        // wrapping around.
        if (type == "Exif" && metadata.exif.empty() && size > 4) {
            const size_t offset =
                size_t(block[0]) << 24 | block[1] << 16 | block[2] << 8 | block[3];
            // The offset counts from the end of its own 4 bytes. With an offset of 6, to step over
            // "Exif\0\0", the TIFF header starts at byte 10, and a block of 100 bytes leaves 90 to
            // keep.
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

// ---- The canvas of a derived picture, read from the container ----------------------------------
// libheif sizes a grid (or overlay) picture from its 'ispe' property but decodes it at the size
// its own payload gives, which a file may make far larger: a few hundred bytes asked for 12 GB.

// Bounds-checked big-endian reads within one box's payload.
struct Span {
    const uchar* data = nullptr;
    size_t size = 0;
    // The bound is tested as `count > size - at` because `at + count` could wrap around. Bytes 01
    // 02 read as 258. A count of 0 succeeds with value 0, which FindItem relies on for fields that
    // an 'iloc' box declares as zero bytes wide.
    bool Read(size_t at, size_t count, std::uint64_t& value) const {
        if (at > size || count > size - at)
            return false;
        value = 0;
        for (size_t i = 0; i < count; ++i)
            value = value << 8 | data[at + i];
        return true;
    }
    // A start past the end gives an empty span with null data, so later reads fail instead of
    // leaving the payload. DerivedCanvas also uses null data to mean that a box was not found.
    Span From(size_t at) const { return at <= size ? Span{data + at, size - at} : Span{}; }
};

// Calls `box(type, payload)` for each box in `span`, up to the first one cut short.
template <typename Box> void ForEachBox(const Span& span, Box box) {
    size_t pos = 0;
    std::uint64_t size = 0;
    while (span.Read(pos, 4, size)) {
        size_t header = 8;
        // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the
        // header 16 bytes; a size of 0 means that the box runs to the end of the span.
        if (size == 1) {
            if (!span.Read(pos + 8, 8, size))
                return;
            header = 16;
        } else if (size == 0) {
            size = span.size - pos;
        }
        // Requiring at least the header's size keeps the payload length from wrapping and makes
        // each pass move forward, so a malformed size can't loop for ever.
        if (size < header || size > span.size - pos)
            return;
        const std::string type(reinterpret_cast<const char*>(span.data) + pos + 4, 4);
        box(type, Span{span.data + pos + header, static_cast<size_t>(size) - header});
        pos += static_cast<size_t>(size);
    }
}

struct ItemPlace {
    int construction = 0; // 0: in the file, 1: in the 'idat' box
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool found = false;
};

// Where the 'iloc' box puts item `id` (its first extent only: a canvas payload is a few bytes).
ItemPlace FindItem(const Span& iloc, std::uint64_t id) {
    ItemPlace place;
    std::uint64_t version, sizes, sizes2;
    if (!iloc.Read(0, 1, version) || version > 2 || !iloc.Read(4, 1, sizes) ||
        !iloc.Read(5, 1, sizes2))
        return place;
    // Each width is half a byte: 0x44 means 4-byte offsets and 4-byte lengths. Versions 1 and 2
    // use the low half of the second byte for an extent index, which is stepped over unread.
    const size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = sizes2 >> 4;
    const size_t indexSize = version >= 1 ? (sizes2 & 15) : 0;
    const size_t idSize = version == 2 ? 4 : 2;
    std::uint64_t count;
    size_t pos = 6;
    if (!iloc.Read(pos, idSize, count))
        return place;
    pos += idSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t itemId, method = 0, base = 0, extents;
        if (!iloc.Read(pos, idSize, itemId))
            return place;
        pos += idSize;
        if (version >= 1) {
            if (!iloc.Read(pos, 2, method))
                return place;
            pos += 2;
        }
        // No check is needed here: the next Read rejects a position beyond the payload.
        pos += 2; // data reference index
        if (!iloc.Read(pos, baseSize, base) || !iloc.Read(pos + baseSize, 2, extents))
            return place;
        pos += baseSize + 2;
        for (std::uint64_t e = 0; e < extents; ++e) {
            std::uint64_t offset = 0, length = 0;
            if (!iloc.Read(pos + indexSize, offsetSize, offset) ||
                !iloc.Read(pos + indexSize + offsetSize, lengthSize, length))
                return place;
            // Later extents are still walked but don't change the result. If the box is cut short
            // after this point, the place already found is what gets returned.
            if (itemId == id && e == 0) {
                place = {static_cast<int>(method & 15), base + offset, length, true};
            }
            pos += indexSize + offsetSize + lengthSize;
        }
        if (itemId == id)
            return place;
    }
    return place;
}

// The output size a grid or overlay primary picture declares; false for any other picture.
bool DerivedCanvas(const std::vector<uchar>& bytes, std::uint64_t& width, std::uint64_t& height) {
    Span meta;
    ForEachBox(Span{bytes.data(), bytes.size()}, [&](const std::string& type, const Span& body) {
        // 'meta' starts with 4 bytes of version and flags before its child boxes. The first one
        // long enough to hold them is used.
        if (type == "meta" && !meta.data)
            meta = body.From(4);
    });
    if (!meta.data)
        return false;
    std::uint64_t primary = 0;
    bool hasPrimary = false;
    Span iinf, iloc, idat;
    ForEachBox(meta, [&](const std::string& type, const Span& body) {
        std::uint64_t version = 0;
        if (type == "pitm" && body.Read(0, 1, version))
            hasPrimary = body.Read(4, version == 0 ? 2 : 4, primary);
        else if (type == "iinf")
            iinf = body;
        else if (type == "iloc")
            iloc = body;
        else if (type == "idat")
            idat = body;
    });
    if (!hasPrimary || !iinf.data || !iloc.data)
        return false;
    std::uint64_t iinfVersion = 0;
    iinf.Read(0, 1, iinfVersion);
    std::string itemType;
    // The entries follow version and flags (4 bytes) and an entry count of 2 bytes in version 0, 4
    // in later ones. The count isn't used: the boxes are walked to the end.
    ForEachBox(iinf.From(iinfVersion == 0 ? 6 : 8), [&](const std::string& type, const Span& body) {
        std::uint64_t version = 0, id = 0;
        if (type != "infe" || !body.Read(0, 1, version) || version < 2)
            return;
        const size_t idSize = version == 2 ? 2 : 4;
        // The item type follows the ID and a 2-byte protection index. The last Read is there for
        // its bounds check, so that the 4 characters can be copied; the number it puts in `id` is
        // not used.
        if (body.Read(4, idSize, id) && id == primary && body.Read(4 + idSize + 2, 4, id))
            itemType.assign(reinterpret_cast<const char*>(body.data) + 4 + idSize + 2, 4);
    });
    if (itemType != "grid" && itemType != "iovl")
        return false;
    const ItemPlace place = FindItem(iloc, primary);
    // Construction method 1 counts offsets from the start of the 'idat' payload, method 0 from the
    // start of the file. A missing 'idat' is an empty span, so the reads below fail.
    const Span source = place.construction == 1 ? idat : Span{bytes.data(), bytes.size()};
    if (!place.found || (place.construction != 0 && place.construction != 1) ||
        place.offset > source.size || place.length > source.size - place.offset)
        return false;
    // A length of 0 means the rest of the source.
    const Span payload{source.data + place.offset, place.length ? static_cast<size_t>(place.length)
                                                                : source.size - place.offset};
    std::uint64_t flags;
    if (!payload.Read(1, 1, flags))
        return false;
    // Bit 0 of the flags selects 32-bit sizes over 16-bit ones. A grid payload of 00 00 01 01 10
    // 00 0C 00 has 16-bit fields from byte 4 on: 4096 wide, 3072 high.
    const size_t field = flags & 1 ? 4 : 2;
    // A grid gives its rows and columns first; an overlay its four fill values.
    const size_t at = itemType == "grid" ? 4 : 2 + 4 * 2;
    return payload.Read(at, field, width) && payload.Read(at + field, field, height);
}

} // namespace

// On failure returns false with `error` set, by the check itself when it refuses a size. `pixels`
// and `metadata` are written only after decoding has succeeded. OpenCV exceptions and bad_alloc
// pass through to the caller.
bool DecodeHeif(const std::vector<uchar>& bytes, const codecs::SizeCheck& check, cv::Mat& pixels,
                ImageMetadata& metadata, std::string& error) {
    const QuietStderr quiet;
    Context context(heif_context_alloc());
    if (!context) {
        error = "Not enough memory to read the image.";
        return false;
    }
    // libheif keeps pointing into `bytes` instead of copying them, so they must stay unchanged for
    // as long as the context lives, which ends with this call.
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
        error = "The HEIF or AVIF file is damaged: its picture has no size.";
        return false;
    }
    if (!check(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), error))
        return false;
    std::uint64_t canvasWidth = 0, canvasHeight = 0;
    // Each side counts at the larger of the two sizes, so neither source can hide the other: a
    // handle of 512 x 512 over a grid payload of 30000 x 30000 is checked as 30000 x 30000. When
    // no canvas can be read, the check above stands alone.
    if (DerivedCanvas(bytes, canvasWidth, canvasHeight) &&
        !check(std::max<std::uint64_t>(canvasWidth, width),
               std::max<std::uint64_t>(canvasHeight, height), error))
        return false;

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    // The layout asked for here must agree with the matrix type built over the plane below: more
    // than 8 bits without alpha gives three 16-bit samples, 6 bytes a pixel.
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
    // Taken from the decoded image, not the handle, because these are the dimensions the plane's
    // memory really has.
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || w <= 0 || h <= 0) {
        error = "The HEIF or AVIF file is damaged.";
        return false;
    }
    const int channels = alpha ? 4 : 3;
    // Wraps libheif's memory without copying. The stride is passed because rows may be padded
    // beyond their pixels, and `image` must outlive this matrix.
    cv::Mat decoded(h, w, CV_MAKETYPE(deep ? CV_16U : CV_8U, channels), const_cast<uint8_t*>(plane),
                    static_cast<size_t>(stride));
    if (deep) {
        const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
        // The largest value a sample can hold, so that full white stays full white: 10 bits give
        // 1023, which scales to 65535, while 512 becomes 32800. A depth outside 1 to 16 is taken
        // as 16 bits, which leaves the values unchanged.
        const double top = bits > 0 && bits <= 16 ? double((1 << bits) - 1) : 65535.0;
        // Kept deep, spread over 16 bits as PNG and TIFF store them; into a matrix of its own,
        // since the plane is libheif's to read only.
        cv::Mat spread;
        decoded.convertTo(spread, CV_16U, 65535.0 / top);
        decoded = spread;
    }
    // Besides swapping red and blue, this moves 8-bit pixels out of libheif's plane, so the result
    // doesn't depend on `image`, which is freed on return.
    cv::cvtColor(decoded, pixels, alpha ? cv::COLOR_RGBA2BGRA : cv::COLOR_RGB2BGR);

    ReadProfile(handle.get(), metadata);
    ReadBlocks(handle.get(), metadata);
    // libheif has turned the picture as the file's transformations say; its EXIF orientation,
    // if any, is not applied again.
    metadata.orientation = 1;
    return true;
}
