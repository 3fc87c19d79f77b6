// The compare view's preview: part of an enlargement over the picture stretched to its size.
#include "view/compare_view.h"

#include "platform/gdi_additions.h"
#include "view/compare_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF kPreviewFrame = RGB(235, 235, 240);

} // namespace

// Both refusals come before the first change, which is what keeps the view as it was on false. On
// success the handles move out of `pair`, and no pixels are copied.
bool CCompareView::SetPreview(PreparedPair&& pair, const RECT& place, SIZE whole,
                              const CString& beforeLabel, const CString& afterLabel,
                              const ImagePoint* centre, double zoom) {
    if (!pair.Complete() || whole.cx <= 0 || whole.cy <= 0)
        return false;
    if (!ShowsPreview()) {
        // The picture shown alone becomes the backdrop.
        if (!m_hbmLeft || m_hbmRight)
            return false;
        // Handles and size move over together, before m_imageWidth is overwritten below. Clearing
        // the left handles keeps the loop that deletes the old pair from deleting the new
        // backdrop.
        m_backdrop = m_hbmLeft;
        m_backdropLight = m_hbmLeftLight;
        m_backdropWidth = m_imageWidth;
        m_backdropHeight = m_imageHeight;
        m_hbmLeft = m_hbmLeftLight = nullptr;
    }
    // Placement compares only zoom, origin, size and ratio, so a new pair at an unchanged position
    // would otherwise be drawn from the old pair's cache.
    DeleteCache();
    for (HBITMAP* side : {&m_hbmLeft, &m_hbmRight, &m_hbmLeftLight, &m_hbmRightLight}) {
        if (*side)
            DeleteObject(*side);
        *side = nullptr;
    }
    m_setAside = false;
    m_hbmLeft = pair.m_left;
    m_hbmRight = pair.m_right;
    m_hbmLeftLight = pair.m_leftLight;
    m_hbmRightLight = pair.m_rightLight;
    pair.m_left = pair.m_right = pair.m_leftLight = pair.m_rightLight = nullptr;
    m_place = place;
    m_labelLeft = beforeLabel;
    m_labelRight = afterLabel;
    // Compared before the size is replaced: an enlargement of another size is placed afresh even
    // without `centre`, about its own middle.
    const bool sameSize = m_imageWidth == whole.cx && m_imageHeight == whole.cy;
    m_imageWidth = whole.cx;
    m_imageHeight = whole.cy;
    if (centre || !sameSize) {
        CRect client;
        GetClientRect(&client);
        // From device pixels to client pixels per image pixel: at a ratio of 1.5, a clamped zoom
        // of 3 is stored as 2. The origin below divides by this value, so it must be set first.
        m_zoom = ClampZoom(zoom) / PixelRatio();
        const ImagePoint middle = centre ? *centre : ImagePoint{whole.cx / 2.0, whole.cy / 2.0};
        m_originX = middle.x - client.Width() * kCentreFactor / m_zoom;
        m_originY = middle.y - client.Height() * kCentreFactor / m_zoom;
        m_fitted = false;
        ClampOrigin();
    }
    InvalidateRect(nullptr, FALSE);
    return true;
}

CCompareView::ImagePoint CCompareView::CentrePoint() const {
    CRect client;
    GetClientRect(&client);
    return ImageAt(client.Width() * kCentreFactor, client.Height() * kCentreFactor);
}

SIZE CCompareView::DevicePixels() const {
    CRect client;
    GetClientRect(&client);
    const double ratio = PixelRatio();
    return SIZE{static_cast<LONG>(std::lround(client.Width() * ratio)),
                static_cast<LONG>(std::lround(client.Height() * ratio))};
}

void CCompareView::DrawSide(CDC* dc, int side, const RECT& region) {
    const HBITMAP bitmap = side == 0 ? m_hbmLeft : m_hbmRight;
    const HBITMAP light = side == 0 ? m_hbmLeftLight : m_hbmRightLight;
    if (!ShowsPreview()) {
        DrawLayer(dc, Layer{bitmap, light, m_imageWidth, m_imageHeight}, region);
        return;
    }
    // Image pixels per backdrop pixel: a picture 1000 wide under an enlargement 4000 wide gives 4.
    // The one factor, taken from the widths, serves both axes.
    const double scale = static_cast<double>(m_imageWidth) / std::max(1, m_backdropWidth);
    DrawLayer(dc,
              Layer{m_backdrop, m_backdropLight, m_backdropWidth, m_backdropHeight, 0, 0, scale},
              region);
    // Drawn second, to lie over the backdrop. The scale stays 1, so m_place must span as many
    // pixels as the pair's bitmaps have.
    DrawLayer(dc,
              Layer{bitmap, light, m_place.right - m_place.left, m_place.bottom - m_place.top,
                    static_cast<double>(m_place.left), static_cast<double>(m_place.top)},
              region);
}

// A thin line round the preview's part, so that where the network stops is plain.
void CCompareView::DrawPreviewFrame(CDC* dc) {
    if (!ShowsPreview())
        return;
    const auto x = [this](double imageX) {
        return static_cast<int>(std::lround((imageX - m_originX) * m_zoom));
    };
    const auto y = [this](double imageY) {
        return static_cast<int>(std::lround((imageY - m_originY) * m_zoom));
    };
    // The lines lie just outside the part. With origin 50 and zoom 2, a place from 100 to 300
    // covers client pixels 100 to 499, and the lines fall on 99 and 500.
    const int left = x(m_place.left) - 1, top = y(m_place.top) - 1;
    const int right = x(m_place.right), bottom = y(m_place.bottom);
    dc->FillSolidRect(left, top, right - left + 1, 1, kPreviewFrame);
    dc->FillSolidRect(left, bottom, right - left + 1, 1, kPreviewFrame);
    dc->FillSolidRect(left, top, 1, bottom - top + 1, kPreviewFrame);
    dc->FillSolidRect(right, top, 1, bottom - top + 1, kPreviewFrame);
}

// Posted, so the parent's handler runs from its message queue and not inside the mouse handling
// that led here.
void CCompareView::NotifyMoved() {
    if (!ShowsPreview() || !m_hWnd)
        return;
    if (HWND parent = ::GetParent(m_hWnd))
        PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(m_hWnd), VN_MOVED),
                     reinterpret_cast<LPARAM>(m_hWnd));
}
