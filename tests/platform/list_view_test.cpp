// List views in a dialog from a template: items, sub-items and their values; deleting; the
// selection and focus set by message and by the user's clicks and keys, each change told to the
// parent (LVN_ITEMCHANGED) and askable first (LVN_ITEMCHANGING); single and several selections;
// the search for items by state; scrolling an item into view; columns; a disabled list. Input is
// clicked and typed as a user would; what happened is read through the list's messages and the
// parent's notifications.
#include "platform/dialog_template_writer.h"
#include "platform/mfc.h"
#include "platform/ui/window_impl.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT kTemplate = 941;
enum : int {
    kQueue = 200, // LVS_SINGLESEL | LVS_SHOWSELALWAYS, full-row selection
    kMany = 201,  // several selections
    kGo = 300,    // the default push button
};
constexpr UINT kBoth = LVIS_SELECTED | LVIS_FOCUSED;

const std::vector<WORD>& Template() {
    static const std::vector<WORD> words = [] {
        TemplateHeader header;
        header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
        header.cx = 300;
        header.cy = 200;
        header.title = u"Queue";
        header.pointSize = 9;
        header.weight = 400;
        header.face = u"Segoe UI";
        const DWORD list = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | LVS_REPORT;
        const TemplateItem items[] = {
            {list | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, 0, 5, 5, 140, 120, kQueue,
             0, WC_LISTVIEWW, u""},
            {list, WS_EX_CLIENTEDGE, 150, 5, 140, 120, kMany, 0, u"SysListView32", u""},
            {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 5, 180, 40, 14, kGo,
             kButtonAtom, u"", u"Go"},
        };
        std::vector<WORD> w;
        AppendDialogHeader(w, TemplateForm::Extended, header, std::size(items));
        for (const TemplateItem& item : items)
            AppendDialogItem(w, TemplateForm::Extended, item);
        return w;
    }();
    return words;
}

const bool registered =
    RegisterResource(RT_DIALOG_ID, kTemplate, Template().data(), Template().size() * 2);

// One notification as the parent saw it.
struct Event {
    int id;
    UINT code;
    int item;
    UINT oldState = 0, newState = 0;
    LPARAM param = 0;
    bool operator==(const Event& o) const {
        return id == o.id && code == o.code && item == o.item && oldState == o.oldState &&
               newState == o.newState && param == o.param;
    }
};

std::ostream& operator<<(std::ostream& out, const Event& e) {
    return out << "{" << e.id << ", code " << static_cast<int>(e.code) << ", item " << e.item
               << ", " << e.oldState << "->" << e.newState << ", param " << e.param << "}";
}

// A change of state as LVN_ITEMCHANGED tells it.
Event Changed(int id, int item, UINT oldState, UINT newState, LPARAM param) {
    return {id, LVN_ITEMCHANGED, item, oldState, newState, param};
}

class QueueDlg : public CDialog {
public:
    QueueDlg() : CDialog(kTemplate) {}
    CListCtrl queueList; // bound as the window binds its controls
    std::vector<Event> events;
    std::vector<WORD> keys;          // LVN_KEYDOWN
    std::vector<int> countsAtDelete; // the item count each LVN_DELETEITEM saw
    std::vector<int> clickedColumns; // LVN_COLUMNCLICK
    int refuseItem = -2;             // LVN_ITEMCHANGING for it is answered nonzero
    LRESULT deleteAllAnswer = 0;
    int goes = 0;
    std::function<void(const NMLISTVIEW&)> whenChanged; // runs inside LVN_ITEMCHANGED

