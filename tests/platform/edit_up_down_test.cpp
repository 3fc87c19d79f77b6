// Edits and up-down controls in a dialog from a template: text and its notifications, digits
// only, the limit, the selection, read-only; the spin's range, wrapping, its questions to the
// parent and its buddy; Enter in an edit; enabling. Input is typed and clicked as a user would;
// what happened is read through the controls' messages and the parent's notifications.
#include "platform/dialog_template_writer.h"
#include "platform/mfc.h"
#include "platform/ui/window_impl.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <string>
#include <vector>

namespace {

// Builds a dialog template in memory, registers it as a resource during static initialisation, and
// gives each test a fresh dialog made from it. Tests act through Qt key and mouse events or window
// messages; the dialog's handlers append what reaches them to public vectors, which the tests then
// compare along with the controls' own answers. Setting text or a position notifies the parent
// too, so a test calls Clear() between its setup and the input it wants to observe. The edits and
// spins work in pairs, so the order of the template's items is part of what is tested.
constexpr UINT kTemplate = 931;
enum : int {
    kEdit = 200,       // with the spin below as its buddy
    kSpin = 201,       // UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS
    kNumber = 202,     // ES_NUMBER
    kFactor = 203,     // stepped by the parent, as the window's size box is
    kFactorSpin = 204, // no UDS_SETBUDDYINT
    kGo = 300,         // the default push button
};
// The edit's rectangle in the template, before the spin takes its right end.
constexpr short kEditX = 10, kEditY = 10, kEditCx = 60, kEditCy = 14, kSpinCx = 11;

// The words are built on the first call and kept in a function-local static, so the data pointer
// given to RegisterResource stays valid after the call and the initialiser of `registered` can use
// it whatever else has been initialised.
const std::vector<WORD>& Template() {
    static const std::vector<WORD> words = [] {
        TemplateHeader header;
        header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
        header.cx = 160;
        header.cy = 100;
        header.title = u"Size";
        header.pointSize = 9;
        header.weight = 400;
        header.face = u"Segoe UI";
        const DWORD child = WS_CHILD | WS_VISIBLE;
        const DWORD edit = child | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
        // Order matters here. UDS_AUTOBUDDY takes the control just before the spin as its buddy,
        // so each spin must directly follow its edit. The same order gives the Tab sequence kEdit,
        // kNumber, kFactor, since the spins carry no WS_TABSTOP. kFactor names its class by string
        // where the other edits use the atom, so both ways of naming a class are created.
        const TemplateItem items[] = {
            {edit, 0, kEditX, kEditY, kEditCx, kEditCy, kEdit, kEditAtom, u"", u""},
            {child | UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0,
             kSpinCx, 14, kSpin, 0, u"msctls_updown32", u""},
            {edit | ES_NUMBER, 0, 10, 30, 60, 14, kNumber, kEditAtom, u"", u""},
            {edit, 0, 10, 50, 40, 14, kFactor, 0, u"EDIT", u"1"},
            {child | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 0, 0, 0, kSpinCx, 14,
             kFactorSpin, 0, u"msctls_updown32", u""},
            {child | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 10, 75, 40, 14, kGo, kButtonAtom, u"",
             u"Go"},
            {child | WS_TABSTOP, 0, 60, 75, 40, 14, IDCANCEL, kButtonAtom, u"", u"Cancel"},
        };
        std::vector<WORD> w;
        // The header carries the item count, so it has to match the number of items appended after
        // it.
        AppendDialogHeader(w, TemplateForm::Extended, header, std::size(items));
        for (const TemplateItem& item : items)
            AppendDialogItem(w, TemplateForm::Extended, item);
        return w;
    }();
    return words;
}

// Initialising this constant is what registers the template, before main runs and so before any
// fixture calls Create. The size is in bytes, hence two for each WORD.
const bool registered =
    RegisterResource(RT_DIALOG_ID, kTemplate, Template().data(), Template().size() * 2);

// One UDN_DELTAPOS as the parent saw it: the position before the step and the change proposed.
// {kSpin, 40, +1} is a request to go from 40 to 41, whether or not it was granted.
struct Delta {
    int id, pos, delta;
    bool operator==(const Delta& o) const { return id == o.id && pos == o.pos && delta == o.delta; }
};
// One scroll notification. The position travels in 16 bits, so a negative one is compared in its
// wrapped form: -5 is held as 65531.
struct Scroll {
    WORD code;
    WORD pos;
    HWND from;
    bool operator==(const Scroll& o) const {
        return code == o.code && pos == o.pos && from == o.from;
    }
};

// Widening char by char is enough because std::to_string yields just ASCII digits and a minus sign
// for an int.
std::u16string Digits(int value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Steps of one half from 1 up, as the window's factor box does.
std::u16string FactorText(int halves) {
    // Counting in halves keeps the value an integer: 3 gives 3 / 2 = 1 with a remainder, so "1.5",
    // and 4 gives "2" with no trailing ".0".
    std::string text = std::to_string(halves / 2) + (halves % 2 ? ".5" : "");
    return std::u16string(text.begin(), text.end());
}

// A dialog that records instead of acting. The notification handlers fill the vectors below, and
// the tests read them directly; `refuse` and `factorHalves` are the state that changes how it
// answers a spin.
class SizeBoxDlg : public CDialog {
public:
    SizeBoxDlg() : CDialog(kTemplate) {}
    std::vector<std::pair<int, WORD>> commands; // id, notification
    std::vector<Delta> deltas;
    std::vector<Scroll> scrolls;
    std::vector<Scroll> sideways; // WM_HSCROLL
    std::vector<std::string> log;
    std::vector<WPARAM> offeredKeys; // what PreTranslateMessage saw
    // Set by a test to make OnDeltaPos answer 1, which vetoes the step.
    bool refuse = false;
    // Two halves, the "1" that the template puts in kFactor; the two must agree or the first step
    // would start from a value the user does not see.
    int factorHalves = 2;
    int factorChanges = 0;

    int Count(int id, WORD code) const {
        return static_cast<int>(
            std::count(commands.begin(), commands.end(), std::pair<int, WORD>(id, code)));
    }
    // Empties the records but leaves `refuse` and `factorHalves` alone, as they are the dialog's
    // state and not a log. A test may therefore clear in the middle of a sequence of factor steps.
    void Clear() {
        commands.clear();
        deltas.clear();
        scrolls.clear();
        sideways.clear();
        log.clear();
        offeredKeys.clear();
        factorChanges = 0;
    }
    // Records wParam, which is the virtual key for a key message, and returns FALSE so that the
    // message goes on to normal dialog handling. Returning TRUE would swallow Enter and Esc before
    // they reach OnGo and OnCancel.
    BOOL PreTranslateMessage(MSG* message) override {
        offeredKeys.push_back(message->wParam);
        return FALSE;
    }

protected:
    // Sees a command before the message map does: the low word is the control's id, the high word
    // its notification code. Passing it on to CDialog is what lets OnFactorChange and OnGo run
    // afterwards.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.emplace_back(LOWORD(wParam), HIWORD(wParam));
        return CDialog::OnCommand(wParam, lParam);
    }
    // The position is the one before the step, so a refused step shows the same value again on the
    // next press.
    void OnDeltaPos(NMHDR* header, LRESULT* result) {
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        deltas.push_back({static_cast<int>(header->idFrom), change->iPos, change->iDelta});
        *result = refuse ? 1 : 0;
    }
    // The parent steps the text itself and keeps the spin where it is.
    void OnFactorDeltaPos(NMHDR* header, LRESULT* result) {
        auto* change = reinterpret_cast<NMUPDOWN*>(header);
        deltas.push_back({static_cast<int>(header->idFrom), change->iPos, change->iDelta});
        // Just the sign of the change is used, so one press is one half whatever the spin's
        // increment. The floor of 2 halves keeps the factor at 1 or more; from 2, an upward press
        // gives 3 and the text "1.5".
        factorHalves = std::max(2, factorHalves + (change->iDelta > 0 ? 1 : -1));
        // Setting the text sends EN_CHANGE, so OnFactorChange has already counted this step by the
        // time the spin gets its answer.
        SetDlgItemText(kFactor, FactorText(factorHalves).c_str());
        *result = 1;
    }
    void OnFactorChange() { ++factorChanges; }
    // The sender's handle is kept so that a test can tell which spin scrolled; a message with no
    // control behind it is recorded as null.
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
        scrolls.push_back(
            {static_cast<WORD>(code), static_cast<WORD>(pos), bar ? bar->m_hWnd : nullptr});
    }
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar) {
        sideways.push_back(
            {static_cast<WORD>(code), static_cast<WORD>(pos), bar ? bar->m_hWnd : nullptr});
    }
    void OnGo() { log.push_back("go"); }
    // The base class is not called, so Esc or Cancel leaves the dialog open and the test can go on
    // reading its controls. TearDown destroys it.
    void OnCancel() override { log.push_back("cancel"); }
    DECLARE_MESSAGE_MAP()
};

