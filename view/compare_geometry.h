// The compare view's arithmetic: fitting, the pan clamp, the visible source span, wheel zoom and
// the divider, as plain functions of the view's state.
#pragma once

#include "platform/cstring.h"
#include "platform/wintypes.h"

constexpr double kMinZoom = 0.02;
constexpr double kMaxZoom = 32.0;
constexpr double kWheelFactor = 1.25;
constexpr int kDividerGrab = 8;
constexpr double kCentreFactor = 0.5;
constexpr double kWheelPanFraction = 0.1;

double ClampZoom(double zoom);

// The zoom that fits an image into the client area, or `zoom` unchanged when either is empty.
double FitZoom(int imageWidth, int imageHeight, int clientWidth, int clientHeight, double zoom);

// One axis of the pan invariant: the image centred when it fits, else covering the view.
double ClampOriginAxis(double origin, int clientExtent, double zoom, int imageExtent);

// The source rectangle (whole image pixels) that falls into a client region, and where it lands.
struct ImageSpan {
    int sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;
    int dx0 = 0, dy0 = 0, dx1 = 0, dy1 = 0;
};
bool VisibleImageSpan(const RECT& region, double zoom, double originX, double originY,
                      int imageWidth, int imageHeight, ImageSpan* span);

// HALFTONE below actual size, COLORONCOLOR at and above it.
int StretchModeForZoom(double zoom);

// "%.0f%%   %d × %d"
CString ZoomLabelText(double zoom, int imageWidth, int imageHeight);

// The zoom after a wheel message (signed 16-bit delta, 120 a notch).
double WheelZoom(double zoom, short delta);
// The origin that keeps the image point at client coordinate `p` in place across a zoom change.
double OriginKeepingPoint(double origin, double p, double oldZoom, double newZoom);
// The x origin after a sideways wheel message: a notch (120, positive to the right) moves the
// view by a tenth of its width; the zoom never changes.
double SidewaysWheelOrigin(double originX, short delta, int clientWidth, double zoom);

int DividerSplit(int clientWidth, double divider);
bool DividerHit(int clientWidth, double divider, int x);
// The divider under the cursor, clamped to [0, 1]; `divider` unchanged for an empty client.
double DividerAt(int x, int clientWidth, double divider);