    // The changes of state alone, in order.
    std::vector<Event> Changes() const {
        std::vector<Event> changes;
        for (const Event& e : events)
            if (e.code == LVN_ITEMCHANGED)
                changes.push_back(e);
        return changes;
    }
    std::vector<Event> Of(UINT code) const {
        std::vector<Event> found;
        for (const Event& e : events)
            if (e.code == code)
                found.push_back(e);
        return found;
    }
    void Clear() {
        events.clear();
        keys.clear();
        countsAtDelete.clear();
        clickedColumns.clear();
    }

protected:
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, kQueue, queueList); }
    void OnList(NMHDR* header, LRESULT* result) {
        const int id = static_cast<int>(header->idFrom);
        switch (header->code) {
        case LVN_ITEMCHANGING:
        case LVN_ITEMCHANGED:
        case LVN_INSERTITEM:
        case LVN_DELETEITEM:
        case LVN_DELETEALLITEMS: {
            const auto* info = reinterpret_cast<NMLISTVIEW*>(header);
            EXPECT_EQ(header->hwndFrom, ::GetDlgItem(m_hWnd, id));
            if (header->code == LVN_ITEMCHANGED || header->code == LVN_ITEMCHANGING) {
                EXPECT_EQ(info->uChanged, LVIF_STATE);
            }
            events.push_back(
                {id, header->code, info->iItem, info->uOldState, info->uNewState, info->lParam});
            if (header->code == LVN_ITEMCHANGING && info->iItem == refuseItem)
                *result = TRUE;
            if (header->code == LVN_DELETEITEM)
                countsAtDelete.push_back(
                    static_cast<int>(::SendMessageW(header->hwndFrom, LVM_GETITEMCOUNT, 0, 0)));
            if (header->code == LVN_DELETEALLITEMS)
                *result = deleteAllAnswer;
            if (header->code == LVN_ITEMCHANGED && whenChanged)
                whenChanged(*info);
            break;
        }
        case NM_CLICK:
        case NM_DBLCLK:
        case NM_RCLICK:
        case LVN_ITEMACTIVATE: {
            const auto* info = reinterpret_cast<NMITEMACTIVATE*>(header);
            events.push_back({id, header->code, info->iItem, 0, 0, info->lParam});
            break;
        }
        case LVN_KEYDOWN:
            keys.push_back(reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey);
            break;
        case LVN_COLUMNCLICK:
            clickedColumns.push_back(reinterpret_cast<NMLISTVIEW*>(header)->iSubItem);
            break;
        default:
            events.push_back({id, header->code, -1});
            break;
        }
    }
    void OnGo() { ++goes; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(QueueDlg, CDialog)
ON_NOTIFY(LVN_ITEMCHANGING, kQueue, OnList)
ON_NOTIFY(LVN_ITEMCHANGED, kQueue, OnList)
ON_NOTIFY(LVN_INSERTITEM, kQueue, OnList)
ON_NOTIFY(LVN_DELETEITEM, kQueue, OnList)
ON_NOTIFY(LVN_DELETEALLITEMS, kQueue, OnList)
ON_NOTIFY(LVN_KEYDOWN, kQueue, OnList)
ON_NOTIFY(LVN_ITEMACTIVATE, kQueue, OnList)
ON_NOTIFY(LVN_COLUMNCLICK, kQueue, OnList)
ON_NOTIFY(NM_CLICK, kQueue, OnList)
ON_NOTIFY(NM_DBLCLK, kQueue, OnList)
ON_NOTIFY(NM_RCLICK, kQueue, OnList)
ON_NOTIFY(LVN_ITEMCHANGED, kMany, OnList)
ON_NOTIFY(LVN_COLUMNCLICK, kMany, OnList)
ON_NOTIFY(NM_CLICK, kMany, OnList)
ON_BN_CLICKED(kGo, OnGo)
END_MESSAGE_MAP()

std::u16string Name(int i) {
    const std::string text = "photo" + std::to_string(i) + ".jpg";
    return std::u16string(text.begin(), text.end());
}

// Fills a list with `count` entries "photoN.jpg" / "waiting", each with N * 10 as its value.
void Fill(CListCtrl& list, int count) {
    for (int i = 0; i < count; ++i) {
        const std::u16string name = Name(i);
        ASSERT_EQ(list.InsertItem(LVIF_TEXT | LVIF_PARAM, i, name.c_str(), 0, 0, 0, i * 10), i);
        ASSERT_TRUE(list.SetItemText(i, 1, u"waiting"));
    }
}

RECT ItemRect(HWND list, int item, int code = LVIR_BOUNDS) {
    RECT rect{};
    rect.left = code;
    EXPECT_TRUE(SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item),
                             reinterpret_cast<LPARAM>(&rect)));
    return rect;
}

// A click (or double click) at a point of the list's client area, on whatever part of the list
// lies there.
void ClickAt(HWND list, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
             Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    QWidget* widget = list->widget;
    QWidget* target = widget->childAt(at);
    ASSERT_NE(target, nullptr);
    const QPoint inside = target->mapFrom(widget, at);
    QTest::mouseClick(target, button, modifiers, inside);
    if (twice) { // the second press comes as a double click
        QTest::mouseDClick(target, button, modifiers, inside);
        QTest::mouseRelease(target, button, modifiers, inside);
    }
}

