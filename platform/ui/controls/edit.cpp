// Single-line edits: the text (WM_SETTEXT, WM_GETTEXT), the user's limit, the selection, read-only,
// digits only and the cue banner; EN_CHANGE, EN_UPDATE, EN_SETFOCUS, EN_KILLFOCUS and EN_MAXTEXT
// to the parent. Enter and Esc belong to the dialog, as in a dialog of the window system.
#include "platform/ui/controls/controls.h"
#include "platform/ui/logging.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QValidator>

#include <algorithm>
#include <limits>

namespace {

constexpr int kDefaultLimit = 32767;      // what the user may type before EM_SETLIMITTEXT
constexpr int kLargestLimit = 0x7FFFFFFE; // EM_SETLIMITTEXT with 0
constexpr DWORD kShownStyles =
    ES_CENTER | ES_RIGHT | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL | ES_READONLY | ES_NUMBER;

bool IsDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

class EditControl;

// Qt asks before it takes any change the user makes (typing, pasting, dropping, undoing); the
// edit's rules answer, and may shorten what is inserted.
class EditRules : public QValidator {
public:
    EditRules(EditControl* edit);
    State validate(QString& input, int& position) const override;

private:
    EditControl* m_edit;
};

class EditControl : public QLineEdit {
public:
    EditControl(HWND window, QWidget* parent) : QLineEdit(parent), m_hwnd(window) {
        // The limit is ours: Qt's own would also cut what the program sets.
        setMaxLength(std::numeric_limits<int>::max());
        setValidator(new EditRules(this));
        setFrame((window->style & WS_BORDER) || (window->exStyle & WS_EX_CLIENTEDGE));
        Qt::Alignment horizontal = Qt::AlignLeft;
        if (window->style & ES_RIGHT)
            horizontal = Qt::AlignRight;
        else if (window->style & ES_CENTER)
            horizontal = Qt::AlignHCenter;
        setAlignment(horizontal | Qt::AlignVCenter);
        m_writable = palette();
        ShowReadOnly((window->style & ES_READONLY) != 0);
        if (const DWORD other = window->style & 0xFFFF & ~kShownStyles)
            WarnUnsupported(lcControls,
                            QStringLiteral("edit style 0x%1, shown as a single-line edit")
                                .arg(other, 4, 16, QLatin1Char('0')));
        m_accepted = ToQString(window->text);
        m_programmatic = true;
        setText(m_accepted);
        setCursorPosition(0);
        m_programmatic = false;
        QObject::connect(this, &QLineEdit::textChanged, [this](const QString& text) {
            m_accepted = text;
            m_hwnd->text = FromQString(text);
            if (!m_programmatic)
                NotifyChange();
        });
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        switch (message) {
        case WM_SETTEXT: {
            // Not bound by the user's limit, and a change even when the text is the same.
            const auto* text = reinterpret_cast<const WCHAR*>(lParam);
            const QString value = text ? ToQString(text) : QString();
            m_programmatic = true;
            setText(value);
            setCursorPosition(0);
            m_programmatic = false;
            m_accepted = value;
            m_hwnd->text = FromQString(value);
            NotifyChange();
            *result = TRUE;
            return true;
        }
        case EM_SETLIMITTEXT: {
            const auto limit = static_cast<UINT>(wParam);
            m_limit = limit == 0 || limit > static_cast<UINT>(kLargestLimit)
                          ? kLargestLimit
                          : static_cast<int>(limit);
            *result = 0;
            return true;
        }
        case EM_GETLIMITTEXT:
            *result = m_limit;
            return true;
        case EM_SETSEL:
            SetSelection(static_cast<int>(static_cast<INT_PTR>(wParam)),
                         static_cast<int>(static_cast<LONG_PTR>(lParam)));
            *result = 0;
            return true;
        case EM_GETSEL: {
            const int start = hasSelectedText() ? selectionStart() : cursorPosition();
            const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
            if (auto* out = reinterpret_cast<DWORD*>(wParam))
                *out = static_cast<DWORD>(start);
            if (auto* out = reinterpret_cast<DWORD*>(lParam))
                *out = static_cast<DWORD>(end);
            *result = start > 0xFFFF || end > 0xFFFF
                          ? -1
                          : static_cast<LRESULT>(static_cast<DWORD>(
                                MAKELPARAM(static_cast<WORD>(start), static_cast<WORD>(end))));
            return true;
        }
        case EM_SETREADONLY:
            if (wParam)
                m_hwnd->style |= ES_READONLY;
            else
                m_hwnd->style &= ~ES_READONLY;
            ShowReadOnly(wParam != 0);
            *result = TRUE;
            return true;
        case EM_SETCUEBANNER: {
            const auto* text = reinterpret_cast<const WCHAR*>(lParam);
            setPlaceholderText(text ? ToQString(text) : QString());
            *result = TRUE;
            return true;
        }
        case EM_GETCUEBANNER: {
            auto* buffer = reinterpret_cast<WCHAR*>(wParam);
            const int size = static_cast<int>(lParam);
            const std::u16string text = FromQString(placeholderText());
            if (!buffer || size <= 0 || static_cast<int>(text.size()) >= size) {
                *result = FALSE;
                return true;
            }
            std::copy(text.begin(), text.end(), buffer);
            buffer[text.size()] = u'\0';
            *result = TRUE;
            return true;
        }
        default:
            return false;
        }
    }

