// The Qt widget behind dialogs and windows of registered classes: it turns Qt events (paint,
// resize, mouse, wheel, keys, close, drops, context menu) into window messages.
#include "platform/ui/window_impl.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWheelEvent>

// Translates the Qt events of one widget into messages for the window handle it holds, mostly
// through DispatchMessageTo. The widget's area is split into a frame, given by the window's
// clientMargins, and a client area; painting, sizes and mouse positions are all expressed relative
// to the latter. The handle can be null or already marked destroyed while Qt still delivers
// events, so the handlers that send messages themselves check for both. What the window does not
// take goes on to QWidget in the button, key and context menu handlers.
HostWidget::HostWidget(HWND window, QWidget* parent) : QWidget(parent), m_hwnd(window) {
    // Without tracking, Qt reports moves only while a button is held, and the window would get no
    // WM_MOUSEMOVE or WM_SETCURSOR on a plain hover.
    setMouseTracking(true);
}

// With margins of 2 on each side, a 200 by 100 widget has its client area at (2, 2), sized 196 by
// 96. Without a handle the whole widget counts.
QRect HostWidget::clientRect() const {
    return QRect(QPoint(0, 0), size()).marginsRemoved(m_hwnd ? m_hwnd->clientMargins : QMargins());
}

bool HostWidget::event(QEvent* event) {
    PostedMessageEvent::Received();
    // Posted messages travel through Qt's event queue and are unpacked here. Their result is
    // dropped, as the poster is no longer waiting for it.
    if (event->type() == PostedMessageEvent::EventType()) {
        auto* posted = static_cast<PostedMessageEvent*>(event);
        DispatchMessageTo(m_hwnd, posted->message, posted->wParam, posted->lParam);
        return true;
    }
    return QWidget::event(event);
}

void HostWidget::paintEvent(QPaintEvent*) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    QPainter painter(this);
    // The frame is drawn while the painter still covers the whole widget; the translation and clip
    // below would cut it off.
    if (!m_hwnd->clientMargins.isNull()) {
        QStyleOptionFrame option;
        option.initFrom(this);
        option.rect = rect();
        option.lineWidth = m_hwnd->clientMargins.left();
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        option.frameShape = QFrame::StyledPanel;
        style()->drawPrimitive(QStyle::PE_Frame, &option, &painter, this);
    }
    QRect client = clientRect();
    // Translate first, then clip: the clip rectangle is given in the moved coordinates. The window
    // then paints with (0, 0) as its client corner and cannot draw over the frame.
    painter.translate(client.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), client.size()));
    SendPaint(m_hwnd, &painter, client.size());
}

void HostWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Minimizing is reported by changeEvent with SIZE_MINIMIZED, so a resize in that state is not
    // passed on.
    if (!m_hwnd || m_hwnd->destroyed || isMinimized())
        return;
    QRect client = clientRect();
    WPARAM type = isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // Width goes in the low word and height in the high word. Margins larger than the widget give
    // a negative size, and -4 would turn into 65532 as a WORD, hence the floor of 0.
    DispatchMessageTo(m_hwnd, WM_SIZE, type,
                      MAKELPARAM(static_cast<WORD>(std::max(0, client.width())),
                                 static_cast<WORD>(std::max(0, client.height()))));
    if (isWindow())
        ApplyMinMaxInfo(m_hwnd);
}

void HostWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !m_hwnd || m_hwnd->destroyed)
        return;
    auto* change = static_cast<QWindowStateChangeEvent*>(event);
    // Only entering and leaving the minimized state is reported here. Leaving it need not change
    // the widget's size, so WM_SIZE cannot be left to resizeEvent; going from normal to maximized
    // is.
    if (isMinimized()) {
        DispatchMessageTo(m_hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    } else if (change->oldState() & Qt::WindowMinimized) {
        QRect client = clientRect();
        DispatchMessageTo(
            m_hwnd, WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
            MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    }
}

// Positions left of or above the client area are negative. The cast through short keeps the sign
// bits: -3 is stored as 0xFFFD, which the receiver reads back as -3 when it takes the word as
// signed.
LPARAM HostWidget::ClientPointParam(const QPointF& pos) const {
    QPoint p = pos.toPoint() - clientRect().topLeft();
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())),
                      static_cast<WORD>(static_cast<short>(p.y())));
}

