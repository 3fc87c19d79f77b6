// What the framework's files share: attaching objects to windows, and the message being
// handled, for CWnd::Default.
#pragma once

#include "platform/mfc.h"

// Attaches an object to a window: the framework's window procedure sends it the messages.
void AttachWindowObject(HWND window, CWnd* object);
// The next window created on this thread gets `object` attached before its first message;
// null cancels.
void HookWindowCreate(CWnd* object);

// Marks a message as the one being handled for the scope's life; scopes nest.
class CurrentMessageScope {
public:
    CurrentMessageScope(UINT message, WPARAM wParam, LPARAM lParam);
    ~CurrentMessageScope();
    CurrentMessageScope(const CurrentMessageScope&) = delete;
    CurrentMessageScope& operator=(const CurrentMessageScope&) = delete;
    // The default procedure's result for the innermost message being handled (0 if none).
    static LRESULT Default(CWnd* window);
};
