#pragma once
// Seam-placing multi-band blender of multi-row panoramas. The first batch of
// mutually non-overlapping photographs is projected into level 0 of the
// accumulated pyramid and turned into a Laplacian pyramid; every further batch
// is projected into the batch pyramid, reduced to Gaussian levels, given a seam
// against the mosaic at the mask level (nearest-feature transform, optionally
// moved onto a path of low image difference), and merged level by level under
// the seam's mask pyramid (Burt & Adelson 1983). The collapsed level 0 is the
// result. Every level is a disk-streamed image.
//
// One render per object, on the calling thread; the level operations and the
// projection spread their work over the worker pool.

#include "core/blending/blenders/blender.h"
#include "core/blending/disk_blend_pyramid.h"

#include <string>
#include <vector>

namespace orx::OxRenderer {

class NFT;

class DiskBlending : public Blender, public DiskBlendPyramid {
public:
    DiskBlending(std::vector<PanoImage*>& images, std::vector<_TmpImgFile>* tmpFiles, _map_section section,
                 int projectionType, int width, int height, bool seamOptimize, int unused, std::string tempFolder);
    ~DiskBlending() override;

    // Projects and blends every photograph into result (the caller owns its
    // two images). False without a result: no photographs, cancelled, or a
    // disk error of any level (the result record is then all zero).
    bool renderMultiRow(bool nonOverlapping, _disk_pyramid_level* result, tInterpolationMode mode,
                        LayerImages* layers, int fillMode, unsigned background, ColorManagement* colour,
                        bool (*loader)(_TmpImgFile, BaseImage*), void (*progress)(int, int),
                        int (*cancel)()) override;
    // Temporary disk space of the levels, in bytes.
    long long memoryNeeded() override;

    // Seam level for an output of w x h pixels: 1 up to 104,857,600 pixels,
    // 2 up to 419,430,400, 3 above.
    static int maskLevelFor(int w, int h);
    // The mask level actually used: never beyond the coarsest level.
    int effectiveMaskLevel() const;

    int maxReductions = 29;
    int minLevelSize = 20;

protected:
    // Hands the result out (or clears it), applies the fill mode; frees every
    // pyramid. taken is level 0 moved out of the accumulated pyramid, or empty.
    bool finishResult(_disk_pyramid_level* taken, _disk_pyramid_level* result, int fillMode, unsigned background);

    tPyramid seamReference; // with seam optimisation: collapsed mosaic, levels m .. L - 1
};

} // namespace orx::OxRenderer
