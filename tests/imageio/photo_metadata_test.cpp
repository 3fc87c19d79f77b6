// Photographs as people have them: a camera JPEG with a wide-gamut profile, EXIF and XMP keeps
// them through a save in every format that can carry them, and phone formats (HEIF, AVIF) open
// upright with their profile. Files are made and read back by real tools (ImageMagick, exiftool,
// libheif's and libavif's encoders).
#include "imageio/file_bytes.h"
#include "imageio/image_file.h"

#include "platform/codepage.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// Builds photographs on disk with command-line tools, loads them with LoadImageFile, and checks
// pixels, orientation, profile and tags, both directly and after a save. Each test works in the
// fixture's own folder; Shell runs the tools and fails the test when one fails, so they and this
// profile must be installed. Saved files are read back two ways: Tags asks exiftool, and Profile
// uses the program's own ReadMetadata to get the exact profile bytes. The last test needs no tools
// and covers how files are put in place and how leftovers are cleared.
const char kAdobeRgb[] = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

CString Wide(const fs::path& path) {
    return WidePath(path.string());
}

using vtest::Shell;

// exiftool's "-s -s -s"-style values by tag name, from its "Tag: value" lines.
std::map<std::string, std::string> Tags(const fs::path& file) {
    std::map<std::string, std::string> tags;
    // With -n exiftool prints raw values, such as 1 for the orientation and decimal degrees for
    // the latitude, which the tests compare. A tag the file lacks gets no line and so no key in
    // the map.
    std::string text = Shell("exiftool -s -n -Make -Model -DateTimeOriginal -GPSLatitude "
                             "-Orientation -ImageWidth -ImageHeight -ExifImageWidth "
                             "-ExifImageHeight -ThumbnailLength -Software -Title '" +
                             file.string() + "'");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // On a last line without a line break `end` is npos; the length is then huge and substr
        // stops at the end of the text.
        std::string line = text.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos) {
            // exiftool pads the name with spaces before the colon, so the name ends at the first
            // space. The value starts two past the first colon, which keeps the colons inside a
            // date: "DateTimeOriginal : 2024:05:01 10:00:00" gives the whole date and time.
            std::string name = line.substr(0, line.find(' '));
            tags[name] = line.substr(colon + 2);
        }
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return tags;
}

// The format comes from the bytes and not from the extension, so a file saved in the wrong format
// is still read as what it really is.
std::vector<unsigned char> Profile(const fs::path& file) {
    std::vector<unsigned char> bytes = vtest::ReadBytes(file);
    return ReadMetadata(SniffFormat(bytes.data(), bytes.size()), bytes.data(), bytes.size()).icc;
}

// GoogleTest makes a new fixture for each test, so tests share no files and may reuse names such
// as out.png.
class PhotoMetadataTest : public ::testing::Test {
protected:
    // A camera photo: Adobe RGB, EXIF with GPS and a thumbnail, XMP, turned by its orientation.
    fs::path CameraJpeg(int orientation = 6) {
        const fs::path photo = m_folder / "camera.jpg";
        // The picture goes through a lossless PNG because convert is what attaches the profile;
        // this way it is compressed as JPEG only once. It is stored lying, 90 wide and 60 high.
        cv::imwrite((m_folder / "plain.png").string(), vtest::PhotoLike(90, 60));
        Shell("/usr/bin/convert '" + (m_folder / "plain.png").string() + "' -profile " + kAdobeRgb +
              " '" + photo.string() + "'");
        // The thumbnail file must exist before the next command, which reads it through the <=
        // form.
        cv::imwrite((m_folder / "thumb.jpg").string(), vtest::PhotoLike(16, 12));
        // The # after Orientation makes exiftool take the plain number instead of a description.
        // Without -overwrite_original it would leave a backup copy in the folder.
        Shell("exiftool -q -overwrite_original -Make=Canon '-Model=EOS 5D' "
              "'-DateTimeOriginal=2024:05:01 10:00:00' -GPSLatitude=48.85 -GPSLatitudeRef=N "
              "-GPSLongitude=2.35 -GPSLongitudeRef=E -Orientation#=" +
              std::to_string(orientation) + " '-XMP-dc:Title=Harbour at dawn' '-ThumbnailImage<=" +
              (m_folder / "thumb.jpg").string() + "' '" + photo.string() + "'");
        return photo;
    }

