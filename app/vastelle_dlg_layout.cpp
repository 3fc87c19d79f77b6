// The main dialog's layout and place: the row above the view (wrapped when narrow), the view,
// the queue's list, the status line, and the window's size and place kept between runs.
#include "app/vastelle_dlg.h"

#include "app/dialog_settings.h"
#include "app/row_layout.h"

#include <algorithm>

void CVastelleDlg::LayoutControls(int cx, int cy) {
    if (!m_layoutReady)
        return;
    int rowBottom = 0;
    const std::vector<CRect> places = FlowControlRow(m_row, cx, m_margin, rowBottom);
    for (size_t i = 0; i < places.size(); ++i) {
        if (CWnd* control = GetDlgItem(m_rowIds[i]))
            control->MoveWindow(places[i].left, places[i].top, places[i].Width(),
                                places[i].Height(), TRUE);
    }
    int m = m_margin, t = rowBottom + m_viewGap, h = m_statusHeight, p = m_progressWidth;
    int y = cy - h - m;
    int w = cx - 2 * m;
    if (w <= 0)
        w = 0;
    int viewHeight = y - m - t;
    // With a queue, its list and Save All stand at the left of the view.
    int left = m;
    const bool queue = QueueShown();
    if (m_queueList.m_hWnd) {
        const int q = std::min(m_queueWidth, w / 3);
        if (queue) {
            CRect button;
            CWnd* saveAll = GetDlgItem(IDC_SAVE_ALL);
            saveAll->GetWindowRect(&button);
            const int listHeight = std::max(0, viewHeight - button.Height() - m);
            m_queueList.MoveWindow(m, t, q, listHeight, TRUE);
            m_queueList.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER); // the state to the edge
            saveAll->MoveWindow(m, t + listHeight + m, std::min(q, button.Width() * 2),
                                button.Height(), TRUE);
            left = m + q + m;
            w = std::max(0, w - q - m);
        }
        m_queueList.ShowWindow(queue ? SW_SHOW : SW_HIDE);
        GetDlgItem(IDC_SAVE_ALL)->ShowWindow(queue ? SW_SHOW : SW_HIDE);
    }
    if (m_view.m_hWnd)
        m_view.MoveWindow(left, t, w, viewHeight > 0 ? viewHeight : 0, TRUE);
    w = cx - 2 * m;
    int statusWidth = w - p - m;
    m_status.MoveWindow(m, y, statusWidth > 0 ? statusWidth : 0, h, TRUE);
    m_progress.MoveWindow(cx - m - p, y, p, h, TRUE);
}

// The window's size and place of the last run, when it still fits on the screens there are.
void CVastelleDlg::RestoreWindowPlace() {
    const int width = IntSetting(u"WindowWidth", 0), height = IntSetting(u"WindowHeight", 0);
    const int left = IntSetting(u"WindowLeft", 0), top = IntSetting(u"WindowTop", 0);
    const CRect screen(GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN),
                       GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN));
    // In 64 bits: a place kept near INT_MAX (a damaged or edited file) overflowed the sum.
    if (width < m_minTrackWidth || height < m_minTrackHeight || width > screen.Width() ||
        height > screen.Height() || left < screen.left || top < screen.top ||
        static_cast<long long>(left) + width > screen.right ||
        static_cast<long long>(top) + height > screen.bottom)
        return;
    // The size kept is the client area's: the frame around it is the window manager's, and it
    // may not be there yet.
    CRect window, client;
    GetWindowRect(&window);
    GetClientRect(&client);
    MoveWindow(left, top, width + window.Width() - client.Width(),
               height + window.Height() - client.Height(), TRUE);
}

// A window larger than the screen (a small screen, a large scale factor) is made to fit, and
// its title bar is always within reach.
void CVastelleDlg::KeepOnScreen() {
    RECT area{};
    if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0) || area.right <= area.left)
        return;
    CRect window;
    GetWindowRect(&window);
    const int width =
        std::max(m_minTrackWidth, std::min<int>(window.Width(), area.right - area.left));
    const int height =
        std::max(m_minTrackHeight, std::min<int>(window.Height(), area.bottom - area.top));
    const int left =
        std::clamp<int>(window.left, area.left, std::max<int>(area.left, area.right - width));
    const int top =
        std::clamp<int>(window.top, area.top, std::max<int>(area.top, area.bottom - height));
    if (left != window.left || top != window.top || width != window.Width() ||
        height != window.Height())
        MoveWindow(left, top, width, height, TRUE);
}

void CVastelleDlg::KeepWindowPlace() {
    if (::IsIconic(m_hWnd) || ::IsZoomed(m_hWnd))
        return;
    CRect place, client;
    GetWindowRect(&place);
    GetClientRect(&client);
    KeepIntSetting(u"WindowLeft", place.left);
    KeepIntSetting(u"WindowTop", place.top);
    KeepIntSetting(u"WindowWidth", client.Width());
    KeepIntSetting(u"WindowHeight", client.Height());
}

void CVastelleDlg::OnSize(UINT nType, int cx, int cy) {
    CDialogEx::OnSize(nType, cx, cy);
    if (nType != SIZE_MINIMIZED)
        LayoutControls(cx, cy);
}

void CVastelleDlg::OnGetMinMaxInfo(MINMAXINFO* info) {
    if (m_minTrackWidth > 0) {
        info->ptMinTrackSize.x = m_minTrackWidth;
        info->ptMinTrackSize.y = m_minTrackHeight;
    }
    CDialogEx::OnGetMinMaxInfo(info);
}
