// The model catalogue: which file names name a model, the models folder beside the executable,
// and the scan of that folder, sorted, with labels and the default entry.
#include "models/model_catalogue.h"
#include "models/model_costs.h"

#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::TempFolder;

// A file that is not a network: the catalogue goes by names only.
void Touch(const TempFolder& folder, const std::string& name) {
    std::ofstream(folder / name) << "not a network";
}

// CString holds UTF-16; comparing as UTF-8 lets the tests use plain string literals and print
// readable failures.
std::string Narrow(const CString& text) {
    return Utf16ToUtf8(text.Str());
}
CString Wide(const std::string& text) {
    return CString(Utf8ToUtf16(text));
}

// Keeps the list's order and its repeats, so one comparison checks sorting, filtering and count
// together.
std::vector<std::string> Labels(const std::vector<ModelInfo>& models) {
    std::vector<std::string> labels;
    for (const ModelInfo& model : models)
        labels.push_back(Narrow(model.label));
    return labels;
}

// The kind and scale are compared only for accepted names; in refused rows they are fillers.
struct NameCase {
    const char* path;
    bool accepted;
    const char* algorithm;
    int32_t scale;
};

TEST(ParseModelFileName, NameRules) {
    const NameCase cases[] = {
        {"/app/models/FSRCNN_x4.pb", true, "fsrcnn", 4},
        {"/app/models/fsrcnn-x4-custom.pb", true, "fsrcnn", 4},
        {"/app/models/EDSR_x4.tar.pb", true, "edsr", 4},
        {"/app/models/EDSR_x08.pb", true, "edsr", 8},
        {"/app/models/edsr_x2.pb", true, "edsr", 2},
        {"/app/models/LapSRN_x3.pb", true, "lapsrn", 3},
        {"/app/models/eSpCn-x2anything at all.pb", true, "espcn", 2},
        {"/app/models/FSRCNN_x4-jpeg.pb", true, "fsrcnn", 4},
        {"/opt/models/ESPCN_x2.pb", true, "espcn", 2},
        {"FSRCNN_x2.pb", true, "fsrcnn", 2},
        // Only the file name counts, whatever the folders are called.
        {"/EDSR_x2.pb/junk.pb", false, "", 0},
        {"/app/models\\EDSR_x2.pb", false, "", 0}, // a backslash is part of the name
        {"/app/models/EDSR_X4.pb", false, "", 0},
        {"/app/models/FSRCNN-small_x2.pb", false, "", 0},
        {"/app/models/my_EDSR_x4.pb", false, "", 0},
        {"/app/models/SRGAN_x4.pb", false, "", 0},
        {"/app/models/EDSR_x1.pb", false, "", 0},
        {"/app/models/EDSR_x9.pb", false, "", 0},
        {"/app/models/LapSRN_x16.pb", false, "", 0},
        {"/app/models/EDSR_x.pb", false, "", 0},
        {"/app/models/EDSR__x2.pb", false, "", 0},
        {"/app/models/ EDSR_x2.pb", false, "", 0},
        {"/app/models/.pb", false, "", 0},
        {"/app/models/EDSR_x999999999999.pb", false, "", 0},
        {"/app/models/EDSR_x4294967298.pb", false, "", 0},
        {"/app/models/ÉDSR_x2.pb", false, "", 0},
        {"/app/models/EDSR_x٢.pb", false, "", 0},
        // Anything may follow the digits but a line break.
        {"/app/models/EDSR_x2\tx.pb", true, "edsr", 2},
        {"/app/models/EDSR_x2\n.pb", false, "", 0},
        {"/app/models/EDSR_x2 \r.pb", false, "", 0},
        {"/app/models/EDSR_x\n2.pb", false, "", 0},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        std::string algorithm;
        int32_t scale = 0;
        ASSERT_EQ(ParseModelFileName(Wide(c.path), algorithm, scale), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(algorithm, c.algorithm);
            EXPECT_EQ(scale, c.scale);
        }
    }
}

TEST(ParseModelFileName, StemWithoutExtension) {
    // The rules look at the stem only; the extension is ScanModels' business.
    std::string algorithm;
    int32_t scale = 0;
    // No extension and a foreign one are both accepted, but a dot in front is not skipped to reach
    // the kind behind it.
    EXPECT_TRUE(ParseModelFileName(u"models/EDSR_x2", algorithm, scale));
    EXPECT_TRUE(ParseModelFileName(u"models/EDSR_x2.onnx", algorithm, scale));
    EXPECT_FALSE(ParseModelFileName(u"models/.EDSR_x2", algorithm, scale));
}

