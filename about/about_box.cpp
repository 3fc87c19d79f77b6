/*
 * Builds the About dialog's template in memory, runs it modally and paints its logo. ShowAboutBox
 * fills one WORD vector, header first and then the items, and blocks until the box closes. The
 * title font's handle lives in its stack frame and reaches AboutDlgProc through the init
 * parameter; the procedure creates the font at start-up and deletes it on WM_DESTROY. Only the
 * GDI+ token outlives the box.
 */
#include "about/about_box.h"

#include "platform/dialog_template_writer.h"
#include "platform/gdi.h"
#include "platform/system.h"
#include "platform/version.h"
#include "platform/window.h"

ULONG_PTR g_gdiplusToken = 0;

namespace {

// Shared by the texts that are never looked up; the title has its own id because it is sent a
// font.
constexpr WORD kNoId = 0xFFFF;

const WCHAR* const kProductName = u"Vastelle";
const WCHAR* const kDescription = u"Enlarges photographs with neural super-resolution networks.";
const WCHAR* const kMakerLine = u"Vastelle developers  \u00B7  vastelle.example";
const WCHAR* const kCopyright = u"\u00A9 2026 Vastelle developers";
const WCHAR* const kOpenCvNotice = u"Uses OpenCV (licenses in the licenses folder).";

} // namespace

void AppendTemplateHeader(std::vector<WORD>& words, short cy, const CString& title,
                          WORD itemCount) {
    TemplateHeader header;
    // DS_SETFONT tells the dialog manager that a point size and face follow; dialog units are then
    // measured from that font.
    header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_CENTER | DS_MODALFRAME | DS_SETFONT;
    header.cx = 236;
    header.cy = cy;
    header.title = title.GetString();
    header.pointSize = 9;
    header.face = u"Segoe UI";
    AppendDialogHeader(words, TemplateForm::Classic, header, itemCount);
}

void AppendTemplateItem(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy,
                        WORD id, WORD classAtom, const CString& text) {
    TemplateItem item;
    item.style = style | WS_CHILD | WS_VISIBLE;
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    item.id = id;
    item.classAtom = classAtom;
    item.text = text.GetString();
    AppendDialogItem(words, TemplateForm::Classic, item);
}

void ShowAboutBox(HWND owner) {
    CString title = CString(u"About ") + kProductName;
    CString line = CString(kProductName) + u"  " + GetFileVersionString();

    std::vector<WORD> words;
    // The count must equal the number of items appended below, since the dialog manager reads
    // exactly that many. The lowest item, OK, ends at 102 + 14 = 116 of the 124 units.
    AppendTemplateHeader(words, 124, title, 6);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 10, 156, 14, IDC_ABOUT_TITLE, kStaticAtom, line);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 27, 156, 18, kNoId, kStaticAtom, kDescription);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 50, 156, 10, kNoId, kStaticAtom, kMakerLine);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 62, 156, 10, kNoId, kStaticAtom, kCopyright);
    AppendTemplateItem(words, SS_NOPREFIX, 70, 76, 156, 18, kNoId, kStaticAtom, kOpenCvNotice);
    AppendTemplateItem(words, WS_TABSTOP | BS_DEFPUSHBUTTON, 176, 102, 50, 14, IDOK, kButtonAtom,
                       u"OK");

    // The address stays valid through WM_DESTROY because the call below is modal.
    HFONT titleFont = nullptr;
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr), words.data(), owner, AboutDlgProc,
                            reinterpret_cast<LPARAM>(&titleFont));
}

INT_PTR AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // Kept with the window because WM_DESTROY does not carry the pointer.
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        LOGFONTW font = {};
        auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
        GetObjectW(dialogFont, sizeof(LOGFONTW), &font);
        font.lfWeight = 600;
        // Multiplying first matters in integer arithmetic, where 3 / 2 alone is 1. The sign
        // survives: -12 becomes -18.
        font.lfHeight = font.lfHeight * 3 / 2;
        auto* titleFont = reinterpret_cast<HFONT*>(lParam);
        if (titleFont) {
            *titleFont = CreateFontIndirectW(&font);
            SendDlgItemMessageW(window, IDC_ABOUT_TITLE, WM_SETFONT,
                                reinterpret_cast<WPARAM>(*titleFont), TRUE);
        }
        return TRUE; // the focus goes to OK, the only tab stop
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        // The bottom is left equal to the top because dialog units differ across and down. With
        // base units of 6 by 13 pixels, 46 units are 69 pixels wide but about 75 high, so the
        // height is taken from the mapped width.
        RECT logo{12, 12, 58, 12};
        MapDialogRect(window, &logo);
        RECT area{logo.left, logo.top, logo.right, logo.top + (logo.right - logo.left)};
        DrawAboutLogo(dc, area);
        EndPaint(window, &paint);
        return TRUE;
    }
    case WM_COMMAND:
        // Esc and the caption's close button arrive as IDCANCEL.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(window, IDOK);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY: {
        auto* titleFont = reinterpret_cast<HFONT*>(GetWindowLongPtrW(window, DWLP_USER));
        if (titleFont && *titleFont) {
            DeleteObject(*titleFont);
            *titleFont = nullptr;
        }
        return FALSE;
    }
    default:
        return FALSE;
    }
}

