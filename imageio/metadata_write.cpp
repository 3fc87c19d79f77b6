#include "imageio/metadata_write.h"

#include "imageio/image_format.h"

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Has to run before the XMP parser is used. Threads that arrive while the first call is at work
// wait until it is done.
void SetUpExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        // exiv2 writes its warnings to stderr unless told not to; XMP needs one set-up before
        // threads use it.
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

// The source's camera data with what no longer holds corrected: the pixels are upright and of a
// new size, the embedded preview shows the old picture.
Exiv2::ExifData ExifFor(const codecs::MetadataToWrite& what) {
    Exiv2::ExifData exif;
    const std::vector<unsigned char>& source = what.metadata->exif;
    if (!source.empty()) {
        try {
            Exiv2::ExifParser::decode(exif, source.data(), static_cast<uint32_t>(source.size()));
        } catch (const Exiv2::AnyError&) {
            exif.clear(); // unreadable camera data is dropped rather than failing the save
        }
        Exiv2::ExifThumb(exif).erase();
    }
    // Tags that describe how the old file stored its pixels say nothing true of the new one.
    for (const char* key :
         {"Exif.Image.ImageWidth", "Exif.Image.ImageLength", "Exif.Image.BitsPerSample",
          "Exif.Image.Compression", "Exif.Image.PhotometricInterpretation",
          "Exif.Image.StripOffsets", "Exif.Image.SamplesPerPixel", "Exif.Image.RowsPerStrip",
          "Exif.Image.StripByteCounts", "Exif.Image.PlanarConfiguration", "Exif.Image.TileOffsets",
          "Exif.Image.TileByteCounts", "Exif.Image.InterColorProfile"}) {
        auto it = exif.findKey(Exiv2::ExifKey(key));
        if (it != exif.end())
            exif.erase(it);
    }
    // The print resolution as the file's own field gives it, so the two never disagree.
    const ImageMetadata& metadata = *what.metadata;
    if (metadata.dpiX > 0 && metadata.dpiY > 0) {
        auto rational = [](double dpi) {
            return Exiv2::URational(static_cast<uint32_t>(std::lround(std::min(dpi, 1e6) * 100)),
                                    100);
        };
        exif["Exif.Image.XResolution"] = rational(metadata.dpiX);
        exif["Exif.Image.YResolution"] = rational(metadata.dpiY);
        exif["Exif.Image.ResolutionUnit"] = static_cast<uint16_t>(2);
    }
    exif["Exif.Image.Orientation"] = static_cast<uint16_t>(1);
    exif["Exif.Photo.PixelXDimension"] = static_cast<uint32_t>(what.width);
    exif["Exif.Photo.PixelYDimension"] = static_cast<uint32_t>(what.height);
    if (!what.software.empty())
        exif["Exif.Image.Software"] = what.software;
    return exif;
}

// The edited XMP as a packet; empty when the source's cannot be read.
std::string XmpPacketFor(const codecs::MetadataToWrite& what) {
    try {
        Exiv2::XmpData xmp;
        if (Exiv2::XmpParser::decode(xmp, what.metadata->xmp) != 0)
            return std::string();
        // Changes a property only where the packet already has it; none is added.
        auto set = [&xmp](const char* key, const std::string& value) {
            if (xmp.findKey(Exiv2::XmpKey(key)) != xmp.end())
                xmp[key] = value;
        };
        set("Xmp.tiff.Orientation", "1");
        set("Xmp.exif.PixelXDimension", std::to_string(what.width));
        set("Xmp.exif.PixelYDimension", std::to_string(what.height));
        set("Xmp.tiff.ImageWidth", std::to_string(what.width));
        set("Xmp.tiff.ImageLength", std::to_string(what.height));
        std::string packet;
        if (Exiv2::XmpParser::encode(packet, xmp, Exiv2::XmpParser::omitPacketWrapper) != 0)
            return std::string();
        return packet;
    } catch (const Exiv2::AnyError&) {
        return std::string();
    }
}

// Lowest byte first: 1919 (0x77F) in 3 bytes becomes 7F 07 00.
void AppendLittle(std::vector<uchar>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uchar>(value >> (8 * i)));
}

