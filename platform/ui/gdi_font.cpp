// Fonts and text: logical fonts over QFont, the system message font, and text output.
#include "gdi_internal.h"
#include "gdi_qt.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gdi {
namespace {

// Without a desktop font (no application object yet) text still has a defined size.
constexpr int kFallbackPixelSize = 12;

// The length is in UTF-16 units. A negative one makes the text run to its terminating zero, so
// only callers that allow zero-terminated text may pass it through; the others clamp to zero
// first.
QString ToQString(LPCWSTR text, int length) {
    if (!text)
        return QString();
    if (length < 0)
        length = static_cast<int>(std::char_traits<char16_t>::length(text));
    return QString::fromUtf16(text, length);
}

// The name field holds 32 units and may be full without a terminator, so the scan is bounded by
// the count as well as by the zero.
QString FaceName(const LOGFONTW& log) {
    int n = 0;
    while (n < 32 && log.lfFaceName[n])
        ++n;
    return QString::fromUtf16(log.lfFaceName, n);
}

// Face names of the other desktop's dialog fonts stand for our desktop's UI font.
bool IsUiFaceName(const QString& face) {
    // An empty name counts as a UI face too, so a LOGFONTW that names no face gets the desktop's
    // font.
    return face.isEmpty() || face.compare(u"Segoe UI", Qt::CaseInsensitive) == 0 ||
           face.compare(u"MS Shell Dlg", Qt::CaseInsensitive) == 0 ||
           face.compare(u"MS Shell Dlg 2", Qt::CaseInsensitive) == 0 ||
           face.compare(u"Tahoma", Qt::CaseInsensitive) == 0 ||
           face.compare(u"Microsoft Sans Serif", Qt::CaseInsensitive) == 0 ||
           face.compare(u"MS Sans Serif", Qt::CaseInsensitive) == 0;
}

// QFont reports -1 pixels when its size was set in points. The resolved font then tells the size,
// and without an application 96 dpi is assumed: 9 points give 9 * 96 / 72 = 12 pixels.
int PixelSizeOf(const QFont& font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    if (HaveGuiApp())
        return QFontInfo(font).pixelSize();
    return static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
}

// The kind is checked before the cast, so a null handle's missing object or an object of another
// kind gives null and callers can fall back.
Font* FontObject(HGDIOBJ handle) {
    Object* o = ObjectFromHandle(handle);
    return o && o->kind == Kind::Font ? static_cast<Font*>(o) : nullptr;
}

// The record is not registered yet; each caller does that before it hands the font out.
Font* NewFont(const QFont& font, const LOGFONTW& log) {
    auto* f = new Font;
    f->font = font;
    f->log = log;
    return f;
}

// A pair yields one '&' and both are consumed; a single '&' is skipped and the character after it
// is kept. "&&&x" therefore gives "&x", and a trailing '&' vanishes.
QString StripPrefix(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                out += u'&';
            ++i;
            // After a pair this is its second '&', which was already written above and must not be
            // written again.
            if (i < text.size() && text[i] != u'&')
                out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace

// Works before the application object exists, but callers must still test HaveGuiApp() before they
// measure with the result.
QFont DefaultUiFont() {
    if (HaveGuiApp())
        return QGuiApplication::font();
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(kFallbackPixelSize);
    return f;
}

// Starts from the UI font and overrides it field by field, so whatever the LOGFONTW does not set
// here keeps the desktop's value. The UI family also stays in the list as the fallback for a named
// face that is not installed.
QFont FontFromLog(const LOGFONTW& log) {
    QString face = FaceName(log);
    QFont font = DefaultUiFont();
    if (!IsUiFaceName(face))
        font.setFamilies({face, font.family()});
    // A negative height is the em size itself: -12 means 12 pixels.
    if (log.lfHeight < 0) {
        font.setPixelSize(-log.lfHeight);
    } else if (log.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent), not the em size.
        font.setPixelSize(log.lfHeight);
        // The font is first tried with the cell height as its em size, then scaled by the ratio of
        // wanted to measured cell. For a height of 20 whose trial cell measures 25, the size
        // becomes 20 * 20 / 25 = 16. Without an application nothing can be measured and the trial
        // size stays.
        if (HaveGuiApp()) {
            QFontMetrics fm(font);
            int cell = fm.ascent() + fm.descent();
            if (cell > 0)
                font.setPixelSize(std::max(
                    1, static_cast<int>(std::lround(log.lfHeight * double(log.lfHeight) / cell))));
        }
    } else {
        // Height zero keeps the default size, but fixes it in pixels even if the UI font was set
        // in points.
        font.setPixelSize(PixelSizeOf(font));
    }
    // Both use the same scale, with 400 normal and 700 bold; the clamp keeps the value in the
    // range QFont accepts. Zero means normal, even when the UI font is heavier.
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

// The counterpart of FontFromLog: the height is written negative because it is an em size, and
// reading it back gives the same pixel size.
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
    // QFontInfo names the family really in use, which may differ from the one requested.
    QString family = HaveGuiApp() ? QFontInfo(font).family() : font.family();
    // One of the 32 units is kept for the terminator, so longer family names are cut to 31.
    int n = static_cast<int>(std::min<qsizetype>(family.size(), 31));
    std::memcpy(log.lfFaceName, family.utf16(), static_cast<size_t>(n) * sizeof(WCHAR));
    log.lfFaceName[n] = 0;
    return log;
}

// Built on the first call and kept, so every caller shares one record holding the UI font of that
// moment.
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

// ---- Fonts ---------------------------------------------------------------------------------

BOOL SystemParametersInfoW(UINT action, UINT param, void* data, UINT) {
    // The non-client metrics are the one query answered; any other action fails without touching
    // the data.
    if (action != SPI_GETNONCLIENTMETRICS || !data)
        return FALSE;
    auto* ncm = static_cast<NONCLIENTMETRICSW*>(data);
    // The structure without its last field is the older, shorter form.
    constexpr UINT kFull = sizeof(NONCLIENTMETRICSW);
    constexpr UINT kShort = kFull - sizeof(int);
    UINT size = ncm->cbSize;
    // The caller states its structure's size in cbSize and may repeat it in param or leave that
    // zero; a mismatch is refused before anything is written.
    if ((size != kFull && size != kShort) || (param != 0 && param != size))
        return FALSE;
    QFont ui = DefaultUiFont();
    LOGFONTW log = LogFromFont(ui);
    // Bars grow with the UI font: a cell of 19 gives captions of 27 and menus of 23. Without an
    // application 15 stands in for the measured height.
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
    // Copies only as many bytes as the caller declared, so the short form loses the last field and
    // its buffer is not overrun.
    std::memcpy(ncm, &m, size);
    return TRUE;
}

HFONT CreateFontIndirectW(const LOGFONTW* log) {
    if (!log)
        return nullptr;
    LOGFONTW copy = *log;
    // Terminates the copy that is kept with the font, so later readers of its face name find an
    // end; the caller's structure is left alone.
    copy.lfFaceName[31] = 0;
    Font* f = NewFont(FontFromLog(copy), copy);
    RegisterObject(f);
    return ToHandle(f);
}

// Keeps the QFont exactly as given and derives the LOGFONTW from it, so properties that a LOGFONTW
// cannot express survive.
HFONT GdiCreateFontHandle(const QFont& font) {
    Font* f = NewFont(font, LogFromFont(font));
    RegisterObject(f);
    return ToHandle(f);
}

// Returns a copy, so changing it does not affect the font behind the handle.
QFont GdiFontFromHandle(HFONT handle) {
    if (Font* f = FontObject(handle))
        return f->font;
    return DefaultUiFont();
}

// ---- Text ----------------------------------------------------------------------------------

namespace {

QFont DcFont(const Dc* dc) {
    return dc->cur.font ? dc->cur.font->font : DefaultUiFont();
}

// Draws one line of text with its cell's top-left corner at `topLeft`.
void DrawTextLine(QPainter* p, const Dc* dc, const QFont& font, QPoint topLeft,
                  const QString& text) {
    QFontMetrics fm(font);
    // The background covers the line's full cell and must be painted before the glyphs, or it
    // would hide them.
    if (dc->cur.bkMode == OPAQUE)
        p->fillRect(QRect(topLeft, QSize(fm.horizontalAdvance(text), fm.height())),
                    ToQColor(dc->cur.bkColor));
    p->setFont(font);
    p->setPen(ToQColor(dc->cur.textColor));
    p->setRenderHint(QPainter::TextAntialiasing, true);
    p->drawText(QPoint(topLeft.x(), topLeft.y() + fm.ascent()), text);
}

// Runs `draw` between save and restore, so the font, pen, clip and modes it sets do not reach the
// next drawing call. Returns false, with nothing drawn, when the DC gives no painter.
template <typename F> bool DrawText(Dc* dc, F&& draw) {
    QPainter* p = BeginDraw(dc);
    if (!p)
        return false;
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // On an external DC the region only narrows the clip already on the painter; otherwise it
    // replaces that clip. This comes before `draw`, so a clip set there can intersect with it.
    if (dc->cur.clip)
        p->setClipRegion(*dc->cur.clip, dc->external ? Qt::IntersectClip : Qt::ReplaceClip);
    draw(p);
    p->restore();
    return true;
}

} // namespace

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int length, SIZE* size) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !size || (!text && length > 0) || !HaveGuiApp())
        return FALSE;
    QFontMetrics fm(DcFont(dc));
    size->cx = fm.horizontalAdvance(ToQString(text, std::max(0, length)));
    size->cy = fm.height();
    return TRUE;
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int length) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || (!text && length > 0) || !HaveGuiApp())
        return FALSE;
    QString s = ToQString(text, std::max(0, length));
    QFont font = DcFont(dc);
    return DrawText(dc, [&](QPainter* p) { DrawTextLine(p, dc, font, QPoint(x, y), s); });
}

