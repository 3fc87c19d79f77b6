// GDI objects, device contexts and primitives on QPainter.
//
// Geometry follows GDI's pixel rules, not Qt's: figures are laid out through the centres of
// their outermost pixels, right and bottom edges are exclusive, and every figure is filled as
// an aliased area (a pixel belongs to it when its centre lies inside), so results are exact and
// independent of Qt's stroking conventions.
#include "gdi_internal.h"
#include "gdi_qt.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace gdi {
namespace {

// Guards the two sets below. Use counts and drawing state change without it.
std::mutex g_mutex;
// Handles are the addresses of these records, so membership here tells a live handle from a stale
// one before anything is dereferenced.
std::unordered_set<Object*> g_objects;
std::unordered_set<Dc*> g_dcs;

// The object leaves the registry before it is freed, so that a lookup cannot return a dangling
// pointer. The inner block drops the lock before the delete.
void Destroy(Object* o) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_objects.erase(o);
    }
    delete o;
}

// Stock objects are counted like others, but Release and DeleteObject both check the flag and
// leave them alive.
Pen* StockPen(COLORREF color, bool null) {
    auto* p = new Pen;
    p->stock = true;
    p->color = color;
    p->style = null ? PS_NULL : PS_SOLID;
    RegisterObject(p);
    return p;
}

Brush* StockBrush(COLORREF color, bool null) {
    auto* b = new Brush;
    b->stock = true;
    b->color = color;
    b->null = null;
    RegisterObject(b);
    return b;
}

// The 1 by 1 bitmap that a new memory DC starts with. Many DCs can hold it at once, so SetBitmap
// does not record an owner for it and BeginDraw refuses to paint on it.
Bitmap* StockBitmap() {
    static Bitmap* bitmap = [] {
        auto* b = new Bitmap;
        b->stock = true;
        b->image = QImage(1, 1, QImage::Format_RGB32);
        b->image.fill(Qt::black);
        RegisterObject(b);
        return b;
    }();
    return bitmap;
}

// The count covers selections in a DC's current state and in its saved states.
void Acquire(Object* o) {
    if (o)
        ++o->uses;
}

// Completes a deferred deletion. A brush selected once has a count of 1; DeleteObject then just
// marks it, and selecting another brush brings the count to 0 and destroys it here.
void Release(Object* o) {
    if (!o)
        return;
    --o->uses;
    if (o->uses <= 0 && o->deleted && !o->stock)
        Destroy(o);
}

// These four are the counted members of a state. Each copy of a state that is kept needs its own
// call, matched later by ReleaseState.
void AcquireState(const State& s) {
    Acquire(s.pen);
    Acquire(s.brush);
    Acquire(s.font);
    Acquire(s.bitmap);
}

void ReleaseState(const State& s) {
    Release(s.pen);
    Release(s.brush);
    Release(s.font);
    Release(s.bitmap);
}

void EndOwnPainter(Dc* dc) {
    if (dc->own) {
        dc->own->end();
        dc->own.reset();
    }
}

// Points a DC at another bitmap: the painter on the old one ends first.
void SetBitmap(Dc* dc, Bitmap* bitmap) {
    Bitmap* old = dc->cur.bitmap;
    if (old == bitmap)
        return;
    EndOwnPainter(dc);
    if (old && old->selectedInto == dc)
        old->selectedInto = nullptr;
    // The new bitmap is acquired first and the old one released last, after its painter has ended
    // and its owner is cleared, because that release may free the image.
    Acquire(bitmap);
    dc->cur.bitmap = bitmap;
    if (bitmap && !bitmap->stock)
        bitmap->selectedInto = dc;
    Release(old);
}

struct Shape {
    QPainterPath outline; // the figure through the centres of its outermost pixels
    QPainterPath nullPenFill;
};

QColor ColorOf(COLORREF c) {
    return ToQColor(c);
}

bool PenVisible(const Pen* pen) {
    return pen && pen->style != PS_NULL;
}
int PenWidth(const Pen* pen) {
    // A width of 0 draws one pixel wide, as GDI's pens do.
    return std::max(1, pen->width);
}

