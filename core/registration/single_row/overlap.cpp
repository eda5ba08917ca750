// Geometry, stored tiles and histograms of an overlap.

#include "core/registration/single_row/overlap.h"

#include "core/blending/binary_image.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cstring>

namespace orx {

// Places the strip where two neighbouring images cover each other and holds what later steps need
// to know about it. Reinit turns the right image's placement into a width and height and takes a
// histogram of each side; the clamped result of verticalOffset is the shared base for that and for
// the rectangle and point conversions. SetRawTiles cuts stored tiles to this width and height, so
// it has to run after Reinit. The histograms of the warped strips are gathered separately by
// do_overlapping_hist.
int Overlap::vals[6] = {16, 6, 66, 9, 2, 1};

namespace {

// A displacement from a file larger than this matches nothing in a strip and
// would only overflow the split-shift products.
constexpr int kMaxTileOffset = 65536;

// Builds the value byte by byte, so the block needs no alignment and the host's byte order does
// not matter. The bytes FE FF FF FF give -2.
int32_t readInt32LE(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

void clearHistogram(_Histogram* h)
{
    *h = _Histogram{};
}

} // namespace

Overlap::Overlap(PanoImage* l, PanoImage* r, bool adaptive, int idx, int n)
    : left(l), right(r), adaptiveBlending(adaptive), index(idx), count(n)
{
    Reinit();
}

Overlap::~Overlap()
{
    delete savedRight;
    delete blendLeft;
    delete blendRight;
    delete mask;
}

int Overlap::verticalOffset() const
{
    // Beyond these limits the strip is empty anyway; the clamp keeps the row
    // arithmetic of damaged placements in range.
    return std::clamp(startOffset, -right->height, left->height);
}

void Overlap::Reinit()
{
    tiles.clear();
    delete savedRight;
    savedRight = nullptr;
    delete mask;
    mask = nullptr;
    activeTiles.clear();
    clearHistogram(&leftHist);
    clearHistogram(&rightHist);
    // Zeroed before the null test, so that an overlap lacking an image ends up as an empty strip.
    width = height = 0;
    blendStart = blendEnd = 0;
    if (!left || !right)
        return;
    startOverlap = right->srState.offsetX;
    startOffset = right->srState.offsetY;
    // verticalOffset reads startOffset and both images, so it can only be called after the lines
    // above.
    const int d = verticalOffset();
    width = std::clamp(startOverlap, 0, std::min(left->width, right->width));
    // With both images 800 rows high and d = -50, top is 0, bottom is min(800, 750) = 750 and the
    // height 750; the right image then contributes its rows 50 to 799.
    const int top = std::max(d, 0);
    const int bottom = std::min(left->height, d + right->height);
    height = std::max(0, bottom - top);
    blendEnd = width;
    if (width == 0 || height == 0)
        return;
    left->do_histogram(_trect{left->width - width, top, left->width, bottom}, &leftHist);
    right->do_histogram(_trect{0, top - d, width, bottom - d}, &rightHist);
}

bool Overlap::SetRawTiles(char* block)
{
    if (!block)
        return false;
    // A zero or negative count empties the tile list and still succeeds.
    const int32_t n = readInt32LE(block);
    tileCount = std::max(n, 0);
    tileDone = 0;
    tiles.clear();
    for (int32_t k = 0; k < n; ++k) {
        const char* rec = block + 4 + size_t(24) * size_t(k);
        _tileoffset t;
        t.rect.left = std::max(readInt32LE(rec), 0);
        t.rect.top = std::max(readInt32LE(rec + 4), 0);
        t.rect.right = std::min(readInt32LE(rec + 8), width);
        t.rect.bottom = std::min(readInt32LE(rec + 12), height);
        t.offset.x = std::clamp(readInt32LE(rec + 16), -kMaxTileOffset, kMaxTileOffset);
        t.offset.y = std::clamp(readInt32LE(rec + 20), -kMaxTileOffset, kMaxTileOffset);
        // Clamping can turn a rectangle inside out when it lies wholly outside the strip; such a
        // tile is dropped here.
        if (t.rect.left < t.rect.right && t.rect.top < t.rect.bottom)
            tiles.push_back(t);
    }
    // Blend and WarpNBlend return early while this flag is set, so the new tiles would otherwise
    // have no effect.
    if (right)
        right->srState.blended = false;
    return true;
}

bool Overlap::SetRawTiles(const char* block, size_t bytes)
{
    if (!block || bytes < 4)
        return false;
    const int32_t n = readInt32LE(block);
    // Dividing avoids an overflow of 24 n. For n = 2, 52 bytes pass (48 / 24 = 2) and 51 fail (47
    // / 24 = 1).
    if (n > 0 && (bytes - 4) / 24 < size_t(n))
        return false;
    return SetRawTiles(const_cast<char*>(block));
}

void Overlap::setBlendRange(int start, int end)
{
    blendStart = std::clamp(start, 0, width);
    // Clamped against the start already set: in a strip of width 100 the range 120 to 50 becomes
    // the empty zone 100 to 100.
    blendEnd = std::clamp(end, blendStart, width);
}

void Overlap::overlap2left(_trect* r) const
{
    const int dx = left->width - width, d = verticalOffset();
    r->left += dx;
    r->right += dx;
    if (d > 0) {
        r->top += d;
        r->bottom += d;
    }
}

void Overlap::overlap2right(_trect* r) const
{
    const int d = verticalOffset();
    if (d < 0) {
        r->top -= d;
        r->bottom -= d;
    }
}

// The point is rewritten even when the result is false.
bool Overlap::leftInToOverlap(tpoint* p) const
{
    const int d = verticalOffset();
    p->x -= left->width - width;
    if (d > 0)
        p->y -= d;
    return p->x >= 0 && p->x < width - 1 && p->y >= 0 && p->y < height - 1;
}

bool Overlap::rightInToOverlap(tpoint* p) const
{
    const int d = verticalOffset();
    if (d < 0)
        p->y += d;
    return p->x >= 0 && p->x < width - 1 && p->y >= 0 && p->y < height - 1;
}

bool Overlap::do_overlapping_hist(PanoImage* wl, PanoImage* wr)
{
    clearHistogram(&overlapHistLeft);
    clearHistogram(&overlapHistRight);
    if (!wl || !wr || !wl->hasStorage() || !wr->hasStorage())
        return true;
    const int w = std::min(wl->width, wr->width), h = std::min(wl->height, wr->height);
    // Of 16-bit channels only the high byte counts, so both depths share the same 256 bins.
    const auto read = [](const PanoImage* img, int x, int y, uint8_t p[4]) {
        if (img->bytesPerPixel == 8) {
            uint16_t q[4];
            std::memcpy(q, img->rows[y] + 8 * x, 8);
            for (int c = 0; c < 4; ++c)
                p[c] = uint8_t(q[c] >> 8);
        } else {
            std::memcpy(p, img->rows[y] + 4 * x, 4);
        }
    };
    const auto add = [](_Histogram& hist, const uint8_t p[4]) {
        for (int c = 0; c < 3; ++c)
            ++hist.channel[c].bins[p[c]];
        ++hist.channel[3].bins[(p[0] + p[1] + p[2]) / 3];
    };
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t a[4], b[4];
            read(wl, x, y, a);
            read(wr, x, y, b);
            // A pixel fully transparent in either strip is left out of both histograms, which
            // keeps them comparable.
            if (a[3] == 255 || b[3] == 255)
                continue;
            add(overlapHistLeft, a);
            add(overlapHistRight, b);
            ++n;
        }
    // At least 1, so that dividing by the count stays defined when no pair was found.
    overlapHistLeft.count = overlapHistRight.count = std::max(n, 1);
    return true;
}

bool Overlap::get_overlapping_hist(_Histogram* a, _Histogram* b) const
{
    if (a)
        *a = overlapHistLeft;
    if (b)
        *b = overlapHistRight;
    return true;
}

} // namespace orx
