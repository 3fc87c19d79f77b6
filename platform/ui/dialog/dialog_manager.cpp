// The dialog manager: builds a dialog and its controls from a template, converting dialog
// units with the dialog font's real metrics; runs modal loops; the default dialog procedure.
#include "platform/ui/window_impl.h"

#include "platform/ui/dialog/dialog_template.h"
#include "platform/ui/gdi/gdi_qt.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

namespace {

// Faces the templates name that this desktop does not have map to its UI font.
QFont TemplateFont(const DialogTemplate& t) {
    // Starting from the system font means a face that GdiIsUiFaceName accepts keeps the desktop's
    // family, while size, weight and italics still come from the template.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!t.hasFont)
        return QApplication::font();
    QString face = ToQString(t.face);
    if (!GdiIsUiFaceName(face))
        font.setFamily(face);
    QScreen* screen = QGuiApplication::primaryScreen();
    int dpi = screen ? static_cast<int>(screen->logicalDotsPerInchY() + 0.5) : 96;
    // Points become pixels at the screen's DPI, so 9 points at 96 DPI give 9 * 96 / 72 = 12. The
    // floor of 1 is there because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, MulDiv(t.pointSize, dpi, 72)));
    // A weight of 0 leaves the system font's weight alone; 1 to 1000 is the range QFont accepts.
    if (t.weight > 0 && t.weight <= 1000)
        font.setWeight(static_cast<QFont::Weight>(t.weight));
    font.setItalic(t.italic);
    return font;
}

// Dialog base units of a font: its average character width, rounded, and its height.
QSize DialogBaseUnits(const QFont& font) {
    QFontMetrics metrics(font);
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing the 52 letters' width by 26 gives twice the average, and adding 1 before halving
    // rounds it. An advance of 338 gives 13, then (13 + 1) / 2 = 7 for an average of 6.5.
    return QSize((letters / 26 + 1) / 2, metrics.height());
}

} // namespace

// Converts in place: horizontal values count quarters of the base width, vertical ones eighths of
// the base height. With base units of 7 by 16, a right edge of 40 becomes 70 and a bottom edge of
// 16 becomes 32. The base units must already be stored in the dialog's state.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    if (!dialog || !dialog->dialog || !rect)
        return FALSE;
    int bx = dialog->dialog->baseUnitX, by = dialog->dialog->baseUnitY;
    rect->left = MulDiv(rect->left, bx, 4);
    rect->right = MulDiv(rect->right, bx, 4);
    rect->top = MulDiv(rect->top, by, 8);
    rect->bottom = MulDiv(rect->bottom, by, 8);
    return TRUE;
}

