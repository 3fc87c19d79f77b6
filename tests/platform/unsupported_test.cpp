// What the layer does not offer is said once in the log, under the layer's categories, and the
// program carries on with the documented fallback.
#include "platform/codepage.h"
#include "platform/cstring.h"
#include "platform/gdi.h"
#include "platform/system.h"
#include "platform/window.h"
#include "tests/support/dib_surface.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Values the layer has no name for, because the program never asks for them.
constexpr int kDashPen = 1;
constexpr int kNoSuchStockObject = 99;
constexpr UINT_PTR kIBeamCursor = 32513;
constexpr DWORD kOrCopy = 0x00EE0086;
constexpr int kPhysicalWidthInMm = 4;
constexpr UINT kFindString = 0x014C;
constexpr DWORD kCheckBox = 0x2;
constexpr UINT kWesternCodePage = 1252;
constexpr UINT kGetLineCount = 0x00BA;
constexpr WPARAM kHexadecimal = 16;
constexpr UINT kSetBackgroundColour = 0x1001; // LVM_SETBKCOLOR

// Null unless a WarningLog is alive. Collect writes through it without a check, so Collect may be
// installed only between that type's constructor and destructor.
std::vector<std::string>* g_warnings = nullptr;
QtMessageHandler g_previous = nullptr;

// Takes a message only when it is a warning and its category begins with the layer's prefix: rfind
// with position 0 can match nowhere but at the start. The rest goes on to the earlier handler, so
// unrelated Qt output neither disturbs the counts nor gets lost.
void Collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The context may carry a null category, from which a std::string must not be built.
    const std::string category = context.category ? context.category : "";
    if (type == QtWarningMsg && category.rfind("vastelle.platform.", 0) == 0)
        g_warnings->push_back(category + ": " + message.toStdString());
    else
        g_previous(type, context, message);
}

// Collects the layer's warnings for as long as it lives.
struct WarningLog {
    // The target is set before the handler goes in, since a message may arrive at once. Only one
    // log may live at a time: a second one would save Collect itself as the previous handler, and
    // the first forwarded message would call itself without end.
    WarningLog() {
        g_warnings = &lines;
        g_previous = qInstallMessageHandler(Collect);
    }
    // The reverse order of the constructor: with the handler out first, Collect cannot meet the
    // null pointer.
    ~WarningLog() {
        qInstallMessageHandler(g_previous);
        g_warnings = nullptr;
    }
    std::vector<std::string> lines;
};