    // Every path in these tests is built from this folder, and it lives as long as the fixture.
    vtest::TempFolder m_folder{"photo-metadata"};
};

TEST_F(PhotoMetadataTest, CameraDataAndProfileSurviveEverySaveThatCanCarryThem) {
    const fs::path source = CameraJpeg();
    std::string error;
    const ImageFile photo = LoadImageFile(Wide(source), error);
    ASSERT_FALSE(photo.pixels.empty()) << error;
    EXPECT_EQ(photo.pixels.size(), cv::Size(60, 90)); // stood up
    EXPECT_EQ(photo.metadata.orientation, 6);
    const std::vector<unsigned char> adobe = vtest::ReadBytes(kAdobeRgb);
    EXPECT_EQ(photo.metadata.icc, adobe);

    cv::Mat enlarged;
    cv::resize(photo.pixels, enlarged, cv::Size(120, 180));
    SaveOptions options;
    options.software = "Vastelle 9.9.9.9 (EDSR_x2)";
    for (const char* extension : {".jpg", ".png", ".webp", ".tif"}) {
        SCOPED_TRACE(extension);
        const fs::path out = m_folder / (std::string("out") + extension);
        ASSERT_EQ(SaveImageFile(Wide(out), enlarged, photo.metadata, options, error),
                  SaveStatus::Saved)
            << error;
        EXPECT_EQ(Profile(out), adobe);
        if (std::string(extension) == ".png") {
            // As libpng reads it: a chunk it finds fault with is one other programs lose.
            const fs::path extracted = m_folder / "extracted.icc";
            EXPECT_EQ(Shell("/usr/bin/convert '" + out.string() + "' '" + extracted.string() + "'"),
                      "");
            EXPECT_EQ(vtest::ReadBytes(extracted), adobe);
            Shell("pngcheck -q '" + out.string() + "'");
            // ImageMagick reads EXIF from its own raw-profile text chunk only.
            EXPECT_EQ(Shell("/usr/bin/identify -format '%[exif:Make]' '" + out.string() + "'"),
                      "Canon");
        }
        std::map<std::string, std::string> tags = Tags(out);
        EXPECT_EQ(tags["Make"], "Canon");
        EXPECT_EQ(tags["Model"], "EOS 5D");
        EXPECT_EQ(tags["DateTimeOriginal"], "2024:05:01 10:00:00");
        EXPECT_NE(tags["GPSLatitude"].find("48.85"), std::string::npos) << tags["GPSLatitude"];
        EXPECT_EQ(tags["Orientation"], "1");
        EXPECT_EQ(tags["ImageWidth"], "120");
        EXPECT_EQ(tags["ImageHeight"], "180");
        EXPECT_EQ(tags["ExifImageWidth"], "120");
        EXPECT_EQ(tags["ExifImageHeight"], "180");
        EXPECT_EQ(tags.count("ThumbnailLength"), 0u);
        EXPECT_EQ(tags["Software"], options.software);
        EXPECT_EQ(tags["Title"], "Harbour at dawn");
        // Read back upright, as saved: nothing turns it again.
        const ImageFile back = LoadImageFile(Wide(out), error);
        EXPECT_EQ(back.pixels.size(), enlarged.size()) << error;
        EXPECT_EQ(DroppedMetadataNote(*SaveFormatOf(Wide(out)), photo.metadata, options), "");
    }

    // Without EXIF and XMP the profile stays, for the colours' sake.
    options.keepExifAndXmp = false;
    const fs::path stripped = m_folder / "stripped.jpg";
    ASSERT_EQ(SaveImageFile(Wide(stripped), enlarged, photo.metadata, options, error),
              SaveStatus::Saved);
    EXPECT_EQ(Profile(stripped), adobe);
    std::map<std::string, std::string> tags = Tags(stripped);
    EXPECT_EQ(tags.count("GPSLatitude"), 0u);
    EXPECT_EQ(tags.count("Make"), 0u);
    EXPECT_EQ(tags.count("Title"), 0u);

    // BMP keeps none of it, and says so.
    options.keepExifAndXmp = true;
    EXPECT_EQ(DroppedMetadataNote(ImageFormat::Bmp, photo.metadata, options),
              "BMP keeps no colour profile, EXIF or XMP.");
    ImageMetadata profileOnly;
    profileOnly.icc = adobe;
    EXPECT_EQ(DroppedMetadataNote(ImageFormat::Bmp, profileOnly, options),
              "BMP keeps no colour profile.");
    EXPECT_EQ(DroppedMetadataNote(ImageFormat::Bmp, ImageMetadata(), options), "");
}

