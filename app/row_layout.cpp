/*
 * Places the controls in one pass, group by group, keeping each control's offset within its group
 * and moving only the group as a whole. A group ends where the number changes, so its controls
 * must be neighbours in the list.
 */
#include "app/row_layout.h"

#include <algorithm>

std::vector<CRect> FlowControlRow(const std::vector<RowControl>& controls, int width, int margin,
                                  int& bottom) {
    std::vector<CRect> placed(controls.size());
    bottom = 0;
    if (controls.empty())
        return placed;
    const int top = controls.front().rect.top;
    auto heightOf = [](const RowControl& control) {
        return control.height > 0 ? control.height : control.rect.Height();
    };
    int rowHeight = 0;
    // One height serves for all rows: the lowest bottom edge in the template, measured from the
    // first control's top.
    for (const RowControl& control : controls)
        rowHeight = std::max(rowHeight, control.rect.top - top + heightOf(control));
    int x = margin, y = top;
    size_t i = 0;
    while (i < controls.size()) {
        // The group's extent and the gap the template leaves before it.
        size_t end = i;
        int left = controls[i].rect.left, right = controls[i].rect.right;
        while (end < controls.size() && controls[end].group == controls[i].group) {
            left = std::min<int>(left, controls[end].rect.left);
            right = std::max<int>(right, controls[end].rect.right);
            ++end;
        }
        // The template's gap is kept within a row: a previous right edge of 100 and a left edge of
        // 112 give 12. An overlap counts as 0.
        const int gap = i == 0 ? 0 : left - std::max<int>(controls[i - 1].rect.right, margin);
        int start = x + (i == 0 ? 0 : std::max(gap, 0));
        // With width 300 and margin 10, a group 100 wide starting at 200 would end at 300, past
        // 290, and wraps. A group wider than the row still passes the margin.
        if (i > 0 && start + (right - left) > width - margin) {
            start = margin;
            y += rowHeight + margin / 2;
        }
        for (size_t k = i; k < end; ++k) {
            const CRect& r = controls[k].rect;
            placed[k] = CRect(start + (r.left - left), y + (r.top - top), start + (r.right - left),
                              y + (r.bottom - top));
            bottom = std::max<int>(bottom, placed[k].top + heightOf(controls[k]));
        }
        x = start + (right - left);
        i = end;
    }
    return placed;
}
