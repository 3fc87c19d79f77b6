// Point, size and rectangle value classes over the plain structures.
#pragma once

#include "wintypes.h"

// Gives POINT, SIZE and RECT constructors, comparisons and edge arithmetic by inheriting from them
// and adding no data, so an object can be passed wherever the plain structure is expected. The
// converting constructors are implicit and bring plain structures back into these classes.
class CPoint : public POINT {
public:
    CPoint() = default;
    CPoint(int x_, int y_) {
        x = x_;
        y = y_;
    }
    CPoint(POINT p) : POINT(p) {}
    bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
    bool operator!=(const CPoint& o) const { return !(*this == o); }
};

class CSize : public SIZE {
public:
    CSize() = default;
    CSize(int cx_, int cy_) {
        cx = cx_;
        cy = cy_;
    }
    CSize(SIZE s) : SIZE(s) {}
};

class CRect : public RECT {
public:
    CRect() = default;
    CRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    CRect(const RECT& r) : RECT(r) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Reversed edges count as empty too: left 10 and right 4 give a width of -6.
    bool IsRectEmpty() const { return Width() <= 0 || Height() <= 0; }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    operator LPRECT() { return this; }
    operator const RECT*() const { return this; }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};
