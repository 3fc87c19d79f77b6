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
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

namespace {

// 2^30 pixels of four bytes: the most any picture may have in the program.
constexpr int kLargestPictureMegabytes = 4096;

} // namespace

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
    // A path copied as text (from a terminal, an editor, a path bar): each line that names a
    // file or folder that is there, as an absolute path or a file: address.
    if (paste.files.empty() && data->hasText() && !data->hasImage()) {
        for (QString line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            line = line.trimmed();
            if (line.startsWith(QLatin1String("file://")))
                line = QUrl(line).toLocalFile();
            if (!line.startsWith(QLatin1Char('/')) || line.size() > 4096)
                continue;
            const std::string path = NativePathOfQt(line);
            struct stat info;
            if (::stat(path.c_str(), &info) == 0 &&
                (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)))
                paste.files.push_back(WidePath(path));
        }
    }
    if (!paste.files.empty())
        return paste;
    // A picture offered as a file's bytes is passed on as it is, to be read and judged as any
    // file is. Decoded here, it went through the toolkit's 128 MB limit on image reading, which
    // refused photographs of more than about 33 megapixels.
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/tiff", "image/avif",
                             "image/heic", "image/bmp"}) {
        const QByteArray bytes =
            data->hasFormat(QLatin1String(type)) ? data->data(QLatin1String(type)) : QByteArray();
        if (!bytes.isEmpty()) {
            paste.bytes.assign(bytes.begin(), bytes.end());
            return paste;
        }
    }
    if (!data->hasImage())
        return paste;
    // Only a picture of the toolkit's own: the program's own limits judge it once it is a PNG.
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(kLargestPictureMegabytes);
    const QImage image = qvariant_cast<QImage>(data->imageData());
    QImageReader::setAllocationLimit(limit);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // PNG keeps every pixel and any alpha; the picture then opens as a file would.
    if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
        paste.bytes.assign(bytes.begin(), bytes.end());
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