// Inset of the pen's centre line from the pixel edges of a figure's box: through the centres of
// the outer pixels for odd widths, one pixel in for even widths, so the stroke's edges fall on
// pixel edges and a pen of width w reaches (w - 1) / 2 pixels outside the box.
qreal OutlineInset(int width) {
    // For a left edge at 0, width 1 puts the centre line at 0.5 and covers 0 to 1. Width 3 covers
    // -1 to 2, and width 4, centred at 1, covers -1 to 3; both reach one pixel outside.
    return (width % 2) ? 0.5 : 1.0;
}
// Offset of a line's centre from the pixel grid: odd widths run through pixel centres, even
// widths between pixels, with the extra pixel on the left or top.
qreal LineOffset(int width) {
    // For a line at x = 5, width 2 covers 4 to 6, which is pixels 4 and 5. Width 3 is centred at
    // 5.5 and covers pixels 4, 5 and 6.
    return (width % 2) ? 0.5 : 0.0;
}

void FillArea(QPainter* p, const QPainterPath& path, COLORREF color) {
    p->fillPath(path, ColorOf(color));
}

void StrokeArea(QPainter* p, const QPainterPath& path, const Pen* pen, Qt::PenJoinStyle join,
                Qt::PenCapStyle cap) {
    // The stroke is turned into an area and filled like any other figure, so the pixel-centre rule
    // applies to it too.
    QPainterPathStroker stroker;
    stroker.setWidth(PenWidth(pen));
    stroker.setJoinStyle(join);
    stroker.setCapStyle(cap);
    QPainterPath area = stroker.createStroke(path);
    // A stroke's area can overlap itself at joins and crossings; odd-even filling would leave
    // holes there.
    area.setFillRule(Qt::WindingFill);
    FillArea(p, area, pen->color);
}

// Runs the drawing with the DC's clip on the DC's painter; the painter's own state is kept.
template <typename F> bool Draw(Dc* dc, F&& draw) {
    // Without a paintable surface nothing runs and the result is false, which the callers pass on
    // as failure.
    QPainter* p = BeginDraw(dc);
    if (!p)
        return false;
    // The painter outlives this call, whether it belongs to the DC or to the caller, so the
    // settings made here must be undone.
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setRenderHint(QPainter::SmoothPixmapTransform, false);
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
    p->setPen(Qt::NoPen);
    // A caller's painter may already carry a clip, which intersecting respects. On the DC's own
    // painter the DC's clip is the whole clip.
    if (dc->cur.clip)
        p->setClipRegion(*dc->cur.clip, dc->external ? Qt::IntersectClip : Qt::ReplaceClip);
    draw(p);
    p->restore();
    return true;
}