    // What the user's change may insert: only digits with ES_NUMBER, no more than the limit,
    // and without ES_AUTOHSCROLL no more than the box shows.
    QValidator::State Rule(QString& input, int& position) {
        if (m_programmatic)
            return QValidator::Acceptable;
        const QString& before = m_accepted;
        const int shorter = static_cast<int>(std::min(before.size(), input.size()));
        int prefix = 0;
        while (prefix < shorter && before[prefix] == input[prefix])
            ++prefix;
        int suffix = 0;
        while (suffix < shorter - prefix &&
               before[before.size() - 1 - suffix] == input[input.size() - 1 - suffix])
            ++suffix;
        QString inserted = input.mid(prefix, input.size() - prefix - suffix);
        if (inserted.isEmpty())
            return QValidator::Acceptable; // deleting is always allowed
        if ((m_hwnd->style & ES_NUMBER) &&
            !std::all_of(inserted.begin(), inserted.end(), IsDigit)) {
            MessageBeep(MB_OK);
            return QValidator::Invalid;
        }
        const int kept = prefix + suffix; // what the change leaves of the old text
        int fits = std::min(static_cast<int>(inserted.size()), std::max(0, m_limit - kept));
        if (!(m_hwnd->style & ES_AUTOHSCROLL)) {
            const int room = VisibleWidth();
            while (fits > 0 &&
                   fontMetrics().horizontalAdvance(before.left(prefix) + inserted.left(fits) +
                                                   before.right(suffix)) > room)
                --fits;
        }
        if (fits < inserted.size()) {
            m_maxTextPending = true;
            if (fits > 0 && inserted[fits - 1].isHighSurrogate())
                --fits; // never half a character
            if (fits == 0)
                return QValidator::Invalid;
            input = before.left(prefix) + inserted.left(fits) + before.right(suffix);
            position = prefix + fits;
        }
        return QValidator::Acceptable;
    }

protected:
    bool event(QEvent* event) override {
        const bool used = QLineEdit::event(event);
        // EN_MAXTEXT once Qt has finished with the change that hit the limit.
        if (m_maxTextPending && !m_hwnd->destroyed) {
            m_maxTextPending = false;
            NotifyParent(m_hwnd, EN_MAXTEXT);
        }
        return used;
    }

    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) &&
            m_hwnd->parent && !m_hwnd->parent->destroyed && DialogKeyPress(m_hwnd->parent, key)) {
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        if (event->reason() != Qt::PopupFocusReason)
            NotifyParent(m_hwnd, EN_SETFOCUS);
    }

    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        if (event->reason() != Qt::PopupFocusReason && !m_hwnd->destroyed)
            NotifyParent(m_hwnd, EN_KILLFOCUS);
    }

private:
    void NotifyChange() {
        NotifyParent(m_hwnd, EN_UPDATE);
        NotifyParent(m_hwnd, EN_CHANGE);
    }

    // -1 as the start clears the selection; -1 as the end is the end of the text; the caret goes
    // to the end given.
    void SetSelection(int start, int end) {
        const int length = static_cast<int>(text().size());
        if (start == -1) {
            deselect();
            return;
        }
        if (end < 0)
            end = length;
        start = std::clamp(start, 0, length);
        end = std::clamp(end, 0, length);
        if (start == end)
            setCursorPosition(end);
        else
            setSelection(start, end - start);
    }

    // A read-only edit keeps its text selectable but shows the dialog's face, not a field.
    void ShowReadOnly(bool readOnly) {
        setReadOnly(readOnly);
        QPalette shown = m_writable;
        if (readOnly)
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                shown.setColor(group, QPalette::Base, m_writable.color(group, QPalette::Window));
        setPalette(shown);
    }

    int VisibleWidth() const {
        QStyleOptionFrame option;
        initStyleOption(&option);
        const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        const QMargins margins = textMargins();
        return contents.width() - margins.left() - margins.right() - 4; // Qt's inner margin
    }

    HWND m_hwnd;
    int m_limit = kDefaultLimit;
    QString m_accepted; // the text as last taken, to see what a change inserts
    bool m_programmatic = false;
    bool m_maxTextPending = false;
    QPalette m_writable;
};

EditRules::EditRules(EditControl* edit) : QValidator(edit), m_edit(edit) {}

QValidator::State EditRules::validate(QString& input, int& position) const {
    return m_edit->Rule(input, position);
}

} // namespace

QWidget* CreateEdit(HWND window, QWidget* parent) {
    return new EditControl(window, parent);
}

bool EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* edit = dynamic_cast<EditControl*>(window->widget);
    return edit && edit->Handle(message, wParam, lParam, result);
}