// kFactor is the one edit with its own EN_CHANGE entry. Notifications from the others are read
// from what OnCommand recorded.
BEGIN_MESSAGE_MAP(SizeBoxDlg, CDialog)
ON_NOTIFY(UDN_DELTAPOS, kSpin, OnDeltaPos)
ON_NOTIFY(UDN_DELTAPOS, kFactorSpin, OnFactorDeltaPos)
ON_EN_CHANGE(kFactor, OnFactorChange)
ON_WM_VSCROLL()
ON_WM_HSCROLL()
ON_BN_CLICKED(kGo, OnGo)
END_MESSAGE_MAP()

std::u16string TextOf(HWND window) {
    // The buffer has one extra place for the terminator; the resize then cuts the string to the
    // count actually copied, which leaves the terminator out. An empty control gives a buffer of
    // one and ends as an empty string.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

// `error` goes along as lParam and tells a position read from the buddy from one that could not
// be. Leave it null when the test does not care.
int PosOf(HWND spin, BOOL* error = nullptr) {
    return static_cast<int>(SendMessageW(spin, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(error)));
}

// Window rectangles come in screen coordinates. Converting both corners to the dialog's client
// area makes them comparable with MapDialogRect's results and with the coordinates given to
// CreateWindowExW.
RECT RectIn(HWND dialog, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return RECT{a.x, a.y, b.x, b.y};
}

// A click on the spin's upper (+1) or lower (-1) arrow.
void ClickArrow(HWND spin, int direction) {
    // Aims at the middle of one half: in a spin 20 pixels high, y is 5 for the upper arrow and 15
    // for the lower. This suits vertical spins; the horizontal test picks its own points.
    QWidget* widget = spin->widget;
    const QPoint at(widget->width() / 2,
                    direction > 0 ? widget->height() / 4 : widget->height() * 3 / 4);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

class EditUpDown : public ::testing::Test {
protected:
    // The order counts: the window must exist before its controls can be looked up, and the beeps
    // and records are emptied last, so that nothing from creation is counted against a test. A
    // failed ASSERT here keeps the test body from running with null handles.
    void SetUp() override {
        ASSERT_TRUE(dialog.Create(kTemplate));
        ShowWindow(dialog.m_hWnd, SW_SHOW);
        edit = ::GetDlgItem(dialog.m_hWnd, kEdit);
        spin = ::GetDlgItem(dialog.m_hWnd, kSpin);
        number = ::GetDlgItem(dialog.m_hWnd, kNumber);
        factor = ::GetDlgItem(dialog.m_hWnd, kFactor);
        factorSpin = ::GetDlgItem(dialog.m_hWnd, kFactorSpin);
        ASSERT_TRUE(edit && spin && number && factor && factorSpin);
        vtest::TakeBeeps();
        dialog.Clear();
    }
    void TearDown() override { dialog.DestroyWindow(); }

    SizeBoxDlg dialog;
    HWND edit = nullptr, spin = nullptr, number = nullptr, factor = nullptr, factorSpin = nullptr;
};

TEST_F(EditUpDown, TextSetAndTypedNotifiesEachChange) {
    EXPECT_EQ(TextOf(factor), u"1"); // the template's text
    EXPECT_TRUE(SetWindowTextW(edit, u"2.5"));
    EXPECT_EQ(TextOf(edit), u"2.5");
    EXPECT_EQ(GetWindowTextLengthW(edit), 3);
    // EN_UPDATE, then EN_CHANGE, for every WM_SETTEXT, even one that changes nothing.
    SetWindowTextW(edit, u"2.5");
    // The second pair is the point: setting "2.5" over "2.5" must notify just as the first call
    // did.
    const std::vector<std::pair<int, WORD>> twice{
        {kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}, {kEdit, EN_UPDATE}, {kEdit, EN_CHANGE}};
    EXPECT_EQ(dialog.commands, twice);
    dialog.Clear();
    // Each key the user types is a change; the caret went to the start with WM_SETTEXT.
    QTest::keyClick(edit->widget, Qt::Key_End);
    QTest::keyClicks(edit->widget, "x2");
    EXPECT_EQ(TextOf(edit), u"2.5x2");
    EXPECT_EQ(dialog.Count(kEdit, EN_CHANGE), 2);
    QTest::keyClick(edit->widget, Qt::Key_Backspace);
    EXPECT_EQ(TextOf(edit), u"2.5x");
    EXPECT_EQ(dialog.Count(kEdit, EN_CHANGE), 3);
    // The framework's wrappers read the same text.
    CString text;
    EXPECT_EQ(dialog.GetDlgItemText(kEdit, text), 4);
    EXPECT_EQ(text, CString(u"2.5x"));
    dialog.SetDlgItemText(kFactor, u"3.2");
    EXPECT_EQ(dialog.factorChanges, 1); // ON_EN_CHANGE
    // The cue banner is kept apart from the text.
    CEdit wrapper;
    // The wrapper borrows a handle the dialog created. Detach at the end of the test gives it up
    // again, so destroying the window stays with TearDown.
    wrapper.Attach(number);
    EXPECT_TRUE(wrapper.SetCueBanner(u"width"));
    WCHAR cue[8] = {};
    EXPECT_TRUE(SendMessageW(number, EM_GETCUEBANNER, reinterpret_cast<WPARAM>(cue), 8));
    EXPECT_EQ(std::u16string(cue), u"width");
    EXPECT_EQ(TextOf(number), u"");
    wrapper.Detach();
}

TEST_F(EditUpDown, DialogItemIntegers) {
    struct Case {
        const char16_t* text;
        BOOL isSigned;
        BOOL translated;
        UINT value;
    };
    // The rows sit on both sides of each limit: 2147483647 is the largest signed value and one
    // more fails, and 4294967295 is the same edge for unsigned. Surrounding spaces are accepted,
    // trailing letters and fractions are not. A failure returns 0, which only the flag tells apart
    // from a real zero.
    const Case cases[] = {
        {u"42", TRUE, TRUE, 42},
        {u"  -7 ", TRUE, TRUE, static_cast<UINT>(-7)},
        {u"-7", FALSE, FALSE, 0},
        {u"12a", TRUE, FALSE, 0},
        {u"1.5", TRUE, FALSE, 0},
        {u"", TRUE, FALSE, 0},
        {u"-", TRUE, FALSE, 0},
        {u"2147483647", TRUE, TRUE, 2147483647u},
        {u"2147483648", TRUE, FALSE, 0},
        {u"-2147483648", TRUE, TRUE, 0x80000000u},
        {u"4294967295", FALSE, TRUE, 4294967295u},
        {u"4294967296", FALSE, FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        SetDlgItemTextW(dialog.m_hWnd, kEdit, c.text);
        // 2 is neither TRUE nor FALSE, so a call that forgets to write the flag fails the
        // comparison below.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog.m_hWnd, kEdit, &translated, c.isSigned), c.value);
        EXPECT_EQ(translated, c.translated);
    }
    SetDlgItemInt(dialog.m_hWnd, kEdit, static_cast<UINT>(-12), TRUE);
    EXPECT_EQ(TextOf(edit), u"-12");
    // The same 32 bits read without a sign: 4294967296 - 12 = 4294967284.
    SetDlgItemInt(dialog.m_hWnd, kEdit, static_cast<UINT>(-12), FALSE);
    EXPECT_EQ(TextOf(edit), u"4294967284");
}

TEST_F(EditUpDown, NumberEditRefusesWhatIsNotADigit) {
    // Six keys: 1, 2 and 5 go in, while a, the point and the minus are refused. That makes three
    // changes and three beeps, so a refused key must not send EN_CHANGE.
    QTest::keyClicks(number->widget, "1a2.5-");
    EXPECT_EQ(TextOf(number), u"125");
    EXPECT_EQ(vtest::TakeBeeps().size(), 3u); // one for each refused key
    EXPECT_EQ(dialog.Count(kNumber, EN_CHANGE), 3);
    // A paste with anything but digits is refused whole.
    QApplication::clipboard()->setText(QStringLiteral("7x"));
    QTest::keyClick(number->widget, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextOf(number), u"125");
    QApplication::clipboard()->setText(QStringLiteral("77"));
    QTest::keyClick(number->widget, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextOf(number), u"12577");
    // The program may still set any text, and an edit without the style takes letters.
    SetWindowTextW(number, u"x");
    EXPECT_EQ(TextOf(number), u"x");
    QTest::keyClicks(edit->widget, "1a");
    EXPECT_EQ(TextOf(edit), u"1a");
}

TEST_F(EditUpDown, LimitTextBindsTheUserNotTheProgram) {
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 32767);
    // Zero does not mean "no text": it asks for the largest limit, which is read back as
    // 0x7FFFFFFE.
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    CEdit wrapper;
    wrapper.Attach(edit);
    wrapper.SetLimitText(3);
    EXPECT_EQ(wrapper.GetLimitText(), 3u);
    QTest::keyClicks(edit->widget, "12345");
    EXPECT_EQ(TextOf(edit), u"123");
    EXPECT_EQ(dialog.Count(kEdit, EN_MAXTEXT), 2); // the fourth and the fifth key
    EXPECT_EQ(dialog.Count(kEdit, EN_CHANGE), 3);
    // A paste is cut to what fits, and says so.
    SetWindowTextW(edit, u"");
    // Drops the notifications of the typing and of the reset above, so the single EN_MAXTEXT
    // counted below belongs to the paste.
    dialog.Clear();
    QApplication::clipboard()->setText(QStringLiteral("98765"));
    QTest::keyClick(edit->widget, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(TextOf(edit), u"987");
    EXPECT_EQ(dialog.Count(kEdit, EN_MAXTEXT), 1);
    // Replacing the selection needs no more room than it frees.
    wrapper.SetSel(0, -1);
    QTest::keyClick(edit->widget, Qt::Key_4);
    EXPECT_EQ(TextOf(edit), u"4");
    // The program's own text is not cut, and the user may still delete from it.
    SetWindowTextW(edit, u"123456");
    EXPECT_EQ(TextOf(edit), u"123456");
    QTest::keyClick(edit->widget, Qt::Key_Delete);
    EXPECT_EQ(TextOf(edit), u"23456");
    wrapper.Detach();
}

TEST_F(EditUpDown, SelectionRoundTrips) {
    SetWindowTextW(edit, u"abcdef");
    struct Case {
        int start, end;
        DWORD gotStart, gotEnd;
    };
    // The rows run in order on one edit and depend on each other. {4, 2} leaves the caret at its
    // second value, 2, and that is what {-1, 0} must then report; moving or inserting a row
    // between them changes the expected numbers.
    const Case cases[] = {
        {0, -1, 0, 6},                 // everything
        {2, 4, 2, 4},  {4, 2, 2, 4},   // either order
        {-1, 0, 2, 2},                 // no selection; the caret stays where the last one put it
        {3, 3, 3, 3},  {10, 20, 6, 6}, // kept inside the text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + "," + std::to_string(c.end));
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(c.start), c.end);
        DWORD start = 99, end = 99;
        // The return value packs the same pair into two 16-bit words, start in the low one. It can
        // match the full values here because the text is short.
        const LRESULT both = SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                                          reinterpret_cast<LPARAM>(&end));
        EXPECT_EQ(start, c.gotStart);
        EXPECT_EQ(end, c.gotEnd);
        EXPECT_EQ(LOWORD(both), c.gotStart);
        EXPECT_EQ(HIWORD(both), c.gotEnd);
    }
}

TEST_F(EditUpDown, ReadOnlyAndDisabledTakeNoInput) {
    SetWindowTextW(edit, u"5");
    dialog.Clear();
    EXPECT_TRUE(SendMessageW(edit, EM_SETREADONLY, TRUE, 0));
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
    QTest::keyClicks(edit->widget, "9");
    EXPECT_EQ(TextOf(edit), u"5");
    SendMessageW(edit, EM_SETREADONLY, FALSE, 0);
    EXPECT_FALSE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
    // The caret is still at the start after WM_SETTEXT; without End the 9 would go in front and
    // give "95".
    QTest::keyClick(edit->widget, Qt::Key_End);
    QTest::keyClicks(edit->widget, "9");
    EXPECT_EQ(TextOf(edit), u"59");

    // Disabled, neither the edit nor its spin answers the user; enabled again, both do.
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    // UDS_SETBUDDYINT writes the position into the edit, which is why the text expected while
    // disabled is "10" and no longer "59".
    SendMessageW(spin, UDM_SETPOS32, 0, 10);
    EnableWindow(edit, FALSE);
    EnableWindow(spin, FALSE);
    EXPECT_FALSE(IsWindowEnabled(edit));
    EXPECT_FALSE(IsWindowEnabled(spin));
    dialog.Clear();
    QTest::keyClicks(edit->widget, "7");
    ClickArrow(spin, +1);
    EXPECT_EQ(TextOf(edit), u"10");
    EXPECT_TRUE(dialog.deltas.empty());
    EXPECT_TRUE(dialog.commands.empty());
    EnableWindow(edit, TRUE);
    EnableWindow(spin, TRUE);
    ClickArrow(spin, +1);
    EXPECT_EQ(TextOf(edit), u"11");
    EXPECT_EQ(dialog.deltas.size(), 1u);
}

TEST_F(EditUpDown, EnterInAnEditClicksTheDefaultButtonAndEscCancels) {
    SetFocus(edit);
    QTest::keyClick(edit->widget, Qt::Key_Return);
    // Enter on the keypad must act like Return and arrive as the same VK_RETURN, so two "go"
    // entries are expected.
    QTest::keyClick(number->widget, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(edit->widget, Qt::Key_Escape);
    EXPECT_EQ(dialog.log, (std::vector<std::string>{"go", "go", "cancel"}));
    // Each key was offered to the dialog's PreTranslateMessage once, before the dialog used it.
    EXPECT_EQ(dialog.offeredKeys,
              (std::vector<WPARAM>{VK_RETURN, VK_RETURN, static_cast<WPARAM>(VK_ESCAPE)}));
    EXPECT_EQ(TextOf(edit), u""); // the keys typed nothing
}

TEST_F(EditUpDown, TabFollowsTheTemplateAndFocusIsNotified) {
    QWidget* window = dialog.m_hWnd->widget;
    window->activateWindow();
    // Focus moves and their notifications depend on the window being active, so the test stops
    // here if activation never comes.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    SetWindowTextW(number, u"640");
    SetFocus(edit);
    ASSERT_EQ(GetFocus(), edit);
    // Comes after SetFocus, whose own EN_SETFOCUS would otherwise stand in front of the expected
    // pair.
    dialog.Clear();
    // The spin between the two edits takes no focus.
    QTest::keyClick(edit->widget, Qt::Key_Tab);
    EXPECT_EQ(GetFocus(), number);
    const std::vector<std::pair<int, WORD>> moved{{kEdit, EN_KILLFOCUS}, {kNumber, EN_SETFOCUS}};
    EXPECT_EQ(dialog.commands, moved);
    // Tabbing in selects the text, so typing replaces it.
    QTest::keyClicks(number->widget, "5");
    EXPECT_EQ(TextOf(number), u"5");
    QTest::keyClick(number->widget, Qt::Key_Tab);
    EXPECT_EQ(GetFocus(), factor);
}

TEST_F(EditUpDown, SpinSitsAtTheRightEndOfItsBuddy) {
    // Starts in dialog units, from 10 to 70 across, and MapDialogRect turns it into pixels in
    // place. Edit and spin together must still fill this rectangle: the spin takes 11 units at the
    // right and the edit shrinks by as much.
    RECT units{kEditX, kEditY, kEditX + kEditCx, kEditY + kEditCy};
    dialog.MapDialogRect(&units);
    RECT spinUnits{0, 0, kSpinCx, 0};
    dialog.MapDialogRect(&spinUnits);
    const RECT buddy = RectIn(dialog.m_hWnd, edit), arrows = RectIn(dialog.m_hWnd, spin);
    EXPECT_EQ(arrows.right, units.right);
    EXPECT_EQ(arrows.right - arrows.left, spinUnits.right);
    EXPECT_EQ(buddy.left, units.left);
    EXPECT_EQ(buddy.right, arrows.left);
    EXPECT_EQ(arrows.top, buddy.top);
    EXPECT_EQ(arrows.bottom, buddy.bottom);
    EXPECT_EQ(buddy.bottom, units.bottom);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(spin, UDM_GETBUDDY, 0, 0)), edit);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(factorSpin, UDM_GETBUDDY, 0, 0)), factor);
}

