/*
 * Blends two photographs over their common rectangle and writes the outcome back into both.
 * overlapBlend runs the whole sequence: it copies the overlaps into two pyramids, pins and places
 * the seam at a coarse mask level, merges and collapses, then spreads a smooth ramp down the mask
 * levels for the transparency. copyBack is the step that changes the photographs, and it does so
 * only after the levels have been checked for disk errors. The masks serve twice, first as blend
 * weights and later as the ramp, which fixes the order of the steps.
 */
#include "core/blending/blenders/disk_blending_pair.h"

#include "core/blending/binary_image.h"
#include "core/blending/detail/parallel_rows.h"
#include "core/blending/detail/pyramid_rows.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/nft.h"
#include "core/image/parallel_for.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace orx::OxRenderer {

namespace {

// right and bottom are exclusive, so they may equal the photograph's width and height. Empty or
// reversed rectangles fail, which keeps zero-sized levels out of the pyramids.
bool rectInside(const _trect* r, const PanoImage* p)
{
    return r->left >= 0 && r->top >= 0 && r->right <= p->width && r->bottom <= p->height && r->left < r->right
        && r->top < r->bottom;
}

// copy2pyramid and copyBack tell only 8 bytes per pixel from the rest and treat the rest as 4, so
// other sizes must be turned away here.
bool usablePhoto(const PanoImage* p)
{
    return p && p->rows && (p->bytesPerPixel == 4 || p->bytesPerPixel == 8);
}

} // namespace

// An overlap of 100 x 60 is halved to 50 x 30, 25 x 15 and 12 x 7; there the width is below 14, so
// the result is 3 + 1 = 4 levels. Even an empty size gives 1.
int DiskBlendingPair::pairLevels(int w, int h)
{
    int n = 0;
    while (w >= kPairMinLevelSize && h >= kPairMinLevelSize && n < kMaxReductions) {
        w /= 2;
        h /= 2;
        ++n;
    }
    return n + 1;
}

// The answer is below the level count for any count from 1 up, so it can index the pyramids
// without a further clamp.
int DiskBlendingPair::pairMaskLevel(int levels)
{
    if (levels >= 4)
        return 2;
    return levels == 3 ? 1 : 0;
}

// The photographs and rectangles are kept as pointers, not copied. A null first rectangle gives a
// size of 0 x 0 here and is refused later by overlapBlend. The level count and mask level set at
// the end replace the base class's values, because this blend has its own minimum level size.
DiskBlendingPair::DiskBlendingPair(PanoImage* a, PanoImage* b, _trect* ra, _trect* rb, bool optimize,
                                   std::string folder)
    : DiskBlendPyramid(ra ? ra->right - ra->left : 0, ra ? ra->bottom - ra->top : 0, false, 2,
                       _map_section{0, 0, 0, 0}),
      first(a), second(b), firstRect(ra), secondRect(rb), seamOptimize(optimize), tempFolder(std::move(folder))
{
    errorFlag = false;
    progress = nullptr;
    strictValidity = true;
    keepMasks = true;
    DiskStreamImgManager::updateAllowedMemoryBlocks(0);
    levelCount = pairLevels(width, height);
    maskLevel = pairMaskLevel(levelCount);
}

DiskBlendingPair::~DiskBlendingPair()
{
    freePyramid(&seamReference);
}

// Both depths are brought to one scale inside the positive range of a signed 16-bit value: 255
// becomes 32640 and 65535 becomes 32767. This matters because later levels hold signed differences
// and copyBack reads the colours as int16_t.
void DiskBlendingPair::copy2pyramid(PanoImage* image, _disk_pyramid_level* level, _trect* r)
{
    const bool sixteen = image->bytesPerPixel == 8;
    const int rows = r->bottom - r->top;
    // Each row writes its own line of the level.
    const auto copyRow = [&](int ly) {
        const int y = r->top + ly;
        auto* c = reinterpret_cast<uint16_t*>(level->colour->getLine(ly, false));
        unsigned char* t = level->alpha->getLine(ly, false);
        const unsigned char* src = image->rows[y];
        for (int x = r->left; x < r->right; ++x) {
            const int lx = x - r->left;
            if (sixteen) {
                uint16_t p[4];
                std::memcpy(p, src + 8 * size_t(x), 8);
                for (int k = 0; k < 3; ++k)
                    c[3 * lx + k] = uint16_t(p[k] / 2);
                t[lx] = uint8_t(p[3] >> 8);
            } else {
                const unsigned char* p = src + 4 * size_t(x);
                for (int k = 0; k < 3; ++k)
                    c[3 * lx + k] = uint16_t(p[k] * 128);
                t[lx] = p[3];
            }
        }
        level->alpha->unlockLine(ly);
        level->colour->unlockLine(ly);
    };
    const bool mt = FuncThread::isMulticore() && rows >= 64;
    detail::WorkerFailure failure;
    {
        const detail::ParallelStore store(mt);
        parallelFor(
            0, rows, [&](int ly) { detail::guarded(&failure, [&] { copyRow(ly); }); }, mt ? -1 : 1);
    }
    // Exceptions of the workers are kept in failure and raised here, after the loop, on the
    // calling thread.
    failure.rethrow("the overlap could not be copied into its pyramid");
}

