// Blending of an overlap's strip, and its manual fine-tuning and manual blend
// modes.

#include "core/registration/single_row/overlap.h"
#include "core/registration/single_row/overlap_mask_adapter.h"

#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "core/blending/binary_image.h"
#include "core/blending/blenders/disk_blending_pair.h"
#include "core/image/image_buffer.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

namespace orx {

// Blends the strips of two neighbouring images into each other and runs the two interactive modes
// built around that step. multiband_overlap_blend does the pixel work in place, while Blend and
// WarpNBlend use the right image's blended flag to keep it from being applied twice. Manual
// blending keeps warped copies of both strips and puts them back before each new blend. Manual
// fine-tuning saves the right strip, paints tile previews over it and marks the left one, then
// undoes both before the final warp and blend. The adapter methods at the end hand the seam and
// the strip's position to the single-row blender.
uint32_t Overlap::previewBackground = 0x444444;

namespace {

// Zones narrower than this have too few columns for a path search.
constexpr int kMinOptimisedZone = 24;

// A missing interface, a missing callback and a null result all give an empty string, because
// std::string must not be built from a null pointer.
std::string tempFolder()
{
    if (!PanoInterface || !PanoInterface->panoTempPath)
        return {};
    const char* p = PanoInterface->panoTempPath();
    return p ? p : "";
}

// Four channels B, G, R, T widened to 16 bits (8-bit images keep their values).
struct Px {
    uint16_t c[4];
};

// Does no range check; the caller must have tested x and y against the image.
Px readPx(const PanoImage* img, int x, int y)
{
    Px p{};
    const unsigned char* s = img->rows[y] + size_t(img->bytesPerPixel) * size_t(x);
    if (img->bytesPerPixel == 8)
        std::memcpy(p.c, s, 8);
    else
        for (int k = 0; k < 4; ++k)
            p.c[k] = s[k];
    return p;
}

// For 8-bit images only the low byte is stored, so the value must already be at that depth.
void writePx(PanoImage* img, int x, int y, const Px& p)
{
    unsigned char* s = img->rows[y] + size_t(img->bytesPerPixel) * size_t(x);
    if (img->bytesPerPixel == 8)
        std::memcpy(s, p.c, 8);
    else
        for (int k = 0; k < 4; ++k)
            s[k] = uint8_t(p.c[k]);
}

// Sets only the transparency channel to its maximum and leaves the colours alone. The range is
// clamped to the image, and an empty one does nothing.
void makeTransparent(PanoImage* img, int x0, int x1, int y0, int y1)
{
    x0 = std::max(x0, 0);
    x1 = std::min(x1, img->width);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, img->height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            unsigned char* s = img->rows[y] + size_t(img->bytesPerPixel) * size_t(x);
            if (img->bytesPerPixel == 8) {
                s[6] = 0xFF;
                s[7] = 0xFF;
            } else {
                s[3] = 0xFF;
            }
        }
}

// The row arithmetic in these methods handles four channels of one or two bytes, so other pixel
// sizes are turned away here.
bool usable(const PanoImage* p)
{
    return p && p->hasStorage() && (p->bytesPerPixel == 4 || p->bytesPerPixel == 8);
}

} // namespace

