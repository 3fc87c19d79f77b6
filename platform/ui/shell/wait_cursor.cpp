// The application-wide wait cursor; nested calls count.
#include "platform/window.h"

#include <QApplication>

namespace {

int g_waitCursorDepth = 0;

} // namespace

void BeginWaitCursorGlobal() {
    if (g_waitCursorDepth++ == 0)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void EndWaitCursorGlobal() {
    if (g_waitCursorDepth > 0 && --g_waitCursorDepth == 0)
        QApplication::restoreOverrideCursor();
}
