#pragma once
// Seam optimisation: moves the nearest-feature seam, inside the overlap of the
// mosaic and a new image, onto pixels where the two images agree.
//
// Input is the 8-bit seam mask (255 = the mosaic keeps the pixel) and, copied
// at construction, the labels it was computed from (64 mosaic, 128 new image,
// 192 both). run() traces the borders of the 255 regions inside the seam
// rectangle as closed 4-connected contours, marks the contour points inside the
// overlap (and off the image border) moveable, cuts each contour into moveable
// stretches, computes an energy image (luminance-weighted difference of the two
// images' band-pass details; 255 outside the overlap), replaces every stretch
// by its cheapest path (AStarPathFinder), splices the paths into the contours
// and redraws the whole mask from them (ContourDrawer): 255 inside, 0 outside,
// also outside the rectangle. Pixels the mosaic has no data for end up 0
// whatever the contours enclose.
//
// Pyramid levels: colour images of three 16-bit channels (B, G, R, an 8-bit
// value x 128); the fine levels at least the mask's size, the coarse ones
// sampled at the mask position scaled by their size. levelsFit() tells whether
// a set of levels can be used.
//
// Runs on the caller's thread, except the energy image, whose rows are
// computed on the worker pool, and the path searches of different contours,
// which run side by side there (the result does not depend on the number of
// threads). Must not be called from inside a parallel loop.

#include "core/blending/astar_path_finder.h"
#include "core/blending/contour_drawer.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/geometry.h"

#include <vector>

namespace orx::OxRenderer {

// Order of stretches when splicing: the smallest last index first.
struct MoveablePathCompare {
    bool operator()(const _MoveablePath& a, const _MoveablePath& b) const { return a.last > b.last; }
};

class MaskOptimize {
public:
    // labels: 8-bit, not owned; copied row by row now (they must still hold
    // the labels 0 / 64 / 128 / 192). progress may be null and is only ever
    // called as progress(-1, -1). Throws std::invalid_argument for an image
    // that is not one byte per pixel.
    MaskOptimize(DiskStreamImage* labels, bool wrap, void (*progress)(int, int));
    ~MaskOptimize();
    MaskOptimize(const MaskOptimize&) = delete;
    MaskOptimize& operator=(const MaskOptimize&) = delete;

    // True when the four levels can feed the energy of a mask of w x h pixels.
    static bool levelsFit(int w, int h, const _disk_pyramid_level* mosaicLevel, const _disk_pyramid_level* imageLevel,
                          const _disk_pyramid_level* mosaicCoarse, const _disk_pyramid_level* imageCoarse);

    // The whole optimisation, once per object. rect: the seam rectangle in mask
    // pixels (right, bottom exclusive). pairwise: the two-image overlap blend
    // (side penalty instead of splitting). levelCount and tag have no effect.
    // False, with the mask untouched, when the levels do not fit.
    bool run(_trect* rect, _disk_pyramid_level* mosaicLevel, _disk_pyramid_level* imageLevel,
             _disk_pyramid_level* mosaicCoarse, _disk_pyramid_level* imageCoarse, int levelCount, int tag,
             bool pairwise);

    // New image two pixels wider and higher with `image` at (1, 1) and a frame
    // of 0 (caller deletes).
    DiskStreamImage* expandMask(DiskStreamImage* image);
    // Traces the contours of the 255 regions of the framed mask inside rect
    // (framed coordinates), stores them in mask coordinates and rebuilds paths.
    void findContours(DiskStreamImage* framed, _trect* rect, DiskStreamImage* labelsCopy);
    // Boundary of the region at (x, y) of pixels holding value or visited
    // (new contour, caller owns).
    tContour* traceContour(DiskStreamImage* framed, int x, int y, int direction, int value, int visited);
    void detectMoveableSegments(tContour* contour, DiskStreamImage* labelsCopy);
    void findMoveablePaths();
    // New energy image (caller deletes); the levels must fit (levelsFit).
    DiskStreamImage* createEnergyImage(DiskStreamImage* labelsCopy, _disk_pyramid_level* mosaicLevel,
                                       _disk_pyramid_level* imageLevel, _disk_pyramid_level* mosaicCoarse,
                                       _disk_pyramid_level* imageCoarse, int levelCount);
    // Segment chain F1 -> path -> F2 (a loop: the closed path); null without
    // points. Caller owns the segments and the vector.
    static tContour* moveablePath2Contour(_MoveablePath* path);
    void insertOptimizedPaths();
    // Step 6 of run: every group's stretches searched, group k in colour
    // (k mod 15) x 16. Groups run side by side on the worker pool, each
    // search on a marker image of its own, when that gives the same paths as
    // one shared marker (every overlap pixel inside rect).
    void searchGroups(std::vector<std::vector<_MoveablePath>>* groups, DiskStreamImage* energy, _trect* rect,
                      int tag, bool pairwise);
    void clearContours(tContourList* list);
    void clearMoveablePaths(std::vector<_MoveablePath>* list);

    bool wrap;
    tContourList contours;
    std::vector<_MoveablePath> paths;
    DiskStreamImage* labelsCopy = nullptr; // owned
    DiskStreamImage* labels;               // not owned
    bool ready = true;
    void (*progress)(int, int);
};

} // namespace orx::OxRenderer
