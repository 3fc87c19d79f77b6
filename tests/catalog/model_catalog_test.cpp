/*
 * Checks how model files are recognised by name, listed from a folder, labelled and chosen as the
 * default, and how the models folder follows from the path of the executable. The scanning tests
 * fill temporary folders with small text files, folders and links, so only names, file types and
 * order decide the result. Paths go in as UTF-16 and labels are mostly compared after conversion
 * to UTF-8, so one test covers parsing, sorting and text conversion together.
 */
#include "models/model_catalog.h"

#include "platform/codepage.h"
#include "platform/system.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using vtest::TempFolder;

// A file that is not a network: the catalogue goes by names only.
void Touch(const TempFolder& folder, const std::string& name) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a scan can look at it.
    std::ofstream(folder / name) << "not a network";
}

std::string Narrow(const CString& text) {
    return Utf16ToUtf8(text.Str());
}
CString Wide(const std::string& text) {
    return CString(Utf8ToUtf16(text));
}

// Keeps the order of the models, so one comparison of the result checks the number of entries,
// their labels and their sorting.
std::vector<std::string> Labels(const std::vector<ModelInfo>& models) {
    std::vector<std::string> labels;
    for (const ModelInfo& model : models)
        labels.push_back(Narrow(model.label));
    return labels;
}

// One row of the name table. In a rejected row the algorithm and scale are only fillers: the test
// does not compare them.
struct NameCase {
    const char* path;
    bool accepted;
    const char* algorithm;
    int32_t scale;
};

TEST(ParseModelFileName, NameRules) {
    // Some rows guard against near misses. 4294967298 is 2^32 + 2, so a 32-bit overflow would turn
    // it into the accepted scale 2. The row with a non-ASCII digit two shows that only ASCII
    // digits count, while x08 shows that a leading zero is allowed and gives 8.
    const NameCase cases[] = {
        {"/app/models/FSRCNN_x4.pb", true, "fsrcnn", 4},
        {"/app/models/fsrcnn-x4-custom.pb", true, "fsrcnn", 4},
        {"/app/models/EDSR_x4.tar.pb", true, "edsr", 4},
        {"/app/models/EDSR_x08.pb", true, "edsr", 8},
        {"/app/models/edsr_x2.pb", true, "edsr", 2},
        {"/app/models/LapSRN_x3.pb", true, "lapsrn", 3},
        {"/app/models/eSpCn-x2anything at all.pb", true, "espcn", 2},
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
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        // Fresh outputs for each row, so a value left by the row before cannot make this one pass.
        std::string algorithm;
        int32_t scale = 0;
        // A wrong verdict ends the whole test here, not just this row; the trace above names the
        // row that failed.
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
    EXPECT_TRUE(ParseModelFileName(u"models/EDSR_x2", algorithm, scale));
    EXPECT_TRUE(ParseModelFileName(u"models/EDSR_x2.onnx", algorithm, scale));
    EXPECT_FALSE(ParseModelFileName(u"models/.EDSR_x2", algorithm, scale));
}

// Plain upper-casing of the key would not do: "lapsrn" has to come out in mixed case.
TEST(ModelDisplayName, Keys) {
    EXPECT_EQ(Narrow(ModelDisplayName("edsr")), "EDSR");
    EXPECT_EQ(Narrow(ModelDisplayName("espcn")), "ESPCN");
    EXPECT_EQ(Narrow(ModelDisplayName("fsrcnn")), "FSRCNN");
    EXPECT_EQ(Narrow(ModelDisplayName("lapsrn")), "LapSRN");
}

TEST(ScanModels, SortedWhateverTheListingOrder) {
    const std::vector<std::string> names = {"EDSR_x4.pb",   "ESPCN_x2.pb",  "EDSR_x2.pb",
                                            "LapSRN_x8.pb", "FSRCNN_x3.pb", "FSRCNN_x2.pb"};
    const std::vector<std::string> expected = {"EDSR ×2",   "EDSR ×4",   "ESPCN ×2",
                                               "FSRCNN ×2", "FSRCNN ×3", "LapSRN ×8"};
    // Created forwards in one folder and backwards in another, so the listings differ.
    TempFolder forwards, backwards;
    for (size_t i = 0; i < names.size(); ++i) {
        Touch(forwards, names[i]);
        // Counts down while i counts up: with six names, i = 0 takes index 5 and i = 5 takes index
        // 0. Both folders end up with the same set.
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
    // Must stop the test on a wrong count, since the lines below index the vector.
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].path, path + u"/fsrcnn-x4-custom.pb");
    EXPECT_EQ(models[0].algorithm, "fsrcnn");
    EXPECT_EQ(models[0].scale, 4);
    EXPECT_EQ(models[0].label, CString(u"FSRCNN ×4"));
    EXPECT_EQ(models[1].path, path + u"/LapSRN_x3 größer.pb");
    EXPECT_EQ(models[1].label, CString(u"LapSRN ×3"));
    // Turns the UTF-16 path back into the bytes of the file system; the umlaut and the sharp s
    // must survive both conversions for the file to be found.
    EXPECT_TRUE(fs::is_regular_file(NativePath(models[1].path)));
}

