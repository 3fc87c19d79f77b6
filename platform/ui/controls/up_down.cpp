// Up-down controls: a pair of arrows that step a position inside a range, beside a buddy window.
// Each step asks the parent first (UDN_DELTAPOS through WM_NOTIFY; a nonzero answer keeps the
// position), then tells it (WM_VSCROLL or WM_HSCROLL with SB_THUMBPOSITION, SB_ENDSCROLL when the
// arrow or key is let go). With UDS_SETBUDDYINT the buddy's text shows the position, without
// thousands separators on this platform, and is read back before each step.
#include "platform/ui/controls/controls.h"
#include "platform/ui/logging.h"

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kFirstRepeatMs = 400; // holding an arrow steps again after this, then every
constexpr int kRepeatMs = 80;       // this often
constexpr int kDefaultWidth = 16;   // when the template gives none
constexpr int kDefaultBase = 10;

// Decimal digits with an optional '-', spaces around them allowed; nothing else.
std::optional<long long> ParseInteger(const std::u16string& text) {
    // Only plain spaces are trimmed, at both ends, so "  -42 " gives -42, while "- 5" fails
    // because the space after the sign is not a digit.
    size_t i = 0, end = text.size();
    while (i < end && text[i] == u' ')
        ++i;
    while (end > i && text[end - 1] == u' ')
        --end;
    bool negative = false;
    if (i < end && text[i] == u'-') {
        negative = true;
        ++i;
    }
    // Empty text, blanks and a lone "-" all end here, so a buddy with nothing typed in it yields
    // no number rather than 0.
    if (i == end)
        return std::nullopt;
    long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return std::nullopt;
        value = value * 10 + (text[i] - u'0');
        // The check runs after each digit, so value is at most 2^32 before the next multiplication
        // and cannot overflow, however long the text is. "4294967296" passes and "4294967297" does
        // not; callers narrow the result to their own range.
        if (value > (1LL << 32))
            return std::nullopt;
    }
    return negative ? -value : value;
}

// Mouse presses, the repeat timer and arrow keys all end in Step, which refreshes the position
// from the buddy, asks the parent, moves the position, rewrites the buddy's text and reports the
// scroll. Messages from the program come in through Handle and change the same range, position and
// buddy without asking the parent. Since Step and SendScroll hand control to the parent's code,
// the held state is set before they run and m_hwnd->destroyed is tested again afterwards.
class UpDownControl : public QWidget {
public:
    UpDownControl(HWND window, QWidget* parent) : QWidget(parent), m_hwnd(window) {
        if (const DWORD other = window->style & 0xFFFF & ~0x01FFu)
            WarnUnsupported(
                lcControls,
                QStringLiteral("up-down style 0x%1, ignored").arg(other, 4, 16, QLatin1Char('0')));
        m_repeat.setSingleShot(false);
        // The mouse handlers start the timer, at first with the long delay; the first timeout
        // shortens the interval, so later steps follow at the faster rate. Arrow keys do not use
        // it, as the keyboard repeats by itself.
        QObject::connect(&m_repeat, &QTimer::timeout, this, [this] {
            m_repeat.setInterval(kRepeatMs);
            if (m_pressed != 0)
                Step(m_pressed);
        });
    }

    // The sibling created just before this control, as the window system's Z order has it.
    void AttachAutoBuddy() {
        if (!(m_hwnd->style & UDS_AUTOBUDDY) || !parentWidget())
            return;
        HWND previous = nullptr;
        // Children are walked in order up to this control, and each live window replaces the one
        // before, so the nearest earlier sibling wins: with a label, an edit and then this
        // control, the edit becomes the buddy. Child widgets without a window handle are passed
        // over.
        for (QObject* child : parentWidget()->children()) {
            if (child == this)
                break;
            auto* widget = qobject_cast<QWidget*>(child);
            if (HWND h = widget ? HandleFromWidget(widget) : nullptr; h && !h->destroyed)
                previous = h;
        }
        if (previous)
            SetBuddy(previous);
    }

