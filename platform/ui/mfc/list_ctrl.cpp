// CListCtrl: the framework's calls over the list view's messages.
#include "platform/mfc.h"

#include <cstdint>

namespace {

// A position is the item's index plus one, so that null ends the walk.
POSITION PositionOf(int index) {
    // Index 0 becomes 1, so the first item is distinct from null; the -1 of a search that found
    // nothing becomes null.
    return index < 0 ? nullptr : reinterpret_cast<POSITION>(static_cast<std::uintptr_t>(index) + 1);
}

} // namespace

int CListCtrl::InsertColumn(int column, const WCHAR* heading, int format, int width, int subItem) {
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_FMT;
    info.fmt = format;
    info.pszText = const_cast<WCHAR*>(heading);
    // A negative width or subItem means "not given": its mask bit stays clear, so the list view
    // does not take the zero in the field as a request.
    if (width >= 0) {
        info.mask |= LVCF_WIDTH;
        info.cx = width;
    }
    if (subItem >= 0) {
        info.mask |= LVCF_SUBITEM;
        info.iSubItem = subItem;
    }
    return static_cast<int>(SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                                        reinterpret_cast<LPARAM>(&info)));
}

int CListCtrl::InsertItem(int index, const WCHAR* text) {
    // Only the text bit is set in the mask, so the zeros passed for state, image and param are not
    // applied.
    return InsertItem(LVIF_TEXT, index, text, 0, 0, 0, 0);
}

int CListCtrl::InsertItem(UINT mask, int index, const WCHAR* text, UINT state, UINT stateMask,
                          int image, LPARAM param) {
    LVITEMW item{};
    item.mask = mask;
    item.iItem = index;
    // The structure serves for reading and writing text and so wants a mutable pointer; an
    // insertion only reads through it.
    item.pszText = const_cast<WCHAR*>(text);
    item.state = state;
    item.stateMask = stateMask;
    item.iImage = image;
    item.lParam = param;
    return InsertItem(&item);
}

BOOL CListCtrl::SetItemText(int index, int subItem, const WCHAR* text) {
    LVITEMW item{};
    // The item's index travels in wParam, so neither iItem nor the mask needs setting.
    item.iSubItem = subItem;
    item.pszText = const_cast<WCHAR*>(text);
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

int CListCtrl::GetItemText(int index, int subItem, WCHAR* buffer, int size) const {
    LVITEMW item{};
    item.iSubItem = subItem;
    item.pszText = buffer;
    // The size counts the terminating null, so at most size - 1 characters come back.
    item.cchTextMax = size;
    return static_cast<int>(::SendMessageW(m_hWnd, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                                           reinterpret_cast<LPARAM>(&item)));
}

CString CListCtrl::GetItemText(int index, int subItem) const {
    // There is no message for the length: a buffer that came back full (or all but the half of a
    // pair kept out) is doubled and read again.
    for (int size = 256;; size *= 2) {
        CString text;
        WCHAR* buffer = text.GetBufferSetLength(size);
        const int length = GetItemText(index, subItem, buffer, size);
        text.ReleaseBuffer(length);
        // With 256 units a cut text comes back as 255 characters, or 254 when half a pair was left
        // out, so only lengths below 254 prove the text complete. A text of exactly 254 costs one
        // more read, with 512. At 1 << 24 units the loop ends with whatever was read.
        if (length < size - 2 || size >= (1 << 24))
            return text;
    }
}

BOOL CListCtrl::SetItemData(int index, DWORD_PTR data) {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    item.lParam = static_cast<LPARAM>(data);
    return SetItem(&item);
}

DWORD_PTR CListCtrl::GetItemData(int index) const {
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    // A failed read also gives 0, so callers cannot tell it from a stored 0.
    return GetItem(&item) ? static_cast<DWORD_PTR>(item.lParam) : 0;
}

BOOL CListCtrl::SetItemState(int index, UINT state, UINT mask) {
    LVITEMW item{};
    item.state = state;
    // Only the bits in the mask change: state 0 with mask LVIS_SELECTED deselects the item and
    // leaves its focus alone.
    item.stateMask = mask;
    return static_cast<BOOL>(
        SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
}

BOOL CListCtrl::GetItemRect(int index, RECT* rect, UINT code) const {
    if (!rect)
        return FALSE;
    // The message takes the wanted part of the item in the left field and overwrites it with the
    // answer, so the caller's rectangle is changed before the call is made.
    rect->left = static_cast<LONG>(code);
    return static_cast<BOOL>(::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(index),
                                            reinterpret_cast<LPARAM>(rect)));
}

int CListCtrl::HitTest(POINT point, UINT* flags) const {
    LVHITTESTINFO info{};
    info.pt = point;
    const int item =
        static_cast<int>(::SendMessageW(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)));
    // The list view writes the flags into the structure, telling where the point lies even when no
    // item is hit.
    if (flags)
        *flags = info.flags;
    return item;
}

POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    // Searching after -1 lets item 0 be found.
    return PositionOf(GetNextItem(-1, LVNI_SELECTED));
}

int CListCtrl::GetNextSelectedItem(POSITION& position) const {
    const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(position)) - 1;
    // With items 2 and 5 selected, position 3 returns 2 and becomes 6, then 6 returns 5 and
    // becomes null. The next item is looked up before the caller acts on the returned one, so
    // deselecting that one does not disturb the walk, while deleting it would shift the indexes
    // that follow.
    position = PositionOf(GetNextItem(index, LVNI_SELECTED));
    return index;
}
