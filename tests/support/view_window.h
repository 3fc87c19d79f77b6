// The compare view as a real window, made as the main dialog makes it. Header-only: each test
// links the view itself.
#pragma once

#include "platform/gdi.h"
#include "platform/mfc.h"
#include "tests/support/capture.h"
#include "view/compare_view.h"

namespace vtest {

// A visible popup `host` holding `view` at (10, 10, 810, 510), with the dialog's message font
// as the label font; `font` (owned by the view) receives it.
inline bool CreateViewWindow(CWnd& host, CCompareView& view, HFONT* font = nullptr) {
    const WCHAR* hostClass = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    if (!host.CreateEx(0, hostClass, u"host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 820, 540), nullptr,
                       0))
        return false;
    const WCHAR* viewClass =
        AfxRegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, LoadCursorW(nullptr, IDC_ARROW));
    if (!view.CreateEx(WS_EX_CLIENTEDGE, viewClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                       CRect(10, 10, 810, 510), &host, 1006))
        return false;
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof(metrics);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
    HFONT labelFont = CreateFontIndirectW(&metrics.lfMessageFont);
    view.SetLabelFont(labelFont);
    if (font)
        *font = labelFont;
    return true;
}

} // namespace vtest
