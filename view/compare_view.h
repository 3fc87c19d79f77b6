// The compare view: one image, or a before/after pair split by a draggable divider, with zoom
// and pan.
#pragma once

#include "platform/cstring.h"
#include "platform/mfc.h"
#include "platform/mfc_gdi.h"
#include "view/display_colours.h"

#include <opencv2/core.hpp>

// A before/after pair made ready to show on a thread other than the window's: the view's two
// copies and their reductions for filtered shrinking. Incomplete when memory ran short.
class PreparedPair {
public:
    PreparedPair() = default;
    PreparedPair(PreparedPair&& other) noexcept;
    PreparedPair& operator=(PreparedPair&& other) noexcept;
    ~PreparedPair();
    bool Complete() const { return m_left && m_right; }

private:
    friend class CCompareView;
    friend PreparedPair PrepareComparison(const cv::Mat& before, const cv::Mat& after,
                                          const DisplayColours& colours);
    void Release();
    HBITMAP m_left = nullptr;
    HBITMAP m_right = nullptr;
    // A side with transparency is two copies, over the checkerboard's dark and light colours;
    // these are the light ones (null for an opaque side).
    HBITMAP m_leftLight = nullptr;
    HBITMAP m_rightLight = nullptr;
    int m_width = 0;
    int m_height = 0;
};

// Sent to the view's parent as a WM_COMMAND (posted) when the user has moved a preview: a pan
// ended, a zoom, a new size. Another part of the picture may then want a preview.
constexpr WORD VN_MOVED = 0x0A01;
#define ON_VN_MOVED(ctrlId, fn) AFX_COMMAND_ENTRY(VN_MOVED, ctrlId, fn)

// Makes what SetComparison would, on any thread; the slow part of showing a large pair.
PreparedPair PrepareComparison(const cv::Mat& before, const cv::Mat& after,
                               const DisplayColours& colours = DisplayColours());

class CCompareView : public CWnd {
public:
    CCompareView() = default;
    virtual ~CCompareView();

    // Shows one image alone (no labels); the view is fitted. False when the image cannot be
    // converted (or memory runs short): the view is then empty. Here and in SetComparison an
    // image with transparency is shown over a checkerboard of 8-pixel squares of the screen.
    bool SetImage(const cv::Mat& image, const DisplayColours& colours = DisplayColours());
    // Shows a pair at the after image's size; a before image of another size is stretched to it.
    // False when the pair cannot be made: the after image is then shown alone, if it can be.
    bool SetComparison(const cv::Mat& before, const cv::Mat& after, const CString& beforeLabel,
                       const CString& afterLabel, const DisplayColours& colours = DisplayColours());
    // Shows a prepared pair, taking its bitmaps. False, with the view unchanged, when it is
    // incomplete.
    bool SetComparison(PreparedPair&& pair, const CString& beforeLabel, const CString& afterLabel);
    struct ImagePoint {
        double x = 0, y = 0;
    };
    // Shows a preview of an enlargement of `whole` pixels: the picture the view shows alone (or
    // the last preview's) stretched to that size, with `pair` (bicubic and network) over its
    // `place`, split by the divider. With `centre`, the view is placed at `zoom` (device pixels
    // per image pixel) with that point of the enlargement in its middle; without, it stays
    // where it is, as for the next preview of the same enlargement. False, with the view
    // unchanged, when the pair is incomplete or the view shows neither a picture alone nor a
    // preview.
    bool SetPreview(PreparedPair&& pair, const RECT& place, SIZE whole, const CString& beforeLabel,
                    const CString& afterLabel, const ImagePoint* centre, double zoom);
    bool ShowsPreview() const { return m_backdrop != nullptr; }
    bool HasImage() const { return m_hbmLeft != nullptr; }
    // Frees the shown image's copies while its last frame stays on screen, until the next image
    // is set (or the view's size changes): room for the next pair, made elsewhere.
    void SetAside();
    void ZoomToFit();
    void ZoomActualSize();
    // A wheel notch's zoom (delta 120 in, -120 out) about the centre of the control.
    void ZoomAboutCentre(short delta);
    // The captions' font; the view deletes it with itself or the next one.
    void SetLabelFont(HFONT font);