// A block larger than a JPEG segment never fails the save after the whole enlargement: a profile
// is split over several segments, as the format has it; XMP beyond one segment is left out, and
// the note says so. Formats without the limit keep it all.
TEST_F(PhotoMetadataTest, BlocksTooLargeForJpegAreSplitOrLeftOutWithANote) {
    std::string error;
    ImageFile photo = LoadImageFile(Wide(CameraJpeg(1)), error);
    ASSERT_FALSE(photo.pixels.empty()) << error;
    // A profile of 200 KB: Adobe RGB with padding its header counts.
    std::vector<unsigned char> large = vtest::ReadBytes(kAdobeRgb);
    large.resize(200 * 1024, 0);
    for (int i = 0; i < 4; ++i)
        large[i] = static_cast<unsigned char>(large.size() >> (24 - 8 * i));
    photo.metadata.icc = large;
    photo.metadata.xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt><rdf:li "
        "xml:lang='x-default'>Harbour at "
        "dawn</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li "
        "xml:lang='x-default'>" +
        std::string(100 * 1024, 'a') +
        "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>";
    const SaveOptions options;
    for (const char* extension : {".jpg", ".png"}) {
        SCOPED_TRACE(extension);
        const fs::path out = m_folder / (std::string("large") + extension);
        ASSERT_EQ(SaveImageFile(Wide(out), photo.pixels, photo.metadata, options, error),
                  SaveStatus::Saved)
            << error;
        const bool jpeg = std::string(extension) == ".jpg";
        EXPECT_EQ(DroppedMetadataNote(*SaveFormatOf(Wide(out)), photo.metadata, options),
                  jpeg ? "JPEG keeps no XMP this large." : "");
        const fs::path extracted = m_folder / "extracted.icc";
        Shell("/usr/bin/convert '" + out.string() + "' '" + extracted.string() + "'");
        EXPECT_EQ(vtest::ReadBytes(extracted), large);
        std::map<std::string, std::string> tags = Tags(out);
        EXPECT_EQ(tags["Make"], "Canon");
        EXPECT_EQ(tags["Title"], jpeg ? "" : "Harbour at dawn");
    }
}

