#pragma once
// Cheapest 8-connected seam paths through an energy image (A* search, Hart,
// Nilsson & Raphael 1968, with a Euclidean heuristic).
//
// The seam optimiser cuts seam contours into moveable stretches: runs of
// contour between two fixed points whose inner points lie in the overlap of
// the two images. Each stretch is replaced by the cheapest pixel path between
// its ends. Every step costs the energy of the pixel entered plus 0.4 (straight
// and diagonal alike); energy 255 means outside the overlap and is never
// entered. A stretch that forms a closed loop is searched as a loop around an
// inside point.
//
// The marker image (8 bits, same size as the energy image, 255 = free) is the
// closed set and the back-pointer store at once: a pixel closed by a search of
// colour c (a multiple of 16, 0 .. 224) holds c | direction of the step that
// reached it. Marks of other colours count as free, so groups of stretches
// share the image without clearing each other's marks.
//
// Directions: 0 (+1, 0), 1 (+1, -1), 2 (0, -1), 3 (-1, -1), 4 (-1, 0),
// 5 (-1, +1), 6 (0, +1), 7 (+1, +1); y grows downward.
//
// Energy and marker are one byte per pixel and of fewer than 134,217,728 rows;
// other images give no path. A search holds the rows it reads (at most 8 MB
// of each image) until it ends. One finder per thread; finders on different
// threads need marker images of their own.

#include "core/blending/contour_drawer.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/geometry.h"

#include <vector>

namespace orx::OxRenderer {

// One moveable stretch of a contour.
struct _MoveablePath {
    tContour* contour = nullptr; // not owned
    int first = 0;               // segment from the fixed point F1 to the first moveable point
    int last = 0;                // segment from the last moveable point to the fixed point F2
    // Optimised path from the first to the last moveable point; null until a
    // search succeeds. Owned by the holder of the record.
    std::vector<tpoint>* points = nullptr;
};
// last < first: the stretch runs over the contour's end. first = last = 0: the
// whole contour is moveable (a loop).

// Search node.
struct AStarPath {
    double g;      // cost from the start
    double f;      // priority: g plus the heuristic
    int x;
    int y;
    int steps;     // 1 for the start node
    int direction; // step that entered the pixel; 9 for the start node
    bool loop;
};

// Queue order: the node with the smallest f comes out first.
struct PathCompare {
    bool operator()(const AStarPath& a, const AStarPath& b) const { return a.f > b.f; }
};

// Where the marks of each colour may lie: the bounding box of the marks set
// since that colour was last cleared. Shared by the finders of one marker
// image so that clearing visits only that box (the same result as clearing
// the whole seam rectangle).
struct MarkerBounds {
    _trect box[16];
    bool any[16] = {};
};

// Neighbour of p in direction d; p itself for d outside 0 .. 7.
tpoint diff(const tpoint* p, int direction);

class AStarPathFinder {
public:
    // Keeps the pointers. paths is one group (all stretches of one contour);
    // its records are replaced and pieces inserted in place. sidePenalty adds
    // a cost that grows towards the left and the right side of the image.
    AStarPathFinder(std::vector<_MoveablePath>* paths, DiskStreamImage* energy, DiskStreamImage* marker,
                    void (*progress)(int, int), bool sidePenalty);
    ~AStarPathFinder() = default;

    // Searches every stretch; rect is the seam rectangle (image pixels, right
    // and bottom exclusive) within which marks of this colour are cleared
    // before each search. With split set, a path that would hand over a solid
    // 3x3 block outside the overlap is split and searched again in pieces.
    // tag has no effect.
    void run(bool split, _trect* rect, int colour, int tag);

    // One search; path->points gets the path [start, ..., goal] (a loop: a
    // path that begins and ends at its start) or stays null.
    void optimizeMoveablePath(_MoveablePath* path, int colour, _trect* rect);

    // Pixel path from `to` to `from`, read back from the marker image (new
    // vector, caller owns); null when the back pointers do not lead to `to`.
    std::vector<tpoint>* recoverPath(tpoint from, tpoint to);

    // Stores the searched stretch at index, or splits it and inserts the
    // pieces after it; returns the number of records inserted by this call
    // (0 or 3).
    int checkAndInsertPath(_MoveablePath* path, _trect* rect, int index, int tag, int depth, int colour);

    // Splits a stretch of at least 25 segments at its lowest-energy contour
    // points into four pieces without points; the split points become fixed in
    // the contour. Frees path->points. False (nothing changed) when shorter.
    bool splitPaths(_MoveablePath* path, _MoveablePath* first, _MoveablePath* second, _MoveablePath* third,
                    _MoveablePath* fourth);

    // Whether the area between the stretch as traced and its optimised path
    // holds a pixel outside the overlap whose whole 3x3 neighbourhood is
    // outside too. tag and index have no effect.
    bool checkOptimizedPathForHoles(_MoveablePath* path, int tag, int index);

    // Cost added at column x: 2 (q - x) left of q = width / 4, 2 (x - 3q)
    // right of 3q, 0 in between (width of the marker image).
    double sidePenaltyAt(int x) const;

    std::vector<_MoveablePath>* paths;
    tpoint start;
    tpoint goal;
    DiskStreamImage* energy;
    DiskStreamImage* marker;
    void (*progress)(int, int);
    bool sidePenalty;
    // Optional; null clears the whole seam rectangle before each search.
    MarkerBounds* markerBounds = nullptr;

private:
    void clearColour(int colour, const _trect* rect);
    // A mark of colour at p: markerBounds grows over it.
    void noteMark(tpoint p, int colour);
    bool closed(tpoint p, int colour);
};

} // namespace orx::OxRenderer
