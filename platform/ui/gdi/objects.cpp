// The GDI object table: pens, brushes and stock objects, handle lookup, reference counts and
// deletion of objects still selected somewhere.
#include "gdi_internal.h"
#include "platform/ui/logging.h"

#include <QGuiApplication>

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

namespace gdi {
namespace {

// Keeps the table of live GDI objects that handles are checked against. A handle is the object's
// own address, so creation registers the pointer here and each lookup tests membership before
// reading through it. Deletion either destroys the record at once or, while its use count is above
// zero, marks it and leaves the rest to the final release. The mutex guards the table and also the
// handover and clearing of bitmap reductions; it is not recursive, so code holding it must not
// call back into lookup or registration.
std::mutex g_mutex;
std::unordered_set<Object*> g_objects;

// The entry goes first, so no lookup can find a pointer whose memory is being freed. The inner
// block ends the lock before the destructor runs.
void Destroy(Object* o) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_objects.erase(o);
    }
    delete o;
}

Pen* StockPen(COLORREF color, bool null) {
    auto* p = new Pen;
    // The stock flag makes DeleteObject a no-op and keeps ReleaseObject from destroying the
    // object.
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

} // namespace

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

void AcquireObject(Object* o) {
    if (o)
        ++o->uses;
}

void ReleaseObject(Object* o) {
    if (!o)
        return;
    --o->uses;
    // Zero uses alone frees nothing: an object that was merely deselected stays valid for its
    // owner. With two uses, DeleteObject sets the mark, the first release leaves one use, and the
    // second destroys the record.
    if (o->uses <= 0 && o->deleted && !o->stock)
        Destroy(o);
}

void RegisterObject(Object* o) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_objects.insert(o);
}

Object* ObjectFromHandle(HGDIOBJ handle) {
    if (!handle)
        return nullptr;
    auto* o = reinterpret_cast<Object*>(handle);
    std::lock_guard<std::mutex> lock(g_mutex);
    // The membership test must come first: an unknown handle may point anywhere, and only a
    // registered one may be dereferenced. Objects marked deleted are still in the table but no
    // longer resolve.
    if (!g_objects.count(o) || o->deleted)
        return nullptr;
    return o;
}

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

bool HaveGuiApp() {
    // False both with no application object and with a plain QCoreApplication, as the cast gives
    // null for either.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Under the lock that also guards clearing them: GdiFlush may run on any thread.
void AdoptPyramid(Bitmap* bitmap, std::vector<QImage> levels) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (bitmap->pyramid.empty())
        bitmap->pyramid = std::move(levels);
}

void InvalidateAllPyramids() {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (Object* o : g_objects) {
        // Clears every bitmap, not just DIB sections; the others merely rebuild their reductions
        // at the next shrink that needs them.
        if (o->kind == Kind::Bitmap)
            static_cast<Bitmap*>(o)->pyramid.clear();
    }
}

} // namespace gdi

using namespace gdi;

HPEN CreatePen(int style, int width, COLORREF color) {
    if (style != PS_SOLID && style != PS_NULL) {
        WarnUnsupported(lcGdi, QStringLiteral("pen style %1").arg(style));
        return nullptr;
    }
    auto* p = new Pen;
    p->style = style;
    // A negative width becomes 0.
    p->width = std::max(0, width);
    // Keeps the three colour bytes and drops the top one: 0x01FF8040 is stored as 0xFF8040.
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

HGDIOBJ GetStockObject(int which) {
    // Made on first use and never freed; the font is the desktop's at that moment.
    static const std::pair<int, Object*> kStock[] = {
        {WHITE_BRUSH, StockBrush(RGB(255, 255, 255), false)},
        {LTGRAY_BRUSH, StockBrush(RGB(192, 192, 192), false)},
        {GRAY_BRUSH, StockBrush(RGB(128, 128, 128), false)},
        {DKGRAY_BRUSH, StockBrush(RGB(64, 64, 64), false)},
        {BLACK_BRUSH, StockBrush(RGB(0, 0, 0), false)},
        {NULL_BRUSH, StockBrush(0, true)},
        {WHITE_PEN, StockPen(RGB(255, 255, 255), false)},
        {BLACK_PEN, StockPen(RGB(0, 0, 0), false)},
        {NULL_PEN, StockPen(0, true)},
    };
    if (which == DEFAULT_GUI_FONT)
        return ToHandle(DefaultGuiFont());
    for (const auto& [id, object] : kStock)
        if (id == which)
            return ToHandle(object);
    WarnUnsupported(lcGdi, QStringLiteral("stock object %1").arg(which));
    return nullptr;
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

int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    Object* o = ObjectFromHandle(object);
    if (!o)
        return 0;
    if (o->kind == Kind::Font) {
        // A null buffer asks for the size needed; a buffer that is too small gets 0 and is left
        // untouched.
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
        // Only a DIB section exposes its pixels; for other bitmaps the pointer is null.
        bm.bmBits = b->dib ? b->buffer.get() : nullptr;
        *static_cast<BITMAP*>(buffer) = bm;
        return sizeof(BITMAP);
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ object) {
    Object* o = ObjectFromHandle(object);
    if (!o)
        return FALSE;
    // Reports success, yet the shared object stays usable.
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