// Adds only the four corner arcs, clockwise from the top left; GDI+ joins each to the one before
// with a straight edge, and closing the figure adds the left edge, so the order matters. The
// radius must not exceed half the shorter side.
GpStatus AddRoundRectPath(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL radius) {
    const REAL d = radius * 2;
    GpStatus last = Ok;
    auto keep = [&last](GpStatus status) {
        if (status != Ok)
            last = status;
    };
    keep(GdipAddPathArc(path, x, y, d, d, 180, 90));
    keep(GdipAddPathArc(path, x + width - d, y, d, d, 270, 90));
    keep(GdipAddPathArc(path, x + width - d, y + height - d, d, d, 0, 90));
    keep(GdipAddPathArc(path, x, y + height - d, d, d, 90, 90));
    keep(GdipClosePathFigure(path));
    return last;
}

// GDI+ failures are not checked: a missing or partial logo leaves the rest of the box working.
void DrawAboutLogo(HDC dc, const RECT& area) {
    if (g_gdiplusToken == 0) {
        GdiplusStartupInput input;
        input.GdiplusVersion = 1;
        input.DebugEventCallback = nullptr;
        // With the background thread left to GDI+, the start-up call may take a null output
        // pointer.
        input.SuppressBackgroundThread = FALSE;
        input.SuppressExternalCodecs = FALSE;
        GdiplusStartup(&g_gdiplusToken, &input, nullptr);
    }

    GpGraphics* graphics = nullptr;
    GdipCreateFromHDC(dc, &graphics);
    GdipSetSmoothingMode(graphics, SmoothingModeAntiAlias);
    GdipSetPixelOffsetMode(graphics, PixelOffsetModeHalf);
    const LONG width = area.right - area.left;
    const LONG height = area.bottom - area.top;
    // The logo is drawn on a 32 by 32 grid: a 69-pixel square gives a scale of 69 / 32, about
    // 2.16.
    const REAL scale = static_cast<REAL>(width < height ? width : height) * 0.03125f;
    GdipTranslateWorldTransform(graphics, static_cast<REAL>(area.left), static_cast<REAL>(area.top),
                                MatrixOrderPrepend);
    // Prepending makes the scale act before the translation, so the offset stays in pixels: with
    // left at 18, grid x 32 lands on 18 + 69 = 87.
    GdipScaleWorldTransform(graphics, scale, scale, MatrixOrderPrepend);

    GpPath* plate = nullptr;
    GdipCreatePath(FillModeAlternate, &plate);
    AddRoundRectPath(plate, 0, 0, 32, 32, 6);
    GpSolidFill* plateBrush = nullptr;
    GdipCreateSolidFill(0xFF14191C, &plateBrush);
    GdipFillPath(graphics, plateBrush, plate);

    GpPen* bodyPen = nullptr;
    // World units make the stroke grow with the logo.
    GdipCreatePen1(0xFFFFFFFF, 2.2f, UnitWorld, &bodyPen);
    GpPath* body = nullptr;
    GdipCreatePath(FillModeAlternate, &body);
    AddRoundRectPath(body, 8, 8, 16, 16, 2);
    GdipDrawPath(graphics, bodyPen, body);

    GpPen* pinPen = nullptr;
    GdipCreatePen1(0xFFFFFFFF, 2.0f, UnitWorld, &pinPen);
    for (REAL d : {12.0f, 16.0f, 20.0f}) {
        GdipDrawLine(graphics, pinPen, d, 4, d, 8);   // top
        GdipDrawLine(graphics, pinPen, d, 24, d, 28); // bottom
        GdipDrawLine(graphics, pinPen, 4, d, 8, d);   // left
        GdipDrawLine(graphics, pinPen, 24, d, 28, d); // right
    }

    GpSolidFill* coreBrush = nullptr;
    GdipCreateSolidFill(0xFFE58A52, &coreBrush);
    GdipFillRectangle(graphics, coreBrush, 12.5f, 12.5f, 7, 7);

    // The graphics object must go before the caller's EndPaint releases its device context.
    GdipDeleteBrush(coreBrush);
    GdipDeleteBrush(plateBrush);
    GdipDeletePen(pinPen);
    GdipDeletePen(bodyPen);
    GdipDeletePath(body);
    GdipDeletePath(plate);
    GdipDeleteGraphics(graphics);
}
