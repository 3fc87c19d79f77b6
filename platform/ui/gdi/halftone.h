// Filtered shrinking for HALFTONE blits.
#pragma once

#include "gdi_internal.h"

#include <QImage>
#include <QRect>
#include <QRectF>

namespace gdi {

// Shrinks `source` (in bitmap pixels) of the bitmap to the size of `out` and computes only
// `visible`, a part of `out` (both in destination pixels). The pixels land at the top left of
// a scratch image that stays the thread's until its next call; null when memory runs out.
const QImage* HalftoneShrink(Bitmap* bitmap, const QRectF& source, const QRect& out,
                             const QRect& visible);

} // namespace gdi
