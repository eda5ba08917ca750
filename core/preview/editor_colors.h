#pragma once
// The process-wide colour scheme of the working area. Words are 0xRRGGBB;
// in `grid` and `grid_active` the top byte is the line drawer's
// transparency (0 opaque, 255 invisible). GUI thread only.

#include <cstdint>

namespace orx {

class EditorColors {
public:
    EditorColors() = delete;

    // 2 black, 1 dark grey, anything else light (0). Leaves view_background
    // alone and repaints nothing.
    static void setProfile(int profile);

    static uint32_t editor_background;
    static uint32_t img_selected;
    static uint32_t img_selected_pale;
    static uint32_t selected_item;
    static uint32_t img_selected_inv;
    static uint32_t img_selected_inv_pale;
    static uint32_t drag_line;
    static uint32_t img_hover;
    static uint32_t grid;
    static uint32_t grid_active;
    static uint32_t thumb_text_color;
    static uint32_t thumb_text_color_ind;
    static uint32_t view_background;
    static int current_profile;
};

} // namespace orx
