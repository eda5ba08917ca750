/*
 * Measures how far pixels lie from the nearest pixel without data, either to write feathering
 * weights into an alpha channel or to place the seam between a mosaic and a new image. For the
 * seam, createImageMasks writes the labels and the overlap rectangle, and nearestFeatureTransform
 * turns them into a 255 / 0 mask. Apart from grassfire, distances are built along columns first
 * and then along rows through a list of candidate features, so the column stage must be complete
 * before a row is evaluated. Seam rows are decided in parallel from shared labels, which are
 * overwritten after the last decision.
 */
#include "core/blending/nft.h"

#include "core/blending/mask_optimize.h"

#include "core/image/alloc.h"
#include "core/image/bmp_io.h"
#include "core/blending/detail/parallel_rows.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <new>
#include <stdexcept>
#include <vector>

namespace orx::OxRenderer {

NFT::NFT(int w, int h, bool opt, void (*prog)(int, int))
    : width(w), height(h), optimize(opt), progress(prog)
{
}

namespace {

// Transparency access for both channel depths; threshold and full scale of the
// feathering weight follow the depth.
template <typename T>
struct AlphaAccess {
    // Alpha is inverted here: high values mean transparent. In 16 bits the limit is 255 x 256, so
    // a high byte of 255 counts as transparent.
    static constexpr uint32_t transparentFrom = sizeof(T) == 1 ? 255u : 65280u;
    // One below transparentFrom, so a weight written to an opaque pixel cannot make it look
    // transparent afterwards.
    static constexpr uint32_t weightScale = sizeof(T) == 1 ? 254u : 65279u;

    static T* pixel(tbaseImageData* img, int x, int y) { return reinterpret_cast<T*>(img->rows[y]) + 4 * x; }
    static bool transparent(tbaseImageData* img, int x, int y) { return pixel(img, x, y)[3] >= transparentFrom; }
};

struct TallocFree {
    void operator()(float* p) const { tfree(p); }
};

// Replaces the alpha of opaque pixels by a weight that falls from weightScale at the edge towards
// 0 in the interior. Run lengths start at 0 outside the image, so the image border acts like a
// transparent pixel: an opaque row of 5 pixels in a tall opaque image gets the distances 1, 2, 3,
// 2, 1.
template <typename T>
void grassfire(tbaseImageData* image)
{
    using A = AlphaAccess<T>;
    const int w = image->width, h = image->height;

    tbaseImageData d;
    d.width = w;
    d.height = h;
    d.pixelType = PT_GRAY32;
    d.blockLimit = 4096000;
    d.init();
    auto D = [&d](int x, int y) -> float& { return reinterpret_cast<float*>(d.rows[y])[x]; };

    std::unique_ptr<float, TallocFree> colCounter(reinterpret_cast<float*>(talloc(uint32_t(sizeof(float) * size_t(w)))));
    std::unique_ptr<float, TallocFree> rowCounter(reinterpret_cast<float*>(talloc(uint32_t(sizeof(float) * size_t(h)))));
    float* col = colCounter.get();
    float* row = rowCounter.get();

    // Forward pass: run lengths of opaque pixels from the left and from the top.
    std::fill(col, col + w, 0.0f);
    std::fill(row, row + h, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (A::transparent(image, x, y)) {
                D(x, y) = 0.0f;
                // A transparent pixel ends the run in both directions, so the next opaque pixel to
                // the right or below starts again at 1.
                col[x] = row[y] = 0.0f;
            } else {
                col[x] += 1.0f;
                row[y] += 1.0f;
                D(x, y) = std::min(col[x], row[y]);
            }
        }

    // Backward pass: run lengths from the right and from the bottom.
    std::fill(col, col + w, 0.0f);
    std::fill(row, row + h, 0.0f);
    for (int y = h - 1; y >= 0; --y)
        for (int x = w - 1; x >= 0; --x) {
            if (A::transparent(image, x, y)) {
                col[x] = row[y] = 0.0f;
            } else {
                col[x] += 1.0f;
                row[y] += 1.0f;
                // The forward result takes part in the minimum, so D now holds the shortest of the
                // four straight runs. Diagonal neighbours are not covered until the relaxation.
                D(x, y) = std::min({D(x, y), col[x], row[y]});
            }
        }

    // Relaxation with unit steps: rows both ways, then columns both ways. The
    // result is the city-block distance to the nearest transparent pixel.
    auto relax = [](float c, float& v) {
        // A transparent neighbour can be skipped because the run lengths have already given 1 to
        // the opaque pixels beside it.
        if (c != 0.0f && v > c + 1.0f)
            v = c + 1.0f;
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 1; x < w; ++x)
            relax(D(x - 1, y), D(x, y));
        for (int x = w - 2; x >= 0; --x)
            relax(D(x + 1, y), D(x, y));
    }
    // Each row is relaxed from the one just finished, so a short distance travels down the whole
    // image in one sweep; the next loop does the same upwards.
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x < w; ++x)
            relax(D(x, y), D(x, y + 1));
    for (int y = h - 1; y >= 1; --y)
        for (int x = 0; x < w; ++x)
            relax(D(x, y), D(x, y - 1));
    float maxD = 0.0f;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            maxD = std::max(maxD, D(x, y));

