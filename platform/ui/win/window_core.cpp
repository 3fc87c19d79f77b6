// Window records, message dispatch and the translation of Qt events into window messages.
#include "platform/ui/window_impl.h"

#include "platform/gdi.h"
#include "platform/testing.h"
#include "platform/ui/gdi_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>

#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>

namespace {

// Guards g_live alone. The widget, paint, capture and cursor globals below are read and written
// without a lock, so they must stay on the UI thread.
std::mutex g_liveMutex;
std::unordered_set<HWND> g_live; // windows that accept posted messages
// Maps a widget back to its window record; BindWidget adds the entry and DestroyWindow removes it,
// so a widget without an entry is plain Qt plumbing.
QHash<const QWidget*, HWND> g_widgets;
// Holds an entry for a window just while HostWidget::paintEvent is sending WM_PAINT. The stored
// painter lives on that method's stack, so the entry must not outlive the call.
std::map<HWND, ActivePaint> g_paints;
HWND g_capture = nullptr;
// Set while SendSetCursor is dispatching WM_SETCURSOR, so that SetCursor knows which widget should
// get the new shape.
HWND g_cursorTarget = nullptr;
HCURSOR g_cursor = nullptr;

} // namespace

QString ToQString(const std::u16string& text) {
    // The length is passed explicitly, so embedded null characters survive; the pointer overload
    // below stops at the first null and turns a null pointer into a null QString.
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString ToQString(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}
std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}

