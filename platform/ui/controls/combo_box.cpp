// Drop-down lists: the CB_* messages and CBN_SELCHANGE when the user picks an item.
#include "platform/ui/controls/controls.h"
#include "platform/ui/logging.h"

#include <QComboBox>

#include <algorithm>

QWidget* CreateComboBox(HWND window, QWidget* parent, const QFont& font) {
    // Only the low two bits hold the combo box type. Another type is reported, but the control is
    // still created.
    if ((window->style & 0x3) != CBS_DROPDOWNLIST)
        WarnUnsupported(lcControls,
                        QStringLiteral("combo box style 0x%1, shown as a drop-down list")
                            .arg(window->style & 0x3, 0, 16));
    auto* combo = new QComboBox(parent);
    combo->setFont(font);
    // Qt emits activated only when the user picks an item, so CB_SETCURSEL below sends no
    // CBN_SELCHANGE. Picking the current item again does notify.
    QObject::connect(combo, QOverload<int>::of(&QComboBox::activated),
                     [window](int) { NotifyParent(window, CBN_SELCHANGE); });
    return combo;
}

bool ComboBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* combo = qobject_cast<QComboBox*>(window->widget);
    // Without a combo box widget the message counts as unhandled.
    if (!combo)
        return false;
    switch (message) {
    case CB_ADDSTRING:
        // Item data starts as 0, which CB_GETITEMDATA returns until CB_SETITEMDATA replaces it.
        combo->addItem(ToQString(reinterpret_cast<const WCHAR*>(lParam)), QVariant(qulonglong(0)));
        *result = combo->count() - 1;
        return true;
    case CB_GETCOUNT:
        *result = combo->count();
        return true;
    case CB_GETCURSEL:
        *result = combo->currentIndex() < 0 ? static_cast<LRESULT>(-1) : combo->currentIndex();
        return true;
    case CB_SETCURSEL: {
        // wParam is unsigned; the casts turn its all-ones value back into -1. That, like any index
        // outside the list, clears the selection and gives -1 as the result.
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (index < 0 || index >= combo->count()) {
            combo->setCurrentIndex(-1);
            *result = -1;
        } else {
            combo->setCurrentIndex(index);
            *result = index;
        }
        return true;
    }
    case CB_GETITEMDATA: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        *result = index < 0 || index >= combo->count()
                      ? static_cast<LRESULT>(-1)
                      : static_cast<LRESULT>(combo->itemData(index).toULongLong());
        return true;
    }
    case CB_SETITEMDATA: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (index < 0 || index >= combo->count()) {
            *result = -1;
        } else {
            // Stored as an unsigned 64-bit number, wide enough for a pointer, and read back as the
            // same type by CB_GETITEMDATA.
            combo->setItemData(index, QVariant(qulonglong(static_cast<ULONG_PTR>(lParam))));
            *result = TRUE;
        }
        return true;
    }
    // The length counts UTF-16 units without the terminator, so a buffer for CB_GETLBTEXT needs
    // one more.
    case CB_GETLBTEXTLEN: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        *result = index < 0 || index >= combo->count() ? -1 : combo->itemText(index).size();
        return true;
    }
    case CB_GETLBTEXT: {
        int index = static_cast<int>(static_cast<INT_PTR>(wParam));
        if (index < 0 || index >= combo->count()) {
            *result = -1;
            return true;
        }
        std::u16string text = FromQString(combo->itemText(index));
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        // The message carries no buffer size: the caller must provide room for the text and its
        // terminator. "Auto" needs 5 characters and gives 4 as the result.
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = u'\0';
        *result = static_cast<LRESULT>(text.size());
        return true;
    }
    case CB_RESETCONTENT:
        // Removes the items together with their item data.
        combo->clear();
        *result = 0;
        return true;
    default:
        return false;
    }
}