// Returns the height of all lines, whether or not they fit the rectangle. DT_CALCRECT writes the
// measured size to the right and bottom edges and leaves left and top as they are.
int DrawTextW(HDC handle, LPCWSTR text, int length, RECT* rect, UINT format) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !rect || !text || !HaveGuiApp())
        return 0;
    QString s = ToQString(text, length);
    if (!(format & DT_NOPREFIX))
        s = StripPrefix(s);
    QFont font = DcFont(dc);
    QFontMetrics fm(font);
    QStringList lines;
    if (format & DT_SINGLELINE)
        lines << QString(s).replace(u'\n', u' ').remove(u'\r');
    else
        lines = QString(s).remove(u'\r').split(u'\n');
    const int width = rect->right - rect->left;
    // Shortening comes before measuring, so DT_CALCRECT reports the width with the ellipsis. A
    // rectangle of negative width counts as zero wide.
    if (format & DT_END_ELLIPSIS) {
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, std::max(0, width));
    }
    const int lineHeight = fm.height();
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    int top = rect->top;
    // Text of several lines starts at the top whatever the vertical flags say.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    QRect clip(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    DrawText(dc, [&](QPainter* p) {
        // Intersecting keeps the DC's own clip in force; replacing it would let text appear
        // outside that region.
        if (!(format & DT_NOCLIP))
            p->setClipRect(clip, Qt::IntersectClip);
        int y = top;
        for (const QString& line : lines) {
            int w = fm.horizontalAdvance(line);
            int x = rect->left;
            // Centring wins when both flags are set. A 40 pixel line in a width of 100 starts 30
            // from the left, or 60 when right-aligned.
            if (format & DT_CENTER)
                x = rect->left + (width - w) / 2;
            else if (format & DT_RIGHT)
                x = rect->right - w;
            DrawTextLine(p, dc, font, QPoint(x, y), line);
            y += lineHeight;
        }
    });
    return total;
}
