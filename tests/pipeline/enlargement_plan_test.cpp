// The plan of one file's enlargement, made without pixels: sizes, the network chosen for a kind,
// names, formats and the memory it needs, as tables of cases.
#include "pipeline/enlargement_plan.h"
#include "pipeline/memory_need.h"
#include "platform/codepage.h"
#include "tests/support/cstring_print.h"

#include <gtest/gtest.h>

namespace {

// Builds a catalogue entry from strings alone, so no network file has to exist. Model("fsrcnn", 4,
// "-jpeg") gets the path /m/FSRCNN_x4-jpeg.pb. The suffix goes into the path only: a variant has
// the same algorithm, scale and label as the plain model, and the path alone tells them apart.
ModelInfo Model(const std::string& kind, int scale, const std::string& suffix = "") {
    ModelInfo model;
    model.algorithm = kind;
    model.scale = scale;
    model.label = ModelLabel(kind, scale);
    model.path = WidePath("/m/" + Utf16ToUtf8(ModelDisplayName(kind).Str()) + "_x" +
                          std::to_string(scale) + suffix + ".pb");
    return model;
}

// The models the planner may choose from. FSRCNN goes up to 8 but EDSR stops at 4, and the refusal
// of EDSR at 5 times rests on that gap.
std::vector<ModelInfo> Catalogue() {
    std::vector<ModelInfo> models;
    for (int scale : {2, 3, 4, 8})
        models.push_back(Model("fsrcnn", scale));
    // Same kind and scale as the plain x4 above, so that a choice by kind has a wrong candidate to
    // avoid.
    models.push_back(Model("fsrcnn", 4, "-jpeg"));
    for (int scale : {2, 3, 4})
        models.push_back(Model("edsr", scale));
    return models;
}

// Each case goes from a request to the network's scale, the final size and the label. The size is
// written as factor, width, height, with 0 for what is not asked; an empty one means the model's
// own scale, or 4 for a kind alone.
TEST(EnlargementPlan, SizesNetworksAndNames) {
    const struct {
        const char* what;
        int width, height;
        std::string kind; // a kind alone; else the model below
        int modelScale;
        SizeRequest size;
        // Not always the smallest scale that would do: FSRCNN at 1.5 is expected to run x4, and
        // EDSR at 2.5 to run x3.
        int networkScale;
        // Sides are rounded to the nearest pixel: 301 × 201 at 1.5 is 451.5 × 301.5, so 452 × 302.
        // In a box the smaller ratio counts: 1000 × 750 in 3840 × 2160 gives 3.84 and 2.88, so
        // 2880 × 2160.
        cv::Size result;
        // The label repeats the size as asked, not as made: the box 3840 × 2160 keeps those
        // numbers although the picture comes out 2880 × 2160.
        const char* label;
    } cases[] = {
        {"the model's own scale", 300, 200, "", 4, {}, 4, {1200, 800}, "FSRCNN_x4"},
        {"a factor below it", 300, 200, "", 4, {2.5, 0, 0}, 4, {750, 500}, "FSRCNN_x2.5"},
        {"the same size, cleaner", 300, 200, "fsrcnn", 0, {1, 0, 0}, 2, {300, 200}, "FSRCNN_x1"},
        {"1.5: FSRCNN x4 measures better",
         301,
         201,
         "fsrcnn",
         0,
         {1.5, 0, 0},
         4,
         {452, 302},
         "FSRCNN_x1.5"},
        {"2.5: FSRCNN x4 measures better",
         300,
         200,
         "fsrcnn",
         0,
         {2.5, 0, 0},
         4,
         {750, 500},
         "FSRCNN_x2.5"},
        {"2.5: EDSR x3 measures better",
         300,
         200,
         "edsr",
         0,
         {2.5, 0, 0},
         3,
         {750, 500},
         "EDSR_x2.5"},
        {"a factor above every scale but 8",
         100,
         100,
         "fsrcnn",
         0,
         {5.5, 0, 0},
         8,
         {550, 550},
         "FSRCNN_x5.5"},
        {"a kind alone, no size", 100, 50, "edsr", 0, {}, 4, {400, 200}, "EDSR_x4"},
        {"a width", 1000, 750, "edsr", 0, {0, 3840, 0}, 4, {3840, 2880}, "EDSR_w3840"},
        {"a height", 1000, 750, "fsrcnn", 0, {0, 0, 1500}, 4, {2000, 1500}, "FSRCNN_h1500"},
        {"a box: the height limits",
         1000,
         750,
         "fsrcnn",
         0,
         {0, 3840, 2160},
         4,
         {2880, 2160},
         "FSRCNN_3840x2160"},
        // clang-format off
        {"a box: the width limits", 750, 1000, "fsrcnn", 0, {0, 1500, 4000}, 4, {1500, 2000},
         "FSRCNN_1500x4000"},
        // clang-format on
        {"a width that rounds the other side", 3, 2, "", 4, {0, 10, 0}, 4, {10, 7}, "FSRCNN_w10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnlargeRequest request;
        request.source = {c.width, c.height, false, ImageFormat::Jpeg};
        request.kind = c.kind;
        // A kind leaves the choice of network to the planner; without one the request must carry
        // the model itself.
        if (c.kind.empty())
            request.model = Model("fsrcnn", c.modelScale);
        request.size = c.size;
        EnlargePlan plan;
        std::string error;
        // Fatal on purpose of the checks below, which read a plan that is filled in only on
        // success; a failure here also ends the remaining cases.
        ASSERT_TRUE(PlanEnlargement(request, Catalogue(), plan, error)) << error;
        EXPECT_EQ(plan.model.scale, c.networkScale);
        // The network can only multiply the source by its whole scale; any other size is reached
        // by resampling afterwards. At factor 1 a 300 × 200 picture becomes 600 × 400 first and is
        // then brought back.
        EXPECT_EQ(plan.networkSize, cv::Size(c.width * c.networkScale, c.height * c.networkScale));
        EXPECT_EQ(plan.finalSize, c.result);
        EXPECT_EQ(plan.Resamples(), plan.finalSize != plan.networkSize);
        EXPECT_EQ(ResultLabelInFileName(plan), WidePath(c.label));
        // Known before the picture is read: the name the command line plans with.
        EXPECT_EQ(ResultLabelInFileName(c.kind.empty() ? "fsrcnn" : c.kind, c.size,
                                        c.kind.empty() ? c.modelScale : DefaultScale()),
                  WidePath(c.label));
        // The round trip: a name built from the label must be recognised as a result's name, so
        // the writer and the recogniser of names have to change together.
        EXPECT_TRUE(
            HasResultName(ResultFileName(u"/p/cat.jpg", ResultLabelInFileName(plan), plan.format)));
    }
}

// The catalogue holds two FSRCNN models of scale 4, and a request by kind must settle on the plain
// one.
TEST(EnlargementPlan, AKindAloneNeverTakesAVariant) {
    EnlargeRequest request;
    request.source = {100, 100, false, ImageFormat::Png};
    request.kind = "fsrcnn";
    request.size.factor = 4;
    EnlargePlan plan;
    std::string error;
    ASSERT_TRUE(PlanEnlargement(request, Catalogue(), plan, error)) << error;
    // Only the path can show which was taken, since label, algorithm and scale are equal for both.
    EXPECT_EQ(plan.model.path, u"/m/FSRCNN_x4.pb");
    // The variant, chosen by its file, names its results apart from the plain file's.
    request.kind.clear();
    // With the kind cleared the model named here decides, and the suffix in its file name has to
    // reach the label.
    request.model = Model("fsrcnn", 4, "-jpeg");
    request.size.factor = 2.5;
    ASSERT_TRUE(PlanEnlargement(request, Catalogue(), plan, error)) << error;
    EXPECT_EQ(ResultLabelInFileName(plan), u"FSRCNN_x2.5-jpeg");
    // The overload that works without a plan takes the variant without its hyphen and must give
    // the same label as the plan does.
    EXPECT_EQ(ResultLabelInFileName("fsrcnn", request.size, 4, "jpeg"), u"FSRCNN_x2.5-jpeg");
}

TEST(EnlargementPlan, SizesThatCannotBeMadeSayWhy) {
    const struct {
        std::string kind;
        int modelScale;
        SizeRequest size;
        // A part of the message, looked for anywhere in it, so the wording around it may change
        // freely.
        const char* says;
    } cases[] = {
        {"", 2, {3, 0, 0}, "FSRCNN \u00D72 enlarges 2 times; 3 times needs a model of a larger"},
        {"edsr", 0, {5, 0, 0}, "No EDSR model enlarges 5 times or more."},
        {"fsrcnn", 0, {0, 500, 0}, "The picture is 1000 \u00D7 750 already; 500 \u00D7 375 would"},
        {"fsrcnn", 0, {0, 3000, 700}, "would make it smaller"},
        {"fsrcnn", 0, {0, 9000, 0}, "9000 \u00D7 6750 is 9.0 times the picture's 1000 \u00D7 750"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        EnlargeRequest request;
        request.source = {1000, 750, false, ImageFormat::Jpeg};
        request.kind = c.kind;
        // Set even where a kind is given, then with scale 0. The kind takes precedence: the second
        // case must complain of EDSR although this model is FSRCNN.
        request.model = Model("fsrcnn", c.modelScale);
        request.size = c.size;
        EnlargePlan plan;
        std::string error;
        EXPECT_FALSE(PlanEnlargement(request, Catalogue(), plan, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A factor runs from 1 to 8, may start with x or ×, and is rounded to hundredths, so 3.254 becomes
// 3.25. The whole text has to be a plain decimal number: an exponent, a sign, nan or a trailing
// space refuses it.
TEST(EnlargementPlan, FactorsAsTyped) {
    const struct {
        const char* text;
        bool ok;
        double factor;
        const char* written;
    } cases[] = {
        {"2.5", true, 2.5, "2.5"},
        {"x1.5", true, 1.5, "1.5"},
        {"\u00D73", true, 3, "3"},
        {"1", true, 1, "1"},
        {"8", true, 8, "8"},
        {"3.254", true, 3.25, "3.25"},
        {"2.50", true, 2.5, "2.5"},
        {"0.5", false, 0, ""},
        {"8.01", false, 0, ""},
        {"", false, 0, ""},
        {".", false, 0, ""},
        {"2..5", false, 0, ""},
        {"-2", false, 0, ""},
        {"2e0", false, 0, ""},
        {"nan", false, 0, ""},
        {"1.5 ", false, 0, ""},
        {"99999999999999999", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        double factor = 0;
        EXPECT_EQ(ParseFactor(c.text, factor), c.ok);
        // The value is checked only after success; what a refused text leaves in it is not part of
        // the contract tested here.
        if (c.ok) {
            EXPECT_DOUBLE_EQ(factor, c.factor);
            EXPECT_EQ(FactorText(factor), c.written);
        }
    }
}

// A result's name needs a stem, an underscore, a known network name in its exact case, and a size:
// x with a factor, w or h with digits, or both sides of a box. A variant may follow a hyphen, but
// an empty one or -JPEG9 is refused.
TEST(EnlargementPlan, ResultNamesAreKnownAgain) {
    const struct {
        const char16_t* name;
        bool ours;
    } cases[] = {
        {u"cat_FSRCNN_x4.jpg", true},        {u"cat_EDSR_x2.5.png", true},
        {u"cat_EDSR_w3840.jpg", true},       {u"cat_LapSRN_h2160.tif", true},
        {u"cat_ESPCN_3840x2160.webp", true}, {u"a_b_FSRCNN_x1.png", true},
        {u"cat_FSRCNN_x4-jpeg.jpg", true},   {u"cat_EDSR_x2.5-jpeg.png", true},
        {u"cat_FSRCNN_x4-.jpg", false},      {u"cat_FSRCNN_x4-JPEG9.jpg", false},
        {u"cat_fsrcnn_x4.jpg", false},       {u"cat_FSRCNN_x9.jpg", false},
        {u"cat_FSRCNN_4.jpg", false},        {u"FSRCNN_x4.jpg", false},
        {u"cat_NET_x4.jpg", false},          {u"cat_EDSR_wide.jpg", false},
        {u"cat_EDSR_x.jpg", false},          {u"cat_EDSR_3840x.jpg", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasResultName(c.name), c.ours) << Utf16ToUtf8(c.name);
}

// The stem keeps every dot and byte of its own; the format gives the extension.
TEST(EnlargementPlan, ResultFileNames) {
    // The expected names carry no folder. Only the forward slash separates folders, so a backslash
    // stays in the stem. A leading dot starts no extension: .png is all stem. The unpaired
    // surrogate \xDCE9 must pass through unchanged, and a path ending in a slash leaves an empty
    // stem.
    const struct {
        const char16_t* source;
        ImageFormat format;
        const char16_t* name;
    } cases[] = {
        {u"/tmp/cat.jpg", ImageFormat::Jpeg, u"cat_EDSR_x2.jpg"},
        {u"/tmp/photo.final.tif", ImageFormat::Tiff, u"photo.final_EDSR_x2.tif"},
        {u"/tmp/.png", ImageFormat::Bmp, u".png_EDSR_x2.bmp"},
        {u"/tmp/.hidden", ImageFormat::Png, u".hidden_EDSR_x2.png"},
        {u"/tmp/a\\b.png", ImageFormat::Webp, u"a\\b_EDSR_x2.webp"},
        {u"C:\\pics\\cat.jpg", ImageFormat::Png, u"C:\\pics\\cat_EDSR_x2.png"},
        {u"/tmp/caf\xDCE9.png", ImageFormat::Jpeg, u"caf\xDCE9_EDSR_x2.jpg"},
        {u"/tmp/dir/", ImageFormat::Png, u"_EDSR_x2.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResultFileName(c.source, u"EDSR_x2", c.format), CString(c.name))
            << Utf16ToUtf8(c.source);
}

// A source format is kept where it can be written with the picture's transparency. Otherwise the
// result is JPEG, or PNG when there is alpha to keep, which is why BMP with alpha turns into PNG.
TEST(EnlargementPlan, TheFormatFollowsTheSource) {
    const struct {
        ImageFormat source;
        bool alpha;
        ImageFormat output;
    } cases[] = {
        {ImageFormat::Jpeg, false, ImageFormat::Jpeg},
        {ImageFormat::Png, false, ImageFormat::Png},
        {ImageFormat::Png, true, ImageFormat::Png},
        {ImageFormat::Webp, true, ImageFormat::Webp},
        {ImageFormat::Tiff, true, ImageFormat::Tiff},
        {ImageFormat::Bmp, false, ImageFormat::Bmp},
        {ImageFormat::Bmp, true, ImageFormat::Png},
        {ImageFormat::Heif, false, ImageFormat::Jpeg},
        {ImageFormat::Avif, true, ImageFormat::Png},
        {ImageFormat::OpenExr, false, ImageFormat::Jpeg},
        {ImageFormat::Jpeg2000, false, ImageFormat::Jpeg},
        {ImageFormat::Unknown, true, ImageFormat::Png},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OutputFormatFor(c.source, c.alpha), c.output)
            << FormatInfo(c.source).name << (c.alpha ? " with alpha" : "");

    // A format named wins, whatever the source.
    EnlargeRequest request;
    request.source = {10, 10, true, ImageFormat::Png};
    request.model = Model("fsrcnn", 2);
    request.format = ImageFormat::Jpeg;
    EnlargePlan plan;
    std::string error;
    ASSERT_TRUE(PlanEnlargement(request, Catalogue(), plan, error));
    EXPECT_EQ(plan.format, ImageFormat::Jpeg);
    // The channels follow the source, not the format: the plan still carries alpha although JPEG
    // was asked for and cannot store it.
    EXPECT_EQ(plan.channels, 4);
}

// A 12-megapixel phone photo at x4 needs about a gigabyte (with JPEG output 0.73 measured on two
// cores, 1.07 on fifteen, whose lanes hold a tile each): refused only where that is not
// available, or above a limit given.
TEST(EnlargementPlan, MemoryNeededAgainstAvailable) {
    EnlargeRequest request;
    request.source = {4000, 3000, false, ImageFormat::Jpeg};
    request.model = Model("fsrcnn", 4);
    EnlargePlan plan;
    std::string error;
    ASSERT_TRUE(PlanEnlargement(request, Catalogue(), plan, error));
    // The second argument says whether a window's view copies are counted; false is the command
    // line's need.
    const double needed = NeededBytes(plan, false);
    EXPECT_GT(needed, 0.7e9);
    EXPECT_LT(needed, 1.5e9);
    // The window holds the view's two copies besides; for a picture with transparency two of
    // each (over the checkerboard's two colours), 8 bytes a pixel more.
    EXPECT_GT(NeededBytes(plan, true), needed);
    EnlargeRequest clear = request;
    clear.source.hasAlpha = true;
    clear.source.format = ImageFormat::Png;
    EnlargePlan clearPlan;
    ASSERT_TRUE(PlanEnlargement(clear, Catalogue(), clearPlan, error));
    // At 16000 × 12000 the 8 extra bytes a pixel come to about 1.5 GB.
    EXPECT_GT(NeededBytes(clearPlan, true) - NeededBytes(plan, true), 8 * 192e6);
    // The arguments are the bytes available and a limit in megapixels, where 0 means none was
    // given and memory decides.
    EXPECT_TRUE(FitsLimit(plan, 24e9, 0));
    EXPECT_FALSE(FitsLimit(plan, 0.5e9, 0));
    EXPECT_TRUE(FitsLimit(plan, 0.5e9, 200)); // the limit given decides
    // 192 megapixels exceed 150, so plentiful memory does not help.
    EXPECT_FALSE(FitsLimit(plan, 24e9, 150));
    EXPECT_EQ(MemoryRefusal(plan, 0.5e9, 0),
              "The result will be about 192 megapixels (16000 \u00D7 12000) and needs about " +
                  MemoryText(needed) +
                  "; 500 MB available; refused (--max-megapixels raises "
                  "the limit).");
    // With a limit given the message speaks of the limit alone, so the 0 bytes available do not
    // appear in it.
    EXPECT_EQ(MemoryRefusal(plan, 0, 150), "The result will be about 192 megapixels (16000 "
                                           "\u00D7 12000), above --max-megapixels 150; refused.");
    // A reduction holds the final picture besides the network's.
    request.size.factor = 2.5;
    // The network still makes 16000 × 12000; the reduction to 10000 × 7500 adds 75 megapixels on
    // top.
    EnlargePlan reduced;
    ASSERT_TRUE(PlanEnlargement(request, Catalogue(), reduced, error));
    EXPECT_GT(NeededBytes(reduced, false), needed);
    EXPECT_GT(AvailableBytes(), 0); // /proc/meminfo answers here
}

// Units are decimal, and the text never goes below 1 MB, even for 0. Gigabytes show one decimal
// below 10 and none above, so 2.74e9 reads 2.7 GB and 19.2e9 reads 19 GB.
TEST(EnlargementPlan, MemoryInWords) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {{0, "1 MB"},        {750e6, "750 MB"}, {994e6, "994 MB"},
                 {2.74e9, "2.7 GB"}, {19.2e9, "19 GB"}, {9.9e9, "9.9 GB"}};
    for (const auto& c : cases)
        EXPECT_EQ(MemoryText(c.bytes), c.text) << c.bytes;
}

} // namespace