// A closed figure: brush inside, pen on the outline.
bool DrawFigure(Dc* dc, int left, int top, int right, int bottom,
                QPainterPath (*make)(const QRectF&, qreal, qreal), qreal rx, qreal ry,
                Qt::PenJoinStyle join) {
    // Corners may come in any order; from here on left <= right and top <= bottom.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    const Pen* pen = dc->cur.pen;
    const Brush* brush = dc->cur.brush;
    return Draw(dc, [&](QPainter* p) {
        if (PenVisible(pen)) {
            qreal in = OutlineInset(PenWidth(pen));
            // For 0, 0, 10, 10 and a pen of width 1, the box starts at 0.5 and is 9 wide. The
            // stroke then covers columns 0 and 9, and column 10 stays untouched.
            QRectF box(left + in, top + in, right - left - 2 * in, bottom - top - 2 * in);
            QPainterPath outline = make(box, rx, ry);
            if (brush && !brush->null)
                FillArea(p, outline, brush->color);
            // The outline comes after the fill, because the fill reaches the pen's centre line and
            // the pen has to cover that edge.
            StrokeArea(p, outline, pen, join, Qt::FlatCap);
        } else if (brush && !brush->null) {
            // Without a pen GDI fills one pixel less to the right and bottom.
            QRectF box(left, top, right - left - 1, bottom - top - 1);
            // For 0, 0, 10, 10 the box is 9 by 9, so pixels 0 to 8 are filled each way.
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
    // Radii are capped at half the box, so oversized corners meet in the middle.
    path.addRoundedRect(r, std::min(rx, r.width() / 2), std::min(ry, r.height() / 2));
    return path;
}

// A one-pixel line as GDI draws it: every pixel from the start up to, not including, the end.
void ThinLine(QPainter* p, QPoint a, QPoint b, const QColor& color) {
    int dx = std::abs(b.x() - a.x()), dy = std::abs(b.y() - a.y());
    int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
    // Start and end coincide, and as the end is excluded there is nothing to draw.
    if (dx == 0 && dy == 0)
        return;
    // From (5, 2) to (2, 2) the step is -1, so the rectangle starts at 2 + 1 = 3 and is 3 wide:
    // pixels 3, 4 and 5, without the end at 2.
    if (dx == 0 || dy == 0) {
        // Straight runs in one rectangle.
        QRect r = dx == 0 ? QRect(a.x(), sy > 0 ? a.y() : b.y() + 1, 1, dy)
                          : QRect(sx > 0 ? a.x() : b.x() + 1, a.y(), dx, 1);
        p->fillRect(r, color);
        return;
    }
    // Bresenham's error term. From (0, 0) to (3, 1) it starts at 3 - 1 = 2, and the loop paints
    // (0, 0), (1, 0) and (2, 1), then stops on reaching (3, 1).
    int err = dx - dy;
    QPoint cur = a;
    while (cur != b) {
        p->fillRect(QRect(cur, QSize(1, 1)), color);
        // Taken once per step, so that both tests below judge the same error even after the first
        // has changed it.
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

// Until this has run, ObjectFromHandle does not recognise the object, so creators call it before
// handing out the handle.
void RegisterObject(Object* o) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.insert(o);
}

// Membership is tested before the deleted flag is read, since a stale handle may point to freed
// memory. An object deleted while still selected counts as gone here, although DCs go on using it.
Object* ObjectFromHandle(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    auto* o = reinterpret_cast<Object*>(handle);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_objects.count(o) || o->deleted)
        return nullptr;
    return o;
}

Dc* DcFromHandle(HDC handle) {
    if (!handle)
        return nullptr;
    auto* dc = reinterpret_cast<Dc*>(handle);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_dcs.count(dc) ? dc : nullptr;
}

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// False as well while no application object exists, because qobject_cast passes null through.
bool HaveGuiApp() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A painter DC reports the size given at its creation, a memory DC the size of its bitmap.
QSize SurfaceSize(const Dc* dc) {
    if (dc->external)
        return QSize(dc->width, dc->height);
    if (dc->cur.bitmap)
        return dc->cur.bitmap->image.size();
    return QSize();
}

// Returns the painter to draw with, or null when the caller's painter is inactive or the DC holds
// no paintable bitmap. The DC's own painter is opened on first use and stays open across calls
// until EndOwnPainter.
QPainter* BeginDraw(Dc* dc) {
    if (dc->external)
        return dc->external->isActive() ? dc->external : nullptr;
    Bitmap* bitmap = dc->cur.bitmap;
    if (!bitmap || bitmap->stock || bitmap->image.isNull())
        return nullptr;
    // Drawing changes the pixels the reductions were made from.
    bitmap->pyramid.clear();
    if (!dc->own) {
        dc->own = std::make_unique<QPainter>();
        if (!dc->own->begin(&bitmap->image)) {
            // Dropping the failed painter lets the next call try again.
            dc->own.reset();
            return nullptr;
        }
    }
    return dc->own.get();
}

// For work on a bitmap's image outside its DC. The next BeginDraw opens a new painter.
void EndPainterOn(Bitmap* bitmap) {
    if (bitmap && bitmap->selectedInto)
        EndOwnPainter(bitmap->selectedInto);
}

void InvalidateAllPyramids() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Object* o : g_objects) {
        if (o->kind == Kind::Bitmap)
            static_cast<Bitmap*>(o)->pyramid.clear();
    }
}

namespace {

// The stock pen and brush are looked up on the first call and then reused. A new DC holds
// references to its starting objects, as if they had been selected.
Dc* NewDc() {
    auto* dc = new Dc;
    static Pen* blackPen = static_cast<Pen*>(ObjectFromHandle(GetStockObject(BLACK_PEN)));
    static Brush* whiteBrush = static_cast<Brush*>(ObjectFromHandle(GetStockObject(WHITE_BRUSH)));
    dc->cur.pen = blackPen;
    dc->cur.brush = whiteBrush;
    dc->cur.font = DefaultGuiFont();
    AcquireState(dc->cur);
    // Locked only now, because the lookups above take the same non-recursive mutex and would
    // deadlock under it.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dcs.insert(dc);
    return dc;
}

// Unregisters the DC first, then ends its painter before letting go of the bitmap underneath.
// Saved states hold references of their own and are released one by one. Clearing selectedInto
// lets another DC select the bitmap afterwards.
void FreeDc(Dc* dc) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_dcs.erase(dc);
    }
    EndOwnPainter(dc);
    for (const State& s : dc->saved) {
        if (s.bitmap && s.bitmap->selectedInto == dc)
            s.bitmap->selectedInto = nullptr;
        ReleaseState(s);
    }
    dc->saved.clear();
    if (dc->cur.bitmap && dc->cur.bitmap->selectedInto == dc)
        dc->cur.bitmap->selectedInto = nullptr;
    ReleaseState(dc->cur);
    delete dc;
}

} // namespace
} // namespace gdi

