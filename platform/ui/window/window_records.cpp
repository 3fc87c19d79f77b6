// Window records behind handles: creation, lookup from widgets, liveness for posted messages,
// per-window values (GetWindowLongPtrW), and destruction with its messages.
#include "platform/ui/logging.h"
#include "platform/ui/window_impl.h"

#include "platform/gdi.h"

#include <QCoreApplication>
#include <QHash>

#include <deque>
#include <mutex>
#include <type_traits>
#include <unordered_set>
#include <utility>

namespace {

std::mutex g_liveMutex;
std::unordered_set<HWND> g_live; // windows that accept posted messages
QHash<const QWidget*, HWND> g_widgets;
thread_local WindowCreationHook t_creationHook = nullptr;
thread_local void* t_creationContext = nullptr;
void (*g_recordFreedHook)(HWND) = nullptr;

} // namespace

HWND NewWindowRecord(WindowKind kind) {
    HWND window = new HWND__;
    window->kind = kind;
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.insert(window);
    }
    if (WindowCreationHook hook = std::exchange(t_creationHook, nullptr))
        hook(window, std::exchange(t_creationContext, nullptr));
    return window;
}

void HookNextWindowCreation(WindowCreationHook hook, void* context) {
    t_creationHook = hook;
    t_creationContext = hook ? context : nullptr;
}

void SetWindowRecordFreedHook(void (*hook)(HWND window)) {
    g_recordFreedHook = hook;
}

void BindWidget(HWND window, QWidget* widget) {
    window->widget = widget;
    g_widgets.insert(widget, window);
}

HWND HandleFromWidget(const QWidget* widget) {
    return g_widgets.value(widget, nullptr);
}

bool PostToLiveWindow(HWND window, QEvent* event) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (!window || !g_live.count(window) || !window->widget) {
        delete event;
        return false;
    }
    QCoreApplication::postEvent(window->widget, event);
    return true;
}

BOOL IsWindow(HWND window) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return window && g_live.count(window) ? TRUE : FALSE;
}

static void SendDestroy(HWND window) {
    if (window->widget) {
        for (QObject* child : window->widget->children()) {
            auto* childWidget = qobject_cast<QWidget*>(child);
            HWND childWindow = childWidget ? HandleFromWidget(childWidget) : nullptr;
            if (childWindow && !childWindow->destroying) {
                childWindow->destroying = true;
                {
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
    while (retired->size() > kQuarantine) {
        HWND oldest = retired->front();
        retired->pop_front();
        if (g_recordFreedHook)
            g_recordFreedHook(oldest);
        delete oldest;
    }
}

BOOL DestroyWindow(HWND window) {
    if (!window || window->destroyed || window->destroying)
        return FALSE;
    window->destroying = true;
    {
        // Posted messages fail from here on, so a worker that ends now keeps what it posts.
        std::lock_guard<std::mutex> lock(g_liveMutex);
        g_live.erase(window);
    }
    ForgetInputWindow(window);
    SendDestroy(window);
    std::vector<HWND> all{window};
    if (window->widget) {
        for (QWidget* child : window->widget->findChildren<QWidget*>()) {
            if (HWND h = HandleFromWidget(child))
                all.push_back(h);
        }
    }
    // Every window's last message; a framework object lets go of its window here.
    for (HWND h : all)
        DispatchMessageTo(h, WM_NCDESTROY, 0, 0);
    for (HWND h : all) {
        h->destroyed = true;
        h->procedure = nullptr;
        if (h->widget)
            g_widgets.remove(h->widget);
        ForgetInputWindow(h);
    }
    if (QWidget* widget = window->widget) {
        if (auto* host = qobject_cast<HostWidget*>(widget))
            host->allowClose = true;
        widget->hide();
        widget->deleteLater();
    }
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

namespace {

// Reads a window long and, given a value, replaces it.
template <typename T> LONG_PTR Exchange(T& field, const LONG_PTR* value) {
    if constexpr (std::is_pointer_v<T>) {
        const LONG_PTR old = reinterpret_cast<LONG_PTR>(field);
        if (value)
            field = reinterpret_cast<T>(*value);
        return old;
    } else {
        const LONG_PTR old = static_cast<LONG_PTR>(field);
        if (value)
            field = static_cast<T>(*value);
        return old;
    }
}

LONG_PTR WindowLong(HWND window, int index, const LONG_PTR* value) {
    if (!window)
        return 0;
    switch (index) {
    case GWL_STYLE:
        return Exchange(window->style, value);
    case GWL_EXSTYLE:
        return Exchange(window->exStyle, value);
    case GWLP_ID:
        return Exchange(window->id, value);
    case GWLP_WNDPROC:
        return Exchange(window->procedure, value);
    case DWLP_USER:
        return window->dialog ? Exchange(window->dialog->user, value) : 0;
    case DWLP_MSGRESULT:
        return window->dialog ? Exchange(window->dialog->messageResult, value) : 0;
    default:
        WarnUnsupported(lcWindow, QStringLiteral("window long index %1").arg(index));
        return 0;
    }
}

} // namespace

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    return WindowLong(window, index, &value);
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    return WindowLong(window, index, nullptr);
}
