// MessageBeep: the modal host's bell.
#include "platform/ui/shell/modal_host.h"
#include "platform/window.h"

BOOL MessageBeep(UINT type) {
    CurrentModalHost().Beep(type);
    return TRUE;
}
