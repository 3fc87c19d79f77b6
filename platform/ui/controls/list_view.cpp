// List views in report mode (class "SysListView32"): rows of an item's text and its sub-items'
// under a header of columns, each row with a value of the program's (lParam) and the states
// LVIS_SELECTED and LVIS_FOCUSED. The rows and their states are kept here, and Qt's view only
// shows them: every change of a state, the user's or the program's, goes through one path that
// asks the parent (LVN_ITEMCHANGING) and tells it (LVN_ITEMCHANGED), one item at a time.
#include "platform/ui/controls/controls.h"
#include "platform/ui/logging.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace {

// SetState drops any state bit outside these with a warning, so Row::state and LVM_GETITEMSTATE
// never show another bit.
constexpr UINT kStates = LVIS_SELECTED | LVIS_FOCUSED; // the states this layer keeps
// The low style bits accepted without a warning. LVS_TYPEMASK is among them because the
// constructor warns separately about any type but LVS_REPORT.
constexpr DWORD kShownStyles = LVS_TYPEMASK | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
                               LVS_SHAREIMAGELISTS | LVS_NOLABELWRAP | LVS_AUTOARRANGE |
                               LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER;
// Double buffering is what Qt always does.
constexpr DWORD kShownExtendedStyles =
    LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_LABELTIP | LVS_EX_DOUBLEBUFFER;
// A letter typed 900 ms after the last one extends the search in TypeToFind; one typed 1001 ms
// after it replaces the search.
constexpr int kSearchPauseMs = 1000; // typing after this long starts a new search
// A marker, not an address of text, so TextOf compares against it before reading anything. The
// cast from an integer is not allowed in a constant expression, hence const and not constexpr.
const LPWSTR kTextCallback = reinterpret_cast<LPWSTR>(-1); // LPSTR_TEXTCALLBACKW

// The index of a row in ListModel::rows is the item number that messages and notifications use, so
// an insertion or removal renumbers every row after it.
struct Row {
    // May be shorter than the list of columns, because SetText grows it only as far as the column
    // written. Read it through ListModel::Text, which gives an empty string for an entry that is
    // not there.
    std::vector<QString> texts; // by column; column 0 holds the item's own text
    LPARAM param = 0;
    // Written only by ApplyStates. Qt's selection is derived from it in ShowStates and is never
    // read back.
    UINT state = 0; // LVIS_*
};

struct Column {
    QString title;
    // Kept whole as the program gave it and handed back by GetColumn; only the two lowest bits
    // affect what is drawn.
    int format = LVCFMT_LEFT;
};

Qt::Alignment AlignmentOf(int format) {
    // The two low bits hold the justification, so other format flags do not change the result.
    // Both bits together match no case and fall to left.
    switch (format & 0x3) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// Copies at most size - 1 units and a terminator, never half a surrogate pair; the units copied.
int CopyText(const QString& text, WCHAR* buffer, int size) {
    // Without room for a terminator nothing is written: a null buffer or a size of 0 gives 0 and
    // leaves the memory untouched.
    if (!buffer || size <= 0)
        return 0;
    // One unit is kept back for the terminator, so a text of 10 units and a buffer of 8 give 7.
    int count = std::min(static_cast<int>(text.size()), size - 1);
    // A cut may fall between the two units of one character. Two letters and an emoji make 4
    // units; a buffer of 4 leaves room for 3, the third being the first half of the emoji, so only
    // 2 are copied.
    if (count > 0 && count < text.size() && text[count - 1].isHighSurrogate())
        --count;
    const std::u16string units = FromQString(text.left(count));
    std::copy(units.begin(), units.end(), buffer);
    buffer[count] = u'\0';
    return count;
}

// Every text a program hands in, for an item or a column title, passes through here. Null and the
// callback marker both become an empty string, so the result never depends on reading either.
QString TextOf(const WCHAR* text) {
    if (text == kTextCallback) {
        WarnUnsupported(lcControls, QStringLiteral("list-view text asked of the parent"));
        return QString();
    }
    return text ? ToQString(text) : QString();
}

// Keys the list names to its parent in LVN_KEYDOWN; 0 for others.
WORD VirtualKeyOf(const QKeyEvent* event) {
    const int key = event->key();
    // Letters, digits and function keys run consecutively in Qt's codes and in the virtual keys
    // alike, so the distance from the first one carries over: Key_F5 is Key_F1 + 4 and becomes
    // VK_F1 + 4.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WORD>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Menu:
        return VK_APPS;
    default:
        return 0;
    }
}

UINT KeyFlags(Qt::KeyboardModifiers modifiers) {
    return ((modifiers & Qt::AltModifier) ? LVKF_ALT : 0) |
           ((modifiers & Qt::ControlModifier) ? LVKF_CONTROL : 0) |
           ((modifiers & Qt::ShiftModifier) ? LVKF_SHIFT : 0);
}

// The rows and columns as Qt's view reads them.
class ListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Public so that the control can write param and state in place; data() shows neither, so they
    // need no signal. Rows must be added and removed through the methods below, whose begin and
    // end calls let Qt keep its indexes and selection in step.
    std::vector<Row> rows;
    // SetColumn edits an entry in place and then has to call ColumnChanged, or the header would go
    // on showing the old title.
    std::vector<Column> columns;

    int Count() const { return static_cast<int>(rows.size()); }
    bool IsItem(int item) const { return item >= 0 && item < Count(); }
    int ColumnCount() const { return static_cast<int>(columns.size()); }

    // The item must exist, as it is not checked here. The column may be any number; one without a
    // stored text gives an empty string.
    QString Text(int item, int column) const {
        const std::vector<QString>& texts = rows[static_cast<size_t>(item)].texts;
        return column >= 0 && column < static_cast<int>(texts.size())
                   ? texts[static_cast<size_t>(column)]
                   : QString();
    }

    // The callers have made sure that the item exists and the column is not negative.
    void SetText(int item, int column, const QString& text) {
        std::vector<QString>& texts = rows[static_cast<size_t>(item)].texts;
        // A row with one text that is written at column 3 grows to four entries, with empty
        // strings at 1 and 2.
        if (static_cast<int>(texts.size()) <= column)
            texts.resize(static_cast<size_t>(column) + 1);
        texts[static_cast<size_t>(column)] = text;
        // A column the model does not have yet has no valid index, so there is nothing to signal
        // to the view.
        if (column < ColumnCount())
            emit dataChanged(index(item, column), index(item, column));
    }

    void InsertRow(int at, Row row) {
        beginInsertRows(QModelIndex(), at, at);
        rows.insert(rows.begin() + at, std::move(row));
        endInsertRows();
    }

    void RemoveRow(int at) {
        beginRemoveRows(QModelIndex(), at, at);
        rows.erase(rows.begin() + at);
        endRemoveRows();
    }

    // A reset replaces a removal per row. Only the rows go; the columns stay.
    void Clear() {
        beginResetModel();
        rows.clear();
        endResetModel();
    }

    // The sub-items' texts move with their columns.
    void InsertColumn(int at, Column column) {
        beginInsertColumns(QModelIndex(), at, at);
        columns.insert(columns.begin() + at, std::move(column));
        for (Row& row : rows)
            if (static_cast<int>(row.texts.size()) > at)
                row.texts.insert(row.texts.begin() + at, QString());
        endInsertColumns();
    }

    void RemoveColumn(int at) {
        beginRemoveColumns(QModelIndex(), at, at);
        columns.erase(columns.begin() + at);
        for (Row& row : rows)
            if (static_cast<int>(row.texts.size()) > at)
                row.texts.erase(row.texts.begin() + at);
        endRemoveColumns();
    }

    void ColumnChanged(int at) { emit headerDataChanged(Qt::Horizontal, at, at); }

    // Rows have no children. A tree view asks this about rows too, and a count for a valid parent
    // would make the whole table appear again below each of them.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : Count();
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : ColumnCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !IsItem(index.row()))
            return QVariant();
        // Only text and alignment are answered; for other roles the empty QVariant leaves the
        // delegate to its defaults.
        if (role == Qt::DisplayRole)
            return Text(index.row(), index.column());
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(ColumnAlignment(index.column()));
        return QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount())
            return QVariant();
        if (role == Qt::DisplayRole)
            return columns[static_cast<size_t>(section)].title;
        if (role == Qt::TextAlignmentRole)
            return static_cast<int>(ColumnAlignment(section));
        return QVariant();
    }
    // No item is editable or can be dragged, so texts change only through the messages in Handle.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