using namespace gdi;

// ---- Objects -----------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
    // Solid and null are the supported styles; others yield no pen.
    if (style != PS_SOLID && style != PS_NULL)
        return nullptr;
    auto* p = new Pen;
    p->style = style;
    // Negative widths become 0, which PenWidth later draws as 1.
    p->width = std::max(0, width);
    // Keeps the 24 colour bits and drops the high byte.
    p->color = color & 0xFFFFFF;
    RegisterObject(p);
    return ToHandle(p);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto* b = new Brush;
    b->color = color & 0xFFFFFF;
    RegisterObject(b);
    return ToHandle(b);
}

// The pens and brushes are built together on the first call and live until the process ends, so
// repeated calls return the same handles.
HGDIOBJ GetStockObject(int which) {
    static Brush* white = StockBrush(RGB(255, 255, 255), false);
    static Brush* ltgray = StockBrush(RGB(192, 192, 192), false);
    static Brush* gray = StockBrush(RGB(128, 128, 128), false);
    static Brush* dkgray = StockBrush(RGB(64, 64, 64), false);
    static Brush* black = StockBrush(RGB(0, 0, 0), false);
    static Brush* nullBrush = StockBrush(0, true);
    static Pen* whitePen = StockPen(RGB(255, 255, 255), false);
    static Pen* blackPen = StockPen(RGB(0, 0, 0), false);
    static Pen* nullPen = StockPen(0, true);
    switch (which) {
    case WHITE_BRUSH:
        return ToHandle(white);
    case LTGRAY_BRUSH:
        return ToHandle(ltgray);
    case GRAY_BRUSH:
        return ToHandle(gray);
    case DKGRAY_BRUSH:
        return ToHandle(dkgray);
    case BLACK_BRUSH:
        return ToHandle(black);
    case NULL_BRUSH:
        return ToHandle(nullBrush);
    case WHITE_PEN:
        return ToHandle(whitePen);
    case BLACK_PEN:
        return ToHandle(blackPen);
    case NULL_PEN:
        return ToHandle(nullPen);
    case DEFAULT_GUI_FONT:
        return ToHandle(DefaultGuiFont());
    default:
        return nullptr;
    }
}

DWORD GetObjectType(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return !dc ? 0 : dc->memory ? OBJ_MEMDC : OBJ_DC;
}

DWORD GetObjectType(HGDIOBJ object) {
    Object* o = ObjectFromHandle(object);
    if (!o)
        return 0;
    switch (o->kind) {
    case Kind::Pen:
        return OBJ_PEN;
    case Kind::Brush:
        return OBJ_BRUSH;
    case Kind::Font:
        return OBJ_FONT;
    case Kind::Bitmap:
        return OBJ_BITMAP;
    }
    return 0;
}

// A null buffer asks for the size needed. A buffer that is too small gets 0 and is not written to;
// pens and brushes also yield 0.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    Object* o = ObjectFromHandle(object);
    if (!o)
        return 0;
    if (o->kind == Kind::Font) {
        if (!buffer)
            return sizeof(LOGFONTW);
        if (size < static_cast<int>(sizeof(LOGFONTW)))
            return 0;
        *static_cast<LOGFONTW*>(buffer) = static_cast<Font*>(o)->log;
        return sizeof(LOGFONTW);
    }
    if (o->kind == Kind::Bitmap) {
        if (!buffer)
            return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP)))
            return 0;
        auto* b = static_cast<Bitmap*>(o);
        BITMAP bm;
        bm.bmWidth = b->image.width();
        bm.bmHeight = b->image.height();
        bm.bmWidthBytes = static_cast<LONG>(b->image.bytesPerLine());
        bm.bmPlanes = 1;
        bm.bmBitsPixel = 32;
        // The pixel address is given out for DIB sections alone; other bitmaps report null.
        bm.bmBits = b->dib ? b->buffer.get() : nullptr;
        *static_cast<BITMAP*>(buffer) = bm;
        return sizeof(BITMAP);
    }
    return 0;
}

