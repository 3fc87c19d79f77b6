// Static text: left-aligned and wrapping, or one line cut with an ellipsis; '&' marks a mnemonic
// unless SS_NOPREFIX.
#include "platform/ui/controls/controls.h"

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
        if (!(m_hwnd->style & SS_NOPREFIX)) {
            // '&' marks a mnemonic and "&&" stands for one ampersand.
            QString shown;
            for (int i = 0; i < text.size(); ++i) {
                if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
                    ++i;
                }
                shown += text[i];
            }
            text = shown;
        }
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
    return new StaticWidget(window, parent);
}
