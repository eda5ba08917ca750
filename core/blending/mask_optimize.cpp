/*
 * Moves the borders of the 255 regions in a one-byte label mask onto cheaper routes through the
 * pixels where both images overlap. run() traces the borders into closed contours, cuts out the
 * stretches lying on overlap pixels, scores those pixels in an energy image, lets path searches
 * fill in new points per stretch, splices the points into the contours and redraws the labels. The
 * steps share contours and paths, so their order is fixed: the stretches hold segment indices that
 * become stale once the contours are spliced. A snapshot of the labels taken at construction
 * decides what counts as overlap, and a successful run() uses it up, so an object serves one run.
 */
#include "core/blending/mask_optimize.h"

#include "core/blending/detail/parallel_rows.h"
#include "core/blending/detail/seam_level_sample.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <queue>
#include <stdexcept>

namespace orx::OxRenderer {

namespace {

void keepAlive(void (*progress)(int, int))
{
    if (progress)
        progress(-1, -1);
}

bool samePoint(tpoint a, tpoint b)
{
    return a.x == b.x && a.y == b.y;
}

// The caller owns the image. The fill goes to the store as the value for rows not yet written;
// fillRows writes the rows outright where that is wanted.
std::unique_ptr<DiskStreamImage> byteImage(int w, int h, unsigned char fill)
{
    return std::make_unique<DiskStreamImage>(w, h, PT_MASK8, fill, 1u);
}

void fillRows(DiskStreamImage* img, unsigned char v)
{
    for (int y = 0; y < img->height; ++y) {
        std::memset(img->getLine(y, false), v, size_t(img->width));
        img->unlockLine(y);
    }
}

// A contour owns its segments through raw pointers, so both go together. Null is accepted, which
// lets insertOptimizedPaths release a chain that may already have been used up.
void deleteContour(tContour* c)
{
    if (!c)
        return;
    for (_Segment* s : *c)
        delete s;
    delete c;
}

} // namespace

// The mask stays the caller's and must outlive this object, while the copy belongs to the object.
// It keeps the labels as they are now, because run() redraws the mask and still needs the old
// overlap bits afterwards.
MaskOptimize::MaskOptimize(DiskStreamImage* l, bool w, void (*prog)(int, int))
    : wrap(w), labels(l), progress(prog)
{
    if (!l || l->bytesPerPixel != 1)
        throw std::invalid_argument("seam mask must have one byte per pixel");
    auto copy = byteImage(l->width, l->height, 0);
    for (int y = 0; y < l->height; ++y) {
        std::memcpy(copy->getLine(y, false), l->getLine(y, true), size_t(l->width));
        copy->unlockLine(y);
        l->unlockLine(y);
    }
    labelsCopy = copy.release();
}

MaskOptimize::~MaskOptimize()
{
    clearContours(&contours);
    clearMoveablePaths(&paths);
    delete labelsCopy;
}

// energyRow reads by raw offset with no bounds test, so sizes are settled here first. Six bytes
// per pixel are three 16-bit channels. The fine levels must cover the whole mask; the coarse ones
// must cover their own stated width and height, and their alpha plane may be absent.
bool MaskOptimize::levelsFit(int w, int h, const _disk_pyramid_level* mosaicLevel,
                             const _disk_pyramid_level* imageLevel, const _disk_pyramid_level* mosaicCoarse,
                             const _disk_pyramid_level* imageCoarse)
{
    auto colourFits = [](const _disk_pyramid_level* l, int cw, int ch) {
        return l && l->colour && l->colour->bytesPerPixel == 6 && cw > 0 && ch > 0 && l->colour->width >= cw &&
               l->colour->height >= ch;
    };
    auto coarseFits = [&](const _disk_pyramid_level* l) {
        return colourFits(l, l ? l->width : 0, l ? l->height : 0) &&
               (!l->alpha || (l->alpha->bytesPerPixel == 1 && l->alpha->width >= l->width &&
                              l->alpha->height >= l->height));
    };
    return w > 0 && h > 0 && colourFits(mosaicLevel, w, h) && colourFits(imageLevel, w, h) &&
           coarseFits(mosaicCoarse) && coarseFits(imageCoarse);
}

// Returns false, leaving the labels alone, when rect is null, the levels do not fit or an earlier
// run has used up the copy. An exception from the searches passes through after their points are
// freed.
bool MaskOptimize::run(_trect* rect, _disk_pyramid_level* mosaicLevel, _disk_pyramid_level* imageLevel,
                       _disk_pyramid_level* mosaicCoarse, _disk_pyramid_level* imageCoarse, int levelCount, int tag,
                       bool pairwise)
{
    if (!rect || !labelsCopy || !levelsFit(labels->width, labels->height, mosaicLevel, imageLevel, mosaicCoarse,
                                           imageCoarse))
        return false;
    {
        std::unique_ptr<DiskStreamImage> framed(expandMask(labels));
        // expandMask moves mask pixel (x, y) to (x + 1, y + 1), so the rectangle has to move with
        // it. The unshifted rect is used later for the searches, which work in mask coordinates.
        _trect shifted = {rect->left + 1, rect->top + 1, rect->right + 1, rect->bottom + 1};
        findContours(framed.get(), &shifted, labelsCopy);
    }
    std::unique_ptr<DiskStreamImage> energy(
        createEnergyImage(labelsCopy, mosaicLevel, imageLevel, mosaicCoarse, imageCoarse, levelCount));

    // One group per contour (its stretches are consecutive in paths).
    std::vector<std::vector<_MoveablePath>> groups;
    // For example, paths with contours A, A, B become groups of two and one. A group is the unit
    // of work of one finder, so stretches of one contour are never searched on two threads.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i == 0 || paths[i].contour != paths[i - 1].contour)
            groups.emplace_back();
        groups.back().push_back(paths[i]);
    }
    // A plain clear, not clearMoveablePaths: the copied records share their points pointers, and
    // only one list may free them. From here until they are copied back, the groups are the owner,
    // hence the cleanup in the catch block.
    paths.clear(); // the groups hold the records (and their points) now
    try {
        searchGroups(&groups, energy.get(), rect, tag, pairwise);
    } catch (...) {
        for (auto& g : groups)
            clearMoveablePaths(&g);
        throw;
    }
    for (auto& g : groups)
        paths.insert(paths.end(), g.begin(), g.end());
    groups.clear();
    energy.reset();