// A second call on the same handle returns FALSE, since the lookup no longer finds it. Stock
// objects report success and stay.
BOOL DeleteObject(HGDIOBJ object) {
    Object* o = ObjectFromHandle(object);
    if (!o)
        return FALSE;
    if (o->stock)
        return TRUE;
    if (o->uses > 0) {
        // Still selected somewhere: the handle dies now, the record with its last use.
        o->deleted = true;
        return TRUE;
    }
    Destroy(o);
    return TRUE;
}

// ---- Device contexts -----------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    // The DC is not ready for drawing until a bitmap of the caller's is selected, because the
    // stock bitmap takes no painting.
    Dc* dc = NewDc();
    SetBitmap(dc, StockBitmap());
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    // DCs on a caller's painter are refused here; GdiDeletePainterDC frees those.
    if (!dc || dc->external)
        return FALSE;
    FreeDc(dc);
    return TRUE;
}

// Wraps a painter that stays the caller's: the DC neither ends nor deletes it. Such a DC has no
// bitmap, so GetPixel returns CLR_INVALID on it and SelectObject turns bitmaps away.
HDC GdiCreatePainterDC(QPainter* painter, int width, int height) {
    Dc* dc = NewDc();
    dc->memory = false;
    dc->external = painter;
    dc->width = width;
    dc->height = height;
    return reinterpret_cast<HDC>(dc);
}

void GdiDeletePainterDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    if (dc && dc->external)
        FreeDc(dc);
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    if (width <= 0 || height <= 0)
        return nullptr;
    auto* b = new Bitmap;
    b->image = QImage(width, height, QImage::Format_RGB32);
    if (b->image.isNull()) {
        delete b;
        return nullptr;
    }
    // A new QImage has undefined pixels.
    b->image.fill(Qt::black);
    RegisterObject(b);
    return ToHandle(b);
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, void*, DWORD) {
    // Cleared first, so every failure below leaves the caller with null.
    if (bits)
        *bits = nullptr;
    if (!info || usage != DIB_RGB_COLORS)
        return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    // A negative height means top-down rows, the order QImage uses. Together with 32 uncompressed
    // bits per pixel this lets the image use the buffer directly.
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight >= 0 ||
        h.biPlanes != 1 || h.biBitCount != 32 || h.biCompression != BI_RGB)
        return nullptr;
    const qsizetype width = h.biWidth;
    const qsizetype height = -static_cast<qsizetype>(h.biHeight);
    // At 4 bytes per pixel a row is DWORD-aligned without padding.
    const qsizetype stride = width * 4;
    // Dividing first keeps the check itself from overflowing; past it, stride * height fits.
    if (height > std::numeric_limits<qsizetype>::max() / stride)
        return nullptr;
    auto* b = new Bitmap;
    b->dib = true;
    // The trailing parentheses zero the pixels, and nothrow turns a failed allocation into the
    // null tested below.
    b->buffer.reset(new (std::nothrow) uchar[static_cast<size_t>(stride * height)]());
    if (!b->buffer) {
        delete b;
        return nullptr;
    }
    // The image wraps the buffer without copying, so pixels written through the returned pointer
    // appear in it. The buffer must live as long as the image.
    b->image = QImage(b->buffer.get(), static_cast<int>(width), static_cast<int>(height), stride,
                      QImage::Format_RGB32);
    if (b->image.isNull()) {
        delete b;
        return nullptr;
    }
    RegisterObject(b);
    if (bits)
        *bits = b->buffer.get();
    return ToHandle(b);
}

// Needed after writing to a DIB section's pixels directly: BeginDraw notices drawing through a DC,
// but such writes leave stale reductions behind.
BOOL GdiFlush() {
    InvalidateAllPyramids();
    return TRUE;
}

