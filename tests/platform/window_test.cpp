// The window layer: dialogs from templates in dialog units, message maps, controls, posting
// from other threads, and the modal seams.
#include "platform/codepage.h"
#include "platform/dialog_template_writer.h"
#include "platform/mfc.h"
#include "tests/support/vtest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QMimeData>
#include <QWidget>

#include <atomic>
#include <thread>

namespace {

constexpr UINT kTestTemplate = 901;
// Win32 leaves the range from WM_APP to applications, so the number cannot collide with a system
// or control message.
constexpr UINT WM_TEST_PING = WM_APP + 7;

// Builds the template on first use and keeps it in a static, so the address passed to
// RegisterResource stays valid while tests run.
const std::vector<WORD>& TestTemplate() {
    static const std::vector<WORD> words = [] {
        TemplateHeader header;
        header.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT;
        header.exStyle = WS_EX_ACCEPTFILES;
        header.cx = 200;
        header.cy = 100;
        header.title = u"Probe";
        header.pointSize = 9;
        header.weight = 400;
        header.face = u"Segoe UI";
        // Positions and sizes are in dialog units. The progress bar gives its class by name, with
        // 0 in place of the atom; the others use an atom and an empty name.
        const TemplateItem items[] = {
            {WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 10, 20, 40, 14, 100, kButtonAtom, u"", u"&Go"},
            {WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 60, 20, 50, 80, 101, kComboBoxAtom, u"",
             u""},
            {WS_CHILD | WS_VISIBLE, 0, 10, 50, 100, 8, 102, 0, u"msctls_progress32", u""},
            {WS_CHILD | WS_VISIBLE | SS_ENDELLIPSIS, 0, 10, 70, 60, 8, 103, kStaticAtom, u"",
             u"Ready"},
        };
        std::vector<WORD> w;
        // The header states the number of items, so it comes first and the loop must append
        // exactly that many.
        AppendDialogHeader(w, TemplateForm::Extended, header, std::size(items));
        for (const TemplateItem& item : items)
            AppendDialogItem(w, TemplateForm::Extended, item);
        return w;
    }();
    return words;
}

// Runs during static initialisation, which puts the template in place before any test creates the
// dialog. The size is in bytes, two for each WORD.
const bool registered =
    RegisterResource(RT_DIALOG_ID, kTestTemplate, TestTemplate().data(), TestTemplate().size() * 2);

// Records what reaches its handlers, in order of arrival, for the tests to compare.
class ProbeDlg : public CDialog {
public:
    ProbeDlg() : CDialog(kTestTemplate) {}
    std::vector<std::string> log;
    std::vector<std::pair<WPARAM, LPARAM>> pings;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        log.push_back("init");
        return TRUE;
    }
    void OnGo() { log.push_back("go"); }
    void OnPick() { log.push_back("pick"); }
    // Logged before the base call, which ends the dialog.
    void OnCancel() override {
        log.push_back("cancel");
        CDialog::OnCancel();
    }
    void OnSize(UINT type, int cx, int cy) {
        log.push_back("size " + std::to_string(type) + " " + std::to_string(cx) + "x" +
                      std::to_string(cy));
        CDialog::OnSize(type, cx, cy);
    }
    LRESULT OnPing(WPARAM w, LPARAM l) {
        pings.push_back({w, l});
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};

// OnInitDialog and OnCancel have no entry, since they are virtual overrides and not handlers found
// through the map.
BEGIN_MESSAGE_MAP(ProbeDlg, CDialog)
ON_WM_SIZE()
ON_BN_CLICKED(100, OnGo)
ON_CBN_SELCHANGE(101, OnPick)
ON_MESSAGE(WM_TEST_PING, OnPing)
END_MESSAGE_MAP()

CRect ClientRectOf(HWND dialog, HWND control) {
    // GetWindowRect answers in screen coordinates, so both corners are converted to the dialog's
    // client area, in which the template places its items.
    RECT r;
    GetWindowRect(control, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(dialog, &a);
    ScreenToClient(dialog, &b);
    return CRect(a.x, a.y, b.x, b.y);
}

TEST(WindowLayer, DialogUnitsComeFromTheDialogFont) {
    ProbeDlg dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    // Four horizontal and eight vertical units make one base unit, so the mapped right and bottom
    // are the base units in pixels. The expectations below scale from them and hold for whatever
    // font is found.
    RECT units{0, 0, 4, 8};
    dialog.MapDialogRect(&units);
    int bx = units.right, by = units.bottom;
    EXPECT_GT(bx, 3);
    EXPECT_GT(by, 8);
    RECT client;
    dialog.GetClientRect(&client);
    // The template's size is that of the client area, without the frame. With a base unit of 7
    // pixels, 200 units become 200 * 7 / 4 = 350.
    EXPECT_EQ(client.right, MulDiv(200, bx, 4));
    EXPECT_EQ(client.bottom, MulDiv(100, by, 8));
    CRect button = ClientRectOf(dialog.m_hWnd, ::GetDlgItem(dialog.m_hWnd, 100));
    // The far edges are origin plus size, 10 + 40 = 50 and 20 + 14 = 34, each converted as a
    // position.
    EXPECT_EQ(button,
              CRect(MulDiv(10, bx, 4), MulDiv(20, by, 8), MulDiv(50, bx, 4), MulDiv(34, by, 8)));
    // No size message may reach the handlers ahead of the initialisation.
    EXPECT_EQ(dialog.log.front(), "init");
    CString text;
    dialog.GetDlgItem(103)->GetWindowText(text);
    EXPECT_EQ(text, CString(u"Ready"));
    dialog.DestroyWindow();
}

TEST(WindowLayer, ControlsNotifyThroughTheMessageMap) {
    ProbeDlg dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    HWND button = ::GetDlgItem(dialog.m_hWnd, 100);
    // Drops what creation logged, so that the click can be compared with the whole log.
    dialog.log.clear();
    // A real click on the Qt button arrives as BN_CLICKED.
    vtest::PumpMessages(); // earlier tests' widgets are gone
    QWidget* widget = nullptr;
    for (QWidget* w : QApplication::allWidgets())
        if (w->inherits("QPushButton") && w->property("text").toString() == "&Go")
            widget = w;
    ASSERT_NE(widget, nullptr);
    // The call is direct, so the log can be read right after it. It has to precede EnableWindow
    // below, as a disabled Qt button ignores click().
    QMetaObject::invokeMethod(widget, "click");
    EXPECT_EQ(dialog.log, std::vector<std::string>{"go"});
    EnableWindow(button, FALSE);
    EXPECT_FALSE(IsWindowEnabled(button));

    CComboBox combo;
    combo.Attach(::GetDlgItem(dialog.m_hWnd, 101));
    EXPECT_EQ(combo.AddString(u"one"), 0);
    EXPECT_EQ(combo.AddString(u"two"), 1);
    combo.SetItemData(1, 42);
    EXPECT_EQ(combo.GetCurSel(), 0); // the first item is current once added
    combo.SetCurSel(1);
    EXPECT_EQ(combo.GetItemData(combo.GetCurSel()), 42u);
    // Only indices 0 and 1 exist. The error value -1 appears as the largest DWORD_PTR, the type
    // being unsigned.
    EXPECT_EQ(combo.GetItemData(5), static_cast<DWORD_PTR>(-1));
    combo.ResetContent();
    EXPECT_EQ(combo.GetCurSel(), -1);
    // The control belongs to the dialog, so the wrapper gives up the handle before it goes out of
    // scope.
    combo.Detach();

    HWND progress = ::GetDlgItem(dialog.m_hWnd, 102);
    SendMessageW(progress, PBM_SETRANGE32, 0, 100);
    // PBM_SETPOS returns the previous position, here the initial 0, and not the new one.
    EXPECT_EQ(SendMessageW(progress, PBM_SETPOS, 33, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 33);

    // Esc and the close box both become IDCANCEL; the base ends the dialog.
    dialog.SendMessage(WM_CLOSE);
    EXPECT_EQ(dialog.log.back(), "cancel");
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
    dialog.DestroyWindow();
}

TEST(WindowLayer, PostsFromOtherThreadsArriveInOrderAndFailAfterDestroy) {
    ProbeDlg dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    // Kept apart from the dialog object, because the handle is used again after the window is
    // destroyed.
    HWND window = dialog.m_hWnd;
    std::atomic<int> failed{0};
    std::thread worker([&] {
        // Each post carries i and -i, which shows lost or swapped messages as well as a negative
        // LPARAM cut short.
        for (int i = 1; i <= 200; ++i)
            if (!PostMessageW(window, WM_TEST_PING, static_cast<WPARAM>(i), -i))
                ++failed;
    });
    // The worker finishes before this thread pumps, so all 200 posts must be queued without
    // waiting for the receiver.
    worker.join();
    EXPECT_EQ(failed.load(), 0);
    // Fatal on a timeout, since the loop below indexes 200 entries.
    ASSERT_TRUE(vtest::PumpMessagesUntil([&] { return dialog.pings.size() == 200; }));
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(dialog.pings[i].first, static_cast<WPARAM>(i + 1));
        EXPECT_EQ(dialog.pings[i].second, -(i + 1));
    }
    dialog.DestroyWindow();
    EXPECT_FALSE(IsWindow(window));
    // Starts as true, so that false can come only from the refused post. A plain bool is enough,
    // as join() orders the write before the read.
    bool posted = true;
    std::thread late([&] { posted = PostMessageW(window, WM_TEST_PING, 0, 0) != FALSE; });
    late.join();
    EXPECT_FALSE(posted);
}

TEST(WindowLayer, ResizeSendsSizeMessagesWithTheClientArea) {
    ProbeDlg dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate));
    ShowWindow(dialog.m_hWnd, SW_SHOW);
    // Showing the window may have logged sizes of its own; only those caused by the move are
    // wanted.
    dialog.log.clear();
    dialog.MoveWindow(0, 0, 500, 300);
    vtest::PumpMessages();
    ASSERT_FALSE(dialog.log.empty());
    // The outer size includes the frame; the message carries the client area.
    RECT client, outer;
    dialog.GetClientRect(&client);
    dialog.GetWindowRect(&outer);
    EXPECT_EQ(outer.right - outer.left, 500);
    // Only the last message counts, as a resize may pass through intermediate sizes. Type 0 is
    // SIZE_RESTORED.
    EXPECT_EQ(dialog.log.back(),
              "size 0 " + std::to_string(client.right) + "x" + std::to_string(client.bottom));
    dialog.DestroyWindow();
}