    // The drawer works from the contours, so the new points must be spliced in before it runs.
    insertOptimizedPaths();
    ContourDrawer drawer(&contours, labels, progress);
    drawer.run(tag);

    // Contours are filled by inversion, so a hole loop that a moved outer
    // seam no longer encloses comes out filled. Without the split test
    // (pairwise) nothing else stops the mosaic from keeping pixels it has no
    // data for: those go to the new image.
    for (int y = 0; y < labels->height; ++y) {
        if (y % 30 == 0)
            keepAlive(progress);
        const unsigned char* lab = labelsCopy->getLine(y, true);
        // Bit 64 of the snapshot decides: a pixel that was 128 is forced to 0, while one that was
        // 64, 192 or 255 keeps what the drawer wrote.
        unsigned char* out = labels->getLine(y, false);
        for (int x = 0; x < labels->width; ++x)
            if ((lab[x] & 64) == 0)
                out[x] = 0;
        labels->unlockLine(y);
        labelsCopy->unlockLine(y);
    }
    // The null pointer makes a second run() return false at its first test.
    delete labelsCopy;
    labelsCopy = nullptr;
    return true;
}

namespace {

// True when every overlap pixel (label 192) lies inside rect. Searches only
// enter overlap pixels and start on contour points inside rect, so their marks
// then all lie inside rect, where each search clears its colour first: every
// search starts from a free marker, whatever earlier searches left.
bool overlapWithin(DiskStreamImage* copy, const _trect& rect)
{
    const int w = copy->width, h = copy->height;
    // The upper bound is clamped to no less than the lower one. An empty rect such as left 10,
    // right 5 becomes 10 to 10, and the two side ranges then cover the full row, so nothing
    // escapes the test.
    const int left = std::clamp(rect.left, 0, w), right = std::clamp(rect.right, left, w);
    const int top = std::clamp(rect.top, 0, h), bottom = std::clamp(rect.bottom, top, h);
    const auto overlap = [](const unsigned char* p, int from, int to) {
        return std::any_of(p + from, p + to, [](unsigned char v) { return (v & 192) == 192; });
    };
    for (int y = 0; y < h; ++y) {
        const bool inRows = y >= top && y < bottom;
        if (inRows && left == 0 && right == w)
            continue;
        const unsigned char* lab = copy->getLine(y, true);
        const bool outside = inRows ? overlap(lab, 0, left) || overlap(lab, right, w) : overlap(lab, 0, w);
        copy->unlockLine(y);
        if (outside)
            return false;
    }
    return true;
}

// Marker images (with their mark bounds) for the searches running at one
// time; created and deleted on the calling thread.
class MarkerPool {
public:
    // take() does not wait for a marker, so no more than count may be out at a time; searchGroups
    // passes the same number to parallelFor as its thread limit. The bounds travel with their
    // image because they describe the marks left in it by earlier searches.
    MarkerPool(int count, int w, int h)
    {
        for (int i = 0; i < count; ++i) {
            // Fill 255: rows read as free until a search marks them, and only
            // rows that a search reaches take memory.
            own_.push_back(std::make_unique<DiskStreamImage>(w, h, PT_MASK8, 255ull, 1u));
            bounds_.push_back(std::make_unique<MarkerBounds>());
            free_.emplace_back(own_.back().get(), bounds_.back().get());
        }
    }
    std::pair<DiskStreamImage*, MarkerBounds*> take()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto m = free_.back();
        free_.pop_back();
        return m;
    }
    void give(std::pair<DiskStreamImage*, MarkerBounds*> m)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(m);
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<DiskStreamImage>> own_;
    std::vector<std::unique_ptr<MarkerBounds>> bounds_;
    std::vector<std::pair<DiskStreamImage*, MarkerBounds*>> free_;
};

} // namespace