TEST(ScanModels, OnlyRegularFilesWithExactExtension) {
    TempFolder folder;
    Touch(folder, "EDSR_x2.pb");
    Touch(folder, "EDSR_x4.PB");
    Touch(folder, "EDSR_x3.pb.bak");
    Touch(folder, "EDSR_x3");
    Touch(folder, ".pb");
    Touch(folder, "EDSR_x999999999999.pb");
    Touch(folder, "SRGAN_x4.pb");
    fs::create_directory(folder.path() / "ESPCN_x2.pb");
    fs::create_directory(folder.path() / "sub");
    // Would show up as FSRCNN ×2 if the scan went into sub-folders; the next file would show up as
    // FSRCNN ×3 in the same way.
    std::ofstream(folder.path() / "sub" / "FSRCNN_x2.pb") << "x";
    std::ofstream(folder.path() / "ESPCN_x2.pb" / "FSRCNN_x3.pb") << "x";

    // Links count by their target: a file counts, a folder and a dangling link do not.
    TempFolder elsewhere;
    Touch(elsewhere, "target.bin");
    // The target's own name says nothing of a model, so the entry must get its kind and scale from
    // the name of the link.
    fs::create_symlink(elsewhere.path() / "target.bin", folder.path() / "LapSRN_x4.pb");
    fs::create_symlink(elsewhere.path(), folder.path() / "LapSRN_x2.pb");
    fs::create_symlink(elsewhere.path() / "missing.bin", folder.path() / "LapSRN_x8.pb");

    EXPECT_EQ(Labels(ScanModels(Wide(folder.path().string()))),
              (std::vector<std::string>{"EDSR ×2", "LapSRN ×4"}));
}

// Spelling and suffix must not split a group: both ×4 files sort after ×3 although their names
// differ in case. Their order between themselves is not checked, as their labels are equal.
TEST(ScanModels, SameKindAndScaleStayTogether) {
    TempFolder folder;
    Touch(folder, "fsrcnn_x4_v2.pb");
    Touch(folder, "ESPCN_x4.pb");
    Touch(folder, "FSRCNN_x4.pb");
    Touch(folder, "FSRCNN_x3.pb");
    std::vector<ModelInfo> models = ScanModels(Wide(folder.path().string()));
    EXPECT_EQ(Labels(models),
              (std::vector<std::string>{"ESPCN ×4", "FSRCNN ×3", "FSRCNN ×4", "FSRCNN ×4"}));
}

TEST(DefaultModelIndex, LastFsrcnnX4ElseFirst) {
    auto model = [](const char* algorithm, int scale) {
        ModelInfo info;
        info.algorithm = algorithm;
        info.scale = scale;
        return info;
    };
    EXPECT_EQ(DefaultModelIndex({}), -1);
    // One entry has the right kind and another the right scale, but none has both, so the choice
    // falls back to index 0.
    EXPECT_EQ(DefaultModelIndex({model("edsr", 2), model("fsrcnn", 2), model("lapsrn", 4)}), 0);
    EXPECT_EQ(DefaultModelIndex(
                  {model("edsr", 4), model("fsrcnn", 4), model("fsrcnn", 4), model("lapsrn", 4)}),
              2);
}

// A missing folder and a path that names a file must both give an empty list; an exception would
// fail the test.
TEST(ScanModels, UnreadableFolderGivesEmptyList) {
    TempFolder folder;
    Touch(folder, "EDSR_x2.pb");
    EXPECT_TRUE(ScanModels(Wide((folder.path() / "missing").string())).empty());
    EXPECT_TRUE(ScanModels(Wide((folder.path() / "EDSR_x2.pb").string())).empty());
}

// Holds only while the test executable itself lies in VASTELLE_BIN_DIR, because the folder is
// found from the running program.
TEST(GetModelsFolder, BesideTheExecutable) {
    EXPECT_EQ(GetModelsFolder(), Wide(VASTELLE_BIN_DIR) + u"/models");
    EXPECT_EQ(NativePath(GetModelsFolder()), std::string(VASTELLE_BIN_DIR) + "/models");
}

TEST(ModelsFolderOf, ParentOfTheExecutable) {
    // Only a slash separates folders, so the Windows path counts as a bare file name and gives the
    // relative "models". Doubled slashes before the name collapse, and a program in the root gives
    // "/models" with a single slash.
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
