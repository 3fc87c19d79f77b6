// Device contexts: memory and paint DCs, the selected objects and their saved states, clipping,
// colours and modes, and the painter a DC draws with.
#include "gdi_internal.h"
#include "gdi_qt.h"
#include "platform/ui/logging.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace gdi {
namespace {

// Keeps the table of live device contexts, each with a current state and a stack of saved ones. A
// handle is the Dc pointer itself, looked up here before it is used. Drawing goes through
// PainterScope, which asks BeginDraw for a painter: the borrowed one of a painter DC, or one
// opened on the selected bitmap and kept open between draws. That painter must end before the
// pixels are read elsewhere or the bitmap is replaced. The mutex guards the table, not the
// contexts in it.
std::mutex g_dcMutex;
std::unordered_set<Dc*> g_dcs;

// Every State, current or saved, holds its own reference on these four objects, so each copy of
// one needs an acquire and a matching release.
void AcquireState(const State& s) {
    AcquireObject(s.pen);
    AcquireObject(s.brush);
    AcquireObject(s.font);
    AcquireObject(s.bitmap);
}

void ReleaseState(const State& s) {
    ReleaseObject(s.pen);
    ReleaseObject(s.brush);
    ReleaseObject(s.font);
    ReleaseObject(s.bitmap);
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
    // The new bitmap is acquired before the old one is released, and the stock bitmap is never
    // marked as selected because many DCs hold it at once.
    AcquireObject(bitmap);
    dc->cur.bitmap = bitmap;
    if (bitmap && !bitmap->stock)
        bitmap->selectedInto = dc;
    ReleaseObject(old);
}

} // namespace

Dc* DcFromHandle(HDC handle) {
    if (!handle)
        return nullptr;
    // The pointer is only compared with the table's entries here, so a stale or foreign handle
    // gives null without being dereferenced.
    auto* dc = reinterpret_cast<Dc*>(handle);
    std::lock_guard<std::mutex> lock(g_dcMutex);
    return g_dcs.count(dc) ? dc : nullptr;
}

QSize SurfaceSize(const Dc* dc) {
    if (dc->external)
        return QSize(dc->width, dc->height);
    if (!dc->cur.bitmap)
        return QSize();
    const QImage& image = dc->cur.bitmap->image;
    const double ratio = image.devicePixelRatio();
    // Truncation undoes the rounding up at creation: 101 units at ratio 1.5 make 152 pixels, and
    // 152 / 1.5 = 101.3 gives 101 again.
    if (ratio == 1)
        return image.size();
    // Bitmaps are made with whole device pixels to spare (see CreateCompatibleBitmap).
    return QSize(static_cast<int>(image.width() / ratio), static_cast<int>(image.height() / ratio));
}

double PixelRatio(const Dc* dc) {
    if (dc->external)
        return dc->ratio;
    return dc->cur.bitmap ? dc->cur.bitmap->image.devicePixelRatio() : 1.0;
}

// Gives null when there is nothing to draw on, which includes the shared stock bitmap. The painter
// it opens outlives the call, and later draws reuse it until EndOwnPainter closes it.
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
            dc->own.reset();
            return nullptr;
        }
    }
    return dc->own.get();
}

PainterScope::PainterScope(Dc* dc, QPainter::CompositionMode mode, World world)
    : m_painter(BeginDraw(dc)) {
    if (!m_painter)
        return;
    // Paired with the restore in the destructor, so clip, transform and modes set for one draw do
    // not leak into the next one on the same painter.
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter->setCompositionMode(mode);
    m_painter->setPen(Qt::NoPen);
    m_painter->setBrush(Qt::NoBrush);
    // A borrowed painter may already be clipped by its owner, so the DC's clip can only narrow
    // that; the DC's own painter takes the clip as it is.
    if (dc->cur.clip)
        m_painter->setClipRegion(*dc->cur.clip, dc->external ? Qt::IntersectClip : Qt::ReplaceClip);
    // After the clip, which is kept in the DC's own units.
    if (world == World::Apply && !dc->cur.world.isIdentity())
        m_painter->setWorldTransform(dc->cur.world, true);
}

PainterScope::~PainterScope() {
    if (m_painter)
        m_painter->restore();
}

// Goes from the bitmap to the DC holding it, so code that reads pixels need not know which DC drew
// them. The next BeginDraw opens a new painter.
void EndPainterOn(Bitmap* bitmap) {
    if (bitmap && bitmap->selectedInto)
        EndOwnPainter(bitmap->selectedInto);
}

