/*
 * Blends a single row of photographs, placed through a four-corner mapping, into one image.
 * renderSingleRow fills a RenderRun and picks blendRow for an open row or blendRing for a full
 * circle; both map groups of photographs into level 0, decompose the pyramids, place a seam,
 * overlay the stored overlap masks and merge. The masks carry the choice between accumulated and
 * batch pixels from placeSeam through mergeBatch. Source pixels come through the RewarpService,
 * except for a lone photograph, which is sampled directly. A render ends in finishRender, which
 * hands level 0 over or lets it be freed.
 */
#include "core/blending/blenders/disk_blending_sr.h"

#include "core/blending/binary_image.h"
#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/nft.h"
#include "core/image/image_records.h"
#include "core/blending/detail/parallel_rows.h"
#include "core/image/parallel_for.h"
#include "core/image/thread_pool.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

namespace orx::OxRenderer {

std::vector<PanoImage*> emptyImgList;
// Shared state of the mapping functions: map2pyramid stores its callback here, and mapproc and
// map2pyramidSingle read it. Being global, it serves one render at a time.
void (*_map_progfunc)(int, int) = nullptr;

namespace {

// The photograph's pixel at S as its 32- or 64-bit word: the truncated
// position for nearest, else the mode's interpolation; outside, all bits set.
template <typename Pixel, typename Word>
Word sampleWord(PanoImage& photo, int mode, const _tpointd& S)
{
    Pixel px;
    if (mode == IM_NEAREST) {
        const int ix = int(S.x), iy = int(S.y);
        // The sign is tested on S itself because the cast cuts toward zero: -0.5 would become
        // column 0 and pass. Outside positions get all bits set, so their transparency reads as
        // 255 and map2pyramidSingle skips them.
        if (S.x >= 0 && S.y >= 0 && ix < photo.width && iy < photo.height)
            std::memcpy(&px, photo.rows[iy] + sizeof(Pixel) * size_t(ix), sizeof px);
        else
            std::memset(&px, 0xFF, sizeof px);
    } else {
        pixelByMode(photo, mode, S.x, S.y, px);
    }
    Word v;
    std::memcpy(&v, &px, sizeof v);
    return v;
}


using detail::RowLock;

// Geometry of one mapping: the left edge and column step of every row.
struct RowGeometry {
    // The corners come in the order top left, top right, bottom left, bottom right. A, B and Hm
    // are raised to at least 1 because row divides by them.
    _tpointd tl, tr, bl, br;
    double A = 1, B = 1, Hm = 1;
    int Wm = 0;