QEvent::Type PostedMessageEvent::EventType() {
    // The type number is registered with Qt once, on first use, and reused afterwards. Senders and
    // HostWidget::event must both get it here to agree on it.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

HWND NewWindowRecord(WindowKind kind) {
    HWND window = new HWND__;
    window->kind = kind;
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // The record counts as live before it has a widget. IsWindow is already true then, but
    // PostMessageW still fails until BindWidget has run.
    g_live.insert(window);
    return window;
}

void BindWidget(HWND window, QWidget* widget) {
    // Both directions are set together: message code goes from record to widget, while Qt child
    // lists and focus lookups go from widget to record.
    window->widget = widget;
    g_widgets.insert(widget, window);
}

HWND HandleFromWidget(const QWidget* widget) {
    return g_widgets.value(widget, nullptr);
}

ActivePaint* CurrentPaint(HWND window) {
    auto it = g_paints.find(window);
    // The pointer refers into g_paints and stops being valid when paintEvent erases the entry, so
    // callers should not keep it past WM_PAINT.
    return it == g_paints.end() ? nullptr : &it->second;
}

// ---- Dispatch --------------------------------------------------------------------------------

LRESULT DispatchMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages to a destroyed window are dropped here, which covers posted events still queued at
    // destruction. Reading the flag relies on the record staying allocated in the RetireRecords
    // quarantine.
    if (!window || window->destroyed)
        return 0;
    // An attached CWnd sees the message first and exclusively; neither the dialog procedure nor
    // the default handling below runs unless its WindowProc calls them.
    if (window->object)
        return window->object->WindowProc(message, wParam, lParam);
    if (window->kind == WindowKind::Dialog) {
        DialogState* dialog = window->dialog.get();
        if (dialog && dialog->procedure) {
            INT_PTR handled = dialog->procedure(window, message, wParam, lParam);
            // The procedure may have destroyed its own dialog, for example on a command. In that
            // case no default handling may follow and the stored message result is not consulted.
            if (window->destroyed)
                return handled;
            if (handled) {
                // For these three messages the procedure's return value is itself the answer. For
                // the others it means just "handled", and the answer is what the procedure stored
                // through SetWindowLongPtrW with DWLP_MSGRESULT.
                switch (message) {
                case WM_INITDIALOG:
                case WM_SETCURSOR:
                case WM_ERASEBKGND:
                    return handled;
                default:
                    return dialog->messageResult;
                }
            }
        }
        return DefDlgProcInternal(window, message, wParam, lParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Runs the handler directly in the caller's thread and returns its result, unlike
    // PostMessageW, so a handler can be re-entered from within itself.
    return DispatchMessageTo(window, message, wParam, lParam);
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The lock is held across the check and the post, so DestroyWindow on another thread cannot
    // retire the window in between.
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Membership in g_live is tested before the record is dereferenced, so a handle whose record
    // has been freed is rejected without touching its memory.
    if (!window || !g_live.count(window) || !window->widget)
        return FALSE;
    // Qt's event queue takes ownership of the event, and postEvent may be called from any thread.
    // HostWidget::event later unpacks it on the widget's own thread.
    QCoreApplication::postEvent(window->widget, new PostedMessageEvent(message, wParam, lParam));
    return TRUE;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    // If no direct child has the id, GetDlgItem gives null and the dispatch returns 0.
    return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window || window->destroyed)
        return 0;
    LRESULT controlResult = 0;
    // Control-specific behaviour gets the first chance; the generic handling below applies when
    // ControlProc reports that it did not take the message.
    if (ControlProc(window, message, wParam, lParam, &controlResult))
        return controlResult;
    QWidget* widget = window->widget;
    switch (message) {
    case WM_SETTEXT:
        SetWindowTextInternal(window, reinterpret_cast<const WCHAR*>(lParam)
                                          ? std::u16string(reinterpret_cast<const WCHAR*>(lParam))
                                          : std::u16string());
        return TRUE;
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(WindowText(window).size());
    case WM_GETTEXT: {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        int size = static_cast<int>(wParam);
        if (!buffer || size <= 0)
            return 0;
        std::u16string text = WindowText(window);
        // One element is reserved for the terminator. With a 7-character text and a size of 5, n
        // is 4, buffer[4] receives the null and 4 is returned, so the count excludes the
        // terminator.
        int n = std::min<int>(static_cast<int>(text.size()), size - 1);
        std::copy_n(text.data(), n, buffer);
        buffer[n] = u'\0';
        return n;
    }
    case WM_SETFONT:
        // The record keeps the handle without taking ownership, even when there is no widget yet,
        // and WM_GETFONT returns this same handle.
        window->font = reinterpret_cast<HFONT>(wParam);
        if (widget)
            widget->setFont(GdiFontFromHandle(window->font));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(window->font);
    case WM_SETICON: {
        auto icon = reinterpret_cast<HICON>(lParam);
        // The previous icon of the same slot is returned to the caller, as WM_SETICON requires;
        // the big and small slots are independent.
        HICON& slot = wParam == ICON_BIG ? window->bigIcon : window->smallIcon;
        HICON old = slot;
        slot = icon;
        if (widget && icon && widget->isWindow())
            widget->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_DesktopIcon));
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_SETCURSOR:
        // The low word is the hit-test code that SendSetCursor packs. Returning TRUE tells the
        // sender that a cursor was set; without a class cursor the current shape is left alone.
        if (LOWORD(lParam) == HTCLIENT && window->classCursor) {
            SetCursor(window->classCursor);
            return TRUE;
        }
        return FALSE;
    case WM_ERASEBKGND:
        // Reports whether the class has a background but draws nothing here; BeginPaint combines
        // this answer with the same field to decide on fErase.
        return window->background ? TRUE : FALSE;
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system, so they are masked
        // off: 0xF012 is matched as 0xF010, which is SC_MOVE.
        switch (static_cast<UINT>(wParam) & 0xFFF0) {
        case SC_CLOSE:
            // Closing goes through WM_CLOSE rather than straight to DestroyWindow, so that the
            // window's object or dialog procedure can refuse or replace it.
            SendMessageW(window, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            if (widget)
                widget->showMinimized();
            break;
        case SC_MAXIMIZE:
            if (widget)
                widget->showMaximized();
            break;
        case SC_RESTORE:
            if (widget)
                widget->showNormal();
            break;
        case SC_MOVE:
            // windowHandle is null until Qt has created a native window, and for child widgets
            // that share their parent's, so moving and sizing are skipped for those.
            if (widget && widget->windowHandle())
                widget->windowHandle()->startSystemMove();
            break;
        case SC_SIZE:
            if (widget && widget->windowHandle())
                widget->windowHandle()->startSystemResize(Qt::BottomEdge | Qt::RightEdge);
            break;
        default:
            break;
        }
        return 0;
    default:
        return 0;
    }
}

// ---- Window functions ------------------------------------------------------------------------

BOOL IsWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    // Tests the handle's value only, never its contents, so it can be asked about a handle whose
    // record no longer exists. It turns false as soon as destruction begins.
    return window && g_live.count(window) ? TRUE : FALSE;
}