// A click on an item's second column, which only a full-row selection counts as the item.
void ClickItem(HWND list, int item, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton, bool twice = false) {
    const RECT label = ItemRect(list, item, LVIR_LABEL);
    ClickAt(list, QPoint(label.right + 10, (label.top + label.bottom) / 2), modifiers, button,
            twice);
}

std::vector<int> Selected(const CListCtrl& list) {
    std::vector<int> items;
    for (POSITION at = list.GetFirstSelectedItemPosition(); at;)
        items.push_back(list.GetNextSelectedItem(at));
    return items;
}

class ListView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(kTemplate));
        ShowWindow(dialog.m_hWnd, SW_SHOW);
        queue = ::GetDlgItem(dialog.m_hWnd, kQueue);
        many = ::GetDlgItem(dialog.m_hWnd, kMany);
        ASSERT_TRUE(queue && many);
        ASSERT_EQ(list.m_hWnd, queue);
        several.Attach(many);
        for (CListCtrl* each : {&list, &several}) {
            EXPECT_EQ(each->InsertColumn(0, u"File", LVCFMT_LEFT, 90), 0);
            EXPECT_EQ(each->InsertColumn(1, u"State", LVCFMT_LEFT, 120), 1);
        }
        list.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
        several.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    }
    void TearDown() override {
        several.Detach();
        dialog.DestroyWindow();
    }

    QueueDlg dialog;
    HWND queue = nullptr, many = nullptr;
    CListCtrl& list = dialog.queueList;
    CListCtrl several;
};

TEST_F(ListView, ItemsSubItemsAndValuesRoundTrip) {
    struct Case {
        int at;
        const char16_t* text;
        LPARAM param;
        int index; // where it went
    };
    const Case cases[] = {
        {0, u"b.jpg", 2, 0},
        {5, u"d.jpg", 4, 1}, // past the end: appended
        {0, u"a.jpg", 1, 0},
        {2, u"c.jpg", 3, 2},
    };
    for (const Case& c : cases) {
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.iItem = c.at;
        item.pszText = const_cast<WCHAR*>(c.text);
        item.lParam = c.param;
        EXPECT_EQ(SendMessageW(queue, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)),
                  c.index);
    }
    EXPECT_EQ(dialog.Of(LVN_INSERTITEM).size(), 4u);
    EXPECT_EQ(dialog.Of(LVN_INSERTITEM).back(), (Event{kQueue, LVN_INSERTITEM, 2, 0, 0, 3}));
    ASSERT_EQ(list.GetItemCount(), 4);
    const char16_t* order[] = {u"a.jpg", u"b.jpg", u"c.jpg", u"d.jpg"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.GetItemText(i, 0), CString(order[i]));
        EXPECT_EQ(list.GetItemData(i), static_cast<DWORD_PTR>(i + 1));
        EXPECT_EQ(list.GetItemText(i, 1), CString(u"")); // no sub-item text yet
    }

    // Sub-items, as the queue shows a state beside each file.
    EXPECT_TRUE(list.SetItemText(1, 1, u"enlarging — tile 3 of 12"));
    EXPECT_TRUE(list.SetItemText(3, 1, u"done in 4.2 s"));
    EXPECT_EQ(list.GetItemText(1, 1), CString(u"enlarging — tile 3 of 12"));
    EXPECT_EQ(list.GetItemText(3, 1), CString(u"done in 4.2 s"));
    EXPECT_EQ(list.GetItemText(1, 0), CString(u"b.jpg"));
    // A text longer than the wrapper's first buffer comes back whole.
    const std::u16string reason = u"failed: " + std::u16string(600, u'x');
    EXPECT_TRUE(list.SetItemText(2, 1, reason.c_str()));
    EXPECT_EQ(list.GetItemText(2, 1), CString(reason));
    // A small buffer takes what fits and a terminator.
    WCHAR small[4] = {u'?', u'?', u'?', u'?'};
    EXPECT_EQ(list.GetItemText(3, 1, small, 4), 3);
    EXPECT_EQ(std::u16string(small), u"don");

    // The value and the text through LVM_SETITEMW and LVM_GETITEMW.
    EXPECT_TRUE(list.SetItemData(0, 0xABCDEF));
    EXPECT_EQ(list.GetItemData(0), 0xABCDEFu);
    LVITEMW set{};
    set.mask = LVIF_TEXT;
    set.iItem = 0;
    set.iSubItem = 1;
    set.pszText = const_cast<WCHAR*>(u"skipped: too small");
    EXPECT_TRUE(list.SetItem(&set));
    WCHAR buffer[64] = {};
    LVITEMW got{};
    got.mask = LVIF_TEXT | LVIF_PARAM;
    got.iItem = 0;
    got.iSubItem = 1;
    got.pszText = buffer;
    got.cchTextMax = 64;
    EXPECT_TRUE(list.GetItem(&got));
    EXPECT_EQ(std::u16string(buffer), u"skipped: too small");
    EXPECT_EQ(got.lParam, 0xABCDEF);

    // What names no item fails and changes nothing.
    EXPECT_EQ(list.InsertItem(-1, u"x"), -1);
    LVITEMW subItem{};
    subItem.mask = LVIF_TEXT;
    subItem.iSubItem = 1;
    subItem.pszText = const_cast<WCHAR*>(u"x");
    EXPECT_EQ(list.InsertItem(&subItem), -1);
    EXPECT_EQ(SendMessageW(queue, LVM_INSERTITEMW, 0, 0), -1);
    EXPECT_FALSE(list.SetItemText(4, 0, u"x"));
    EXPECT_FALSE(list.SetItemData(-1, 1));
    EXPECT_EQ(list.GetItemText(9, 0), CString(u""));
    EXPECT_EQ(list.GetItemCount(), 4);
}

