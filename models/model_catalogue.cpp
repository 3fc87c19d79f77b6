/*
 * Turns the file names in a folder into a sorted list of models, and words the labels and messages
 * that go with them. SplitModelStem is where a name is taken apart: ParseModelFileName takes the
 * kind and scale from it, ModelVariantOf finds the ending behind them. ScanModels puts .pb files
 * through the first, labels the accepted ones with the help of the second, then sorts. Nothing is
 * cached, so a variant is read from the path again whenever it is needed.
 */
#include "models/model_catalogue.h"

#include "common/ascii_case.h"
#include "common/path_names.h"
#include "models/model_kinds.h"
#include "platform/codepage.h"
#include "platform/executable_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// A decimal digit run; values beyond int32_t come back as -1, which no scale check accepts.
int32_t ParseScale(const std::string& digits) {
    // Wider than the result, so the digit that passes INT32_MAX still fits: the largest step is
    // 2147483647 * 10 + 9, and the check after it ends the loop.
    int64_t value = 0;
    for (char ch : digits) {
        value = value * 10 + (ch - '0');
        if (value > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(value);
}

bool IsAsciiLetter(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

bool IsAsciiDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// A stem of letters, '-' or '_', 'x', digits, then anything but a line break: the letters and
// the digits. Scanned by hand: a regular expression recursed once a character and overflowed the
// stack on a name some 26,000 letters long.
bool SplitModelStem(const std::string& stem, std::string& letters, std::string& digits) {
    size_t end = 0;
    while (end < stem.size() && IsAsciiLetter(stem[end]))
        ++end;
    // The length test must come before the reads of stem[end] and stem[end + 1]. For
    // "FSRCNN_x4-jpeg" end is 6, first 8 and last 9. The 'x' has to be lower case.
    if (end == 0 || end + 2 > stem.size() || (stem[end] != '-' && stem[end] != '_') ||
        stem[end + 1] != 'x')
        return false;
    size_t first = end + 2;
    size_t last = first;
    while (last < stem.size() && IsAsciiDigit(stem[last]))
        ++last;
    if (last == first || stem.find_first_of("\r\n", last) != std::string::npos)
        return false;
    // Written only once the whole stem has passed, so a false return leaves both outputs as they
    // were.
    letters = stem.substr(0, end);
    digits = stem.substr(first, last - first);
    return true;
}

// A variant's ending after the scale's digits, and what the label says it is for.
struct Variant {
    const char* ending;
    const char* key;
    const char16_t* purpose;
};
// Endings stand in lower case because ModelVariantOf lowers the name's ending before comparing the
// whole of it. A purpose starts with a blank, as ModelLabel appends it directly.
constexpr Variant kVariants[] = {{"-jpeg", "jpeg", u" for compressed photos"}};

} // namespace

std::string ModelVariantOf(const CString& path) {
    const std::string stem = Utf16ToUtf8(StemOf(path).Str());
    std::string letters, digits;
    if (!SplitModelStem(stem, letters, digits))
        return {};
    // Counts the digits as written, not the scale's value: "FSRCNN_x4-JPEG" gives 6 + 2 + 1 = 9,
    // and the rest is "-JPEG".
    const size_t end = letters.size() + 2 + digits.size(); // letters, separator, "x", digits
    const std::string ending = AsciiLower(stem.substr(end));
    for (const Variant& variant : kVariants)
        if (ending == variant.ending)
            return variant.key;
    return {};
}

CString ModelDisplayName(const std::string& algorithm) {
    if (const ModelKind* kind = FindModelKind(algorithm))
        return CString(std::u16string(kind->displayName));
    return CString(Utf8ToUtf16(algorithm));
}

CString ModelLabel(const std::string& algorithm, int32_t scale, const std::string& variant) {
    CString label =
        FormatString(u"%s ×%d", ModelDisplayName(algorithm).GetString(), static_cast<int>(scale));
    for (const Variant& known : kVariants)
        if (variant == known.key)
            label += known.purpose;
    return label;
}

int DefaultModelIndex(const std::vector<ModelInfo>& models) {
    if (models.empty())
        return -1;
    // Entry 0 stands unless a match is found; the loop runs to the end, so a later match replaces
    // an earlier one.
    int index = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        const ModelKind* kind = FindModelKind(models[i].algorithm);
        if (kind && kind->defaultScale == models[i].scale && ModelVariantOf(models[i].path).empty())
            index = static_cast<int>(i);
    }
    return index;
}

CString NoModelsText(const CString& folder) {
    return CString(u"No models found. Put a model such as FSRCNN_x4.pb in: ") + folder;
}

CString GetModelsFolder() {
    return ModelsFolderOf(GetExecutablePath());
}

CString ModelsFolderOf(const CString& executablePath) {
    CString folder = FolderOf(executablePath);
    // The emptiness test guards back(), which needs at least one character. An empty folder gives
    // the relative path "models", and "/" gives "/models" without a doubled slash.
    if (!folder.IsEmpty() && folder.Str().back() != u'/')
        folder += u'/';
    folder += u"models";
    return folder;
}

bool ParseModelFileName(const CString& path, std::string& algorithm, int32_t& scale) {
    const std::string stem = Utf16ToUtf8(StemOf(path).Str());

    std::string letters, digits;
    if (!SplitModelStem(stem, letters, digits))
        return false;

    // Lowered because FindModelKind compares keys exactly. Both outputs are set before the kind
    // and scale are judged, so "EDSR_x9" returns false with "edsr" and 9 already in them.
    algorithm = AsciiLower(letters);
    scale = ParseScale(digits);
    if (!FindModelKind(algorithm))
        return false;
    return scale >= 2 && scale <= 8;
}

std::vector<ModelInfo> ScanModels(const CString& folder) {
    namespace fs = std::filesystem;
    std::vector<ModelInfo> models;

    std::error_code error;
    fs::directory_iterator it(fs::path(NativePath(folder)), error);
    if (error)
        return models;

    // A failure while stepping through the listing ends it; what was found so far is kept.
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // Kept apart from the loop's error, so one entry whose type cannot be read is skipped
        // without ending the listing.
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError)
            continue;

        const CString name = WidePath(it->path().filename().string());
        if (FileExtensionOf(name) != u".pb")
            continue;

        ModelInfo model;
        // The slash is always added, so folder is expected without one at its end, as
        // ModelsFolderOf returns it.
        model.path = folder + u"/" + name;
        if (!ParseModelFileName(model.path, model.algorithm, model.scale))
            continue;
        model.label = ModelLabel(model.algorithm, model.scale, ModelVariantOf(model.path));
        models.push_back(std::move(model));
    }

    // The plain file's empty variant compares less than "jpeg", which puts it first within its
    // kind and scale.
    std::sort(models.begin(), models.end(), [](const ModelInfo& a, const ModelInfo& b) {
        if (a.algorithm != b.algorithm)
            return a.algorithm < b.algorithm;
        if (a.scale != b.scale)
            return a.scale < b.scale;
        return ModelVariantOf(a.path) < ModelVariantOf(b.path);
    });
    return models;
}
