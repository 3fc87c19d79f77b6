// Progress bars: a range and a position (PBM_SETRANGE32, PBM_SETPOS, PBM_GETPOS) shown by a
// Qt progress bar without text.
#include "platform/ui/controls/controls.h"

#include <QProgressBar>

#include <algorithm>

namespace {

// The range and position as the program set them; the position stays inside the range.
class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent) : QProgressBar(parent) {
        setTextVisible(false);
        setRange(0, 100);
        setValue(0);
    }
    int low = 0, high = 100, position = 0;
};

} // namespace

QWidget* CreateProgressBar(HWND, QWidget* parent) {
    return new ProgressBar(parent);
}

bool ProgressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* progress = dynamic_cast<ProgressBar*>(window->widget);
    if (!progress)
        return false;
    switch (message) {
    case PBM_SETRANGE32:
        progress->low = static_cast<int>(wParam);
        progress->high = static_cast<int>(lParam);
        progress->setRange(progress->low, progress->high);
        *result = 0;
        return true;
    case PBM_SETPOS: {
        int previous = progress->position;
        progress->position = std::clamp(static_cast<int>(wParam), progress->low, progress->high);
        progress->setValue(progress->position);
        *result = previous;
        return true;
    }
    case PBM_GETPOS:
        *result = progress->position;
        return true;
    default:
        return false;
    }
}
