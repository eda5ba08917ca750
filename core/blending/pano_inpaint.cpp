/*
 * Fills the pixels of a panorama that have no data, either in a pyramid level or in a 4 x 16-bit
 * image. Each empty pixel starts a bisection towards the image centre and takes the colour found
 * there; a pyramid level can take one flat colour instead. The border fills need two passes: the
 * first writes colours but leaves the transparency alone, because the search reads it to tell
 * covered pixels from filled ones, and the second makes the whole image opaque.
 */
#include "core/blending/pano_inpaint.h"

#include "app/shell/host/pano_interface.h"

#include <cmath>
#include <cstring>

namespace orx {

using OxRenderer::_disk_pyramid_level;
using OxRenderer::DiskStreamImage;

namespace {

constexpr uint16_t kNoData16 = 0xFF00;

// Bisection for the border between empty and covered along P + t (C - P):
// halve the step while it is longer than one pixel, moving towards P when the
// position has data and towards C when it has none. hasData(ix, iy) is only
// asked for positions inside w x h. Returns false when the final position
// lies outside; (ix, iy) then still holds it.
template <typename HasData>
bool bisect(int w, int h, double x, double y, double cx, double cy, HasData hasData, int& ix, int& iy)
{
    const double dx = cx - x;
    const double dy = cy - y;
    const double length = std::sqrt(dx * dx + dy * dy);
    auto at = [&](double t) {
        ix = static_cast<int>(std::trunc(x + t * dx));
        iy = static_cast<int>(std::trunc(y + t * dy));
        return ix >= 0 && iy >= 0 && ix < w && iy < h;
    };
    // Example with P = (0, 0), C = (8, 0) and data from x = 6 on: t = 0.5 gives x = 4, empty, so t
    // becomes 0.75; x = 6 has data, so t becomes 0.625, and s = 0.125 ends the loop. A segment of
    // length zero makes 1.0 / length infinite, skips the loop and stays at the start point.
    double t = 0.5;
    double s = 0.5;
    while (1.0 / length < s) {
        const bool inside = at(t);
        s *= 0.5;
        // The range test comes first, so hasData never fetches a line outside the image; an
        // outside position counts as empty and moves t towards C.
        if (inside && hasData(ix, iy))
            t -= s;
        else
            t += s;
    }
    // The loop can stop on the empty side of the border, and one more step of s then crosses it:
    // in the example t = 0.625 gives x = 5, empty, and 0.75 lands on x = 6.
    if (!at(t) || !hasData(ix, iy))
        t += s;
    // Only the bounds are tested again, not the coverage; the call also leaves ix and iy at the
    // final t.
    return at(t);
}

// Reads one pixel through a read-only fetch that is given back at once.
template <typename T, int Stride, typename F>
auto readPixel(DiskStreamImage* img, int x, int y, F f)
{
    unsigned char* line = img->getLine(y, true);
    const T* p = reinterpret_cast<const T*>(line) + static_cast<size_t>(x) * Stride;
    // f has to return a value, not a pointer into the line, since the line is unlocked before the
    // caller uses the result.
    auto v = f(p);
    img->unlockLine(y);
    return v;
}

bool levelUsable(const _disk_pyramid_level* level)
{
    if (!level || !level->colour)
        return false;
    const DiskStreamImage* c = level->colour;
    if (c->width != level->width || c->height != level->height || c->bytesPerPixel != 6)
        return false;
    // A missing alpha image is accepted and means that every pixel has data.
    const DiskStreamImage* a = level->alpha;
    return !a || (a->width == level->width && a->height == level->height && a->bytesPerPixel == 1);
}

bool rowHas(const unsigned char* alpha, int w, bool (*test)(unsigned char))
{
    for (int x = 0; x < w; ++x)
        if (test(alpha[x]))
            return true;
    return false;
}

void setProgress(int row, int total)
{
    if (PanoInterface && PanoInterface->setProgress)
        PanoInterface->setProgress(row, total);
}

} // namespace

void PanoInpaint::getNextBorderPixel(_disk_pyramid_level* level, double x, double y, double cx, double cy, uint16_t* b,
                                     uint16_t* g, uint16_t* r)
{
    *b = *g = *r = 0xFFFF;
    if (!levelUsable(level))
        return;
    DiskStreamImage* alpha = level->alpha;
    auto hasData = [&](int ix, int iy) {
        return !alpha || readPixel<unsigned char, 1>(alpha, ix, iy, [](const unsigned char* p) { return *p; }) == 0;
    };
    int ix = 0, iy = 0;
    if (!bisect(level->width, level->height, x, y, cx, cy, hasData, ix, iy))
        return;
    unsigned char* line = level->colour->getLine(iy, true);
    const int16_t* p = reinterpret_cast<const int16_t*>(line) + static_cast<size_t>(ix) * 3;
    *b = static_cast<uint16_t>(p[0]);
    *g = static_cast<uint16_t>(p[1]);
    *r = static_cast<uint16_t>(p[2]);
    level->colour->unlockLine(iy);
}

bool PanoInpaint::inpaint848(_disk_pyramid_level* level, bool inpaint, unsigned int colour)
{
    if (!levelUsable(level))
        return false;
    DiskStreamImage* col = level->colour;
    DiskStreamImage* alpha = level->alpha;
    if (!alpha)
        return true;
    const int w = level->width;
    const int h = level->height;
    auto empty = [](unsigned char a) { return a == 255; };
    auto notZero = [](unsigned char a) { return a != 0; };

    if (!inpaint) {
        // The lowest byte of colour is blue, channel 0 of the level. A byte times 128 fits int16:
        // 255 gives 32640.
        const auto fb = static_cast<int16_t>((colour & 0xFF) * 128);
        const auto fg = static_cast<int16_t>(((colour >> 8) & 0xFF) * 128);
        const auto fr = static_cast<int16_t>(((colour >> 16) & 0xFF) * 128);
        for (int y = 0; y < h; ++y) {
            // Rows are tested read-only first, so a row without empty pixels is never fetched for
            // writing.
            const bool any = rowHas(alpha->getLine(y, true), w, empty);
            alpha->unlockLine(y);
            if (!any)
                continue;
            unsigned char* a = alpha->getLine(y, false);
            auto* c = reinterpret_cast<int16_t*>(col->getLine(y, false));
            for (int x = 0; x < w; ++x) {
                if (a[x] != 255)
                    continue;
                c[3 * x] = fb;
                c[3 * x + 1] = fg;
                c[3 * x + 2] = fr;
                a[x] = 0;
            }
            col->unlockLine(y);
            alpha->unlockLine(y);
        }
        return true;
    }

    const double cx = w / 2.0;
    const double cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        // This alpha line stays locked while the searches fetch lines of the same images,
        // including this very row when the border lies in it. Fetches of one line therefore nest,
        // and each needs its own unlock.
        const unsigned char* a = alpha->getLine(y, true);
        if (rowHas(a, w, empty)) {
            auto* c = reinterpret_cast<int16_t*>(col->getLine(y, false));
            for (int x = 0; x < w; ++x) {
                if (a[x] != 255)
                    continue;
                uint16_t b, g, r;
                getNextBorderPixel(level, x, y, cx, cy, &b, &g, &r);
                c[3 * x] = static_cast<int16_t>(b);
                c[3 * x + 1] = static_cast<int16_t>(g);
                c[3 * x + 2] = static_cast<int16_t>(r);
            }
            col->unlockLine(y);
        }
        alpha->unlockLine(y);
    }
    for (int y = 0; y < h; ++y) {
        // Alpha values 1 to 254 were neither filled nor accepted as data by the search; those
        // pixels keep their colour and become opaque here too.
        const bool any = rowHas(alpha->getLine(y, true), w, notZero);
        alpha->unlockLine(y);
        if (!any)
            continue;
        std::memset(alpha->getLine(y, false), 0, static_cast<size_t>(w));
        alpha->unlockLine(y);
    }
    return true;
}

