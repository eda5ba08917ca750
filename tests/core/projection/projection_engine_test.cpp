// The tiled projection engine: its positions against a plain per-pixel
// inverse mapping (exact and approximate mode, one thread and all cores),
// the seam-aware variant, tile and callback order, batches and progress.

#include "core/projection/projection_engine.h"

#include "core/image/thread_pool.h"
#include "core/projection/clipping.h"
#include "tests/core/projection/engine_fixtures.h"
#include "tests/core/projection/projection_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using orx::_t2DR;
using orx::_trect;
using orx::FuncThread;
using orx::OxRenderer::Mapper;
using orx::OxRenderer::mappingTransform;
using orx::OxRenderer::Projection;
using orx::OxRenderer::ProjectionWrap360;
using orx::test::Photo;

// Restores the platform's thread count when a test ends.
struct Cores {
    // The override is global to the process, so a guard has to be declared before the engine work
    // it governs and stay in scope through it. The tests loop over {1, 0}: one thread first, then
    // 0, the same value the destructor passes to lift the override.
    explicit Cores(int n) { FuncThread::overrideNumberOfCores(n); }
    ~Cores() { FuncThread::overrideNumberOfCores(0); }
};

// Every delivered position, and how often each target pixel was delivered.
struct Canvas {
    int w = 0, h = 0;
    std::vector<_t2DR> pos;
    std::vector<int> visits;
    // The fill of -7 marks a pixel that was never delivered. Its negative z also reads as invalid,
    // and two canvases agree bit for bit on pixels that both left out, so whole canvases can be
    // compared without looking at visits.
    Canvas(int w, int h) : w(w), h(h), pos(size_t(w) * h, _t2DR{-7.0, -7.0, -7.0}), visits(size_t(w) * h, 0) {}

    // The position buffer is indexed by the absolute target x, not from x0: a span of 65 to 130
    // reads l[65] to l[129]. No lock is taken, so this relies on no two threads delivering the
    // same pixel at once.
    static void line(int, int y, int x0, int x1, _t2DR* l, void* user)
    {
        auto* c = static_cast<Canvas*>(user);
        for (int x = x0; x < x1; ++x) {
            c->pos[size_t(y) * c->w + x] = l[x];
            ++c->visits[size_t(y) * c->w + x];
        }
    }
};