TEST_F(ListView, DeletingTellsTheParentWhileTheItemIsThere) {
    Fill(list, 5);
    list.SetItemState(2, kBoth, kBoth);
    dialog.Clear();
    EXPECT_TRUE(list.DeleteItem(2));
    EXPECT_EQ(dialog.events, (std::vector<Event>{{kQueue, LVN_DELETEITEM, 2, 0, 0, 20}}));
    EXPECT_EQ(dialog.countsAtDelete, std::vector<int>{5});
    EXPECT_EQ(list.GetItemCount(), 4);
    EXPECT_EQ(list.GetItemText(2, 0), CString(Name(3)));
    // The chosen item's states went with it; none other was chosen in its place.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), -1);
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), -1);
    EXPECT_FALSE(list.DeleteItem(4));
    EXPECT_FALSE(list.DeleteItem(-1));
    EXPECT_EQ(list.GetItemCount(), 4);

    struct Case {
        const char* name;
        LRESULT answer;          // to LVN_DELETEALLITEMS
        std::vector<int> counts; // what each LVN_DELETEITEM saw
    };
    const Case cases[] = {{"each item told", 0, {3, 3, 3}}, {"spared", 1, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.DeleteAllItems();
        Fill(list, 3);
        dialog.Clear();
        dialog.deleteAllAnswer = c.answer;
        EXPECT_TRUE(list.DeleteAllItems());
        ASSERT_FALSE(dialog.events.empty());
        EXPECT_EQ(dialog.events[0], (Event{kQueue, LVN_DELETEALLITEMS, -1}));
        EXPECT_EQ(dialog.countsAtDelete, c.counts);
        EXPECT_EQ(list.GetItemCount(), 0);
    }
}

