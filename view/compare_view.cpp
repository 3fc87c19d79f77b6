#include "view/compare_view.h"

#include "platform/gdi_additions.h"
#include "view/compare_geometry.h"
#include "view/mat_to_dib.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF kBackground = RGB(30, 30, 34);
constexpr COLORREF kHintText = RGB(150, 150, 162);
constexpr COLORREF kLabelFill = RGB(16, 16, 20);
constexpr COLORREF kLabelOutline = RGB(70, 70, 80);
constexpr COLORREF kLabelText = RGB(235, 235, 240);
constexpr COLORREF kDividerColour = RGB(255, 255, 255);
constexpr COLORREF kArrowColour = RGB(40, 40, 48);
constexpr int kLabelCorner = 8;
constexpr int kLabelPadX = 8;
constexpr int kLabelPadY = 4;
constexpr int kLabelMargin = 10;
constexpr int kHandleRadius = 14;
// Behind a picture with transparency: squares of 8 pixels of the screen, whatever the zoom.
constexpr COLORREF kCheckerLight = RGB(204, 204, 204);
constexpr COLORREF kCheckerDark = RGB(153, 153, 153);
constexpr int kCheckerSquare = 8;

const WCHAR kHint[] = u"Drop an image here, or click Open Image...";

} // namespace

BEGIN_MESSAGE_MAP(CCompareView, CWnd)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_WM_LBUTTONUP()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSEWHEEL()
ON_WM_MOUSEHWHEEL()
ON_WM_SETCURSOR()
ON_WM_CAPTURECHANGED()
END_MESSAGE_MAP()

CCompareView::~CCompareView() {
    DeleteBitmaps();
    if (m_frame)
        DeleteObject(m_frame);
}

void CCompareView::DeleteCache() {
    if (m_cacheLeft) {
        DeleteObject(m_cacheLeft);
        m_cacheLeft = nullptr;
    }
    if (m_cacheRight) {
        DeleteObject(m_cacheRight);
        m_cacheRight = nullptr;
    }
    m_lastPlacement = Placement();
}

void CCompareView::SetAside() {
    if (!m_hbmLeft)
        return;
    const SIZE preview = ShowsPreview() ? SIZE{m_imageWidth, m_imageHeight} : SIZE{0, 0};
    DeleteBitmaps();
    m_setAside = true;
    m_previewSetAside = preview;
}

bool CCompareView::KeepsPlaceFor(int width, int height) const {
    const bool preview = ShowsPreview() || (m_setAside && m_previewSetAside.cx > 0);
    return preview && width == m_imageWidth && height == m_imageHeight;
}

void CCompareView::DeleteBitmaps() {
    m_setAside = false;
    m_previewSetAside = SIZE{0, 0};
    DeleteCache();
    if (m_hbmLeft) {
        DeleteObject(m_hbmLeft);
        m_hbmLeft = nullptr;
    }
    if (m_hbmRight) {
        DeleteObject(m_hbmRight);
        m_hbmRight = nullptr;
    }
    for (HBITMAP* other : {&m_hbmLeftLight, &m_hbmRightLight, &m_backdrop, &m_backdropLight}) {
        if (*other)
            DeleteObject(*other);
        *other = nullptr;
    }
}

namespace {

// One side's copies: the picture, or, when it has transparency, the picture over the
// checkerboard's dark colour and over its light one. A before image of another size is
// stretched straight into its bitmaps. False, with nothing made, when memory runs short.
bool MakeSide(const cv::Mat& image, cv::Size size, const DisplayColours& colours, HBITMAP* main,
              HBITMAP* light) {
    auto make = [&](DibAlpha alpha, COLORREF backdrop) {
        return size == image.size() ? MatToDib(image, alpha, colours, backdrop)
                                    : ResizedToDib(image, size, alpha, colours, backdrop);
    };
    *light = nullptr;
    if (!HasTransparency(image)) {
        *main = make(DibAlpha::Drop, 0);
        return *main != nullptr;
    }
    *main = make(DibAlpha::Over, kCheckerDark);
    *light = *main ? make(DibAlpha::Over, kCheckerLight) : nullptr;
    if (!*light && *main) {
        DeleteObject(*main);
        *main = nullptr;
    }
    return *main != nullptr;
}

} // namespace