void PanoInpaint::getNextBorderPixel64(DiskStreamImage* img, double x, double y, double cx, double cy, uint16_t* b,
                                       uint16_t* g, uint16_t* r)
{
    *b = *g = *r = 0xFFFF;
    if (!img || img->bytesPerPixel != 8)
        return;
    auto hasData = [&](int ix, int iy) {
        return readPixel<uint16_t, 4>(img, ix, iy, [](const uint16_t* p) { return p[3]; }) < kNoData16;
    };
    int ix = 0, iy = 0;
    if (!bisect(img->width, img->height, x, y, cx, cy, hasData, ix, iy))
        return;
    const auto* p = reinterpret_cast<const uint16_t*>(img->getLine(iy, true)) + static_cast<size_t>(ix) * 4;
    *b = p[0];
    *g = p[1];
    *r = p[2];
    img->unlockLine(iy);
}

bool PanoInpaint::inpaint64(DiskStreamImage* img)
{
    if (!img || img->bytesPerPixel != 8)
        return false;
    const int w = img->width;
    const int h = img->height;
    const double cx = w / 2.0;
    const double cy = h / 2.0;
    for (int y = 0; y < h; ++y) {
        if (y % 5 == 0)
            setProgress(y, h);
        const auto* row = reinterpret_cast<const uint16_t*>(img->getLine(y, true));
        bool any = false;
        for (int x = 0; x < w && !any; ++x)
            any = row[4 * x + 3] >= kNoData16;
        if (any) {
            // The row is now held twice, read-only and for writing, hence the two unlocks below.
            auto* p = reinterpret_cast<uint16_t*>(img->getLine(y, false));
            for (int x = 0; x < w; ++x) {
                if (p[4 * x + 3] < kNoData16)
                    continue;
                // The outputs point straight into the row, so the preset 0xFFFF lands in the pixel
                // before the search starts. The search is not disturbed by it, as it tests only
                // channel 3.
                getNextBorderPixel64(img, x, y, cx, cy, &p[4 * x], &p[4 * x + 1], &p[4 * x + 2]);
            }
            img->unlockLine(y);
        }
        img->unlockLine(y);
    }
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(img->getLine(y, true));
        bool any = false;
        for (int x = 0; x < w && !any; ++x)
            any = row[4 * x + 3] != 0;
        img->unlockLine(y);
        if (!any)
            continue;
        auto* p = reinterpret_cast<uint16_t*>(img->getLine(y, false));
        for (int x = 0; x < w; ++x)
            p[4 * x + 3] = 0;
        img->unlockLine(y);
    }
    return true;
}

} // namespace orx
