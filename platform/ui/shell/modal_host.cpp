// The modal host in use, and the layer's own host on Qt's dialogs and the desktop's bell.
#include "platform/ui/shell/modal_host.h"

#include <QApplication>

namespace {

class QtModalHost : public ModalHost {
public:
    int ShowMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                       UINT type, const std::vector<std::u16string>& labels) override {
        return ShowQtMessageBox(owner, text, caption, type, labels);
    }
    FileDialogChoice ShowFileDialog(const FileDialogRequest& request) override {
        return ShowQtFileDialog(request);
    }
    void Beep(UINT) override { QApplication::beep(); }
};

ModalHost* g_installed = nullptr;

} // namespace

ModalHost& CurrentModalHost() {
    static QtModalHost own;
    return g_installed ? *g_installed : own;
}

ModalHost* InstallModalHost(ModalHost* host) {
    ModalHost* previous = g_installed;
    g_installed = host;
    return previous;
}