// Stricter than comparing the numbers: 0.0 and -0.0 count as different, while two NaNs with equal
// bits count as the same.
bool sameBits(const _t2DR& a, const _t2DR& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// One photograph laid out on a full-sphere target.
struct PhotoOnSphere {
    static constexpr int W = 1440, H = 720;
    // Owns the lens that photo.lens points to, so the fixture has to outlive every engine and
    // mapper that uses its mappings.
    std::unique_ptr<orx::OxRegistration::ImageDistortion> lens;
    Photo photo;

    PhotoOnSphere()
    {
        photo.yawDeg = 60.0;
        photo.pitchDeg = 10.0;
        photo.rollDeg = 5.0;
        lens = orx::test::makeLens(1, photo.width, photo.height);
        photo.lens = lens.get();
    }
    // The last argument to update is false here, for a photo that covers part of the target, and
    // true in the tests whose images cover all of it.
    void layOut(Projection& engine) const
    {
        std::vector<std::vector<_t2DR>> outlines{orx::test::outlineSamples(photo.width, photo.height)};
        const auto dst = orx::test::sphereDestination(W, H);
        engine.update(1, outlines, {photo.forward()}, {photo.inverse()}, W, H, dst, dst, false);
    }
    // Built from the same inverse description and the same destination as layOut. The bit-exact
    // comparisons depend on that, so the two have to change together.
    Mapper reference() const { return Mapper(true, photo.inverse(), orx::test::sphereDestination(W, H)); }
};

Canvas render(Projection& engine, int w, int h)
{
    Canvas c(w, h);
    _trect t{0, 0, w, h};
    engine.map(t, Canvas::line, &c, nullptr, nullptr, nullptr, nullptr);
    return c;
}

// The engine may deliver pixels that fall outside the photo, but none twice, and each pixel inside
// it must arrive. Every delivered position, inside or not, has to match the reference bit for bit.
TEST(ProjectionEngine, ExactModeEqualsPerPixelInverseMapping)
{
    PhotoOnSphere f;
    const Mapper ref = f.reference();
    std::vector<Canvas> results;
    for (int cores : {1, 0}) {
        Cores guard(cores);
        Projection engine(false, 65, 65, 8);
        f.layOut(engine);
        ASSERT_EQ(engine.coveredRectangles()[0].size(), 1u);
        results.push_back(render(engine, f.W, f.H));
    }
    const Canvas& c = results[0];
    int delivered = 0, mismatches = 0;
    for (int y = 0; y < f.H; ++y)
        for (int x = 0; x < f.W; ++x) {
            const size_t i = size_t(y) * f.W + x;
            // The target pixel goes in with z = 0 and is overwritten in place by its source
            // position. A negative z afterwards means there is no valid one.
            _t2DR p{double(x), double(y), 0.0};
            ref.inverseTransform(p);
            const bool inside = p.z >= 0 && p.x >= 0 && p.y >= 0 && p.x < f.photo.width && p.y < f.photo.height;
            ASSERT_LE(c.visits[i], 1);
            if (inside) {
                ASSERT_EQ(c.visits[i], 1) << x << "," << y;
            }
            if (c.visits[i]) {
                ++delivered;
                mismatches += !sameBits(c.pos[i], p);
            }
            // Covers undelivered pixels too: one that only a single run delivered would differ
            // from the -7 fill of the other.
            ASSERT_TRUE(sameBits(results[0].pos[i], results[1].pos[i]));
        }
    // Keeps the mismatch count meaningful, since an engine that delivered nothing would also have
    // zero mismatches.
    EXPECT_GT(delivered, 10000);
    EXPECT_EQ(mismatches, 0);
}

// Validity differs only where the exact result changes validity within a
// pixel; valid positions agree within a pixel.
void expectWithinAPixel(const Canvas& approx, const Canvas& exact, double* maxError)
{
    // Only meaningful for a visited pixel, because the -7 fill of an unvisited one reads as
    // invalid. Both callers check visits first.
    auto validAt = [&](int x, int y) {
        const _t2DR& p = exact.pos[size_t(y) * exact.w + x];
        return p.z >= 0.0 && p.x >= 0.0;
    };
    *maxError = 0.0;
    // Counts pixels where the two modes disagree on validity although no neighbour in the exact
    // result explains it.
    int far = 0;
    for (int y = 0; y < exact.h; ++y)
        for (int x = 0; x < exact.w; ++x) {
            const size_t i = size_t(y) * exact.w + x;
            // A failed ASSERT leaves only this helper and the calling test runs on, which is why
            // maxError is set to zero before the loop.
            ASSERT_EQ(approx.visits[i], exact.visits[i]);
            if (!exact.visits[i])
                continue;
            const _t2DR& a = approx.pos[i];
            const _t2DR& e = exact.pos[i];
            const bool va = a.z >= 0.0 && a.x >= 0.0, ve = validAt(x, y);
            if (va && ve) {
                *maxError = std::max({*maxError, std::fabs(a.x - e.x), std::fabs(a.y - e.y)});
                continue;
            }
            if (va == ve)
                continue;
            bool edge = false;
            // Searches the 3 x 3 block around the pixel, clipped to the canvas. If the exact
            // result is valid at (10, 5) and the approximate one is not, an invalid exact
            // neighbour at (11, 6) excuses it; if all visited neighbours are valid, it counts as
            // far.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx >= 0 && yy >= 0 && xx < exact.w && yy < exact.h && exact.visits[size_t(yy) * exact.w + xx])
                        edge |= validAt(xx, yy) != ve;
                }
            far += !edge;
        }
    EXPECT_EQ(far, 0);
    // The error is the larger of the x and y differences, so the limit holds per axis and not for
    // the diagonal distance.
    EXPECT_LT(*maxError, 1.0);
}

TEST(ProjectionEngine, ApproximateModeWithinAPixelOnAnyThreadCount)
{
    PhotoOnSphere f;
    // Rendered outside any Cores guard, so it uses the platform's thread count. The exact-mode
    // test shows that this does not change the result.
    Projection exactEngine(false, 65, 65, 8);
    f.layOut(exactEngine);
    const Canvas exact = render(exactEngine, f.W, f.H);
    std::vector<Canvas> results;
    for (int cores : {1, 0}) {
        Cores guard(cores);
        Projection engine(true, 65, 65, 8);
        f.layOut(engine);
        results.push_back(render(engine, f.W, f.H));
    }
    double maxError = 0.0;
    // Only the one-thread result is measured against the exact one. The bitwise loop below carries
    // the finding over to the run on all cores.
    expectWithinAPixel(results[0], exact, &maxError);
    RecordProperty("max_error_px", std::to_string(maxError));
    for (size_t i = 0; i < exact.pos.size(); ++i)
        ASSERT_TRUE(sameBits(results[0].pos[i], results[1].pos[i]));
}

