// GDI drawing primitives on QPainter: rectangles, round rectangles, ellipses, polygons, lines
// and pixel reads.
//
// Geometry follows GDI's pixel rules, not Qt's: figures are laid out through the centres of
// their outermost pixels, right and bottom edges are exclusive, and every figure is filled as
// an aliased area (a pixel belongs to it when its centre lies inside), so results are exact and
// independent of Qt's stroking conventions.
#include "gdi_internal.h"

#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace gdi {
namespace {

QColor ColorOf(COLORREF c) {
    return ToQColor(c);
}

bool PenVisible(const Pen* pen) {
    return pen && pen->style != PS_NULL;
}
int PenWidth(const Pen* pen) {
    return std::max(1, pen->width);
}

// Inset of the pen's centre line from the pixel edges of a figure's box: through the centres of
// the outer pixels for odd widths, one pixel in for even widths, so the stroke's edges fall on
// pixel edges and a pen of width w reaches (w - 1) / 2 pixels outside the box.
qreal OutlineInset(int width) {
    return (width % 2) ? 0.5 : 1.0;
}
// Offset of a line's centre from the pixel grid: odd widths run through pixel centres, even
// widths between pixels, with the extra pixel on the left or top.
qreal LineOffset(int width) {
    return (width % 2) ? 0.5 : 0.0;
}

void FillArea(QPainter* p, const QPainterPath& path, COLORREF color) {
    p->fillPath(path, ColorOf(color));
}

void StrokeArea(QPainter* p, const QPainterPath& path, const Pen* pen, Qt::PenJoinStyle join,
                Qt::PenCapStyle cap) {
    QPainterPathStroker stroker;
    stroker.setWidth(PenWidth(pen));
    stroker.setJoinStyle(join);
    stroker.setCapStyle(cap);
    QPainterPath area = stroker.createStroke(path);
    area.setFillRule(Qt::WindingFill);
    FillArea(p, area, pen->color);
}

// A closed figure: brush inside, pen on the outline.
bool DrawFigure(Dc* dc, int left, int top, int right, int bottom,
                QPainterPath (*make)(const QRectF&, qreal, qreal), qreal rx, qreal ry,
                Qt::PenJoinStyle join) {
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const Pen* pen = dc->cur.pen;
    const Brush* brush = dc->cur.brush;
    return DrawOn(dc, [&](QPainter* p) {
        if (PenVisible(pen)) {
            qreal in = OutlineInset(PenWidth(pen));
            QRectF box(left + in, top + in, right - left - 2 * in, bottom - top - 2 * in);
            QPainterPath outline = make(box, rx, ry);
            if (brush && !brush->null)
                FillArea(p, outline, brush->color);
            StrokeArea(p, outline, pen, join, Qt::FlatCap);
        } else if (brush && !brush->null) {
            // Without a pen GDI fills one pixel less to the right and bottom.
            QRectF box(left, top, right - left - 1, bottom - top - 1);
            FillArea(p, make(box, rx, ry), brush->color);
        }
    });
}

QPainterPath RectPath(const QRectF& r, qreal, qreal) {
    QPainterPath path;
    path.addRect(r);
    return path;
}

QPainterPath EllipsePath(const QRectF& r, qreal, qreal) {
    QPainterPath path;
    path.addEllipse(r);
    return path;
}

QPainterPath RoundRectPath(const QRectF& r, qreal rx, qreal ry) {
    QPainterPath path;
    path.addRoundedRect(r, std::min(rx, r.width() / 2), std::min(ry, r.height() / 2));
    return path;
}

// A one-pixel line as GDI draws it: every pixel from the start up to, not including, the end.
void ThinLine(QPainter* p, QPoint a, QPoint b, const QColor& color) {
    int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    if (dx == 0 && dy == 0)
        return;
    if (dx == 0 || dy == 0) {
        // Straight runs in one rectangle.
        QRect r = dx == 0 ? QRect(a.x(), sy > 0 ? a.y() : b.y() + 1, 1, dy)
                          : QRect(sx > 0 ? a.x() : b.x() + 1, a.y(), dx, 1);
        p->fillRect(r, color);
        return;
    }
    int err = dx - dy;
    QPoint cur = a;
    while (cur != b) {
        p->fillRect(QRect(cur, QSize(1, 1)), color);
        int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            cur.rx() += sx;
        }
        if (e2 < dx) {
            err += dx;
            cur.ry() += sy;
        }
    }
}

} // namespace
} // namespace gdi

using namespace gdi;

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    Dc* dc = DcFromHandle(handle);
    auto* brush = dynamic_cast<Brush*>(ObjectFromHandle(brushHandle));
    if (!dc || !rect || !brush)
        return 0;
    if (brush->null || rect->right <= rect->left || rect->bottom <= rect->top)
        return 1;
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return DrawOn(dc, [&](QPainter* p) { p->fillRect(r, ToQColor(brush->color)); }) ? 1 : 0;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    return DrawFigure(dc, left, top, right, bottom, RectPath, 0, 0, Qt::MiterJoin);
}

BOOL RoundRect(HDC handle, int left, int top, int right, int bottom, int width, int height) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    return DrawFigure(dc, left, top, right, bottom, RoundRectPath, width / 2.0, height / 2.0,
                      Qt::RoundJoin);
}

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    return DrawFigure(dc, left, top, right, bottom, EllipsePath, 0, 0, Qt::RoundJoin);
}

BOOL Polygon(HDC handle, const POINT* points, int count) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !points || count < 2)
        return FALSE;
    const Pen* pen = dc->cur.pen;
    const Brush* brush = dc->cur.brush;
    qreal off = PenVisible(pen) ? LineOffset(PenWidth(pen)) : 0.5;
    QPolygonF polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].x + off, points[i].y + off);
    QPainterPath outline;
    outline.addPolygon(polygon);
    outline.closeSubpath();
    outline.setFillRule(Qt::OddEvenFill);
    return DrawOn(dc, [&](QPainter* p) {
        if (brush && !brush->null)
            FillArea(p, outline, brush->color);
        if (PenVisible(pen))
            StrokeArea(p, outline, pen, Qt::MiterJoin, Qt::FlatCap);
    });
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    return MovePoint(handle, &State::position, x, y, previous) ? TRUE : FALSE;
}

BOOL LineTo(HDC handle, int x, int y) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    QPoint from = dc->cur.position, to(x, y);
    dc->cur.position = to;
    const Pen* pen = dc->cur.pen;
    if (!PenVisible(pen))
        return TRUE;
    return DrawOn(dc, [&](QPainter* p) {
        int w = PenWidth(pen);
        if (w == 1) {
            ThinLine(p, from, to, ToQColor(pen->color));
            return;
        }
        qreal off = LineOffset(w);
        QPainterPath path(QPointF(from.x() + off, from.y() + off));
        path.lineTo(to.x() + off, to.y() + off);
        StrokeArea(p, path, pen, Qt::RoundJoin, Qt::FlatCap);
    });
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !dc->cur.bitmap)
        return CLR_INVALID;
    Bitmap* b = dc->cur.bitmap;
    // The first device pixel of the unit.
    const double ratio = b->image.devicePixelRatio();
    const QPoint at(static_cast<int>(x * ratio), static_cast<int>(y * ratio));
    if (x < 0 || y < 0 || !b->image.valid(at))
        return CLR_INVALID;
    QRgb c = b->image.pixel(at);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}
