// Internals of the window layer: the record behind each window handle and the Qt widgets that
// turn Qt events into window messages.
#pragma once

#include "platform/ui/qt_text.h"
#include "platform/window.h"

#include <QEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QMargins>
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QMimeData;
class QPainter;

enum class WindowKind {
    Custom,
    Dialog,
    Button,
    Static,
    ComboBox,
    Progress,
    Edit,
    UpDown,
    ListView
};

struct DialogState {
    QFont font;
    HFONT fontHandle = nullptr;
    int baseUnitX = 0; // average character width of the dialog font, in pixels
    int baseUnitY = 0; // character height of the dialog font, in pixels
    DLGPROC procedure = nullptr;
    LONG_PTR user = 0;
    LONG_PTR messageResult = 0;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    QEventLoop* loop = nullptr;
};

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::u16string text;
};

struct HMENU__ {
    std::vector<MenuItem> items;
};

struct HICON__ {
    int cursorShape = -1; // a Qt::CursorShape for cursors, -1 for icons
    bool isIcon = false;
    QIcon icon; // what an icon shows; null: the style's generic application icon
};

struct HWND__ {
    WindowKind kind = WindowKind::Custom;
    QWidget* widget = nullptr;
    WNDPROC procedure = nullptr; // installed window procedure; null: the default behaviour
    HWND parent = nullptr;       // parent of a child window, owner of a top-level one
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    UINT classStyle = 0;
    HCURSOR classCursor = nullptr;
    HBRUSH background = nullptr;
    HFONT font = nullptr;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool destroyed = false;
    bool destroying = false;
    QMargins clientMargins; // frame drawn by the layer around the client area
    std::unique_ptr<DialogState> dialog;
    std::unique_ptr<HMENU__> systemMenu;
    std::u16string text; // window text: caption or control text
};

// Creates a record (and makes the handle live for PostMessageW).
HWND NewWindowRecord(WindowKind kind);
// Runs `hook` on the next window record created on this thread, before the window receives any
// message; a null hook cancels. The framework attaches its window objects this way.
using WindowCreationHook = void (*)(HWND window, void* context);
void HookNextWindowCreation(WindowCreationHook hook, void* context);
// Runs `hook` on each record just before it is freed, long after the window was destroyed.
void SetWindowRecordFreedHook(void (*hook)(HWND window));
// Posts a Qt event to a window that is still live, atomically with destruction; the event is
// deleted when the window is gone.
bool PostToLiveWindow(HWND window, QEvent* event);
// The handle of a widget created by the layer, or null.
HWND HandleFromWidget(const QWidget* widget);
void BindWidget(HWND window, QWidget* widget);
// Sends a message to a window's procedure (installed, dialog procedure or built-in control).
LRESULT DispatchMessageTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Built-in control behaviour; returns false when the message is not a control message.
bool ControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Creates one control of a dialog.
HWND CreateControl(WindowKind kind, HWND parent, int id, DWORD style, DWORD exStyle,
                   const QRect& rect, const std::u16string& text, const QFont& font);
WindowKind ControlKindFromClass(const std::u16string& className, WORD atom);
// The default dialog procedure.
LRESULT DefDlgProcInternal(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Escape and Enter in a dialog; false when the key is not the dialog manager's.
bool DialogKeyPress(HWND dialog, int key);
// Offers a key no control used to the dialog as WM_FORWARDMSG; true when it was used.
bool ForwardKeyToDialog(HWND dialog, const QKeyEvent* event);
// Keys pressed on `widget`, a control, go to its dialog (PreTranslateMessage) before the control
// sees them, as a Windows message loop offers every key: accelerators then work whatever control
// has the focus. Child windows pass the keys they do not use up to the dialog themselves.
void OfferKeysToDialogFirst(QWidget* widget);
// The client area inside the window's widget (inside the frame the layer draws).
QRect ClientArea(HWND window);
// Sends WM_PAINT while `painter` paints the client area, for BeginPaint.
void SendPaint(HWND window, QPainter* painter, QSize client);
// Sends WM_SETCURSOR for a mouse message, unless a window holds the capture.
void SendSetCursor(HWND window, UINT mouseMessage);
// A destroyed window loses the capture and stops being the cursor's target.
void ForgetInputWindow(HWND window);
// Drops: whether a window takes the local files of a drag, and their delivery as WM_DROPFILES.
bool AcceptsDroppedFiles(HWND window, const QMimeData* mime);
void DeliverDroppedFiles(HWND window, const QMimeData* mime);
void SendDroppedFiles(HWND window, const std::vector<std::u16string>& paths);
// Applies the minimum tracking size that WM_GETMINMAXINFO gives to a top-level window.
void ApplyMinMaxInfo(HWND window);
// Shows the system menu of a top-level window at a global position and runs the choice.
void ShowSystemMenu(HWND window, const QPoint& globalPos);
// Creates a dialog from a template in memory (classic or extended form).
HWND CreateDialogFromTemplate(const void* dialogTemplate, HWND owner, DLGPROC procedure,
                              LPARAM initParam, bool modal);
// Runs the modal loop of a dialog until EndDialog; returns its result.
INT_PTR RunModalLoop(HWND dialog);
// Text of a window held by the layer (captions, control texts).
std::u16string WindowText(HWND window);
void SetWindowTextInternal(HWND window, const std::u16string& text);

// What an icon handle shows, as Qt draws it.
QIcon QtIconOf(HICON icon);

// A message posted to a window's widget.
class PostedMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    // Qt's post queue hands an event to the receiving thread under its own lock, which thread
    // checkers cannot see; this release/acquire pair states the same order in our code, so what
    // a worker wrote before posting (the event, a result it points to) is seen as published.
    static void Published() { s_handover.fetch_add(1, std::memory_order_release); }
    static void Received() { (void)s_handover.load(std::memory_order_acquire); }
    PostedMessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}
    UINT message;
    WPARAM wParam;
    LPARAM lParam;

private:
    static inline std::atomic<unsigned> s_handover{0};
};

// The widget of dialogs and of windows created from registered classes.
class HostWidget : public QWidget {
    Q_OBJECT
public:
    HostWidget(HWND window, QWidget* parent);
    HWND hwnd() const { return m_hwnd; }
    // Draws the edge of WS_EX_CLIENTEDGE windows; the client area lies inside it.
    QRect clientRect() const;
    bool allowClose = false;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    LPARAM ClientPointParam(const QPointF& pos) const;
    WPARAM KeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) const;
    void SendMouse(UINT message, const QMouseEvent* event);
    // Sends a left-button message; false for other buttons, which Qt handles.
    bool SendLeftButton(QMouseEvent* event, UINT message, bool setCursor);
    HWND m_hwnd;
};

// Painter of the paint event being handled, for BeginPaint.
struct ActivePaint {
    QPainter* painter = nullptr;
    int width = 0;
    int height = 0;
};
ActivePaint* CurrentPaint(HWND window);