// Sends WM_DESTROY through the tree, children before their parent. The records and widgets stay
// usable throughout, so handlers can still read control contents.
static void SendDestroy(HWND window) {
    if (window->widget) {
        for (QObject* child : window->widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            HWND childWindow = childWidget ? HandleFromWidget(childWidget) : nullptr;
            if (childWindow && !childWindow->destroying) {
                // Marked before recursing, so a handler that calls DestroyWindow on this child
                // gets FALSE instead of starting a second teardown.
                childWindow->destroying = true;
                {
                    // The lock covers just the erase. It must be released before WM_DESTROY is
                    // sent, because a handler calling IsWindow or PostMessageW would otherwise
                    // deadlock on this non-recursive mutex.
                    std::lock_guard<std::mutex> lock(g_liveMutex);
                    g_live.erase(childWindow);
                }
                SendDestroy(childWindow);
            }
        }
    }
    DispatchMessageTo(window, WM_DESTROY, 0, 0);
}

// Destroyed records wait in quarantine before they are freed, so that a stale handle (a
// worker's, say) cannot reach a newer window that got the same address; the quarantine is
// long enough for any handle this program keeps.
static void RetireRecords(const std::vector<HWND>& records) {
    constexpr size_t kQuarantine = 4096;
    static auto* retired = new std::deque<HWND>(); // never destroyed: no teardown after Qt
    for (HWND h : records)
        retired->push_back(h);
    // Records leave in the order they were retired: once 4097 are waiting, the oldest is forgotten
    // and freed. The bound keeps memory from growing with each window closed.
    while (retired->size() > kQuarantine) {
        HWND oldest = retired->front();
        retired->pop_front();
        ForgetTemporaryWindow(oldest);
        delete oldest;
    }
}

// Destruction runs in stages: refuse new posts, send the messages while everything still works,
// detach objects, hand the widget to Qt for deletion, then retire the records. Later stages depend
// on fields that earlier ones leave intact.
BOOL DestroyWindow(HWND window) {
    // A second call from inside a WM_DESTROY handler finds destroying set and returns FALSE, which
    // keeps the sequence from running twice.
    if (!window || window->destroyed || window->destroying)
        return FALSE;
    window->destroying = true;
    {
        // Posted messages fail from here on, so a worker that ends now keeps what it posts.
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(window);
    }
    if (g_capture == window)
        g_capture = nullptr;
    SendDestroy(window);
    DispatchMessageTo(window, WM_NCDESTROY, 0, 0);
    // Collected after the messages have gone out, so children that handlers created or removed are
    // accounted for. findChildren searches all levels, not just direct children.
    std::vector<HWND> all{window};
    if (window->widget) {
        for (QWidget* child : window->widget->findChildren<QWidget*>()) {
            if (HWND h = HandleFromWidget(child))
                all.push_back(h);
        }
    }
    for (HWND h : all) {
        CWnd* object = h->object;
        // Set before PostNcDestroy runs, so messages sent to the handle from there on return 0.
        h->destroyed = true;
        if (object) {
            // Both links are cut before the call because an override of PostNcDestroy commonly
            // deletes the object; nothing here touches the object afterwards.
            object->m_hWnd = nullptr;
            h->object = nullptr;
            object->PostNcDestroy();
        }
        if (h->widget)
            g_widgets.remove(h->widget);
        if (g_cursorTarget == h)
            g_cursorTarget = nullptr;
    }
    if (QWidget* widget = window->widget) {
        // With allowClose set, closeEvent accepts a late close event instead of turning it into
        // another SC_CLOSE.
        if (auto* host = qobject_cast<HostWidget*>(widget))
            host->allowClose = true;
        widget->hide();
        // Deletion is deferred to the event loop because DestroyWindow is often reached from one
        // of this widget's own event handlers, which still has to return. Child widgets are
        // deleted with their parent.
        widget->deleteLater();
    }
    // Cleared last, since removal from g_widgets and the steps above need the pointer. From here
    // the functions that test for a widget fail cleanly on these handles.
    for (HWND h : all)
        h->widget = nullptr;
    // The font the dialog manager made from the template goes with the dialog.
    if (window->dialog && window->dialog->fontHandle) {
        DeleteObject(window->dialog->fontHandle);
        window->dialog->fontHandle = nullptr;
    }
    RetireRecords(all);
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!dialog || !dialog->widget)
        return nullptr;
    // Only direct children are searched. If several share an id, the first in Qt's child order is
    // returned.
    for (QObject* child : dialog->widget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        HWND h = widget ? HandleFromWidget(widget) : nullptr;
        if (h && !h->destroyed && h->id == id)
            return h;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND window) {
    return window ? window->id : 0;
}
HWND GetParent(HWND window) {
    return window ? window->parent : nullptr;
}

