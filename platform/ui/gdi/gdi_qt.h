// How the window layer and the GDI layer meet: device contexts over a Qt painter, and font
// handles to and from Qt fonts. Internal to platform/.
#pragma once

#include "platform/wintypes.h"

#include <QFont>
#include <QPainter>

// A device context drawing through `painter` (owned by the caller and active for the DC's
// whole life) on a surface of width x height pixels, origin at the painter's origin. Used by
// BeginPaint for a window's client area.
HDC GdiCreatePainterDC(QPainter* painter, int width, int height);
void GdiDeletePainterDC(HDC dc);

// Font handles: a new handle owning a copy of the font, and the font behind a handle (the
// application's default font for a null or foreign handle).
HFONT GdiCreateFontHandle(const QFont& font);
QFont GdiFontFromHandle(HFONT font);

// Whether a face name stands for this desktop's UI font: the other desktop's dialog faces are
// not installed here, and an empty name asks for the default.
bool GdiIsUiFaceName(const QString& face);

// Text as shown with '&' mnemonics: "&x" shows x, "&&" shows one ampersand.
QString GdiStripMnemonics(const QString& text);