// Fills in the points of the stretches in each group, one finder per group. With no group or a
// single one, one core, or overlap outside rect, the groups run in order on one shared marker.
void MaskOptimize::searchGroups(std::vector<std::vector<_MoveablePath>>* groups, DiskStreamImage* energy,
                                _trect* rect, int tag, bool pairwise)
{
    const int n = int(groups->size());
    const int threads = std::min(std::clamp(FuncThread::numberOfCores(), 1, 8), n);
    if (threads <= 1 || !overlapWithin(labelsCopy, *rect)) {
        auto marker = byteImage(energy->width, energy->height, 255);
        fillRows(marker.get(), 255);
        MarkerBounds bounds;
        for (int k = 0; k < n; ++k) {
            AStarPathFinder finder(&(*groups)[size_t(k)], energy, marker.get(), progress, pairwise);
            finder.markerBounds = &bounds;
            // The third argument cycles through 0, 16, ... 224 and starts again at k = 15, so it
            // never equals 255, the free value of the marker. The parallel branch uses the same
            // formula, which keeps the value tied to the group and not to the thread.
            finder.run(!pairwise, rect, (k % 15) * 16, tag);
        }
        return;
    }
    // Groups touch only their own contour and stretches; each search starts
    // from a free marker (overlapWithin), so a marker per running search
    // gives the seams of the shared one.
    MarkerPool markers(threads, energy->width, energy->height);
    detail::WorkerFailure failure;
    {
        const detail::ParallelStore store(true);
        parallelFor(0, n, [&](int k) {
            detail::guarded(&failure, [&] {
                const auto taken = markers.take();
                // The destructor hands the marker back even when the search throws. The finder is
                // declared after it and so is destroyed first, before another thread can take the
                // marker.
                struct Give {
                    MarkerPool& pool;
                    std::pair<DiskStreamImage*, MarkerBounds*> m;
                    ~Give() { pool.give(m); }
                } give{markers, taken};
                // Keep-alive calls reach the user interface: calling thread only.
                AStarPathFinder finder(&(*groups)[size_t(k)], energy, taken.first,
                                       FuncThread::getThreadSlot() == 0 ? progress : nullptr, pairwise);
                finder.markerBounds = taken.second;
                finder.run(!pairwise, rect, (k % 15) * 16, tag);
            });
        }, threads);
    }
    // Placed after the block so that the store has left its parallel mode and the loop has ended
    // before an exception starts to unwind.
    failure.rethrow("seam path search failed");
}