// A JPEG's profile is the first whole set of APP2 pieces that makes one; a second set (one
// camera writes a set that is no profile), an unfinished set or stray pieces are not it.
TEST_F(PhotoMetadataTest, JpegProfileIsTheFirstWholeSetThatIsAProfile) {
    const std::vector<unsigned char> adobe = vtest::ReadBytes(kAdobeRgb);
    const std::vector<unsigned char> junk(300, 0x5a);
    auto piece = [](const std::vector<unsigned char>& bytes, size_t from, size_t to, int sequence,
                    int count) {
        std::vector<unsigned char> segment = {0xff, 0xe2, 0, 0};
        for (const char c : std::string("ICC_PROFILE"))
            segment.push_back(static_cast<unsigned char>(c));
        segment.push_back(0);
        segment.push_back(static_cast<unsigned char>(sequence));
        segment.push_back(static_cast<unsigned char>(count));
        segment.insert(segment.end(), bytes.begin() + from, bytes.begin() + to);
        segment[2] = static_cast<unsigned char>((segment.size() - 2) >> 8);
        segment[3] = static_cast<unsigned char>(segment.size() - 2);
        return segment;
    };
    const size_t half = adobe.size() / 2;
    const auto whole = piece(adobe, 0, adobe.size(), 1, 1);
    const auto first = piece(adobe, 0, half, 1, 2), second = piece(adobe, half, adobe.size(), 2, 2);
    const auto junkWhole = piece(junk, 0, junk.size(), 1, 1);
    const auto junkHalf = piece(junk, 0, junk.size(), 1, 2);
    struct Case {
        const char* name;
        std::vector<std::vector<unsigned char>> segments;
        bool profile;
    };
    const Case cases[] = {
        {"a second set after it", {whole, junkWhole}, true},
        {"pieces out of order", {second, first}, true},
        {"an unfinished set before it", {junkHalf, whole}, true},
        {"a whole set that is no profile before it", {junkWhole, first, second}, true},
        {"no profile at all", {junkWhole, junkHalf}, false},
    };
    std::vector<unsigned char> plain;
    ASSERT_TRUE(cv::imencode(".jpg", vtest::PhotoLike(16, 16), plain));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> jpeg = plain;
        for (auto segment = c.segments.rbegin(); segment != c.segments.rend(); ++segment)
            jpeg.insert(jpeg.begin() + 2, segment->begin(), segment->end());
        const ImageMetadata metadata = ReadMetadata(ImageFormat::Jpeg, jpeg.data(), jpeg.size());
        EXPECT_EQ(metadata.icc, c.profile ? adobe : std::vector<unsigned char>());
    }
}

// The print resolution survives from wherever a file keeps it (JFIF, pHYs, TIFF's tags, EXIF)
// into every format that has a place for it, as ImageMagick and exiftool read it: 300 dpi came
// out as 72 when it was not in EXIF.
TEST_F(PhotoMetadataTest, PrintResolutionIsKept) {
    const std::string plain = (m_folder / "plain.png").string();
    cv::imwrite(plain, vtest::PhotoLike(40, 30));
    const fs::path exifOnly = m_folder / "exif.jpg";
    cv::imwrite(exifOnly.string(), vtest::PhotoLike(40, 30)); // JFIF with no unit
    Shell("exiftool -q -overwrite_original -XResolution=240 -YResolution=240 "
          "-ResolutionUnit=inches '" +
          exifOnly.string() + "'");
    struct Source {
        const char* name;
        fs::path file;
        const char* dpi;
    };
    std::vector<Source> sources = {{"JFIF only", m_folder / "jfif.jpg", "300 300"},
                                   {"pHYs only", m_folder / "phys.png", "300 300"},
                                   {"TIFF tags", m_folder / "tags.tif", "300 300"},
                                   {"EXIF only", exifOnly, "240 240"}};
    for (size_t i = 0; i < 3; ++i)
        Shell("/usr/bin/convert '" + plain + "' -density 300 -units PixelsPerInch '" +
              sources[i].file.string() + "'");
    for (const Source& source : sources) {
        std::string error;
        const ImageFile photo = LoadImageFile(Wide(source.file), error);
        ASSERT_FALSE(photo.pixels.empty()) << error;
        for (const char* extension : {".jpg", ".png", ".tif", ".bmp"}) {
            SCOPED_TRACE(std::string(source.name) + " to " + extension);
            const fs::path out = m_folder / (std::string("out") + extension);
            ASSERT_EQ(SaveImageFile(Wide(out), photo.pixels, photo.metadata, SaveOptions(), error),
                      SaveStatus::Saved)
                << error;
            EXPECT_EQ(Shell("/usr/bin/identify -units PixelsPerInch -format '%x %y' '" +
                            out.string() + "'"),
                      source.dpi);
            const std::string said = Shell("exiftool -s -s -s -XResolution '" + out.string() + "'");
            if (std::string(extension) != ".png" && std::string(extension) != ".bmp") {
                EXPECT_EQ(said, std::string(source.dpi).substr(0, 3) + "\n");
            }
        }
    }
}

