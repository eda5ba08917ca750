#pragma once
// Closed pixel contours of a seam mask and the three scan-line operations over
// them: fill (by inversion), "does the inside hold a solid 3x3 block of a value",
// and "pick a start and an inside point of a closed loop".
//
// A contour is a chain of segments, each segment's end the next one's start and
// the last end the first start; as a polygon its vertices are the segment
// starts in order. Traced contours step 4-connected, searched paths
// 8-connected, so every edge spans at most one row and one column. A contour of
// one segment whose end equals its start stands for a single pixel.
//
// Inside rule (one edge table, one scan): on each scan line an edge meets the
// column of its current x (truncated). A pixel is on the contour's area when an
// edge meets its column, or when the edges met so far to its left that started
// on an earlier row, or those that start on this row, are odd in number. Both
// end rows of an edge count.
//
// Images are 8-bit (one byte per pixel) disk-streamed images; other pixel sizes
// are left alone. Contour points outside the image are clipped away.
// Single-threaded.

#include "core/blending/disk_stream_image.h"
#include "core/image/geometry.h"

#include <vector>

namespace orx::OxRenderer {

// One contour step; heap record owned by whoever owns the contour.
struct _Segment {
    bool startMoveable = false; // the start may move (it lies inside the overlap)
    tpoint start;
    bool endMoveable = false;
    tpoint end;
};

using tContour = std::vector<_Segment*>;
using tContourList = std::vector<tContour*>;

// Edge record of the scans.
struct _ScanEdge {
    int yMin;
    int yMax;
    float x;    // column at the current scan line, initially at yMin
    float step; // change of x per scan line
};

// qsort comparators over _ScanEdge: yMin resp. x ascending.
int edge_cmp_ymin(const void* a, const void* b);
int edge_cmp_xval(const void* a, const void* b);

class ContourDrawer {
public:
    // Keeps the pointers; owns nothing. progress may be null and is only ever
    // called as progress(-1, -1).
    ContourDrawer(tContourList* contours, DiskStreamImage* image, void (*progress)(int, int));
    ~ContourDrawer() = default;

    // Clears the image to 0, then fills every contour of the list in order, so
    // pixels inside an odd number of contours end up 255. tag has no effect.
    void run(int tag);

    // Inverts every pixel inside or on the contour, each once. A single-pixel
    // contour inverts its pixel twice (unchanged). tag has no effect.
    void drawContour(DiskStreamImage* image, tContour* contour, int tag);

    // True when the area holds a pixel of `value` whose 3x3 neighbourhood (the
    // neighbours inside the image) is all `value`. A one-segment contour: true
    // when its start or its end pixel has `value`.
    static bool coversArea(DiskStreamImage* image, tContour* contour, unsigned char value);

    // For a closed loop: over the rows whose area holds a pixel of `value`, the
    // row whose rightmost edge column (at the start of the row) has the lowest
    // image value, the earliest on ties. start = that edge column on that row,
    // inside = the row's first area pixel of `value`. Both stay unchanged when
    // no row qualifies.
    static void findInContour(DiskStreamImage* image, tContour* contour, unsigned char value, tpoint* start,
                              tpoint* inside);

    DiskStreamImage* image;
    tContourList* contours;
    void (*progress)(int, int);
};

} // namespace orx::OxRenderer