BOOL ShowWindow(HWND window, int command) {
    if (!window || !window->widget)
        return FALSE;
    QWidget* w = window->widget;
    // Read before the change, because the return value tells whether the window was visible
    // earlier, not whether the call succeeded.
    BOOL wasVisible = w->isVisible() ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE:
        w->hide();
        window->style &= ~WS_VISIBLE;
        break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        w->showMinimized();
        window->style |= WS_VISIBLE;
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        window->style |= WS_VISIBLE;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        // A child cannot carry a window state of its own, so it is simply shown.
        if (w->isWindow())
            w->showNormal();
        else
            w->show();
        window->style |= WS_VISIBLE;
        break;
    // Commands not listed above, a plain show among them, make the window visible without altering
    // its minimized or maximized state.
    default:
        w->show();
        window->style |= WS_VISIBLE;
        break;
    }
    return wasVisible;
}

BOOL IsWindowVisible(HWND window) {
    return window && window->widget && window->widget->isVisible() ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!window || !window->widget)
        return FALSE;
    // The result is the previous state inverted: TRUE means the window was disabled before. Qt's
    // isEnabled also counts a disabled ancestor.
    BOOL wasDisabled = window->widget->isEnabled() ? FALSE : TRUE;
    window->widget->setEnabled(enable != FALSE);
    if (enable)
        window->style &= ~WS_DISABLED;
    else
        window->style |= WS_DISABLED;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) {
    return window && window->widget && window->widget->isEnabled() ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    return window && window->widget && window->widget->isMinimized() ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window) {
    return window && window->widget && window->widget->isMaximized() ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!window || !window->widget)
        return FALSE;
    QWidget* w = window->widget;
    if (w->isWindow()) {
        // Outer rectangle, frame included.
        QRect frame = w->frameGeometry();
        QRect inner = w->geometry();
        // For a top-level widget, move places the frame but resize sets the inner size, so the
        // frame's share is subtracted. With a 216x139 frame around a 200x100 interior, asking for
        // 316x239 resizes the interior to 300x200.
        int extraW = frame.width() - inner.width();
        int extraH = frame.height() - inner.height();
        w->move(x, y);
        w->resize(std::max(0, width - extraW), std::max(0, height - extraH));
    } else {
        // For a child, x and y are relative to the parent widget, and there is no frame to allow
        // for.
        w->setGeometry(x, y, std::max(0, width), std::max(0, height));
    }
    if (repaint)
        w->update();
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!window || !window->widget || !rect)
        return FALSE;
    QWidget* w = window->widget;
    QRect r;
    if (w->isWindow()) {
        r = w->frameGeometry();
    } else {
        QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
        r = QRect(topLeft, w->size());
    }
    rect->left = r.left();
    rect->top = r.top();
    // RECT edges are exclusive, while QRect::right() is left + width - 1. A window at 10 that is
    // 100 wide must report 110, not 109, hence the sum.
    rect->right = r.left() + r.width();
    rect->bottom = r.top() + r.height();
    return TRUE;
}

// Gives the client area in widget coordinates. A HostWidget leaves out its frame margins; for
// other widgets the whole surface counts. The coordinate functions below use its top left as the
// client origin.
static QRect ClientArea(HWND window) {
    QWidget* w = window->widget;
    if (auto* host = qobject_cast<HostWidget*>(w))
        return host->clientRect();
    return QRect(QPoint(0, 0), w->size());
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!window || !window->widget || !rect)
        return FALSE;
    QRect r = ClientArea(window);
    // Client coordinates start at zero, so only the size is reported. A widget smaller than its
    // margins gives zero instead of a negative size.
    rect->left = 0;
    rect->top = 0;
    rect->right = std::max(0, r.width());
    rect->bottom = std::max(0, r.height());
    if (window->widget->isMinimized()) {
        rect->right = 0;
        rect->bottom = 0;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    if (!window || !window->widget || !point)
        return FALSE;
    // The margin offset is removed after mapping: with margins of 2, widget point (10, 10) is
    // client point (8, 8). ClientToScreen adds the same offset before mapping, so the two are
    // inverses.
    QPoint p =
        window->widget->mapFromGlobal(QPoint(point->x, point->y)) - ClientArea(window).topLeft();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    if (!window || !window->widget || !point)
        return FALSE;
    QPoint p =
        window->widget->mapToGlobal(QPoint(point->x, point->y) + ClientArea(window).topLeft());
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    // Text is set and read through messages, so an attached object, a dialog procedure or
    // ControlProc can supply its own behaviour.
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextW(HWND window, WCHAR* buffer, int size) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                         reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND window) {
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL) {
    if (!window || !window->widget)
        return FALSE;
    // The rectangle arrives in client coordinates and is shifted by the margins for Qt; null means
    // the whole widget. The erase flag is ignored, since BeginPaint sends WM_ERASEBKGND
    // regardless.
    if (rect) {
        QRect client = ClientArea(window);
        window->widget->update(QRect(rect->left + client.left(), rect->top + client.top(),
                                     rect->right - rect->left, rect->bottom - rect->top));
    } else {
        window->widget->update();
    }
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!window || !window->widget)
        return FALSE;
    // repaint paints before returning, whereas the update calls used by InvalidateRect are merged
    // and wait for the event loop.
    window->widget->repaint();
    return TRUE;
}