// Names far longer than a file system allows, as -m may give them: read, never a crash.
TEST(ParseModelFileName, VeryLongNames) {
    const std::string letters(100000, 'a');
    // The scale is judged by value, not by how many digits it has: 100000 zeros and a 4 is still
    // 4, while 100000 nines exceed every integer type and must be refused without overflowing. The
    // final line break, after 100000 harmless letters, shows that the rest of the name is read to
    // its end.
    const struct {
        std::string stem;
        bool accepted;
        int32_t scale;
    } cases[] = {
        {letters, false, 0},
        {letters + "_x2", false, 0},
        {"EDSR_x2" + letters, true, 2},
        {"EDSR_x" + std::string(100000, '0') + "4", true, 4},
        {"EDSR_x" + std::string(100000, '9'), false, 0},
        {"EDSR_x2" + letters + "\n", false, 0},
    };
    for (const auto& c : cases) {
        // Only the start of the stem and its length go into the trace, or a failure would print
        // 100000 characters.
        SCOPED_TRACE(c.stem.substr(0, 12) + "... of " + std::to_string(c.stem.size()));
        std::string algorithm;
        int32_t scale = 0;
        ASSERT_EQ(ParseModelFileName(Wide("/app/models/" + c.stem + ".pb"), algorithm, scale),
                  c.accepted);
        if (c.accepted) {
            EXPECT_EQ(algorithm, "edsr");
            EXPECT_EQ(scale, c.scale);
        }
    }
}

// The rules as a regular expression read them before they were scanned by hand: every name built
// from these pieces is judged the same, with the same kind and scale.
TEST(ParseModelFileName, SameJudgementAsTheRegularExpression) {
    // Each stem takes one piece from every row, which makes 8 x 8 x 4 x 7 x 9 = 16128 names. No
    // piece holds a slash or a dot, so the whole stem reaches the rules. The last piece is a
    // Unicode line separator in UTF-8, which the expression, working on bytes, does not treat as a
    // line break.
    const std::vector<std::vector<std::string>> pieces = {
        {"", "EDSR", "eSpCn", "fsrcnn", "LapSRN", "Z", "ÉDSR", "1"},             // kind
        {"", "-", "_", "__", "_-", " ", ":", "x"},                               // joint
        {"", "x", "X", "xx"},                                                    // the x
        {"", "2", "08", "9", "16", "4294967298", "\xd9\xa2"},                    // scale
        {"", "x", "-custom", " any", "\n", "\r", "a\rb", "\t", "\xe2\x80\xa8"}}; // rest
    // Starts with one empty stem, not with none: each round extends what is there, and extending
    // an empty list would leave it empty. The list grows from 1 to 8, 64, 256, 1792 and 16128.
    std::vector<std::string> stems = {""};
    for (const std::vector<std::string>& choices : pieces) {
        std::vector<std::string> longer;
        for (const std::string& stem : stems)
            for (const std::string& piece : choices)
                longer.push_back(stem + piece);
        stems.swap(longer);
    }

    // In this grammar the dot matches neither \n nor \r, which is where the rule about line breaks
    // comes from.
    const std::regex rules("([A-Za-z]+)[-_]x(\\d+).*", std::regex::ECMAScript);
    int accepted = 0;
    for (const std::string& stem : stems) {
        SCOPED_TRACE(stem);
        std::smatch match;
        bool matched = std::regex_match(stem, match, rules);
        std::string kind;
        int32_t scale = 0;
        if (matched) {
            for (char ch : match[1].str())
                kind += static_cast<char>(std::tolower(ch));
            // Twelve digits always fit a long long, so stoll cannot throw for size. Anything above
            // INT32_MAX becomes -1 instead of wrapping, so 4294967298 is out of range and not 2.
            long long value = std::stoll(match[2].str().substr(0, 12));
            scale = static_cast<int32_t>(value > INT32_MAX ? -1 : value);
        }
        bool known = kind == "edsr" || kind == "espcn" || kind == "fsrcnn" || kind == "lapsrn";
        bool expected = matched && known && scale >= 2 && scale <= 8;

        // Values no name can produce, so the checks below can tell an output that was left alone
        // from one that was written.
        std::string algorithm = "unset";
        int32_t parsed = -7;
        ASSERT_EQ(ParseModelFileName(Wide("/m/" + stem), algorithm, parsed), expected);
        // Whatever the name matched is reported, as before, even when refused.
        EXPECT_EQ(algorithm, matched ? kind : "unset");
        // A name such as Z_x9 is refused, yet must still report z and 9; a name that does not fit
        // the pattern must leave both outputs as they were.
        EXPECT_EQ(parsed, matched ? scale : -7);
        accepted += expected;
    }
    // Two judges that refuse everything would agree on every name, so at least one accepted name
    // is needed for the comparison to mean something.
    EXPECT_GT(accepted, 0);
}