TEST(WindowLayer, MessageBoxesAndFileDialogsAnswerThroughTheSeams) {
    // Answers are queued ahead of the box that uses them. This one serves the first box, which
    // leaves the second without any.
    vtest::QueueMessageBoxAnswer(IDYES);
    EXPECT_EQ(AfxMessageBox(u"Sure?", MB_YESNO | MB_ICONWARNING), IDYES);
    // Nobody to answer a headless box: the safe choice.
    EXPECT_EQ(AfxMessageBox(u"Again?", MB_YESNO), IDNO);
    auto boxes = vtest::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Sure?");
    EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONWARNING);
    // No caption was passed, so the layer has to supply one.
    EXPECT_FALSE(boxes[0].caption.empty());

    // Filters count from 1, so 2 selects *.jpg. The typed name has no extension and gets that of
    // the filter, not the default "png".
    vtest::QueueFileDialogAnswer(u"/tmp/vastelle-typed-name", 2);
    CFileDialog save(FALSE, u"png", u"x.png", OFN_OVERWRITEPROMPT,
                     u"PNG (*.png)|*.png|JPEG (*.jpg)|*.jpg||");
    ASSERT_EQ(save.DoModal(), IDOK);
    EXPECT_EQ(save.GetPathName(), CString(u"/tmp/vastelle-typed-name.jpg"));
    vtest::QueueFileDialogCancel();
    CFileDialog open(TRUE);
    EXPECT_EQ(open.DoModal(), IDCANCEL);
}

