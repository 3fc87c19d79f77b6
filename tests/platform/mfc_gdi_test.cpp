// Framework wrappers: who owns a handle, and what SelectObject hands back.
#include "platform/mfc_gdi.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(MfcGdi, WrappersOwnWhatTheyCreateOrAttach) {
    HGDIOBJ handle;
    {
        CBrush brush(RGB(1, 2, 3));
        handle = brush.GetSafeHandle();
        EXPECT_EQ(GetObjectType(handle), OBJ_BRUSH);
    }
    EXPECT_EQ(GetObjectType(handle), 0u);
    {
        CPen pen(PS_SOLID, 2, RGB(1, 2, 3));
        handle = pen.Detach();
    }
    EXPECT_EQ(GetObjectType(handle), OBJ_PEN);
    {
        CPen pen;
        pen.Attach(handle);
    }
    EXPECT_EQ(GetObjectType(handle), 0u);

    HDC dc;
    {
        CDC mem;
        ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
        dc = mem.GetSafeHdc();
        EXPECT_EQ(mem.m_hAttribDC, dc);
        // A temporary wrapper of the same handle is the owner itself.
        EXPECT_EQ(CDC::FromHandle(dc), &mem);
    }
    EXPECT_EQ(GetObjectType(dc), 0u);
}

TEST(MfcGdi, SelectObjectReturnsThePreviousObject) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap frame;
    ASSERT_TRUE(frame.CreateCompatibleBitmap(&dc, 8, 8));
    CBitmap* oldBitmap = dc.SelectObject(&frame);
    ASSERT_NE(oldBitmap, nullptr);

    CPen first(PS_SOLID, 1, RGB(255, 0, 0));
    CPen second(PS_SOLID, 1, RGB(0, 0, 255));
    CPen* stock = dc.SelectObject(&first);
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->GetSafeHandle(), GetStockObject(BLACK_PEN));
    // The owner of a handle comes back, not a copy.
    EXPECT_EQ(dc.SelectObject(&second), &first);

    // A handle selected without a wrapper comes back as a temporary that does not own it, and
    // stays valid among many other temporaries.
    HPEN raw = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    SelectObject(dc.GetSafeHdc(), raw);
    CPen* temp = dc.SelectObject(&first);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(temp->GetSafeHandle(), raw);
    for (int i = 0; i < 200; ++i) {
        HPEN other = CreatePen(PS_SOLID, 1, RGB(0, 0, i));
        SelectObject(dc.GetSafeHdc(), other);
        EXPECT_EQ(dc.SelectObject(&first)->GetSafeHandle(), other);
        DeleteObject(other);
    }
    EXPECT_EQ(temp->GetSafeHandle(), raw);
    EXPECT_EQ(CPen::FromHandle(raw), temp);
    EXPECT_EQ(GetObjectType(raw), OBJ_PEN);
    DeleteObject(raw);

    dc.SelectObject(stock);
    dc.SelectObject(oldBitmap);
}

TEST(MfcGdi, FillSolidRectLeavesItsColourAsBackground) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap frame;
    frame.CreateCompatibleBitmap(&dc, 8, 8);
    CBitmap* old = dc.SelectObject(&frame);
    dc.FillSolidRect(2, 2, 3, 3, RGB(9, 8, 7));
    EXPECT_EQ(dc.GetPixel(2, 2), RGB(9, 8, 7));
    EXPECT_EQ(dc.GetPixel(4, 4), RGB(9, 8, 7));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 0, 0));
    EXPECT_EQ(GetBkColor(dc.GetSafeHdc()), RGB(9, 8, 7));
    CSize extent = dc.GetTextExtent(CString(u"1:1"));
    EXPECT_GT(extent.cx, 0);
    EXPECT_GT(extent.cy, 0);
    dc.SelectObject(old);
}

} // namespace
