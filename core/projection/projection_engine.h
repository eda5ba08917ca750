#pragma once
// Tiled inverse-mapping engine: fills a target picture from source pictures.
//
// The target rectangle is cut into tiles (65 x 65 in every use). For each
// source image the engine keeps an inverse Mapper (target pixel -> image
// pixel) and the target rectangles the image may cover (Clipping). For every
// target line segment an image covers it computes the source position of each
// target pixel and hands the segment to the caller's line callback, which
// samples and writes. Tiles run in parallel on the worker pool.
//
// Exact mode maps every pixel. Approximate mode maps a grid (every step, 8,
// in both directions, plus the last line and column of each tile) and
// interpolates linearly in between, bisecting towards the edge wherever an
// image's valid area begins or ends. ProjectionWrap360 maps exactly between
// grid samples that lie on different sides of a 360-degree source's seam.
//
// Line callback: (image, y, x0, x1, line, user). For x in [x0, x1), line[x]
// (indexed by absolute target x) is the source position of target pixel
// (x, y); a negative x or a negative third value means no sample. The
// callback may change the entries it is given. It runs concurrently for
// different tiles: it must write only its own segment and lock shared state
// itself. Stripe and progress callbacks run on the thread that called map.
//
// Calling order: construct, init, update, then map any number of times;
// update again when images, target or descriptions change. map must not run
// twice at the same time on one engine. To change mode or step of a laid-out
// engine, cleanUp first.

#include "core/image/geometry.h"
#include "core/projection/mapper.h"
#include "core/registration/solver/progress_info.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace orx {
class PanoImage;
}

namespace orx::OxRenderer {

using tProjectionLineCallback = void (*)(int image, int y, int x0, int x1, _t2DR* line, void* user);
using tProjectionStripeCallback = void (*)(int stripeTop, void* user);
using tProjectionProgress = void (*)(int done, int total);
// Asked before an image's part (x1, y1 exclusive) of a tile is mapped; true
// skips that part. Runs on the tile's worker with the line callback's user.
using tProjectionSkip = bool (*)(int image, int x0, int y0, int x1, int y1, void* user);

// A target rectangle (x1, y1 exclusive) of one image in one stripe.
struct _tProjectionTile {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int32_t image = 0;
    int32_t stripe = 0;
};

class Projection {
public:
    static const int kLineBuffers = 8;
    static const int kMaxSlots = 8096;

    Projection(bool approximate, int tileWidth, int tileHeight, int approxStep);
    Projection(const Projection&) = delete;
    Projection& operator=(const Projection&) = delete;
    virtual ~Projection();

    // Sets mode, tile size and step; the layout is left alone. Sizes below 1
    // are taken as 1.
    void init(bool approximate, int tileWidth, int tileHeight, int approxStep);

    // Lays the engine out for a width x height target and the given images
    // (their outlines, lens models and orientations; rotation is applied to
    // their forward descriptions, as for a view target without its own
    // rotation). The last argument has no effect. Defined in
    // orx_core_projection_images. Throws std::bad_alloc.
    void update(std::vector<PanoImage*>& images, int width, int height, const mappingTransform& target,
                const mappingTransform& targetInverse, const tmatrix4x4& rotation, bool unused);
    // Lays the engine out for a width x height target and count images given
    // by their outlines (image pixels along the border, changed in place),
    // forward descriptions (image to world) and inverse descriptions (world to
    // image). target maps world to target pixels, targetInverse target pixels
    // to world. clipFlag: every image may cover the whole target. Lists
    // shorter than count limit the number of images. Throws std::bad_alloc.
    void update(unsigned count, std::vector<std::vector<_t2DR>>& outlines,
                const std::vector<mappingTransform>& forwardSources,
                const std::vector<mappingTransform>& inverseSources, int width, int height,
                const mappingTransform& target, const mappingTransform& targetInverse, bool clipFlag);

    // Renders the target rectangle (right and bottom exclusive); returns 0.
    // outBounds, when given, receives getBoundingBox(target) first.
    int map(_trect& target, tProjectionLineCallback line, void* user, _trect* outBounds,
            tProjectionProgress progress, _tprogress_info* range, tProjectionStripeCallback stripe);
    // The same for the listed image indices only (indices out of range are
    // left out).
    int map(std::vector<int>& images, _trect& target, tProjectionLineCallback line, void* user,
            _trect* outBounds, tProjectionProgress progress, _tprogress_info* range,
            tProjectionStripeCallback stripe);

