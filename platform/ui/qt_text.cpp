// Conversions between the layer's UTF-16 strings and QString.
#include "platform/ui/window_impl.h"

QString ToQString(const std::u16string& text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}
QString ToQString(const WCHAR* text) {
    return text ? QString::fromUtf16(text) : QString();
}
std::u16string FromQString(const QString& text) {
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()),
                          static_cast<size_t>(text.size()));
}