TEST_F(EditUpDown, StepsClampOrWrapAtTheRange) {
    struct Case {
        const char* name;
        int lower, upper; // as UDM_SETRANGE32 takes them; the default is 100 to 0
        bool wrap;
        int start, direction, expected, delta;
    };
    // `direction` is the arrow pressed and `delta` the change reported, and they differ in sign
    // when lower is above upper: with 10 to 0, the upper arrow takes 5 to 4 and reports -1. At a
    // limit the step is still proposed, so at 10 of 0 to 10 the parent sees +1 while the position
    // stays 10.
    const Case cases[] = {
        {"inside", 0, 10, false, 5, +1, 6, +1},
        {"down inside", 0, 10, false, 5, -1, 4, -1},
        {"at the top", 0, 10, false, 10, +1, 10, +1},
        {"at the bottom", 0, 10, false, 0, -1, 0, -1},
        {"wraps over the top", 0, 10, true, 10, +1, 0, +1},
        {"wraps under the bottom", 0, 10, true, 0, -1, 10, -1},
        {"negative bottom", -5, 5, false, -5, -1, -5, -1},
        {"reversed: up moves toward the maximum", 10, 0, false, 5, +1, 4, -1},
        {"reversed at its maximum", 10, 0, false, 0, +1, 0, -1},
        {"the default range", 100, 0, false, 50, +1, 49, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendMessageW(spin, UDM_SETRANGE32, static_cast<WPARAM>(c.lower), c.upper);
        int lower = 0, upper = 0;
        SendMessageW(spin, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lower),
                     reinterpret_cast<LPARAM>(&upper));
        EXPECT_EQ(lower, c.lower);
        EXPECT_EQ(upper, c.upper);
        const LONG_PTR style = GetWindowLongPtrW(spin, GWL_STYLE);
        // Wrapping is switched through the style of the living control, so the spin has to consult
        // its current style at each step. The original style is put back at the end of each round.
        SetWindowLongPtrW(spin, GWL_STYLE, c.wrap ? style | UDS_WRAP : style & ~UDS_WRAP);
        SendMessageW(spin, UDM_SETPOS32, 0, c.start);
        dialog.Clear();
        ClickArrow(spin, c.direction);
        EXPECT_EQ(PosOf(spin), c.expected);
        EXPECT_EQ(TextOf(edit), Digits(c.expected));
        EXPECT_EQ(dialog.deltas, (std::vector<Delta>{{kSpin, c.start, c.delta}}));
        // Both notifications are expected even when the position was held at a limit; a step the
        // parent refuses is different and sends only the end.
        const std::vector<Scroll> scrolls{{SB_THUMBPOSITION, static_cast<WORD>(c.expected), spin},
                                          {SB_ENDSCROLL, static_cast<WORD>(c.expected), spin}};
        EXPECT_EQ(dialog.scrolls, scrolls);
        SetWindowLongPtrW(spin, GWL_STYLE, style);
    }
}