// A full-sphere panorama seen by a view looking at its seam (yaw 0).
TEST(ProjectionEngine, WrapVariantMapsAcrossTheSeamExactly)
{
    const int sw = 2048, sh = 1024, w = 640, h = 480;
    orx::VirtualCamera cam(1.0, 160.0);
    cam.setCamera(0.0, 10.0, 0.0, 60.0);
    const mappingTransform src = orx::test::sphereSource(sw, sh);
    std::vector<std::vector<_t2DR>> outlines{orx::test::outlineSamples(sw, sh)};
    // The panorama's single description serves as both its forward and its inverse mapping, while
    // the view supplies a separate one for each direction.
    auto layOut = [&](Projection& e) {
        e.update(1, outlines, {src}, {src}, w, h, cam.getMapping(w, h, true), cam.getInverseMapping(w, h), true);
    };
    Projection exactEngine(false, 65, 65, 8);
    layOut(exactEngine);
    const Canvas exact = render(exactEngine, w, h);
    // Plain interpolation fails where neighbouring exact samples lie on either side of the seam.
    // Halfway between source x = 2040 and x = 8 it gives 1024, in the middle of the panorama,
    // instead of a position at the seam.
    Projection plain(true, 65, 65, 8);
    layOut(plain);
    const Canvas smeared = render(plain, w, h);
    ProjectionWrap360 wrap(true, 65, 65, 8);
    layOut(wrap);
    const Canvas wrapped = render(wrap, w, h);

    double plainError = 0.0, wrapError = 0.0;
    for (size_t i = 0; i < exact.pos.size(); ++i) {
        // With every pixel delivered once and valid in the exact render, the differences below can
        // be taken without a validity check.
        ASSERT_EQ(exact.visits[i], 1);
        ASSERT_GE(exact.pos[i].z, 0.0);
        plainError = std::max(plainError, std::fabs(smeared.pos[i].x - exact.pos[i].x));
        // The x difference is taken without wrapping, so the variant must also return positions in
        // the same range as the exact mode: 2047.9 against 0.1 would count as an error of 2047.8.
        wrapError = std::max({wrapError, std::fabs(wrapped.pos[i].x - exact.pos[i].x),
                              std::fabs(wrapped.pos[i].y - exact.pos[i].y)});
    }
    // Proves that the view really crosses the seam. Without an error above 512 pixels in the plain
    // engine, the small error of the wrap variant would show nothing.
    EXPECT_GT(plainError, sw / 4.0);
    EXPECT_LT(wrapError, 1.0);
}

// Records the callback sequence on one thread.
struct Trace {
    // The vectors grow without a lock, so a trace needs an engine running on one thread, and the
    // order of its entries is the order of the calls.
    std::vector<std::array<int, 4>> lines; // image, y, x0, x1
    std::vector<_t2DR> firstLine;
    std::vector<int> stripes;
    static void line(int image, int y, int x0, int x1, _t2DR* l, void* user)
    {
        auto* t = static_cast<Trace*>(user);
        // Has to run before the push below, which ends the empty state. The copy starts at index
        // 0, so firstLine[x] is the position for target column x when the first span starts at
        // column 0.
        if (t->lines.empty())
            t->firstLine.assign(l, l + x1);
        t->lines.push_back({image, y, x0, x1});
    }
    static void stripe(int top, void* user) { static_cast<Trace*>(user)->stripes.push_back(top); }
};

// Global because the progress callback receives no user pointer. Each test that uses it clears it
// before calling map.
std::vector<std::pair<int, int>> gProgress;
std::mutex gProgressLock;
void recordProgress(int done, int total)
{
    std::lock_guard<std::mutex> lock(gProgressLock);
    gProgress.emplace_back(done, total);
}

