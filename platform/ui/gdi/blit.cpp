// Blits: plain copies, nearest-pixel stretching (COLORONCOLOR) and filtered shrinking
// (HALFTONE, in halftone.cpp).
#include "gdi_internal.h"
#include "halftone.h"
#include "platform/ui/logging.h"

namespace gdi {
namespace {

// The alpha byte of a DIB is the program's business: nothing leaves for a window with it. One
// pass copies and sets it: every frame a window gets comes through here.
QImage Opaque(const QImage& src, const QRect& rect) {
    const QRect read = rect & src.rect();
    QImage out(read.size(), QImage::Format_RGB32);
    if (out.isNull())
        return out;
    out.setDevicePixelRatio(src.devicePixelRatio());
    const int w = read.width();
    for (int y = 0; y < read.height(); ++y) {
        const auto* from =
            reinterpret_cast<const QRgb*>(src.constScanLine(read.y() + y)) + read.x();
        auto* to = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            to[x] = from[x] | 0xFF000000u;
    }
    return out;
}

QRectF Scaled(const QRectF& r, double ratio) {
    return QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio);
}

// `target` is in the destination DC's coordinates, `source` in the source DC's.
bool Blit(Dc* dst, QRectF target, Dc* src, QRectF source, int mode) {
    Bitmap* bitmap = src->cur.bitmap;
    if (!bitmap || bitmap->image.isNull())
        return false;
    // The source bitmap may be the target of a painter: settle it before reading.
    EndPainterOn(bitmap);
    // From here the source is in the bitmap's pixels and the target in the destination's units.
    source = Scaled(source, bitmap->image.devicePixelRatio());
    target = dst->cur.world.mapRect(target);
    const QRectF bounds(0, 0, bitmap->image.width(), bitmap->image.height());
    // Parts of the source outside the bitmap are not drawn.
    QRectF clipped = source.intersected(bounds);
    if (clipped.isEmpty())
        return true;
    const double fx = target.width() / source.width();
    const double fy = target.height() / source.height();
    target = QRectF(target.x() + (clipped.x() - source.x()) * fx,
                    target.y() + (clipped.y() - source.y()) * fy, clipped.width() * fx,
                    clipped.height() * fy);
    source = clipped;

    QImage drawn;
    QRectF drawnSource;
    bool smooth = false;
    const double ratio = PixelRatio(dst);
    const bool shrink =
        target.width() * ratio <= source.width() && target.height() * ratio <= source.height();
    if (mode == HALFTONE && shrink) {
        // Shrunk to the destination's device pixels, so a sharp surface gets every one.
        QRect out = Scaled(target, ratio).toRect();
        if (out.isEmpty())
            return true;
        // Only what can show is computed: the part inside the surface and the clip.
        QRect visible = out & Scaled(QRectF(QPoint(0, 0), SurfaceSize(dst)), ratio).toRect();
        if (dst->cur.clip)
            visible &= Scaled(dst->cur.clip->boundingRect(), ratio).toAlignedRect();
        if (dst->external && dst->external->hasClipping())
            visible &= Scaled(dst->external->clipBoundingRect(), ratio).toAlignedRect();
        if (visible.isEmpty())
            return true;
        const QImage* shrunk = HalftoneShrink(bitmap, source, out, visible);
        if (!shrunk)
            return false;
        drawn = *shrunk;
        drawnSource = QRectF(0, 0, visible.width(), visible.height());
        target = Scaled(QRectF(visible), 1 / ratio);
    } else {
        smooth = mode == HALFTONE;
        if (dst->external) {
            // Only the pixels read are made opaque.
            QRect read = source.toAlignedRect();
            drawn = Opaque(bitmap->image, read);
            drawnSource = source.translated(-read.topLeft());
        }
    }
    const QImage& image = drawn.isNull() ? bitmap->image : drawn;
    const QRectF& from = drawn.isNull() ? source : drawnSource;

    PainterScope scope(dst, QPainter::CompositionMode_Source, PainterScope::World::Mapped);
    if (!scope)
        return false;
    scope.get()->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    scope.get()->drawImage(target, image, from);
    return true;
}

} // namespace
} // namespace gdi

using namespace gdi;

namespace {

// Only plain copies are offered; other raster operations draw nothing.
BOOL UnsupportedRop(DWORD rop) {
    WarnUnsupported(lcGdi,
                    QStringLiteral("raster operation 0x%1").arg(rop, 8, 16, QLatin1Char('0')));
    return FALSE;
}

} // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    Dc* d = DcFromHandle(dest);
    Dc* s = DcFromHandle(source);
    if (rop != SRCCOPY)
        return UnsupportedRop(rop);
    if (!d || !s || width < 0 || height < 0)
        return FALSE;
    if (width == 0 || height == 0)
        return TRUE;
    if (d == s) {
        // Overlapping copies within one bitmap read a snapshot.
        Bitmap* b = s->cur.bitmap;
        if (!b)
            return FALSE;
        EndPainterOn(b);
        const QRectF from = Scaled(QRectF(sx, sy, width, height), b->image.devicePixelRatio());
        QImage copy = b->image.copy(from.toAlignedRect());
        return DrawOn(
                   d, [&](QPainter* p) { p->drawImage(QPoint(x, y), copy); },
                   QPainter::CompositionMode_Source)
                   ? TRUE
                   : FALSE;
    }
    return Blit(d, QRectF(x, y, width, height), s, QRectF(sx, sy, width, height), COLORONCOLOR)
               ? TRUE
               : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy,
                int sourceWidth, int sourceHeight, DWORD rop) {
    Dc* d = DcFromHandle(dest);
    Dc* s = DcFromHandle(source);
    if (rop != SRCCOPY)
        return UnsupportedRop(rop);
    if (!d || !s)
        return FALSE;
    if (d == s || width < 0 || height < 0 || sourceWidth < 0 || sourceHeight < 0) {
        WarnUnsupported(lcGdi, QStringLiteral("StretchBlt within one DC or mirrored"));
        return FALSE;
    }
    if (width == 0 || height == 0 || sourceWidth == 0 || sourceHeight == 0)
        return FALSE;
    int mode = d->cur.stretchMode;
    return Blit(d, QRectF(x, y, width, height), s, QRectF(sx, sy, sourceWidth, sourceHeight),
                mode == HALFTONE ? HALFTONE : COLORONCOLOR)
               ? TRUE
               : FALSE;
}
