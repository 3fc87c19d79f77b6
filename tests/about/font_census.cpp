// Linked with -Wl,--wrap for the three functions below (their C++ symbol names), so every call
// from another object file passes through here first.
#include "font_census.h"

#include "platform/gdi.h"

#include <QFont>

#include <mutex>
#include <unordered_set>

namespace {
// Keeps the set of font handles now alive, so that tests can detect fonts that are never deleted.
// The two wrapped creation functions call the real one and pass its result to Born, the wrapped
// DeleteObject removes the handle again, and LiveFontCount returns the set's size, all under one
// mutex.
std::mutex g_mutex;
std::unordered_set<HGDIOBJ> g_fonts;

void Born(HGDIOBJ font) {
    if (!font)
        return;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_fonts.insert(font);
}
} // namespace

size_t LiveFontCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_fonts.size();
}

extern "C" {
HFONT __real__Z19CreateFontIndirectWPK8LOGFONTW(const LOGFONTW* log);
HFONT __real__Z19GdiCreateFontHandleRK5QFont(const QFont& font);
BOOL __real__Z12DeleteObjectP9HGDIOBJ__(HGDIOBJ object);

HFONT __wrap__Z19CreateFontIndirectWPK8LOGFONTW(const LOGFONTW* log) {
    HFONT font = __real__Z19CreateFontIndirectWPK8LOGFONTW(log);
    Born(font);
    return font;
}

HFONT __wrap__Z19GdiCreateFontHandleRK5QFont(const QFont& font) {
    HFONT handle = __real__Z19GdiCreateFontHandleRK5QFont(font);
    Born(handle);
    return handle;
}

BOOL __wrap__Z12DeleteObjectP9HGDIOBJ__(HGDIOBJ object) {
    BOOL deleted = __real__Z12DeleteObjectP9HGDIOBJ__(object);
    if (deleted) {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Handles that are not in the set, such as a bitmap's, are ignored; a failed delete leaves
        // its font counted.
        g_fonts.erase(object);
    }
    return deleted;
}
}
