#pragma once
// Render-row state shared by the disk render (which sets it) and the line
// callback that a format writer or the tiled exporter pulls output rows
// through. Process-wide; GUI thread only, one disk render at a time.

namespace orx {

namespace OxRenderer {
class DiskStreamImage;
}

extern OxRenderer::DiskStreamImage* srdisk_render_img; // rendered colour image
extern int srdisk_render_width;                         // output width
extern int srdisk_render_edge;                          // rows skipped above the output
extern bool srdisk_render_16bit;
// Output row: width x 4 channels of 1 or 2 bytes, owned by the disk render.
extern unsigned char* srdisk_render_line;

// Output row y converted into srdisk_render_line (fourth channel 0); null
// when no render state is set. Rows outside the image read as zero.
unsigned char* srdisk_render_get_line(void* unused, int y);

} // namespace orx
