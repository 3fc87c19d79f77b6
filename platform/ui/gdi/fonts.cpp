// Fonts: logical fonts over QFont, the desktop's UI font for the other desktop's dialog faces,
// and the system message font.
#include "gdi_internal.h"
#include "gdi_qt.h"
#include "platform/ui/logging.h"

#include <QApplication>
#include <QFontInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gdi {
namespace {

// Without a desktop font (no application object yet) text still has a defined size.
constexpr int kFallbackPixelSize = 12;

// Reads at most 32 units, so a name that fills the field without a terminator never runs past the
// array.
QString FaceName(const LOGFONTW& log) {
    int n = 0;
    while (n < 32 && log.lfFaceName[n])
        ++n;
    return QString::fromUtf16(log.lfFaceName, n);
}

// A QFont carries either a pixel size or a point size, and pixelSize() is not positive when it was
// set in points. With an application the resolved font gives the pixels; without one 96 dpi is
// assumed, so 9 pt becomes 9 * 96 / 72 = 12.
int PixelSizeOf(const QFont& font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    if (HaveGuiApp())
        return QFontInfo(font).pixelSize();
    return static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

Font* FontObject(HGDIOBJ handle) {
    Object* o = ObjectFromHandle(handle);
    return o && o->kind == Kind::Font ? static_cast<Font*>(o) : nullptr;
}

// The record is not registered yet: each caller passes it to RegisterObject before its handle goes
// out.
Font* NewFont(const QFont& font, const LOGFONTW& log) {
    auto* f = new Font;
    f->font = font;
    f->log = log;
    return f;
}

} // namespace

QFont DefaultUiFont() {
    if (HaveGuiApp())
        return QGuiApplication::font();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(kFallbackPixelSize);
    return f;
}

QFont FontFromLog(const LOGFONTW& log) {
    QString face = FaceName(log);
    QFont font = DefaultUiFont();
    // A real face goes first with the UI family behind it as the fallback; a dialog face or an
    // empty name just keeps the UI font.
    if (!GdiIsUiFaceName(face))
        font.setFamilies({face, font.family()});
    // A negative height is the em size itself: -12 gives 12 pixels.
    if (log.lfHeight < 0) {
        font.setPixelSize(-log.lfHeight);
    } else if (log.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent), not the em size.
        font.setPixelSize(log.lfHeight);
        // One proportional step: the font is measured at the asked size and scaled by asked /
        // measured. For a height of 16 whose cell measures 19, 16 * 16 / 19 = 13.47 gives 13
        // pixels. Without an application there are no metrics, and the height stays as the pixel
        // size.
        if (HaveGuiApp()) {
            QFontMetrics fm(font);
            int cell = fm.ascent() + fm.descent();
            if (cell > 0)
                font.setPixelSize(std::max(
                    1, static_cast<int>(std::lround(log.lfHeight * double(log.lfHeight) / cell))));
        }
    } else {
        font.setPixelSize(PixelSizeOf(font));
    }
    // Weight 0 means no preference and gives normal, whatever the UI font's own weight; others are
    // held to the 1 to 1000 that QFont accepts.
    if (log.lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(log.lfWeight, 1, 1000)));
    else
        font.setWeight(QFont::Normal);
    font.setItalic(log.lfItalic != 0);
    font.setUnderline(log.lfUnderline != 0);
    font.setStrikeOut(log.lfStrikeOut != 0);
    constexpr BYTE kNonAntialiasedQuality = 3;
    if (log.lfQuality == kNonAntialiasedQuality)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// The height is written negative, as an em size, so FontFromLog takes it back directly without the
// cell measurement.
LOGFONTW LogFromFont(const QFont& font) {
    LOGFONTW log;
    log.lfHeight = -PixelSizeOf(font);
    log.lfWeight = font.weight();
    log.lfItalic = font.italic() ? 1 : 0;
    log.lfUnderline = font.underline() ? 1 : 0;
    log.lfStrikeOut = font.strikeOut() ? 1 : 0;
    log.lfCharSet = DEFAULT_CHARSET;
    constexpr BYTE kClearTypeQuality = 5;
    log.lfQuality = kClearTypeQuality;
    QString family = HaveGuiApp() ? QFontInfo(font).family() : font.family();
    // At most 31 units are copied, which leaves the last of the 32 for the terminator.
    int n = static_cast<int>(std::min<qsizetype>(family.size(), 31));
    std::memcpy(log.lfFaceName, family.utf16(), static_cast<size_t>(n) * sizeof(WCHAR));
    log.lfFaceName[n] = 0;
    return log;
}

