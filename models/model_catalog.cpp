#include "models/model_catalog.h"

#include "platform/codepage.h"
#include "platform/executable_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

// Paths are this file system's: only '/' separates (a backslash belongs to a name).
bool IsSeparator(WCHAR ch) {
    return ch == u'/';
}

// The last path element.
std::u16string FileNameOf(const std::u16string& path) {
    size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// From the last dot to the end; a name whose only dot is its first character has none.
size_t ExtensionStart(const std::u16string& name) {
    size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos || dot == 0)
        return name.size();
    return dot;
}

std::string ToUtf8(const std::u16string& text) {
    if (text.empty())
        return std::string();
    int length = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::string();
    std::string out(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
    return out;
}

// A decimal digit run; values beyond int32_t come back as -1, which no scale check accepts.
int32_t ParseScale(const std::string& digits) {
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
    if (end == 0 || end + 2 > stem.size() || (stem[end] != '-' && stem[end] != '_') ||
        stem[end + 1] != 'x')
        return false;
    size_t first = end + 2;
    size_t last = first;
    while (last < stem.size() && IsAsciiDigit(stem[last]))
        ++last;
    if (last == first || stem.find_first_of("\r\n", last) != std::string::npos)
        return false;
    letters = stem.substr(0, end);
    digits = stem.substr(first, last - first);
    return true;
}

bool IsKnownAlgorithm(const std::string& key) {
    return key == "edsr" || key == "espcn" || key == "fsrcnn" || key == "lapsrn";
}

} // namespace

CString ModelDisplayName(const std::string& algorithm) {
    if (algorithm == "edsr")
        return CString(u"EDSR");
    if (algorithm == "espcn")
        return CString(u"ESPCN");
    if (algorithm == "fsrcnn")
        return CString(u"FSRCNN");
    if (algorithm == "lapsrn")
        return CString(u"LapSRN");
    return CString(Utf8ToUtf16(algorithm));
}

CString ModelLabel(const std::string& algorithm, int32_t scale) {
    return FormatString(u"%s ×%d", ModelDisplayName(algorithm).GetString(),
                        static_cast<int>(scale));
}

int DefaultModelIndex(const std::vector<ModelInfo>& models) {
    if (models.empty())
        return -1;
    int index = 0;
    for (size_t i = 0; i < models.size(); ++i) {
        if (models[i].algorithm == "fsrcnn" && models[i].scale == 4)
            index = static_cast<int>(i);
    }
    return index;
}

CString GetModelsFolder() {
    return ModelsFolderOf(GetExecutablePath());
}

CString ModelsFolderOf(const CString& executablePath) {
    std::u16string parent = executablePath.Str();
    size_t end = parent.size();
    while (end > 0 && !IsSeparator(parent[end - 1]))
        --end;
    while (end > 0 && IsSeparator(parent[end - 1]))
        --end;
    // An executable in the root folder keeps the root, not the current folder.
    if (end == 0 && !parent.empty() && IsSeparator(parent[0]))
        end = 1;
    parent.resize(end);

    CString folder(parent);
    if (!parent.empty() && !IsSeparator(parent.back()))
        folder += u'/';
    folder += u"models";
    return folder;
}

bool ParseModelFileName(const CString& path, std::string& algorithm, int32_t& scale) {
    std::u16string name = FileNameOf(path.Str());
    std::string stem = ToUtf8(name.substr(0, ExtensionStart(name)));

    std::string letters, digits;
    if (!SplitModelStem(stem, letters, digits))
        return false;

    algorithm = letters;
    for (char& ch : algorithm) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    }
    scale = ParseScale(digits);
    if (!IsKnownAlgorithm(algorithm))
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
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError)
            continue;

        std::u16string name = WidePath(it->path().filename().string()).Str();
        size_t dot = ExtensionStart(name);
        if (name.compare(dot, std::u16string::npos, u".pb") != 0)
            continue;

        ModelInfo model;
        model.path = folder + u"/" + CString(name);
        if (!ParseModelFileName(model.path, model.algorithm, model.scale))
            continue;
        model.label = ModelLabel(model.algorithm, model.scale);
        models.push_back(std::move(model));
    }

    std::sort(models.begin(), models.end(), [](const ModelInfo& a, const ModelInfo& b) {
        if (a.algorithm != b.algorithm)
            return a.algorithm < b.algorithm;
        return a.scale < b.scale;
    });
    return models;
}