bool Overlap::multiband_overlap_blend()
{
    if (!left || !right)
        return false;
    if (blendEnd > width)
        blendEnd = width;
    // An empty strip counts as success: there is nothing to blend.
    if (width <= 0 || height <= 0)
        return true;
    const int d = verticalOffset();
    // At most one of the two is non-zero. With d = -50 the strip starts at row 0 of the left image
    // and row 50 of the right one.
    const int lTop = std::max(d, 0), rTop = std::max(-d, 0);
    // Width and height come from the last Reinit, so they are checked against the images as they
    // are now before any pixel is touched.
    if (!usable(left) || !usable(right) || width > left->width || width > right->width
        || lTop + height > left->height || rTop + height > right->height)
        return false;
    const int start = std::clamp(blendStart, 0, width), end = std::clamp(blendEnd, start, width);
    const int dx = left->width - width;
    if (end > start) {
        // The same zone in each image's own columns: with a left width of 1000, a strip of 200 and
        // a zone of 50 to 150, it is 850 to 950 on the left and 50 to 150 on the right.
        _trect zoneLeft{dx + start, lTop, dx + end, lTop + height};
        _trect zoneRight{start, rTop, end, rTop + height};
        // A zone of exactly 24 columns is still blended without the path search; 25 is the first
        // width that gets it.
        const bool optimise = adaptiveBlending && end - start > kMinOptimisedZone;
        BinaryImage* seam = nullptr;
        try {
            OxRenderer::DiskBlendingPair blender(left, right, &zoneLeft, &zoneRight, optimise, tempFolder());
            seam = blender.overlapBlend();
        } catch (const std::exception&) {
            // Out of memory, or the disk store is not running: nothing written.
            return false;
        }
        if (!seam)
            return false;
        // The old seam is released only once the new one exists, so a failed blend leaves the mask
        // pointer valid.
        delete mask;
        mask = seam;
    } else {
        // An empty zone is a hard cut; there is no seam to keep.
        delete mask;
        mask = nullptr;
    }
    // Runs after the blend, which still needs both images across the zone. For a zone of 50 to 150
    // in a strip of 200, the right image gives up strip columns 0 to 49 and the left one 150 to
    // 199. With an empty zone at 80, each strip column is left to exactly one image.
    makeTransparent(right, 0, start, rTop, rTop + height);
    makeTransparent(left, dx + end, left->width, lTop, lTop + height);
    return true;
}

bool Overlap::Blend()
{
    if (!right)
        return false;
    if (right->srState.blended)
        return true;
    if (!multiband_overlap_blend())
        return false;
    // Set only after success, so a failed blend can be tried again; a later call returns true
    // without touching the pixels.
    right->srState.blended = true;
    return true;
}

bool Overlap::WarpNBlend(bool)
{
    if (!right)
        return false;
    if (right->srState.blended)
        return true;
    // The blend is skipped when the warp fails.
    if (!Warp(true) || !multiband_overlap_blend())
        return false;
    right->srState.blended = true;
    return true;
}

