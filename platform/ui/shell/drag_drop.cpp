// Files dropped on a window: local file URLs become an HDROP handed over with WM_DROPFILES.
#include "platform/codepage.h"
#include "platform/ui/window_impl.h"

#include <QMimeData>
#include <QUrl>

struct HDROP__ {
    std::vector<std::u16string> files;
};

namespace {

// The URLs carry the names' bytes percent-encoded; they are taken as bytes, since a name need
// not be UTF-8 (toLocalFile would turn such bytes into U+FFFD).
std::vector<std::u16string> LocalFiles(const QMimeData* mime) {
    std::vector<std::u16string> files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (!url.isLocalFile())
            continue;
        QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        files.push_back(WidePath(bytes.toStdString()).Str());
    }
    return files;
}

} // namespace

bool AcceptsDroppedFiles(HWND window, const QMimeData* mime) {
    return window && (window->exStyle & WS_EX_ACCEPTFILES) && !LocalFiles(mime).empty();
}

void DeliverDroppedFiles(HWND window, const QMimeData* mime) {
    SendDroppedFiles(window, LocalFiles(mime));
}

void SendDroppedFiles(HWND window, const std::vector<std::u16string>& paths) {
    if (!window || window->destroyed || !(window->exStyle & WS_EX_ACCEPTFILES) || paths.empty())
        return;
    auto* drop = new HDROP__{paths};
    DispatchMessageTo(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
}

void DragAcceptFiles(HWND window, BOOL accept) {
    if (!window)
        return;
    if (accept)
        window->exStyle |= WS_EX_ACCEPTFILES;
    else
        window->exStyle &= ~WS_EX_ACCEPTFILES;
    if (window->widget)
        window->widget->setAcceptDrops(accept != FALSE);
}

UINT DragQueryFileW(HDROP drop, UINT index, WCHAR* buffer, UINT size) {
    if (!drop)
        return 0;
    if (index == 0xFFFFFFFF)
        return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size())
        return 0;
    const std::u16string& file = drop->files[index];
    if (!buffer || size == 0)
        return static_cast<UINT>(file.size());
    UINT n = std::min<UINT>(static_cast<UINT>(file.size()), size - 1);
    std::copy_n(file.data(), n, buffer);
    buffer[n] = u'\0';
    return n;
}

void DragFinish(HDROP drop) {
    delete drop;
}