// n images that cover the whole w x h target, each mapping a pixel to itself
// (flat descriptions with the identity matrix).
void layOutWhole(Projection& e, unsigned n, int w, int h)
{
    // The outlines stay empty; the layout is requested with true as the last argument of update.
    std::vector<std::vector<_t2DR>> outlines(n);
    const mappingTransform flat(orx::OxRenderer::kPlanar, w, h, 1.0, 0, 0, mappingTransform::identity(), nullptr,
                                nullptr, 0, 0, 0);
    std::vector<mappingTransform> d(n, flat);
    e.update(n, outlines, d, d, w, h, flat, flat, true);
}

// Expects tiles to be finished one after another, and within a tile the image with the higher
// index to be delivered first.
TEST(ProjectionEngineOrder, SlotsTilesAndProgress)
{
    Cores guard(1);
    {
        Projection e(false, 65, 65, 8);
        layOutWhole(e, 1, 130, 65);
        Trace t;
        gProgress.clear();
        // With 65-pixel cells the 130 x 65 target splits into two tiles. The one report expected
        // is 0 of 2, so there is no closing 2 of 2.
        orx::_tprogress_info range{0.0, 1.0, 1.0};
        _trect r{0, 0, 130, 65};
        EXPECT_EQ(e.map(r, Trace::line, &t, nullptr, recordProgress, &range, nullptr), 0);
        ASSERT_EQ(t.lines.size(), 130u);
        EXPECT_EQ(t.lines[0], (std::array<int, 4>{0, 0, 0, 65}));
        EXPECT_EQ(t.lines[65], (std::array<int, 4>{0, 0, 65, 130}));
        EXPECT_EQ(gProgress, (std::vector<std::pair<int, int>>{{0, 2}}));
    }
    {
        Projection e(false, 65, 65, 8);
        layOutWhole(e, 2, 65, 65);
        Trace t;
        _trect r{0, 0, 65, 65};
        e.map(r, Trace::line, &t, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(t.lines.size(), 130u);
        // Both images cover the same single tile: the first 65 lines belong to image 1, the next
        // 65 to image 0.
        for (size_t i = 0; i < 130; ++i)
            EXPECT_EQ(t.lines[i][0], i < 65 ? 1 : 0);
        // A listed subset only.
        Trace only;
        // Only two images are laid out, so index 5 names none of them and must be skipped without
        // disturbing image 0.
        std::vector<int> list{0, 5};
        e.map(list, r, Trace::line, &only, nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(only.lines.size(), 65u);
        EXPECT_EQ(only.lines[0][0], 0);
        // An empty rectangle renders nothing.
        Trace none;
        _trect empty{10, 10, 10, 40};
        e.map(empty, Trace::line, &none, nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(none.lines.empty());
    }
}

// With a step of 8, a grid line is delivered before the lines between it and the previous grid
// line, because those are interpolated from both.
TEST(ProjectionEngineOrder, ApproximateLineOrderWithinATile)
{
    Cores guard(1);
    struct Row {
        int height;
        std::vector<int> expected;
    };
    std::vector<int> tall{0, 8, 1, 2, 3, 4, 5, 6, 7};
    // Each pass adds a grid line and then the seven lines before it, for example 16, then 9 to 15.
    // Seven passes of eight lines plus the first nine make 65.
    for (int g = 16; g <= 64; g += 8) {
        tall.push_back(g);
        for (int y = g - 7; y < g; ++y)
            tall.push_back(y);
    }
    const Row rows[] = {{7, {0, 1, 2, 3, 4, 5, 6}}, {65, tall}, {12, {0, 8, 1, 2, 3, 4, 5, 6, 7, 11, 9, 10}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.height);
        Projection e(true, 65, 65, 8);
        layOutWhole(e, 1, 65, row.height);
        Trace t;
        _trect r{0, 0, 65, row.height};
        e.map(r, Trace::line, &t, nullptr, nullptr, nullptr, nullptr);
        std::vector<int> ys;
        for (const auto& l : t.lines)
            ys.push_back(l[1]);
        EXPECT_EQ(ys, row.expected);
    }
}

// A tile 20 pixels wide: columns 0, 8, 16 and 19 exact, 17 and 18 at 1/3
// and 2/3 between 16 and 19.
TEST(ProjectionEngineOrder, ApproximateColumnsOfANarrowTile)
{
    Cores guard(1);
    Photo p;
    p.yawDeg = 1.5;
    const mappingTransform dst(orx::OxRenderer::kSpherical, 20, 65, 0.0, -0.2, 0.2, mappingTransform::identity(),
                               nullptr, nullptr, 0.0, 0.05, 0.0);
    Projection e(true, 65, 65, 8);
    std::vector<std::vector<_t2DR>> outlines{orx::test::outlineSamples(p.width, p.height)};
    e.update(1, outlines, {p.forward()}, {p.inverse()}, 20, 65, dst, dst, false);
    ASSERT_EQ(e.coveredRectangles()[0].size(), 1u);
    Trace t;
    _trect r{0, 0, 20, 65};
    e.map(r, Trace::line, &t, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(t.lines[0], (std::array<int, 4>{0, 0, 0, 20}));
    const Mapper ref(true, p.inverse(), dst);
    for (int x : {0, 8, 16, 19}) {
        _t2DR q{double(x), 0.0, 0.0};
        ref.inverseTransform(q);
        EXPECT_NEAR(t.firstLine[x].x, q.x, 1e-9) << x;
        EXPECT_NEAR(t.firstLine[x].y, q.y, 1e-9) << x;
    }
    const _t2DR& a = t.firstLine[16];
    const _t2DR& b = t.firstLine[19];
    for (int x : {17, 18}) {
        // Column 17 gets 1/3 and column 18 gets 2/3, since the last interval is 3 wide and not 8.
        const double w = (x - 16) / 3.0;
        // Compared for exact equality, so the expression has to round as the engine's does. An
        // algebraically equal form such as a * (1 - w) + b * w could differ in the last bit.
        EXPECT_EQ(t.firstLine[x].x, a.x + (b.x - a.x) * w);
        EXPECT_EQ(t.firstLine[x].y, a.y + (b.y - a.y) * w);
        _t2DR q{double(x), 0.0, 0.0};
        ref.inverseTransform(q);
        EXPECT_NEAR(t.firstLine[x].x, q.x, 0.01);
    }
}

// A tile whose width is a multiple of the step still maps its last column.
TEST(ProjectionEngineOrder, LastColumnOfATileWithAWidthOfWholeSteps)
{
    Cores guard(1);
    Projection e(true, 16, 16, 8);
    layOutWhole(e, 1, 16, 16);
    Trace t;
    _trect r{0, 0, 16, 16};
    e.map(r, Trace::line, &t, nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(t.firstLine.size(), 16u);
    for (int x = 0; x < 16; ++x) {
        EXPECT_DOUBLE_EQ(t.firstLine[x].x, x) << x;
        EXPECT_GE(t.firstLine[x].z, 0.0) << x;
    }
}

TEST(ProjectionEngineBatches, ManyCellsStripesAndBoundingBoxes)
{
    // 100 x 100 cells of 4 x 4 pixels: more than one batch of 8096 slots.
    for (int cores : {1, 0}) {
        Cores guard(cores);
        Projection e(false, 4, 4, 8);
        // 400 / 4 gives 100 cells each way, 10000 in all, which one batch of 8096 cannot hold.
        layOutWhole(e, 1, 400, 400);
        Canvas c(400, 400);
        gProgress.clear();
        orx::_tprogress_info range{0.0, 1.0, 1.0};
        _trect r{0, 0, 400, 400};
        e.map(r, Canvas::line, &c, nullptr, recordProgress, &range, nullptr);
        for (int v : c.visits)
            ASSERT_EQ(v, 1);
        ASSERT_FALSE(gProgress.empty());
        EXPECT_EQ(gProgress.front(), std::make_pair(0, 10000));
        // Reports must rise strictly, on all cores as well. The last one needs to reach only 8096,
        // not the total of 10000.
        for (size_t i = 1; i < gProgress.size(); ++i)
            EXPECT_GT(gProgress[i].first, gProgress[i - 1].first);
        EXPECT_GE(gProgress.back().first, 8096);
    }
    {
        Cores guard(0);
        Projection e(false, 65, 65, 8);
        layOutWhole(e, 1, 200, 200);
        struct Stripes {
            std::vector<int> tops;
            int lines = 0;
            std::vector<int> linesAtStripe;
        } s;
        // Line callbacks can arrive from several threads at once, so the shared counter is
        // guarded.
        auto line = [](int, int, int, int, _t2DR*, void* u) {
            static std::mutex m;
            std::lock_guard<std::mutex> lock(m);
            ++static_cast<Stripes*>(u)->lines;
        };
        // Reads the line count without the mutex, relying on the engine to call it while no line
        // callback is running.
        auto stripe = [](int top, void* u) {
            auto* st = static_cast<Stripes*>(u);
            st->tops.push_back(top);
            st->linesAtStripe.push_back(st->lines);
        };
        _trect r{0, 0, 200, 200};
        e.map(r, line, &s, nullptr, nullptr, nullptr, stripe);
        EXPECT_EQ(s.tops, (std::vector<int>{0, 65, 130, 195}));
        // Four tiles sit side by side, so a full stripe adds 4 * 65 = 260 lines and the last one,
        // 5 pixels high, adds 20. The exact counts 260, 520, 780 and 800 show that each stripe is
        // reported after all its own lines and before any of the next.
        EXPECT_EQ(s.linesAtStripe, (std::vector<int>{4 * 65, 8 * 65, 12 * 65, 12 * 65 + 4 * 5}));
    }
    {
        Projection e(false, 65, 65, 8);
        // Starts as zeros, so the -1 values can only come from the call. The engine has no layout
        // yet at this point.
        _trect r{0, 0, 100, 100}, out{};
        e.getBoundingBox(r, &out);
        EXPECT_EQ(out.left, -1);
        EXPECT_EQ(out.bottom, -1);
        // An image behind the target's section is never visited.
        Photo p;
        p.yawDeg = 180.0;
        const mappingTransform dst(orx::OxRenderer::kSpherical, 100, 100, 0.0, -0.2, 0.2,
                                   mappingTransform::identity(), nullptr, nullptr, 0.0, 0.2, 0.0);
        std::vector<std::vector<_t2DR>> outlines{orx::test::outlineSamples(p.width, p.height)};
        e.update(1, outlines, {p.forward()}, {p.inverse()}, 100, 100, dst, dst, false);
        e.getBoundingBox(r, &out);
        EXPECT_EQ(out.left, -1);
        EXPECT_EQ(out.right, -1);
        Trace t;
        e.map(r, Trace::line, &t, &out, nullptr, nullptr, nullptr);
        EXPECT_TRUE(t.lines.empty());
        // Laid out for a whole cover, the box is the target.
        layOutWhole(e, 1, 100, 100);
        // Reaches past the 100-pixel target on the right only, so 300 is cut to 100 and the other
        // three edges stay.
        _trect part{10, 20, 300, 90};
        e.getBoundingBox(part, &out);
        EXPECT_EQ(out.left, 10);
        EXPECT_EQ(out.top, 20);
        EXPECT_EQ(out.right, 100);
        EXPECT_EQ(out.bottom, 90);
        _t2DR q{3.0, 4.0, 0.0};
        EXPECT_TRUE(e.inverseTransform(0, q));
        // One image is laid out, so index 1 is out of range and is reported by returning false.
        EXPECT_FALSE(e.inverseTransform(1, q));
        e.cleanUp();
        EXPECT_EQ(e.width(), -1);
        EXPECT_EQ(e.imageCount(), 0u);
    }
}

// Both calls run on the same layout and must agree on which pixels they leave out as well as on
// every position, bit for bit.
TEST(ProjectionEngineBatches, MapSimpleMatchesTheTiledRender)
{
    PhotoOnSphere f;
    Projection e(false, 65, 65, 8);
    f.layOut(e);
    const Canvas tiled = render(e, f.W, f.H);
    Canvas simple(f.W, f.H);
    _trect t{0, 0, f.W, f.H};
    e.mapSimple(t, Canvas::line, &simple, nullptr);
    for (size_t i = 0; i < tiled.pos.size(); ++i) {
        ASSERT_EQ(tiled.visits[i], simple.visits[i]);
        ASSERT_TRUE(sameBits(tiled.pos[i], simple.pos[i]));
    }
}

} // namespace

namespace {

// A hostile target rectangle far beyond the laid-out target renders the part
// inside and returns, without walking billions of empty cells.
TEST(ProjectionEngineBatches, HugeTargetRectangle)
{
    Projection e(false, 65, 65, 8);
    layOutWhole(e, 1, 130, 130);
    Canvas c(130, 130);
    // The width, 4000000000, does not fit a 32-bit int, so the edges have to be clipped to the
    // target before they are subtracted. Canvas does not check its indices either, so one
    // unclipped line would write outside its vectors.
    _trect huge{-2000000000, -20000000, 2000000000, 20000000};
    EXPECT_EQ(e.map(huge, Canvas::line, &c, nullptr, nullptr, nullptr, nullptr), 0);
    for (int v : c.visits)
        ASSERT_EQ(v, 1);
}

} // namespace