// Adds a border of zeros one pixel wide, so a region touching the mask edge still has a 0 to its
// left, which is what findContours looks for. The caller owns the result.
DiskStreamImage* MaskOptimize::expandMask(DiskStreamImage* image)
{
    const int w = image->width, h = image->height;
    auto framed = byteImage(w + 2, h + 2, 0);
    fillRows(framed.get(), 0);
    for (int y = 0; y < h; ++y) {
        std::memcpy(framed->getLine(y + 1, false) + 1, image->getLine(y, true), size_t(w));
        framed->unlockLine(y + 1);
        image->unlockLine(y);
    }
    return framed.release();
}

// A trace starts at a 255 pixel whose left neighbour in the scan is 0. Pixels on a finished
// contour become 128, so they start no second trace. The framed image is altered by this, the copy
// is only read.
void MaskOptimize::findContours(DiskStreamImage* framed, _trect* rect, DiskStreamImage* copy)
{
    clearContours(&contours);
    const _trect r = {std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, framed->width),
                      std::min(rect->bottom, framed->height)};
    for (int y = r.top; y < r.bottom; ++y) {
        if (y % 30 == 0)
            keepAlive(progress);
        // The row stays locked while tracing, so values that a trace marks
        // further right on this row are seen when the scan gets there.
        const unsigned char* row = framed->getLine(y, true);
        unsigned char previous = 0;
        for (int x = r.left; x < r.right; ++x) {
            const unsigned char v = row[x];
            if (v == 255 && previous == 0) {
                std::unique_ptr<tContour, void (*)(tContour*)> c(traceContour(framed, x, y, 4, 255, 128),
                                                                  deleteContour);
                for (_Segment* s : *c) {
                    // The mark needs framed coordinates, so it comes before the shift back to mask
                    // coordinates. Each end pixel is also the start of the next segment, so
                    // marking the starts covers the whole loop.
                    framed->setPixel8bit(s->start, 128);
                    s->start.x -= 1;
                    s->start.y -= 1;
                    s->end.x -= 1;
                    s->end.y -= 1;
                }
                detectMoveableSegments(c.get(), copy);
                // The smart pointer lets go only after push_back has succeeded; if the list cannot
                // grow, the contour is still freed.
                contours.push_back(c.get());
                c.release();
            }
            previous = v;
        }
        framed->unlockLine(y);
    }
    findMoveablePaths();
}

// Walks the border through 4-neighbours and returns a closed chain: each segment starts where the
// previous one ended, and the last ends at (x, y). Pixels marked visited count as region too,
// since a hole and an outer border can share them. A lone pixel gives one segment of zero length.
// The caller owns the chain.
tContour* MaskOptimize::traceContour(DiskStreamImage* framed, int x, int y, int d, int value, int visited)
{
    auto qualifies = [&](tpoint p) {
        if (p.x < 0 || p.y < 0 || p.x >= framed->width || p.y >= framed->height)
            return false;
        const int v = framed->getPixel8bit(p);
        return v == value || v == visited;
    };
    std::unique_ptr<tContour, void (*)(tContour*)> c(new tContour, deleteContour);
    const tpoint first{x, y};
    auto step = [&](tpoint from) {
        auto s = std::make_unique<_Segment>();
        s->start = from;
        s->end = from;
        for (int k = 0; k < 4; ++k) {
            // d stays even, so only four of the eight directions are tried. From d = 4 the order
            // is 6, 0, 2, 4. If all four fail, the end stays equal to the start.
            d = (d + 2) % 8;
            const tpoint n = diff(&from, d);
            if (qualifies(n)) {
                s->end = n;
                break;
            }
        }
        c->push_back(s.get());
        s.release();
    };
    step(first);
    // A boundary walk visits each pixel at most four times; the bound only
    // guards the loop against a mask changed behind the trace.
    const long long limit = 4LL * framed->width * framed->height + 8;
    while (!samePoint(c->back()->end, first)) {
        if (static_cast<long long>(c->size()) > limit) {
            auto s = std::make_unique<_Segment>();
            s->start = c->back()->end;
            s->end = first;
            c->push_back(s.release());
            break;
        }
        // Turns to face the pixel just left. After a move with d = 0 this gives 4, and step()
        // tries 6, 0, 2 and then 4, so going straight back is the last resort.
        d = (d + 4) % 8;
        step(c->back()->end);
    }
    return c.release();
}