bool CCompareView::SetImage(const cv::Mat& image, const DisplayColours& colours) {
    DeleteBitmaps();
    if (MakeSide(image, image.size(), colours, &m_hbmLeft, &m_hbmLeftLight)) {
        m_imageWidth = image.cols;
        m_imageHeight = image.rows;
    } else {
        m_imageWidth = 0;
        m_imageHeight = 0;
    }
    m_labelLeft.Empty();
    m_labelRight.Empty();
    ZoomToFit();
    return m_hbmLeft != nullptr;
}

namespace {

// The view's two copies of a pair, both or neither.
// Both sides in the same colours, so the divider shows the enlargement and nothing else.
void MakePair(const cv::Mat& before, const cv::Mat& after, const DisplayColours& colours,
              HBITMAP* left, HBITMAP* right, HBITMAP* leftLight, HBITMAP* rightLight) {
    *left = *right = *leftLight = *rightLight = nullptr;
    // An empty image has nothing to stretch (and no size to stretch to): it fails conversion.
    if (before.empty() || after.empty())
        return;
    // Without the left copy the right one is never made: the caller's fallback needs the room.
    if (!MakeSide(before, after.size(), colours, left, leftLight))
        return;
    if (!MakeSide(after, after.size(), colours, right, rightLight)) {
        DeleteObject(*left);
        if (*leftLight)
            DeleteObject(*leftLight);
        *left = *leftLight = nullptr;
    }
}

} // namespace

PreparedPair::PreparedPair(PreparedPair&& other) noexcept {
    *this = std::move(other);
}

PreparedPair& PreparedPair::operator=(PreparedPair&& other) noexcept {
    if (this != &other) {
        Release();
        std::swap(m_left, other.m_left);
        std::swap(m_right, other.m_right);
        std::swap(m_leftLight, other.m_leftLight);
        std::swap(m_rightLight, other.m_rightLight);
        m_width = other.m_width;
        m_height = other.m_height;
    }
    return *this;
}

PreparedPair::~PreparedPair() {
    Release();
}

void PreparedPair::Release() {
    if (m_left)
        DeleteObject(m_left);
    if (m_right)
        DeleteObject(m_right);
    if (m_leftLight)
        DeleteObject(m_leftLight);
    if (m_rightLight)
        DeleteObject(m_rightLight);
    m_left = m_right = m_leftLight = m_rightLight = nullptr;
}

PreparedPair PrepareComparison(const cv::Mat& before, const cv::Mat& after,
                               const DisplayColours& colours) {
    PreparedPair pair;
    MakePair(before, after, colours, &pair.m_left, &pair.m_right, &pair.m_leftLight,
             &pair.m_rightLight);
    if (!pair.Complete())
        return pair;
    pair.m_width = after.cols;
    pair.m_height = after.rows;
    // Without room for the reductions the pair still shows: the first paint builds them.
    for (HBITMAP bitmap : {pair.m_left, pair.m_right, pair.m_leftLight, pair.m_rightLight}) {
        if (bitmap)
            GdiPrepareHalftone(bitmap);
    }
    return pair;
}

bool CCompareView::SetComparison(const cv::Mat& before, const cv::Mat& after,
                                 const CString& beforeLabel, const CString& afterLabel,
                                 const DisplayColours& colours) {
    const bool keepPlace = KeepsPlaceFor(after.cols, after.rows);
    // The old pair goes first: a result's two copies are the largest things the program holds.
    DeleteBitmaps();
    HBITMAP left = nullptr, right = nullptr, leftLight = nullptr, rightLight = nullptr;
    MakePair(before, after, colours, &left, &right, &leftLight, &rightLight);
    if (left && right) {
        ShowPair(left, right, leftLight, rightLight, after.cols, after.rows, beforeLabel,
                 afterLabel, keepPlace);
        return true;
    }
    SetImage(after, colours);
    return false;
}

bool CCompareView::SetComparison(PreparedPair&& pair, const CString& beforeLabel,
                                 const CString& afterLabel) {
    if (!pair.Complete())
        return false;
    const bool keepPlace = KeepsPlaceFor(pair.m_width, pair.m_height);
    DeleteBitmaps();
    ShowPair(pair.m_left, pair.m_right, pair.m_leftLight, pair.m_rightLight, pair.m_width,
             pair.m_height, beforeLabel, afterLabel, keepPlace);
    pair.m_left = pair.m_right = pair.m_leftLight = pair.m_rightLight = nullptr;
    return true;
}

