/*
 * Maps between image and client pixels as client = (image - origin) * zoom, so the origin is the
 * image coordinate at the client's left or top edge. Changing the zoom or origin can break the pan
 * limits, which ClampOriginAxis restores. The divider is kept as a fraction of the client width,
 * so it survives a resize.
 */
#include "view/compare_geometry.h"

#include "platform/gdi.h"

#include <algorithm>
#include <cmath>

double ClampZoom(double zoom) {
    return std::clamp(zoom, kMinZoom, kMaxZoom);
}

double FitZoom(int imageWidth, int imageHeight, int clientWidth, int clientHeight, double zoom) {
    if (imageWidth < 1 || imageHeight < 1 || clientWidth < 1 || clientHeight < 1)
        return zoom;
    // Not capped at 1: a small image is magnified until it touches two edges.
    double fit = std::min(static_cast<double>(clientHeight) / imageHeight,
                          static_cast<double>(clientWidth) / imageWidth);
    return ClampZoom(fit);
}

double ClampOriginAxis(double origin, int clientExtent, double zoom, int imageExtent) {
    // At zoom 2 a client of 800 shows 400 image pixels. An image of 300 then gets origin -50, a
    // margin of 100 client pixels on both sides; one of 1000 may have origins from 0 to 600.
    double visible = clientExtent / zoom;
    if (visible >= imageExtent)
        return -(visible - imageExtent) * kCentreFactor;
    if (origin > imageExtent - visible)
        return imageExtent - visible;
    if (origin < 0)
        return 0;
    return origin;
}

bool VisibleImageSpan(const RECT& region, double zoom, double originX, double originY,
                      int imageWidth, int imageHeight, ImageSpan* span) {
    if (region.right <= region.left || region.bottom <= region.top)
        return false;
    double x0 = std::max(region.left / zoom + originX, 0.0);
    double x1 = std::min(region.right / zoom + originX, static_cast<double>(imageWidth));
    if (x0 >= x1)
        return false;
    double y0 = std::max(region.top / zoom + originY, 0.0);
    double y1 = std::min(region.bottom / zoom + originY, static_cast<double>(imageHeight));
    if (y0 >= y1)
        return false;
    // Whole source pixels; the caller clips what spills over the region.
    span->sx0 = static_cast<int>(std::floor(x0));
    span->sy0 = static_cast<int>(std::floor(y0));
    span->sx1 = static_cast<int>(std::ceil(x1));
    span->sy1 = static_cast<int>(std::ceil(y1));
    // Placed from the widened source edges, so the scale holds. With zoom 4, origin 10.3 and a
    // region from 0 to 100, source 10 to 36 lands on -1 to 103: 26 pixels become 104.
    span->dx0 = static_cast<int>(std::lround((span->sx0 - originX) * zoom));
    span->dy0 = static_cast<int>(std::lround((span->sy0 - originY) * zoom));
    span->dx1 = static_cast<int>(std::lround((span->sx1 - originX) * zoom));
    span->dy1 = static_cast<int>(std::lround((span->sy1 - originY) * zoom));
    return true;
}

int StretchModeForZoom(double zoom) {
    return zoom < 1.0 ? HALFTONE : COLORONCOLOR;
}

CString ZoomLabelText(double zoom, int imageWidth, int imageHeight) {
    CString text;
    text.Format(u"%.0f%%   %d \u00D7 %d", zoom * 100.0, imageWidth, imageHeight);
    return text;
}

double WheelZoom(double zoom, short delta) {
    // A notch up and one down cancel out, unless a limit cuts one short.
    return ClampZoom(zoom * std::pow(kWheelFactor, delta / 120.0));
}

double OriginKeepingPoint(double origin, double p, double oldZoom, double newZoom) {
    // Point 300 with origin 0, going from zoom 1 to 2, gives origin 150: 300 / 2 + 150 is image
    // pixel 300 again.
    return p / oldZoom + origin - p / newZoom;
}

double SidewaysWheelOrigin(double originX, short delta, int clientWidth, double zoom) {
    return originX + delta / 120.0 * clientWidth * kWheelPanFraction / zoom;
}

int DividerSplit(int clientWidth, double divider) {
    return static_cast<int>(std::lround(clientWidth * divider));
}

bool DividerHit(int clientWidth, double divider, int x) {
    // Both ends count: a split at 400 is hit from 392 to 408.
    return std::abs(x - DividerSplit(clientWidth, divider)) <= kDividerGrab;
}

double DividerAt(int x, int clientWidth, double divider) {
    if (clientWidth <= 0)
        return divider;
    return std::clamp(static_cast<double>(x) / clientWidth, 0.0, 1.0);
}
