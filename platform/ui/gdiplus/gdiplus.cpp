// The flat GDI+ calls on QPainter: a graphics object keeps its world transform and modes and
// draws through the painter of its device context, so GDI and GDI+ output share one surface.
#include "platform/gdiplus.h"
#include "platform/ui/logging.h"

#include "platform/ui/gdi/gdi_internal.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>

struct GpGraphics {
    HDC dc = nullptr;
    QTransform world;
    SmoothingMode smoothing = SmoothingModeNone;
    PixelOffsetMode pixelOffset = PixelOffsetModeDefault;
};

struct GpPath {
    QPainterPath path;
    bool figureOpen = false; // the next figure element joins the last point with a line
};

struct GpPen {
    QColor color;
    REAL width = 1;
};

namespace {

std::atomic<bool> g_started{false};

QColor ColorFromArgb(ARGB argb) {
    return QColor::fromRgba(static_cast<QRgb>(argb));
}

bool Finite(std::initializer_list<REAL> values) {
    return std::all_of(values.begin(), values.end(), [](REAL v) { return std::isfinite(v); });
}

bool Antialiased(SmoothingMode mode) {
    return mode == SmoothingModeHighQuality || mode == SmoothingModeAntiAlias ||
           mode == SmoothingModeAntiAlias8x8;
}

// Without the half-pixel offset, integer coordinates are pixel centres; Qt's pixel i spans
// [i, i + 1), so those coordinates move half a pixel right and down.
qreal DeviceOffset(PixelOffsetMode mode) {
    return mode == PixelOffsetModeHalf || mode == PixelOffsetModeHighQuality ? 0.0 : 0.5;
}

template <typename F> GpStatus Draw(GpGraphics* graphics, F&& draw) {
    gdi::Dc* dc = gdi::DcFromHandle(graphics->dc);
    if (!dc)
        return InvalidParameter; // the DC went before the graphics object
    const bool drawn = gdi::DrawOn(dc, [&](QPainter* p) {
        const qreal offset = DeviceOffset(graphics->pixelOffset);
        p->setTransform(graphics->world * QTransform::fromTranslate(offset, offset) *
                        p->transform());
        p->setRenderHint(QPainter::Antialiasing, Antialiased(graphics->smoothing));
        draw(p);
    });
    return drawn ? Ok : GenericError;
}

QPen QtPen(const GpPen* pen) {
    QPen qpen(QBrush(pen->color), pen->width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    qpen.setMiterLimit(10);
    return qpen;
}

// GDI+ gives an elliptical arc's angles as true angles from the centre; Qt takes the angle of
// the ellipse's parametric form. The two agree on circles.
double ParametricAngle(double degrees, double width, double height) {
    if (width == height)
        return degrees;
    const double radians = degrees * M_PI / 180.0;
    double t = std::atan2(width * std::sin(radians), height * std::cos(radians)) * 180.0 / M_PI;
    return t + 360.0 * std::round((degrees - t) / 360.0);
}

// What every create call checks first: the library is started, there is a place for the result
// and the arguments are usable.
GpStatus CanCreate(const void* result, bool argumentsValid) {
    if (!g_started)
        return GdiplusNotInitialized;
    return result && argumentsValid ? Ok : InvalidParameter;
}

template <typename T> GpStatus Delete(T* object) {
    if (!object)
        return InvalidParameter;
    delete object;
    return Ok;
}

} // namespace

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output) {
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3)
        return UnsupportedGdiplusVersion;
    // Whoever suppresses the background thread must take the hooks that replace it.
    if (input->SuppressBackgroundThread && !output)
        return InvalidParameter;
    if (output)
        *output = GdiplusStartupOutput{};
    g_started = true;
    static std::atomic<ULONG_PTR> next{1};
    *token = next++;
    return Ok;
}

// ---- Graphics --------------------------------------------------------------------------------

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    if (GpStatus status = CanCreate(graphics, true); status != Ok)
        return status;
    *graphics = nullptr;
    if (!gdi::DcFromHandle(dc))
        return OutOfMemory; // what an unusable DC gives
    auto* g = new GpGraphics;
    g->dc = dc;
    *graphics = g;
    return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    return Delete(graphics);
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
    if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8)
        return InvalidParameter;
    graphics->smoothing = mode;
    return Ok;
}

GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, PixelOffsetMode mode) {
    if (!graphics || mode < PixelOffsetModeDefault || mode > PixelOffsetModeHalf)
        return InvalidParameter;
    graphics->pixelOffset = mode;
    return Ok;
}

// QTransform maps row vectors (p * M), as GDI+ matrices do: prepending applies the new step
// first.
static GpStatus Combine(GpGraphics* graphics, const QTransform& step, GpMatrixOrder order) {
    if (!graphics)
        return InvalidParameter;
    if (order == MatrixOrderPrepend)
        graphics->world = step * graphics->world;
    else if (order == MatrixOrderAppend)
        graphics->world = graphics->world * step;
    else
        return InvalidParameter;
    return Ok;
}

GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, REAL dx, REAL dy, GpMatrixOrder order) {
    if (!Finite({dx, dy}))
        return InvalidParameter;
    return Combine(graphics, QTransform::fromTranslate(dx, dy), order);
}

GpStatus GdipScaleWorldTransform(GpGraphics* graphics, REAL sx, REAL sy, GpMatrixOrder order) {
    if (!Finite({sx, sy}))
        return InvalidParameter;
    return Combine(graphics, QTransform::fromScale(sx, sy), order);
}

// ---- Paths -----------------------------------------------------------------------------------

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path) {
    const bool known = fillMode == FillModeAlternate || fillMode == FillModeWinding;
    if (GpStatus status = CanCreate(path, known); status != Ok)
        return status;
    auto* p = new GpPath;
    p->path.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    *path = p;
    return Ok;
}

GpStatus GdipDeletePath(GpPath* path) {
    return Delete(path);
}

GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL startAngle,
                        REAL sweepAngle) {
    if (!path || !Finite({x, y, width, height, startAngle, sweepAngle}) || width <= 0 ||
        height <= 0)
        return InvalidParameter;
    const double sweep = std::clamp<double>(sweepAngle, -360.0, 360.0);
    const double start = ParametricAngle(startAngle, width, height);
    const double end = ParametricAngle(startAngle + sweep, width, height);
    const QRectF box(x, y, width, height);
    // Qt counts angles counter-clockwise on screen, GDI+ clockwise.
    if (!path->figureOpen)
        path->path.arcMoveTo(box, -start);
    path->path.arcTo(box, -start, -(end - start));
    path->figureOpen = true;
    return Ok;
}

GpStatus GdipClosePathFigure(GpPath* path) {
    if (!path)
        return InvalidParameter;
    if (path->figureOpen)
        path->path.closeSubpath();
    path->figureOpen = false;
    return Ok;
}

// ---- Brushes and pens ------------------------------------------------------------------------

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
    if (GpStatus status = CanCreate(brush, true); status != Ok)
        return status;
    auto* b = new GpSolidFill;
    b->color = color;
    *brush = b;
    return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
    return Delete(static_cast<GpSolidFill*>(brush));
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit unit, GpPen** pen) {
    if (GpStatus status = CanCreate(pen, Finite({width}) && width >= 0); status != Ok)
        return status;
    if (unit != UnitWorld) {
        WarnUnsupported(lcGdiplus, QStringLiteral("pen unit %1").arg(unit));
        return NotImplemented;
    }
    auto* p = new GpPen;
    p->color = ColorFromArgb(color);
    p->width = width;
    *pen = p;
    return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) {
    return Delete(pen);
}

// ---- Drawing ---------------------------------------------------------------------------------

GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
    if (!graphics || !brush || !path)
        return InvalidParameter;
    return Draw(graphics,
                [&](QPainter* p) { p->fillPath(path->path, QBrush(ColorFromArgb(brush->color))); });
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                           REAL height) {
    if (!graphics || !brush || !Finite({x, y, width, height}))
        return InvalidParameter;
    return Draw(graphics, [&](QPainter* p) {
        p->fillRect(QRectF(x, y, width, height), ColorFromArgb(brush->color));
    });
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
    if (!graphics || !pen || !path)
        return InvalidParameter;
    return Draw(graphics, [&](QPainter* p) { p->strokePath(path->path, QtPen(pen)); });
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!graphics || !pen || !Finite({x1, y1, x2, y2}))
        return InvalidParameter;
    return Draw(graphics, [&](QPainter* p) {
        p->setPen(QtPen(pen));
        p->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    });
}