// RIFF chunks start at even offsets, so odd data gets a zero byte after it that the size field
// does not count: 5 bytes of data take 8 + 5 + 1 = 14. `fourcc` needs four characters, hence the
// space in "XMP ".
void AppendChunk(std::vector<uchar>& out, const char* fourcc, const uchar* data, size_t size) {
    out.insert(out.end(), fourcc, fourcc + 4);
    AppendLittle(out, static_cast<uint32_t>(size), 4);
    out.insert(out.end(), data, data + size);
    if (size & 1)
        out.push_back(0);
}

// WebP by hand: exiv2 0.27 writes a second, broken VP8X header into a simple WebP file. The
// extended form is the header chunk with its flags and canvas, the profile, the picture's chunks,
// then EXIF and XMP.
bool AttachToWebp(std::vector<uchar>& encoded, const codecs::MetadataToWrite& what, bool icc,
                  bool exif, bool xmp, std::string& error) {
    if (encoded.size() < 12 || std::memcmp(encoded.data(), "RIFF", 4) != 0 ||
        std::memcmp(encoded.data() + 8, "WEBP", 4) != 0) {
        error = "Couldn't add the metadata: the encoder wrote no WebP file.";
        return false;
    }
    std::vector<uchar> picture; // every chunk but an existing header
    bool alpha = what.alpha;
    // Chunks follow the 12-byte RIFF header, each with a 4-byte name and a 4-byte size. The loop
    // condition also keeps the subtraction in the bounds check below from wrapping.
    for (size_t pos = 12; pos + 8 <= encoded.size();) {
        const uint32_t size = encoded[pos + 4] | encoded[pos + 5] << 8 | encoded[pos + 6] << 16 |
                              uint32_t(encoded[pos + 7]) << 24;
        const size_t padded = size + (size & 1);
        if (padded > encoded.size() - pos - 8) {
            error = "Couldn't add the metadata: the encoder wrote a damaged WebP file.";
            return false;
        }
        // A new header is written below, so the old one is left out and only its alpha bit is
        // carried over.
        if (std::memcmp(encoded.data() + pos, "VP8X", 4) != 0)
            picture.insert(picture.end(), encoded.begin() + pos,
                           encoded.begin() + pos + 8 + padded);
        else
            alpha = alpha || (encoded[pos + 8] & 0x10);
        pos += 8 + padded;
    }
    Exiv2::Blob exifBytes;
    if (exif) {
        const Exiv2::ExifData edited = ExifFor(what);
        Exiv2::ExifParser::encode(exifBytes, Exiv2::littleEndian, edited);
    }
    // Empty also when the source packet could not be read. The flags and chunks below therefore
    // test the bytes produced, not `exif` and `xmp`, so that the header announces nothing that is
    // absent.
    const std::string packet = xmp ? XmpPacketFor(what) : std::string();

    std::vector<uchar> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    uchar flags = 0;
    if (icc)
        flags |= 0x20;
    if (alpha)
        flags |= 0x10;
    if (!exifBytes.empty())
        flags |= 0x08;
    if (!packet.empty())
        flags |= 0x04;
    // The payload is 10 bytes: the flags, three reserved bytes, then width and height in 3 bytes
    // each, stored less one, so 1920 is written as 1919.
    out.insert(out.end(), {'V', 'P', '8', 'X', 10, 0, 0, 0, flags, 0, 0, 0});
    AppendLittle(out, static_cast<uint32_t>(what.width - 1), 3);
    AppendLittle(out, static_cast<uint32_t>(what.height - 1), 3);
    if (icc)
        AppendChunk(out, "ICCP", what.metadata->icc.data(), what.metadata->icc.size());
    out.insert(out.end(), picture.begin(), picture.end());
    if (!exifBytes.empty())
        AppendChunk(out, "EXIF", exifBytes.data(), exifBytes.size());
    if (!packet.empty())
        AppendChunk(out, "XMP ", reinterpret_cast<const uchar*>(packet.data()), packet.size());
    // The RIFF size leaves out the first 8 bytes, the name and the size field itself: a file of
    // 1000 bytes stores 992. It can be filled in only now that all chunks are in place.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uchar>(riffSize >> (8 * i));
    encoded.swap(out);
    return true;
}