    RowGeometry(const _mapping* m, int a, int b)
        : tl{double(m->corners[0].x), double(m->corners[0].y)}, tr{double(m->corners[1].x), double(m->corners[1].y)},
          bl{double(m->corners[2].x), double(m->corners[2].y)}, br{double(m->corners[3].x), double(m->corners[3].y)},
          A(std::max(a, 1)), B(std::max(b, 1)), Hm(std::max(m->height, 1)), Wm(m->width)
    {
    }
    // Left edge point of row y and the step from one column to the next.
    void row(int y, _tpointd* P, _tpointd* D) const
    {
        P->x = tl.x + (bl.x - tl.x) * y / B;
        P->y = tl.y + (bl.y - tl.y) * y / B;
        // The column step is mixed from the top and the bottom edge by height. With a top edge 200
        // wide, a bottom edge 100 wide, A = 100, Hm = 50 and y = 25, D.x is (25 x 2 + 25 x 1) / 50
        // = 1.5.
        D->x = ((Hm - y) * (tr.x - tl.x) / A + y * (br.x - bl.x) / A) / Hm;
        D->y = ((Hm - y) * (tr.y - tl.y) / A + y * (br.y - bl.y) / A) / Hm;
    }
};

// First column whose position can lie inside the source.
int firstColumn(_tpointd S0, _tpointd D)
{
    // With S0.x = -10 and D.x = 2.5 the row enters at column 4. The result is cut down, so the
    // column may lie a fraction before the source, but no inside column is skipped. Steps near
    // zero are ignored because they give huge quotients, and a value beyond int is capped before
    // the cast.
    const double a = (D.x > 0.00001 && S0.x < 0) ? -S0.x / D.x : 0.0;
    const double b = (D.y > 0.00001 && S0.y < 0) ? -S0.y / D.y : 0.0;
    const double s = std::max(a, b);
    return s >= 2147483647.0 ? 2147483647 : std::max(0, int(s));
}

// The position has left the source in the direction of travel.
bool leftSource(_tpointd S, _tpointd D, double xLim, double yLim)
{
    // Only the border ahead is tested, so a position still short of the source on the near side
    // does not end the row. A step component of zero never ends it.
    return (D.x > 0 && S.x > xLim) || (D.x < 0 && S.x < 0) || (D.y > 0 && S.y > yLim) || (D.y < 0 && S.y < 0);
}

// A sample, exposure-corrected, into level 0's units.
void toLevel8(PanoImage* photo, uint32_t px, int16_t* bgr, unsigned char* t)
{
    // Level colours are signed 16-bit values, so a byte of 255 becomes 32640. Without a photograph
    // or a valid exposure table the sample passes through unchanged.
    uint8_t in[4], out[4];
    std::memcpy(in, &px, 4);
    if (photo && photo->srState.expLUTValid)
        _applyExpLUT_SR(photo, in, out);
    else
        std::memcpy(out, in, 4);
    for (int c = 0; c < 3; ++c)
        bgr[c] = int16_t(out[c] * 128);
    *t = out[3];
}

void toLevel16(PanoImage* photo, uint64_t px, unsigned short* lut, int16_t* bgr, unsigned char* t)
{
    // Halving keeps a 16-bit channel inside int16_t: 65535 becomes 32767. Here the exposure table
    // is an argument, and null means no correction. The transparency is cut to its high byte.
    uint16_t in[4], out[4];
    std::memcpy(in, &px, 8);
    if (lut)
        _applyExpLUT_SR_16(photo, in, out, lut);
    else
        std::memcpy(out, in, 8);
    for (int c = 0; c < 3; ++c)
        bgr[c] = int16_t(out[c] / 2);
    *t = uint8_t(out[3] >> 8);
}

struct MapContext {
    const RowGeometry* geometry;
    _tpointd placement;
    int rows;
    int columns;
    unsigned short* lut16;
    RewarpService* service;
    PanoImage* photo;
    _disk_pyramid_level* level;
    // failed lets the remaining rows stop early without taking the lock. failure keeps the first
    // exception and is written under failureMutex; map2pyramid reads it after the loop has ended.
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;
};

void mapRow(int y, MapContext* c)
{
    // Without a current record the row is left as fillLevel wrote it, that is, without data.
    const RewarpRecord* record = c->service->currentRecord();
    if (!record)
        return;
    const double xLim = record->fullWidth;
    const double yLim = c->photo->height;
    const bool sixteen = record->image && record->image->bytesPerPixel == 8;
    _tpointd P, D;
    c->geometry->row(y, &P, &D);
    _tpointd S{P.x - c->placement.x, P.y - c->placement.y};
    const int s = firstColumn(S, D);
    RowLock colour(c->level->colour, y, false), alpha(c->level->alpha, y, false);
    auto* col = reinterpret_cast<int16_t*>(colour.data());
    unsigned char* tr = alpha.data();
    if (!col || !tr)
        return;
    // The row's positions up to where it leaves the source, then their
    // samples in one call of the service.
    thread_local std::vector<_tpointd> positions;
    // The buffers belong to the thread, so later rows reuse their capacity instead of allocating.
    // They still hold the previous row's values here and must be cleared or resized before use.
    thread_local std::vector<uint64_t> samples;
    thread_local std::vector<uint32_t> samples8;
    positions.clear();
    for (int x = s; x < c->columns; ++x) {
        // A position is computed from the row's start and not by repeated adding, so rounding
        // errors do not grow along the row.
        S = {P.x - c->placement.x + x * D.x, P.y - c->placement.y + x * D.y};
        if (leftSource(S, D, xLim, yLim))
            break;
        positions.push_back(S);
    }
    const int n = int(positions.size());
    if (n == 0)
        return;
    if (sixteen) {
        samples.resize(size_t(n));
        c->service->rewarp_row_16(positions.data(), n, samples.data());
    } else {
        samples8.resize(size_t(n));
        c->service->rewarp_row(positions.data(), n, samples8.data());
    }
    for (int k = 0; k < n; ++k) {
        // The positions were collected without gaps from column s on, so sample k belongs to
        // column s + k. Since x stays below c->columns, the writes stay inside the level's row.
        const int x = s + k;
        int16_t bgr[3];
        unsigned char t;
        if (sixteen)
            toLevel16(c->photo, samples[size_t(k)], c->lut16, bgr, &t);
        else
            toLevel8(c->photo, samples8[size_t(k)], bgr, &t);
        if (t != 255)
            std::memcpy(col + 3 * x, bgr, sizeof bgr);
        tr[x] = t;
    }
}

// Writes every colour channel and transparency byte of a level, rows on the
// pool; progress only from the calling thread.
void fillLevel(_disk_pyramid_level* l, uint16_t colour, unsigned char alpha, void (*progress)(int, int))
{
    // Called before photographs are mapped into the level, with a transparency of 255, so that
    // pixels no photograph reaches count as without data. The level is reused between groups,
    // which makes the fill necessary each time.
    const int h = l->height;
    const bool mt = FuncThread::isMulticore() && h >= 64;
    const detail::ParallelStore store(mt);
    detail::WorkerFailure failure;
    const auto fillRow = [&](int y) {
        RowLock c(l->colour, y, false), a(l->alpha, y, false);
        if (auto* p = reinterpret_cast<uint16_t*>(c.data()))
            std::fill(p, p + 3 * size_t(l->width), colour);
        if (a.data())
            std::memset(a.data(), alpha, size_t(l->width));
    };
    // Bands of 100 rows, the progress step of the serial fill.
    constexpr int kBand = 100;
    // Rounded up, so 250 rows give three bands, the last with 50 rows.
    const int bands = (h + kBand - 1) / kBand;
    if (progress)
        progress(-1, -1);
    parallelFor(
        0, bands,
        [&](int b) {
            detail::guarded(&failure, [&] {
                for (int y = b * kBand; y < std::min(h, (b + 1) * kBand); ++y)
                    fillRow(y);
            });
        },
        mt ? -1 : 1);
    failure.rethrow("filling a level failed");
}

} // namespace

// Loop body for multiThreadedLoop. It lets no exception out: the first one is kept for
// map2pyramid, which rethrows it on the calling thread, and rows started after that return at
// once.
void mapline(int y, void* context)
{
    auto* c = static_cast<MapContext*>(context);
    if (c->failed.load())
        return;
    try {
        mapRow(y, c);
    } catch (...) {
        std::lock_guard<std::mutex> lock(c->failureMutex);
        if (!c->failure)
            c->failure = std::current_exception();
        c->failed = true;
    }
}

// Drops the loop's own counts and forwards -1, -1, the same call fillLevel makes; the percentages
// come from RenderRun::report instead.
void mapproc(int, int)
{
    if (_map_progfunc)
        _map_progfunc(-1, -1);
}

DiskBlendingSR::DiskBlendingSR(std::vector<PanoImage*>& list, std::vector<PanoImage*>* full, int w, int h, bool wrap,
                               std::string folder)
    : DiskBlending(list, nullptr, _map_section{0, 0, 0, 0}, 2, w, h, false, -1, std::move(folder)), fullSize(full)
{
    // The base constructor was given a section of zero width and therefore set both flags to
    // false, so they are set again from wrap.
    Blender::is360 = wrap;
    DiskBlendPyramid::is360 = wrap;
    maxReductions = 29;
    minLevelSize = 8;
    // Levels down to 8 pixels a side.
    int a = w, b = h, n = 0;
    // Replaces the level count of the base class. For 4000 x 1000 the height runs 500, 250, 125,
    // 62, 31, 15, 7, which is seven halvings and gives 8 levels. With fewer than 3 levels the seam
    // is placed at level 0.
    while (a >= minLevelSize && b >= minLevelSize && n < maxReductions) {
        a /= 2;
        b /= 2;
        ++n;
    }
    levelCount = n + 1;
    maskLevel = levelCount < 3 ? 0 : 1;
    keepMasks = true;
}

DiskBlendingSR::~DiskBlendingSR() = default;

// Prefers the full-size list; an index past its end falls back to the working image. The callers
// test the pointer before they use it.
PanoImage* DiskBlendingSR::photograph(int i) const
{
    if (fullSize && i < int(fullSize->size()))
        return (*fullSize)[size_t(i)];
    return (*images)[size_t(i)];
}

// Splits the indices of a ring into three groups by steps of three, bent near the end. For n = 8
// the groups are 0, 3, 7, then 1, 4, 6, then 2, 5, so here no two consecutive indices share a
// level. The done flags keep an index from being placed twice. Three groups come back even if some
// are empty: n = 2 gives 0, then 1, then an empty one.
std::vector<std::vector<int>> DiskBlendingSR::wrapGroups(int n)
{
    std::vector<std::vector<int>> groups(3);
    std::vector<bool> done(size_t(std::max(n, 0)), false);
    for (int i = 0; i < n;) {
        done[size_t(i)] = true;
        groups[0].push_back(i);
        i = (i + 3 == n) ? i + 2 : (i + 3 == n - 2) ? i + 4 : i + 3;
    }
    for (int p = 0; p < 2; ++p)
        for (int i = p + 1; i < n;) {
            if (!done[size_t(i)]) {
                done[size_t(i)] = true;
                groups[size_t(p + 1)].push_back(i);
            }
            i = (p == 0 && i + 3 == n - 1) ? n - 2 : i + 3;
        }
    return groups;
}

// Maps one photograph into the level with rows in parallel. Rows and columns are cut to the
// level's size so that no write passes its edge. The geometry and the context live on the stack,
// so the loop has to finish before this returns; a kept worker exception is raised only then. If a
// required argument is null, nothing is written.
void DiskBlendingSR::map2pyramid(PanoImage* photo, _disk_pyramid_level* level, _mapping* mapping,
                                 unsigned short* lut16, void* recalc, void (*progressFn)(int, int))
{
    auto* service = static_cast<RewarpService*>(recalc);
    if (!photo || !level || !level->colour || !level->alpha || !mapping || !service)
        return;
    _map_progfunc = progressFn;
    const int A = Blender::width, B = Blender::height;
    RowGeometry g(mapping, A, B);
    MapContext c;
    c.geometry = &g;
    c.placement = {double(photo->srState.posX), double(photo->srState.posY)};
    c.rows = std::min(B, level->height);
    c.columns = std::min(mapping->width, level->width);
    c.lut16 = lut16;
    c.service = service;
    c.photo = photo;
    c.level = level;
    const bool mt = FuncThread::isMulticore();
    const detail::ParallelStore store(mt);
    multiThreadedLoop(mapline, &c, 0, 0, c.rows, mapproc, 0, 100, 100, -1);
    if (c.failure)
        std::rethrow_exception(c.failure);
}

// Serial counterpart of map2pyramid that reads the photograph's own rows and needs no service. The
// geometry is divided by the mapping's size here, not by the output size. Samples without data are
// not written, so the level must have been filled beforehand.
void DiskBlendingSR::map2pyramidSingle(PanoImage* photo, _disk_pyramid_level* level, _mapping* mapping,
                                       tInterpolationMode mode, unsigned short* lut16)
{
    if (!photo || !photo->hasStorage() || !level || !level->colour || !level->alpha || !mapping)
        return;
    if (photo->bytesPerPixel != 4 && photo->bytesPerPixel != 8)
        return;
    const int Wm = mapping->width, Hm = mapping->height;
    RowGeometry g(mapping, Wm, Hm);
    const bool sixteen = photo->bytesPerPixel == 8;
    const _tpointd placement{double(photo->srState.posX), double(photo->srState.posY)};
    const double xLim = photo->width, yLim = photo->height;
    const int rows = std::min(Hm, level->height), columns = std::min(Wm, level->width);
    for (int y = 0; y < rows; ++y) {
        if (_map_progfunc && y % 100 == 0)
            _map_progfunc(-1, -1);
        _tpointd P, D;
        g.row(y, &P, &D);
        _tpointd S{P.x - placement.x, P.y - placement.y};
        const int s = firstColumn(S, D);
        RowLock colour(level->colour, y, false), alpha(level->alpha, y, false);
        auto* col = reinterpret_cast<int16_t*>(colour.data());
        unsigned char* tr = alpha.data();
        if (!col || !tr)
            continue;
        for (int x = s; x < columns; ++x) {
            S = {P.x - placement.x + x * D.x, P.y - placement.y + x * D.y};
            if (leftSource(S, D, xLim, yLim))
                break;
            int16_t bgr[3];
            unsigned char t;
            if (sixteen) {
                toLevel16(photo, sampleWord<RGBA16, uint64_t>(*photo, mode, S), lut16, bgr, &t);
            } else {
                toLevel8(photo, sampleWord<RGBA8, uint32_t>(*photo, mode, S), bgr, &t);
            }
            if (t != 255) {
                std::memcpy(col + 3 * x, bgr, sizeof bgr);
                tr[x] = t;
            }
        }
    }
}

namespace {

struct BinaryMapContext {
    const RowGeometry* geometry;
    BinaryImage* bin;
    DiskStreamImage* mask;
    // origin is in mapped pixels, already divided by scale, while ow, oh and offset are in the
    // overlap's own pixels.
    _tpointd origin;
    double ow, oh, scale;
    int offset, W;
    bool invert;
    detail::WorkerFailure failure;
};

void binaryMapRow(int y, BinaryMapContext* c)
{
    _tpointd P, D;
    c->geometry->row(y, &P, &D);
    const _tpointd S0{P.x - c->origin.x, P.y - c->origin.y};
    const int s = firstColumn(S0, D);
    const double scale = c->scale;
    // With scale 4 and an overlap origin of 800, origin.x is 200; a mapped x of 210 gives S0.x =
    // 10 and Q.x = 40. The start column can be found from the unscaled values because a positive
    // scale changes neither the signs nor the ratio of position and step.
    _tpointd Q{(S0.x + s * D.x) * scale, (S0.y + s * D.y) * scale};
    const _tpointd step{D.x * scale, D.y * scale};
    RowLock row(c->mask, y, false);
    unsigned char* m = row.data();
    if (!m)
        return;
    BinaryImage* bin = c->bin;
    for (int x = s; x < c->W; ++x) {
        // Columns before s and after this break keep the seam mask that placeSeam left there.
        if (leftSource(Q, step, c->ow, c->oh))
            break;
        // The bitmap covers only part of the overlap's width. Left of it the left photograph
        // holds, hence 255, and right of it 0. At scale 1 one pixel is read directly; at other
        // scales getPixelD takes the fractional position.
        const double mx = Q.x - c->offset;
        int v;
        if (mx < 0)
            v = 255;
        else if (mx >= bin->getWidth())
            v = 0;
        else if (scale == 1.0)
            v = bin->getPixel(int(Q.x) - c->offset, int(Q.y));
        else
            v = bin->getPixelD(mx, Q.y);
        m[x] = uint8_t(c->invert ? 255 - v : v);
        Q.x += step.x;
        Q.y += step.y;
    }
}

void binaryMapRow_func(int y, void* p)
{
    auto* c = static_cast<BinaryMapContext*>(p);
    detail::guarded(&c->failure, [&] { binaryMapRow(y, c); });
}

} // namespace

// Overwrites a mask inside one overlap with that overlap's stored seam. It returns without a
// change if an argument or the bitmap is missing, and a scale of 0 or less is refused before it is
// used as a divisor. The left photograph's position is added to the overlap's origin; without a
// left photograph it counts as 0.
void DiskBlendingSR::mapBinary2Alpha(OverlapMask* overlap, DiskStreamImage* mask, _mapping* mapping, bool invert,
                                     double scale)
{
    if (!overlap || !mask || !mapping || mask->bytesPerPixel != 1)
        return;
    BinaryImage* bin = overlap->getBinaryMask();
    if (!bin || scale <= 0)
        return;
    const _tpointd inLeft = overlap->originInLeft();
    PanoImage* left = overlap->left();
    RowGeometry g(mapping, mask->width, mask->height);
    BinaryMapContext c;
    c.geometry = &g;
    c.bin = bin;
    c.mask = mask;
    c.origin = {(inLeft.x + (left ? left->srState.posX : 0)) / scale,
                (inLeft.y + (left ? left->srState.posY : 0)) / scale};
    c.ow = overlap->width();
    c.oh = overlap->height();
    c.scale = scale;
    c.offset = overlap->maskOffset();
    c.W = std::min(mapping->width, mask->width);
    c.invert = invert;
    const int H = std::min(mapping->height, mask->height);
    // Each row of the mask is written by one worker.
    const bool mt = FuncThread::isMulticore() && H >= 64;
    const detail::ParallelStore store(mt);
    multiThreadedLoop(binaryMapRow_func, &c, 0, 0, H, nullptr, 0, 0, 0, mt ? -1 : 1);
    c.failure.rethrow("overlap mask mapping failed");
}

// Smooths a one-byte mask in place with a weighted 3 x 3 average. Pixels of 255 are neither
// changed nor counted as neighbours. An average of values up to 254 cannot reach 255, so the set
// of those pixels stays the same after any number of passes, which lets blurMasks repeat the call.
void DiskBlendingSR::maskBlur(DiskStreamImage* image)
{
    if (!image || image->bytesPerPixel != 1)
        return;
    const int w = image->width, h = image->height;
    if (w <= 0 || h <= 0)
        return;
    // Bands of rows, blurred in parallel from a copy of their original rows
    // and the one above and below; the row above a band was overwritten by
    // the band before, so its original is carried over.
    constexpr int kBand = 128;
    std::vector<unsigned char> original(size_t(kBand + 2) * size_t(w), 255), carried(size_t(w), 255);
    const bool mt = FuncThread::isMulticore() && h >= 64;
    const int threads = mt ? -1 : 1;
    const detail::ParallelStore store(mt);
    detail::WorkerFailure failure;
    static const int kW[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int top = 0; top < h; top += kBand) {
        const int bottom = std::min(h, top + kBand);
        // Slot k holds original row top - 1 + k.
        const auto slot = [&](int y) { return original.data() + size_t(y - top + 1) * size_t(w); };
        if (top > 0)
            std::memcpy(slot(top - 1), carried.data(), size_t(w));
        // Reading goes one row past the band, down to row bottom. Blurring has not written that
        // row yet, so it is still original.
        parallelFor(
            top, std::min(h, bottom + 1),
            [&](int y) {
                detail::guarded(&failure, [&] {
                    RowLock r(image, y, true);
                    if (r.data())
                        std::memcpy(slot(y), r.data(), size_t(w));
                    else
                        std::memset(slot(y), 255, size_t(w));
                });
            },
            threads);
        failure.rethrow("mask blur failed");
        std::memcpy(carried.data(), slot(bottom - 1), size_t(w));
        parallelFor(
            top, bottom,
            [&](int y) {
                detail::guarded(&failure, [&] {
                    const unsigned char* rows[3] = {y > 0 ? slot(y - 1) : nullptr, slot(y),
                                                    y + 1 < h ? slot(y + 1) : nullptr};
                    RowLock out(image, y, false);
                    unsigned char* o = out.data();
                    if (!o)
                        return;
                    for (int x = 0; x < w; ++x) {
                        if (rows[1][x] == 255)
                            continue;
                        int sum = 0, weight = 0;
                        for (int j = 0; j < 3; ++j) {
                            if (!rows[j])
                                continue;
                            for (int i = -1; i <= 1; ++i) {
                                const int xx = x + i;
                                if (xx < 0 || xx >= w || rows[j][xx] == 255)
                                    continue;
                                sum += kW[j][i + 1] * rows[j][xx];
                                weight += kW[j][i + 1];
                            }
                        }
                        // weight is at least 4 because the centre pixel is known not to be 255, so
                        // the division is valid. A pixel of 100 whose only usable neighbour is a
                        // 200 to its right gives (400 + 400 + 3) / 6 = 133.
                        o[x] = uint8_t((sum + weight / 2) / weight);
                    }
                });
            },
            threads);
        failure.rethrow("mask blur failed");
    }
}

// Pairs init_rewarp with exit_rewarp; a record without an image is given back as well. False means
// that nothing was mapped. Afterwards the photograph's own pixels are released, since they are now
// in the level and keeping those of the whole row would cost memory.
bool DiskBlendingSR::mapPhotograph(int i, _disk_pyramid_level* level, RewarpService* service,
                                   unsigned short** luts16, tInterpolationMode mode, void (*progressFn)(int, int))
{
    if (!service)
        return false;
    RewarpRecord* record = service->init_rewarp(i, mode, 0, 0);
    if (!record || !record->image) {
        if (record)
            service->exit_rewarp(record);
        return false;
    }
    map2pyramid(record->image, level, mapping_, luts16 ? luts16[i] : nullptr, service, progressFn);
    service->exit_rewarp(record);
    PanoImage* p = photograph(i);
    if (p && p->hasStorage())
        p->freeMemory();
    return true;
}

// Loads the lone photograph if its pixels are absent and samples it without the rewarp steps. The
// mask comes from the working image even when the pixels come from the full-size one. False leaves
// the level as filled, and blendRow turns it into an error.
bool DiskBlendingSR::mapSingle(_disk_pyramid_level* level, RewarpService* service, unsigned short** luts16,
                               tInterpolationMode mode)
{
    PanoImage* working = (*images)[0];
    PanoImage* photo = photograph(0);
    if (!photo)
        return false;
    if (!photo->hasStorage()) {
        // A failed reload leaves a photograph without rows: no result.
        if (!service || !service->reloadPhotograph(0, photo, fullSize != nullptr))
            return false;
        if (fullSize && photo != working) {
            photo->srState = working->srState; // exposure tables of the working copy
            if (working->hasStorage())
                working->freeMemory();
        }
    }
    std::unique_ptr<PanoImage> copy;
    PanoImage* used = photo;
    unsigned short* lut = luts16 ? luts16[0] : nullptr;
    // Deep pixels without an exposure table are converted into an 8-bit copy and take the 8-bit
    // path; with a table they are mapped in their own depth. If no copy is made, the mask below is
    // applied to the photograph itself.
    if (photo->bytesPerPixel > 4 && !lut) {
        copy = std::make_unique<PanoImage>(photo, PT_BGRA8);
        used = copy.get();
    }
    if (working->maskEnabled() && working->getMask())
        used->applyMask(working->getMask());
    map2pyramidSingle(used, level, mapping_, mode, lut);
    return true;
}

// Swaps out colour images from level 0 on until the block count is back within the allowance. The
// excess is computed anew for each level because the previous swap may have lowered it.
void DiskBlendingSR::relieveMemory()
{
    for (auto& l : accumulated) {
        const int d = DiskStreamImgManager::totalBlocks - DiskStreamImgManager::allowedBlocksInMemory;
        if (d <= 0)
            break;
        if (l.colour)
            l.colour->swapOutImage(d);
    }
}

// Level 0 is left out, so the finest detail changes right at the seam. Level 1 gets one pass,
// levels 2 and 3 two, and coarser levels three, which widens the transition as the detail gets
// coarser.
void DiskBlendingSR::blurMasks()
{
    for (int k = 1; k < int(masks.size()); ++k) {
        const int passes = k >= 4 ? 3 : k >= 2 ? 2 : 1;
        for (int p = 0; p < passes; ++p)
            maskBlur(masks[size_t(k)].alpha);
    }
}

// What the steps of one render share.
struct DiskBlendingSR::RenderRun {
    RewarpService* service = nullptr;
    unsigned short** luts16 = nullptr;
    std::vector<OverlapMask*>* overlaps = nullptr;
    tInterpolationMode mode{};
    void (*progress)(int, int) = nullptr;
    int (*cancel)() = nullptr;
    _disk_pyramid_level* result = nullptr;
    int fillMode = 0;
    unsigned background = 0;
    double scale = 1.0;
    int levels = 0;
    int maskLevel = 0;
    int seamWidth = 0, seamHeight = 0;
    // valid is the full output after enhanceValidRect and bounds the decomposition and the merge.
    // whole stays the exact output and bounds the rebuilding of the masks.
    _trect valid{0, 0, 0, 0};
    _trect whole{0, 0, 0, 0};
    std::unique_ptr<NFT> seams;