TEST(ModelDisplayName, Keys) {
    // The keys are the lower-case kinds that ParseModelFileName reports. LapSRN is the one whose
    // display form is not simply the key in capitals.
    EXPECT_EQ(Narrow(ModelDisplayName("edsr")), "EDSR");
    EXPECT_EQ(Narrow(ModelDisplayName("espcn")), "ESPCN");
    EXPECT_EQ(Narrow(ModelDisplayName("fsrcnn")), "FSRCNN");
    EXPECT_EQ(Narrow(ModelDisplayName("lapsrn")), "LapSRN");
}

TEST(ScanModels, SortedWhateverTheListingOrder) {
    const std::vector<std::string> names = {"EDSR_x4.pb",   "ESPCN_x2.pb",  "EDSR_x2.pb",
                                            "LapSRN_x8.pb", "FSRCNN_x3.pb", "FSRCNN_x2.pb"};
    // Sorted by kind first and by scale within a kind, whatever order the files were made in.
    const std::vector<std::string> expected = {"EDSR ×2",   "EDSR ×4",   "ESPCN ×2",
                                               "FSRCNN ×2", "FSRCNN ×3", "LapSRN ×8"};
    // Created forwards in one folder and backwards in another, so the listings differ.
    TempFolder forwards, backwards;
    for (size_t i = 0; i < names.size(); ++i) {
        Touch(forwards, names[i]);
        // Takes the names from the far end: with six names, i = 0 creates the last one, i = 5 the
        // first.
        Touch(backwards, names[names.size() - 1 - i]);
    }
    EXPECT_EQ(Labels(ScanModels(Wide(forwards.path().string()))), expected);
    EXPECT_EQ(Labels(ScanModels(Wide(backwards.path().string()))), expected);
}

TEST(ScanModels, EntryFields) {
    TempFolder folder;
    Touch(folder, "fsrcnn-x4-custom.pb");
    Touch(folder, "LapSRN_x3 größer.pb");
    CString path = Wide(folder.path().string());

    std::vector<ModelInfo> models = ScanModels(path);
    ASSERT_EQ(models.size(), 2u);
    // The path is the folder as it was given, a slash and the file's name, with the name's
    // spelling and case untouched.
    EXPECT_EQ(models[0].path, path + u"/fsrcnn-x4-custom.pb");
    EXPECT_EQ(models[0].algorithm, "fsrcnn");
    EXPECT_EQ(models[0].scale, 4);
    // The label is made from the kind and scale alone, so "custom" in the file name does not show.
    EXPECT_EQ(models[0].label, CString(u"FSRCNN ×4"));
    EXPECT_EQ(models[1].path, path + u"/LapSRN_x3 größer.pb");
    EXPECT_EQ(models[1].label, CString(u"LapSRN ×3"));
    // The non-ASCII name has to survive the way to UTF-16 and back byte for byte, or the model
    // would be listed but could not be opened.
    EXPECT_TRUE(fs::is_regular_file(NativePath(models[1].path)));
}

