// Icons: the generic application icon and the program's own icon resources, which hold PNG files
// of one mark at several sizes.
#include "platform/ui/window_impl.h"

#include <QApplication>
#include <QImage>
#include <QStyle>

#include <cstring>
#include <map>

namespace {

// Loads icons by resource number, keeps them for the life of the process and converts them to Qt
// icons. LoadIconW looks in its cache first, then has the resource bytes split into PNG images
// that together form one QIcon. The application icon is stored with an empty QIcon, and QtIconOf
// replaces an empty or null icon with one from the current style.
constexpr UINT_PTR kApplicationIcon = 32512; // IDI_APPLICATION

// PNG stores lengths with the high byte first: 00 00 00 0D is 13.
uint32_t BigEndian32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Splits the resource into its PNG files: each ends with its IEND chunk.
QIcon IconFromPngs(const unsigned char* data, size_t size) {
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    QIcon icon;
    size_t start = 0;
    while (start + 8 <= size && std::memcmp(data + start, kSignature, 8) == 0) {
        size_t at = start + 8;
        bool ended = false;
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum, so 12 bytes
        // surround the data.
        while (!ended && at + 12 <= size) {
            uint32_t length = BigEndian32(data + at);
            // Subtracting cannot wrap, because the loop has checked that at + 12 fits; adding a
            // huge length to the offset might. With 100 bytes left, a length above 88 stops the
            // parse, and the images read so far are kept.
            if (length > size - at - 12)
                break;
            ended = std::memcmp(data + at + 4, "IEND", 4) == 0;
            at += 12 + length;
        }
        if (!ended)
            break;
        QImage image = QImage::fromData(data + start, static_cast<int>(at - start), "PNG");
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
        start = at;
    }
    return icon;
}

} // namespace

HICON LoadIconW(HINSTANCE, const WCHAR* name) {
    if (!IS_INTRESOURCE(name))
        return nullptr;
    UINT_PTR id = reinterpret_cast<UINT_PTR>(name);
    // A std::map never moves its entries, so handles already given out stay valid as icons are
    // added. Failed loads are not stored and are tried again on the next call.
    static std::map<UINT_PTR, HICON__> icons;
    auto found = icons.find(id);
    if (found != icons.end())
        return &found->second;
    HICON__ record{-1, true, QIcon()};
    if (id != kApplicationIcon) {
        size_t size = 0;
        const void* data = FindResourceData(RT_GROUP_ICON_ID, id, &size);
        if (!data)
            return nullptr;
        record.icon = IconFromPngs(static_cast<const unsigned char*>(data), size);
        if (record.icon.isNull())
            return nullptr;
    }
    return &(icons[id] = record);
}

QIcon QtIconOf(HICON icon) {
    if (icon && !icon->icon.isNull())
        return icon->icon;
    return QApplication::style()->standardIcon(QStyle::SP_DesktopIcon);
}