void CCompareView::ShowPair(HBITMAP left, HBITMAP right, HBITMAP leftLight, HBITMAP rightLight,
                            int width, int height, const CString& beforeLabel,
                            const CString& afterLabel, bool keepPlace) {
    m_hbmLeft = left;
    m_hbmRight = right;
    m_hbmLeftLight = leftLight;
    m_hbmRightLight = rightLight;
    m_imageWidth = width;
    m_imageHeight = height;
    m_labelLeft = beforeLabel;
    m_labelRight = afterLabel;
    // The result that a preview of it announced takes its place, where the user was looking.
    if (keepPlace) {
        ClampOrigin();
        InvalidateRect(nullptr, FALSE);
        return;
    }
    m_divider = 0.5;
    ZoomToFit();
}

void CCompareView::SetLabelFont(HFONT font) {
    m_font.DeleteObject();
    m_font.Attach(font);
    InvalidateRect(nullptr, FALSE);
}

double CCompareView::PixelRatio() const {
    return GdiWindowPixelRatio(m_hWnd);
}

double CCompareView::Zoom() const {
    return m_zoom * PixelRatio();
}

CCompareView::ImagePoint CCompareView::ImageAt(double clientX, double clientY) const {
    return {clientX / m_zoom + m_originX, clientY / m_zoom + m_originY};
}

void CCompareView::ClampOrigin() {
    CRect client;
    GetClientRect(&client);
    m_placedSize = SIZE{client.Width(), client.Height()};
    m_originX = ClampOriginAxis(m_originX, client.Width(), m_zoom, m_imageWidth);
    m_originY = ClampOriginAxis(m_originY, client.Height(), m_zoom, m_imageHeight);
}

void CCompareView::ZoomToFit() {
    CRect client;
    GetClientRect(&client);
    // Fitted and clamped in device pixels, where the zoom's limits are meant.
    const double ratio = PixelRatio();
    m_zoom = FitZoom(m_imageWidth, m_imageHeight, static_cast<int>(client.Width() * ratio),
                     static_cast<int>(client.Height() * ratio), m_zoom * ratio) /
             ratio;
    m_fitted = true;
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
}

void CCompareView::ZoomActualSize() {
    CRect client;
    GetClientRect(&client);
    double halfW = client.Width() * kCentreFactor;
    double halfH = client.Height() * kCentreFactor;
    double oldZoom = m_zoom;
    // One image pixel to a device pixel.
    m_zoom = 1.0 / PixelRatio();
    m_fitted = false;
    // The image point at the centre of the control stays there.
    m_originX = OriginKeepingPoint(m_originX, halfW, oldZoom, m_zoom);
    m_originY = OriginKeepingPoint(m_originY, halfH, oldZoom, m_zoom);
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
}

void CCompareView::ZoomAboutCentre(short delta) {
    CRect client;
    GetClientRect(&client);
    const double ratio = PixelRatio();
    double newZoom = WheelZoom(m_zoom * ratio, delta) / ratio;
    m_originX = OriginKeepingPoint(m_originX, client.Width() * kCentreFactor, m_zoom, newZoom);
    m_originY = OriginKeepingPoint(m_originY, client.Height() * kCentreFactor, m_zoom, newZoom);
    m_zoom = newZoom;
    m_fitted = false;
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
}

void CCompareView::PanSideways(short delta) {
    CRect client;
    GetClientRect(&client);
    m_originX = SidewaysWheelOrigin(m_originX, delta, client.Width(), m_zoom);
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
}

BOOL CCompareView::OnEraseBkgnd(CDC*) {
    // OnPaint covers every pixel.
    return TRUE;
}