TEST(ScanModels, OnlyRegularFilesWithExactExtension) {
    TempFolder folder;
    Touch(folder, "EDSR_x2.pb");
    // The extension is compared with its case, unlike the kind in front of it.
    Touch(folder, "EDSR_x4.PB");
    Touch(folder, "EDSR_x3.pb.bak");
    Touch(folder, "EDSR_x3");
    Touch(folder, ".pb");
    Touch(folder, "EDSR_x999999999999.pb");
    Touch(folder, "SRGAN_x4.pb");
    // A folder named like a model is neither listed nor entered. The files put inside it and
    // inside "sub" have valid names, so a scan that went down into folders would add FSRCNN
    // entries to the list.
    fs::create_directory(folder.path() / "ESPCN_x2.pb");
    fs::create_directory(folder.path() / "sub");
    std::ofstream(folder.path() / "sub" / "FSRCNN_x2.pb") << "x";
    std::ofstream(folder.path() / "ESPCN_x2.pb" / "FSRCNN_x3.pb") << "x";

    // Links count by their target: a file counts, a folder and a dangling link do not.
    TempFolder elsewhere;
    // The target's own name names no model, so the link is judged by its own name and only the
    // kind of file is taken from the target.
    Touch(elsewhere, "target.bin");
    fs::create_symlink(elsewhere.path() / "target.bin", folder.path() / "LapSRN_x4.pb");
    fs::create_symlink(elsewhere.path(), folder.path() / "LapSRN_x2.pb");
    fs::create_symlink(elsewhere.path() / "missing.bin", folder.path() / "LapSRN_x8.pb");

    EXPECT_EQ(Labels(ScanModels(Wide(folder.path().string()))),
              (std::vector<std::string>{"EDSR ×2", "LapSRN ×4"}));
}

TEST(ScanModels, SameKindAndScaleStayTogether) {
    TempFolder folder;
    Touch(folder, "fsrcnn_x4_v2.pb");
    Touch(folder, "ESPCN_x4.pb");
    Touch(folder, "FSRCNN_x4.pb");
    Touch(folder, "FSRCNN_x3.pb");
    std::vector<ModelInfo> models = ScanModels(Wide(folder.path().string()));
    // Two files of the same kind and scale are both kept. Their order among themselves is not
    // tested, since their labels are equal.
    EXPECT_EQ(Labels(models),
              (std::vector<std::string>{"ESPCN ×4", "FSRCNN ×3", "FSRCNN ×4", "FSRCNN ×4"}));
}

// Only the ending the bundled variants use names one; any other ending is a plain model.
TEST(ModelVariantOf, OnlyTheJpegEnding) {
    const std::pair<const char*, const char*> cases[] = {
        {"/app/models/FSRCNN_x4-jpeg.pb", "jpeg"},
        {"/app/models/edsr-x2-JPEG.pb", "jpeg"},
        {"EDSR_x4-jpeg", "jpeg"},
        {"/app/models/FSRCNN_x4.pb", ""},
        {"/app/models/fsrcnn-x4-custom.pb", ""},
        {"/app/models/FSRCNN_x4_jpeg.pb", ""},
        {"/app/models/FSRCNN_x4-jpeg2.pb", ""},
        {"/app/models/FSRCNN_x44-jpeg.pb", "jpeg"},
        {"/app/models/SRGAN_x4-jpeg.pb", "jpeg"},
        {"/app/models/jpeg.pb", ""},
        {"/app/models/FSRCNN_x-jpeg.pb", ""},
        {"fsrcnn:4", ""},
    };
    for (const auto& [path, variant] : cases)
        EXPECT_EQ(ModelVariantOf(Wide(path)), variant) << path;
}

// The variant is listed apart from its plain file and says what it is for; the default and the
// plain file stay what they were, whatever order the folder lists its files in.
TEST(ScanModels, VariantBesideItsPlainFile) {
    const std::vector<std::string> names = {"FSRCNN_x4-jpeg.pb", "EDSR_x4.pb", "FSRCNN_x4.pb",
                                            "EDSR_x4-jpeg.pb", "FSRCNN_x2.pb"};
    const std::vector<std::string> expected = {"EDSR ×4", "EDSR ×4 for compressed photos",
                                               "FSRCNN ×2", "FSRCNN ×4",
                                               "FSRCNN ×4 for compressed photos"};
    TempFolder forwards, backwards;
    for (size_t i = 0; i < names.size(); ++i) {
        Touch(forwards, names[i]);
        Touch(backwards, names[names.size() - 1 - i]);
    }
    for (const TempFolder* folder : {&forwards, &backwards}) {
        const std::vector<ModelInfo> models = ScanModels(Wide(folder->path().string()));
        EXPECT_EQ(Labels(models), expected);
        ASSERT_EQ(models.size(), 5u);
        EXPECT_EQ(DefaultModelIndex(models), 3);
        EXPECT_EQ(models[4].algorithm, "fsrcnn");
        EXPECT_EQ(models[4].scale, 4);
    }
    // A variant alone is not the default.
    TempFolder alone;
    Touch(alone, "EDSR_x2.pb");
    Touch(alone, "FSRCNN_x4-jpeg.pb");
    EXPECT_EQ(DefaultModelIndex(ScanModels(Wide(alone.path().string()))), 0);
}