// Every place a format keeps its orientation turns the picture, with alpha or without.
TEST_F(PhotoMetadataTest, OrientationFromEveryContainer) {
    // Four channels, so the first case can check that alpha is turned together with the colours.
    const cv::Mat upright = vtest::PhotoLike(40, 30, 4);
    cv::Mat lying; // orientation 6: stored turned a quarter anticlockwise
    cv::rotate(upright, lying, cv::ROTATE_90_COUNTERCLOCKWISE);
    struct Case {
        const char* name;
        cv::Mat stored;
    };
    cv::Mat bgr;
    cv::cvtColor(lying, bgr, cv::COLOR_BGRA2BGR);
    // TIFF is turned by OpenCV's decoder itself.
    for (const Case& c :
         {Case{"png with alpha", lying}, Case{"png", bgr}, Case{"webp", bgr}, Case{"tif", bgr}}) {
        SCOPED_TRACE(c.name);
        // The extension is the case name's first word: "png with alpha" gives png. For "webp" find
        // returns npos and substr takes the whole name.
        const std::string extension = std::string(c.name).substr(0, std::string(c.name).find(' '));
        const fs::path file = m_folder / ("turned." + extension);
        std::vector<int> params;
        if (extension == "webp")
            params = {cv::IMWRITE_WEBP_QUALITY, 101}; // lossless
        ASSERT_TRUE(cv::imwrite(file.string(), c.stored, params));
        // The tag is written after encoding, so the stored pixels stay lying and only the metadata
        // says how to show them.
        Shell("exiftool -q -overwrite_original -Orientation#=6 '" + file.string() + "'");
        std::string error;
        const ImageFile loaded = LoadImageFile(Wide(file), error);
        ASSERT_FALSE(loaded.pixels.empty()) << error;
        // Even for TIFF, where the pixels arrive already turned, the metadata still says 6; the
        // comparison below then shows that they were not turned a second time.
        EXPECT_EQ(loaded.metadata.orientation, 6);
        cv::Mat expected;
        // Turning the stored picture, not `upright`, keeps its number of channels, so cases with
        // and without alpha are each compared with their own kind.
        cv::rotate(c.stored, expected, cv::ROTATE_90_CLOCKWISE);
        EXPECT_TRUE(vtest::SameImage(loaded.pixels, expected));
    }
}

