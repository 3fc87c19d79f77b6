// Dialog templates in memory, classic and extended, read into plain structures.
#pragma once

#include "platform/wintypes.h"

#include <string>
#include <vector>

struct ItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::u16string className;
    WORD classAtom = 0;
    std::u16string text;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::u16string title;
    bool hasFont = false;
    WORD pointSize = 0;
    WORD weight = 400;
    bool italic = false;
    std::u16string face;
    std::vector<ItemTemplate> items;
};

// Reads a template; the caller vouches that it is well formed (the program's own resources).
DialogTemplate ParseTemplate(const void* data);
