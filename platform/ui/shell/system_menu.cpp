// The system menu: the standard window commands plus what the program appends, shown as a
// popup on Alt+Space or a right click on a dialog's free area.
#include "platform/ui/window_impl.h"

#include <QAction>
#include <QMenu>

// Keeps a menu model per window and shows it as a popup. GetSystemMenu builds the standard items
// on first request and stores them in the window, AppendMenuW adds the program's items to that
// same list, and ShowSystemMenu makes a fresh QMenu from it each time. The chosen item's id goes
// to the window as WM_SYSCOMMAND, for standard and added items alike.
HMENU GetSystemMenu(HWND window, BOOL revert) {
    if (!window || !(window->style & WS_SYSMENU))
        return nullptr;
    if (revert || !window->systemMenu) {
        // The window owns the menu, and a revert replaces it: appended items are gone, and handles
        // returned earlier no longer point to a live menu.
        window->systemMenu = std::make_unique<HMENU__>();
        auto& items = window->systemMenu->items;
        items.push_back({MF_STRING, SC_RESTORE, u"&Restore"});
        items.push_back({MF_STRING, SC_MOVE, u"&Move"});
        items.push_back({MF_STRING, SC_SIZE, u"&Size"});
        items.push_back({MF_STRING, SC_MINIMIZE, u"Mi&nimize"});
        items.push_back({MF_STRING, SC_MAXIMIZE, u"Ma&ximize"});
        items.push_back({MF_SEPARATOR, 0, u""});
        items.push_back({MF_STRING, SC_CLOSE, u"&Close\tAlt+F4"});
        // As in Windows, a revert returns no handle; the caller asks again with FALSE to get the
        // new menu.
        if (revert)
            return nullptr;
    }
    return window->systemMenu.get();
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, const WCHAR* text) {
    if (!menu)
        return FALSE;
    // A separator is stored with id 0 and no text, whatever was passed; an ordinary item may have
    // null text, which becomes empty.
    menu->items.push_back(
        {flags, (flags & MF_SEPARATOR) ? 0 : id,
         (flags & MF_SEPARATOR) || !text ? std::u16string() : std::u16string(text)});
    return TRUE;
}

void ShowSystemMenu(HWND window, const QPoint& globalPos) {
    // Builds the menu if the program never asked for it; null means the window has no WS_SYSMENU.
    HMENU menu = GetSystemMenu(window, FALSE);
    if (!menu || !window->widget)
        return;
    QWidget* w = window->widget;
    bool resizable = (window->style & WS_THICKFRAME) != 0;
    bool maximized = w->isMaximized(), minimized = w->isMinimized();
    QMenu popup(w);
    for (const MenuItem& item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            popup.addSeparator();
            continue;
        }
        QString text = ToQString(item.text);
        QString shortcut;
        // Text after a tab is the shortcut, as in Windows menus: "&Close\tAlt+F4" becomes the
        // label "&Close" and the key Alt+F4.
        int tab = text.indexOf(QLatin1Char('\t'));
        if (tab >= 0) {
            shortcut = text.mid(tab + 1);
            text = text.left(tab);
        }
        QAction* action = popup.addAction(text);
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
        // The id travels with the action and is read back after the popup closes.
        action->setData(QVariant::fromValue<qulonglong>(item.id));
        // Standard commands are enabled by the window's present state and styles, which is current
        // because the popup is rebuilt on each call. Items with other ids stay enabled.
        switch (item.id) {
        case SC_RESTORE:
            action->setEnabled(maximized || minimized);
            break;
        case SC_MOVE:
            action->setEnabled(!maximized);
            break;
        case SC_SIZE:
            action->setEnabled(resizable && !maximized && !minimized);
            break;
        case SC_MINIMIZE:
            action->setEnabled((window->style & WS_MINIMIZEBOX) && !minimized);
            break;
        case SC_MAXIMIZE:
            action->setEnabled((window->style & WS_MAXIMIZEBOX) && !maximized);
            break;
        default:
            break;
        }
    }
    // exec runs its own event loop, so the window may be destroyed before it returns, hence the
    // check before dispatching. A dismissed popup gives null, and nothing is sent.
    QAction* chosen = popup.exec(globalPos);
    if (chosen && !window->destroyed)
        DispatchMessageTo(window, WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()),
                          0);
}