private:
    // The first column is always left-aligned, as the window system has it.
    Qt::Alignment ColumnAlignment(int column) const {
        return column == 0 ? AlignmentOf(LVCFMT_LEFT)
                           : AlignmentOf(columns[static_cast<size_t>(column)].format);
    }
};

// Messages enter through Handle and the user's actions through the event overrides; changes of
// state from both meet in ApplyStates, and ShowStates then copies the result to Qt. The parent
// runs its own code inside each notification, so after one the window may be destroyed and the
// rows renumbered: look at m_hwnd->destroyed, and at m_generation or IsItem, before using an index
// again.
class ListViewControl : public QTreeView {
public:
    ListViewControl(HWND window, QWidget* parent)
        : QTreeView(parent), m_hwnd(window), m_model(new ListModel(this)) {
        setModel(m_model);
        setRootIsDecorated(false);
        setItemsExpandable(false);
        // The view measures one row and uses that height for the others; RowHeight relies on this
        // when it measures row 0 alone.
        setUniformRowHeights(true);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setSelectionMode(QAbstractItemView::ExtendedSelection); // drawn; chosen by us
        // Scrolling by item makes the scroll bar's value the index of the top row, which
        // LVM_GETTOPINDEX and PageTarget read directly.
        setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // ShowStates sets Qt's current index after every change, and with auto-scroll on Qt would
        // bring that row into view each time and move the list under the user.
        setAutoScroll(false); // only the user's moves and LVM_ENSUREVISIBLE scroll
        setTextElideMode(Qt::ElideRight);
        setFrameShape((window->style & WS_BORDER) || (window->exStyle & WS_EX_CLIENTEDGE)
                          ? QFrame::StyledPanel
                          : QFrame::NoFrame);
        // A stretched last column would have a width that neither the program nor the user gave
        // it, and LVM_GETCOLUMNWIDTH would report that one.
        header()->setStretchLastSection(false);
        header()->setHighlightSections(false);
        header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header()->setSectionResizeMode(QHeaderView::Interactive);
        // The column here is Qt's logical index, which stays the same when the user drags columns
        // into another order.
        QObject::connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
            if (!(m_hwnd->style & LVS_NOSORTHEADER))
                Notify(LVN_COLUMNCLICK, -1, column, 0, 0, 0);
        });
        if ((window->style & LVS_TYPEMASK) != LVS_REPORT)
            WarnUnsupported(lcControls, QStringLiteral("list-view type 0x%1, shown as a report")
                                            .arg(window->style & LVS_TYPEMASK));
        // Only the low 16 bits belong to the control class; the upper ones are the general WS_
        // styles and are left out of the warning.
        if (const DWORD other = window->style & 0xFFFF & ~kShownStyles)
            WarnUnsupported(lcControls, QStringLiteral("list-view style 0x%1, ignored")
                                            .arg(other, 4, 16, QLatin1Char('0')));
        // Taken before ShowLook changes the palette. ShowLook starts from this copy on every call;
        // starting from the current palette would build each look on the one before.
        m_basePalette = palette();
        ShowLook();
    }

    // Answers whether the message is one of the list's. On false, *result has not been touched and
    // the caller must handle the message itself.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        // The item or column number, for the messages that carry one in wParam. The cast goes
        // through a signed type of the same width so that a wParam of -1 arrives as -1, which
        // LVM_GETNEXTITEM and LVM_SETITEMSTATE give a meaning of its own.
        const int item = static_cast<int>(static_cast<INT_PTR>(wParam));
        switch (message) {
        case LVM_GETITEMCOUNT:
            *result = m_model->Count();
            return true;
        case LVM_INSERTITEMW:
            *result = InsertItem(reinterpret_cast<const LVITEMW*>(lParam));
            return true;
        case LVM_SETITEMW:
            *result = SetItem(reinterpret_cast<const LVITEMW*>(lParam)) ? TRUE : FALSE;
            return true;
        case LVM_GETITEMW:
            *result = GetItem(reinterpret_cast<LVITEMW*>(lParam)) ? TRUE : FALSE;
            return true;
        case LVM_SETITEMTEXTW: {
            const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
            if (!info || !m_model->IsItem(item) || info->iSubItem < 0) {
                *result = FALSE;
                return true;
            }
            m_model->SetText(item, info->iSubItem, TextOf(info->pszText));
            *result = TRUE;
            return true;
        }
        case LVM_GETITEMTEXTW: {
            auto* info = reinterpret_cast<LVITEMW*>(lParam);
            *result =
                info && m_model->IsItem(item) && info->iSubItem >= 0
                    ? CopyText(m_model->Text(item, info->iSubItem), info->pszText, info->cchTextMax)
                    : 0;
            return true;
        }
        case LVM_DELETEITEM:
            *result = DeleteItem(item) ? TRUE : FALSE;
            return true;
        case LVM_DELETEALLITEMS:
            DeleteAllItems();
            *result = TRUE;
            return true;
        case LVM_GETNEXTITEM:
            *result = NextItem(item, static_cast<UINT>(lParam));
            return true;
        case LVM_SETITEMSTATE: {
            const auto* info = reinterpret_cast<const LVITEMW*>(lParam);
            *result = info && SetState(item, info->state, info->stateMask) ? TRUE : FALSE;
            return true;
        }
        case LVM_GETITEMSTATE:
            *result = m_model->IsItem(item)
                          ? static_cast<LRESULT>(m_model->rows[static_cast<size_t>(item)].state &
                                                 static_cast<UINT>(lParam))
                          : 0;
            return true;
        case LVM_GETSELECTEDCOUNT:
            *result = std::count_if(m_model->rows.begin(), m_model->rows.end(),
                                    [](const Row& row) { return row.state & LVIS_SELECTED; });
            return true;
        case LVM_GETSELECTIONMARK:
            *result = m_mark;
            return true;
        case LVM_SETSELECTIONMARK: {
            const int previous = m_mark;
            const int mark = static_cast<int>(lParam);
            // An index that names no item clears the mark, and a later Shift then has nothing to
            // extend from.
            m_mark = m_model->IsItem(mark) ? mark : -1;
            *result = previous;
            return true;
        }
        case LVM_ENSUREVISIBLE:
            *result = EnsureVisible(item, lParam != 0) ? TRUE : FALSE;
            return true;
        case LVM_GETTOPINDEX:
            *result = m_model->Count() ? verticalScrollBar()->value() : 0;
            return true;
        case LVM_GETCOUNTPERPAGE:
            *result = CountPerPage();
            return true;
        case LVM_GETITEMRECT:
            *result = ItemRect(item, reinterpret_cast<RECT*>(lParam)) ? TRUE : FALSE;
            return true;
        case LVM_HITTEST: {
            auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
            *result = info ? HitTest(info) : -1;
            return true;
        }
        case LVM_INSERTCOLUMNW:
            *result = InsertColumn(item, reinterpret_cast<const LVCOLUMNW*>(lParam));
            return true;
        case LVM_DELETECOLUMN:
            if (item < 0 || item >= m_model->ColumnCount()) {
                *result = FALSE;
                return true;
            }
            // The ranges ShowStates builds start at column 0, which may be the very column that
            // goes, so the selection is built anew afterwards.
            m_model->RemoveColumn(item);
            ShowStates();
            *result = TRUE;
            return true;
        case LVM_SETCOLUMNW:
            *result = SetColumn(item, reinterpret_cast<const LVCOLUMNW*>(lParam)) ? TRUE : FALSE;
            return true;
        case LVM_GETCOLUMNW:
            *result = GetColumn(item, reinterpret_cast<LVCOLUMNW*>(lParam)) ? TRUE : FALSE;
            return true;
        // The width is the low word read as a signed number: 0xFFFF becomes -1 (LVSCW_AUTOSIZE)
        // and 0xFFFE becomes -2 (LVSCW_AUTOSIZE_USEHEADER), while 120 stays 120.
        case LVM_SETCOLUMNWIDTH:
            *result =
                SetColumnWidth(item, static_cast<short>(LOWORD(static_cast<DWORD_PTR>(lParam))))
                    ? TRUE
                    : FALSE;
            return true;
        case LVM_GETCOLUMNWIDTH:
            *result = item >= 0 && item < m_model->ColumnCount() ? header()->sectionSize(item) : 0;
            return true;
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            // A mask of 0 stands for all bits, so that the new value replaces the old one
            // entirely.
            const DWORD mask = wParam ? static_cast<DWORD>(wParam) : ~DWORD(0);
            const DWORD previous = m_extended;
            // With LVS_EX_FULLROWSELECT set, a mask and value of LVS_EX_LABELTIP leave both styles
            // on; the same value with a mask of 0 leaves only LVS_EX_LABELTIP.
            m_extended = (m_extended & ~mask) | (static_cast<DWORD>(lParam) & mask);
            // The bits warned of are stored all the same, and LVM_GETEXTENDEDLISTVIEWSTYLE reports
            // them.
            if (const DWORD other = m_extended & ~kShownExtendedStyles)
                WarnUnsupported(lcControls, QStringLiteral("list-view extended style 0x%1, ignored")
                                                .arg(other, 8, 16, QLatin1Char('0')));
            ShowLook();
            *result = static_cast<LRESULT>(previous);
            return true;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            *result = static_cast<LRESULT>(m_extended);
            return true;
        default:
            return false;
        }
    }