namespace {

Dc* NewDc() {
    auto* dc = new Dc;
    static Pen* blackPen = static_cast<Pen*>(ObjectFromHandle(GetStockObject(BLACK_PEN)));
    static Brush* whiteBrush = static_cast<Brush*>(ObjectFromHandle(GetStockObject(WHITE_BRUSH)));
    dc->cur.pen = blackPen;
    dc->cur.brush = whiteBrush;
    dc->cur.font = DefaultGuiFont();
    AcquireState(dc->cur);
    std::lock_guard<std::mutex> lock(g_dcMutex);
    g_dcs.insert(dc);
    return dc;
}

void FreeDc(Dc* dc) {
    {
        // Leaves the table first, so no later lookup can find a DC that is being taken apart.
        std::lock_guard<std::mutex> lock(g_dcMutex);
        g_dcs.erase(dc);
    }
    // The painter has to end while its image still exists, since releasing the states below may
    // drop the last reference to the bitmap.
    EndOwnPainter(dc);
    for (const State& s : dc->saved) {
        // Only a mark pointing at this DC is cleared: a bitmap in a saved state may have been
        // selected into another DC since.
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

HDC CreateCompatibleDC(HDC) {
    Dc* dc = NewDc();
    // A new memory DC holds the stock bitmap, so selecting the first real one has a previous
    // handle to return. Until then BeginDraw refuses to draw.
    SetBitmap(dc, StockBitmap());
    return reinterpret_cast<HDC>(dc);
}

BOOL DeleteDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    // Painter DCs are turned away here and freed by GdiDeletePainterDC instead.
    if (!dc || dc->external)
        return FALSE;
    FreeDc(dc);
    return TRUE;
}

HDC GdiCreatePainterDC(QPainter* painter, int width, int height) {
    Dc* dc = NewDc();
    // Not a memory DC, so SelectObject refuses bitmaps for it. The painter stays the caller's and
    // must outlive the DC's use of it.
    dc->memory = false;
    dc->external = painter;
    dc->width = width;
    dc->height = height;
    if (painter && painter->device())
        dc->ratio = painter->device()->devicePixelRatio();
    return reinterpret_cast<HDC>(dc);
}

double GdiDevicePixelRatio(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    return dc ? PixelRatio(dc) : 1.0;
}

void GdiDeletePainterDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    if (dc && dc->external)
        FreeDc(dc);
}

HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    Dc* dc = DcFromHandle(handle);
    Object* o = ObjectFromHandle(object);
    if (!dc || !o)
        return nullptr;
    Object* previous = nullptr;
    auto swap = [&](auto*& slot, auto* next) {
        previous = slot;
        if (slot == next)
            return;
        // Acquired before the old object is released, as in SetBitmap. The returned handle carries
        // no reference of its own.
        AcquireObject(next);
        auto* old = slot;
        slot = next;
        ReleaseObject(old);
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

int SaveDC(HDC handle) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return 0;
    // The copy on the stack needs its own references, because later selections release those of
    // the current state. The result is the 1-based level that RestoreDC takes.
    AcquireState(dc->cur);
    dc->saved.push_back(dc->cur);
    return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int savedDC) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return FALSE;
    int count = static_cast<int>(dc->saved.size());
    // Negative values count back from the top: with three saved states, -1 is level 3 and -3 is
    // level 1, while -4 gives 0 and fails.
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
    // painter and moves the selection mark.
    dc->cur.bitmap = old.bitmap;
    SetBitmap(dc, bitmap);
    // SetBitmap took its own reference if the bitmap changed, and otherwise the current one stays,
    // so the saved state's reference is surplus either way.
    ReleaseObject(bitmap);
    // SetBitmap has already dealt with the old bitmap's reference; leaving it here would release
    // it twice.
    old.bitmap = nullptr;
    ReleaseState(old);
    return TRUE;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return ERROR_REGION;
    // Right and bottom are exclusive, but QRect's corner is inclusive: left 10 and right 20 cover
    // columns 10 to 19.
    QRect r(QPoint(left, top), QPoint(right - 1, bottom - 1));
    if (right <= left || bottom <= top)
        r = QRect();
    else if (!dc->cur.world.isIdentity())
        r = dc->cur.world.mapRect(QRectF(left, top, right - left, bottom - top)).toAlignedRect();
    // With no clip yet, the whole surface is the starting region. The result is kept in
    // untransformed units, so a later change of the world transform does not move it.
    QRegion base = dc->cur.clip ? *dc->cur.clip : QRegion(QRect(QPoint(0, 0), SurfaceSize(dc)));
    dc->cur.clip = base.intersected(r);
    if (dc->cur.clip->isEmpty())
        return NULLREGION;
    return dc->cur.clip->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

namespace {

// The modes and colours of the current state: a set returns the old value, and either call
// gives `failed` for a DC that is not one.
template <typename T> T SetField(HDC handle, T State::*field, T value, T failed) {
    Dc* dc = DcFromHandle(handle);
    return dc ? std::exchange(dc->cur.*field, value) : failed;
}

template <typename T> T GetField(HDC handle, T State::*field, T failed) {
    Dc* dc = DcFromHandle(handle);
    return dc ? dc->cur.*field : failed;
}

} // namespace

int SetBkMode(HDC handle, int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    return SetField(handle, &State::bkMode, mode, 0);
}

int GetBkMode(HDC handle) {
    return GetField(handle, &State::bkMode, 0);
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    // Dropping the top byte also keeps CLR_INVALID out of the state, so a returned old colour
    // cannot be mistaken for failure.
    return SetField(handle, &State::bkColor, color & 0xFFFFFF, CLR_INVALID);
}

COLORREF GetBkColor(HDC handle) {
    return GetField(handle, &State::bkColor, CLR_INVALID);
}

COLORREF SetTextColor(HDC handle, COLORREF color) {
    return SetField(handle, &State::textColor, color & 0xFFFFFF, CLR_INVALID);
}

int SetStretchBltMode(HDC handle, int mode) {
    // The four stretch modes are consecutive, so a range check covers them. An unknown mode leaves
    // the state alone.
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return SetField(handle, &State::stretchMode, mode, 0);
}

int SetGraphicsMode(HDC handle, int mode) {
    Dc* dc = DcFromHandle(handle);
    if (!dc || (mode != GM_COMPATIBLE && mode != GM_ADVANCED))
        return 0;
    // Back to compatible only once the world transform is the identity again.
    if (mode == GM_COMPATIBLE && !dc->cur.world.isIdentity())
        return 0;
    return std::exchange(dc->cur.graphicsMode, mode);
}

BOOL SetWorldTransform(HDC handle, const XFORM* transform) {
    Dc* dc = DcFromHandle(handle);
    // A transform is taken only in advanced mode, and SetGraphicsMode will not leave that mode
    // while one is in force.
    if (!dc || !transform || dc->cur.graphicsMode != GM_ADVANCED)
        return FALSE;
    QTransform world(transform->eM11, transform->eM12, transform->eM21, transform->eM22,
                     transform->eDx, transform->eDy);
    // A transform that flattens the plane, such as one with all scale factors zero, is refused and
    // the previous one stays.
    if (!world.isInvertible())
        return FALSE;
    dc->cur.world = world;
    return TRUE;
}

namespace gdi {

bool MovePoint(HDC handle, QPoint State::*field, int x, int y, POINT* previous) {
    Dc* dc = DcFromHandle(handle);
    if (!dc)
        return false;
    // The old point is read out before it is overwritten. With a bad handle, neither the field nor
    // the caller's point changes.
    if (previous) {
        previous->x = (dc->cur.*field).x();
        previous->y = (dc->cur.*field).y();
    }
    dc->cur.*field = QPoint(x, y);
    return true;
}

} // namespace gdi

BOOL SetBrushOrgEx(HDC handle, int x, int y, POINT* previous) {
    return MovePoint(handle, &State::brushOrg, x, y, previous) ? TRUE : FALSE;
}

int GetDeviceCaps(HDC handle, int index) {
    Dc* dc = DcFromHandle(handle);
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        // The program declares itself DPI-aware and lays out at the desktop's logical DPI.
        return 96;
    case BITSPIXEL:
        return 32;
    // Sizes are in the DC's units, not device pixels: a bitmap 152 pixels wide at ratio 1.5
    // reports 101.
    case HORZRES:
        return dc ? SurfaceSize(dc).width() : 0;
    case VERTRES:
        return dc ? SurfaceSize(dc).height() : 0;
    default:
        WarnUnsupported(lcGdi, QStringLiteral("device capability %1").arg(index));
        return 0;
    }
}