// The iCCP keyword: the profile's own description where it makes a valid one (printable
// Latin-1, no leading, trailing or doubled spaces, 1 to 79 bytes), else a generic name. libpng,
// and so most viewers, drop a profile whose keyword is empty.
std::string PngProfileName(const std::vector<uchar>& icc) {
    std::string name;
    if (cmsHPROFILE profile =
            cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))) {
        char text[256] = {};
        if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text))
            for (const char* c = text; *c && name.size() < 79; ++c) {
                const unsigned char byte = static_cast<unsigned char>(*c);
                if (byte < 32 || byte > 126 ||
                    (byte == ' ' && (name.empty() || name.back() == ' ')))
                    continue;
                name += *c;
            }
        cmsCloseProfile(profile);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name.empty() ? "ICC Profile" : name;
}

void AppendBig32(std::vector<uchar>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uchar>(value >> (8 * i)));
}

void AppendPngChunk(std::vector<uchar>& out, const char* type, const std::vector<uchar>& data) {
    const size_t start = out.size();
    AppendBig32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    AppendBig32(out, static_cast<uint32_t>(
                         crc32(0, out.data() + start + 4, static_cast<uInt>(data.size() + 4))));
}

// What one JPEG marker segment holds besides its marker and length, less each block's own
// signature: "Exif\0\0"; XMP's namespace with its nul; a profile in up to 255 pieces of 65496
// bytes, each after "ICC_PROFILE\0", its number and the count.
constexpr size_t kJpegExifLargest = 0xffff - 2 - 6;
constexpr size_t kJpegXmpLargest = 0xffff - 2 - 29;
constexpr size_t kJpegIccLargest = 255 * size_t(256 * 256 - 40);

// JPEG by hand as well: EXIF, XMP and the profile's pieces as marker segments right after the
// JFIF one libjpeg writes, put in with one insert (exiv2 made a whole new file beside the old).
bool AttachToJpeg(std::vector<uchar>& jpeg, const codecs::MetadataToWrite& what, bool icc,
                  bool exif, bool xmp, std::string& error) {
    if (jpeg.size() < 4 || jpeg[0] != 0xff || jpeg[1] != 0xd8) {
        error = "Couldn't add the metadata: the encoder wrote no JPEG file.";
        return false;
    }
    size_t at = 2;
    if (jpeg.size() >= 6 && jpeg[2] == 0xff && jpeg[3] == 0xe0)
        at = std::min(jpeg.size(), 4 + (size_t(jpeg[4]) << 8 | jpeg[5]));
    std::vector<uchar> segments;
    auto segment = [&segments](uchar marker, const std::string& signature, const uchar* data,
                               size_t size) {
        const size_t length = 2 + signature.size() + size;
        segments.insert(segments.end(), {0xff, marker, static_cast<uchar>(length >> 8),
                                         static_cast<uchar>(length & 0xff)});
        segments.insert(segments.end(), signature.begin(), signature.end());
        segments.insert(segments.end(), data, data + size);
    };
    if (exif) {
        Exiv2::Blob bytes;
        Exiv2::ExifParser::encode(bytes, Exiv2::littleEndian, ExifFor(what));
        if (!bytes.empty() && bytes.size() <= kJpegExifLargest)
            segment(0xe1, std::string("Exif\0\0", 6), bytes.data(), bytes.size());
    }
    const std::string packet = xmp ? XmpPacketFor(what) : std::string();
    if (!packet.empty() && packet.size() <= kJpegXmpLargest)
        segment(0xe1, std::string("http://ns.adobe.com/xap/1.0/") + '\0',
                reinterpret_cast<const uchar*>(packet.data()), packet.size());
    if (icc) {
        const std::vector<uchar>& profile = what.metadata->icc;
        const size_t piece = kJpegIccLargest / 255;
        const size_t count = (profile.size() + piece - 1) / piece;
        for (size_t i = 0; i < count && count <= 255; ++i) {
            std::string signature("ICC_PROFILE\0", 12);
            signature += static_cast<char>(i + 1);
            signature += static_cast<char>(count);
            const size_t from = i * piece;
            segment(0xe2, signature, profile.data() + from, std::min(piece, profile.size() - from));
        }
    }
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), segments.begin(), segments.end());
    return true;
}