// Saved layout: the first row, the last row, then the edge column of every row.
char* DiskBlendingPair::setInvalidEdge(_disk_pyramid_level* level, bool right, int)
{
    DiskStreamImage* a = level->alpha;
    const int w = a->width, h = a->height;
    // The first and last rows are stored whole before any marking, since part of each is about to
    // be overwritten. For w = 10 and h = 6 the buffer has 26 bytes.
    char* saved = new char[size_t(2 * w + h)];
    std::memcpy(saved, a->getLine(0, true), size_t(w));
    a->unlockLine(0);
    std::memcpy(saved + w, a->getLine(h - 1, true), size_t(w));
    a->unlockLine(h - 1);
    // For w = 10 half is 4: the right variant marks columns 6 to 9 and the left one columns 0 to
    // 3, so columns 4 and 5 stay unmarked and the seam can end between them. With w = 2 half is 0
    // and only the edge column is marked.
    const int half = right ? (w - 1) / 2 : (w > 2 ? std::max(1, (w - 1) / 2) : 0);
    for (int y = 0; y < h; ++y) {
        unsigned char* line = a->getLine(y, false);
        const int x = right ? w - 1 : 0;
        saved[2 * w + y] = char(line[x]);
        line[x] = 255;
        if (y == 0 || y == h - 1) {
            if (right)
                std::memset(line + (w - half), 255, size_t(half));
            else
                std::memset(line, 255, size_t(half));
        }
        a->unlockLine(y);
    }
    return saved;
}

// Needs the same level and the same right flag as the setInvalidEdge call, because the buffer does
// not tell which side its column came from. The corner bytes are stored twice, but both copies
// predate the marking, so the order of restoring does not matter. The buffer stays with the
// caller.
void DiskBlendingPair::resetInvalidEdge(_disk_pyramid_level* level, bool right, int, unsigned char* saved)
{
    DiskStreamImage* a = level->alpha;
    const int w = a->width, h = a->height;
    for (int y = 0; y < h; ++y) {
        unsigned char* line = a->getLine(y, false);
        line[right ? w - 1 : 0] = saved[2 * w + y];
        if (y == 0)
            std::memcpy(line, saved, size_t(w));
        if (y == h - 1)
            std::memcpy(line, saved + w, size_t(w));
        a->unlockLine(y);
    }
}

// The curve is two parabolas meeting at half height, with s running from 0 at column 1 to 2 at
// column w - 2. For w = 11 the step is 0.25: column 1 gives 255, column 5 has s = 1 and gives 128,
// column 9 gives 0. Widths up to 3 take a fixed step, which avoids dividing by zero at 3.
void DiskBlendingPair::linearAlpha(DiskStreamImage* image)
{
    const int w = image->width;
    const float step = w <= 3 ? 2.0f : 2.0f / float(w - 3);
    for (int y = 0; y < image->height; ++y) {
        unsigned char* line = image->getLine(y, false);
        float s = 0.0f;
        for (int x = 1; x <= w - 2; ++x) {
            const float f = s <= 1.0f ? s * s / 2.0f : 1.0f - (2.0f - s) * (2.0f - s) / 2.0f;
            line[x] = (unsigned char)std::clamp(int((1.0f - f) * 255.0f + 0.5f), 0, 255);
            s += step;
        }
        line[0] = 255;
        line[w - 1] = 0;
        image->unlockLine(y);
    }
}