void CCompareView::OnPaint() {
    CPaintDC dc(this);
    CRect client;
    GetClientRect(&client);
    if (client.IsRectEmpty())
        return;

    // The frame is kept from paint to paint: a new one each time would be fresh memory to
    // fault in at every repaint.
    // At the paint DC's ratio, so the frame is as sharp as the screen.
    const double ratio = GdiDevicePixelRatio(dc.GetSafeHdc());
    if (m_frame && (m_frameSize.cx != client.Width() || m_frameSize.cy != client.Height() ||
                    m_frameRatio != ratio)) {
        DeleteObject(m_frame);
        m_frame = nullptr;
    }
    if (!m_frame) {
        // The images set aside can no longer be drawn at the new size.
        m_setAside = false;
        m_frame = CreateCompatibleBitmap(dc.GetSafeHdc(), client.Width(), client.Height());
        if (!m_frame)
            return;
        m_frameSize = SIZE{client.Width(), client.Height()};
        m_frameRatio = ratio;
    }
    CDC mem;
    mem.CreateCompatibleDC(&dc);
    HGDIOBJ oldBitmap = mem.SelectObject(static_cast<HGDIOBJ>(m_frame));
    if (m_setAside) {
        dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);
        mem.SelectObject(oldBitmap);
        mem.DeleteDC();
        return;
    }
    // Without a font of its own (window creation failed) the view uses the stock GUI font.
    HGDIOBJ oldFont = mem.SelectObject(m_font.GetSafeHandle() ? m_font.GetSafeHandle()
                                                              : GetStockObject(DEFAULT_GUI_FONT));

    mem.FillSolidRect(&client, kBackground);

    if (!m_hbmLeft) {
        mem.SetBkMode(TRANSPARENT);
        mem.SetTextColor(kHintText);
        mem.DrawText(kHint, -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    } else if (!m_hbmRight) {
        DrawSide(&mem, 0, client);
    } else {
        int split = DividerSplit(client.Width(), m_divider);
        if (!DrawPairFromCache(&mem, client, split)) {
            DrawSide(&mem, 0, CRect(0, 0, split, client.bottom));
            DrawSide(&mem, 1, CRect(split, 0, client.right, client.bottom));
        }
        DrawPreviewFrame(&mem);
        DrawDivider(&mem, split, client.Height());
        DrawLabel(&mem, m_labelLeft, POINT{kLabelMargin, kLabelMargin}, false);
        DrawLabel(&mem, m_labelRight, POINT{client.right - kLabelMargin, kLabelMargin}, true);
    }

    if (m_hbmLeft) {
        CString text = ZoomLabelText(m_zoom * ratio, m_imageWidth, m_imageHeight);
        SIZE extent = {};
        GetTextExtentPoint32W(mem.GetSafeHdc(), text.GetString(), text.GetLength(), &extent);
        // The label's box ends 10 pixels above the bottom edge.
        DrawLabel(&mem, text, POINT{kLabelMargin, client.bottom - extent.cy - 18}, false);
    }

    dc.BitBlt(0, 0, client.Width(), client.Height(), &mem, 0, 0, SRCCOPY);

    mem.SelectObject(oldFont);
    mem.SelectObject(oldBitmap);
    mem.DeleteDC();
}

bool CCompareView::DrawPairFromCache(CDC* dc, const CRect& client, int split) {
    const Placement placement{m_zoom,         m_originX,       m_originY,
                              client.Width(), client.Height(), m_frameRatio};
    const bool again = placement == m_lastPlacement;
    m_lastPlacement = placement;
    if (!(m_cacheLeft && m_cacheRight && placement == m_cachePlacement)) {
        if (m_cacheLeft || m_cacheRight) {
            DeleteObject(m_cacheLeft);
            DeleteObject(m_cacheRight);
            m_cacheLeft = m_cacheRight = nullptr;
        }
        // A pan or zoom changes the placement at every paint: a cache would never be reused.
        if (!again)
            return false;
        HBITMAP built[2] = {};
        for (int i = 0; i < 2; ++i) {
            built[i] = CreateCompatibleBitmap(dc->GetSafeHdc(), client.Width(), client.Height());
            if (!built[i])
                break;
            CDC side;
            side.CreateCompatibleDC(dc);
            HGDIOBJ old = side.SelectObject(static_cast<HGDIOBJ>(built[i]));
            side.FillSolidRect(&client, kBackground);
            DrawSide(&side, i, client);
            side.SelectObject(old);
            side.DeleteDC();
        }
        if (!built[0] || !built[1]) {
            if (built[0])
                DeleteObject(built[0]);
            return false;
        }
        m_cacheLeft = built[0];
        m_cacheRight = built[1];
        m_cachePlacement = placement;
    }
    CDC cache;
    cache.CreateCompatibleDC(dc);
    HGDIOBJ old = cache.SelectObject(static_cast<HGDIOBJ>(m_cacheLeft));
    dc->BitBlt(0, 0, split, client.Height(), &cache, 0, 0, SRCCOPY);
    cache.SelectObject(static_cast<HGDIOBJ>(m_cacheRight));
    dc->BitBlt(split, 0, client.Width() - split, client.Height(), &cache, split, 0, SRCCOPY);
    cache.SelectObject(old);
    cache.DeleteDC();
    return true;
}