TEST(DefaultModelIndex, LastFsrcnnX4ElseFirst) {
    // Fills in only the kind and scale, so the choice must not depend on the path or label.
    auto model = [](const char* algorithm, int scale) {
        ModelInfo info;
        info.algorithm = algorithm;
        info.scale = scale;
        return info;
    };
    EXPECT_EQ(DefaultModelIndex({}), -1);
    // Here one entry has the right kind and another the right scale, but none has both, so the
    // first entry is the default.
    EXPECT_EQ(DefaultModelIndex({model("edsr", 2), model("fsrcnn", 2), model("lapsrn", 4)}), 0);
    // Entries 1 and 2 both fit, and the later one wins.
    EXPECT_EQ(DefaultModelIndex(
                  {model("edsr", 4), model("fsrcnn", 4), model("fsrcnn", 4), model("lapsrn", 4)}),
              2);
}

ModelInfo Model(const char* algorithm, int scale) {
    ModelInfo model;
    model.algorithm = algorithm;
    model.scale = scale;
    model.label = ModelLabel(algorithm, scale);
    return model;
}

// The estimate before a first run against runs timed with vastelle-cli on a 1000 x 750 photograph
// (12 megapixels of output) on the 15-core development machine, all cores and two: within 30 %.
TEST(ExpectedSeconds, TheTableScaledToTheCoresIsWithinThirtyPercentOfMeasuredRuns) {
    struct Run {
        const char* algorithm;
        int scale;
        int cores;
        double seconds;
    };
    const Run runs[] = {
        {"fsrcnn", 4, 15, 0.6}, {"lapsrn", 4, 15, 0.65}, {"edsr", 4, 15, 1.2},
        {"fsrcnn", 4, 2, 0.3},  {"lapsrn", 4, 2, 0.55},  {"edsr", 4, 2, 1.85},
    };
    for (const Run& run : runs) {
        const ModelCost* cost = FindModelCost(run.algorithm, run.scale);
        ASSERT_NE(cost, nullptr);
        const double said = ExpectedSeconds(*cost, run.cores, 12.0);
        EXPECT_NEAR(said / run.seconds, 1.0, 0.3)
            << run.algorithm << " x" << run.scale << " on " << run.cores << " cores: " << said;
    }
    // A large picture is done sooner on more cores; no cores at all counts as one.
    const ModelCost& edsr = *FindModelCost("edsr", 4);
    EXPECT_LT(ExpectedSeconds(edsr, 15, 100), ExpectedSeconds(edsr, 2, 100) / 1.8);
    EXPECT_EQ(ExpectedSeconds(edsr, 0, 100), ExpectedSeconds(edsr, 1, 100));
}