HWND SetFocus(HWND window) {
    HWND previous = GetFocus();
    if (window && window->widget)
        window->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}

HWND GetFocus() {
    QWidget* w = QApplication::focusWidget();
    // Focus may sit in an inner widget that has no record, such as a part of a composite control,
    // so the search climbs until it meets a bound ancestor.
    while (w) {
        if (HWND h = HandleFromWidget(w))
            return h;
        w = w->parentWidget();
    }
    return nullptr;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    if (!window)
        return 0;
    // The old value is read first because it is the return value; an unknown index changes nothing
    // and returns 0.
    LONG_PTR old = GetWindowLongPtrW(window, index);
    switch (index) {
    case GWL_STYLE:
        // Only the record changes here. The widget keeps its look and state until something reads
        // the style again.
        window->style = static_cast<DWORD>(value);
        break;
    case GWL_EXSTYLE:
        window->exStyle = static_cast<DWORD>(value);
        break;
    case GWLP_ID:
        window->id = static_cast<int>(value);
        break;
    case DWLP_USER:
        // The dialog fields exist only on records with a dialog state; elsewhere the write is
        // dropped and reads give 0.
        if (window->dialog)
            window->dialog->user = value;
        break;
    case DWLP_MSGRESULT:
        if (window->dialog)
            window->dialog->messageResult = value;
        break;
    default:
        break;
    }
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    if (!window)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_ID:
        return window->id;
    case DWLP_USER:
        return window->dialog ? window->dialog->user : 0;
    case DWLP_MSGRESULT:
        return window->dialog ? window->dialog->messageResult : 0;
    default:
        return 0;
    }
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint)
        return nullptr;
    // The structure is put in a defined empty state first, so a failed call leaves a null hdc that
    // EndPaint skips.
    paint->hdc = nullptr;
    paint->fErase = FALSE;
    paint->rcPaint = RECT{};
    // Painting works only while paintEvent is dispatching WM_PAINT; at other times there is no
    // active painter and the result is null.
    ActivePaint* active = CurrentPaint(window);
    if (!active || !active->painter)
        return nullptr;
    paint->hdc = GdiCreatePainterDC(active->painter, active->width, active->height);
    // The reported area is the entire client area, not the damaged part.
    paint->rcPaint = RECT{0, 0, active->width, active->height};
    // The background is erased first, as the class asks (no brush: nothing is drawn).
    if (!SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) &&
        window->background)
        paint->fErase = TRUE;
    return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (paint && paint->hdc)
        GdiDeletePainterDC(paint->hdc);
    return TRUE;
}

// ---- Capture and cursors ---------------------------------------------------------------------

HWND SetCapture(HWND window) {
    HWND previous = g_capture;
    // The new owner is stored before the old one is told, so a WM_CAPTURECHANGED handler that
    // calls GetCapture sees the new state. Capturing again with the same window sends nothing.
    g_capture = window;
    if (previous && previous != window)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = g_capture;
    // Cleared before notifying, so a handler that calls ReleaseCapture again finds nothing to
    // release and the calls cannot recurse.
    g_capture = nullptr;
    if (previous)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return g_capture;
}

BOOL GetCursorPos(POINT* point) {
    if (!point)
        return FALSE;
    QPoint p = QCursor::pos();
    point->x = p.x();
    point->y = p.y();
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    QCursor::setPos(x, y);
    return TRUE;
}

static HCURSOR CursorRecord(Qt::CursorShape shape) {
    // There is one record per shape, so loading the same cursor twice gives equal handles. Map
    // nodes do not move when others are inserted, which keeps the returned addresses valid.
    static std::map<int, HICON__> cursors;
    HICON__& record = cursors[shape];
    record.cursorShape = shape;
    return &record;
}