    // The lower bound keeps images with only thin opaque strips from being
    // stretched to the full weight range (and D above 0 for any image).
    const float halfMin = 0.5f * float(std::min(w, h));
    // For a 100 x 60 image the lower bound is 30 x 0.66 = 19.8. If the largest distance is 5, the
    // scale is 19.8 and the deepest pixel gets 5 / 19.8 x 254 = 64, hence alpha 254 - 64 = 190
    // instead of 0.
    const float scale = float(std::max(double(maxD), double(halfMin) * 0.66));

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (A::transparent(image, x, y))
                continue;
            const float q = D(x, y) / scale * float(A::weightScale);
            const uint32_t g = q > 0.0f ? uint32_t(q) : 0u;
            // The comparison comes first because the subtraction is unsigned and would wrap around
            // if rounding pushed g above the scale.
            A::pixel(image, x, y)[3] = T(g > A::weightScale ? 0u : A::weightScale - g);
        }
}

} // namespace

// City-block variant of the feathering weights, scaled by the largest distance found. Images
// without storage or pixels, or in a layout other than four channels of 8 or 16 bits, are left
// unchanged.
void NFT::grassfireCreateDistanceAlphaChannel(tbaseImageData* image)
{
    if (!image || !image->hasStorage() || image->width <= 0 || image->height <= 0 || image->channels != 4)
        return;
    if (image->bytesPerPixel == 4)
        grassfire<uint8_t>(image);
    else if (image->bytesPerPixel == 8)
        grassfire<uint16_t>(image);
}

namespace {

// One fetched line, unlocked when it goes out of scope.
class Line {
public:
    Line(DiskStreamImage* img, int y, bool readOnly) : img_(img), y_(y), p_(img->getLine(y, readOnly)) {}
    ~Line() { img_->unlockLine(y_); }
    // A copy would unlock the same line a second time in its destructor.
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    unsigned char* bytes() const { return p_; }
    float* floats() const { return reinterpret_cast<float*>(p_); }

private:
    DiskStreamImage* img_;
    int y_;
    unsigned char* p_;
};

void keepAlive(void (*progress)(int, int))
{
    if (progress)
        progress(-1, -1);
}

// The result can be empty or inverted when r lies outside the image, so callers test it before
// use.
_trect clipped(const _trect& r, int width, int height)
{
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, width), std::min(r.bottom, height)};
}

template <typename T>
struct TallocArray {
    // At least one element is requested even for n = 0. The elements are raw memory without
    // constructor calls, so they must be written before they are read.
    explicit TallocArray(size_t n) : p(reinterpret_cast<T*>(talloc(uint32_t(sizeof(T) * std::max<size_t>(n, 1))))) {}
    ~TallocArray() { tfree(p); }
    TallocArray(const TallocArray&) = delete;
    TallocArray& operator=(const TallocArray&) = delete;
    T* p;
};

} // namespace

