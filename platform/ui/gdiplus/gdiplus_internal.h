// How GDI+ drawing reaches a device context's painter. Internal to platform/ (and its tests).
#pragma once

#include "platform/wintypes.h"

class QPainter;

// The painter that draws on the DC's surface, begun if need be (null for an unknown DC or one
// with nothing to draw on). Owned by the DC.
QPainter* GdiPainterOf(HDC dc);