    // True means the message was dealt with and *result is set; false leaves *result untouched.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        switch (message) {
        case UDM_SETRANGE32:
            // A new range does not move the position, even if it now lies outside; the next step
            // or UDM_SETPOS brings it in. The lower bound may exceed the upper one, which reverses
            // the direction of the arrows.
            m_lower = static_cast<int>(static_cast<INT_PTR>(wParam));
            m_upper = static_cast<int>(lParam);
            *result = 0;
            return true;
        case UDM_GETRANGE32:
            if (auto* lower = reinterpret_cast<int*>(wParam))
                *lower = m_lower;
            if (auto* upper = reinterpret_cast<int*>(lParam))
                *upper = m_upper;
            *result = 0;
            return true;
        case UDM_SETRANGE: // the maximum in the low word, the minimum in the high word
            // Each word goes through short to keep its sign: 0xFFFB becomes -5, not 65531.
            m_upper = static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)));
            m_lower = static_cast<short>(HIWORD(static_cast<DWORD_PTR>(lParam)));
            *result = 0;
            return true;
        case UDM_GETRANGE:
            *result = static_cast<LRESULT>(static_cast<DWORD>(
                MAKELPARAM(static_cast<WORD>(m_upper), static_cast<WORD>(m_lower))));
            return true;
        case UDM_SETPOS32:
            *result = SetPosition(static_cast<int>(lParam));
            return true;
        case UDM_SETPOS:
            *result = static_cast<short>(
                SetPosition(static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam)))));
            return true;
        case UDM_GETPOS32: {
            // The position is returned even when the read fails, and then it is the last one
            // known: with a range of 0 to 100 and "150" in the buddy, the error flag is TRUE and
            // the old position comes back.
            const bool ok = ReadBuddy(false);
            if (auto* error = reinterpret_cast<BOOL*>(lParam))
                *error = ok ? FALSE : TRUE;
            *result = m_position;
            return true;
        }
        // The answer carries the low 16 bits of the position, and a high word of 0 for success or
        // 1 for failure. ReadBuddy stands first in the condition so that the position is refreshed
        // whatever the style.
        case UDM_GETPOS: {
            // Without UDS_SETBUDDYINT the high word says so, though the position is right.
            const bool ok = ReadBuddy(false) && (m_hwnd->style & UDS_SETBUDDYINT);
            *result = static_cast<LRESULT>(
                static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(m_position), ok ? 0 : 1)));
            return true;
        }
        case UDM_SETBUDDY:
            *result = reinterpret_cast<LRESULT>(SetBuddy(reinterpret_cast<HWND>(wParam)));
            return true;
        case UDM_GETBUDDY:
            *result = reinterpret_cast<LRESULT>(LiveBuddy());
            return true;
        case UDM_SETACCEL: {
            const auto* entries = reinterpret_cast<const UDACCEL*>(lParam);
            const auto count = static_cast<size_t>(wParam);
            // Refusing a null or empty table leaves the current one in place, so m_accel always
            // has at least one entry.
            if (!entries || count == 0) {
                *result = FALSE;
                return true;
            }
            m_accel.assign(entries, entries + count);
            *result = TRUE;
            return true;
        }
        case UDM_GETACCEL: {
            auto* entries = reinterpret_cast<UDACCEL*>(lParam);
            const size_t room = static_cast<size_t>(wParam);
            // No more than the caller's room is copied, but the full count is returned, so a call
            // with a null pointer can ask for the size first.
            if (entries)
                std::copy_n(m_accel.begin(), std::min(room, m_accel.size()), entries);
            *result = static_cast<LRESULT>(m_accel.size());
            return true;
        }
        case UDM_SETBASE:
            if (wParam != kDefaultBase) {
                WarnUnsupported(lcControls, QStringLiteral("up-down base %1").arg(wParam));
                *result = 0;
            } else {
                *result = kDefaultBase;
            }
            return true;
        case UDM_GETBASE:
            *result = kDefaultBase;
            return true;
        default:
            return false;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool horizontal = m_hwnd->style & UDS_HORZ;
        for (int direction : {+1, -1}) {
            QStyleOptionButton button;
            button.initFrom(this);
            button.rect = ArrowRect(direction);
            // Keys do not set m_underMouse, so stepping from the keyboard alone leaves both arrows
            // drawn raised.
            const bool down = m_pressed == direction && m_underMouse;
            button.state |= down ? QStyle::State_Sunken : QStyle::State_Raised;
            if (!down)
                button.state &= ~QStyle::State_HasFocus;
            style()->drawControl(QStyle::CE_PushButtonBevel, &button, &painter, this);
            QStyleOption arrow;
            arrow.initFrom(this);
            // The arrow keeps a margin of a fifth of the button's shorter side, at least 2 pixels:
            // 2 for a 16 by 11 button, 6 for 30 by 30.
            const int inset = std::max(2, std::min(button.rect.width(), button.rect.height()) / 5);
            arrow.rect = button.rect.adjusted(inset, inset, -inset, -inset);
            if (down)
                arrow.rect.translate(1, 1);
            const QStyle::PrimitiveElement shape =
                horizontal
                    ? (direction > 0 ? QStyle::PE_IndicatorArrowRight
                                     : QStyle::PE_IndicatorArrowLeft)
                    : (direction > 0 ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowDown);
            style()->drawPrimitive(shape, &arrow, &painter, this);
        }
    }

    void mousePressEvent(QMouseEvent* event) override {
        // A nonzero m_pressed can also come from an arrow key still held, in which case the click
        // does not start a second run.
        if (event->button() != Qt::LeftButton || m_pressed != 0) {
            QWidget::mousePressEvent(event);
            return;
        }
        const int direction = ArrowRect(+1).contains(event->position().toPoint()) ? +1 : -1;
        // The held state and the timer are set before Step because the parent's handler may
        // disable this control during it. EndStepping then stops the timer; started after Step, it
        // would go on ticking with no arrow held.
        BeginStepping(direction);
        m_underMouse = true;
        m_repeat.start(kFirstRepeatMs);
        update();
        Step(direction);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (m_pressed == 0)
            return;
        // Like a button, an arrow held but left by the pointer stops repeating until it returns.
        const bool inside = ArrowRect(m_pressed).contains(event->position().toPoint());
        // Coming back resumes at the fast rate without the first delay, and m_held has kept
        // running meanwhile, so time spent outside the arrow counts toward the acceleration.
        if (inside != m_underMouse) {
            m_underMouse = inside;
            if (inside)
                m_repeat.start(kRepeatMs);
            else
                m_repeat.stop();
            update();
        }
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || m_pressed == 0) {
            QWidget::mouseReleaseEvent(event);
            return;
        }
        EndStepping();
    }

    void keyPressEvent(QKeyEvent* event) override {
        if (!ArrowKey(event))
            QWidget::keyPressEvent(event);
    }

    void keyReleaseEvent(QKeyEvent* event) override {
        if (!ArrowKeyReleased(event))
            QWidget::keyReleaseEvent(event);
    }

    // UDS_ARROWKEYS: Up and Down in the buddy step the position.
    bool eventFilter(QObject* watched, QEvent* event) override {
        HWND buddy = LiveBuddy();
        if (!buddy || watched != buddy->widget || !isEnabled() || m_hwnd->destroyed)
            return false;
        // Returning true keeps the key from the buddy, so an edit does not also act on an Up or
        // Down that stepped the position.
        if (event->type() == QEvent::KeyPress)
            return ArrowKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::KeyRelease)
            return ArrowKeyReleased(static_cast<QKeyEvent*>(event));
        return false;
    }

    void changeEvent(QEvent* event) override {
        // A disabled widget gets no mouse release from Qt, so the run is ended here; otherwise
        // m_pressed would stay set and block later presses.
        if (event->type() == QEvent::EnabledChange && !isEnabled() && m_pressed != 0)
            EndStepping();
        QWidget::changeEvent(event);
    }