    void report(int done) const
    {
        if (progress)
            progress(done, 100);
    }
    // The callback is asked anew at each check, and without one the render cannot be cancelled.
    bool cancelled() const { return cancel && cancel() != 0; }
};

// Keeps the mapping pointer for the later steps, so the mapping must stay valid until this
// returns. Without a mapping or photographs it still goes through finishRender, which leaves an
// empty result and returns false.
bool DiskBlendingSR::renderSingleRow(_mapping* mapping, _disk_pyramid_level* result, void* recalc,
                                     unsigned short** luts16, std::vector<OverlapMask*>* overlaps, int, int,
                                     tInterpolationMode mode, void (*progressFn)(int, int), int (*cancel)(),
                                     LayerImages*, int fillMode, unsigned background)
{
    result->colour = nullptr;
    result->alpha = nullptr;
    auto* service = static_cast<RewarpService*>(recalc);
    RenderRun run;
    run.service = service;
    run.luts16 = luts16;
    run.overlaps = overlaps;
    run.mode = mode;
    run.progress = progressFn;
    run.cancel = cancel;
    run.result = result;
    run.fillMode = fillMode;
    run.background = background;
    run.scale = service ? service->previewScale() : 1.0;
    run.levels = levelCount;
    run.maskLevel = effectiveMaskLevel();
    DiskBlendPyramid::progress = progressFn;
    mapping_ = mapping;
    errorFlag = false;
    if (!mapping || images->empty())
        return finishRender(run, false);
    prepareLevels(run);
    // A single photograph has no neighbour to blend with, so it goes through blendRow even in a
    // full circle.
    const bool row = !DiskBlendPyramid::is360 || images->size() == 1;
    return finishRender(run, row ? blendRow(run) : blendRing(run));
}

void DiskBlendingSR::prepareLevels(RenderRun& run)
{
    allocPyramid(&accumulated, 0, false);
    allocPyramid(&batchLevels, 0, false);
    allocPyramid(&masks, 0, true);
    run.valid = {0, 0, Blender::width, Blender::height};
    enhanceValidRect(&run.valid);
    run.whole = {0, 0, Blender::width, Blender::height};
    levelSize(run.maskLevel, &run.seamWidth, &run.seamHeight);
}

// Moves level 0 out of the accumulated pyramid before finishResult frees the pyramids; without
// clearing the two pointers the result's images would be freed too. An unblended run passes on an
// empty level. The seam object is released in both cases.
bool DiskBlendingSR::finishRender(RenderRun& run, bool blended)
{
    _disk_pyramid_level taken;
    if (blended) {
        taken = accumulated[0];
        accumulated[0].colour = nullptr;
        accumulated[0].alpha = nullptr;
    }
    run.seams.reset();
    return finishResult(&taken, run.result, run.fillMode, run.background);
}

// Photographs first, second, ... of a row, every other one.
static std::vector<int> everyOther(int first, int n)
{
    // With n = 5, first = 0 gives 0, 2, 4 and first = 1 gives 1, 3, so neighbours in the row land
    // in different pyramids.
    std::vector<int> out;
    for (int i = first; i < n; i += 2)
        out.push_back(i);
    return out;
}

// Tells which photographs a render maps first, by the same grouping as blendRow and blendRing, so
// it has to change along with them. One photograph gives an empty list, since blendRow does not
// prefetch in that case.
std::vector<int> DiskBlendingSR::firstGroup(int n, bool wrap)
{
    if (n <= 1)
        return {};
    return wrap ? wrapGroups(n)[0] : everyOther(0, n);
}

// The even-numbered photographs form the accumulated pyramid and the odd-numbered ones the batch,
// so a single merge covers the row.
bool DiskBlendingSR::blendRow(RenderRun& run)
{
    const int n = int(images->size());
    // A lone photograph needs no further levels and no seam. A failed mapping only sets errorFlag;
    // finishResult then discards the level even if this returns true.
    if (n == 1) {
        fillLevel(&accumulated[0], 0x7FFF, 255, run.progress);
        run.report(0);
        if (!mapSingle(&accumulated[0], run.service, run.luts16, run.mode))
            errorFlag = true;
        return !run.cancelled();
    }
    if (run.service)
        run.service->prefetch(everyOther(0, n));
    mapGroup(run, everyOther(0, n), &accumulated[0], 0x7FFF, run.progress, 0, 20);
    if (run.cancelled())
        return false;
    if (run.service)
        run.service->prefetch(everyOther(1, n));
    if (!decompose(run, &accumulated))
        return false;
    relieveMemory();
    mapGroup(run, everyOther(1, n), &batchLevels[0], 0x7FFF, nullptr, 40, 20);
    if (run.cancelled())
        return false;
    run.seams = std::make_unique<NFT>(run.seamWidth, run.seamHeight, false, run.progress);
    if (!decompose(run, &batchLevels) || !placeSeam(run, 77, 80))
        return false;
    // Overlap k joins photographs k and k + 1. For odd k the left one is in the batch, so the mask
    // is inverted. This must come after placeSeam, which writes the masks being overlaid, and
    // before mergeBatch, which derives the coarser masks from level 0.
    if (run.overlaps)
        for (int k = 0; k < int(run.overlaps->size()); ++k)
            overlapMask(run, k, k % 2 == 1);
    return mergeBatch(run, 83, 85, 90) && collapse(run);
}

// 360 degrees: three groups, so that the first and the last photograph
// (neighbours across the wrap) never share a level.
bool DiskBlendingSR::blendRing(RenderRun& run)
{
    const int n = int(images->size());
    const auto groups = wrapGroups(n);
    // Read while the level is filled.
    if (run.service)
        run.service->prefetch(groups[0]);
    mapGroup(run, groups[0], &accumulated[0], 0xFFFF, run.progress, 0, 15);
    if (run.cancelled())
        return false;
    // The next group's sources are read while this one is decomposed.
    if (run.service)
        run.service->prefetch(groups[1]);
    run.seams = std::make_unique<NFT>(run.seamWidth, run.seamHeight, false, run.progress);
    if (!decompose(run, &accumulated))
        return false;
    relieveMemory();
    // The second pass places its seam against the first two groups together, as the first merge
    // has added group 1 to the accumulated pyramid. With q = 30 and then 60, the later reports run
    // 52, 53, 55, 57, 60 and 82, 83, 85, 87, 90.
    for (int p = 0; p < 2; ++p) {
        const int q = 30 + 30 * p;
        // mapGroup refills level 0 of the batch first, so nothing of the group before remains in
        // it.
        mapGroup(run, groups[size_t(p + 1)], &batchLevels[0], 0xFFFF, nullptr, q, 7);
        if (run.cancelled())
            return false;
        if (p == 0 && run.service)
            run.service->prefetch(groups[2]);
        if (!decompose(run, &batchLevels) || !placeSeam(run, q + 22, q + 23))
            return false;
        ringOverlapMasks(run, p);
        if (!mergeBatch(run, q + 25, q + 27, q + 30))
            return false;
    }
    return collapse(run);
}

void DiskBlendingSR::mapGroup(RenderRun& run, const std::vector<int>& photos, _disk_pyramid_level* level,
                              uint16_t fill, void (*fillProgress)(int, int), int progressBase, int progressSpan)
{
    const int n = int(images->size());
    fillLevel(level, fill, 255, fillProgress);
    // The service may read a few sources ahead; each read-ahead covers the
    // photographs from the one taken next.
    for (size_t k = 0; k < photos.size(); ++k) {
        const int i = photos[k];
        if (run.service)
            run.service->preload(std::vector<int>(photos.begin() + std::ptrdiff_t(k), photos.end()));
        // Progress follows the photograph's index in the row, not its place in the group: a base
        // of 40, a span of 20, i = 3 and n = 5 give 52.
        run.report(progressBase + progressSpan * i / n);
        // One failed photograph does not stop the others, but errorFlag makes the whole render
        // fail at the end.
        if (!mapPhotograph(i, level, run.service, run.luts16, run.mode, run.progress))
            errorFlag = true;
    }
}

// Turns level 0 into differences at once, for the batch as well, which is possible because the
// seam here is placed from the alphas alone and needs no Gaussian colours. The return value only
// reports a cancel.
bool DiskBlendingSR::decompose(RenderRun& run, tPyramid* pyramid)
{
    buildGaussLaplace(pyramid, run.levels, &run.valid, nullptr, 0, 0);
    return !run.cancelled();
}

// Writes the masks for the current batch; false means cancelled. createImageMasks fills r, which
// then bounds the transform and the mask pyramid. The four null levels leave colour comparison
// out, which matches an NFT built with false for the optimisation.
bool DiskBlendingSR::placeSeam(RenderRun& run, int progressAfterMasks, int progressAfterSeam)
{
    const size_t m = size_t(run.maskLevel);
    _trect r{0, 0, 0, 0};
    run.seams->createImageMasks(accumulated[m].alpha, batchLevels[m].alpha, masks[m].alpha, &r);
    run.report(progressAfterMasks);
    if (run.cancelled())
        return false;
    enhanceAlphaRect(&r, run.maskLevel);
    run.seams->nearestFeatureTransform(masks[m].alpha, &r, DiskBlendPyramid::is360, nullptr, nullptr, nullptr,
                                       nullptr, run.levels - run.maskLevel, 0, true);
    run.report(progressAfterSeam);
    if (run.cancelled())
        return false;
    buildAlphaPyramid(&masks, &r, run.maskLevel, 0);
    return true;
}

void DiskBlendingSR::overlapMask(RenderRun& run, int k, bool invert)
{
    if (run.overlaps && k >= 0 && k < int(run.overlaps->size()))
        mapBinary2Alpha((*run.overlaps)[size_t(k)], masks[0].alpha, mapping_, invert, run.scale);
}

// The overlaps whose blend masks hold between the accumulated photographs and
// batch p of a ring.
void DiskBlendingSR::ringOverlapMasks(RenderRun& run, int p)
{
    const int n = int(images->size());
    const int last = run.overlaps ? int(run.overlaps->size()) - 1 : -1;
    // With n = 8 and seven overlaps, pass 0 applies overlaps 0 and 3 as they are and 6 inverted,
    // since photograph 6 is in the batch and 7 already accumulated. Pass 1 applies 1 and 4 as they
    // are and 2 and 5 inverted.
    for (int k = 0; k <= last; ++k) {
        if (p == 0) {
            if (k == last)
                overlapMask(run, k, true);
            else if (k % 3 == 0)
                overlapMask(run, k, false);
        } else if (k % 3 != 0 && !(k == last && n % 3 == 0)) {
            // If n is divisible by 3, the last overlap was settled in pass 0 and is left out here.
            // With n = 6 and five overlaps that is overlap 4, which this line would otherwise
            // write again without inversion.
            overlapMask(run, k, k % 3 == 2);
        }
    }
}

// Rebuilds the coarser masks from level 0 first, because the overlap masks changed that level
// only. The blur has to follow, since a later rebuild would undo it. The rebuild covers the whole
// output and not just the seam's rectangle, as an overlap may reach beyond it.
bool DiskBlendingSR::mergeBatch(RenderRun& run, int progressAfterMasks, int progressAfterBlur, int progressAfterMerge)
{
    run.report(progressAfterMasks);
    buildAlphaPyramid(&masks, &run.whole, 0, 0);
    blurMasks();
    if (run.cancelled())
        return false;
    run.report(progressAfterBlur);
    mergeLevels(&run.valid, true);
    if (run.cancelled())
        return false;
    run.report(progressAfterMerge);
    return true;
}

// The seam object is released before the collapse, since no further seam is placed and its memory
// can go. A cancel noticed here still drops the finished mosaic.
bool DiskBlendingSR::collapse(RenderRun& run)
{
    run.seams.reset();
    sumUpPyramid(&accumulated, 0, false);
    run.report(95);
    return !run.cancelled();
}

} // namespace orx::OxRenderer