bool Overlap::enter_manual_blend()
{
    delete blendLeft;
    delete blendRight;
    blendLeft = blendRight = nullptr;
    // Succeeds without making copies; manual_overlap_blend then returns false because both
    // pointers are null.
    if (!usable(left) || !usable(right) || width <= 0 || height <= 0)
        return true;
    const int d = verticalOffset();
    if (width > left->width || width > right->width || std::max(d, 0) + height > left->height
        || std::max(-d, 0) + height > right->height)
        return false;
    try {
        // Eight bytes per pixel hold the two floats of a displacement.
        timageMem field(unsigned(width), unsigned(height), 8);
        // Held by smart pointers until both warps are done, so running out of memory on the way
        // leaves both members null and leaks nothing.
        std::unique_ptr<PanoImage> bl(new PanoImage(width, height, left->pixelType));
        std::unique_ptr<PanoImage> br(new PanoImage(width, height, right->pixelType));
        const auto zero = [&] {
            for (int y = 0; y < height; ++y)
                std::memset(field.getLine(unsigned(y)), 0, size_t(width) * 8);
        };
        zero();
        tile_warp(&field, true, true);
        warp_overlap(left, bl.get(), &field, true, true);
        // tile_warp adds to the field, so without clearing it again the left image's displacements
        // would end up in the right one's.
        zero();
        tile_warp(&field, false, true);
        warp_overlap(right, br.get(), &field, false, true);
        blendLeft = bl.release();
        blendRight = br.release();
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool Overlap::manual_overlap_blend()
{
    if (!blendLeft || !blendRight || !usable(left) || !usable(right))
        return false;
    const int d = verticalOffset();
    const int lTop = std::max(d, 0), rTop = std::max(-d, 0), dx = left->width - width;
    // The copies date from enter_manual_blend. If the strip or an image has changed size or depth
    // since, the row copies below would run past their buffers.
    if (blendLeft->width != width || blendRight->width != width || blendLeft->height != height
        || blendRight->height != height || blendLeft->bytesPerPixel != left->bytesPerPixel
        || blendRight->bytesPerPixel != right->bytesPerPixel || lTop + height > left->height
        || rTop + height > right->height || width > left->width || width > right->width)
        return false;
    // Putting back the warped strips undoes the previous blend, including the columns it made
    // transparent. Without this, moving the zone would blend pixels that are already blended.
    for (int y = 0; y < height; ++y) {
        std::memcpy(left->rows[lTop + y] + size_t(left->bytesPerPixel) * size_t(dx), blendLeft->rows[y],
                    size_t(left->bytesPerPixel) * size_t(width));
        std::memcpy(right->rows[rTop + y], blendRight->rows[y], size_t(right->bytesPerPixel) * size_t(width));
    }
    return multiband_overlap_blend();
}

// Only the copies go; the images keep the result of the last manual blend.
bool Overlap::exit_manual_blend()
{
    delete blendLeft;
    delete blendRight;
    blendLeft = blendRight = nullptr;
    return true;
}

// ---- Manual fine-tuning.

bool Overlap::enter_manual_finetune()
{
    delete savedRight;
    savedRight = nullptr;
    savedLowAlpha.clear();
    if (!usable(left) || !usable(right))
        return true;
    // The previews need tiles, so a search is run when there are none yet.
    if (tiles.empty())
        FineTune(true);
    activeTiles = {0};
    savedTiles = tiles;
    const int w = std::min(width, right->width);
    if (w <= 0)
        return true;
    // Must be filled before the first preview: tile_preview overwrites the right image and reads
    // its source pixels from this copy. It covers the full image height, since a displaced tile
    // can read rows outside the strip.
    savedRight = new PanoImage(w, right->height, right->pixelType);
    for (int y = 0; y < right->height; ++y)
        std::memcpy(savedRight->rows[y], right->rows[y], size_t(right->bytesPerPixel) * size_t(w));
    for (size_t i = 0; i < tiles.size(); ++i)
        tile_preview(unsigned(i));

    // Mark the left strip: faded, and its formerly transparent pixels
    // recognisable by a non-zero low nibble.
    const int d = verticalOffset();
    const int y0 = std::max(d, 0), y1 = std::min(y0 + height, left->height);
    const int x0 = std::max(left->width - width, 0);
    const bool sixteen = left->bytesPerPixel == 8;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < left->width; ++x) {
            unsigned char* s = left->rows[y] + size_t(left->bytesPerPixel) * size_t(x);
            if (sixteen) {
                // The low byte is cleared for the mark; kept to be put back.
                savedLowAlpha.push_back(s[6]);
                s[6] = 0;
                s[7] ^= 0xF0;
            } else {
                // Flips the high nibble only: 0 becomes F0 and FF becomes 0F. The low nibble stays
                // as it was, so tile_preview's test on it gives the same answer before and after
                // marking.
                s[3] ^= 0xF0;
            }
        }
    return true;
}

bool Overlap::exit_manual_finetune()
{
    if (!savedRight)
        return false;
    // The strip has to be back in place before WarpNBlend below, which would otherwise resample
    // the previews.
    if (right && right->hasStorage()) {
        const int w = std::min(savedRight->width, right->width), h = std::min(savedRight->height, right->height);
        for (int y = 0; y < h; ++y)
            std::memcpy(right->rows[y], savedRight->rows[y], size_t(right->bytesPerPixel) * size_t(w));
    }
    delete savedRight;
    savedRight = nullptr;
    savedTiles.clear();
    if (usable(left)) {
        const int d = verticalOffset();
        const int y0 = std::max(d, 0), y1 = std::min(y0 + height, left->height);
        const int x0 = std::max(left->width - width, 0);
        const bool sixteen = left->bytesPerPixel == 8;
        size_t k = 0;
        // Must visit the pixels in the same order as the marking loop, because k pairs each one
        // with its saved low byte. The strip's geometry therefore has to stay unchanged between
        // entering and leaving the mode.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < left->width; ++x) {
                unsigned char* s = left->rows[y] + size_t(left->bytesPerPixel) * size_t(x);
                if (sixteen) {
                    // A second XOR with the same value restores the byte: 0F becomes FF again.
                    s[7] ^= 0xF0;
                    s[6] = k < savedLowAlpha.size() ? savedLowAlpha[k] : 0;
                    ++k;
                } else {
                    s[3] ^= 0xF0;
                }
            }
    }
    savedLowAlpha.clear();
    return WarpNBlend(true);
}

