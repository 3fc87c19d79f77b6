// Who answers the shell's modal questions: message boxes, file dialogs and beeps. The layer's
// own host shows Qt's dialogs; a test installs a host that answers without showing anything.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

// What CFileDialog asks for.
struct FileDialogRequest {
    HWND owner = nullptr;
    bool open = true;
    std::u16string defaultExt;
    std::u16string fileName;
    std::u16string initialDir;
    std::u16string filter; // entries separated by '|', as the program wrote it
    DWORD flags = 0;
    int filterIndex = 1; // 1-based
    // Edit boxes the program added below the file name, each with its label and first text.
    struct EditBox {
        DWORD id = 0;
        std::u16string label;
        std::u16string text;
    };
    std::vector<EditBox> editBoxes;
    bool folder = false; // a folder is chosen, not a file (CFolderPickerDialog)
};

// What the user chose: an absolute path and the 1-based filter entry, or nothing.
struct FileDialogChoice {
    bool accepted = false;
    std::u16string path;               // the first chosen
    std::vector<std::u16string> paths; // every one chosen, `path` first
    int filterIndex = 1;
    std::vector<std::u16string> editTexts; // the edit boxes' texts, in the request's order
};

class ModalHost {
public:
    virtual ~ModalHost() = default;
    // Returns IDOK, IDCANCEL, IDYES or IDNO.
    // `labels`, when given, name the buttons in the order Yes, No, Cancel.
    virtual int ShowMessageBox(HWND owner, const std::u16string& text,
                               const std::u16string& caption, UINT type,
                               const std::vector<std::u16string>& labels) = 0;
    virtual FileDialogChoice ShowFileDialog(const FileDialogRequest& request) = 0;
    virtual void Beep(UINT type) = 0;
};

// The host the shell calls use: the installed one, else the layer's own.
ModalHost& CurrentModalHost();
// Installs a host (null: the layer's own again); returns the one installed before.
ModalHost* InstallModalHost(ModalHost* host);

// The layer's own answers, on Qt's dialogs.
int ShowQtMessageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                     UINT type, const std::vector<std::u16string>& labels);
FileDialogChoice ShowQtFileDialog(const FileDialogRequest& request);