HCURSOR LoadCursorW(HINSTANCE, const WCHAR* name) {
    // The name is treated as a small integer resource id carried in a pointer and is never read as
    // text; a real string or an unlisted id gives null.
    switch (reinterpret_cast<UINT_PTR>(name)) {
    case 32512:
        return CursorRecord(Qt::ArrowCursor);
    case 32514:
        return CursorRecord(Qt::WaitCursor);
    case 32646:
        return CursorRecord(Qt::SizeAllCursor);
    case 32644:
        return CursorRecord(Qt::SizeHorCursor);
    case 32645:
        return CursorRecord(Qt::SizeVerCursor);
    default:
        return nullptr;
    }
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    // The window handling WM_SETCURSOR takes precedence, then the one with the capture. With
    // neither, the cursor is only remembered for GetCursor and no widget changes.
    HWND target = g_cursorTarget ? g_cursorTarget : g_capture;
    // A null cursor, or a record with a negative shape, is stored as current but has no Qt shape
    // to apply.
    if (target && target->widget && cursor && cursor->cursorShape >= 0)
        target->widget->setCursor(QCursor(static_cast<Qt::CursorShape>(cursor->cursorShape)));
    return previous;
}

HCURSOR GetCursor() {
    return g_cursor;
}

HICON LoadIconW(HINSTANCE, const WCHAR* name) {
    if (reinterpret_cast<UINT_PTR>(name) != 32512)
        return nullptr;
    static HICON__ application{-1, true};
    return &application;
}

// ---- Host widget -----------------------------------------------------------------------------

HostWidget::HostWidget(HWND window, QWidget* parent) : QWidget(parent), m_hwnd(window) {
    // Without tracking, Qt reports moves only while a button is down, so neither WM_MOUSEMOVE nor
    // WM_SETCURSOR would be sent on plain hovering.
    setMouseTracking(true);
}

QRect HostWidget::clientRect() const {
    // Margins come from the record at each call, so a change to them takes effect on the next
    // paint or coordinate conversion.
    return QRect(QPoint(0, 0), size()).marginsRemoved(m_hwnd ? m_hwnd->clientMargins : QMargins());
}

bool HostWidget::event(QEvent* event) {
    if (event->type() == PostedMessageEvent::EventType()) {
        auto* posted = static_cast<PostedMessageEvent*>(event);
        // Posted messages join the normal dispatch path here; one that was queued before its
        // window was destroyed is dropped there.
        DispatchMessageTo(m_hwnd, posted->message, posted->wParam, posted->lParam);
        return true;
    }
    return QWidget::event(event);
}

void HostWidget::paintEvent(QPaintEvent*) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    QPainter painter(this);
    // The frame is drawn first, in whole-widget coordinates, because the translation and clip that
    // follow would shift it and cut it off.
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
    // After this the origin is the client corner and drawing is clipped to the client area, so
    // WM_PAINT handlers can use client coordinates and cannot paint over the frame.
    painter.translate(client.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), client.size()));
    // Published for BeginPaint, which finds it by handle through CurrentPaint, and withdrawn
    // before the painter goes out of scope.
    g_paints[m_hwnd] = ActivePaint{&painter, client.width(), client.height()};
    DispatchMessageTo(m_hwnd, WM_PAINT, 0, 0);
    g_paints.erase(m_hwnd);
}

void HostWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Minimizing is reported by changeEvent with its own size type, so a resize in that state is
    // not sent as well.
    if (!m_hwnd || m_hwnd->destroyed || isMinimized())
        return;
    QRect client = clientRect();
    WPARAM type = isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // Width goes in the low word and height in the high word: 300x200 is sent as 0x00C8012C.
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
    if (isMinimized()) {
        DispatchMessageTo(m_hwnd, WM_SIZE, SIZE_MINIMIZED, 0);
    } else if (change->oldState() & Qt::WindowMinimized) {
        QRect client = clientRect();
        DispatchMessageTo(
            m_hwnd, WM_SIZE, isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED,
            MAKELPARAM(static_cast<WORD>(client.width()), static_cast<WORD>(client.height())));
    }
}

LPARAM HostWidget::ClientPointParam(const QPointF& pos) const {
    QPoint p = pos.toPoint() - clientRect().topLeft();
    // Going through short keeps negative coordinates, which occur when a drag leaves the window.
    // Client point (-3, 5) becomes 0x0005FFFD, and a handler that reads the words as signed gets
    // -3 back.
    return MAKELPARAM(static_cast<WORD>(static_cast<short>(p.x())),
                      static_cast<WORD>(static_cast<short>(p.y())));
}

