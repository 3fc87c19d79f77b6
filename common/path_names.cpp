#include "common/path_names.h"

namespace {

int FileNameStart(const CString& path) {
    // Without a slash ReverseFind gives -1, so the start is 0.
    return path.ReverseFind(u'/') + 1;
}

// Where the extension of a file name starts; the name's length when it has none.
int ExtensionStart(const CString& name) {
    if (name == u"." || name == u"..")
        return name.GetLength();
    int dot = name.ReverseFind(u'.');
    return dot > 0 ? dot : name.GetLength();
}

} // namespace

CString FileNameOf(const CString& path) {
    return path.Mid(FileNameStart(path));
}

CString StemOf(const CString& path) {
    CString name = FileNameOf(path);
    return name.Left(ExtensionStart(name));
}

CString FileExtensionOf(const CString& path) {
    CString name = FileNameOf(path);
    return name.Mid(ExtensionStart(name));
}

CString FolderOf(const CString& path) {
    int root = 0;
    while (root < path.GetLength() && path[root] == u'/')
        ++root;
    int end = FileNameStart(path);
    // "/a//b" goes from 4 back to 2, giving "/a"; "//b" stops at its root of 2, which is then cut
    // to "/".
    while (end > root && path[end - 1] == u'/')
        --end;
    // The root keeps one slash of its own.
    if (end <= root)
        end = root > 0 ? 1 : 0;
    return path.Left(end);
}

CString LabelInFileName(const CString& modelLabel) {
    CString label = modelLabel;
    label.Replace(u" \u00D7", u"_x");
    return label;
}
