// The clipboard, as the program uses it (our own calls, not Windows'): copied files or a copied
// picture to paste, a bitmap to copy.
#include "platform/codepage.h"
#include "platform/ui/gdi/gdi_internal.h"
#include "platform/ui/qt_text.h"
#include "platform/window.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

ClipboardPaste GetClipboardPaste() {
    ClipboardPaste paste;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return paste;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paste.files.push_back(WidePath(NativePathOfQt(url.toLocalFile())));
    }
    if (!paste.files.empty() || !data->hasImage())
        return paste;
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // PNG keeps every pixel and any alpha; the picture then opens as a file would.
    if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
        paste.png.assign(bytes.begin(), bytes.end());
    return paste;
}

BOOL SetClipboardBitmap(HBITMAP bitmap) {
    auto* object = gdi::ObjectFromHandle(bitmap);
    if (!object || object->kind != gdi::Kind::Bitmap)
        return FALSE;
    const QImage& image = static_cast<gdi::Bitmap*>(object)->image;
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard || image.isNull())
        return FALSE;
    clipboard->setImage(image.copy());
    return TRUE;
}