private:
    // The arrow that moves toward the maximum is the upper (or right) half.
    QRect ArrowRect(int direction) const {
        const QRect all = rect();
        if (m_hwnd->style & UDS_HORZ) {
            const int half = all.width() / 2;
            return direction > 0 ? QRect(half, 0, all.width() - half, all.height())
                                 : QRect(0, 0, half, all.height());
        }
        // The odd pixel goes to the lower half: a height of 21 gives 10 rows above and 11 below,
        // with no gap between them.
        const int half = all.height() / 2;
        return direction > 0 ? QRect(0, 0, all.width(), half)
                             : QRect(0, half, all.width(), all.height() - half);
    }

    static int KeyDirection(const QKeyEvent* event) {
        switch (event->key()) {
        case Qt::Key_Up:
            return +1;
        case Qt::Key_Down:
            return -1;
        default:
            return 0;
        }
    }

    bool ArrowKey(QKeyEvent* event) {
        const int direction = KeyDirection(event);
        // Arrows on the numeric pad carry KeypadModifier, so that one is let through. With Shift,
        // Ctrl or Alt the key is left to the buddy, for example to extend a selection.
        if (!(m_hwnd->style & UDS_ARROWKEYS) || direction == 0 ||
            (event->modifiers() & ~Qt::KeypadModifier))
            return false;
        // The key's own repeat steps again; the acceleration counts from the first press.
        if (m_pressed != direction)
            BeginStepping(direction);
        Step(direction);
        return true;
    }

    bool ArrowKeyReleased(QKeyEvent* event) {
        const int direction = KeyDirection(event);
        if (!(m_hwnd->style & UDS_ARROWKEYS) || direction == 0)
            return false;
        // A held key may produce release events marked as auto-repeat; ending the run on those
        // would restart the acceleration clock each time. Modifiers are not tested here, so a key
        // let go while Shift is down still ends its run.
        if (!event->isAutoRepeat() && m_pressed == direction)
            EndStepping();
        return true;
    }

    void BeginStepping(int direction) {
        m_pressed = direction;
        m_held.start();
    }

    void EndStepping() {
        // State is cleared before the parent hears of it, so code run by SB_ENDSCROLL already
        // finds no arrow held.
        m_repeat.stop();
        m_pressed = 0;
        m_underMouse = false;
        update();
        SendScroll(SB_ENDSCROLL);
    }

    // The step of the acceleration table for how long the arrow has been held.
    int Increment() const {
        // Whole seconds count, and the last entry in table order whose time has come wins, so
        // entries need to be in rising order of nSec. With the default table, 1.9 seconds gives
        // steps of 1, 3.4 seconds gives 5, and 5 seconds or more gives 20.
        const qint64 seconds = m_held.isValid() ? m_held.elapsed() / 1000 : 0;
        int increment = 1;
        for (const UDACCEL& entry : m_accel)
            if (static_cast<qint64>(entry.nSec) <= seconds)
                increment = static_cast<int>(entry.nInc);
        return increment;
    }

    // One step toward the maximum (+1) or the minimum (-1), which the parent may refuse.
    void Step(int direction) {
        if (!isEnabled() || m_hwnd->destroyed)
            return;
        // Picks up what the user typed since the last step; if the text is no number, the step
        // starts from the position already held.
        if (m_hwnd->style & UDS_SETBUDDYINT)
            ReadBuddy(true);
        int delta = direction * Increment();
        if (m_upper < m_lower)
            delta = -delta; // the up arrow still moves toward the maximum
        NMUPDOWN change{};
        change.hdr.hwndFrom = m_hwnd;
        change.hdr.idFrom = static_cast<UINT_PTR>(m_hwnd->id);
        change.hdr.code = UDN_DELTAPOS;
        change.iPos = m_position;
        change.iDelta = delta;
        HWND parent = m_hwnd->parent;
        const LRESULT refused =
            parent ? DispatchMessageTo(parent, WM_NOTIFY, static_cast<WPARAM>(m_hwnd->id),
                                       reinterpret_cast<LPARAM>(&change))
                   : 0;
        // The parent may have destroyed this window while answering, so that is checked before
        // anything else is touched.
        if (m_hwnd->destroyed || refused)
            return;
        // The sum is made in long long so that a position near the limits of int cannot overflow,
        // and min and max put a reversed range in order.
        const long long low = std::min(m_lower, m_upper), high = std::max(m_lower, m_upper);
        long long next = static_cast<long long>(m_position) + delta;
        const bool wrap = m_hwnd->style & UDS_WRAP;
        // Wrapping lands exactly on the other end and does not carry the excess: in 0 to 100, 98
        // plus 5 gives 0 with UDS_WRAP and 100 without.
        if (next > high)
            next = wrap ? low : high;
        else if (next < low)
            next = wrap ? high : low;
        m_position = static_cast<int>(next);
        if (m_hwnd->style & UDS_SETBUDDYINT) {
            ShowInBuddy();
            // The buddy is looked up again because setting its text ran other code. Selecting all
            // of an edit's text lets the next typed digit replace the number.
            if (HWND buddy = LiveBuddy(); buddy && buddy->kind == WindowKind::Edit)
                DispatchMessageTo(buddy, EM_SETSEL, 0, -1);
        }
        if (!m_hwnd->destroyed)
            SendScroll(SB_THUMBPOSITION);
    }

    void SendScroll(WORD code) {
        HWND parent = m_hwnd->parent;
        if (!parent || m_hwnd->destroyed)
            return;
        const UINT message = (m_hwnd->style & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL;
        // Just the low 16 bits of the position fit beside the code, so 70000 arrives as 4464;
        // UDM_GETPOS32 gives the full value.
        DispatchMessageTo(parent, message, MAKEWPARAM(code, static_cast<WORD>(m_position)),
                          reinterpret_cast<LPARAM>(m_hwnd));
    }

    int SetPosition(int position) {
        const int previous = m_position;
        // std::clamp needs its low bound first, and the default range is reversed, hence min and
        // max. The parent is not notified of a position set this way.
        m_position = std::clamp(position, std::min(m_lower, m_upper), std::max(m_lower, m_upper));
        if (m_hwnd->style & UDS_SETBUDDYINT)
            ShowInBuddy();
        return previous;
    }

    // Takes the position from the buddy's text. A step takes any number, kept inside the range;
    // UDM_GETPOS32 only one inside it. False when there is nothing to take.
    bool ReadBuddy(bool forStep) {
        HWND buddy = LiveBuddy();
        if (!buddy)
            return false;
        if (!(m_hwnd->style & UDS_SETBUDDYINT))
            return true;
        const std::optional<long long> value = ParseInteger(WindowText(buddy));
        const long long low = std::min(m_lower, m_upper), high = std::max(m_lower, m_upper);
        // With "150" in the buddy and a range of 0 to 100, a step goes on from 100, while a query
        // fails and leaves the position alone.
        if (!value || (!forStep && (*value < low || *value > high)))
            return false;
        m_position = static_cast<int>(std::clamp(*value, low, high));
        return true;
    }

    void ShowInBuddy() {
        if (HWND buddy = LiveBuddy()) {
            const std::string digits = std::to_string(m_position);
            const std::u16string text(digits.begin(), digits.end());
            DispatchMessageTo(buddy, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        }
    }

    // The buddy can be destroyed at any time without this control being told, so the stored handle
    // is checked at each use.
    HWND LiveBuddy() const { return m_buddy && IsWindow(m_buddy) ? m_buddy : nullptr; }

    // The up-down takes its buddy's height and one edge; the buddy gives up that much width.
    HWND SetBuddy(HWND buddy) {
        HWND previous = LiveBuddy();
        // The old buddy's filter goes first, or its arrow keys would still pass through this
        // control. A null or dead handle then simply leaves the control without a buddy.
        if (previous && previous->widget)
            previous->widget->removeEventFilter(this);
        m_buddy = buddy && IsWindow(buddy) ? buddy : nullptr;
        if (!m_buddy || !m_buddy->widget)
            return previous;
        m_buddy->widget->installEventFilter(this);
        const DWORD align = m_hwnd->style & (UDS_ALIGNLEFT | UDS_ALIGNRIGHT);
        if (align && m_buddy->widget->parentWidget() == parentWidget()) {
            const QRect around = m_buddy->widget->geometry();
            // The control is never made wider than its buddy, and the default width stands in
            // while it has none of its own.
            const int own = width() > 0 ? std::min(width(), around.width()) : kDefaultWidth;
            // QRect::right() is the last column inside, hence the + 1. For a buddy at x 10, 100
            // wide, and a control 16 wide, right alignment puts the control at 94 and keeps the
            // buddy at 10; left alignment puts them at 10 and 26. Either way the buddy ends up 84
            // wide.
            const int left = (align & UDS_ALIGNRIGHT) ? around.right() + 1 - own : around.left();
            MoveWindow(m_hwnd, left, around.top(), own, around.height(), TRUE);
            MoveWindow(m_buddy, (align & UDS_ALIGNRIGHT) ? around.left() : around.left() + own,
                       around.top(), around.width() - own, around.height(), TRUE);
        }
        return previous;
    }

    HWND m_hwnd;
    HWND m_buddy = nullptr;
    // The window system's default range runs from 100 down to 0: the up arrow lowers it.
    int m_lower = 100;
    int m_upper = 0;
    int m_position = 0;
    std::vector<UDACCEL> m_accel{{0, 1}, {2, 5}, {5, 20}};
    int m_pressed = 0; // the arrow held: +1, -1, or 0
    bool m_underMouse = false;
    QTimer m_repeat;
    QElapsedTimer m_held;
};

} // namespace

QWidget* CreateUpDown(HWND window, QWidget* parent) {
    return new UpDownControl(window, parent);
}

void UpDownCreated(HWND window) {
    // window->widget must already hold the control, and the buddy must have been created earlier;
    // with another kind of widget, or none, the cast gives null and nothing happens.
    if (auto* upDown = dynamic_cast<UpDownControl*>(window->widget))
        upDown->AttachAutoBuddy();
}

bool UpDownProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* upDown = dynamic_cast<UpDownControl*>(window->widget);
    return upDown && upDown->Handle(message, wParam, lParam, result);
}
