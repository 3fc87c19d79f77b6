/*
 * Signs with a fixed prefix and recognises by that prefix alone, so the version and model label
 * after it do not matter.
 */
#include "common/software_tag.h"

#include "common/path_names.h"
#include "platform/codepage.h"

namespace {

constexpr char kName[] = "Vastelle ";

} // namespace

std::string SoftwareTag(const CString& version, const CString& modelLabel) {
    std::string tag = kName + Utf16ToUtf8(version.Str());
    if (!modelLabel.IsEmpty())
        tag += " (" + Utf16ToUtf8(LabelInFileName(modelLabel).Str()) + ")";
    return tag;
}

bool IsOurSoftwareTag(const std::string& software) {
    // The terminating null is left out of the comparison.
    return software.compare(0, sizeof kName - 1, kName) == 0;
}
