// The parts of a path the dialog shows and proposes: file name, stem, folder. Paths are this file
// system's: only '/' separates; a backslash or a colon is an ordinary character of a name.
#pragma once

#include "platform/cstring.h"

// The file-name part; empty for a path that ends in a separator.
CString FileNameOf(const CString& path);
// The file name without its extension.
CString StemOf(const CString& path);
// The file name's extension, from its last dot, dot included; empty when the name has none or
// its only dot comes first (".hidden").
CString FileExtensionOf(const CString& path);
// The path without its file name and the separators before it, never shorter than its root.
CString FolderOf(const CString& path);
// A model label as file names carry it: " ×" becomes "_x" (FSRCNN ×4 gives FSRCNN_x4).
CString LabelInFileName(const CString& modelLabel);
