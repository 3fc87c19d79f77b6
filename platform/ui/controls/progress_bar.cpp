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

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        switch (message) {
        case PBM_SETRANGE32:
            m_low = static_cast<int>(wParam);
            m_high = static_cast<int>(lParam);
            setRange(m_low, m_high);
            *result = 0;
            return true;
        case PBM_SETPOS: {
            *result = m_position;
            m_position = std::clamp(static_cast<int>(wParam), m_low, m_high);
            setValue(m_position);
            return true;
        }
        case PBM_GETPOS:
            *result = m_position;
            return true;
        default:
            return false;
        }
    }

private:
    int m_low = 0, m_high = 100, m_position = 0;
};

} // namespace

QWidget* CreateProgressBar(HWND, QWidget* parent) {
    return new ProgressBar(parent);
}

bool ProgressBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* progress = dynamic_cast<ProgressBar*>(window->widget);
    return progress && progress->Handle(message, wParam, lParam, result);
}
