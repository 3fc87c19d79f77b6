// Text output: extents, TextOutW and DrawTextW with the DC's font, colours and background mode.
#include "gdi_internal.h"
#include "gdi_qt.h"

#include <QFontMetrics>
#include <QString>

#include <algorithm>

namespace gdi {
namespace {

// A negative length means the text ends at a zero unit and is measured here; a null pointer gives
// an empty string whatever the length.
QString ToQString(LPCWSTR text, int length) {
    if (!text)
        return QString();
    if (length < 0)
        length = static_cast<int>(std::char_traits<char16_t>::length(text));
    return QString::fromUtf16(text, length);
}

} // namespace
} // namespace gdi

using namespace gdi;

// The increment inside the test steps over the marker before the append, so the second '&' of a
// pair is copied without being read as a marker itself: "A&&B" gives "A&B", "&File" gives "File",
// and an '&' at the very end is dropped.
QString GdiStripMnemonics(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "&&" stands for one ampersand; a lone '&' marks the next character and is not shown.
        if (text[i] == u'&' && ++i == text.size())
            break;
        out += text[i];
    }
    return out;
}

namespace {

QFont DcFont(const Dc* dc) {
    return dc->cur.font ? dc->cur.font->font : DefaultUiFont();
}

// Draws one line of text with its cell's top-left corner at `topLeft`.
void DrawTextLine(QPainter* p, const Dc* dc, const QFont& font, QPoint topLeft,
                  const QString& text) {
    QFontMetrics fm(font);
    if (dc->cur.bkMode == OPAQUE)
        p->fillRect(QRect(topLeft, QSize(fm.horizontalAdvance(text), fm.height())),
                    ToQColor(dc->cur.bkColor));
    p->setFont(font);
    p->setPen(ToQColor(dc->cur.textColor));
    p->setRenderHint(QPainter::TextAntialiasing, true);
    // QPainter places text by its baseline, so the ascent is added to the top of the cell.
    p->drawText(QPoint(topLeft.x(), topLeft.y() + fm.ascent()), text);
}

} // namespace

// Negative lengths count as zero here, while DrawTextW takes them as zero-terminated text. An
// empty text still reports a full line height.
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
    return DrawOn(dc, [&](QPainter* p) { DrawTextLine(p, dc, font, QPoint(x, y), s); });
}

// Prefixes go first, then the text is split and shortened, so measuring and drawing work on the
// same final strings. With DT_CALCRECT it stops after measuring and draws nothing.
int DrawTextW(HDC handle, LPCWSTR text, int length, RECT* rect, UINT format) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !rect || !text || !HaveGuiApp())
        return 0;
    QString s = ToQString(text, length);
    if (!(format & DT_NOPREFIX))
        s = GdiStripMnemonics(s);
    QFont font = DcFont(dc);
    QFontMetrics fm(font);
    QStringList lines;
    // A "\r\n" becomes one space here and one line break in the other branch.
    if (format & DT_SINGLELINE)
        lines << QString(s).replace(u'\n', u' ').remove(u'\r');
    else
        lines = QString(s).remove(u'\r').split(u'\n');
    const int width = rect->right - rect->left;
    if (format & DT_END_ELLIPSIS) {
        for (QString& line : lines)
            line = fm.elidedText(line, Qt::ElideRight, std::max(0, width));
    }
    const int lineHeight = fm.height();
    // Splitting an empty text still yields one empty line, so its height is one line, not zero.
    const int total = lineHeight * static_cast<int>(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const QString& line : lines)
            widest = std::max(widest, fm.horizontalAdvance(line));
        rect->right = rect->left + widest;
        rect->bottom = rect->top + total;
        return total;
    }
    // Vertical alignment applies to single lines only: a 16 pixel line centred in a 30 pixel
    // rectangle starts 7 below its top.
    int top = rect->top;
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            top = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            top = rect->bottom - lineHeight;
    }
    // Both corner points of a QRect belong to it, while the RECT's right and bottom are exclusive,
    // so an edge at 10 becomes 9.
    QRect clip(QPoint(rect->left, rect->top), QPoint(rect->right - 1, rect->bottom - 1));
    DrawOn(dc, [&](QPainter* p) {
        if (!(format & DT_NOCLIP))
            p->setClipRect(clip, Qt::IntersectClip);
        int y = top;
        for (const QString& line : lines) {
            int w = fm.horizontalAdvance(line);
            // Each line is aligned by its own width; a centred line wider than the rectangle
            // sticks out on both sides.
            int x = rect->left;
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