bool DiskBlendingPair::copyBack()
{
    _disk_pyramid_level& l = accumulated[0];
    DiskStreamImage* maskImage = masks[0].alpha;
    // Staged in memory first, so that a read failing on the way leaves both
    // photographs untouched. Per pixel: three channels and the mask byte, or
    // -1 in the mask slot where level 0 has no data.
    std::vector<int16_t> staged(size_t(width) * size_t(height) * 4);
    const bool mt = FuncThread::isMulticore() && height >= 64;
    detail::WorkerFailure failure;
    const auto stageRow = [&](int y) {
        detail::RowLock colour(l.colour, y, true), alpha(l.alpha, y, true), mask(maskImage, y, true);
        const auto* c = reinterpret_cast<const int16_t*>(colour.data());
        const unsigned char* t = alpha.data();
        const unsigned char* m = mask.data();
        if (!c || !t || !m) {
            failure.record(2);
            return;
        }
        int16_t* s = staged.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            std::memcpy(s + 4 * x, c + 3 * x, 6);
            s[4 * x + 3] = t[x] == 255 ? int16_t(-1) : int16_t(m[x]);
        }
    };
    {
        const detail::ParallelStore store(mt);
        parallelFor(
            0, height, [&](int y) { detail::guarded(&failure, [&] { stageRow(y); }); }, mt ? -1 : 1);
    }
    // Failure kind 1 is passed on as a failed allocation. Other failures, and a disk error noticed
    // while staging, end with false before a photograph has been touched.
    if (failure.kind == 1)
        throw std::bad_alloc();
    if (failure.failed() || anyLevelError())
        return false;

    // Collapsed colours can fall below zero, so they are clamped first. The 8-bit path rounds and
    // caps: 32640 gives 255 again, while 32767 would give 256. A negative transparency leaves the
    // pixel's own value alone. In 16 bits 254 becomes 65024, whose high byte is 254 again, which
    // is what copy2pyramid reads.
    const auto put = [](PanoImage* p, int x, int y, const int16_t* c, int transparency) {
        unsigned char* px = p->rows[y] + size_t(p->bytesPerPixel) * size_t(x);
        if (p->bytesPerPixel == 8) {
            uint16_t q[4];
            std::memcpy(q, px, 8);
            for (int k = 0; k < 3; ++k)
                q[k] = uint16_t(2 * std::max<int>(c[k], 0));
            if (transparency >= 0)
                q[3] = uint16_t(transparency == 255 ? 0xFFFF : transparency * 256);
            std::memcpy(px, q, 8);
        } else {
            for (int k = 0; k < 3; ++k)
                px[k] = (unsigned char)std::min(255, (std::max<int>(c[k], 0) + 63) / 128);
            if (transparency >= 0)
                px[3] = (unsigned char)transparency;
        }
    };
    // Each row writes its own row of both photographs.
    const auto putRow = [&](int y) {
        const int16_t* s = staged.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            const int cm = s[4 * x + 3];
            if (cm < 0)
                continue;
            put(first, firstRect->left + x, firstRect->top + y, s + 4 * x, cm == 255 ? 255 : 254 - cm);
            put(second, secondRect->left + x, secondRect->top + y, s + 4 * x, -1);
        }
    };
    // If both pointers name the same photograph, the rows of the two rectangles can coincide and
    // two workers could write one row, so that case runs on one thread.
    parallelFor(0, height, putRow, mt && first != second ? -1 : 1);
    return true;
}

// A failed swap in a coarse level spoils the collapsed colours too, so the search covers all
// levels and not just level 0. Levels without an image are skipped.
bool DiskBlendingPair::anyLevelError() const
{
    if (errorFlag)
        return true;
    for (const tPyramid* p : {&accumulated, &batchLevels, &masks, &seamReference})
        for (const _disk_pyramid_level& l : *p)
            for (const DiskStreamImage* im : {l.colour, l.alpha})
                if (im && im->getErrorStatus())
                    return true;
    return false;
}