WPARAM HostWidget::KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const {
    WPARAM keys = 0;
    // Qt's buttons() gives the state after the event, so the flags include the button on a press
    // and leave it out on its release.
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

void HostWidget::SendSetCursor(UINT mouseMessage) {
    if (g_capture)
        return; // the captured window keeps its cursor
    HWND previous = g_cursorTarget;
    // Marks this window as the target for the duration of the message. The previous value is put
    // back afterwards, so nested sends unwind correctly.
    g_cursorTarget = m_hwnd;
    DispatchMessageTo(m_hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(m_hwnd),
                      MAKELPARAM(HTCLIENT, static_cast<WORD>(mouseMessage)));
    g_cursorTarget = previous;
}

void HostWidget::mousePressEvent(QMouseEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    if (event->button() == Qt::LeftButton) {
        // The cursor message comes before the click. If its handler destroys the window, the click
        // that follows is dropped by DispatchMessageTo.
        SendSetCursor(WM_LBUTTONDOWN);
        DispatchMessageTo(m_hwnd, WM_LBUTTONDOWN, KeyState(event->buttons(), event->modifiers()),
                          ClientPointParam(event->position()));
        return;
    }
    QWidget::mousePressEvent(event);
}

void HostWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    if (event->button() == Qt::LeftButton) {
        DispatchMessageTo(m_hwnd, WM_LBUTTONUP, KeyState(event->buttons(), event->modifiers()),
                          ClientPointParam(event->position()));
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void HostWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    if (event->button() == Qt::LeftButton) {
        // Qt sends a double-click event in place of the second press. A class without CS_DBLCLKS
        // must still see two presses, so it gets an ordinary WM_LBUTTONDOWN.
        UINT message = (m_hwnd->classStyle & CS_DBLCLKS) ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN;
        DispatchMessageTo(m_hwnd, message, KeyState(event->buttons(), event->modifiers()),
                          ClientPointParam(event->position()));
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

void HostWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    SendSetCursor(WM_MOUSEMOVE);
    DispatchMessageTo(m_hwnd, WM_MOUSEMOVE, KeyState(event->buttons(), event->modifiers()),
                      ClientPointParam(event->position()));
}

void HostWidget::wheelEvent(QWheelEvent* event) {
    if (!m_hwnd || m_hwnd->destroyed)
        return;
    // Qt reports eighths of a degree: 120 per notch, finer wheels in proportion.
    int delta = event->angleDelta().y();
    // When there is no vertical movement the horizontal delta is used instead, so sideways
    // scrolling also arrives as WM_MOUSEWHEEL.
    if (delta == 0)
        delta = event->angleDelta().x();
    delta = std::clamp(delta, -32768, 32767);
    QPoint global = event->globalPosition().toPoint();
    // Key flags fill the low word and the signed delta the high word: one notch towards the user
    // with Control held is -120 and 8, giving 0xFF880008.
    WPARAM wParam = MAKEWPARAM(static_cast<WORD>(KeyState(event->buttons(), event->modifiers())),
                               static_cast<WORD>(static_cast<short>(delta)));
    // Unlike the other mouse messages, the wheel message carries screen coordinates, so no client
    // conversion is done.
    LPARAM lParam = MAKELPARAM(static_cast<WORD>(static_cast<short>(global.x())),
                               static_cast<WORD>(static_cast<short>(global.y())));
    DispatchMessageTo(m_hwnd, WM_MOUSEWHEEL, wParam, lParam);
    // Accepting stops Qt from passing the same wheel event on to the parent widget, which would
    // scroll twice.
    event->accept();
}

static HWND DefaultButton(HWND dialog) {
    // The focused push button is the default while it has the focus; otherwise the template's.
    HWND focus = GetFocus();
    if (focus && focus->kind == WindowKind::Button && focus->parent == dialog)
        return focus;
    if (!dialog->widget)
        return nullptr;
    for (QObject* child : dialog->widget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        HWND h = widget ? HandleFromWidget(widget) : nullptr;
        // The low four bits of a button's style hold its type, so they are isolated before
        // comparing. The result may be a disabled button; keyPressEvent deals with that.
        if (h && h->kind == WindowKind::Button && (h->style & 0xF) == BS_DEFPUSHBUTTON)
            return h;
    }
    return nullptr;
}

void HostWidget::keyPressEvent(QKeyEvent* event) {
    // Only dialogs translate keys into commands. Keys that a focused child accepts do not get
    // here, as Qt passes on only those it ignored.
    if (!m_hwnd || m_hwnd->destroyed || m_hwnd->kind != WindowKind::Dialog) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        // Cancel is sent as a command even if the dialog has no such button, so the control handle
        // is 0.
        DispatchMessageTo(m_hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        HWND button = DefaultButton(m_hwnd);
        if (!button) {
            // Without any default button, Enter still means OK, again with no control handle.
            DispatchMessageTo(m_hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        } else if (IsWindowEnabled(button)) {
            DispatchMessageTo(m_hwnd, WM_COMMAND,
                              MAKEWPARAM(static_cast<WORD>(button->id), BN_CLICKED),
                              reinterpret_cast<LPARAM>(button));
        } else {
            // A disabled default button blocks Enter altogether: the user hears a beep and IDOK is
            // not sent in its place.
            MessageBeep(0);
        }
        return;
    }
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void HostWidget::closeEvent(QCloseEvent* event) {
    if (allowClose || !m_hwnd || m_hwnd->destroyed) {
        event->accept();
        return;
    }
    // A close request from the window manager goes through the system command, as the close box.
    event->ignore();
    DispatchMessageTo(m_hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

static QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        // Links to remote locations are skipped, so a drop of mixed URLs yields just the local
        // paths, in their original order.
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

void HostWidget::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends the later move and drop events only if the enter is accepted, so the window's flag
    // and the presence of a local file are checked at this point already.
    if (m_hwnd && (m_hwnd->exStyle & WS_EX_ACCEPTFILES) && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void HostWidget::dragMoveEvent(QDragMoveEvent* event) {
    if (m_hwnd && (m_hwnd->exStyle & WS_EX_ACCEPTFILES) && !LocalFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void HostWidget::dropEvent(QDropEvent* event) {
    QStringList files = LocalFiles(event->mimeData());
    // The conditions are checked again at the drop, because the style can be changed through
    // SetWindowLongPtrW while a drag is under way.
    if (!m_hwnd || !(m_hwnd->exStyle & WS_EX_ACCEPTFILES) || files.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    std::vector<std::u16string> paths;
    for (const QString& f : files)
        paths.push_back(FromQString(f));
    vtest::DeliverDroppedFiles(m_hwnd, paths);
}

void HostWidget::contextMenuEvent(QContextMenuEvent* event) {
    // childAt returns null over the dialog's bare background; a right click on a control takes the
    // normal Qt route.
    if (m_hwnd && m_hwnd->kind == WindowKind::Dialog && childAt(event->pos()) == nullptr) {
        ShowSystemMenu(m_hwnd, event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

void HostWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The limits are set on showing as well as after each resize, because they depend on the
    // screen and on the size of the frame.
    if (m_hwnd && isWindow())
        ApplyMinMaxInfo(m_hwnd);
}

void ApplyMinMaxInfo(HWND window) {
    QWidget* w = window ? window->widget : nullptr;
    if (!w || !w->isWindow())
        return;
    MINMAXINFO info{};
    // The fixed rectangle stands in when Qt cannot name a screen, so the handler still receives
    // usable numbers.
    QRect screen = w->screen() ? w->screen()->availableGeometry() : QRect(0, 0, 1920, 1080);
    info.ptMaxSize = POINT{screen.width(), screen.height()};
    info.ptMaxPosition = POINT{screen.left(), screen.top()};
    info.ptMinTrackSize = POINT{136, 39};
    info.ptMaxTrackSize = POINT{screen.width() + 16, screen.height() + 16};
    // The structure is filled with defaults beforehand, so a handler need only overwrite the
    // limits it cares about.
    DispatchMessageTo(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The handler may have destroyed the window, in which case w must not be used any more.
    if (window->destroyed || !window->widget)
        return;
    QRect frame = w->frameGeometry();
    QRect inner = w->geometry();
    int extraW = frame.width() - inner.width();
    int extraH = frame.height() - inner.height();
    // Track sizes include the frame, whereas Qt's minimum applies to the interior. With a frame
    // adding 16 by 39, the default 136x39 becomes a minimum of 120x0; the clamp prevents negative
    // sizes.
    w->setMinimumSize(std::max(0, info.ptMinTrackSize.x - extraW),
                      std::max(0, info.ptMinTrackSize.y - extraH));
}