// HEIF and AVIF photos, 8 and 10 bits, open upright with their colour profile; damaged and
// oversized ones are refused like any other.
TEST_F(PhotoMetadataTest, PhoneFormatsOpenUprightWithTheirProfile) {
    const cv::Mat photo = vtest::PhotoLike(64, 48);
    const fs::path png = m_folder / "photo.png";
    ASSERT_TRUE(cv::imwrite(png.string(), photo));
    cv::Mat deep;
    photo.convertTo(deep, CV_16U, 257.0);
    const fs::path png16 = m_folder / "deep.png";
    ASSERT_TRUE(cv::imwrite(png16.string(), deep));
    const std::string in = "'" + png.string() + "'";
    struct Case {
        const char* name;
        std::string command;
        cv::Size size;
        bool profile;
    };
    const fs::path out = m_folder / "out";
    const Case cases[] = {
        {"heic 8-bit",
         "heif-enc -L -p chroma=444 " + in + " -o '" + out.string() + ".heic'",
         {64, 48},
         false},
        {"heic 10-bit",
         "heif-enc -L -p chroma=444 -b 10 '" + png16.string() + "' -o '" + out.string() + ".heic'",
         {64, 48},
         false},
        {"avif 8-bit turned a quarter, Adobe RGB",
         std::string("avifenc -l --irot 1 --icc ") + kAdobeRgb + " " + in + " '" + out.string() +
             ".avif'",
         {48, 64},
         true},
        {"avif 10-bit, Display P3 by colour description",
         "avifenc -l -d 10 --cicp 12/13/0 '" + png16.string() + "' '" + out.string() + ".avif'",
         {64, 48},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(out.string() + ".heic");
        fs::remove(out.string() + ".avif");
        Shell(c.command);
        const fs::path file = fs::exists(out.string() + ".heic") ? fs::path(out.string() + ".heic")
                                                                 : fs::path(out.string() + ".avif");
        std::string error;
        const ImageFile loaded = LoadImageFile(Wide(file), error);
        ASSERT_FALSE(loaded.pixels.empty()) << error;
        // Ten bits are kept, spread over 16 as PNG and TIFF store them.
        const bool deep = std::string(c.name).find("10-bit") != std::string::npos;
        EXPECT_EQ(loaded.pixels.type(), deep ? CV_16UC3 : CV_8UC3);
        EXPECT_EQ(loaded.pixels.size(), c.size);
        EXPECT_EQ(loaded.format,
                  file.extension() == ".heic" ? ImageFormat::Heif : ImageFormat::Avif);
        EXPECT_EQ(loaded.metadata.icc.empty(), !c.profile);
        cv::Mat expected = photo;
        if (c.size != photo.size())
            cv::rotate(photo, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
        cv::Mat eight = loaded.pixels;
        if (deep) {
            // Ten bits spread over 16 fall between the 8-bit levels (multiples of 257) that a
            // picture read at 8 bits and widened would have.
            const int between = static_cast<int>(
                std::count_if(loaded.pixels.begin<cv::Vec3w>(), loaded.pixels.end<cv::Vec3w>(),
                              [](const cv::Vec3w& p) { return p[1] % 257 != 0; }));
            EXPECT_GT(between, static_cast<int>(loaded.pixels.total()) / 2);
            loaded.pixels.convertTo(eight, CV_8U, 1.0 / 257.0);
        }
        double worst = cv::norm(eight, expected, cv::NORM_INF);
        EXPECT_LE(worst, 3) << "lossless files decode to their source within rounding";

        // Cut in half: refused with a reason, never half a picture.
        std::vector<unsigned char> bytes = vtest::ReadBytes(file);
        bytes.resize(bytes.size() / 2);
        const fs::path cut = m_folder / ("cut" + file.extension().string());
        vtest::WriteBytes(cut, bytes);
        error.clear();
        EXPECT_TRUE(LoadImageFile(Wide(cut), error).pixels.empty());
        EXPECT_FALSE(error.empty());
    }

    // A file that declares a picture far larger than it could hold is refused before decoding.
    Shell("heif-enc -q 50 " + in + " -o '" + out.string() + ".heic'");
    std::vector<unsigned char> bomb = vtest::ReadBytes(out.string() + ".heic");
    const std::string ispe = "ispe";
    int patched = 0;
    for (auto at = bomb.begin();
         (at = std::search(at, bomb.end(), ispe.begin(), ispe.end())) != bomb.end(); ++at) {
        const size_t size = static_cast<size_t>(at - bomb.begin()) + 8; // after version and flags
        for (size_t i = 0; i < 8 && size + i < bomb.size(); ++i)
            bomb[size + i] = i % 4 == 2 ? 0x75 : i % 4 == 3 ? 0x30 : 0; // 30000 x 30000
        ++patched;
    }
    ASSERT_GT(patched, 0);
    vtest::WriteBytes(m_folder / "bomb.heic", bomb);
    std::string error;
    EXPECT_TRUE(LoadImageFile(Wide(m_folder / "bomb.heic"), error).pixels.empty());
    EXPECT_EQ(error, "The image is too large to open (30000 \u00D7 30000).");
}

// JPEG XL files open as the other formats do: upright, with their alpha, their profile and the
// EXIF a transcoded camera JPEG keeps; a damaged one is refused with a reason.
TEST_F(PhotoMetadataTest, JpegXlOpens) {
    const cv::Mat photo = vtest::PhotoLike(48, 32, 4);
    cv::Mat bgr, grey;
    cv::cvtColor(photo, bgr, cv::COLOR_BGRA2BGR);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::imwrite((m_folder / "rgba.png").string(), photo);
    cv::imwrite((m_folder / "grey.png").string(), grey);
    const fs::path camera = CameraJpeg(1);
    struct Case {
        const char* name;
        std::string command;
        cv::Mat expected; // exact: lossless; empty: only the size is known
        bool profile;
        bool exif;
    };
    const std::string out = (m_folder / "out.jxl").string();
    const Case cases[] = {
        {"lossless with alpha",
         "cjxl -d 0 '" + (m_folder / "rgba.png").string() + "' '" + out + "'", photo, false, false},
        {"lossless grey", "cjxl -d 0 '" + (m_folder / "grey.png").string() + "' '" + out + "'",
         [&] {
             cv::Mat spread;
             cv::cvtColor(grey, spread, cv::COLOR_GRAY2BGR);
             return spread;
         }(),
         false, false},
        {"a camera JPEG transcoded", "cjxl '" + camera.string() + "' '" + out + "'", cv::Mat(),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell(c.command);
        std::string error;
        const ImageFile loaded = LoadImageFile(Wide(out), error);
        ASSERT_FALSE(loaded.pixels.empty()) << error;
        EXPECT_EQ(loaded.format, ImageFormat::JpegXl);
        if (!c.expected.empty())
            EXPECT_TRUE(vtest::SameImage(loaded.pixels, c.expected));
        else
            EXPECT_EQ(loaded.pixels.size(), cv::Size(90, 60));
        EXPECT_EQ(loaded.metadata.icc,
                  c.profile ? vtest::ReadBytes(kAdobeRgb) : std::vector<unsigned char>());
        EXPECT_EQ(loaded.metadata.exif.empty(), !c.exif);

        std::vector<unsigned char> bytes = vtest::ReadBytes(out);
        bytes.resize(bytes.size() / 2);
        vtest::WriteBytes(m_folder / "cut.jxl", bytes);
        // libjxl says where in its sources it failed, on the terminal.
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(LoadImageFile(Wide(m_folder / "cut.jxl"), error).pixels.empty());
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(error, "The JPEG XL file is damaged.");
    }
}

// A save that must not replace keeps a file that appeared meanwhile, and files that a killed
// save left behind go once they are a day old.
TEST_F(PhotoMetadataTest, NoReplaceAtTheRenameAndStaleTemporariesRemoved) {
    const fs::path target = m_folder / "out.png";
    vtest::WriteBytes(target, {1, 2, 3});
    EXPECT_EQ(ReplaceFileContents(target.string(), {4, 5, 6}, false), EEXIST);
    EXPECT_EQ(vtest::ReadBytes(target), (std::vector<unsigned char>{1, 2, 3}));
    std::string error;
    EXPECT_EQ(SaveImageFile(Wide(target), vtest::PhotoLike(8, 8), {},
                            SaveOptions{95, true, "", false}, error),
              SaveStatus::Exists);
    EXPECT_EQ(vtest::ReadBytes(target), (std::vector<unsigned char>{1, 2, 3}));

    const fs::path stale = m_folder / ".vastelle-0123abcd-photo.png.part";
    const fs::path fresh = m_folder / ".vastelle-89abcdef-photo.png.part";
    // Old, but of names a save never makes: upper-case digits, no name, a name longer than
    // the 200 bytes a save keeps of it, another order.
    const std::vector<fs::path> notOurs = {
        m_folder / ".photo.png.0123abcd.part", m_folder / ".vastelle-0123ABCD-photo.png.part",
        m_folder / ".vastelle-0123abcd-.part",
        m_folder / (".vastelle-0123abcd-" + std::string(201, 'n') + ".part")};
    vtest::WriteBytes(stale, {0});
    vtest::WriteBytes(fresh, {0});
    const time_t twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
    const utimbuf old{twoDaysAgo, twoDaysAgo};
    ASSERT_EQ(::utime(stale.c_str(), &old), 0);
    for (const fs::path& file : notOurs) {
        vtest::WriteBytes(file, {0});
        ASSERT_EQ(::utime(file.c_str(), &old), 0);
    }
    EXPECT_EQ(ReplaceFileContents((m_folder / "new.png").string(), {7}), 0);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(fresh));
    for (const fs::path& file : notOurs)
        EXPECT_TRUE(fs::exists(file)) << file;
}

} // namespace