// The second rectangle must match width and height, which came from the first one at construction,
// because both overlaps share one pyramid layout.
BinaryImage* DiskBlendingPair::overlapBlend()
{
    if (!usablePhoto(first) || !usablePhoto(second) || !firstRect || !secondRect || !rectInside(firstRect, first)
        || !rectInside(secondRect, second) || secondRect->right - secondRect->left != width
        || secondRect->bottom - secondRect->top != height)
        return nullptr;

    // Every pyramid is released on the way out, also when an allocation throws.
    struct Release {
        DiskBlendingPair* self;
        ~Release()
        {
            self->freePyramid(&self->accumulated);
            self->freePyramid(&self->batchLevels);
            self->freePyramid(&self->masks);
            self->freePyramid(&self->seamReference);
        }
    } release{this};

    const int L = levelCount;
    const int m = maskLevel;
    allocPyramid(&accumulated, 0, false);
    allocPyramid(&batchLevels, 0, false);
    allocPyramid(&masks, 0, true);
    if (seamOptimize)
        allocPyramid(&seamReference, m, false);

    copy2pyramid(first, &accumulated[0], firstRect);
    copy2pyramid(second, &batchLevels[0], secondRect);

    int wm = 0, hm = 0;
    levelSize(m, &wm, &hm);
    auto seams = std::make_unique<NFT>(wm, hm, seamOptimize, nullptr);
    _trect r1{0, 0, width, height}, r2 = r1;
    enhanceValidRect(&r1);
    enhanceValidRect(&r2);
    // The first overlap becomes differences, while the second stays Gaussian because the optimised
    // seam compares its colours with a collapsed copy of the first. buildLaplaceNMerge converts it
    // later.
    buildGaussLaplace(&accumulated, L, &r1, nullptr, 0, 0);
    buildGauss(&batchLevels, L, &r2, 0);

    // Pin the seam's ends: a's right column belongs to b, b's left column to
    // a, and the top and bottom rows are split at their middle.
    {
        // The marks may be in place only while createImageMasks reads the two alphas. They are
        // taken back before the merge, which would otherwise treat real pixels at the edges as
        // missing.
        std::unique_ptr<char[]> savedA(setInvalidEdge(&accumulated[size_t(m)], true, 1));
        std::unique_ptr<char[]> savedB(setInvalidEdge(&batchLevels[size_t(m)], false, 1));
        _trect r{0, 0, 0, 0};
        seams->createImageMasks(accumulated[size_t(m)].alpha, batchLevels[size_t(m)].alpha, masks[size_t(m)].alpha,
                                &r);
        resetInvalidEdge(&accumulated[size_t(m)], true, 1, reinterpret_cast<unsigned char*>(savedA.get()));
        resetInvalidEdge(&batchLevels[size_t(m)], false, 1, reinterpret_cast<unsigned char*>(savedB.get()));

        enhanceAlphaRect(&r, m);
        if (seamOptimize) {
            int U = std::max(m + 2, int(std::log10(std::min(width, height) / 100.0 + 0.5) / std::log10(2.0)));
            // For an overlap of 400 x 200 there are 5 levels and m is 2. The size term gives 1, so
            // U is 4, the coarsest level, and the reference index U - m is 2.
            U = std::min(U, L - 1);
            copyPyramid(&seamReference, &accumulated);
            sumUpPyramid(&seamReference, 0, false);
            seams->nearestFeatureTransform(masks[size_t(m)].alpha, &r, false, &seamReference[0],
                                           &batchLevels[size_t(m)], &seamReference[size_t(U - m)],
                                           &batchLevels[size_t(U)], L - m, width, true);
        } else {
            seams->nearestFeatureTransform(masks[size_t(m)].alpha, &r, false, nullptr, nullptr, nullptr, nullptr,
                                           L - m, 0, true);
        }
        buildAlphaPyramid(&masks, &r, m, 0);
    }
    // The ramp goes in before the merge, so the coarsest colours fade across the full overlap
    // instead of changing at the seam.
    linearAlpha(masks[size_t(L - 1)].alpha);

    // The seam bitmap has to be taken now, because the upsampling loop below rewrites mask level
    // 0.
    std::unique_ptr<BinaryImage> seam(new BinaryImage(masks[0].width, masks[0].height));
    DiskStreamImage::DiskImage2BinImage(seam.get(), masks[0].alpha);

    _trect all{0, 0, width, height};
    buildLaplaceNMerge(&all, true);
    seams.reset();
    sumUpPyramid(&accumulated, 0, false);

    // Runs from coarse to fine, so the ramp is carried step by step down to level 0, where
    // copyBack reads it. It may start only after the merge, which still needs the seam masks.
    for (int j = L - 2; j >= 0; --j) {
        _trect rj{0, 0, masks[size_t(j)].width, masks[size_t(j)].height};
        alpha255GaussUpsampling(masks[size_t(j)].alpha, masks[size_t(j) + 1].alpha, &rj, false, false, false, true);
    }

    // Colours read back from a failed swap are not to be trusted: leave both
    // photographs as they were and report the failure by returning no seam.
    if (anyLevelError()) {
        errorFlag = true;
        return nullptr;
    }
    if (!copyBack()) {
        errorFlag = true;
        return nullptr;
    }
    return seam.release();
}

} // namespace orx::OxRenderer
