// Framework wrappers over the drawing interface: device contexts and GDI objects.
//
// SelectObject returns the previously selected object as the framework does: the wrapper that
// owns its handle if there is one, else a temporary wrapper that does not own it. Temporary
// wrappers stay valid while their handle lives.
#pragma once

#include "platform/cstring.h"
#include "platform/gdi.h"
#include "platform/geometry.h"
#include "platform/window.h"

class CWnd;

// Base of the pen, brush, font and bitmap wrappers. It holds a single handle, and its destructor
// is virtual so that deleting through a CGdiObject pointer runs the derived destructor too.
class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject();
    // A copy would leave two wrappers holding one handle, with no way to tell which of them should
    // free it, so neither copying nor assignment compiles.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;

    // Null while the wrapper holds no object. GetSafeHandle and the conversion below return it as
    // it stands, so an empty wrapper passes null on to the drawing call.
    HGDIOBJ m_hObject = nullptr;

    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    operator HGDIOBJ() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    BOOL DeleteObject();

    static CGdiObject* FromHandle(HGDIOBJ object);

protected:
    // Tells a temporary wrapper, which does not own its handle, from an ordinary one. It starts
    // false, and GdiTemporaries is a friend because the flag is protected.
    bool m_temporary = false;
    friend struct GdiTemporaries;
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    // A constructor cannot return the BOOL of CreatePen. Code that must know whether the pen was
    // made can default-construct and call CreatePen itself.
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) {
        // The leading :: is needed: without it the name would find this member, which hides the
        // global function.
        return Attach(::CreatePen(style, width, color));
    }
    // Hides the base version so that callers get a CPen pointer without a cast.
    static CPen* FromHandle(HPEN pen);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    // Explicit because a COLORREF is a plain integer: otherwise a number passed where a const
    // CBrush reference is expected would quietly create a brush.
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
public:
    static CFont* FromHandle(HFONT font);
};

// Declared ahead because CBitmap takes a CDC pointer before the class is defined.
class CDC;

class CBitmap : public CGdiObject {
public:
    BOOL CreateCompatibleBitmap(CDC* dc, int width, int height);
    static CBitmap* FromHandle(HBITMAP bitmap);
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;
    // The calls with a body in this class, queries such as GetDeviceCaps and GetPixel included,
    // use m_hDC; none of them reads this handle.
    HDC m_hAttribDC = nullptr;

    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }
    BOOL Attach(HDC dc);
    HDC Detach();
    static CDC* FromHandle(HDC dc);

    BOOL CreateCompatibleDC(CDC* dc);
    BOOL DeleteDC();

    CGdiObject* SelectObject(CGdiObject* object);
    // The typed overloads return the same kind of object as they take, so the result can be passed
    // straight back to restore the earlier selection.
    CPen* SelectObject(CPen* pen);
    CBrush* SelectObject(CBrush* brush);
    CFont* SelectObject(CFont* font);
    CBitmap* SelectObject(CBitmap* bitmap);
    // Goes straight to the global function and returns the previous handle itself, without a
    // wrapper around it.
    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }

    int SaveDC() { return ::SaveDC(m_hDC); }
    // Takes the number that the matching SaveDC returned.
    BOOL RestoreDC(int savedDC) { return ::RestoreDC(m_hDC, savedDC); }
    // Can only shrink the clip region. Call SaveDC before it and RestoreDC after it to get the
    // wider region back.
    int IntersectClipRect(int left, int top, int right, int bottom) {
        return ::IntersectClipRect(m_hDC, left, top, right, bottom);
    }
    int IntersectClipRect(const RECT* rect) {
        return ::IntersectClipRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }

    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
    CPoint SetBrushOrg(int x, int y);
    CPoint SetBrushOrg(POINT point) { return SetBrushOrg(point.x, point.y); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

    // Fills with a solid colour; like the framework's, it leaves that colour as the background
    // colour of the DC.
    void FillSolidRect(const RECT* rect, COLORREF color);
    // The last two numbers are a size, while Rectangle takes edges: x 10 with width 20 here
    // corresponds to left 10 and right 30 there.
    void FillSolidRect(int x, int y, int width, int height, COLORREF color);
    int FillRect(const RECT* rect, CBrush* brush) {
        // A null brush becomes a null handle instead of being dereferenced.
        return ::FillRect(m_hDC, rect, brush ? brush->m_hObject : nullptr);
    }

    // The rectangle is not const because with DT_CALCRECT the function writes the measured size
    // into it instead of drawing.
    int DrawText(const CString& text, RECT* rect, UINT format) {
        return ::DrawTextW(m_hDC, text.GetString(), text.GetLength(), rect, format);
    }
    int DrawText(const WCHAR* text, int length, RECT* rect, UINT format) {
        return ::DrawTextW(m_hDC, text, length, rect, format);
    }
    CSize GetTextExtent(const CString& text) const;
    CSize GetTextExtent(const WCHAR* text, int length) const;
    BOOL TextOut(int x, int y, const CString& text) {
        return ::TextOutW(m_hDC, x, y, text.GetString(), text.GetLength());
    }
    BOOL TextOut(int x, int y, const WCHAR* text, int length) {
        return ::TextOutW(m_hDC, x, y, text, length);
    }

    BOOL Rectangle(int left, int top, int right, int bottom) {
        return ::Rectangle(m_hDC, left, top, right, bottom);
    }
    BOOL Rectangle(const RECT* rect) {
        return ::Rectangle(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }
    BOOL RoundRect(int left, int top, int right, int bottom, int width, int height) {
        return ::RoundRect(m_hDC, left, top, right, bottom, width, height);
    }
    // The corner holds the width and height of the rounding ellipse, not its radii: (8, 8) rounds
    // with a radius of 4.
    BOOL RoundRect(const RECT* rect, POINT corner) {
        return ::RoundRect(m_hDC, rect->left, rect->top, rect->right, rect->bottom, corner.x,
                           corner.y);
    }
    BOOL Ellipse(int left, int top, int right, int bottom) {
        return ::Ellipse(m_hDC, left, top, right, bottom);
    }
    BOOL Ellipse(const RECT* rect) {
        return ::Ellipse(m_hDC, rect->left, rect->top, rect->right, rect->bottom);
    }
    BOOL Polygon(const POINT* points, int count) { return ::Polygon(m_hDC, points, count); }
    CPoint MoveTo(int x, int y);
    CPoint MoveTo(POINT point) { return MoveTo(point.x, point.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT point) { return ::LineTo(m_hDC, point.x, point.y); }

    BOOL BitBlt(int x, int y, int width, int height, CDC* source, int sx, int sy, DWORD rop) {
        // The source may be null for raster operations that read no source, such as PATCOPY.
        return ::BitBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int width, int height, CDC* source, int sx, int sy,
                    int sourceWidth, int sourceHeight, DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, width, height, source ? source->m_hDC : nullptr, sx, sy,
                            sourceWidth, sourceHeight, rop);
    }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }

protected:
    bool m_temporary = false;
    friend struct GdiTemporaries;
};

// Painting a window: BeginPaint on construction, EndPaint on destruction.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC() override;

    // EndPaint needs the structure that BeginPaint filled, so it lives as long as the object.
    PAINTSTRUCT m_ps;

protected:
    // Kept because EndPaint takes the window as well as the paint structure.
    HWND m_hWnd = nullptr;
};