// Selects by the object's own kind and returns what was selected before, for the caller to put
// back. Null means a dead handle or a refused bitmap, and the DC is then unchanged.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = DcFromHandle(handle);
    Object* o = ObjectFromHandle(object);
    if (!dc || !o)
        return nullptr;
    Object* previous = nullptr;
    // Reselecting the current object leaves its count alone. Otherwise the new one is acquired
    // before the old one is released, which may destroy it if its deletion was waiting.
    auto swap = [&](auto*& slot, auto* next) {
        previous = slot;
        if (slot == next)
            return;
        Acquire(next);
        auto* old = slot;
        slot = next;
        Release(old);
    };
    switch (o->kind) {
    case Kind::Pen:
        swap(dc->cur.pen, static_cast<Pen*>(o));
        break;
    case Kind::Brush:
        swap(dc->cur.brush, static_cast<Brush*>(o));
        break;
    case Kind::Font:
        swap(dc->cur.font, static_cast<Font*>(o));
        break;
    case Kind::Bitmap: {
        auto* b = static_cast<Bitmap*>(o);
        // Only memory DCs hold bitmaps, and a bitmap is in one DC at a time.
        if (!dc->memory || (b->selectedInto && b->selectedInto != dc))
            return nullptr;
        previous = dc->cur.bitmap;
        SetBitmap(dc, b);
        break;
    }
    }
    return ToHandle(previous);
}

// The saved copy takes references of its own, so its objects survive being deselected and deleted
// meanwhile. The result is the 1-based level that RestoreDC accepts.
int SaveDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return 0;
    AcquireState(dc->cur);
    dc->saved.push_back(dc->cur);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int savedDC) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    int count = static_cast<int>(dc->saved.size());
    // Negative values count back from the latest save: with 3 saved, -1 is level 3 and -3 is level
    // 1. Zero is rejected separately.
    int level = savedDC < 0 ? count + 1 + savedDC : savedDC;
    if (savedDC == 0 || level < 1 || level > count)
        return FALSE;
    // Saved states above the level go; the one at the level hands its references to `target`.
    for (int i = count - 1; i >= level; --i) {
        ReleaseState(dc->saved.back());
        dc->saved.pop_back();
    }
    State target = dc->saved.back();
    dc->saved.pop_back();
    Bitmap* bitmap = target.bitmap;
    State old = dc->cur;
    dc->cur = target;
    // The old bitmap is put back for a moment so that SetBitmap sees a real change, ends the
    // painter and updates selectedInto.
    dc->cur.bitmap = old.bitmap;
    SetBitmap(dc, bitmap);
    // Drops the saved state's reference. If the bitmap changed, SetBitmap took a new one for the
    // DC; if it is the same, the count goes from 2 to 1 and the DC keeps its own.
    Release(bitmap);
    // SetBitmap has already settled the old bitmap's reference, so ReleaseState must not drop it
    // again.
    old.bitmap = nullptr;
    ReleaseState(old);
    return TRUE;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return ERROR_REGION;
    // QRect's corner is inclusive while right and bottom are exclusive, hence the 1 taken off.
    QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (right <= left || bottom <= top)
        r = QRect();
    // Without a clip the whole surface is the starting region. The clip can therefore only shrink,
    // until RestoreDC brings back an earlier one.
    QRegion base = dc->cur.clip ? *dc->cur.clip : QRegion(QRect(QPoint(0, 0), SurfaceSize(dc)));
    dc->cur.clip = base.intersected(r);
    if (dc->cur.clip->isEmpty())
        return NULLREGION;
    return dc->cur.clip->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Returns the previous mode, with 0 for a dead handle or an unknown mode.
int SetBkMode(HDC handle, int mode) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->cur.bkMode, mode);
}

