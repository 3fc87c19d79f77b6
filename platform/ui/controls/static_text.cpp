// Static text: left-aligned and wrapping, or one line cut with an ellipsis; '&' marks a mnemonic
// unless SS_NOPREFIX.
#include "platform/ui/controls/controls.h"
#include "platform/ui/gdi/gdi_qt.h"
#include "platform/ui/logging.h"

#include <QPainter>

namespace {

// Static text: left-aligned and wrapping, or one line cut with an ellipsis.
class StaticWidget : public QWidget {
public:
    StaticWidget(HWND window, QWidget* parent) : QWidget(parent), m_hwnd(window) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                       QPalette::WindowText));
        QString text = ToQString(m_hwnd->text);
        if (!(m_hwnd->style & SS_NOPREFIX))
            text = GdiStripMnemonics(text);
        if (m_hwnd->style & SS_ENDELLIPSIS) {
            QString elided = painter.fontMetrics().elidedText(text, Qt::ElideRight, width());
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, elided);
        } else {
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
    }

private:
    HWND m_hwnd;
};

} // namespace

QWidget* CreateStaticText(HWND window, QWidget* parent) {
    // Only left-aligned text: centred, right-aligned, icons, frames and the like are not offered.
    const DWORD type = window->style & 0x1F;
    if (type != SS_LEFT)
        WarnUnsupported(
            lcControls,
            QStringLiteral("static style 0x%1, shown as left-aligned text").arg(type, 0, 16));
    return new StaticWidget(window, parent);
}
