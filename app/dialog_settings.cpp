/*
 * Reads and writes the profile's two sections: one for the window's choices, one for measured
 * model speeds. With no application object, reads give an empty string, the fallback or 0, and
 * writes do nothing. MachineSpeeds passes MeasuredSpeed on as a callback, which looks up what
 * KeepMeasuredSpeed stored under the same file-name form of the label.
 */
#include "app/dialog_settings.h"

#include "common/path_names.h"
#include "platform/mfc.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

namespace {

constexpr WCHAR kSettings[] = u"Settings";
// Each model's measured time on this machine, in milliseconds per output megapixel, under its
// name in file names ("EDSR_x4").
constexpr WCHAR kSpeeds[] = u"MillisecondsPerMegapixel";

double MeasuredSpeed(const ModelInfo& model) {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileInt(kSpeeds, LabelInFileName(model.label).GetString(), 0) : 0;
}

} // namespace

CString Setting(const WCHAR* entry) {
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(kSettings, entry) : CString();
}

void KeepSetting(const WCHAR* entry, const CString& value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(kSettings, entry, value.GetString());
}

int IntSetting(const WCHAR* entry, int fallback) {
    CWinApp* app = AfxGetApp();
    return app ? static_cast<int>(app->GetProfileInt(kSettings, entry, fallback)) : fallback;
}

void KeepIntSetting(const WCHAR* entry, int value) {
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kSettings, entry, value);
}

void KeepMeasuredSpeed(const CString& label, double msPerMegapixel) {
    // Kept as a whole number of at least 1, because MeasuredSpeed gives 0 for a model without an
    // entry: 12.6 becomes 13, and 0.3 becomes 1 rather than 0.
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileInt(kSpeeds, LabelInFileName(label).GetString(),
                             std::max(1, static_cast<int>(std::lround(msPerMegapixel))));
}

ModelSpeeds MachineSpeeds() {
    return ModelSpeeds(cv::getNumThreads(), MeasuredSpeed);
}