    // Optional skip test for callers whose pixels can stop changing (an
    // opaque view once covered); null (the default) maps everything.
    void setSkipTest(tProjectionSkip f) { skip_ = f; }

    // Part of target covered by any image; (-1, -1, -1, -1) when none.
    void getBoundingBox(_trect& target, _trect* out) const;
    // Inverse mapping of one target point with that image's Mapper; false
    // for an image index out of range.
    bool inverseTransform(int image, _t2DR& p) const;
    void cleanUp();
    // Single-threaded exact render without tiles, slots or progress.
    void mapSimple(_trect& target, tProjectionLineCallback line, void* user, _trect* outBounds);

    int width() const { return width_; }
    int height() const { return height_; }
    unsigned imageCount() const { return imageCount_; }
    bool approximate() const { return approximate_; }
    const std::vector<std::vector<_trect>>& coveredRectangles() const { return covered_; }
    const Mapper& mapper(int image) const { return mappers_[image]; }

protected:
    // Approximate render of one slot (virtual so that the wrap-around
    // variant can take its own interpolations).
    virtual void mapTileApprox(int slot);

    // Approximate line of one tile into buffer row B (row of line y).
    void approxLine(const Mapper& m, _t2DR* row, int x0, int x1, int y, int image, bool wrap);
    // Interpolation between entries a and a + n (or e - 1) of a line, with
    // bisection where exactly one end is valid.
    void interpolateLine(const Mapper& m, _t2DR* row, int a, int e, int n, int y, bool wrap);
    // Between grid lines a and b of columns x0..x1 - 1 (the same values as
    // interpolateColumn for each column).
    void interpolateBetweenRows(const Mapper& m, _t2DR* buffer, int x0, int x1, int a, int b, bool wrap);
    // The same along column x between lines a and a + n (or e - 1).
    void interpolateColumn(const Mapper& m, _t2DR* buffer, int x, int a, int e, int n, bool wrap);
    void mapTileApproxImpl(int slot, bool wrap);

    _t2DR* lineBuffer() const;
    _t2DR* bufferRow(_t2DR* buffer, int y) const { return buffer + size_t(y % (approxStep_ + 1)) * width_; }

    int width_ = -1;
    int height_ = -1;
    std::unique_ptr<_t2DR[]> lineBuffers_[kLineBuffers];
    // Column angles of the exact path, one set per line buffer.
    ColumnYaws columnYaws_[kLineBuffers];
    int bufferWidth_ = -1;
    bool bufferApprox_ = false;
    int bufferStep_ = 0;
    int slotCapacity_ = 0;
    int queuedSlots_ = 0;
    int totalCells_ = 0;
    int doneSlots_ = 0;
    bool approximate_ = false;
    unsigned imageCount_ = 0;
    std::vector<int> stripeImages_;
    std::vector<Mapper> mappers_;
    std::vector<std::vector<_trect>> covered_;
    std::vector<std::vector<_tProjectionTile>> slots_;
    int tileWidth_ = 65;
    int tileHeight_ = 65;
    tProjectionLineCallback lineCallback_ = nullptr;
    void* user_ = nullptr;
    tProjectionStripeCallback stripeCallback_ = nullptr;
    tProjectionProgress progress_ = nullptr;
    _tprogress_info* progressRange_ = nullptr;
    int approxStep_ = 8;
    tProjectionSkip skip_ = nullptr;

private:
    void layOut(unsigned count, int width, int height);
    int mapStripes(const std::vector<int>* images, _trect& target, tProjectionLineCallback line, void* user,
                   _trect* outBounds, tProjectionProgress progress, _tprogress_info* range,
                   tProjectionStripeCallback stripe);
    void mapStripe(const _trect& stripe, int stripeIndex);
    void renderQueued();
    void mapTileExact(int slot);
    static void tile_loop(int slot, void* self);
};

// For 360-degree panorama sources: grid samples whose source x differ by more
// than half the source width are not interpolated; the pixels between them
// are mapped exactly.
class ProjectionWrap360 : public Projection {
public:
    using Projection::Projection;

protected:
    void mapTileApprox(int slot) override;
};

} // namespace orx::OxRenderer