namespace {

// A side with transparency: its copies over the checkerboard's two colours stretched alike
// (each is exact for its colour, filtering and all), then each square of the screen taken from
// the copy of its colour. `area` and the span are in the device pixels of `dc`, whose world
// maps them; the squares lie on the view's own grid, so the two sides of a pair line up.
// False when there is no room for the two strips.
bool DrawCheckered(CDC* dc, HBITMAP dark, HBITMAP light, const RECT& area, double zoom,
                   double ratio, const ImageSpan& span) {
    const RECT cover = {std::max<LONG>(span.dx0, area.left), std::max<LONG>(span.dy0, area.top),
                        std::min<LONG>(span.dx1, area.right),
                        std::min<LONG>(span.dy1, area.bottom)};
    const int w = cover.right - cover.left, h = cover.bottom - cover.top;
    if (w <= 0 || h <= 0)
        return true;
    cv::Mat pixels[2];
    HBITMAP strips[2] = {CreateBgraDib({w, h}, pixels[0]), CreateBgraDib({w, h}, pixels[1])};
    if (!strips[0] || !strips[1]) {
        for (HBITMAP strip : strips) {
            if (strip)
                DeleteObject(strip);
        }
        return false;
    }
    const HBITMAP sides[2] = {dark, light};
    for (int i = 0; i < 2; ++i) {
        CDC target, source;
        target.CreateCompatibleDC(dc);
        source.CreateCompatibleDC(dc);
        HGDIOBJ oldTarget = target.SelectObject(static_cast<HGDIOBJ>(strips[i]));
        HGDIOBJ oldSource = source.SelectObject(static_cast<HGDIOBJ>(sides[i]));
        target.SetStretchBltMode(StretchModeForZoom(zoom));
        SetBrushOrgEx(target.GetSafeHdc(), 0, 0, nullptr);
        target.StretchBlt(span.dx0 - cover.left, span.dy0 - cover.top, span.dx1 - span.dx0,
                          span.dy1 - span.dy0, &source, span.sx0, span.sy0, span.sx1 - span.sx0,
                          span.sy1 - span.sy0, SRCCOPY);
        source.SelectObject(oldSource);
        target.SelectObject(oldTarget);
        source.DeleteDC();
        target.DeleteDC();
    }
    // The light squares into the dark strip, a square's run of a row at a time (the strips'
    // painters ended when they were deselected).
    const int square = std::max(1, static_cast<int>(std::lround(kCheckerSquare * ratio)));
    for (int y = 0; y < h; ++y) {
        const int row = (cover.top + y) / square;
        auto* to = pixels[0].ptr<uint32_t>(y);
        const auto* from = pixels[1].ptr<uint32_t>(y);
        for (int x = 0; x < w;) {
            const int column = (cover.left + x) / square;
            const int end = std::min(w, (column + 1) * square - cover.left);
            if ((row + column) % 2 == 0)
                std::copy(from + x, from + end, to + x);
            x = end;
        }
    }
    CDC strip;
    strip.CreateCompatibleDC(dc);
    HGDIOBJ old = strip.SelectObject(static_cast<HGDIOBJ>(strips[0]));
    dc->BitBlt(cover.left, cover.top, w, h, &strip, 0, 0, SRCCOPY);
    strip.SelectObject(old);
    strip.DeleteDC();
    DeleteObject(strips[0]);
    DeleteObject(strips[1]);
    return true;
}

} // namespace