TEST_F(ListView, StatesSetByMessageAreToldWithBeforeAndAfter) {
    Fill(list, 6);
    struct Step {
        const char* name;
        int item;
        UINT state, mask;
        std::vector<Event> told;
    };
    const Step steps[] = {
        {"choose 2", 2, kBoth, kBoth, {Changed(kQueue, 2, 0, kBoth, 20)}},
        {"the same again tells nothing", 2, kBoth, kBoth, {}},
        {"a single selection moves, the old item first",
         5,
         kBoth,
         kBoth,
         {Changed(kQueue, 2, kBoth, 0, 20), Changed(kQueue, 5, 0, kBoth, 50)}},
        {"focus alone moves the focus only",
         1,
         LVIS_FOCUSED,
         LVIS_FOCUSED,
         {Changed(kQueue, 5, kBoth, LVIS_SELECTED, 50), Changed(kQueue, 1, 0, LVIS_FOCUSED, 10)}},
        {"every item deselected", -1, 0, LVIS_SELECTED, {Changed(kQueue, 5, LVIS_SELECTED, 0, 50)}},
        {"every item cannot be chosen in a single selection", -1, LVIS_SELECTED, LVIS_SELECTED, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        dialog.Clear();
        EXPECT_TRUE(list.SetItemState(step.item, step.state, step.mask));
        EXPECT_EQ(dialog.Changes(), step.told);
        // Each change was asked first.
        EXPECT_EQ(dialog.Of(LVN_ITEMCHANGING).size(), step.told.size());
    }
    EXPECT_EQ(list.GetItemState(1, kBoth), LVIS_FOCUSED);
    EXPECT_EQ(list.GetItemState(5, kBoth), 0u);
    EXPECT_EQ(list.GetSelectedCount(), 0);
    EXPECT_FALSE(list.SetItemState(6, kBoth, kBoth));

    // A nonzero answer to LVN_ITEMCHANGING keeps the item as it was.
    dialog.refuseItem = 3;
    dialog.Clear();
    list.SetItemState(3, kBoth, kBoth);
    EXPECT_EQ(list.GetItemState(3, kBoth), 0u);
    // The focus left 1 for it all the same: that change was asked apart.
    EXPECT_EQ(dialog.Changes(), (std::vector<Event>{Changed(kQueue, 1, LVIS_FOCUSED, 0, 10)}));
    EXPECT_EQ(dialog.Of(LVN_ITEMCHANGING).size(), 2u);

    // In a list of several selections every item can be chosen at once.
    Fill(several, 4);
    several.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(Selected(several), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(ListView, AClickAndTheArrowKeysChooseAndTell) {
    QWidget* window = dialog.m_hWnd->widget;
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Fill(list, 8);
    dialog.Clear();
    ClickItem(queue, 3);
    EXPECT_EQ(dialog.events, (std::vector<Event>{{kQueue, LVN_ITEMCHANGING, 3, 0, kBoth, 30},
                                                 Changed(kQueue, 3, 0, kBoth, 30),
                                                 {kQueue, NM_CLICK, 3, 0, 0, 30}}));
    EXPECT_EQ(GetFocus(), queue);
    dialog.Clear();
    QTest::keyClick(queue->widget, Qt::Key_Down);
    EXPECT_EQ(dialog.keys, std::vector<WORD>{VK_DOWN});
    EXPECT_EQ(dialog.Changes(), (std::vector<Event>{Changed(kQueue, 3, kBoth, 0, 30),
                                                    Changed(kQueue, 4, 0, kBoth, 40)}));

    const int page = list.GetCountPerPage();
    ASSERT_GT(page, 2);
    struct Case {
        const char* name;
        int from;
        Qt::Key key;
        int to;
    };
    const Case cases[] = {
        {"up", 4, Qt::Key_Up, 3},
        {"up at the top stays", 0, Qt::Key_Up, 0},
        {"down at the bottom stays", 7, Qt::Key_Down, 7},
        {"home", 5, Qt::Key_Home, 0},
        {"end", 2, Qt::Key_End, 7},
        {"page down goes to the page's last row", 0, Qt::Key_PageDown, std::min(7, page - 1)},
        {"page up from the end", 7, Qt::Key_PageUp, std::max(0, 7 - (page - 1))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.SetItemState(c.from, kBoth, kBoth);
        list.EnsureVisible(c.from, FALSE);
        QTest::keyClick(queue->widget, c.key);
        EXPECT_EQ(Selected(list), std::vector<int>{c.to});
        EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), c.to);
    }

    // Beside every item a click chooses nothing; the focus stays.
    list.SetItemState(1, kBoth, kBoth);
    dialog.Clear();
    const RECT last = ItemRect(queue, 7);
    ClickAt(queue, QPoint(20, last.bottom + 5));
    EXPECT_EQ(dialog.Changes(), (std::vector<Event>{Changed(kQueue, 1, kBoth, LVIS_FOCUSED, 10)}));
    EXPECT_EQ(dialog.Of(NM_CLICK), (std::vector<Event>{{kQueue, NM_CLICK, -1}}));

    // A double click chooses and tells; Delete is named to the parent.
    dialog.Clear();
    ClickItem(queue, 6, Qt::NoModifier, Qt::LeftButton, true);
    EXPECT_EQ(dialog.Of(NM_CLICK), (std::vector<Event>{{kQueue, NM_CLICK, 6, 0, 0, 60}}));
    EXPECT_EQ(dialog.Of(NM_DBLCLK), (std::vector<Event>{{kQueue, NM_DBLCLK, 6, 0, 0, 60}}));
    EXPECT_EQ(dialog.Of(LVN_ITEMACTIVATE),
              (std::vector<Event>{{kQueue, LVN_ITEMACTIVATE, 6, 0, 0, 60}}));
    EXPECT_EQ(Selected(list), std::vector<int>{6});
    QTest::keyClick(queue->widget, Qt::Key_Delete);
    EXPECT_EQ(dialog.keys.back(), VK_DELETE);
    EXPECT_EQ(list.GetItemCount(), 8); // the parent decides what Delete does
    // A right click chooses the item under it too.
    ClickItem(queue, 2, Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    EXPECT_EQ(dialog.Of(NM_RCLICK), (std::vector<Event>{{kQueue, NM_RCLICK, 2, 0, 0, 20}}));
}

TEST_F(ListView, OneSelectionOrSeveral) {
    Fill(list, 6);
    Fill(several, 6);
    struct Case {
        const char* name;
        std::vector<int> single, many; // chosen after the gesture in each list
        std::function<void(HWND)> gesture;
    };
    const Case cases[] = {
        {"Shift and Down extend",
         {3},
         {2, 3},
         [](HWND w) {
             ClickItem(w, 2);
             QTest::keyClick(w->widget, Qt::Key_Down, Qt::ShiftModifier);
         }},
        {"Ctrl and a click add",
         {4},
         {1, 4},
         [](HWND w) {
             ClickItem(w, 1);
             ClickItem(w, 4, Qt::ControlModifier);
         }},
        {"Shift and a click take the range",
         {5},
         {2, 3, 4, 5},
         [](HWND w) {
             ClickItem(w, 2);
             ClickItem(w, 5, Qt::ShiftModifier);
         }},
        {"Ctrl and a click take one away",
         {0},
         {1},
         [](HWND w) {
             ClickItem(w, 0);
             ClickItem(w, 1, Qt::ShiftModifier);
             ClickItem(w, 0, Qt::ControlModifier);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.gesture(queue);
        c.gesture(many);
        EXPECT_EQ(Selected(list), c.single);
        EXPECT_EQ(list.GetSelectedCount(), 1);
        EXPECT_EQ(Selected(several), c.many);
        EXPECT_EQ(several.GetSelectedCount(), static_cast<int>(c.many.size()));
    }
    // Without LVS_EX_FULLROWSELECT only the first column is the item.
    several.SetExtendedStyle(0);
    several.SetItemState(-1, 0, LVIS_SELECTED);
    ClickItem(many, 3);
    EXPECT_EQ(Selected(several), std::vector<int>{});
    const RECT label = ItemRect(many, 3, LVIR_LABEL);
    ClickAt(many, QPoint(label.left + 10, (label.top + label.bottom) / 2));
    EXPECT_EQ(Selected(several), std::vector<int>{3});
}

TEST_F(ListView, NextItemFindsItemsByState) {
    Fill(several, 6);
    several.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    several.SetItemState(3, kBoth, kBoth);
    several.SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    struct Case {
        int start;
        UINT flags;
        int found;
    };
    const Case cases[] = {
        {-1, LVNI_ALL, 0},
        {0, LVNI_ALL, 1},
        {5, LVNI_ALL, -1},
        {-1, LVNI_SELECTED, 1},
        {1, LVNI_SELECTED, 3},
        {3, LVNI_SELECTED, 4},
        {4, LVNI_SELECTED, -1},
        {-1, LVNI_FOCUSED, 3},
        {3, LVNI_FOCUSED, -1},
        {-1, LVNI_SELECTED | LVNI_FOCUSED, 3},
        {5, LVNI_SELECTED | LVNI_ABOVE, 4},
        {3, LVNI_SELECTED | LVNI_ABOVE, 1},
        {-1, LVNI_ABOVE, -1},
        {2, LVNI_BELOW, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.flags));
        EXPECT_EQ(several.GetNextItem(c.start, static_cast<int>(c.flags)), c.found);
    }
    EXPECT_EQ(Selected(several), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(Selected(list), std::vector<int>{});
}

TEST_F(ListView, EnsureVisibleScrollsALongList) {
    Fill(list, 100);
    RECT client{};
    GetClientRect(queue, &client);
    const RECT first = ItemRect(queue, 0);
    EXPECT_EQ(list.GetTopIndex(), 0);
    const RECT far = ItemRect(queue, 80);
    EXPECT_GT(far.top, client.bottom); // out of sight below

    EXPECT_TRUE(list.EnsureVisible(80, FALSE));
    EXPECT_GT(list.GetTopIndex(), 0);
    const RECT shown = ItemRect(queue, 80);
    EXPECT_GE(shown.top, first.top); // below the header
    EXPECT_LE(shown.bottom, client.bottom);
    // Already in sight: nothing moves.
    const int top = list.GetTopIndex();
    EXPECT_TRUE(list.EnsureVisible(80, FALSE));
    EXPECT_TRUE(list.EnsureVisible(top, FALSE));
    EXPECT_EQ(list.GetTopIndex(), top);
    EXPECT_TRUE(list.EnsureVisible(0, TRUE));
    EXPECT_EQ(list.GetTopIndex(), 0);
    EXPECT_FALSE(list.EnsureVisible(100, FALSE));

    // Moving the selection with the keys keeps it in sight, and setting it does not scroll.
    list.SetItemState(50, kBoth, kBoth);
    EXPECT_EQ(list.GetTopIndex(), 0);
    QTest::keyClick(queue->widget, Qt::Key_Down);
    const RECT moved = ItemRect(queue, 51);
    EXPECT_GE(moved.top, first.top);
    EXPECT_LE(moved.bottom, client.bottom);
    // The rectangle and the hit test agree.
    EXPECT_EQ(list.HitTest(POINT{(moved.left + moved.right) / 2, (moved.top + moved.bottom) / 2}),
              51);
    UINT flags = 0;
    EXPECT_EQ(list.HitTest(POINT{5, client.bottom + 50}, &flags), -1);
    EXPECT_NE(flags & (LVHT_NOWHERE | LVHT_BELOW), 0u);
}

TEST_F(ListView, ColumnsTheirWidthsAndTheirClicks) {
    Fill(list, 3);
    EXPECT_EQ(list.GetColumnWidth(0), 90);
    EXPECT_TRUE(list.SetColumnWidth(1, 40));
    EXPECT_EQ(list.GetColumnWidth(1), 40);
    list.SetItemText(1, 1, u"enlarging — tile 10 of 120 and a little more");
    EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE));
    const int fitted = list.GetColumnWidth(1);
    EXPECT_GT(fitted, 40);
    list.SetItemText(1, 1, u"done");
    EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE));
    EXPECT_LT(list.GetColumnWidth(1), fitted);
    // The last column takes what is left of the width.
    EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    RECT client{};
    GetClientRect(queue, &client);
    const RECT row = ItemRect(queue, 0);
    EXPECT_GE(row.right, client.right - 8); // to the frame
    EXPECT_FALSE(list.SetColumnWidth(2, 10));
    EXPECT_EQ(list.GetColumnWidth(2), 0);
    // In a list too long for its height the last column stops at the vertical scroll bar, though
    // Qt has not placed it yet: no horizontal bar takes a row of the page.
    const int page = list.GetCountPerPage();
    Fill(several, 100);
    EXPECT_TRUE(several.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    QCoreApplication::processEvents();
    EXPECT_EQ(several.GetCountPerPage(), page);
    RECT wide{};
    GetClientRect(many, &wide);
    EXPECT_LT(ItemRect(many, 0).right, wide.right - 8);

    // A column put between keeps the sub-items with their own columns.
    EXPECT_EQ(list.InsertColumn(1, u"Size", LVCFMT_RIGHT, 50), 1);
    EXPECT_EQ(list.GetItemText(1, 2), CString(u"done"));
    EXPECT_EQ(list.GetItemText(1, 1), CString(u""));
    EXPECT_EQ(list.GetItemText(1, 0), CString(Name(1)));
    WCHAR title[16] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_FMT | LVCF_WIDTH;
    column.pszText = title;
    column.cchTextMax = 16;
    EXPECT_TRUE(SendMessageW(queue, LVM_GETCOLUMNW, 1, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::u16string(title), u"Size");
    EXPECT_EQ(column.fmt, LVCFMT_RIGHT);
    EXPECT_EQ(column.cx, 50);
    EXPECT_TRUE(list.DeleteColumn(1));
    EXPECT_EQ(list.GetItemText(1, 1), CString(u"done"));

    // A header with LVS_NOSORTHEADER is no button; without it a click on a title is told.
    for (HWND w : {queue, many}) {
        auto* view = w->widget;
        QWidget* header = view->childAt(QPoint(20, 5));
        ASSERT_NE(header, nullptr);
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier,
                          header->mapFrom(view, QPoint(20, 5)));
    }
    EXPECT_EQ(dialog.clickedColumns, std::vector<int>{0});
}

TEST_F(ListView, WithoutAHeaderTheRowsStartAtTheTop) {
    struct Case {
        const char* name;
        DWORD style;
        bool header;
    };
    const Case cases[] = {{"header", LVS_REPORT, true},
                          {"none", LVS_REPORT | LVS_NOCOLUMNHEADER, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND made = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | c.style, 0, 0,
                                    200, 150, dialog.m_hWnd, nullptr, nullptr, nullptr);
        ASSERT_NE(made, nullptr);
        CListCtrl plain;
        plain.Attach(made);
        plain.InsertColumn(0, u"File");
        plain.InsertItem(0, u"a.jpg");
        const RECT row = ItemRect(made, 0);
        EXPECT_EQ(row.top > 0, c.header) << row.top; // no frame without WS_BORDER
        EXPECT_EQ(plain.HitTest(POINT{10, 2}), c.header ? -1 : 0);
        plain.Detach();
        DestroyWindow(made);
    }
}

TEST_F(ListView, DisabledListTakesNoClicksNorKeys) {
    Fill(list, 5);
    list.SetItemState(1, kBoth, kBoth);
    list.EnableWindow(FALSE);
    EXPECT_FALSE(IsWindowEnabled(queue));
    dialog.Clear();
    ClickItem(queue, 3);
    QTest::keyClick(queue->widget, Qt::Key_Down);
    EXPECT_TRUE(dialog.events.empty());
    EXPECT_TRUE(dialog.keys.empty());
    EXPECT_EQ(Selected(list), std::vector<int>{1});
    // The program may still choose, and the user again once it is enabled.
    list.SetItemState(2, kBoth, kBoth);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    list.EnableWindow(TRUE);
    ClickItem(queue, 3);
    EXPECT_EQ(Selected(list), std::vector<int>{3});
}

TEST_F(ListView, TheParentMayChangeTheListWhileItIsTold) {
    Fill(list, 6);
    list.SetItemState(2, kBoth, kBoth);
    // It keeps its choice by choosing the old item again: one item stays chosen.
    dialog.whenChanged = [this](const NMLISTVIEW& change) {
        if (change.iItem == 2 && !(change.uNewState & LVIS_SELECTED))
            list.SetItemState(2, kBoth, kBoth);
    };
    ClickItem(queue, 4);
    EXPECT_EQ(Selected(list), std::vector<int>{2});
    EXPECT_EQ(list.GetNextItem(-1, LVNI_FOCUSED), 2);
    QTest::keyClick(queue->widget, Qt::Key_End);
    EXPECT_EQ(Selected(list), std::vector<int>{2});

    // It removes the entry that was chosen.
    dialog.whenChanged = [this](const NMLISTVIEW& change) {
        if (change.uNewState & LVIS_SELECTED)
            list.DeleteItem(change.iItem);
    };
    ClickItem(queue, 3); // 2 loses its states first, then 3 is chosen and removed
    EXPECT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.GetItemText(3, 0), CString(Name(4)));
    EXPECT_EQ(Selected(list), std::vector<int>{});
    dialog.whenChanged = [this](const NMLISTVIEW& change) {
        if (change.uNewState & LVIS_SELECTED)
            list.DeleteAllItems();
    };
    QTest::keyClick(queue->widget, Qt::Key_Down);
    EXPECT_EQ(list.GetItemCount(), 0);
    QTest::keyClick(queue->widget, Qt::Key_Down);

    // It destroys the list.
    Fill(list, 3);
    dialog.whenChanged = [this](const NMLISTVIEW&) { list.DestroyWindow(); };
    dialog.Clear();
    ClickItem(queue, 1);
    EXPECT_FALSE(IsWindow(queue));
    EXPECT_EQ(dialog.Changes().size(), 1u); // and nothing more from a list that is gone
    EXPECT_TRUE(dialog.Of(NM_CLICK).empty());
    dialog.whenChanged = nullptr;
}

TEST_F(ListView, EnterBelongsToTheDialog) {
    Fill(list, 3);
    SetFocus(queue);
    QTest::keyClick(queue->widget, Qt::Key_Return);
    EXPECT_EQ(dialog.goes, 1);
    EXPECT_EQ(dialog.keys, std::vector<WORD>{}); // the dialog took it
    QTest::keyClick(queue->widget, Qt::Key_Down);
    EXPECT_EQ(dialog.keys, std::vector<WORD>{VK_DOWN});
    // Typing a name's first letters goes to it.
    list.SetItemText(2, 0, u"zebra.png");
    QTest::keyClicks(queue->widget, "ze");
    EXPECT_EQ(Selected(list), std::vector<int>{2});
}

} // namespace
