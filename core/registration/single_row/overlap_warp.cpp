// The displacement field of an overlap and the resampling of both strips.

#include "core/registration/single_row/overlap.h"

#include "core/image/image_buffer.h"
#include "core/image/parallel_for.h"
#include "core/registration/single_row/detail/host.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace orx {

// Turns the tile offsets into a displacement per pixel and resamples both strips through it,
// writing the result back into the images. Warp drives the sequence: clear the field, let
// tile_warp add the tiles, let warp_overlap resample the left strip, then repeat with the same
// field for the right one. The resampled strips finally go to do_overlapping_hist.
void Overlap::tile_warp(timageMem* field, bool forLeft, bool progress)
{
    if (!field || width <= 0 || height <= 0)
        return;
    const int n = int(tiles.size());
    if (progress)
        srdetail::setProgress(forLeft ? 0 : 2 * n, 5 * n);
    // Bands of rows in parallel; within a row the tiles add in their order,
    // so the sums do not depend on the number of threads.
    constexpr int kBand = 32;
    const int bands = (height + kBand - 1) / kBand;
    const auto band = [&](int b) {
        const int ya = b * kBand, yb = std::min(height, ya + kBand);
        for (int k = 0; k < n; ++k) {
            const _tileoffset& t = tiles[size_t(k)];
            const int tw = t.rect.right - t.rect.left, th = t.rect.bottom - t.rect.top;
            if (tw <= 0 || th <= 0)
                continue;
            // The two images move in opposite directions, each by its share, so together they
            // close the whole offset.
            const double vx = forLeft ? t.offset.x : -t.offset.x;
            const double vy = forLeft ? t.offset.y : -t.offset.y;
            // A tent of half-width one tile around the tile's centre; the
            // outermost tiles carry their value to the strip's edges.
            const int y0 = t.rect.top + th / 2 - th;
            const int x0 = t.rect.left + tw / 2 - tw;
            // Clips the tent to this band's rows. Bands write disjoint rows of the field, which is
            // why the additions need no lock.
            const int jFirst = std::max(-th, ya - y0 - th), jEnd = std::min(th, yb - y0 - th);
            for (int j = jFirst; j < jEnd; ++j) {
                const int y = y0 + j + th;
                if (y < 0 || y >= height)
                    continue;
                // Linear fall-off: with th 100, row distance 50 weighs 0.5. Equal neighbouring
                // tiles have centres th apart, so their weights add up to 1.
                double u = double(th - std::abs(j)) / th;
                if ((j <= 0 && t.rect.top == 0) || (j > 0 && t.rect.bottom == height))
                    u = 1.0;
                float* row = reinterpret_cast<float*>(field->getLine(unsigned(y)));
                for (int l = -tw; l < tw; ++l) {
                    const int x = x0 + l + tw;
                    if (x < 0 || x >= width)
                        continue;
                    double c = double(tw - std::abs(l)) / tw;
                    if ((l <= 0 && t.rect.left == 0) || (l > 0 && t.rect.right == width))
                        c = 1.0;
                    // At x 100 of width 400 the left image takes 0.25 of the offset and the right
                    // one 0.75. The left strip therefore stays put at its first column, where it
                    // joins the unwarped rest of the image.
                    const double share = forLeft ? double(x) / width : 1.0 - double(x) / width;
                    const double w = c * u * share;
                    row[2 * x] += float(vx * w);
                    row[2 * x + 1] += float(vy * w);
                }
            }
        }
    };
    parallelFor(0, bands, band, bands >= 4 ? -1 : 1);
    if (progress)
        srdetail::setProgress(forLeft ? n : 3 * n, 5 * n);
}

void Overlap::warp_overlap(PanoImage* image, PanoImage* dest, timageMem* field, bool forLeft, bool progress)
{
    if (!image || !dest || !field || width <= 0 || height <= 0)
        return;
    // The strip is the last columns of the left image and the first of the right. A vertical
    // offset of 5 starts it at row 5 on the left and row 0 on the right; -5 swaps the two.
    const int d = verticalOffset();
    const int col = forLeft ? left->width - width : 0;
    const int row0 = forLeft ? std::max(d, 0) : std::max(-d, 0);
    const bool sixteen = image->bytesPerPixel == 8;
    for (int y = 0; y < height; ++y) {
        if (progress && y % 20 == 0)
            srdetail::setProgress(forLeft ? height + y : 3 * height + y, 5 * height);
        const float* f = reinterpret_cast<const float*>(field->getLine(unsigned(y)));
        unsigned char* out = dest->rows[y];
        for (int x = 0; x < width; ++x) {
            // Sampling reads the source image while writing to dest; writing in place would feed
            // already moved pixels into later samples.
            const double sx = x + double(f[2 * x]) + col, sy = y + double(f[2 * x + 1]) + row0;
            if (sixteen) {
                RGBA16 p;
                image->pixelBilinearRGBAi<RGBA16>(sx, sy, p);
                std::memcpy(out + 8 * size_t(x), &p, 8);
            } else {
                RGBA8 p;
                image->pixelBilinearRGBAi<RGBA8>(sx, sy, p);
                std::memcpy(out + 4 * size_t(x), &p, 4);
            }
        }
    }
    const size_t bpp = size_t(image->bytesPerPixel);
    // Copied back only after the last row has been sampled, for the same reason.
    for (int y = 0; y < height; ++y)
        std::memcpy(image->rows[row0 + y] + bpp * size_t(col), dest->rows[y], bpp * size_t(width));
}

bool Overlap::Warp(bool progress)
{
    // True here means that there is nothing to do; false is kept for a stale strip or failed
    // allocation.
    if (!left || !right || right->srState.blended)
        return true;
    if (width <= 0 || height <= 0) {
        do_overlapping_hist(nullptr, nullptr);
        return true;
    }
    // The strip must still lie inside both images (their sizes may have
    // changed since the geometry was taken); a stale strip is not written.
    const int d = verticalOffset();
    if (!left->hasStorage() || !right->hasStorage() || width > left->width || width > right->width
        || std::max(d, 0) + height > left->height || std::max(-d, 0) + height > right->height
        || (left->bytesPerPixel != 4 && left->bytesPerPixel != 8)
        || (right->bytesPerPixel != 4 && right->bytesPerPixel != 8))
        return false;
    try {
        // Eight bytes per pixel hold two floats, x then y. The field and both strips are allocated
        // before any image is written, so running out of memory here leaves the pixels unchanged.
        timageMem field(unsigned(width), unsigned(height), 8);
        PanoImage dl(width, height, left->pixelType), dr(width, height, right->pixelType);
        const auto zero = [&] {
            // tile_warp only adds to the field, so old values, including the left pass's, must be
            // cleared first.
            for (int y = 0; y < height; ++y)
                std::memset(field.getLine(unsigned(y)), 0, size_t(width) * 8);
        };
        zero();
        tile_warp(&field, true, progress);
        warp_overlap(left, &dl, &field, true, progress);
        zero();
        tile_warp(&field, false, progress);
        warp_overlap(right, &dr, &field, false, progress);
        do_overlapping_hist(&dl, &dr);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace orx