void Overlap::tile_preview(unsigned i)
{
    if (i >= tiles.size() || width <= 0 || !usable(left) || !usable(right))
        return;
    const _tileoffset& t = tiles[i];
    // The left image is read at x + s and the right one at x + s - offset, so the two positions
    // always differ by the full tile offset. With an offset of 10 and a share of 4, that is x + 4
    // on the left and x - 6 on the right.
    const tpoint s = splitShift(t.rect, t.offset);
    const int d = verticalOffset();
    const int lTop = std::max(d, 0), rTop = std::max(-d, 0), dx = left->width - width;
    const bool sixteen = right->bytesPerPixel == 8;
    const bool lSixteen = left->bytesPerPixel == 8;
    // Without settings the preview falls back to the plain mean of both images.
    const bool diffView = sconfig && sconfig->TileDiffView != 0;
    const unsigned bg = previewBackground;
    const auto background = [&](bool wide) {
        Px p{};
        // The colour is stored as 0x00RRGGBB and taken apart from the low end, which gives the
        // blue, green, red order of the pixels.
        const uint16_t b[3] = {uint16_t(bg & 0xFF), uint16_t((bg >> 8) & 0xFF), uint16_t((bg >> 16) & 0xFF)};
        for (int k = 0; k < 3; ++k)
            p.c[k] = wide ? uint16_t(b[k] << 8) : b[k];
        p.c[3] = wide ? 0xFFFF : 0xFF;
        return p;
    };
    // Left pixels are brought to the right image's depth.
    const auto toRightDepth = [&](Px p) {
        // An 8-bit 200 becomes 51200 for a 16-bit right image, and 51200 becomes 200 the other way
        // round.
        if (lSixteen != sixteen)
            for (uint16_t& c : p.c)
                c = lSixteen ? uint16_t(c >> 8) : uint16_t(c << 8);
        return p;
    };
    const int maxC = sixteen ? 0xFFFF : 0xFF;
    for (int y = t.rect.top; y < t.rect.bottom; ++y) {
        const int ty = y + rTop;
        if (ty < 0 || ty >= right->height)
            continue;
        for (int x = t.rect.left; x < t.rect.right; ++x) {
            if (x < 0 || x >= right->width)
                continue;
            const int lx = x + s.x + dx, ly = y + s.y + lTop;
            Px L = (lx >= 0 && lx < left->width && ly >= 0 && ly < left->height) ? toRightDepth(readPx(left, lx, ly))
                                                                                 : background(sixteen);
            const int rx = x + s.x - t.offset.x, ry = y + s.y - t.offset.y + rTop;
            Px R = background(sixteen);
            if (rx >= 0 && rx < right->width && ry >= 0 && ry < right->height) {
                // Inside the strip the right image may already hold previews of other tiles, so
                // its pixels come from the saved copy. Columns from width on are not painted over
                // and are read from the image itself.
                if (savedRight && rx < savedRight->width && ry < savedRight->height)
                    R = readPx(savedRight, rx, ry);
                else if (rx >= width || !savedRight)
                    R = readPx(right, rx, ry);
            }
            // The tests below work on 8-bit transparency, so 16-bit values are reduced to their
            // high byte, the one that carries the mark.
            const unsigned lT = sixteen ? unsigned(L.c[3] >> 8) : L.c[3];
            const unsigned rT = sixteen ? unsigned(R.c[3] >> 8) : R.c[3];
            Px out;
            // A non-zero low nibble means the left pixel was not fully present, marked or not. The
            // right pixel is then shown alone if it is nearly opaque, otherwise the background.
            if (lT & 0x0F) {
                out = rT < 0x10 ? R : background(sixteen);
            } else if (R.c[3] == 0) {
                // The difference view centres on mid grey: for 8 bits, equal values give 127, and
                // 200 against 180 gives (20 + 255) / 2 = 137. Adding maxC keeps the result from
                // going negative. The mean view would give 190.
                for (int k = 0; k < 3; ++k)
                    out.c[k] = diffView ? uint16_t((int(L.c[k]) - int(R.c[k]) + maxC) / 2)
                                        : uint16_t((int(L.c[k]) + int(R.c[k])) / 2);
            } else {
                out = L;
            }
            // Previews are written opaque, background pixels included.
            out.c[3] = 0;
            writePx(right, x, ty, out);
        }
    }
}

