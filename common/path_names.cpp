#include "common/path_names.h"

namespace {

bool IsSeparator(WCHAR c) {
    return c == u'\\' || c == u'/';
}

// Length of the root name: "C:" or "\\server".
int RootNameLength(const CString& path) {
    int n = path.GetLength();
    if (n >= 2 && path[1] == u':' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
        return 2;
    if (n >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        int i = 2;
        while (i < n && !IsSeparator(path[i]))
            ++i;
        return i;
    }
    return 0;
}

int FileNameStart(const CString& path) {
    int start = RootNameLength(path);
    for (int i = path.GetLength() - 1; i >= start; --i) {
        if (IsSeparator(path[i]))
            return i + 1;
    }
    return start;
}

} // namespace

CString FileNameOf(const CString& path) {
    return path.Mid(FileNameStart(path));
}

CString StemOf(const CString& path) {
    CString name = FileNameOf(path);
    int colon = name.Find(u':');
    if (colon >= 0)
        name = name.Left(colon);
    if (name == u"." || name == u"..")
        return name;
    int dot = name.ReverseFind(u'.');
    if (dot > 0)
        name = name.Left(dot);
    return name;
}

CString FolderOf(const CString& path) {
    int rootName = RootNameLength(path);
    int root = rootName;
    while (root < path.GetLength() && IsSeparator(path[root]))
        ++root; // the root directory's separators
    int end = FileNameStart(path);
    while (end > root && IsSeparator(path[end - 1]))
        --end;
    if (end < root)
        end = root;
    return path.Left(end);
}

CString LabelInFileName(const CString& modelLabel) {
    CString label = modelLabel;
    label.Replace(u" \u00D7", u"_x");
    return label;
}

CString ProposedSaveName(const CString& sourcePath, const CString& modelLabel) {
    return StemOf(sourcePath) + u"_" + LabelInFileName(modelLabel) + u".png";
}
