// MessageBeep: the desktop's bell.
#include "platform/ui/shell/shell_seams.h"
#include "platform/ui/window_impl.h"

#include <QApplication>

BOOL MessageBeep(UINT type) {
    BeepLog().push_back(type);
    if (!Headless())
        QApplication::beep();
    return TRUE;
}