bool Overlap::is_tile_active(int i) const
{
    return std::find(activeTiles.begin(), activeTiles.end(), i) != activeTiles.end();
}

// Gives -1 when no tile is active; otherwise the smallest index, as insert_active_tile keeps the
// list sorted.
int Overlap::first_active_tile() const { return activeTiles.empty() ? -1 : activeTiles.front(); }

// Negative indices and tiles that are already active are ignored, so the list holds no duplicates.
void Overlap::insert_active_tile(int i)
{
    if (i < 0 || is_tile_active(i))
        return;
    activeTiles.push_back(i);
    std::sort(activeTiles.begin(), activeTiles.end());
}

// Replaces the whole selection; a negative index leaves it as it was.
void Overlap::set_active_tile(int i)
{
    if (i < 0)
        return;
    activeTiles = {i};
}

// Ranks by position, not by place in the vector. With tiles at (top, left) = (0, 0), (0, 64) and
// (64, 0), the last one gets 2. The first tile also gets 0, the same as an index outside the list.
int Overlap::getOrderedTileNum(int i) const
{
    if (i < 0 || size_t(i) >= tiles.size())
        return 0;
    const _trect& r = tiles[size_t(i)].rect;
    int n = 0;
    for (size_t j = 0; j < tiles.size(); ++j) {
        if (j == size_t(i))
            continue;
        const _trect& o = tiles[j].rect;
        if (o.top < r.top || (o.top == r.top && o.left < r.left))
            ++n;
    }
    return n;
}

// ---- The seam mask for the single-row blender.

BinaryImage* OverlapMaskAdapter::getBinaryMask() { return overlap ? overlap->getBinaryMask() : nullptr; }

int OverlapMaskAdapter::maskOffset() const { return overlap ? overlap->blendStart : 0; }

// Sends an empty rectangle at the strip's origin through overlap2left. With a left width of 1000,
// a strip of 200 and a vertical offset of 30, the result is (800, 30).
_tpointd OverlapMaskAdapter::originInLeft() const
{
    if (!overlap || !overlap->left)
        return {0, 0};
    _trect r{0, 0, 0, 0};
    overlap->overlap2left(&r);
    return {double(r.left), double(r.top)};
}

PanoImage* OverlapMaskAdapter::left() const { return overlap ? overlap->left : nullptr; }

int OverlapMaskAdapter::width() const { return overlap ? overlap->width : 0; }

int OverlapMaskAdapter::height() const { return overlap ? overlap->height : 0; }

} // namespace orx