// Expects contour points already in mask coordinates. A point may move when both top bits of the
// copy are set, as in 192 or 255 but not 128 or 64. Points on the outermost rows and columns stay
// fixed.
void MaskOptimize::detectMoveableSegments(tContour* contour, DiskStreamImage* copy)
{
    const int w = copy->width, h = copy->height;
    auto moveable = [&](tpoint p) {
        return p.x > 0 && p.x < w - 1 && p.y > 0 && p.y < h - 1 && (copy->getPixel8bit(p) & 192) == 192;
    };
    for (_Segment* s : *contour) {
        if (moveable(s->start))
            s->startMoveable = true;
        if (moveable(s->end))
            s->endMoveable = true;
    }
}

// A stretch runs from the segment that enters moveable ground to the one that leaves it. Entering
// at 3 and leaving at 6 gives {3, 6}. Since the contour is closed, a leave at 2 before any entry
// pairs with the last entry, say 7, as {7, 2}, which runs over the end. A contour with no fixed
// point gives {0, 0}; no other stretch can, as one segment cannot both enter and leave. Points
// start null until a search sets them.
void MaskOptimize::findMoveablePaths()
{
    clearMoveablePaths(&paths);
    for (tContour* c : contours) {
        int a = -1, b = -1;
        bool emitted = false;
        for (int i = 0; i < int(c->size()); ++i) {
            const _Segment* s = (*c)[i];
            if (!s->startMoveable && s->endMoveable) {
                a = i;
            } else if (s->startMoveable && !s->endMoveable) {
                if (a == -1) {
                    b = i;
                } else {
                    paths.push_back({c, a, i, nullptr});
                    a = -1;
                    emitted = true;
                }
            }
        }
        if (a != -1 && b != -1)
            paths.push_back({c, a, b, nullptr});
        else if (!emitted && !c->empty() && (*c)[0]->startMoveable)
            paths.push_back({c, 0, 0, nullptr});
    }
}