TEST(Unsupported, EachInputIsLoggedOnceAndTheCallFallsBack) {
    Surface source(4, 4), target(4, 4);
    // Created before any WarningLog exists, so that nothing said during its creation counts
    // towards a case. One case and the closing checks share it, hence its destruction at the very
    // end.
    HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 80, 80,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));

    struct Case {
        const char* name;
        const char* category;
        // Uses the unsupported input and checks the fallback; true when it held.
        std::function<bool()> use;
    };
    // The lambdas capture the surfaces and the combo box by reference, so the table must not
    // outlive them.
    const Case cases[] = {
        {"pen style", "vastelle.platform.gdi", [] { return CreatePen(kDashPen, 1, 0) == nullptr; }},
        {"stock object", "vastelle.platform.gdi",
         [] { return GetStockObject(kNoSuchStockObject) == nullptr; }},
        {"raster operation", "vastelle.platform.gdi",
         [&] {
             // Both functions have to refuse the operation, and they share one warning: six
             // refused calls over three rounds still leave a single line.
             return !BitBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, kOrCopy) &&
                    !StretchBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, 2, 2, kOrCopy);
         }},
        {"device capability", "vastelle.platform.gdi",
         [&] { return GetDeviceCaps(target.dc, kPhysicalWidthInMm) == 0; }},
        {"cursor", "vastelle.platform.window",
         [] { return LoadCursorW(nullptr, MAKEINTRESOURCEW(kIBeamCursor)) == nullptr; }},
        {"control message", "vastelle.platform.controls",
         [&] {
             // The item "one" sits at index 0, so the result 0 alone does not tell a fallback from
             // a hit; the warning counted below does.
             return SendMessageW(combo, kFindString, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(u"one")) == 0;
         }},
        {"window class", "vastelle.platform.controls",
         [] {
             // An unknown class still yields a window, which keeps a caller going that needs the
             // handle. It is destroyed within the round, as the next round creates its own.
             HWND w = CreateWindowExW(0, u"SysTreeView32", u"x", WS_CHILD, 0, 0, 10, 10, nullptr,
                                      nullptr, nullptr, nullptr);
             return w && DestroyWindow(w);
         }},
        {"list-view type", "vastelle.platform.controls",
         [] {
             // LVS_ICON is 0 in Win32, so a list view created without type bits asks for this type
             // too.
             HWND w = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_ICON, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
             return w && SendMessageW(w, LVM_GETITEMCOUNT, 0, 0) == 0 && DestroyWindow(w);
         }},
        {"list-view message", "vastelle.platform.controls",
         [] {
             // Report is a type the layer accepts, so the one line expected comes from the message
             // and not from the creation.
             HWND w = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
             const bool fellBack = SendMessageW(w, kSetBackgroundColour, 0, 0) == 0;
             return fellBack && DestroyWindow(w);
         }},
        {"list-view extended style", "vastelle.platform.controls",
         [] {
             HWND w = CreateWindowExW(0, WC_LISTVIEWW, u"", WS_CHILD | LVS_REPORT, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
             // Mask and value name the same bit, so no other style changes. The bit can be read
             // back although it is unsupported. Each round uses a new window and still only the
             // first one warns: the count goes by input, not by window.
             SendMessageW(w, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
             return SendMessageW(w, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) == LVS_EX_CHECKBOXES &&
                    DestroyWindow(w);
         }},
        {"button style", "vastelle.platform.controls",
         [] {
             HWND w = CreateWindowExW(0, u"Button", u"x", WS_CHILD | kCheckBox, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
             return w && DestroyWindow(w);
         }},
        {"edit style", "vastelle.platform.controls",
         [] {
             HWND w = CreateWindowExW(0, WC_EDITW, u"x", WS_CHILD | ES_MULTILINE, 0, 0, 10, 10,
                                      nullptr, nullptr, nullptr, nullptr);
             return w && DestroyWindow(w);
         }},
        {"edit message", "vastelle.platform.controls",
         [] {
             HWND w = CreateWindowExW(0, WC_EDITW, u"x", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
             const bool fellBack = SendMessageW(w, kGetLineCount, 0, 0) == 0;
             return fellBack && DestroyWindow(w);
         }},
        {"up-down base", "vastelle.platform.controls",
         [] {
             HWND w = CreateWindowExW(0, UPDOWN_CLASSW, u"", WS_CHILD, 0, 0, 10, 10, nullptr,
                                      nullptr, nullptr, nullptr);
             // UDM_SETBASE answers with the previous base, or 0 when it refuses. The second call
             // confirms that the base stayed decimal.
             const bool fellBack = SendMessageW(w, UDM_SETBASE, kHexadecimal, 0) == 0 &&
                                   SendMessageW(w, UDM_GETBASE, 0, 0) == 10;
             return fellBack && DestroyWindow(w);
         }},
        // The window-free services say it under their own categories, through Qt's log.
        {"code page", "vastelle.platform.codepage",
         [] {
             // Length -1 includes the terminator, so three letters, one byte and the null make 5.
             // The byte 0xE9 turns into 0xDC00 + 0xE9 = 0xDCE9, where the code page itself would
             // have given 0x00E9.
             WCHAR wide[8] = {};
             return MultiByteToWideChar(kWesternCodePage, 0, "caf\xE9", -1, wide, 8) == 5 &&
                    wide[3] == 0xDCE9; // kept as a file-system byte
         }},
        {"format conversion", "vastelle.platform.strings",
         [] { return FormatString(u"50%q") == CString(u"50%q"); }},
        {"module by name", "vastelle.platform.system",
         [] { return GetModuleHandleW(u"libother.so") == nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each case, gone before the next one starts, so the count begins at zero.
        WarningLog log;
        // The first use warns and the next two must stay silent, yet the fallback has to hold in
        // all three.
        for (int use = 0; use < 3; ++use)
            EXPECT_TRUE(c.use());
        // Must be fatal, because the next check reads the first line.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].rfind(std::string(c.category) + ": unsupported:", 0), 0u)
            << log.lines[0];
    }

    // The supported neighbours still work.
    WarningLog log;
    // From here on each call is the accepted counterpart of a case above, and one warning from any
    // of them fails the test.
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    EXPECT_NE(pen, nullptr);
    DeleteObject(pen);
    EXPECT_TRUE(BitBlt(target.dc, 0, 0, 4, 4, source.dc, 0, 0, SRCCOPY));
    EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 1);
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xE9", -1, wide, 8), 5);
    EXPECT_EQ(FormatString(u"%d%%", 50), CString(u"50%"));
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    // The streamed text is evaluated only on failure, when the list has a first line to show.
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    DestroyWindow(combo);
}

} // namespace
