// The row of controls above the view, wrapped into more rows when the window is too narrow for
// it, so that no control is ever cut off. A plain function, tested without a window.
#pragma once

#include "platform/geometry.h"

#include <vector>

struct RowControl {
    int group;  // controls of a group stay together: a label with its list, a box with its arrows
    CRect rect; // where the template puts it, in client coordinates
    // The height it takes in the row: a drop-down list's window is as tall as its open list.
    int height = 0; // 0: the rect's
};

// The controls' places for a client area `width` wide: groups left to right as the template has
// them, a group that would pass the right margin starting a new row. `bottom` gets the lowest
// control's bottom edge.
std::vector<CRect> FlowControlRow(const std::vector<RowControl>& controls, int width, int margin,
                                  int& bottom);
