/*
 * Turns closed contours into row-by-row column runs and applies those runs to an 8-bit image. One
 * shared active-edge scan does the geometry and hands each row to a callback, so filling, the
 * solid-block test and the point search differ only in what they do with the runs. The callbacks
 * lock and unlock their own image lines, and a false return ends the scan early. Filling inverts
 * pixels, so its result depends on what the image held before.
 */
#include "core/blending/contour_drawer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace orx::OxRenderer {

int edge_cmp_ymin(const void* a, const void* b)
{
    const int ya = static_cast<const _ScanEdge*>(a)->yMin, yb = static_cast<const _ScanEdge*>(b)->yMin;
    return ya < yb ? -1 : ya > yb ? 1 : 0;
}

// Compares instead of subtracting, since a difference such as 0.5 converted to int would become 0
// and report a tie.
int edge_cmp_xval(const void* a, const void* b)
{
    const float xa = static_cast<const _ScanEdge*>(a)->x, xb = static_cast<const _ScanEdge*>(b)->x;
    return xa < xb ? -1 : xa > xb ? 1 : 0;
}

namespace {

// Column runs [first, last] of one scan line that lie on the area.
using tRuns = std::vector<std::pair<int, int>>;

// Active-edge scan of a contour. For every scan line inside the image,
// row(y, runs, lastEdgeColumn) is called with the area's runs (clipped to the
// width, in ascending order) and the column of the rightmost active edge at the
// start of the line; it returns false to end the scan.
template <typename Row>
void scanContour(const tContour& contour, int width, int height, Row&& row)
{
    const size_t n = contour.size();
    std::vector<_ScanEdge> table;
    table.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const tpoint a = contour[i]->start, b = contour[(i + 1) % n]->start;
        if (a.y == b.y)
            continue;
        const tpoint& lo = a.y < b.y ? a : b;
        // Integer division is exact here because a contour step spans at most one row: from (5,3)
        // to (4,4), dx is -1, dy is 1 and the step is -1. Horizontal edges were dropped above, so
        // dy is never 0.
        const int dx = b.x - a.x, dy = b.y - a.y;
        table.push_back({std::min(a.y, b.y), std::max(a.y, b.y), float(lo.x), float(dx / dy)});
    }
    if (table.empty())
        return;
    std::qsort(table.data(), table.size(), sizeof(_ScanEdge), edge_cmp_ymin);

    std::vector<_ScanEdge> active;
    active.reserve(table.size());
    size_t next = 0;
    int y = table[0].yMin;
    while (next < table.size() && table[next].yMin == y)
        active.push_back(table[next++]);
    std::qsort(active.data(), active.size(), sizeof(_ScanEdge), edge_cmp_xval);

    tRuns runs;
    while (!active.empty() && y < height) {
        if (y >= 0) {
            // Parity of the two edge families, run by run between edge columns.
            runs.clear();
            // True means an even count: u for edges begun on earlier rows, t for edges beginning
            // on this row. Both end rows of an edge count, so where one edge ends and the next
            // starts, both are active in the same column. A single parity would flip twice there
            // and lose the interior. For a 3x3 square, on row 1 column 0 turns both odd, column 1
            // is added as interior, and column 2 turns both even again.
            bool u = true, t = true;
            int pos = 0;
            auto add = [&runs, width](int a, int b) {
                a = std::max(a, 0);
                b = std::min(b, width - 1);
                if (a > b)
                    return;
                // Touching or overlapping runs are joined, so (0,0) followed by (1,1) becomes
                // (0,1). No pixel is in two runs, which the inverting fill relies on.
                if (!runs.empty() && runs.back().second + 1 >= a)
                    runs.back().second = std::max(runs.back().second, b);
                else
                    runs.emplace_back(a, b);
            };
            for (size_t k = 0; k < active.size();) {
                const int c = int(active[k].x);
                if (c < 0 || c >= width) { // never met by a column of the line
                    ++k;
                    continue;
                }
                if (!u || !t)
                    add(pos, c - 1);
                // Edges sharing a column are taken as one group, so the order qsort leaves among
                // ties has no effect.
                while (k < active.size() && int(active[k].x) == c) {
                    if (active[k].yMin < y)
                        u = !u;
                    else
                        t = !t;
                    ++k;
                }
                add(c, c);
                pos = c + 1;
            }
            if (!u || !t)
                add(pos, width - 1);
            if (!row(y, runs, int(active.back().x)))
                return;
        }
        // Edges are dropped only after their last row was reported. The last edge moves into the
        // gap, so k stays put to test it too; the sort below restores the column order.
        for (size_t k = 0; k < active.size();) {
            if (active[k].yMax == y) {
                active[k] = active.back();
                active.pop_back();
            } else {
                ++k;
            }
        }
        // Stepping comes before new edges are appended, because their x already holds the column
        // at their own first row.
        for (auto& e : active)
            e.x += e.step;
        while (next < table.size() && table[next].yMin == y + 1)
            active.push_back(table[next++]);
        std::qsort(active.data(), active.size(), sizeof(_ScanEdge), edge_cmp_xval);
        ++y;
    }
}

