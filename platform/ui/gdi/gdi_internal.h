// Records behind GDI handles: objects (pens, brushes, fonts, bitmaps) and device contexts.
// Internal to the GDI implementation files.
#pragma once

#include "platform/gdi.h"
#include "platform/gdi_additions.h"
#include "platform/large_memory.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

namespace gdi {

enum class Kind { Pen, Brush, Font, Bitmap };

struct Dc;

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    // Deleted by the program while still referenced by a DC state: freed at the last release.
    bool deleted = false;
    int uses = 0;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    bool null = false;
    COLORREF color = 0;
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    QFont font;
    LOGFONTW log;
};

struct LargeBlockDeleter {
    void operator()(uchar* block) const { FreeLargeBlock(block); }
};

// A 32-bit image of w x h whose pixels live in a large block (see large_memory.h), zeroed;
// null when there is no memory for it.
QImage NewLargeImage(int w, int h);

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    // Pixels of a DIB section live here and the image is a view over them; other bitmaps own
    // their pixels through the image itself.
    std::unique_ptr<uchar, LargeBlockDeleter> buffer;
    QImage image;
    bool dib = false;
    Dc* selectedInto = nullptr;
    // Reductions by 2, 4, 8, ... for filtered shrinking, built on demand.
    std::vector<QImage> pyramid;
};

struct State {
    Pen* pen = nullptr;
    Brush* brush = nullptr;
    Font* font = nullptr;
    Bitmap* bitmap = nullptr;
    int bkMode = OPAQUE;
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF textColor = RGB(0, 0, 0);
    int stretchMode = BLACKONWHITE;
    QPoint brushOrg;
    std::optional<QRegion> clip;
    QPoint position;
    int graphicsMode = GM_COMPATIBLE;
    QTransform world;
};

struct Dc {
    bool memory = true;
    QPainter* external = nullptr; // paint DCs: the window layer's painter
    int width = 0;                // paint DCs: the surface size
    int height = 0;
    double ratio = 1;              // paint DCs: the painter's device pixels per unit
    std::unique_ptr<QPainter> own; // memory DCs: a painter on the selected bitmap, begun lazily
    State cur;
    std::vector<State> saved;
};

void RegisterObject(Object* o);
// References from DC states: an object deleted while referenced goes with its last release.
void AcquireObject(Object* o);
void ReleaseObject(Object* o);
// The 1x1 bitmap a new memory DC holds.
Bitmap* StockBitmap();
Object* ObjectFromHandle(HGDIOBJ handle);
Dc* DcFromHandle(HDC handle);
inline HGDIOBJ ToHandle(Object* o) {
    return reinterpret_cast<HGDIOBJ>(o);
}

// The painter a drawing operation uses (null when the DC has nothing to draw on).
QPainter* BeginDraw(Dc* dc);

// The DC's painter for one drawing operation, in GDI's defaults (no antialiasing or smoothing,
// no pen or brush) with the DC's clip; the painter's own state comes back at the end. A paint
// DC's clip only narrows the window layer's clip (the client area), never widens it.
// The DC's world transform applies unless the caller has mapped its coordinates itself.
class PainterScope {
public:
    enum class World { Apply, Mapped };
    PainterScope(Dc* dc, QPainter::CompositionMode mode, World world = World::Apply);
    ~PainterScope();
    PainterScope(const PainterScope&) = delete;
    PainterScope& operator=(const PainterScope&) = delete;
    explicit operator bool() const { return m_painter != nullptr; }
    QPainter* get() const { return m_painter; }

private:
    QPainter* m_painter;
};

// Runs draw(QPainter*) in a PainterScope; false when the DC has nothing to draw on.
template <typename F>
bool DrawOn(Dc* dc, F&& draw,
            QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver) {
    PainterScope scope(dc, mode);
    if (!scope)
        return false;
    draw(scope.get());
    return true;
}
// Ends the painter that may be active on a bitmap, so its image can be read or replaced.
void EndPainterOn(Bitmap* bitmap);
// The DC's surface size, in its units.
QSize SurfaceSize(const Dc* dc);
// Device pixels per unit of the DC: a memory DC's come from its bitmap.
double PixelRatio(const Dc* dc);
// Moves a point of the DC's current state (the pen position, the brush origin), handing back
// the old one; false for a handle that is not a DC.
bool MovePoint(HDC handle, QPoint State::*field, int x, int y, POINT* previous);

QColor ToQColor(COLORREF c);
QFont DefaultUiFont();
Font* DefaultGuiFont();
QFont FontFromLog(const LOGFONTW& log);
LOGFONTW LogFromFont(const QFont& font);
bool HaveGuiApp();

// Whether HALFTONE shrinks read from reductions (on by default; benchmarks compare both).
void SetHalftonePyramid(bool enabled);

// Drops the reductions of every DIB section, whose pixels the program may have written.
void InvalidateAllPyramids();
// Gives a bitmap the reductions made for it on another thread, unless it has some already.
void AdoptPyramid(Bitmap* bitmap, std::vector<QImage> levels);

} // namespace gdi