TEST_F(EditUpDown, ANonzeroAnswerToDeltaPosKeepsThePosition) {
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    SendMessageW(spin, UDM_SETPOS32, 0, 40);
    dialog.Clear();
    dialog.refuse = true;
    ClickArrow(spin, +1);
    ClickArrow(spin, -1);
    // Both requests start from 40, which shows that the first press left no trace in the spin.
    EXPECT_EQ(dialog.deltas, (std::vector<Delta>{{kSpin, 40, +1}, {kSpin, 40, -1}}));
    EXPECT_EQ(PosOf(spin), 40);
    EXPECT_EQ(TextOf(edit), u"40");
    EXPECT_EQ(dialog.Count(kEdit, EN_CHANGE), 0);
    // Nothing scrolled, but each press still ends.
    const std::vector<Scroll> ends{{SB_ENDSCROLL, 40, spin}, {SB_ENDSCROLL, 40, spin}};
    EXPECT_EQ(dialog.scrolls, ends);
}

TEST_F(EditUpDown, TheParentStepsAFactorItself) {
    CSpinButtonCtrl stepper;
    stepper.Attach(factorSpin);
    stepper.SetRange32(0, 100);
    // Starting in the middle of the range keeps the limits out of play in either direction, so
    // whatever holds the spin still is the parent's answer.
    stepper.SetPos32(50);
    for (int direction : {+1, +1, +1, -1})
        ClickArrow(factorSpin, direction);
    EXPECT_EQ(TextOf(factor), u"2"); // 1, 1.5, 2, 2.5, back to 2
    EXPECT_EQ(dialog.factorChanges, 4);
    ASSERT_EQ(dialog.deltas.size(), 4u);
    // The position is still 50 on the fourth press: the factor lives in the parent and the edit,
    // and the spin supplies just the direction.
    EXPECT_EQ(dialog.deltas[3], (Delta{kFactorSpin, 50, -1}));
    BOOL error = TRUE;
    EXPECT_EQ(stepper.GetPos32(&error), 50); // the spin itself never moved
    EXPECT_FALSE(error);
    // The arrow keys in the factor's edit ask the same question.
    QTest::keyClick(factor->widget, Qt::Key_Down);
    EXPECT_EQ(TextOf(factor), u"1.5");
    stepper.Detach();
}