TEST(CStringFormat, ConversionsTheProgramUses) {
    CString s;
    s.Format(u"%s  \u2014  %d \u00D7 %d.", u"a.png", 600, 300);
    EXPECT_EQ(s, CString(u"a.png  \u2014  600 \u00D7 300."));
    s.Format(u"%.0f%%   %d \u00D7 %d", 195.3125, 1920, 1080);
    EXPECT_EQ(s, CString(u"195%   1920 \u00D7 1080"));
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; the tie goes to the even
    // digit, 2.2.
    s.Format(u"in %.1f s", 2.25);
    EXPECT_EQ(s, CString(u"in 2.2 s"));
    CString shared = s;
    shared += u"!";
    EXPECT_EQ(s, CString(u"in 2.2 s")); // writing detaches a shared buffer
    CString label(u"FSRCNN \u00D74");
    EXPECT_EQ(label.Replace(u" \u00D7", u"_x"), 1);
    EXPECT_EQ(label, CString(u"FSRCNN_x4"));
}

// A copied picture comes as the file bytes it was offered in, however large: read by the toolkit
// it met its 128 MB limit, and a 33-megapixel photo pasted as nothing at all.
TEST(WindowLayer, ClipboardPicturesComeAsTheirFileBytes) {
    // At four bytes a pixel this takes 134,400,000 bytes, just above 128 MB (134,217,728), while a
    // single colour keeps the PNG small.
    QImage large(8000, 4200, QImage::Format_RGB32);
    large.fill(QColor(10, 200, 30));
    QByteArray png;
    QBuffer buffer(&png);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && large.save(&buffer, "PNG"));
    large = QImage();
    // As a desktop clipboard offers it: the file's bytes, which the toolkit turns into a picture
    // on request.
    auto* data = new QMimeData;
    data->setData(QStringLiteral("image/png"), png);
    data->setData(QStringLiteral("application/x-qt-image"), png);
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard takes ownership of the data, so it is not deleted here.
    clipboard->setMimeData(data);
    // Byte for byte the same, so the picture was not decoded and encoded again.
    EXPECT_EQ(GetClipboardPaste().bytes, std::vector<unsigned char>(png.begin(), png.end()));

    // A picture of the toolkit's own becomes a PNG file.
    QImage small(30, 20, QImage::Format_RGB32);
    small.fill(QColor(1, 2, 3));
    clipboard->setImage(small);
    const std::vector<unsigned char> bytes = GetClipboardPaste().bytes;
    // No file bytes exist to compare with this time, so the result is decoded; PNG is lossless and
    // the sampled pixel must match exactly.
    const QImage back = QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "PNG");
    EXPECT_EQ(back.size(), small.size());
    EXPECT_EQ(back.pixel(3, 3), small.pixel(3, 3));
    // The clipboard is shared by the whole process, and a later test should not find this picture.
    clipboard->clear();
}

} // namespace