// Builds the dialog in a fixed order: record and widget, font and base units, size and position,
// controls, WM_INITDIALOG, then showing and focus. Each stage uses what the earlier ones stored.
// The result is null for a null template or when the procedure destroys the dialog during
// WM_INITDIALOG. The modal flag sets state and modality here; the waiting happens in RunModalLoop.
HWND CreateDialogFromTemplate(const void* dialogTemplate, HWND owner, DLGPROC procedure,
                              LPARAM initParam, bool modal) {
    if (!dialogTemplate)
        return nullptr;
    DialogTemplate t = ParseTemplate(dialogTemplate);

    HWND window = NewWindowRecord(WindowKind::Dialog);
    window->dialog = std::make_unique<DialogState>();
    DialogState& state = *window->dialog;
    state.procedure = procedure;
    state.modal = modal;
    window->style = t.style;
    window->exStyle = t.exStyle;
    window->parent = owner;

    QWidget* ownerWidget = owner ? owner->widget : nullptr;
    auto* widget = new HostWidget(window, ownerWidget);
    // CustomizeWindowHint switches off Qt's default title bar hints, so the frame gets the parts
    // that the template's style bits ask for.
    Qt::WindowFlags flags = (ownerWidget ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if (t.style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (t.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t.style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (t.style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    widget->setWindowFlags(flags);
    if (modal && ownerWidget)
        widget->setWindowModality(Qt::ApplicationModal);
    BindWidget(window, widget);

    QFont font = TemplateFont(t);
    widget->setFont(font);
    state.font = font;
    state.fontHandle = GdiCreateFontHandle(font);
    window->font = state.fontHandle;
    // The units go into the state before the first MapDialogRect call below, which reads them from
    // there.
    QSize units = DialogBaseUnits(font);
    state.baseUnitX = units.width();
    state.baseUnitY = units.height();

    // Position and size are mapped together as edges, so left and top are afterwards the pixel
    // position and the size is the difference of two rounded edges.
    RECT client{t.x, t.y, t.x + t.cx, t.y + t.cy};
    MapDialogRect(window, &client);
    int width = client.right - client.left, height = client.bottom - client.top;
    widget->resize(width, height);
    if (!(t.style & WS_THICKFRAME))
        widget->setFixedSize(width, height);
    QScreen* screen = ownerWidget && ownerWidget->screen() ? ownerWidget->screen()
                                                           : QGuiApplication::primaryScreen();
    // DS_CENTER wins over the template's position. Otherwise the position counts from the owner's
    // client corner, or from the screen's when there is no owner widget.
    if ((t.style & DS_CENTER) && screen) {
        QRect area = screen->availableGeometry();
        widget->move(area.center() - QPoint(width / 2, height / 2));
    } else if (ownerWidget) {
        widget->move(ownerWidget->mapToGlobal(QPoint(client.left, client.top)));
    } else {
        widget->move(client.left, client.top);
    }
    window->text = t.title;
    widget->setWindowTitle(ToQString(t.title));
    if (t.style & WS_SYSMENU) {
        // A shortcut wins over the focused control, which would take Space as a click.
        auto* menuKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), widget);
        menuKey->setContext(Qt::WindowShortcut);
        // The widget is the connection's context object, so the lambda is disconnected when the
        // widget goes.
        QObject::connect(menuKey, &QShortcut::activated, widget, [window] {
            if (!window->destroyed && window->widget)
                ShowSystemMenu(window, window->widget->mapToGlobal(QPoint(0, 0)));
        });
    }
    if (t.exStyle & WS_EX_ACCEPTFILES)
        widget->setAcceptDrops(true);

    HWND firstTabStop = nullptr;
    for (const ItemTemplate& item : t.items) {
        RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
        MapDialogRect(window, &r);
        WindowKind kind = ControlKindFromClass(item.className, item.classAtom);
        HWND control = CreateControl(kind, window, item.id, item.style, item.exStyle,
                                     QRect(r.left, r.top, r.right - r.left, r.bottom - r.top),
                                     item.text, font);
        if (control) {
            // The controls share the dialog's one font handle.
            control->font = state.fontHandle;
            if (!firstTabStop && (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED))
                firstTabStop = control;
        }
    }

    // The controls exist by now, so the procedure can look them up. A nonzero answer asks for the
    // default focus; zero leaves the focus as the procedure set it.
    LRESULT setFocus =
        DispatchMessageTo(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), initParam);
    if (window->destroyed)
        return nullptr;
    // A procedure that called EndDialog during WM_INITDIALOG has finished already, so the dialog
    // is not flashed on screen.
    if ((t.style & WS_VISIBLE) && !state.ended)
        widget->show();
    // The search runs again here because the procedure may have disabled or hidden firstTabStop.
    if (setFocus && firstTabStop && !window->destroyed) {
        // The first enabled, visible tab stop gets the focus.
        for (QWidget* child :
             widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            HWND h = HandleFromWidget(child);
            // isVisibleTo tells whether the child would show along with the dialog, so the test
            // also works while the dialog itself is still hidden.
            if (h && (h->style & WS_TABSTOP) && child->isEnabled() && child->isVisibleTo(widget)) {
                child->setFocus(Qt::OtherFocusReason);
                break;
            }
        }
    }
    return window;
}

// Blocks until EndDialog stores a result and quits the loop. If the dialog ended during
// WM_INITDIALOG, no loop starts and the stored result comes back at once.
INT_PTR RunModalLoop(HWND dialog) {
    if (!dialog || !dialog->dialog)
        return -1;
    DialogState& state = *dialog->dialog;
    if (!state.ended) {
        QEventLoop loop;
        // EndDialog reaches the loop through this pointer. The loop lives on the stack, so the
        // pointer is cleared before the block ends.
        state.loop = &loop;
        loop.exec(QEventLoop::DialogExec);
        state.loop = nullptr;
    }
    return state.result;
}

// Records the result, stops the loop and hides the window, but does not destroy it. The ended flag
// carries the news when no loop is running yet.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!dialog || !dialog->dialog || dialog->destroyed)
        return FALSE;
    DialogState& state = *dialog->dialog;
    state.ended = true;
    state.result = result;
    if (state.loop)
        state.loop->quit();
    if (dialog->widget)
        dialog->widget->hide();
    return TRUE;
}

// Returns the value given to EndDialog, or -1 when no dialog came out of the creation step. The
// result is copied before DestroyWindow.
INT_PTR DialogBoxIndirectParamW(HINSTANCE, const void* dialogTemplate, HWND owner,
                                DLGPROC procedure, LPARAM initParam) {
    HWND dialog = CreateDialogFromTemplate(dialogTemplate, owner, procedure, initParam, true);
    if (!dialog)
        return -1;
    // A modal dialog shows itself even when its template leaves WS_VISIBLE out.
    if (!dialog->dialog->ended && dialog->widget) {
        dialog->widget->show();
        dialog->style |= WS_VISIBLE;
    }
    INT_PTR result = RunModalLoop(dialog);
    DestroyWindow(dialog);
    return result;
}

LRESULT DefDlgProcInternal(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        // Closing is handed on as a cancel command, as Escape is, and the dialog procedure decides
        // whether the dialog ends.
        DispatchMessageTo(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                          reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(dialog->dialog ? dialog->dialog->fontHandle : nullptr);
    case WM_ERASEBKGND:
        return TRUE; // the dialog's own background
    case WM_COMMAND:
    case WM_INITDIALOG:
        return 0;
    default:
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
}
