// The About box: a dialog template built in memory, a dialog procedure with a semi-bold title,
// the version line from the executable's version block, and a logo painted with GDI+.
#pragma once

#include "common/file_version.h"
#include "platform/cstring.h"
#include "platform/gdiplus.h"
#include "platform/wintypes.h"

#include <vector>

constexpr int IDC_ABOUT_TITLE = 1001;

// GDI+ start-up token: 0 until the first logo paint starts GDI+, which then stays started.
extern ULONG_PTR g_gdiplusToken;

// Opens the About box modally over `owner` and returns when it is closed.
void ShowAboutBox(HWND owner);

// Appends the classic dialog template header: popup with caption and system menu, centred,
// modal frame, 9-point "Segoe UI", at (0, 0) and 236 dialog units wide.
void AppendTemplateHeader(std::vector<WORD>& words, short cy, const CString& title, WORD itemCount);
// Appends one item on a 4-byte boundary; WS_CHILD | WS_VISIBLE are always added to the style.
void AppendTemplateItem(std::vector<WORD>& words, DWORD style, short x, short y, short cx, short cy,
                        WORD id, WORD classAtom, const CString& text);

INT_PTR AboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Paints the logo into the square `area` (the smaller side sets its size).
void DrawAboutLogo(HDC dc, const RECT& area);

// Appends a closed rounded rectangle to `path`; returns the last failing call's status, or Ok.
GpStatus AddRoundRectPath(GpPath* path, REAL x, REAL y, REAL width, REAL height, REAL radius);