bool byteImage(const DiskStreamImage* image)
{
    return image && image->bytesPerPixel == 1 && image->width > 0 && image->height > 0;
}

} // namespace

ContourDrawer::ContourDrawer(tContourList* list, DiskStreamImage* img, void (*prog)(int, int))
    : image(img), contours(list), progress(prog)
{
}

// Clearing comes first because each contour then inverts: a pixel inside one contour becomes 255,
// inside two nested ones 0 again. The image is cleared even without a contour list.
void ContourDrawer::run(int tag)
{
    if (!byteImage(image))
        return;
    for (int y = 0; y < image->height; ++y) {
        std::memset(image->getLine(y, false), 0, size_t(image->width));
        image->unlockLine(y);
    }
    if (!contours)
        return;
    for (tContour* c : *contours) {
        if (progress)
            progress(-1, -1);
        drawContour(image, c, tag);
    }
}

void ContourDrawer::drawContour(DiskStreamImage* img, tContour* contour, int)
{
    if (!byteImage(img) || !contour || contour->empty())
        return;
    // A lone segment gives one vertex whose edge to itself is horizontal, so the scan would find
    // no rows; its two end points are handled directly.
    if (contour->size() == 1) {
        const _Segment* s = (*contour)[0];
        auto invert = [img](tpoint p) {
            if (p.x >= 0 && p.x < img->width && p.y >= 0 && p.y < img->height)
                img->setPixel8bit(p, static_cast<unsigned char>(~img->getPixel8bit(p)));
        };
        invert(s->start);
        invert(s->end);
        return;
    }
    scanContour(*contour, img->width, img->height, [img](int y, const tRuns& runs, int) {
        if (runs.empty())
            return true;
        unsigned char* line = img->getLine(y, false);
        for (const auto& r : runs)
            for (int x = r.first; x <= r.second; ++x)
                line[x] = static_cast<unsigned char>(~line[x]);
        img->unlockLine(y);
        return true;
    });
}

bool ContourDrawer::coversArea(DiskStreamImage* img, tContour* contour, unsigned char value)
{
    if (!byteImage(img) || !contour || contour->empty())
        return false;
    if (contour->size() == 1) {
        const _Segment* s = (*contour)[0];
        auto has = [img, value](tpoint p) {
            return p.x >= 0 && p.x < img->width && p.y >= 0 && p.y < img->height && img->getPixel8bit(p) == value;
        };
        return has(s->start) || has(s->end);
    }
    const int w = img->width, h = img->height;
    bool found = false;
    // Passing pixels end the scan: the answer cannot change after the first.
    scanContour(*contour, w, h, [&](int y, const tRuns& runs, int) {
        if (runs.empty())
            return true;
        // At the top or bottom of the image only the existing rows are fetched, and rows[y - y0]
        // is the centre: index 1 for y = 5 (rows 4 to 6), but index 0 for y = 0.
        const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, h - 1);
        const unsigned char* rows[3];
        for (int r = y0; r <= y1; ++r)
            rows[r - y0] = img->getLine(r, true);
        for (const auto& run : runs) {
            for (int x = run.first; x <= run.second && !found; ++x) {
                if (rows[y - y0][x] != value)
                    continue;
                bool all = true;
                // Neighbours may lie outside the contour's area; only the centre must be on it. At
                // an image corner, four matching pixels are enough.
                for (int r = y0; r <= y1 && all; ++r)
                    for (int c = std::max(x - 1, 0); c <= std::min(x + 1, w - 1); ++c)
                        if (rows[r - y0][c] != value) {
                            all = false;
                            break;
                        }
                found = all;
            }
            if (found)
                break;
        }
        for (int r = y0; r <= y1; ++r)
            img->unlockLine(r);
        return !found;
    });
    return found;
}

void ContourDrawer::findInContour(DiskStreamImage* img, tContour* contour, unsigned char value, tpoint* start,
                                  tpoint* inside)
{
    if (!byteImage(img) || !contour || contour->empty() || !start || !inside)
        return;
    const int w = img->width;
    // One above the largest byte, so the first qualifying row is accepted. The strict comparison
    // below then keeps the earliest row on ties: edge values 200, 90, 90 select the second.
    int best = 256;
    scanContour(*contour, w, img->height, [&](int y, const tRuns& runs, int lastEdge) {
        const unsigned char* line = img->getLine(y, true);
        int hit = -1;
        for (const auto& r : runs) {
            for (int x = r.first; x <= r.second; ++x)
                if (line[x] == value) {
                    hit = x;
                    break;
                }
            if (hit >= 0)
                break;
        }
        if (hit >= 0) {
            // An edge column outside the width counts as 0, the lowest value, so no later row can
            // replace it, and start then carries a column outside the image.
            const int e = (lastEdge >= 0 && lastEdge < w) ? line[lastEdge] : 0;
            if (e < best) {
                *inside = {hit, y};
                *start = {lastEdge, y};
                best = e;
            }
        }
        img->unlockLine(y);
        return true;
    });
}

} // namespace orx::OxRenderer