TEST_F(EditUpDown, TheBuddyTextFollowsAndIsReadBack) {
    CSpinButtonCtrl wrapper;
    wrapper.Attach(spin);
    wrapper.SetRange32(0, 1000);
    // The return value is the previous position, so 0 here and 7 from the next call, even though
    // that one is cut from 5000 to 1000.
    EXPECT_EQ(wrapper.SetPos32(7), 0);
    EXPECT_EQ(TextOf(edit), u"7");
    EXPECT_EQ(wrapper.SetPos32(5000), 7);
    EXPECT_EQ(TextOf(edit), u"1000"); // kept inside the range, with no separators
    struct Case {
        const char16_t* typed;
        int pos;
        BOOL error;
    };
    // These rows also depend on their order: the failing ones expect 43 because " 43 " was the
    // last text that could be read.
    const Case cases[] = {
        {u"42", 42, FALSE},  {u" 43 ", 43, FALSE},
        {u"abc", 43, TRUE},  // the last good position stays
        {u"5000", 43, TRUE}, // outside the range
        {u"", 43, TRUE},
    };
    for (const Case& c : cases) {
        SetWindowTextW(edit, c.typed);
        BOOL error = 2;
        EXPECT_EQ(wrapper.GetPos32(&error), c.pos);
        EXPECT_EQ(error, c.error);
    }
    // A step starts from what the buddy says, kept inside the range.
    SetWindowTextW(edit, u"8");
    ClickArrow(spin, +1);
    EXPECT_EQ(TextOf(edit), u"9");
    // 5000 is first brought down to the maximum of 1000 and then stepped, giving 999. Stepping
    // before clamping would end at 1000.
    SetWindowTextW(edit, u"5000");
    ClickArrow(spin, -1);
    EXPECT_EQ(TextOf(edit), u"999");
    // The 16-bit forms.
    EXPECT_EQ(static_cast<short>(wrapper.SetPos(12)), 999);
    EXPECT_EQ(wrapper.GetPos(), 12u);
    wrapper.SetRange(-20, 20);
    const LRESULT range = SendMessageW(spin, UDM_GETRANGE, 0, 0); // the maximum first
    // The words come back unsigned, so -20 reads as 65516 until it is cast to short.
    EXPECT_EQ(static_cast<short>(LOWORD(range)), 20);
    EXPECT_EQ(static_cast<short>(HIWORD(range)), -20);
    wrapper.Detach();
}

