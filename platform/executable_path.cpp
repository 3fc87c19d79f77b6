// The running executable's own path, however long.
#include "executable_path.h"

#include "codepage.h"

#include <string>
#include <unistd.h>

CString GetExecutablePath() {
    // readlink says nothing of a path longer than the buffer but fills it: a path that fills
    // the buffer is read again with a larger one.
    std::string path(256, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n <= 0)
            return CString();
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return WidePath(path);
        }
        path.resize(path.size() * 2);
    }
}
