/*
 * Holds the shared colour words and switches them all between three fixed profiles, except
 * view_background. Code that copies the words, as PreviewRenderer::setEditorColors does into its
 * pens and brush, keeps the old colours until it copies them again.
 */
#include "core/preview/editor_colors.h"

namespace orx {

uint32_t EditorColors::editor_background = 0x444444;
uint32_t EditorColors::img_selected = 0xFF0000;
uint32_t EditorColors::img_selected_pale = 0xFFA0A0;
uint32_t EditorColors::selected_item = 0x3399FF;
uint32_t EditorColors::img_selected_inv = 0x0000FF;
uint32_t EditorColors::img_selected_inv_pale = 0xA0A0FF;
uint32_t EditorColors::drag_line = 0x0000FF;
uint32_t EditorColors::img_hover = 0x0000FF;
uint32_t EditorColors::grid = 0xA0707070;
uint32_t EditorColors::grid_active = 0xA0D83333;
uint32_t EditorColors::thumb_text_color = 0xB8B8B8;
uint32_t EditorColors::thumb_text_color_ind = 0x080808;
uint32_t EditorColors::view_background = 0x363636;
int EditorColors::current_profile = 1;

void EditorColors::setProfile(int profile)
{
    // An unknown profile becomes 0 and is stored that way, so setProfile(7) leaves current_profile
    // at 0.
    const int p = (profile == 2 || profile == 1) ? profile : 0;
    struct Row {
        uint32_t background, inv, invPale, drag, gridWord, gridActive, thumbText;
    };
    // Indexed by profile number, so the row order matters. Rows 1 and 2 differ only in the
    // background.
    static constexpr Row rows[3] = {
        {0xFFFFFF, 0x0000FF, 0x8080FF, 0x0000FF, 0xA0404040, 0xA0FF0000, 0x080808},
        {0x444444, 0x2266FF, 0x8080FF, 0x1133FF, 0xA0707070, 0xA0D83333, 0xB8B8B8},
        {0x000000, 0x2266FF, 0x8080FF, 0x1133FF, 0xA0707070, 0xA0D83333, 0xB8B8B8},
    };
    const Row& r = rows[p];
    editor_background = r.background;
    img_selected = 0xFF0000;
    img_selected_pale = 0xFFA0A0;
    selected_item = 0x3399FF;
    img_selected_inv = r.inv;
    img_selected_inv_pale = r.invPale;
    drag_line = r.drag;
    // Hover has no column of its own and follows the drag line.
    img_hover = r.drag;
    grid = r.gridWord;
    grid_active = r.gridActive;
    thumb_text_color = r.thumbText;
    thumb_text_color_ind = 0x080808;
    current_profile = p;
}

} // namespace orx