TEST_F(EditUpDown, ArrowKeysInTheBuddyStepIt) {
    SendMessageW(spin, UDM_SETRANGE32, 0, 100);
    SendMessageW(spin, UDM_SETPOS32, 0, 20);
    dialog.Clear();
    QTest::keyClick(edit->widget, Qt::Key_Up);
    QTest::keyClick(edit->widget, Qt::Key_Up);
    QTest::keyClick(edit->widget, Qt::Key_Down);
    EXPECT_EQ(PosOf(spin), 21);
    EXPECT_EQ(TextOf(edit), u"21");
    // The positions go 20, 21, 22 and back to 21. Each key press sends a thumb position and an
    // end, so the six scrolls are three pairs and entries 4 and 5 belong to the Down key.
    EXPECT_EQ(dialog.deltas,
              (std::vector<Delta>{{kSpin, 20, +1}, {kSpin, 21, +1}, {kSpin, 22, -1}}));
    ASSERT_EQ(dialog.scrolls.size(), 6u);
    EXPECT_EQ(dialog.scrolls[4], (Scroll{SB_THUMBPOSITION, 21, spin}));
    EXPECT_EQ(dialog.scrolls[5].code, SB_ENDSCROLL);
    // The stepped text is selected, so typing replaces it.
    QTest::keyClicks(edit->widget, "64");
    EXPECT_EQ(TextOf(edit), u"64");
    // Without UDS_ARROWKEYS the keys stay the edit's.
    const LONG_PTR style = GetWindowLongPtrW(spin, GWL_STYLE);
    SetWindowLongPtrW(spin, GWL_STYLE, style & ~UDS_ARROWKEYS);
    dialog.Clear();
    QTest::keyClick(edit->widget, Qt::Key_Up);
    EXPECT_TRUE(dialog.deltas.empty());
    SetWindowLongPtrW(spin, GWL_STYLE, style);
}