void CCompareView::DrawLayer(CDC* dc, const Layer& layer, const RECT& region) {
    const HBITMAP bitmap = layer.bitmap;
    const HBITMAP light = layer.light;
    if (!bitmap)
        return;
    // On a sharp surface the image is placed in device pixels: at 1:1 each image pixel gets
    // exactly one.
    const double ratio = GdiDevicePixelRatio(dc->GetSafeHdc());
    const RECT area = {static_cast<LONG>(std::lround(region.left * ratio)),
                       static_cast<LONG>(std::lround(region.top * ratio)),
                       static_cast<LONG>(std::lround(region.right * ratio)),
                       static_cast<LONG>(std::lround(region.bottom * ratio))};
    // The layer's own pixels as if they were the image's.
    const double zoom = m_zoom * ratio * layer.scale;
    ImageSpan span;
    if (!VisibleImageSpan(area, zoom, (m_originX - layer.x) / layer.scale,
                          (m_originY - layer.y) / layer.scale, layer.width, layer.height, &span))
        return;

    int saved = dc->SaveDC();
    // The widened source pixels must not spill over the divider or the region's edges.
    dc->IntersectClipRect(&region);
    if (ratio != 1) {
        XFORM toDevicePixels;
        toDevicePixels.eM11 = toDevicePixels.eM22 = static_cast<float>(1 / ratio);
        SetGraphicsMode(dc->GetSafeHdc(), GM_ADVANCED);
        SetWorldTransform(dc->GetSafeHdc(), &toDevicePixels);
    }
    // Short of room for the checkerboard, the picture shows over its dark colour alone.
    if (!light || !DrawCheckered(dc, bitmap, light, area, zoom, ratio, span)) {
        CDC source;
        source.CreateCompatibleDC(dc);
        HGDIOBJ oldBitmap = source.SelectObject(static_cast<HGDIOBJ>(bitmap));
        dc->SetStretchBltMode(StretchModeForZoom(zoom));
        SetBrushOrgEx(dc->GetSafeHdc(), 0, 0, nullptr);
        dc->StretchBlt(span.dx0, span.dy0, span.dx1 - span.dx0, span.dy1 - span.dy0, &source,
                       span.sx0, span.sy0, span.sx1 - span.sx0, span.sy1 - span.sy0, SRCCOPY);
        source.SelectObject(oldBitmap);
        source.DeleteDC();
    }
    dc->RestoreDC(saved);
}

void CCompareView::DrawLabel(CDC* dc, const CString& text, POINT anchor, bool alignRight) {
    if (text.IsEmpty())
        return;
    CSize extent = dc->GetTextExtent(text);
    CRect box(anchor.x, anchor.y, anchor.x + extent.cx + 2 * kLabelPadX,
              anchor.y + extent.cy + 2 * kLabelPadY);
    if (alignRight) {
        box.left -= extent.cx + 2 * kLabelPadX;
        box.right -= extent.cx + 2 * kLabelPadX;
    }

    CBrush brush(kLabelFill);
    CPen pen(PS_SOLID, 1, kLabelOutline);
    CBrush* oldBrush = dc->SelectObject(&brush);
    CPen* oldPen = dc->SelectObject(&pen);
    dc->RoundRect(&box, CPoint(kLabelCorner, kLabelCorner));
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);

    dc->SetBkMode(TRANSPARENT);
    dc->SetTextColor(kLabelText);
    dc->TextOut(box.left + kLabelPadX, box.top + kLabelPadY, text);
}

