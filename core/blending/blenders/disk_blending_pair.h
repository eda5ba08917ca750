#pragma once
// Multi-band blend of the overlap of two neighbouring photographs of the
// pairwise single-row pipeline. The overlap areas of the left (first) and the
// right (second) photograph go into level 0 of the accumulated and the batch
// pyramid; the seam is placed by the nearest-feature transform (optionally
// moved onto a path of low image difference) with its ends pinned to the
// middle of the top and the bottom row, the coarsest mask level is replaced by
// a smooth ramp across the overlap, and the merged, collapsed colour is
// written back into both photographs. The left photograph's transparency gets
// that ramp, so that the single-row render fades it out across the overlap.
//
// One object per overlap: construct, overlapBlend once, delete. Runs on the
// calling thread; the level operations use the worker pool.

#include "core/blending/disk_blend_pyramid.h"
#include "core/image/geometry.h"

#include <string>

namespace orx {
class BinaryImage;
class PanoImage;
} // namespace orx

namespace orx::OxRenderer {

class DiskBlendingPair : public DiskBlendPyramid {
public:
    static constexpr int kPairMinLevelSize = 14;

    // Both rectangles have the same size, lie inside their photographs
    // (4 or 8 bytes per pixel) and stay valid while the object lives.
    DiskBlendingPair(PanoImage* first, PanoImage* second, _trect* firstRect, _trect* secondRect, bool seamOptimize,
                     std::string tempFolder);
    ~DiskBlendingPair() override;

    // Blends the overlap and returns its seam (set bit: the left photograph
    // stays), owned by the caller. Null, with both photographs unchanged,
    // when a level image had a disk error or the input is unusable (empty or
    // unequal rectangles, a rectangle outside its photograph, another pixel
    // size). A failed allocation throws std::bad_alloc; the photographs are
    // then unchanged too.
    BinaryImage* overlapBlend();

    // Rectangle r of a photograph into level 0 (colour x 128 for 8 bits,
    // / 2 for 16 bits; transparency byte as it is, high byte for 16 bits).
    static void copy2pyramid(PanoImage* image, _disk_pyramid_level* level, _trect* r);
    // Marks one edge column and half of the first and the last row as without
    // data (255); returns the saved bytes for resetInvalidEdge (delete[]).
    static char* setInvalidEdge(_disk_pyramid_level* level, bool right, int n);
    static void resetInvalidEdge(_disk_pyramid_level* level, bool right, int n, unsigned char* saved);
    // Horizontal smooth step from 255 (left) to 0 (right) in every row of a
    // one-byte image.
    static void linearAlpha(DiskStreamImage* image);
    // Blended level 0 into both photographs where it has data; the left one
    // also gets the transparency ramp of mask level 0. False, writing nothing,
    // when a level image has a disk error.
    bool copyBack();

    // Level count for the overlap size (halvings while both sides are at least
    // kPairMinLevelSize, at most kMaxReductions, plus one).
    static int pairLevels(int w, int h);
    // Seam level for a level count: 2 from 4 levels, 1 at 3, else 0.
    static int pairMaskLevel(int levels);

private:
    bool anyLevelError() const;

    PanoImage* first;
    PanoImage* second;
    _trect* firstRect;
    _trect* secondRect;
    bool seamOptimize;
    std::string tempFolder;
    tPyramid seamReference;
};

} // namespace orx::OxRenderer