// The list's hints: each model's time on one picture against the default model's on it, as
// this machine runs them (a time measured here first, else the scaled table); "best" for the
// largest gain at a scale; a model of unknown time gets no speed word.
TEST(ModelListText, HintsFromTheTimesOnThisMachine) {
    struct Case {
        const char* algorithm;
        int scale;
        bool isDefault;
        const char16_t* text;
    };
    const Case fromTheTable[] = {
        {"fsrcnn", 4, true, u"FSRCNN \u00D74 \u2014 fast (default)"},
        {"fsrcnn", 4, false, u"FSRCNN \u00D74 \u2014 fast"},
        {"edsr", 4, false, u"EDSR \u00D74 \u2014 best, medium"},
        {"edsr", 8, false, u"EDSR \u00D78 \u2014 best, slow"},
        {"lapsrn", 4, false, u"LapSRN \u00D74 \u2014 fast"},
        {"espcn", 2, false, u"ESPCN \u00D72 \u2014 fast"},
        {"fsrcnn", 9, false, u"FSRCNN \u00D79"},
        {"fsrcnn", 9, true, u"FSRCNN \u00D79 \u2014 default"},
    };
    const ModelSpeeds table(2);
    for (const Case& c : fromTheTable)
        EXPECT_EQ(ModelListText(Model(c.algorithm, c.scale), c.isDefault, table), CString(c.text))
            << c.algorithm << " x" << c.scale;

    // Times kept from runs here (milliseconds per output megapixel) come first: EDSR x8 makes
    // four times the pixels of x4 and took longer on the same picture, so it is not called
    // faster; LapSRN x4 ran as fast as the default and is called so; a model of our own file
    // (no row) gets the word its run earned.
    const ModelSpeeds measured(2, [](const ModelInfo& model) {
        const std::map<CString, double> kept = {
            {ModelLabel("fsrcnn", 4), 50}, {ModelLabel("lapsrn", 4), 55},
            {ModelLabel("edsr", 4), 400},  {ModelLabel("edsr", 8), 150},
            {ModelLabel("fsrcnn", 9), 40},
        };
        const auto it = kept.find(model.label);
        return it == kept.end() ? 0.0 : it->second;
    });
    const Case fromRunsHere[] = {
        {"lapsrn", 4, false, u"LapSRN \u00D74 \u2014 fast"},
        {"edsr", 4, false, u"EDSR \u00D74 \u2014 best, medium"},
        {"edsr", 8, false, u"EDSR \u00D78 \u2014 best, slow"},
        {"fsrcnn", 9, false, u"FSRCNN \u00D79 \u2014 medium"},
    };
    for (const Case& c : fromRunsHere)
        EXPECT_EQ(ModelListText(Model(c.algorithm, c.scale), c.isDefault, measured),
                  CString(c.text))
            << c.algorithm << " x" << c.scale;

    // A variant is judged among the variants, on the inputs it is for.
    const struct {
        const char* file;
        const char16_t* text;
    } variants[] = {
        {"FSRCNN_x4-jpeg.pb", u"FSRCNN \u00D74 for compressed photos \u2014 fast"},
        {"EDSR_x4-jpeg.pb", u"EDSR \u00D74 for compressed photos \u2014 best, slow"},
        {"FSRCNN_x3-jpeg.pb", u"FSRCNN \u00D73 for compressed photos"},
    };
    for (const auto& c : variants) {
        ModelInfo model;
        model.path = Wide(std::string("/app/models/") + c.file);
        ASSERT_TRUE(ParseModelFileName(model.path, model.algorithm, model.scale)) << c.file;
        model.label = ModelLabel(model.algorithm, model.scale, ModelVariantOf(model.path));
        EXPECT_EQ(ModelListText(model, false, table), CString(c.text)) << c.file;
    }
}

TEST(ScanModels, UnreadableFolderGivesEmptyList) {
    TempFolder folder;
    Touch(folder, "EDSR_x2.pb");
    // A folder that does not exist and a path that is really a file both give an empty list, so
    // the caller need not tell them from a folder without models.
    EXPECT_TRUE(ScanModels(Wide((folder.path() / "missing").string())).empty());
    EXPECT_TRUE(ScanModels(Wide((folder.path() / "EDSR_x2.pb").string())).empty());
}

TEST(GetModelsFolder, BesideTheExecutable) {
    // VASTELLE_BIN_DIR comes from the build and has to name the folder this test program runs
    // from. The second check covers the form that is handed to the system.
    EXPECT_EQ(GetModelsFolder(), Wide(VASTELLE_BIN_DIR) + u"/models");
    EXPECT_EQ(NativePath(GetModelsFolder()), std::string(VASTELLE_BIN_DIR) + "/models");
}

TEST(ModelsFolderOf, ParentOfTheExecutable) {
    // Only a slash separates folders, so a backslash stays part of a name and the Windows-style
    // path counts as a bare file name. A name without any folder gives the relative "models",
    // repeated slashes before the name are dropped, and an executable in the root gives "/models"
    // with a single slash.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/vastelle/bin/vastelle", "/opt/vastelle/bin/models"},
        {"/opt/vastelle/bin//vastelle", "/opt/vastelle/bin/models"},
        {"/opt/a\\b/vastelle", "/opt/a\\b/models"},
        {"C:\\apps\\Vastelle.exe", "models"},
        {"/vastelle", "/models"},
        {"vastelle", "models"},
        {"", "models"},
    };
    for (const auto& [exe, folder] : cases) {
        SCOPED_TRACE(exe);
        EXPECT_EQ(Narrow(ModelsFolderOf(Wide(exe))), folder);
    }
}

} // namespace