// EXIF as ImageMagick's "Raw profile type exif" text, as exiv2 writes it, compressed in zTXt:
// the block with its JPEG signature, in hex, under a line with its name and one with its length.
// ImageMagick reads no eXIf chunk.
bool AppendPngRawExif(std::vector<uchar>& chunks, const Exiv2::Blob& exif, std::string& error) {
    static const char kHex[] = "0123456789abcdef";
    std::string block("Exif\0\0", 6);
    block.append(exif.begin(), exif.end());
    char title[32];
    std::snprintf(title, sizeof title, "\nexif\n%8zu", block.size());
    std::string text = title;
    for (size_t i = 0; i < block.size(); ++i) {
        if (i % 36 == 0)
            text += '\n';
        const auto byte = static_cast<unsigned char>(block[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    text += '\n';
    static const char kKeyword[] = "Raw profile type exif";
    std::vector<uchar> data(kKeyword, kKeyword + sizeof kKeyword);
    data.push_back(0); // compression method
    const size_t header = data.size();
    uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
    data.resize(header + packedSize);
    if (compress2(data.data() + header, &packedSize, reinterpret_cast<const Bytef*>(text.data()),
                  static_cast<uLong>(text.size()), Z_BEST_COMPRESSION) != Z_OK) {
        error = "Couldn't add the metadata: the EXIF could not be compressed.";
        return false;
    }
    data.resize(header + packedSize);
    AppendPngChunk(chunks, "zTXt", data);
    return true;
}

// PNG by hand, as WebP: the profile in iCCP (exiv2 writes it under an empty name, which libpng
// rejects), EXIF as a raw profile, XMP in an iTXt chunk, all right after IHDR, where the profile
// must come before the palette and the pixels. Put in with one insert, which the room the encoder's
// buffer has to spare usually takes in place: exiv2 made a copy of the whole file, and ours
// another.
bool AttachToPng(std::vector<uchar>& png, const codecs::MetadataToWrite& what, bool icc, bool exif,
                 bool xmp, std::string& error) {
    static const uchar kIhdr[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                  0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    if (png.size() < 33 || std::memcmp(png.data(), kIhdr, sizeof kIhdr) != 0) {
        error = "Couldn't add the metadata: the encoder wrote no PNG file.";
        return false;
    }
    std::vector<uchar> chunks;
    if (icc) {
        const std::vector<uchar>& profile = what.metadata->icc;
        uLongf packedSize = compressBound(static_cast<uLong>(profile.size()));
        const std::string name = PngProfileName(profile);
        std::vector<uchar> data(name.begin(), name.end());
        data.insert(data.end(), {0, 0}); // the name's end, then compression method 0
        const size_t header = data.size();
        data.resize(header + packedSize);
        if (compress2(data.data() + header, &packedSize, profile.data(),
                      static_cast<uLong>(profile.size()), Z_BEST_COMPRESSION) != Z_OK) {
            error = "Couldn't add the metadata: the colour profile could not be compressed.";
            return false;
        }
        data.resize(header + packedSize);
        AppendPngChunk(chunks, "iCCP", data);
    }
    if (exif) {
        Exiv2::Blob bytes;
        Exiv2::ExifParser::encode(bytes, Exiv2::littleEndian, ExifFor(what));
        if (!bytes.empty() && !AppendPngRawExif(chunks, bytes, error))
            return false;
    }
    const std::string packet = xmp ? XmpPacketFor(what) : std::string();
    if (!packet.empty()) {
        // The keyword, then uncompressed, no language and no translated keyword.
        static const char kKeyword[] = "XML:com.adobe.xmp";
        std::vector<uchar> data(kKeyword, kKeyword + sizeof kKeyword);
        data.insert(data.end(), {0, 0, 0, 0});
        data.insert(data.end(), packet.begin(), packet.end());
        AppendPngChunk(chunks, "iTXt", data);
    }
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return true;
}

bool Wanted(const ImageFormatInfo& info, const codecs::MetadataToWrite& what, bool& icc, bool& exif,
            bool& xmp) {
    const ImageMetadata& metadata = *what.metadata;
    icc = info.carriesIcc && !metadata.icc.empty();
    exif = info.carriesExif && what.keepExifAndXmp &&
           (!metadata.exif.empty() || !what.software.empty());
    xmp = info.carriesXmp && what.keepExifAndXmp && !metadata.xmp.empty();
    return icc || exif || xmp;
}

} // namespace

codecs::MetadataFit FitMetadata(const std::string& extension, const codecs::MetadataToWrite& what) {
    codecs::MetadataFit fit;
    const std::optional<ImageFormat> format = FormatFromExtension(extension);
    bool icc = false, exif = false, xmp = false;
    if (format != ImageFormat::Jpeg || !what.metadata ||
        !Wanted(FormatInfo(*format), what, icc, exif, xmp))
        return fit;
    SetUpExiv2();
    try {
        fit.icc = !icc || what.metadata->icc.size() <= kJpegIccLargest;
        if (exif) {
            // exiv2 drops the bulkiest tags itself to stay within a segment where it can.
            Exiv2::Blob bytes;
            Exiv2::ExifParser::encode(bytes, Exiv2::littleEndian, ExifFor(what));
            fit.exif = bytes.size() <= kJpegExifLargest;
        }
        fit.xmp = !xmp || XmpPacketFor(what).size() <= kJpegXmpLargest;
    } catch (const Exiv2::AnyError&) {
        // Judged again, and reported, by the writing.
    }
    return fit;
}

bool AttachMetadata(const std::string& extension, std::vector<uchar>& encoded,
                    const codecs::MetadataToWrite& what, std::string& error) {
    const std::optional<ImageFormat> format = FormatFromExtension(extension);
    if (!format || !what.metadata)
        return true;
    const ImageMetadata& metadata = *what.metadata;
    bool icc = false, exif = false, xmp = false;
    if (!Wanted(FormatInfo(*format), what, icc, exif, xmp))
        return true;
    // Left out, with a note from DroppedMetadataNote, rather than failing the save.
    const codecs::MetadataFit fit = FitMetadata(extension, what);
    icc = icc && fit.icc;
    exif = exif && fit.exif;
    xmp = xmp && fit.xmp;
    if (!icc && !exif && !xmp)
        return true;
    SetUpExiv2();
    try {
        if (*format == ImageFormat::Webp)
            return AttachToWebp(encoded, what, icc, exif, xmp, error);
        if (*format == ImageFormat::Png)
            return AttachToPng(encoded, what, icc, exif, xmp, error);
        if (*format == ImageFormat::Jpeg)
            return AttachToJpeg(encoded, what, icc, exif, xmp, error);
        Exiv2::Image::AutoPtr image =
            Exiv2::ImageFactory::open(encoded.data(), static_cast<long>(encoded.size()));
        image->readMetadata();
        if (icc) {
            Exiv2::DataBuf profile(metadata.icc.data(), static_cast<long>(metadata.icc.size()));
            image->setIccProfile(profile, false);
        }
        if (exif)
            image->setExifData(ExifFor(what));
        const std::string packet = xmp ? XmpPacketFor(what) : std::string();
        if (!packet.empty()) {
            image->setXmpPacket(packet);
            image->writeXmpFromPacket(true);
        }
        image->writeMetadata();

        // The new file is taken from exiv2's memory as it is, and the old one let go first: a
        // copy of it and the old file beside it added up to twice the file to the save's peak.
        Exiv2::BasicIo& io = image->io();
        if (io.open() != 0) {
            error = "Couldn't add the metadata.";
            return false;
        }
        const long size = io.size();
        const Exiv2::byte* written = size > 0 ? io.mmap(false) : nullptr;
        if (!written) {
            io.close();
            error = "Couldn't add the metadata.";
            return false;
        }
        if (written >= encoded.data() && written < encoded.data() + encoded.size()) {
            // Still the encoder's bytes (exiv2 wrote nothing new): kept as they are.
            const std::vector<uchar> copy(written, written + size);
            encoded = copy;
        } else {
            std::vector<uchar>().swap(encoded);
            encoded.assign(written, written + size);
        }
        io.munmap();
        io.close();
        return true;
    } catch (const Exiv2::AnyError& e) {
        error = std::string("Couldn't add the metadata: ") + e.what();
    } catch (const std::exception& e) {
        error = std::string("Couldn't add the metadata: ") + e.what();
    }
    return false;
}