    // What is on screen: the shown image's size (0 × 0 when empty), whether it is a pair, the
    // zoom (1 is actual size: an image pixel to each device pixel) and the image point under a
    // client point.
    CSize ImageSize() const { return CSize(m_imageWidth, m_imageHeight); }
    bool ShowsPair() const { return m_hbmRight != nullptr; }
    double Zoom() const;
    ImagePoint ImageAt(double clientX, double clientY) const;
    // The image point at the middle of the view, and the view's size in device pixels.
    ImagePoint CentrePoint() const;
    SIZE DevicePixels() const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnSize(UINT type, int cx, int cy);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
    void OnMouseHWheel(UINT flags, short delta, CPoint point);
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnCaptureChanged(CWnd* window);
    DECLARE_MESSAGE_MAP()

private:
    enum class DragMode { None, Divider, Pan };

    HBITMAP m_hbmLeft = nullptr;
    HBITMAP m_hbmRight = nullptr;
    // The copies over the checkerboard's light colour of sides with transparency (the ones
    // above are then over its dark colour).
    HBITMAP m_hbmLeftLight = nullptr;
    HBITMAP m_hbmRightLight = nullptr;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    CString m_labelLeft;
    CString m_labelRight;
    // A preview's: the picture stretched under the pair, its size, and where the pair lies.
    HBITMAP m_backdrop = nullptr;
    HBITMAP m_backdropLight = nullptr;
    int m_backdropWidth = 0;
    int m_backdropHeight = 0;
    RECT m_place = {0, 0, 0, 0};
    // Client (logical) pixels per image pixel; a scaling screen has more device pixels.
    double m_zoom = 1.0;
    double m_originX = 0;
    double m_originY = 0;
    double m_divider = 0.5;
    // At Fit until the user zooms: a fitted picture is fitted again when the view's size changes.
    bool m_fitted = true;
    // The client size the zoom and pan were last placed for, so a resize keeps the centre.
    SIZE m_placedSize = {0, 0};
    DragMode m_dragMode = DragMode::None;
    POINT m_lastMouse = {0, 0};
    CFont m_font;

    // Where the images lie in the client area; a cache is good while it stays the same.
    struct Placement {
        double zoom = 0, originX = 0, originY = 0;
        int width = 0, height = 0;
        double ratio = 1;
        bool operator==(const Placement& o) const {
            return zoom == o.zoom && originX == o.originX && originY == o.originY &&
                   width == o.width && height == o.height && ratio == o.ratio;
        }
    };

    // Device pixels per client pixel.
    double PixelRatio() const;
    void ClampOrigin();
    void PanSideways(short delta);
    bool HitTestDivider(POINT point);
    void DeleteBitmaps();
    void ShowPair(HBITMAP left, HBITMAP right, HBITMAP leftLight, HBITMAP rightLight, int width,
                  int height, const CString& beforeLabel, const CString& afterLabel,
                  bool keepPlace = false);
    // A pair of this size replaces a preview of it (shown, or set aside): the zoom and pan stay.
    bool KeepsPlaceFor(int width, int height) const;
    // A bitmap placed on the image: its top left at image point (x, y), `scale` image pixels to
    // each of its own. `light` (or null): its copy over the checkerboard's light colour.
    struct Layer {
        HBITMAP bitmap = nullptr;
        HBITMAP light = nullptr;
        int width = 0, height = 0;
        double x = 0, y = 0;
        double scale = 1;
    };
    void DrawLayer(CDC* dc, const Layer& layer, const RECT& region);
    // Side 0 (left) or 1 of the pair; of a preview, the backdrop and the side's part over it.
    void DrawSide(CDC* dc, int side, const RECT& region);
    void DrawPreviewFrame(CDC* dc);
    // Tells the parent that the user moved a preview.
    void NotifyMoved();
    void DrawLabel(CDC* dc, const CString& text, POINT anchor, bool alignRight);
    void DrawDivider(CDC* dc, int x, int height);
    bool DrawPairFromCache(CDC* dc, const CRect& client, int split);
    void DeleteCache();

    // Each image of the pair drawn over the whole client area, built at the second paint with
    // the same placement (a divider drag, an expose) and reused until the placement or the
    // images change: moving the divider then only composes, whatever the image size.
    HBITMAP m_cacheLeft = nullptr;
    HBITMAP m_cacheRight = nullptr;
    Placement m_cachePlacement;
    Placement m_lastPlacement;
    // The frame each paint is composed in, kept while the client size stays.
    HBITMAP m_frame = nullptr;
    bool m_setAside = false;         // m_frame is all there is to show
    SIZE m_previewSetAside = {0, 0}; // the size of the preview set aside, if one was
    SIZE m_frameSize = {0, 0};
    double m_frameRatio = 1;
};