int GetBkMode(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return dc ? dc->cur.bkMode : 0;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    Dc* dc = DcFromHandle(handle);
    return dc ? std::exchange(dc->cur.bkColor, color & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetBkColor(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return dc ? dc->cur.bkColor : CLR_INVALID;
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    Dc* dc = DcFromHandle(handle);
    return dc ? std::exchange(dc->cur.textColor, color & 0xFFFFFF) : CLR_INVALID;
}

COLORREF GetTextColor(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return dc ? dc->cur.textColor : CLR_INVALID;
}

int SetStretchBltMode(HDC handle, int mode) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(dc->cur.stretchMode, mode);
}

int GetStretchBltMode(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return dc ? dc->cur.stretchMode : 0;
}

BOOL SetBrushOrgEx(HDC handle, int x, int y, POINT* previous) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    if (previous) {
        previous->x = dc->cur.brushOrg.x();
        previous->y = dc->cur.brushOrg.y();
    }
    dc->cur.brushOrg = QPoint(x, y);
    return TRUE;
}

// ---- Primitives ----------------------------------------------------------------------------

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    Dc* dc = DcFromHandle(handle);
    // The cast yields null for a live handle of another kind, such as a pen. The brush need not be
    // selected.
    auto* brush = dynamic_cast<Brush*>(ObjectFromHandle(brushHandle));
    if (!dc || !rect || !brush)
        return 0;
    // An empty rectangle or a null brush counts as success with nothing drawn. Unlike in
    // DrawFigure, reversed corners are not swapped.
    if (brush->null || rect->right <= rect->left || rect->bottom <= rect->top)
        return 1;
    QRect r(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return Draw(dc, [&](QPainter* p) { p->fillRect(r, ToQColor(brush->color)); }) ? 1 : 0;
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
    // Width and height are the full axes of the corner ellipse; the path wants radii, so they are
    // halved.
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
    // Without a pen the vertices sit on pixel centres; with one they follow the pen's own offset,
    // so fill and outline share the same edge.
    qreal off = PenVisible(pen) ? LineOffset(PenWidth(pen)) : 0.5;
    QPolygonF polygon;
    for (int i = 0; i < count; ++i)
        polygon << QPointF(points[i].x + off, points[i].y + off);
    QPainterPath outline;
    outline.addPolygon(polygon);
    outline.closeSubpath();
    // Where the polygon crosses itself, areas enclosed twice stay empty, as in GDI's alternate
    // fill mode.
    outline.setFillRule(Qt::OddEvenFill);
    return Draw(dc, [&](QPainter* p) {
        if (brush && !brush->null)
            FillArea(p, outline, brush->color);
        if (PenVisible(pen))
            StrokeArea(p, outline, pen, Qt::MiterJoin, Qt::FlatCap);
    });
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    if (previous) {
        previous->x = dc->cur.position.x();
        previous->y = dc->cur.position.y();
    }
    dc->cur.position = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    QPoint from = dc->cur.position, to(x, y);
    // The position moves even if nothing gets drawn, so a chain of calls continues from the right
    // point under a null pen.
    dc->cur.position = to;
    const Pen* pen = dc->cur.pen;
    if (!PenVisible(pen))
        return TRUE;
    return Draw(dc, [&](QPainter* p) {
        int w = PenWidth(pen);
        // One-pixel lines are stepped pixel by pixel to leave out the end point; wider ones are
        // stroked as areas.
        if (w == 1) {
            ThinLine(p, from, to, ToQColor(pen->color));
            return;
        }
        qreal off = LineOffset(w);
        QPainterPath path(QPointF(from.x() + off, from.y() + off));
        path.lineTo(to.x() + off, to.y() + off);
        // Flat caps stop the stroke at its two end points.
        StrokeArea(p, path, pen, Qt::RoundJoin, Qt::FlatCap);
    });
}

COLORREF GetPixel(HDC handle, int x, int y) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || !dc->cur.bitmap)
        return CLR_INVALID;
    Bitmap* b = dc->cur.bitmap;
    // Coordinates outside the image give CLR_INVALID, which keeps them apart from a real black
    // pixel.
    if (!b->image.valid(x, y))
        return CLR_INVALID;
    QRgb c = b->image.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// The DPI and colour depth do not depend on the handle; the sizes do, and are 0 for a dead one.
int GetDeviceCaps(HDC handle, int index) {
    Dc* dc = DcFromHandle(handle);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        // The program declares itself DPI-aware and lays out at the desktop's logical DPI.
        return 96;
    case BITSPIXEL:
        return 32;
    case HORZRES:
        return dc ? SurfaceSize(dc).width() : 0;
    case VERTRES:
        return dc ? SurfaceSize(dc).height() : 0;
    default:
        return 0;
    }
}