WPARAM HostWidget::KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
    WPARAM keys = 0;
    if (buttons & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (buttons & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

void HostWidget::SendMouse(UINT message, const QMouseEvent* event) {
    // Qt's buttons() is the state after the event, so a release no longer includes the button that
    // was let go.
    DispatchMessageTo(m_hwnd, message, KeyState(event->buttons(), event->modifiers()),
                      ClientPointParam(event->position()));
}

// Returns true when the event is used up and false for other buttons, which the callers then hand
// to QWidget. The cursor message goes out before the button message, so the window can set its
// cursor before it acts on the click.
bool HostWidget::SendLeftButton(QMouseEvent* event, UINT message, bool setCursor) {
    if (!m_hwnd || m_hwnd->destroyed)
        return true; // a window on its way out takes no input
    if (event->button() != Qt::LeftButton)
        return false;
    if (setCursor)
        SendSetCursor(m_hwnd, message);
    SendMouse(message, event);
    return true;
}

void HostWidget::mousePressEvent(QMouseEvent* event) {
    if (!SendLeftButton(event, WM_LBUTTONDOWN, true))
        QWidget::mousePressEvent(event);
}

void HostWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!SendLeftButton(event, WM_LBUTTONUP, false))
        QWidget::mouseReleaseEvent(event);
}

// Qt delivers this event in place of the second press, so the window must be told of that
// button-down from here.
void HostWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    // Without CS_DBLCLKS the second click of a pair is a plain button-down.
    const bool pairs = m_hwnd && (m_hwnd->classStyle & CS_DBLCLKS);
    if (!SendLeftButton(event, pairs ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, false))
        QWidget::mouseDoubleClickEvent(event);
}

void HostWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    SendSetCursor(m_hwnd, WM_MOUSEMOVE);
    SendMouse(WM_MOUSEMOVE, event);
}

void HostWidget::wheelEvent(QWheelEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    // Qt reports eighths of a degree: 120 per notch, finer wheels in proportion. A sideways
    // wheel (or touchpad) is WM_MOUSEHWHEEL, positive to the right; Qt counts left as positive.
    int delta = event->angleDelta().y();
    UINT message = WM_MOUSEWHEEL;
    // Vertical movement wins when both axes moved; the sideways part of such an event is dropped.
    if (delta == 0 && event->angleDelta().x() != 0) {
        delta = -event->angleDelta().x();
        message = WM_MOUSEHWHEEL;
    }
    // The delta travels as a signed 16-bit high word. Unclamped, 40000 would read back as -25536
    // and scroll the other way.
    delta = std::clamp(delta, -32768, 32767);
    // Wheel messages carry screen coordinates, unlike the button and move messages, so
    // ClientPointParam is not used.
    QPoint global = event->globalPosition().toPoint();
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(KeyState(event->buttons(), event->modifiers())),
                               static_cast<WORD>(static_cast<short>(delta)));
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(global.x())),
                               static_cast<WORD>(static_cast<short>(global.y())));
    DispatchMessageTo(m_hwnd, message, wParam, lParam);
    event->accept();
}

void HostWidget::keyPressEvent(QKeyEvent* event) {
    // The dialog's WM_FORWARDMSG handling, and with it the accelerators, comes before
    // DialogKeyPress; QWidget gets the key only when both decline it.
    if (m_hwnd && !m_hwnd->destroyed && ForwardKeyToDialog(m_hwnd, event))
        return;
    if (!m_hwnd || m_hwnd->destroyed || !DialogKeyPress(m_hwnd, event->key()))
        QWidget::keyPressEvent(event);
}

void HostWidget::closeEvent(QCloseEvent* event) {
    // With allowClose set, the close goes through without asking the window. Otherwise Qt's close
    // is refused, and the widget stays open unless the window's handling of SC_CLOSE leads to its
    // destruction.
    if (allowClose || !m_hwnd || m_hwnd->destroyed) {
        event->accept();
        return;
    }
    // A close request from the window manager goes through the system command, as the close box.
    event->ignore();
    DispatchMessageTo(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void HostWidget::dragEnterEvent(QDragEnterEvent* event) {
    if (AcceptsDroppedFiles(m_hwnd, event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void HostWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (AcceptsDroppedFiles(m_hwnd, event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void HostWidget::dropEvent(QDropEvent* event) {
    // The drop is tested again on its own data and is accepted before the files are delivered.
    if (!AcceptsDroppedFiles(m_hwnd, event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    DeliverDroppedFiles(m_hwnd, event->mimeData());
}

void HostWidget::contextMenuEvent(QContextMenuEvent* event) {
    // childAt is null only over the dialog's bare surface, so a right click on a control does not
    // open the system menu.
    if (m_hwnd && m_hwnd->kind == WindowKind::Dialog && childAt(event->pos()) == nullptr) {
        ShowSystemMenu(m_hwnd, event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

void HostWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Size limits are applied only to top-level widgets, here on showing and again after each
    // reported resize.
    if (m_hwnd && isWindow())
        ApplyMinMaxInfo(m_hwnd);
}