TEST_F(EditUpDown, HorizontalArrowsScrollSideways) {
    // Hides the fixture's `spin` for this test. It has no buddy, and its position and size are in
    // pixels, not in the template's dialog units.
    HWND spin =
        CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | WS_VISIBLE | UDS_HORZ, 10, 120, 30, 14,
                        dialog.m_hWnd, reinterpret_cast<HMENU>(402), nullptr, nullptr);
    ASSERT_NE(spin, nullptr);
    SendMessageW(spin, UDM_SETRANGE32, 0, 10);
    SendMessageW(spin, UDM_SETPOS32, 0, 5);
    // The right half moves toward the maximum.
    QTest::mouseClick(spin->widget, Qt::LeftButton, Qt::NoModifier, QPoint(25, 7));
    QTest::mouseClick(spin->widget, Qt::LeftButton, Qt::NoModifier, QPoint(25, 7));
    QTest::mouseClick(spin->widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 7));
    EXPECT_EQ(PosOf(spin), 6);
    EXPECT_TRUE(dialog.scrolls.empty());
    // Three clicks take 5 to 6, 7 and back to 6, with two notifications each, so entries 2 and 4
    // are the thumb positions of the second and third click.
    ASSERT_EQ(dialog.sideways.size(), 6u);
    EXPECT_EQ(dialog.sideways[2], (Scroll{SB_THUMBPOSITION, 7, spin}));
    EXPECT_EQ(dialog.sideways[4], (Scroll{SB_THUMBPOSITION, 6, spin}));
}

