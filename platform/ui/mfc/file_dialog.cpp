// CFileDialog: the framework's file dialog object turns its members into a request to the modal
// host, which shows the layer's own dialog or a test's answer.
#include "platform/mfc.h"
#include "platform/ui/shell/modal_host.h"

#include <algorithm>
#include <cstdint>

// Runs the file and folder dialogs by turning an object's members into a FileDialogRequest,
// handing it to the current modal host and copying the FileDialogChoice back. Labels and edit
// boxes must be added before DoModal; of what a caller changes in m_ofn, DoModal reads the initial
// folder, the flags and the filter index. Members take new values only when the choice was
// accepted. After that, GetStartPosition and GetNextPathName walk the chosen paths, and
// GetEditBoxText gives the edited text.
CFileDialog::CFileDialog(BOOL openFileDialog, const WCHAR* defaultExt, const WCHAR* fileName,
                         DWORD flags, const WCHAR* filter, CWnd* parent, DWORD, BOOL)
    : m_open(openFileDialog), m_defaultExt(defaultExt), m_fileName(fileName), m_filter(filter),
      m_parent(parent) {
    m_ofn.lStructSize = sizeof(OPENFILENAMEW);
    m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
    m_ofn.Flags = flags;
    m_ofn.nFilterIndex = 1;
    // These pointers lead into the member strings, so they hold only while those strings stay
    // unchanged.
    m_ofn.lpstrDefExt = m_defaultExt.IsEmpty() ? nullptr : m_defaultExt.GetString();
    m_ofn.lpstrFilter = m_filter.IsEmpty() ? nullptr : m_filter.GetString();
}

INT_PTR CFileDialog::DoModal() {
    FileDialogRequest request;
    request.owner = m_parent ? m_parent->m_hWnd : nullptr;
    request.open = m_open != FALSE;
    request.defaultExt = m_defaultExt.Str();
    request.fileName = m_fileName.Str();
    request.initialDir = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : u"";
    request.filter = m_filter.Str();
    request.flags = m_ofn.Flags;
    request.filterIndex = static_cast<int>(m_ofn.nFilterIndex);
    // Boxes and labels are parallel lists: AddEditBox appends to both, so one index serves for the
    // two.
    for (size_t i = 0; i < m_editBoxes.size(); ++i)
        request.editBoxes.push_back(
            {m_editBoxes[i].first, m_editLabels[i].Str(), m_editBoxes[i].second.Str()});
    FileDialogChoice choice = CurrentModalHost().ShowFileDialog(request);
    if (!choice.accepted)
        return IDCANCEL;
    // The answer may hold fewer texts than there are boxes; the remaining boxes keep the text they
    // had.
    for (size_t i = 0; i < m_editBoxes.size() && i < choice.editTexts.size(); ++i)
        m_editBoxes[i].second = CString(choice.editTexts[i]);
    // Filter indexes start at 1. The clamp comes before the cast, which would turn -1 into
    // 4294967295.
    m_ofn.nFilterIndex = static_cast<DWORD>(std::max(1, choice.filterIndex));
    m_pathName = CString(choice.path);
    m_pathNames.clear();
    for (const std::u16string& path : choice.paths)
        m_pathNames.emplace_back(path);
    // An answer that filled in only the single path still gives the walk one entry.
    if (m_pathNames.empty())
        m_pathNames.push_back(m_pathName);
    return IDOK;
}

POSITION CFileDialog::GetStartPosition() const {
    return m_pathNames.empty() ? nullptr : reinterpret_cast<POSITION>(std::uintptr_t{1});
}

CString CFileDialog::GetNextPathName(POSITION& position) const {
    const auto index = reinterpret_cast<std::uintptr_t>(position);
    if (index == 0 || index > m_pathNames.size()) {
        position = nullptr;
        return CString();
    }
    // With two paths, position 1 returns element 0 and moves to 2; position 2 returns element 1
    // and becomes null, which ends the caller's loop.
    position = index < m_pathNames.size() ? reinterpret_cast<POSITION>(index + 1) : nullptr;
    return m_pathNames[index - 1];
}

CFolderPickerDialog::CFolderPickerDialog(const WCHAR* folder, DWORD, CWnd* parent, DWORD)
    : m_initial(folder), m_parent(parent) {}

INT_PTR CFolderPickerDialog::DoModal() {
    FileDialogRequest request;
    request.owner = m_parent ? m_parent->m_hWnd : nullptr;
    request.open = true;
    request.folder = true;
    request.initialDir = m_initial.Str();
    const FileDialogChoice choice = CurrentModalHost().ShowFileDialog(request);
    if (!choice.accepted)
        return IDCANCEL;
    m_pathName = CString(choice.path);
    return IDOK;
}

// The text goes with the next edit box, as its label.
HRESULT CFileDialog::AddText(DWORD, const WCHAR* text) {
    m_pendingLabel = text ? text : u"";
    return S_OK;
}

HRESULT CFileDialog::AddEditBox(DWORD id, const WCHAR* text) {
    m_editBoxes.emplace_back(id, CString(text ? text : u""));
    m_editLabels.push_back(m_pendingLabel);
    // Emptied so that a following box without its own AddText gets no label.
    m_pendingLabel.Empty();
    return S_OK;
}

HRESULT CFileDialog::GetEditBoxText(DWORD id, CString& text) const {
    // If two boxes share an id, the first added answers. For an unknown id the caller's text is
    // left as it was.
    for (const auto& [boxId, boxText] : m_editBoxes) {
        if (boxId == id) {
            text = boxText;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}