// Labels each pixel 0, 64, 128 or 192 by which images have data there and returns the bounding box
// of the 192 pixels in rect, right and bottom exclusive. Without overlap the start values survive:
// a 100 x 100 mask gives left 99 and right 2, and this inverted rectangle is the signal
// nearestFeatureTransform tests for.
void NFT::createImageMasks(DiskStreamImage* mosaicAlpha, DiskStreamImage* imageAlpha, DiskStreamImage* labels,
                           _trect* rect)
{
    const int w = mosaicAlpha->width, h = mosaicAlpha->height;
    int minX = w, minY = h, maxX = 0, maxY = 0;
    for (int y = 0; y < h; ++y) {
        if (y % 10 == 0)
            keepAlive(progress);
        Line a(mosaicAlpha, y, true), b(imageAlpha, y, true), l(labels, y, false);
        for (int x = 0; x < w; ++x) {
            const bool ma = a.bytes()[x] != 255, mb = b.bytes()[x] != 255;
            l.bytes()[x] = uint8_t((ma ? 64 : 0) + (mb ? 128 : 0));
            if (ma && mb) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // The margin can bring pixels that lack one of the images into the rectangle, which the
    // distance passes need as starting points. An overlap in columns 10 to 50 of a 100 pixel wide
    // mask gives left 9 and right 52, so column 51 is the last one included.
    rect->left = minX > 0 ? minX - 1 : minX;
    rect->top = minY > 0 ? minY - 1 : minY;
    rect->right = maxX + 1 + (maxX < w - 2 ? 1 : 0);
    rect->bottom = maxY + 1 + (maxY < h - 2 ? 1 : 0);
}

namespace {

// Brings the blocks holding rows [top, bottom) of the images into memory side
// by side on the pool. A new block is filled by the first thread that needs
// it while the others wait for it, so loops that walk all rows from the top
// in every stripe would fill the blocks one after the other.
void fillBlocks(std::initializer_list<DiskStreamImage*> images, int top, int bottom)
{
    std::vector<std::pair<DiskStreamImage*, int>> firstRows;
    for (DiskStreamImage* im : images) {
        const int step = std::max(1, im->linesPerBlock());
        // Starts at the first row of the block that contains top, then clamps to top. With 64
        // lines per block and top = 100 the rows fetched are 100, 128, 192 and so on, one per
        // block.
        for (int y = top - top % step; y < bottom; y += step)
            firstRows.emplace_back(im, std::max(y, top));
    }
    if (firstRows.size() < 2 || !FuncThread::isMulticore())
        return;
    detail::WorkerFailure failure;
    {
        const detail::ParallelStore store(true);
        parallelFor(0, int(firstRows.size()), [&](int k) {
            detail::guarded(&failure, [&] {
                const auto [im, y] = firstRows[size_t(k)];
                im->getLine(y, false);
                im->unlockLine(y);
            });
        });
    }
    failure.rethrow("seam distances failed");
}

} // namespace

// Column stage: stores for each pixel of rect the distance along its column to the nearest pixel
// without featureBit, or kNoFeature if the column has none inside rect. A column labelled 64, 192,
// 192, 128 gives 0, 1, 2, 0 downwards with bit 64, and 0, 1, 1, 0 once the upward pass has taken
// the minimum.
void NFT::nftPreprocessing(DiskStreamImage* labels, int featureBit, DiskStreamImage* distances, const _trect* rect)
{
    const _trect r = clipped(*rect, width, height);
    if (r.right <= r.left || r.bottom <= r.top)
        return;
    // Columns are independent: each stripe of columns runs both passes on its
    // own, so the stripes go to the pool and the distances stay the same.
    const int n = r.right - r.left;
    const int threads = std::clamp(FuncThread::numberOfCores(), 1, 8);
    // A single core or fewer than 64 rows use one stripe. Otherwise, 3000 columns on 8 threads
    // give min(32, 12) = 12 stripes of 250 columns.
    const int stripes = threads == 1 || r.bottom - r.top < 64 ? 1 : std::min(4 * threads, (n + 255) / 256);
    const int stripeWidth = (n + stripes - 1) / stripes;
    detail::WorkerFailure failure;
    keepAlive(progress);
    {
        const detail::ParallelStore store(stripes > 1);
        parallelFor(0, stripes, [&](int k) {
            detail::guarded(&failure, [&] {
                const int x0 = r.left + k * stripeWidth, x1 = std::min(r.right, x0 + stripeWidth);
                if (x0 >= x1)
                    return;
                const int m = x1 - x0;
                for (int y = r.top; y < r.bottom; ++y) {
                    Line d(distances, y, false);
                    // Stripes hold the same rows at the same time, so each one must write no
                    // columns but its own.
                    std::fill(d.floats() + x0, d.floats() + x1, kNoFeature);
                }
                std::vector<int> last(static_cast<size_t>(m)), run(static_cast<size_t>(m));
                auto pass = [&](int y) {
                    Line l(labels, y, true), d(distances, y, false);
                    for (int i = 0; i < m; ++i) {
                        const int x = x0 + i;
                        if ((l.bytes()[x] & featureBit) == 0) {
                            last[i] = y;
                            run[i] = 0;
                        } else {
                            ++run[i];
                        }
                        // Before the first feature the run merely counts pixels from the edge of
                        // rect, which is not a distance to a feature, so kNoFeature is used
                        // instead.
                        const float c = last[i] == -1 ? kNoFeature : float(run[i]);
                        if (c < d.floats()[x])
                            d.floats()[x] = c;
                    }
                };
                std::fill(last.begin(), last.end(), -1);
                std::fill(run.begin(), run.end(), 0);
                for (int y = r.top; y < r.bottom; ++y)
                    pass(y);
                // The counters must be cleared between passes, or the bottom row would continue
                // the runs of the downward pass.
                std::fill(last.begin(), last.end(), -1);
                std::fill(run.begin(), run.end(), 0);
                for (int y = r.bottom - 1; y >= r.top; --y)
                    pass(y);
            });
        }, stripes > 1 ? -1 : 1);
    }
    keepAlive(progress);
    failure.rethrow("seam distances failed");
}

namespace {

// Lower-envelope step of the row pass: the new feature becomes the newest
// node; older ones that no longer beat the best candidate are dropped, since
// for positions further along the pass they stay beaten.
float addFeatureAndFindBest(NFTFeatureList* list, float g, int x)
{
    if (list->count >= list->capacity)
        return g * g; // cannot happen with the documented capacity; stay defined
    // Dropped nodes lie before the newest one, so the slot after it is unused. Slots are not
    // recycled within a pass: the array needs room for one node per call, even when count stays
    // small.
    NFTFeatureList::Node* node = list->newest ? list->newest + 1 : list->nodes;
    node->value = g;
    node->position = x;
    node->older = list->newest;
    node->newer = nullptr;
    if (list->newest)
        list->newest->newer = node;
    else
        list->oldest = node;
    list->newest = node;
    ++list->count;

    // Values are squared Euclidean distances. With g = 5 at x = 10 the start is 25; an older node
    // of value 3 at position 8 gives 9 + 4 = 13 and wins, and one of value 3 at position 6 gives 9
    // + 16 = 25 and is dropped.
    float best = g * g;
    for (NFTFeatureList::Node* f = node->older; f;) {
        NFTFeatureList::Node* older = f->older;
        const int off = f->position - x;
        const float c = f->value * f->value + float(off * off);
        if (c < best) {
            best = c;
        } else {
            if (f->older)
                f->older->newer = f->newer;
            else
                list->oldest = f->newer;
            f->newer->older = f->older; // f is never the newest node here
            --list->count;
        }
        f = older;
    }
    return best;
}

// Forgets the links but keeps the node array, which the next pass fills again from its first slot.
void resetList(NFTFeatureList* list)
{
    list->oldest = list->newest = nullptr;
    list->count = 0;
}

} // namespace

// Row stage: combines the column distances of row y into squared distances to the nearest feature
// in any direction. The first pass sees features at or left of x, the second those at or right of
// it, and the smaller result stays. Entries of out outside rect are not written.
void NFT::getDistancesForLine(int y, DiskStreamImage* distances, NFTFeatureList* list, float* out,
                              const _trect* rect)
{
    const _trect r = clipped(*rect, width, height);
    if (r.right <= r.left)
        return;
    Line line(distances, y, true);
    const float* g = line.floats();
    // With wrap, each pass starts half a width early to collect features from across the image
    // edge. At width 1000, x = -1 reads column 999 and x = 1000 reads column 0; these extra
    // positions feed the list but produce no output.
    const int half = wrap ? width / 2 : 0;

    resetList(list);
    for (int x = r.left - half; x < r.right; ++x) {
        const float best = addFeatureAndFindBest(list, g[x < 0 ? x + width : x], x);
        if (x >= 0)
            out[x] = best;
    }
    resetList(list);
    for (int x = r.right + half - 1; x >= r.left; --x) {
        const float best = addFeatureAndFindBest(list, g[x >= width ? x - width : x], x);
        if (x < width && best < out[x])
            out[x] = best;
    }
}

namespace {

// Shared by the workers of one seam. The labels must not change while rows are being decided,
// since a row also reads the labels of its two neighbours.
struct SeamRowContext {
    NFT* nft;
    DiskStreamImage* labels;
    DiskStreamImage* mosaic;
    DiskStreamImage* image;
    const _trect* rect;
    int nodes;
    detail::WorkerFailure failure;
};

// Per worker: the feature list's nodes and the two distance rows.
struct SeamRowScratch {
    std::vector<NFTFeatureList::Node> nodes;
    std::vector<float> mosaic, image;
};

void seamRow(int y, SeamRowContext* c)
{
    // The buffers outlive the call and are reused for later rows, so columns outside rect may hold
    // old values and must not be read.
    thread_local SeamRowScratch scratch;
    NFT& nft = *c->nft;
    const int width = nft.width;
    const size_t w = size_t(width);
    scratch.nodes.resize(size_t(c->nodes));
    scratch.mosaic.resize(w);
    scratch.image.resize(w);
    NFTFeatureList list;
    list.nodes = scratch.nodes.data();
    list.capacity = c->nodes;
    nft.getDistancesForLine(y, c->mosaic, &list, scratch.mosaic.data(), c->rect);
    nft.getDistancesForLine(y, c->image, &list, scratch.image.data(), c->rect);
    const _trect& r = *c->rect;
    // The image distances of row y are spent once copied: the decision is
    // kept in their row, so no frame-sized buffer is held in memory.
    Line decided(c->image, y, false);
    // A distance row has four bytes per pixel; the decisions occupy its first width bytes.
    uint8_t* out = decided.bytes();
    // The original labels of rows y - 1, y, y + 1 (zero outside the image).
    std::vector<uint8_t> zero;
    std::unique_ptr<Line> around[3];
    unsigned char* rows[3] = {};
    if (nft.optimize) {
        for (int j = 0; j < 3; ++j) {
            const int yy = y - 1 + j;
            if (yy >= 0 && yy < nft.height) {
                around[j] = std::make_unique<Line>(c->labels, yy, true);
                rows[j] = around[j]->bytes();
            } else {
                // Zero labels never pass the overlap test in valid_around. In an image of height 1
                // both missing rows share this buffer, and the second assign keeps its address
                // because the size is the same.
                zero.assign(w, 0);
                rows[j] = zero.data();
            }
        }
    }
    const float* dm = scratch.mosaic.data();
    const float* di = scratch.image.data();
    for (int x = r.left; x < r.right; ++x) {
        // The mosaic keeps a pixel that lies deeper inside its own data than inside the new
        // image's: squared distances 25 and 9 give 255. A tie goes to the new image, and so does a
        // pixel without mosaic data, whose dm is 0.
        bool keep = dm[x] > di[x];
        // For the optimiser, the kept area is cut down to pixels in or touching the overlap.
        // Mosaic-only pixels removed here are handed back at the end of nearestFeatureTransform.
        if (keep && nft.optimize)
            keep = NFT::valid_around(rows[0], rows[1], rows[2], x, y, width);
        out[x] = keep ? 255 : 0;
    }
}

void seamRow_func(int y, void* p)
{
    auto* c = static_cast<SeamRowContext*>(p);
    detail::guarded(&c->failure, [&] { seamRow(y, c); });
}

} // namespace

// Turns the labels inside rect into the seam mask, 255 for the mosaic and 0 for the new image. An
// inverted rect clears the whole mask, while one that is empty after clipping leaves the labels as
// they are. The labels are needed intact by both column stages, the optimiser's constructor and
// the row decisions, so they are overwritten after these.
void NFT::nearestFeatureTransform(DiskStreamImage* labels, _trect* rect, bool wrapAround,
                                  _disk_pyramid_level* mosaicLevel, _disk_pyramid_level* imageLevel,
                                  _disk_pyramid_level* mosaicCoarse, _disk_pyramid_level* imageCoarse, int levelCount,
                                  int tag, bool pairwise)
{
    wrap = wrapAround;
    if (rect->right < rect->left || rect->bottom < rect->top) {
        for (int y = 0; y < height; ++y) {
            Line l(labels, y, false);
            std::memset(l.bytes(), 0, size_t(width));
        }
        return;
    }
    const _trect r = clipped(*rect, width, height);
    if (r.right <= r.left || r.bottom <= r.top)
        return;

    // PT_BGRA8 serves as plain storage of four bytes per pixel, enough for one float. This image
    // outlives the inner scope because its rows later hold the saved labels.
    auto mosaicDistances = std::make_unique<DiskStreamImage>(width, height, PT_BGRA8, 0ull, 1u);
    std::unique_ptr<MaskOptimize> optimizer;
    {
        auto imageDistances = std::make_unique<DiskStreamImage>(width, height, PT_BGRA8, 0ull, 1u);
        fillBlocks({mosaicDistances.get(), imageDistances.get()}, r.top, r.bottom);
        nftPreprocessing(labels, 64, mosaicDistances.get(), &r);
        nftPreprocessing(labels, 128, imageDistances.get(), &r);
        // Wrapping would read columns on the far side of the image, and these have no distances
        // unless rect spans the full width.
        if (r.right - r.left != width)
            wrap = false;

        // The optimiser copies the labels before they turn into the seam.
        // Without usable levels there is nothing to measure the seam against:
        // the nearest-feature seam stays.
        if (optimize &&
            MaskOptimize::levelsFit(labels->width, labels->height, mosaicLevel, imageLevel, mosaicCoarse, imageCoarse))
            optimizer = std::make_unique<MaskOptimize>(labels, wrap, progress);

        // Rows are independent while the labels stay as they are: decide every
        // row on the pool first, then write labels and saved rows in order.
        SeamRowContext c;
        c.nft = this;
        c.labels = labels;
        c.mosaic = mosaicDistances.get();
        c.image = imageDistances.get();
        c.rect = &r;
        // A wrapping pass visits at most width + width / 2 columns, so twice the width is enough.
        c.nodes = wrap ? 2 * width : width;
        const bool mt = FuncThread::isMulticore() && r.bottom - r.top >= 64;
        keepAlive(progress);
        {
            const detail::ParallelStore store(mt);
            multiThreadedLoop(seamRow_func, &c, 0, r.top, r.bottom, nullptr, 0, 0, 0, mt ? -1 : 1);
        }
        // Comes before the write-back, so a failure in a row leaves the labels unchanged.
        c.failure.rethrow("seam rows failed");
        for (int y = r.top; y < r.bottom; ++y) {
            if (y % 30 == 0)
                keepAlive(progress);
            Line l(labels, y, false);
            {
                // The mosaic distances of row y are spent: keep the original
                // labels there for the hand-back of mosaic-only pixels.
                Line saved(mosaicDistances.get(), y, false);
                std::memcpy(saved.bytes(), l.bytes(), size_t(width));
            }
            Line decided(imageDistances.get(), y, true);
            // The original row has to be saved first, as this copy destroys it. Columns outside
            // rect keep their labels at this point.
            std::memcpy(l.bytes() + r.left, decided.bytes() + r.left, size_t(r.right - r.left));
        }
    }

    if (optimize) {
        if (optimizer) {
            // The result can be ignored: when run returns false the mask is untouched and the
            // nearest-feature seam remains.
            optimizer->run(rect, mosaicLevel, imageLevel, mosaicCoarse, imageCoarse, levelCount, tag, pairwise);
            optimizer.reset();
        }
        // Needed even without an optimiser, because valid_around has already set mosaic-only
        // pixels away from the overlap to 0.
        for (int y = r.top; y < r.bottom; ++y) {
            if (y % 30 == 0)
                keepAlive(progress);
            Line saved(mosaicDistances.get(), y, true), l(labels, y, false);
            for (int x = r.left; x < r.right; ++x)
                if (saved.bytes()[x] == 64)
                    l.bytes()[x] = 255;
        }
    }
}

// True when the 3 x 3 neighbourhood of x contains a label above 191, that is 192, where both
// images have data. Columns are clamped at the image edges and do not wrap: x = 0 checks columns 0
// and 1.
bool NFT::valid_around(unsigned char* previous, unsigned char* current, unsigned char* next, int x, int, int width)
{
    for (int u = std::max(x - 1, 0); u <= std::min(x + 1, width - 1); ++u)
        if (previous[u] > 191 || current[u] > 191 || next[u] > 191)
            return true;
    return false;
}

namespace {

template <typename T>
bool isTransparentAt(const tbaseImageData* image, int x, int y)
{
    return reinterpret_cast<const T*>(image->rows[y])[4 * x + 3] >= AlphaAccess<T>::transparentFrom;
}

// Any pixel size other than 8 bytes is read as 8-bit channels, so the caller has to check the
// format beforehand.
bool transparentAt(const tbaseImageData* image, int x, int y)
{
    return image->bytesPerPixel == 8 ? isTransparentAt<uint16_t>(image, x, y) : isTransparentAt<uint8_t>(image, x, y);
}

} // namespace

// Vertical distance to the nearest transparent pixel. Unlike nftPreprocessing, the runs count from
// the top and bottom edges as well, so an opaque column of 5 pixels gives 1, 2, 3, 2, 1 and no
// special value for a missing feature is needed.
void NFT::columnPreprocessing(tbaseImageData* image, tbaseImageData* distances)
{
    const int w = image->width, h = image->height;
    auto D = [distances](int x, int y) -> float& { return reinterpret_cast<float*>(distances->rows[y])[x]; };
    std::vector<int> run(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            run[x] = transparentAt(image, x, y) ? 0 : run[x] + 1;
            D(x, y) = float(run[x]);
        }
    std::fill(run.begin(), run.end(), 0);
    for (int y = h - 1; y >= 0; --y)
        for (int x = 0; x < w; ++x) {
            run[x] = transparentAt(image, x, y) ? 0 : run[x] + 1;
            D(x, y) = std::min(D(x, y), float(run[x]));
        }
}

void NFT::getDistancesForLine(int y, tbaseImageData* distances, NFTFeatureList* list, float* out)
{
    const int w = distances->width;
    const float* g = reinterpret_cast<const float*>(distances->rows[y]);
    resetList(list);
    // A feature of distance 0 just outside the image makes the left edge count as transparent; the
    // second pass does the same at w. In a wide opaque row far from the other edges, x = 2 gets 9,
    // the square of 3.
    addFeatureAndFindBest(list, 0.0f, -1);
    for (int x = 0; x < w; ++x)
        out[x] = addFeatureAndFindBest(list, g[x], x);
    resetList(list);
    addFeatureAndFindBest(list, 0.0f, w);
    for (int x = w - 1; x >= 0; --x)
        out[x] = std::min(out[x], addFeatureAndFindBest(list, g[x], x));
}

// Euclidean variant of the feathering weights, scaled by half the shorter side instead of the
// largest distance. The column stage reads the whole alpha channel before the loop starts to
// overwrite it.
void NFT::createDistanceAlphaChannel(tbaseImageData* image)
{
    if (!image || !image->hasStorage() || image->width <= 0 || image->height <= 0 || image->channels != 4 ||
        (image->bytesPerPixel != 4 && image->bytesPerPixel != 8))
        return;
    const int w = image->width, h = image->height;
    tbaseImageData d;
    d.width = w;
    d.height = h;
    d.pixelType = PT_GRAY32;
    d.blockLimit = 4096000;
    d.init();
    columnPreprocessing(image, &d);

    // One seed node per pass besides one node per pixel.
    TallocArray<NFTFeatureList::Node> nodes{size_t(w) + 1};
    NFTFeatureList list;
    list.nodes = nodes.p;
    list.capacity = w + 1;
    std::vector<float> row(static_cast<size_t>(w));
    const double half = 0.5 * std::min(w, h);
    const bool sixteen = image->bytesPerPixel == 8;
    const long scale = sixteen ? 65279 : 254;
    for (int y = 0; y < h; ++y) {
        getDistancesForLine(y, &d, &list, row.data());
        for (int x = 0; x < w; ++x) {
            if (transparentAt(image, x, y))
                continue;
            const long g = long(std::sqrt(double(row[x])) / half * double(scale));
            // In an opaque 5 x 5 image half is 2.5. A corner at distance 1 gives g = 101 and alpha
            // 153, while the centre at distance 3 gives 304, which is limited to alpha 0.
            const long t = g > scale ? 0 : scale - g;
            if (sixteen)
                reinterpret_cast<uint16_t*>(image->rows[y])[4 * x + 3] = uint16_t(t);
            else
                image->rows[y][4 * x + 3] = uint8_t(t);
        }
    }
}

namespace {

// The caller's format must not consume anything but the two ints.
bool safeSizeFormat(const char* f)
{
    int ints = 0;
    for (const char* p = f; *p; ++p) {
        if (*p != '%')
            continue;
        // Accepts %% and up to two plain %d. Widths such as %05d are refused, and so is a lone %
        // at the end, where p[1] is the terminator.
        if (p[1] == '%') {
            ++p;
        } else if (p[1] == 'd' && ints < 2) {
            ++ints;
            ++p;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// Writes the labels as a grey BMP whose name is built from nameFormat with width and height.
// Returns false for null arguments, a refused format or a failed write.
bool NFT::debugOutLabels(const char* nameFormat, DiskStreamImage* labels)
{
    if (!nameFormat || !labels || !safeSizeFormat(nameFormat))
        return false;
    char name[1024];
    const int n = std::snprintf(name, sizeof name, nameFormat, labels->width, labels->height);
    // A truncated name would point to a different file, so it is refused.
    if (n < 0 || n >= int(sizeof name))
        return false;
    BmpIO bmp;
    if (!bmp.saveAsRGBBMP_start(labels->width, labels->height, name, false, 4))
        return false;
    std::vector<uint8_t> row(static_cast<size_t>(labels->width) * 4);
    bool ok = true;
    // BMP files normally store the bottom row first.
    for (int y = labels->height - 1; y >= 0 && ok; --y) {
        {
            Line l(labels, y, true);
            for (int x = 0; x < labels->width; ++x) {
                uint8_t* p = row.data() + 4 * size_t(x);
                p[0] = p[1] = p[2] = l.bytes()[x];
                p[3] = 0;
            }
        }
        ok = bmp.saveAsRGBBMP_nextline(row.data(), labels->width);
    }
    // The close call stands on the left of && so that it also runs after a row has failed.
    return bmp.saveAsRGBBMP_close() && ok;
}

} // namespace orx::OxRenderer