// Built once, on the first call, and shared from then on: a later change of the application's font
// does not reach it.
Font* DefaultGuiFont() {
    static Font* font = [] {
        QFont f = DefaultUiFont();
        Font* record = NewFont(f, LogFromFont(f));
        record->stock = true;
        RegisterObject(record);
        return record;
    }();
    return font;
}

} // namespace gdi

using namespace gdi;

bool GdiIsUiFaceName(const QString& face) {
    static const char16_t* const kDialogFaces[] = {
        u"Segoe UI",      u"MS Shell Dlg",         u"MS Shell Dlg 2", u"Tahoma",
        u"MS Sans Serif", u"Microsoft Sans Serif", u"System",
    };
    if (face.isEmpty())
        return true;
    for (const char16_t* name : kDialogFaces)
        if (face.compare(QStringView(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// ---- Fonts ---------------------------------------------------------------------------------

BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT) {
    if (action == SPI_GETWORKAREA) {
        const QScreen* screen = HaveGuiApp() ? QGuiApplication::primaryScreen() : nullptr;
        if (!data || !screen)
            return FALSE;
        // RECT's right and bottom are exclusive while QRect::right() is left + width - 1, so the
        // edges are summed from the size: left 0 and width 1920 give 1920.
        const QRect area = screen->availableGeometry();
        *static_cast<RECT*>(data) =
            RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
        return TRUE;
    }
    if (action != SPI_GETNONCLIENTMETRICS) {
        WarnUnsupported(
            lcGdi, QStringLiteral("system parameter 0x%1").arg(action, 4, 16, QLatin1Char('0')));
        return FALSE;
    }
    if (!data)
        return FALSE;
    auto* ncm = static_cast<NONCLIENTMETRICSW*>(data);
    // The structure without its last field is the older, shorter form.
    constexpr UINT kFull = sizeof(NONCLIENTMETRICSW);
    constexpr UINT kShort = kFull - sizeof(int);
    UINT size = ncm->cbSize;
    // The caller must set cbSize beforehand, as it selects the form; param may be 0 or must agree
    // with it.
    if ((size != kFull && size != kShort) || (param != 0 && param != size))
        return FALSE;
    QFont ui = DefaultUiFont();
    LOGFONTW log = LogFromFont(ui);
    // Caption and menu sizes follow the UI font's line height: a cell of 15 gives captions of 23
    // and menus of 19.
    int cell = HaveGuiApp() ? QFontMetrics(ui).height() : 15;
    NONCLIENTMETRICSW m;
    m.cbSize = size;
    m.iBorderWidth = 1;
    m.iScrollWidth = 17;
    m.iScrollHeight = 17;
    m.iCaptionWidth = cell + 8;
    m.iCaptionHeight = cell + 8;
    m.lfCaptionFont = log;
    m.iSmCaptionWidth = cell + 4;
    m.iSmCaptionHeight = cell + 4;
    m.lfSmCaptionFont = log;
    m.iMenuWidth = cell + 4;
    m.iMenuHeight = cell + 4;
    m.lfMenuFont = log;
    m.lfStatusFont = log;
    m.lfMessageFont = log;
    m.iPaddedBorderWidth = 0;
    // Only the caller's stated size is copied, so the shorter form loses the trailing padded
    // border field and nothing past its end is written.
    std::memcpy(ncm, &m, size);
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* log) {
    if (!log)
        return nullptr;
    // The caller's structure is const, so the terminator is forced in a copy; a longer name is cut
    // to 31 units.
    LOGFONTW copy = *log;
    copy.lfFaceName[31] = 0;
    Font* f = NewFont(FontFromLog(copy), copy);
    RegisterObject(f);
    return ToHandle(f);
}

// The record keeps the QFont exactly as given; the LOGFONTW beside it is only derived from it.
HFONT GdiCreateFontHandle(const QFont& font) {
    Font* f = NewFont(font, LogFromFont(font));
    RegisterObject(f);
    return ToHandle(f);
}

QFont GdiFontFromHandle(HFONT handle) {
    if (Font* f = FontObject(handle))
        return f->font;
    return DefaultUiFont();
}