namespace {

// Shared by all rows of the energy loop. Apart from failed, which any thread may set, the fields
// are fixed before the loop starts, and each row writes its own line of energy.
struct EnergyJob {
    DiskStreamImage* copy;
    DiskStreamImage* energy;
    _disk_pyramid_level* mosaicLevel;
    _disk_pyramid_level* imageLevel;
    _disk_pyramid_level* mosaicCoarse;
    _disk_pyramid_level* imageCoarse;
    double sx, sy;
    std::atomic<bool> failed{false};
};

// One fetched line, unlocked when it goes out of scope (also when a later
// fetch throws).
class Line {
public:
    Line(DiskStreamImage* img, int y, bool readOnly) : img_(img), y_(y), p_(img->getLine(y, readOnly)) {}
    ~Line() { img_->unlockLine(y_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    unsigned char* bytes() const { return p_; }

private:
    DiskStreamImage* img_;
    int y_;
    unsigned char* p_;
};

// The cost is how much the two images differ in fine detail: each colour has its coarse level
// subtracted first, so a plain brightness offset between the images costs little. Pixels outside
// the overlap get 255.
void energyRow(int y, EnergyJob& j)
{
    const int w = j.copy->width;
    Line labLine(j.copy, y, true), outLine(j.energy, y, false);
    Line mcLine(j.mosaicLevel->colour, y, true), icLine(j.imageLevel->colour, y, true);
    const unsigned char* lab = labLine.bytes();
    unsigned char* out = outLine.bytes();
    const unsigned char* mc = mcLine.bytes();
    const unsigned char* ic = icLine.bytes();
    std::optional<detail::SeamLevelRow> mosaicRow, imageRow; // fetched at the row's first overlap pixel
    for (int x = 0; x < w; ++x) {
        if ((lab[x] & 192) != 192) {
            out[x] = 255;
            continue;
        }
        if (!mosaicRow) {
            mosaicRow.emplace(j.mosaicCoarse, y * j.sy);
            imageRow.emplace(j.imageCoarse, y * j.sy);
        }
        int16_t m[3], n[3], cm[3], ci[3];
        mosaicRow->sample(x * j.sx, m);
        imageRow->sample(x * j.sx, n);
        std::memcpy(cm, mc + 6 * static_cast<size_t>(x), 6);
        std::memcpy(ci, ic + 6 * static_cast<size_t>(x), 6);
        int d[3];
        for (int k = 0; k < 3; ++k) {
            const int16_t a = int16_t(cm[k] - m[k]), b = int16_t(ci[k] - n[k]);
            // Taken in int because two 16-bit values can lie further apart than 16 bits hold:
            // 30000 and -30000 give 60000.
            d[k] = std::abs(int(a) - int(b));
        }
        // The weights add up to 100. Differences of 1000, 2000 and 500 give 144000 / 100 = 1440,
        // and 1440 >> 7 is 11. Results are capped at 254, reached from 32512 up, so that 255 keeps
        // meaning outside the overlap.
        const int e = (11 * d[0] + 59 * d[1] + 30 * d[2]) / 100;
        out[x] = static_cast<unsigned char>(std::min(254, e >> 7));
    }
}

// Row callback for multiThreadedLoop. Exceptions end here as a flag; rows of the current band
// still run, and no further band is started.
void energy_loop(int y, void* data)
{
    auto* j = static_cast<EnergyJob*>(data);
    try {
        energyRow(y, *j);
    } catch (...) {
        j->failed = true; // reported on the calling thread after the loop
    }
}

} // namespace

DiskStreamImage* MaskOptimize::createEnergyImage(DiskStreamImage* copy, _disk_pyramid_level* mosaicLevel,
                                                 _disk_pyramid_level* imageLevel, _disk_pyramid_level* mosaicCoarse,
                                                 _disk_pyramid_level* imageCoarse, int)
{
    const int w = copy->width, h = copy->height;
    auto energy = byteImage(w, h, 0);
    EnergyJob job;
    job.copy = copy;
    job.energy = energy.get();
    job.mosaicLevel = mosaicLevel;
    job.imageLevel = imageLevel;
    job.mosaicCoarse = mosaicCoarse;
    job.imageCoarse = imageCoarse;
    // Factors from mask pixels to coarse pixels, taken from mosaicCoarse and used for both coarse
    // levels. With a mask 1000 wide and a coarse level 250 wide, sx is 0.25 and column 400 samples
    // at 100.
    job.sx = double(mosaicCoarse->width) / w;
    job.sy = double(mosaicCoarse->height) / h;

    // Rows are independent; bands of 30 rows per thread keep the caller alive
    // about as often as 30 rows on one thread would.
    const int band = 30 * std::clamp(FuncThread::numberOfCores(), 1, 8);
    {
        const detail::ParallelStore store;
        for (int y0 = 0; y0 < h && !job.failed; y0 += band) {
            keepAlive(progress);
            multiThreadedLoop(energy_loop, &job, 0, y0, std::min(h, y0 + band), nullptr, 0, 0, 0, 0);
        }
    }
    // The flag does not carry the cause, so any failed row is reported as bad_alloc.
    if (job.failed)
        throw std::bad_alloc();
    return energy.release();
}

// Turns found points into segments that can replace the stretch. Three points give four segments:
// old start to p0, p0 to p1, p1 to p2, p2 to old end. The result belongs to the caller; null means
// no points or indices outside the contour.
tContour* MaskOptimize::moveablePath2Contour(_MoveablePath* path)
{
    if (!path || !path->points || path->points->empty() || !path->contour)
        return nullptr;
    const tContour& con = *path->contour;
    const int n = int(con.size());
    if (path->first < 0 || path->first >= n || path->last < 0 || path->last >= n)
        return nullptr;
    const std::vector<tpoint>& pts = *path->points;
    std::unique_ptr<tContour, void (*)(tContour*)> chain(new tContour, deleteContour);
    for (size_t i = 0; i < pts.size(); ++i) {
        auto s = std::make_unique<_Segment>();
        if (i == 0) {
            s->start = con[path->first]->start;
            s->startMoveable = con[path->first]->startMoveable;
        } else {
            s->start = chain->back()->end;
            s->startMoveable = true;
        }
        s->end = pts[i];
        s->endMoveable = true;
        chain->push_back(s.release());
    }
    if (path->first != 0 || path->last != 0) {
        auto s = std::make_unique<_Segment>();
        s->start = chain->back()->end;
        s->startMoveable = true;
        s->end = con[path->last]->end;
        s->endMoveable = con[path->last]->endMoveable;
        chain->push_back(s.release());
    } else {
        // A {0, 0} stretch has no fixed ends to join, so the lead-in from the old start is dropped
        // and the chain runs through the found points alone.
        delete chain->front();
        chain->erase(chain->begin());
    }
    return chain.release();
}

// Rebuilds each contour that has found points, copying old segments and putting chains in place of
// the stretches. The records in paths keep the address of the replaced contour, which must not be
// followed afterwards; only their points are still freed.
void MaskOptimize::insertOptimizedPaths()
{
    using Queue = std::priority_queue<_MoveablePath, std::vector<_MoveablePath>, MoveablePathCompare>;
    auto copyOf = [](const _Segment* s) { return new _Segment(*s); };
    for (tContour*& C : contours) {
        Queue queue;
        for (const _MoveablePath& p : paths)
            if (p.contour == C && p.points)
                queue.push(p);
        if (queue.empty())
            continue;
        _MoveablePath cur = queue.top();
        queue.pop();
        tContour* chain = moveablePath2Contour(&cur);
        if (!chain)
            continue;
        if (cur.first == 0 && cur.last == 0) {
            if (chain) {
                deleteContour(C);
                C = chain;
            }
            continue;
        }
        std::unique_ptr<tContour, void (*)(tContour*)> out(new tContour, deleteContour);
        // With ten segments and stretches {7, 2} and {4, 5}, the chain for {7, 2} goes in first, i
        // jumps to 2 and segments 7 to 9 are removed. Then come segment 3, the chain for {4, 5}
        // and segment 6, whose end is where the first chain starts.
        bool wrapping = cur.last < cur.first;
        bool pending = wrapping;
        bool haveCur = true;
        for (int i = 0; i < int(C->size()); ++i) {
            // A stretch over the contour's end comes first (smallest last);
            // one met later would copy part of the contour twice.
            if (haveCur && chain && (pending || (i == cur.first && cur.last >= cur.first))) {
                for (_Segment* s : *chain)
                    out->push_back(copyOf(s));
                // The loop increment then moves past the last replaced segment.
                i = cur.last;
                deleteContour(chain);
                chain = nullptr;
                if (wrapping) {
                    // These segments are already covered by the chain just copied. Removing them
                    // also ends the loop at the right place, and the indices of the remaining
                    // stretches lie below the cut and stay valid.
                    while (int(C->size()) > cur.first) {
                        delete C->back();
                        C->pop_back();
                    }
                    wrapping = false;
                }
                haveCur = !queue.empty();
                if (haveCur) {
                    cur = queue.top();
                    queue.pop();
                    chain = moveablePath2Contour(&cur);
                }
            } else {
                out->push_back(copyOf((*C)[i]));
            }
            pending = false;
        }
        // Frees a chain whose stretch the loop never reached; otherwise it is null here.
        deleteContour(chain);
        deleteContour(C);
        C = out.release();
    }
}

void MaskOptimize::clearContours(tContourList* list)
{
    for (tContour* c : *list)
        deleteContour(c);
    list->clear();
}

// Frees the points as well as the records. Records are copied between lists with their pointer, so
// call this on just one of the lists that share them.
void MaskOptimize::clearMoveablePaths(std::vector<_MoveablePath>* list)
{
    for (_MoveablePath& p : *list) {
        delete p.points;
        p.points = nullptr;
    }
    list->clear();
}

} // namespace orx::OxRenderer