protected:
    // Qt's own handler is not called, so a press changes the selection only through Choose, with
    // its notifications to the parent.
    void mousePressEvent(QMouseEvent* event) override {
        const Qt::MouseButton button = event->button();
        if (button != Qt::LeftButton && button != Qt::RightButton)
            return;
        m_pressed = button;
        m_pressedItem = ItemAt(event->position().toPoint());
        // A right press ignores Ctrl and Shift and passes keepSelected: on one of five selected
        // items it leaves all five selected.
        Choose(m_pressedItem, button == Qt::LeftButton ? event->modifiers() : Qt::NoModifier,
               button == Qt::RightButton);
        m_pressedGeneration = m_generation;
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override {
        // Qt sends a double-click event in place of the second press. For another button it is
        // treated as that press, so that its release can still count as a click.
        if (event->button() != Qt::LeftButton) {
            mousePressEvent(event);
            return;
        }
        Choose(ItemAt(event->position().toPoint()), event->modifiers(), false);
        m_pressed = Qt::NoButton; // the release that follows is no click
        if (m_hwnd->destroyed)
            return;
        // Asked again: the parent may have changed the list while it was told of the choice.
        const int hit = ItemAt(event->position().toPoint());
        NotifyActivate(NM_DBLCLK, hit, event);
        // The parent may have destroyed the window while it handled NM_DBLCLK, hence the second
        // look. A double click beside every item sends NM_DBLCLK alone, with an item of -1.
        if (hit >= 0 && !m_hwnd->destroyed)
            NotifyActivate(LVN_ITEMACTIVATE, hit, event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release counts only for the button of the last press. One that follows a double click,
        // or a spell of being disabled, finds NoButton here and is dropped.
        if (event->button() != m_pressed)
            return;
        m_pressed = Qt::NoButton;
        // When the parent changed the list meanwhile, the item pressed may be gone or moved.
        const int item = m_generation == m_pressedGeneration ? m_pressedItem
                                                             : ItemAt(event->position().toPoint());
        NotifyActivate(event->button() == Qt::LeftButton ? NM_CLICK : NM_RCLICK, item, event);
    }

    // The list chooses on a press alone: no rubber band, no dragging.
    void mouseMoveEvent(QMouseEvent*) override {}

    void keyPressEvent(QKeyEvent* event) override {
        const int qtKey = event->key();
        const bool dialogKey =
            qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter || qtKey == Qt::Key_Escape;
        // Enter and Esc are the dialog's; the list hears of them only when the dialog takes none.
        if (dialogKey && m_hwnd->parent && !m_hwnd->parent->destroyed &&
            DialogKeyPress(m_hwnd->parent, qtKey))
            return;
        // The parent hears of the key before the list acts on it and may change the list in
        // answer, which is why the count and the focused item are read only further down. Its
        // answer is not used, so it cannot hold the key back.
        if (const WORD key = VirtualKeyOf(event)) {
            NMLVKEYDOWN down{};
            down.hdr = Header(LVN_KEYDOWN);
            down.wVKey = key;
            SendNotify(&down.hdr);
            if (m_hwnd->destroyed)
                return;
        }
        if (dialogKey) {
            if (qtKey == Qt::Key_Escape) {
                // An ignored key event goes on to the parent widget.
                event->ignore();
                return;
            }
            NMHDR header = Header(NM_RETURN);
            SendNotify(&header);
            return;
        }
        const int count = m_model->Count();
        // -1 when no item has the focus; Up and Down then go to the first row.
        const int focused = NextItem(-1, LVNI_FOCUSED);
        int target = -1;
        switch (qtKey) {
        case Qt::Key_Up:
            target = focused < 0 ? 0 : std::max(0, focused - 1);
            break;
        case Qt::Key_Down:
            target = focused < 0 ? 0 : std::min(count - 1, focused + 1);
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = count - 1;
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            target = PageTarget(focused, qtKey == Qt::Key_PageDown);
            break;
        case Qt::Key_Space:
            // Only Ctrl is passed on: Space selects the focused item alone, and Ctrl+Space toggles
            // it in a list of several selections.
            if (focused >= 0)
                Choose(focused, event->modifiers() & Qt::ControlModifier, false);
            return;
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Left and Right scroll by four average characters and leave the focus and the
            // selection alone.
            horizontalScrollBar()->setValue(horizontalScrollBar()->value() +
                                            (qtKey == Qt::Key_Left ? -1 : 1) *
                                                fontMetrics().averageCharWidth() * 4);
            return;
        default:
            // A key that is no part of a search is ignored, so that the parent widget gets a
            // chance at it.
            if (!TypeToFind(event))
                event->ignore();
            return;
        }
        // In an empty list End has computed -1 and Home 0, and neither is an item that MoveTo
        // could go to.
        if (count == 0)
            return;
        MoveTo(target, event->modifiers());
    }

    // Qt would make the first row current on focus; the focused item is the list's own.
    void focusInEvent(QFocusEvent* event) override {
        QTreeView::focusInEvent(event);
        ShowStates();
    }

    // LVS_EX_LABELTIP: a text cut short shows whole beside the pointer.
    bool viewportEvent(QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return QTreeView::viewportEvent(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString text =
            index.isValid() ? m_model->Text(index.row(), index.column()) : QString();
        // The cell's rectangle is passed along so that the tip goes away once the pointer leaves
        // the cell; over a cell that shows its whole text, a tip still open from another one is
        // hidden.
        if ((m_extended & LVS_EX_LABELTIP) && !text.isEmpty() && IsCutShort(index, text))
            QToolTip::showText(help->globalPos(), text, viewport(), visualRect(index));
        else
            QToolTip::hideText();
        return true;
    }

    void changeEvent(QEvent* event) override {
        // A disabled widget gets no mouse release, so the press is forgotten here; otherwise it
        // would linger and could pair with a later release.
        if (event->type() == QEvent::EnabledChange && !isEnabled())
            m_pressed = Qt::NoButton;
        QTreeView::changeEvent(event);
    }

private:
    // The state is the complete new one, not a mask of changes. It is worked out before the parent
    // is told anything, so it holds only as long as m_generation stands still.
    struct Change {
        int item;
        UINT state;
    };

    NMHDR Header(UINT code) const {
        NMHDR header{};
        header.hwndFrom = m_hwnd;
        header.idFrom = static_cast<UINT_PTR>(m_hwnd->id);
        header.code = code;
        return header;
    }

    // Runs the parent's handler before it returns, and gives back its answer. Without a live
    // parent the answer is 0, which ApplyStates takes as consent and DeleteAllItems as a wish to
    // hear of each item.
    LRESULT SendNotify(NMHDR* header) {
        HWND parent = m_hwnd->parent;
        if (!parent || parent->destroyed || m_hwnd->destroyed)
            return 0;
        return DispatchMessageTo(parent, WM_NOTIFY, static_cast<WPARAM>(m_hwnd->id),
                                 reinterpret_cast<LPARAM>(header));
    }

    LRESULT Notify(UINT code, int item, int subItem, UINT newState, UINT oldState, UINT changed) {
        NMLISTVIEW info{};
        info.hdr = Header(code);
        info.iItem = item;
        info.iSubItem = subItem;
        info.uNewState = newState;
        info.uOldState = oldState;
        info.uChanged = changed;
        // Looked up by index at the moment of sending, so a notification about an item must go out
        // while its row is still there. An item of -1 gives 0.
        info.lParam = m_model->IsItem(item) ? m_model->rows[static_cast<size_t>(item)].param : 0;
        return SendNotify(&info.hdr);
    }

    void NotifyActivate(UINT code, int item, const QMouseEvent* event) {
        NMITEMACTIVATE info{};
        info.hdr = Header(code);
        info.iItem = m_model->IsItem(item) ? item : -1;
        // The event's point is relative to the viewport, which lies below the header; the parent
        // gets it in the control's own coordinates, the ones HitTest takes.
        const QPoint at = viewport()->mapTo(this, event->position().toPoint());
        // columnAt gives -1 to the right of the last column, which is reported as sub-item 0.
        info.iSubItem =
            info.iItem >= 0 ? std::max(0, columnAt(event->position().toPoint().x())) : 0;
        info.ptAction.x = at.x();
        info.ptAction.y = at.y();
        if (info.iItem >= 0) {
            const Row& row = m_model->rows[static_cast<size_t>(item)];
            info.lParam = row.param;
            // A click notification carries no change, so the old and the new state are the same.
            info.uNewState = info.uOldState = row.state;
        }
        info.uKeyFlags = KeyFlags(event->modifiers());
        SendNotify(&info.hdr);
    }

    // Gives items their new states in order, each asked first and told after. A refusal keeps
    // that item; a change the parent makes meanwhile (another state change, an insertion or a
    // deletion) ends the rest, which no longer fit the list.
    void ApplyStates(const std::vector<Change>& changes) {
        // A nested state change, insertion or deletion raises the counter again, and the loop
        // notices the difference. If the parent answers the change of item 2 by deleting item 0,
        // the changes still waiting for 3 and 4 would hit the wrong rows, so they are dropped.
        // Changes of text or param do not raise it.
        const unsigned generation = ++m_generation;
        for (const Change& change : changes) {
            if (m_hwnd->destroyed || generation != m_generation)
                break;
            const UINT before = m_model->rows[static_cast<size_t>(change.item)].state;
            // Callers may list items that do not change. Selecting all of 100 items when 98 are
            // selected already sends notifications for two.
            if (before == change.state)
                continue;
            if (Notify(LVN_ITEMCHANGING, change.item, 0, change.state, before, LVIF_STATE))
                continue;
            // The parent may have removed rows while it was being asked, and the index could then
            // lie past the end of the list.
            if (m_hwnd->destroyed || generation != m_generation)
                break;
            // Stored before LVN_ITEMCHANGED goes out, so that a handler asking LVM_GETITEMSTATE
            // gets the new state.
            m_model->rows[static_cast<size_t>(change.item)].state = change.state;
            Notify(LVN_ITEMCHANGED, change.item, 0, change.state, before, LVIF_STATE);
        }
        // Qt's view is brought into line once, after the loop, and also when the loop broke off
        // halfway, because some states may have changed by then.
        if (!m_hwnd->destroyed)
            ShowStates();
    }

    // LVM_SETITEMSTATE: -1 changes every item. One item is focused at most, and one selected in
    // a LVS_SINGLESEL list; the items that lose a state for it are changed first.
    bool SetState(int item, UINT state, UINT mask) {
        if (mask & ~kStates)
            WarnUnsupported(lcControls, QStringLiteral("list-view item state 0x%1, ignored")
                                            .arg(mask & ~kStates, 4, 16, QLatin1Char('0')));
        mask &= kStates;
        const bool single = m_hwnd->style & LVS_SINGLESEL;
        std::vector<Change> changes;
        // If both states are asked for every item of a list with several selections, the focus bit
        // leaves the mask: all items become selected and the focus stays put. Clearing works for
        // both states, since a state of 0 takes nothing out of the mask.
        if (item == -1) {
            // Neither the focus nor a single selection can go to every item at once.
            mask &= ~(state & (LVIS_FOCUSED | (single ? LVIS_SELECTED : 0)));
            for (int i = 0; i < m_model->Count(); ++i) {
                const UINT before = m_model->rows[static_cast<size_t>(i)].state;
                changes.push_back({i, (before & ~mask) | (state & mask)});
            }
            ApplyStates(changes);
            return true;
        }
        if (!m_model->IsItem(item))
            return false;
        const UINT gained = state & mask;
        // The gained states that only one item should hold. It is 0 when states are only cleared,
        // or when a selection is added in a list of several; no other item is touched then.
        const UINT exclusive = gained & (LVIS_FOCUSED | (single ? LVIS_SELECTED : 0));
        if (exclusive)
            for (int i = 0; i < m_model->Count(); ++i) {
                const UINT before = m_model->rows[static_cast<size_t>(i)].state;
                // Moving the focus from item 3 to item 7 queues item 3 without LVIS_FOCUSED and
                // then item 7 with it, so the parent hears of the loss before the gain.
                if (i != item && (before & exclusive))
                    changes.push_back({i, before & ~exclusive});
            }
        const UINT before = m_model->rows[static_cast<size_t>(item)].state;
        // Bits outside the mask survive: a focused item that is given LVIS_SELECTED with that same
        // mask ends up with both.
        changes.push_back({item, (before & ~mask) | gained});
        ApplyStates(changes);
        return true;
    }

    // Selects `first` to `last` (either order; -1: nothing) and nothing else, and focuses `focus`
    // (-1: the focus stays where it is).
    void SelectRange(int first, int last, int focus) {
        // The mark may lie below the target: from mark 7 to item 3 the range becomes 3 to 7.
        if (first > last)
            std::swap(first, last);
        // An item that gains any state is told after those that only lose one, even if it loses
        // another itself. Moving from item 2, selected and focused, to item 5 first clears item 2
        // and then gives item 5 both states.
        std::vector<Change> losing, gaining;
        for (int i = 0; i < m_model->Count(); ++i) {
            const UINT before = m_model->rows[static_cast<size_t>(i)].state;
            UINT after = before;
            // With -1 for both ends the test fails for each item, which clears the whole
            // selection.
            if (first >= 0 && i >= first && i <= last)
                after |= LVIS_SELECTED;
            else
                after &= ~LVIS_SELECTED;
            if (focus >= 0)
                after = i == focus ? after | LVIS_FOCUSED : after & ~LVIS_FOCUSED;
            if (after == before)
                continue;
            ((after & ~before) ? gaining : losing).push_back({i, after});
        }
        losing.insert(losing.end(), gaining.begin(), gaining.end());
        ApplyStates(losing);
    }

    // A press on `item` (-1: on no item): with Ctrl it toggles the item in a list of several
    // selections, with Shift it selects from the selection mark; a press beside every item
    // clears the selection. A right press keeps a selection that already holds the item.
    void Choose(int item, Qt::KeyboardModifiers modifiers, bool keepSelected) {
        const bool several = !(m_hwnd->style & LVS_SINGLESEL);
        if (item < 0) {
            // With Ctrl or Shift held, a press beside the items leaves the selection as it is.
            if (!(modifiers & (Qt::ControlModifier | Qt::ShiftModifier)))
                SelectRange(-1, -1, -1);
            return;
        }
        const UINT state = m_model->rows[static_cast<size_t>(item)].state;
        if (keepSelected && (state & LVIS_SELECTED)) {
            SetState(item, LVIS_FOCUSED, LVIS_FOCUSED);
            m_mark = item;
            return;
        }
        // The mark is not moved here, so the next Shift press extends from the same start: with
        // the mark at 2, Shift on item 5 selects 2 to 5, and Shift on item 3 after that selects 2
        // to 3.
        if (several && (modifiers & Qt::ShiftModifier) && m_model->IsItem(m_mark)) {
            SelectRange(m_mark, item, item);
            return;
        }
        if (several && (modifiers & Qt::ControlModifier)) {
            // The mask covers both states, so leaving LVIS_SELECTED out of the value deselects an
            // item that was selected; the focus comes to the item either way.
            SetState(item, LVIS_FOCUSED | (state & LVIS_SELECTED ? 0 : LVIS_SELECTED), kStates);
            m_mark = item;
            return;
        }
        SelectRange(item, item, item);
        m_mark = item;
    }

    // A key that moves to `target`: Shift extends from the mark, Ctrl moves the focus alone.
    void MoveTo(int target, Qt::KeyboardModifiers modifiers) {
        const bool several = !(m_hwnd->style & LVS_SINGLESEL);
        // Ctrl is tested before Shift here, while Choose tests Shift first: with both held, a key
        // moves the focus alone, but a press selects the range from the mark.
        if (several && (modifiers & Qt::ControlModifier)) {
            SetState(target, LVIS_FOCUSED, LVIS_FOCUSED);
        } else if (several && (modifiers & Qt::ShiftModifier) && m_model->IsItem(m_mark)) {
            SelectRange(m_mark, target, target);
        } else {
            // A list with LVS_SINGLESEL ends up here whatever modifiers are held, as does Shift
            // when there is no mark.
            SelectRange(target, target, target);
            m_mark = target;
        }
        // The notifications sent above may have led the parent to destroy the window. If they only
        // made the target disappear, EnsureVisible refuses it.
        if (!m_hwnd->destroyed)
            EnsureVisible(target, false);
    }

    // Page Down goes to the last whole row shown, and from there a page further (Page Up alike).
    int PageTarget(int focused, bool down) const {
        const int count = m_model->Count();
        // A viewport lower than one row counts 0 rows, which would put the bottom row above the
        // top one.
        const int page = std::max(1, CountPerPage());
        const int top = verticalScrollBar()->value();
        const int bottom = std::min(count - 1, top + page - 1);
        if (focused < 0)
            return down ? bottom : top;
        // With rows 0 to 9 of 100 shown, Page Down goes from item 4 to 9 and from item 9 to 18, so
        // one row of the old page stays in view. With row 20 at the top, Page Up goes from there
        // to 11.
        if (down)
            return std::min(count - 1, focused == bottom ? focused + page - 1 : bottom);
        return std::max(0, focused == top ? focused - (page - 1) : top);
    }

    // Letters typed in a row find the next item whose text begins with them.
    bool TypeToFind(const QKeyEvent* event) {
        // False means the key was not meant as search text, and keyPressEvent then ignores the
        // event.
        const QString typed = event->text();
        if (typed.isEmpty() || !typed[0].isPrint() ||
            (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return false;
        if (!m_lastTyped.isValid() || m_lastTyped.elapsed() > kSearchPauseMs)
            m_search.clear();
        // Restarted with each letter, so the pause is measured between two letters and not from
        // the first of them.
        m_lastTyped.start();
        m_search += typed;
        const int count = m_model->Count();
        const int focused = NextItem(-1, LVNI_FOCUSED);
        // A new search starts after the focused item; a longer one may stay on it.
        const int start = m_search.size() == typed.size() ? focused + 1 : std::max(0, focused);
        // The search wraps round. With 10 items and item 7 focused, a new search looks at 8, 9, 0
        // and so on, with 7 last; a second letter typed in time begins at 7 itself.
        for (int step = 0; step < count; ++step) {
            const int i = (start + step) % count;
            if (m_model->Text(i, 0).startsWith(m_search, Qt::CaseInsensitive)) {
                MoveTo(i, Qt::NoModifier);
                return true;
            }
        }
        // The key counts as used even when no item matches, and the letter stays in m_search.
        return true;
    }

    int InsertItem(const LVITEMW* info) {
        if (!info || info->iSubItem != 0 || info->iItem < 0)
            return -1;
        // An index past the end appends: 1000 in a list of 5 items becomes 5, and that number is
        // returned.
        const int at = std::min(info->iItem, m_model->Count());
        Row row;
        if (info->mask & LVIF_TEXT)
            row.texts.push_back(TextOf(info->pszText));
        if (info->mask & LVIF_PARAM)
            row.param = info->lParam;
        WarnOtherFields(info->mask);
        // Ends a state change that is waiting in a notification further up the call stack, because
        // its item numbers no longer fit.
        ++m_generation;
        m_model->InsertRow(at, std::move(row));
        // The mark stays with its item: a mark at 3 becomes 4 when a row is inserted at 1. A mark
        // of -1 is below every index and stays.
        if (m_mark >= at)
            ++m_mark;
        // Called before the parent is told, so the view is already in order when its handler runs.
        ShowStates();
        Notify(LVN_INSERTITEM, at, 0, 0, 0, 0);
        // A state given with the item is set as the program would set it after.
        if ((info->mask & LVIF_STATE) && (info->state & info->stateMask & kStates) &&
            !m_hwnd->destroyed && m_model->IsItem(at))
            SetState(at, info->state, info->stateMask);
        return at;
    }

    bool SetItem(const LVITEMW* info) {
        if (!info || !m_model->IsItem(info->iItem) || info->iSubItem < 0)
            return false;
        WarnOtherFields(info->mask);
        if (info->mask & LVIF_TEXT)
            m_model->SetText(info->iItem, info->iSubItem, TextOf(info->pszText));
        if (info->mask & (LVIF_PARAM | LVIF_STATE)) {
            if (info->iSubItem != 0)
                return false; // a sub-item has only a text
            // Set before the state, so that the notifications of the state change already carry
            // the new value.
            if (info->mask & LVIF_PARAM)
                m_model->rows[static_cast<size_t>(info->iItem)].param = info->lParam;
            if (info->mask & LVIF_STATE)
                SetState(info->iItem, info->state, info->stateMask);
        }
        // SetState's answer is not looked at: a state change the parent refuses still makes this
        // succeed.
        return true;
    }

    // Fills only the fields the mask names. Param and state are those of the whole item, also when
    // the request names a sub-item.
    bool GetItem(LVITEMW* info) const {
        if (!info || !m_model->IsItem(info->iItem) || info->iSubItem < 0)
            return false;
        const Row& row = m_model->rows[static_cast<size_t>(info->iItem)];
        if (info->mask & LVIF_TEXT)
            CopyText(m_model->Text(info->iItem, info->iSubItem), info->pszText, info->cchTextMax);
        if (info->mask & LVIF_PARAM)
            info->lParam = row.param;
        if (info->mask & LVIF_STATE)
            info->state = row.state & info->stateMask;
        return true;
    }

    static void WarnOtherFields(UINT mask) {
        if (const UINT other = mask & ~(LVIF_TEXT | LVIF_PARAM | LVIF_STATE))
            WarnUnsupported(lcControls, QStringLiteral("list-view item field 0x%1, ignored")
                                            .arg(other, 4, 16, QLatin1Char('0')));
    }

    // The parent hears of the item while it is still there. Its states go with it: no other
    // item is chosen in its place.
    bool DeleteItem(int item) {
        if (!m_model->IsItem(item))
            return false;
        // Raised before the parent is told, both to end a state change under way and to have a
        // number to compare with afterwards.
        const unsigned generation = ++m_generation;
        Notify(LVN_DELETEITEM, item, 0, 0, 0, 0);
        // If the parent deletes the same item in its handler, another row has moved to this index,
        // and going on would remove that one as well.
        if (m_hwnd->destroyed || generation != m_generation || !m_model->IsItem(item))
            return false;
        ++m_generation;
        m_model->RemoveRow(item);
        // The mark follows its item or goes with it: after item 1 is deleted, a mark at 4 becomes
        // 3.
        if (m_mark == item)
            m_mark = -1;
        else if (m_mark > item)
            --m_mark;
        ShowStates();
        return true;
    }

    // A nonzero answer to LVN_DELETEALLITEMS spares the parent an LVN_DELETEITEM for each.
    void DeleteAllItems() {
        const unsigned generation = ++m_generation;
        const bool eachToo = !Notify(LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
        for (int i = 0; eachToo && i < m_model->Count(); ++i) {
            if (m_hwnd->destroyed || generation != m_generation)
                break;
            // No row is removed until the parent has heard of them all, so each index and its
            // lParam still belong together.
            Notify(LVN_DELETEITEM, i, 0, 0, 0, 0);
        }
        if (m_hwnd->destroyed)
            return;
        ++m_generation;
        m_model->Clear();
        m_mark = -1;
        ShowStates();
    }

    // The next item after `start` (-1: from the first) with every state `flags` names; upward
    // with LVNI_ABOVE. -1 when there is none.
    int NextItem(int start, UINT flags) const {
        const UINT wanted = flags & kStates; // LVNI_FOCUSED and LVNI_SELECTED are the states' bits
        // Any other condition is refused and not skipped, because a search without it could return
        // an item the program did not ask for. LVNI_BELOW is accepted but changes nothing, as
        // downward is the default.
        if (const UINT other = flags & ~(kStates | LVNI_ABOVE | LVNI_BELOW)) {
            WarnUnsupported(
                lcControls,
                QStringLiteral("list-view search 0x%1").arg(other, 4, 16, QLatin1Char('0')));
            return -1;
        }
        const int count = m_model->Count();
        const int step = (flags & LVNI_ABOVE) ? -1 : 1;
        if (step < 0 && start < 0)
            return -1;
        // The start itself is left out: from 4 the search begins at 5, or at 3 with LVNI_ABOVE.
        // With no state wanted, the first row reached matches.
        for (int i = start < 0 ? 0 : start + step; i >= 0 && i < count; i += step)
            if ((m_model->rows[static_cast<size_t>(i)].state & wanted) == wanted)
                return i;
        return -1;
    }

    bool EnsureVisible(int item, bool partialOk) {
        // Without a column there is no index to measure or to scroll to.
        if (!m_model->IsItem(item) || m_model->ColumnCount() == 0)
            return false;
        const QModelIndex index = m_model->index(item, 0);
        // Qt puts off its layout after rows are added or removed; without this the rectangle read
        // next could be from before the change.
        executeDelayedItemsLayout();
        const QRect shown = visualRect(index);
        const QRect room = viewport()->rect();
        if (shown.top() >= room.top() && shown.bottom() <= room.bottom())
            return true;
        if (partialOk && shown.intersects(room))
            return true;
        // Only up or down: the columns shown stay as they are.
        const int across = horizontalScrollBar()->value();
        scrollTo(index, QAbstractItemView::EnsureVisible);
        horizontalScrollBar()->setValue(across);
        return true;
    }

    // Whether the text needs more than the cell has, as the delegate lays it out.
    bool IsCutShort(const QModelIndex& index, const QString& text) const {
        // The margin lies on both sides of the text: with a margin of 3, a cell 100 pixels wide
        // leaves 94 for it.
        const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        return fontMetrics().horizontalAdvance(text) > visualRect(index).width() - 2 * margin;
    }

    // Row 0 stands for all rows. Before it can be measured the font gives an estimate, so the
    // result is never 0 and CountPerPage can divide by it.
    int RowHeight() const {
        if (m_model->Count() && m_model->ColumnCount()) {
            const int height = rowHeight(m_model->index(0, 0));
            if (height > 0)
                return height;
        }
        return fontMetrics().height() + 4;
    }

    // The width the rows have, with the vertical scroll bar the rows need even before the list
    // is shown and Qt has placed its bars.
    int RowWidth() const {
        const QRect inside = contentsRect();
        const int headerHeight = isHeaderHidden() ? 0 : header()->sizeHint().height();
        // With 200 pixels of height, a header of 20 and rows of 17, ten rows need 170 and fit into
        // the 180 left; eleven need 187, and the bar's width is taken off.
        const bool needsBar = verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff &&
                              m_model->Count() * RowHeight() > inside.height() - headerHeight;
        const int bar = needsBar ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                        verticalScrollBar())
                                 : 0;
        return std::max(0, inside.width() - bar);
    }

    int CountPerPage() const { return std::max(0, viewport()->height() / RowHeight()); }

    // The item under a point of the viewport: in its first column, or anywhere on its row with
    // LVS_EX_FULLROWSELECT. -1 beside every item.
    int ItemAt(const QPoint& point) const {
        // A point on the header has a negative y in the viewport's coordinates and is turned away
        // here.
        if (!viewport()->rect().contains(point))
            return -1;
        const QModelIndex index = indexAt(point);
        if (!index.isValid())
            return -1;
        if (index.column() != 0 && !(m_extended & LVS_EX_FULLROWSELECT))
            return -1;
        return index.row();
    }

    int HitTest(LVHITTESTINFO* info) const {
        // The caller's point counts from the control's top left corner. Under a header of 20
        // pixels, and without a frame, a y of 25 becomes 5.
        const QPoint point = viewport()->mapFrom(this, QPoint(info->pt.x, info->pt.y));
        info->iItem = ItemAt(point);
        info->iSubItem = 0;
        if (info->iItem < 0) {
            // Above or below the client area; anywhere inside it (the header too) is nowhere.
            info->flags =
                info->pt.y < 0 ? LVHT_ABOVE : (info->pt.y >= height() ? LVHT_BELOW : LVHT_NOWHERE);
            return -1;
        }
        info->iSubItem = std::max(0, columnAt(point.x()));
        info->flags = LVHT_ONITEMLABEL;
        return info->iItem;
    }

    // In the control's client coordinates, where the header takes the top rows.
    bool ItemRect(int item, RECT* rect) {
        if (!rect || !m_model->IsItem(item) || m_model->ColumnCount() == 0)
            return false;
        // The caller says in rect->left which rectangle it wants and gets the answer in the same
        // structure, so the code is read before anything is written.
        const int code = rect->left;
        // Positions are read from Qt's layout, which may still be waiting after a change of rows.
        executeDelayedItemsLayout();
        const QRect row = visualRect(m_model->index(item, 0));
        // The whole row spans every column, in whatever order the user dragged them.
        const QRect bounds(-horizontalOffset(), row.top(), header()->length(), row.height());
        const QRect label(columnViewportPosition(0), row.top(), columnWidth(0), row.height());
        QRect result;
        switch (code) {
        case LVIR_BOUNDS:
            result = bounds;
            break;
        case LVIR_ICON:
            // The rows here have no images, so the icon's place is an empty strip at the left edge
            // of the label.
            result = QRect(label.left(), row.top(), 0, row.height());
            break;
        case LVIR_LABEL:
            result = label;
            break;
        case LVIR_SELECTBOUNDS:
            result = (m_extended & LVS_EX_FULLROWSELECT) ? bounds : label;
            break;
        default:
            return false;
        }
        // Up to here the rectangle is relative to the viewport; this adds the viewport's own place
        // below the header and inside the frame.
        result.translate(viewport()->geometry().topLeft());
        rect->left = result.left();
        rect->top = result.top();
        // A RECT ends one past its last pixel, while QRect::right() names the last pixel itself: a
        // left of 10 and a width of 50 must give 60, not 59.
        rect->right = result.left() + result.width();
        rect->bottom = result.top() + result.height();
        return true;
    }

    int InsertColumn(int at, const LVCOLUMNW* info) {
        if (!info || at < 0)
            return -1;
        at = std::min(at, m_model->ColumnCount());
        Column column;
        if (info->mask & LVCF_TEXT)
            column.title = TextOf(info->pszText);
        if (info->mask & LVCF_FMT)
            column.format = info->fmt;
        m_model->InsertColumn(at, std::move(column));
        // The header has a section to size only after the model has announced the column, so this
        // follows the insertion. A negative width becomes 0; without LVCF_WIDTH the title decides.
        header()->resizeSection(at, (info->mask & LVCF_WIDTH) ? std::max(0, info->cx)
                                                              : header()->sectionSizeHint(at));
        // With full-row selection the selected ranges have to reach over the new column too.
        ShowStates();
        return at;
    }

    bool SetColumn(int at, const LVCOLUMNW* info) {
        if (!info || at < 0 || at >= m_model->ColumnCount())
            return false;
        Column& column = m_model->columns[static_cast<size_t>(at)];
        if (info->mask & LVCF_TEXT)
            column.title = TextOf(info->pszText);
        if (info->mask & LVCF_FMT)
            column.format = info->fmt;
        m_model->ColumnChanged(at);
        if (info->mask & LVCF_WIDTH)
            header()->resizeSection(at, std::max(0, info->cx));
        return true;
    }

    bool GetColumn(int at, LVCOLUMNW* info) const {
        if (!info || at < 0 || at >= m_model->ColumnCount())
            return false;
        const Column& column = m_model->columns[static_cast<size_t>(at)];
        if (info->mask & LVCF_TEXT)
            CopyText(column.title, info->pszText, info->cchTextMax);
        if (info->mask & LVCF_FMT)
            info->fmt = column.format;
        if (info->mask & LVCF_WIDTH)
            info->cx = header()->sectionSize(at);
        // A column shows the sub-item with its own index, so the index is the answer.
        if (info->mask & LVCF_SUBITEM)
            info->iSubItem = at;
        return true;
    }

    // LVSCW_AUTOSIZE fits the widest text; LVSCW_AUTOSIZE_USEHEADER that or the title, and the
    // last column takes what is left of the width.
    bool SetColumnWidth(int at, int width) {
        if (at < 0 || at >= m_model->ColumnCount())
            return false;
        if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
            // The hint for the column is worked out from the rows as Qt has laid them out, so a
            // waiting layout is done first.
            executeDelayedItemsLayout();
            int fit = m_model->Count() ? sizeHintForColumn(at) : 0;
            if (width == LVSCW_AUTOSIZE_USEHEADER) {
                fit = std::max(fit, header()->sectionSizeHint(at));
                // If the rows are 284 pixels wide and the last column starts at 200, it becomes at
                // least 84 wide, or wider if its title or texts need more.
                if (at == m_model->ColumnCount() - 1)
                    fit = std::max(fit, RowWidth() - header()->sectionPosition(at));
            }
            width = fit;
        }
        // Negative widths other than the two autosize codes are refused.
        if (width < 0)
            return false;
        header()->resizeSection(at, width);
        return true;
    }

    // Full-row selection, the header and whether the selection shows without the focus.
    void ShowLook() {
        const bool fullRow = m_extended & LVS_EX_FULLROWSELECT;
        setSelectionBehavior(fullRow ? QAbstractItemView::SelectRows
                                     : QAbstractItemView::SelectItems);
        setAllColumnsShowFocus(fullRow);
        setHeaderHidden(m_hwnd->style & LVS_NOCOLUMNHEADER);
        header()->setSectionsClickable(!(m_hwnd->style & LVS_NOSORTHEADER));
        header()->setSectionsMovable(m_extended & LVS_EX_HEADERDRAGDROP);
        // Without the focus the selection is hidden, or with LVS_SHOWSELALWAYS shown in grey, so
        // the list the keys go to stands out.
        QPalette shown = m_basePalette;
        shown.setColor(QPalette::Inactive, QPalette::Highlight,
                       (m_hwnd->style & LVS_SHOWSELALWAYS)
                           ? shown.color(QPalette::Inactive, QPalette::Window).darker(112)
                           : shown.color(QPalette::Inactive, QPalette::Base));
        // The selection's inactive background is now grey or the plain base colour, so its text
        // takes the ordinary text colour to stay readable on it.
        shown.setColor(QPalette::Inactive, QPalette::HighlightedText,
                       shown.color(QPalette::Inactive, QPalette::Text));
        setPalette(shown);
        // How many columns a selected row covers depends on the full-row style, which may just
        // have changed.
        ShowStates();
    }

    // Qt's selection and current row follow the items' states.
    void ShowStates() {
        QItemSelection selection;
        const int columns = m_model->ColumnCount();
        // Without full-row selection only the cell in column 0 is marked.
        const int last = (m_extended & LVS_EX_FULLROWSELECT) ? columns - 1 : 0;
        const auto selected = [this](int i) {
            return (m_model->rows[static_cast<size_t>(i)].state & LVIS_SELECTED) != 0;
        };
        if (columns > 0)
            for (int i = 0; i < m_model->Count(); ++i) {
                if (!selected(i))
                    continue;
                int end = i;
                // Neighbouring selected rows are joined into one range: rows 2, 3, 4 and 7 give
                // two ranges, 2 to 4 and 7 alone. That keeps the selection small when a long list
                // is selected as a whole.
                while (end + 1 < m_model->Count() && selected(end + 1))
                    ++end;
                selection.select(m_model->index(i, 0), m_model->index(end, last));
                // The loop goes on after the run just added.
                i = end;
            }
        const int focused = columns > 0 ? NextItem(-1, LVNI_FOCUSED) : -1;
        selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        // NoUpdate keeps the selection set just before; the current index only marks the focused
        // row, and an invalid one leaves no row marked.
        selectionModel()->setCurrentIndex(focused >= 0 ? m_model->index(focused, 0) : QModelIndex(),
                                          QItemSelectionModel::NoUpdate);
        viewport()->update();
    }

    HWND m_hwnd;
    // A child of this view, so Qt deletes it along with the view.
    ListModel* m_model;
    DWORD m_extended = 0;
    QPalette m_basePalette;
    int m_mark = -1;           // the selection mark: where Shift extends from
    unsigned m_generation = 0; // counts the changes that end a state change under way
    Qt::MouseButton m_pressed = Qt::NoButton;
    int m_pressedItem = -1;
    unsigned m_pressedGeneration = 0;
    QString m_search;
    QElapsedTimer m_lastTyped;
};

} // namespace

// The constructor reads the window's styles straight away, so they must be set before this call.
// Given a parent, the widget belongs to it by Qt's ownership rules.
QWidget* CreateListView(HWND window, QWidget* parent) {
    return new ListViewControl(window, parent);
}

bool ListViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // Gives null when the window has no widget or one of another class; the message then counts as
    // not handled and *result stays as it was.
    auto* list = dynamic_cast<ListViewControl*>(window->widget);
    return list && list->Handle(message, wParam, lParam, result);
}