void CCompareView::DrawDivider(CDC* dc, int x, int height) {
    CPen linePen(PS_SOLID, 2, kDividerColour);
    CPen* oldPen = dc->SelectObject(&linePen);
    dc->MoveTo(x, 0);
    dc->LineTo(x, height);

    CBrush handleBrush(kDividerColour);
    CBrush* oldBrush = dc->SelectObject(&handleBrush);
    int cy = height / 2;
    // Still the 2-pixel white pen: a white disc.
    dc->Ellipse(x - kHandleRadius, cy - kHandleRadius, x + kHandleRadius + 1,
                cy + kHandleRadius + 1);

    CBrush arrowBrush(kArrowColour);
    CPen arrowPen(PS_SOLID, 1, kArrowColour);
    dc->SelectObject(&arrowBrush);
    dc->SelectObject(&arrowPen);
    POINT left[3] = {{x - 9, cy}, {x - 3, cy - 5}, {x - 3, cy + 5}};
    dc->Polygon(left, 3);
    POINT right[3] = {{x + 9, cy}, {x + 3, cy - 5}, {x + 3, cy + 5}};
    dc->Polygon(right, 3);

    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

// ---- Mouse, wheel and size -------------------------------------------------------------------

bool CCompareView::HitTestDivider(POINT point) {
    if (!m_hbmRight)
        return false;
    CRect client;
    GetClientRect(&client);
    // Anywhere along the divider's height.
    return DividerHit(client.Width(), m_divider, point.x);
}

BOOL CCompareView::OnMouseWheel(UINT flags, short delta, CPoint point) {
    // Consumed with or without an image.
    if (!m_hbmLeft)
        return TRUE;
    // Shift turns the wheel sideways, as touchpads and other programs do: turning it away
    // from the user moves the view left.
    if (flags & MK_SHIFT) {
        PanSideways(static_cast<short>(-delta));
        return TRUE;
    }
    CPoint p = point;
    ScreenToClient(&p);
    const double ratio = PixelRatio();
    double newZoom = WheelZoom(m_zoom * ratio, delta) / ratio;
    // The image point under the cursor stays under it.
    m_originX = OriginKeepingPoint(m_originX, p.x, m_zoom, newZoom);
    m_originY = OriginKeepingPoint(m_originY, p.y, m_zoom, newZoom);
    m_zoom = newZoom;
    m_fitted = false;
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
    return TRUE;
}

void CCompareView::OnMouseHWheel(UINT, short delta, CPoint) {
    if (m_hbmLeft)
        PanSideways(delta);
}

void CCompareView::OnLButtonDown(UINT, CPoint point) {
    // Wheel messages go to the focus.
    SetFocus();
    if (!m_hbmLeft)
        return;
    m_dragMode = HitTestDivider(point) ? DragMode::Divider : DragMode::Pan;
    m_lastMouse = point;
    SetCapture();
    Default();
}

void CCompareView::OnMouseMove(UINT, CPoint point) {
    CRect client;
    GetClientRect(&client);
    if (m_dragMode == DragMode::Divider) {
        if (client.Width() > 0) {
            // The divider follows the cursor's absolute position.
            int before = DividerSplit(client.Width(), m_divider);
            m_divider = DividerAt(point.x, client.Width(), m_divider);
            int after = DividerSplit(client.Width(), m_divider);
            // Only the line, its handle and the images between the two positions change (the
            // 2-pixel line and the handle reach 15 pixels to the right, 14 to the left).
            if (after != before) {
                CRect strip(std::min(before, after) - kHandleRadius - 2, 0,
                            std::max(before, after) + kHandleRadius + 3, client.bottom);
                InvalidateRect(&strip, FALSE);
            }
        }
    } else if (m_dragMode == DragMode::Pan) {
        m_originX -= (point.x - m_lastMouse.x) / m_zoom;
        m_originY -= (point.y - m_lastMouse.y) / m_zoom;
        ClampOrigin();
        InvalidateRect(nullptr, FALSE);
    }
    m_lastMouse = point;
    Default();
}

void CCompareView::OnLButtonUp(UINT, CPoint) {
    if (m_dragMode != DragMode::None) {
        const bool panned = m_dragMode == DragMode::Pan;
        m_dragMode = DragMode::None;
        ReleaseCapture();
        if (panned)
            NotifyMoved();
    }
    Default();
}

void CCompareView::OnCaptureChanged(CWnd*) {
    // A drag ends whenever the capture goes, also to another window.
    m_dragMode = DragMode::None;
    Default();
}

void CCompareView::OnLButtonDblClk(UINT, CPoint) {
    ZoomToFit();
}

void CCompareView::OnSize(UINT type, int cx, int cy) {
    Default();
    // A minimised window has no size to fit to: the picture is placed again when it comes back.
    if (type == SIZE_MINIMIZED || cx <= 0 || cy <= 0)
        return;
    if (m_fitted) {
        ZoomToFit();
        return;
    }
    // A zoom the user chose stays, about the image point that was at the centre.
    m_originX += (m_placedSize.cx - cx) * kCentreFactor / m_zoom;
    m_originY += (m_placedSize.cy - cy) * kCentreFactor / m_zoom;
    ClampOrigin();
    InvalidateRect(nullptr, FALSE);
    NotifyMoved();
}

BOOL CCompareView::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    if (hitTest != HTCLIENT || !m_hbmLeft)
        return CWnd::OnSetCursor(window, hitTest, message);
    POINT p;
    GetCursorPos(&p);
    ScreenToClient(&p);
    bool divider =
        m_dragMode == DragMode::Divider || (m_dragMode == DragMode::None && HitTestDivider(p));
    SetCursor(LoadCursorW(nullptr, divider ? IDC_SIZEWE : IDC_SIZEALL));
    return TRUE;
}