TEST_F(EditUpDown, CreatedByClassNameAndBuddiedLater) {
    // For a child window, CreateWindowExW takes the control's id through its menu parameter.
    const auto id = [](UINT_PTR value) { return reinterpret_cast<HMENU>(value); };
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, WC_EDITW, u"3", WS_CHILD | ES_RIGHT, 20, 120, 80,
                                24, dialog.m_hWnd, id(400), nullptr, nullptr);
    HWND spin = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD | UDS_ALIGNLEFT | UDS_SETBUDDYINT,
                                0, 0, 14, 10, dialog.m_hWnd, id(401), nullptr, nullptr);
    ASSERT_TRUE(edit && spin);
    EXPECT_EQ(SendMessageW(spin, UDM_GETBUDDY, 0, 0), 0); // no UDS_AUTOBUDDY
    BOOL error = FALSE;
    EXPECT_EQ(PosOf(spin, &error), 0);
    EXPECT_TRUE(error); // no buddy to read
    EXPECT_EQ(SendMessageW(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0), 0);
    // `error` is still TRUE from the call before, so the FALSE expected next has to be written by
    // this one.
    EXPECT_EQ(PosOf(spin, &error), 3); // the buddy's text, inside the default range
    EXPECT_FALSE(error);
    // UDS_ALIGNLEFT: the arrows take the buddy's left end and the buddy moves over.
    const RECT buddy = RectIn(dialog.m_hWnd, edit), arrows = RectIn(dialog.m_hWnd, spin);
    // The edit ran from 20 to 100. The 14-pixel spin takes 20 to 34 and leaves the edit 34 to 100;
    // its own height of 10 is given up for the buddy's 24.
    EXPECT_EQ(arrows.left, 20);
    EXPECT_EQ(arrows.right, 34);
    EXPECT_EQ(buddy.left, 34);
    EXPECT_EQ(buddy.right, 100);
    EXPECT_EQ(arrows.bottom - arrows.top, 24);

    UDACCEL fast[] = {{0, 2}, {1, 10}};
    EXPECT_TRUE(SendMessageW(spin, UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(fast)));
    // There is room for three entries but two were set; the return value is the number filled in.
    UDACCEL read[3] = {};
    EXPECT_EQ(SendMessageW(spin, UDM_GETACCEL, 3, reinterpret_cast<LPARAM>(read)), 2);
    EXPECT_EQ(read[1].nSec, 1u);
    EXPECT_EQ(read[1].nInc, 10u);
    // A click steps by the table's first entry.
    SendMessageW(spin, UDM_SETRANGE32, 0, 10);
    SendMessageW(spin, UDM_SETPOS32, 0, 3);
    // The first entry's increment is 2, so one click takes 3 to 5; the 10 of the second entry
    // applies only after the arrow has been held for a second.
    ClickArrow(spin, +1);
    EXPECT_EQ(TextOf(edit), u"5");
    EXPECT_EQ(dialog.scrolls.front(), (Scroll{SB_THUMBPOSITION, 5, spin}));
}

} // namespace
