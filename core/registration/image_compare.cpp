/*
 * Scores how well two images agree at a given offset: the mean of |dB| + |dG| + |dR| over pixel
 * pairs in which both pixels are present. The entry points filter the images through usable, then
 * walk the common rectangle with read, which reduces both pixel depths to bytes so that they can
 * be mixed. Unusable images or a lack of pairs give a large score rather than an error, which
 * suits a search for the minimum. tile_compare builds on differenz, whose gamma mode needs init to
 * have run.
 */
#include "core/registration/image_compare.h"

#include "core/image/image_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace orx {

uint8_t ImageCompare::Gamma18[256];

namespace {

// Turns an unreadable image into null. read relies on the two depths let through here: it treats
// whatever is not 8 bytes as 4.
const tbaseImageData* usable(const tbaseImageData* p)
{
    const tbaseImageData* img = p;
    if (!img || !img->hasStorage() || img->width <= 0 || img->height <= 0)
        return nullptr;
    if (img->bytesPerPixel != 4 && img->bytesPerPixel != 8)
        return nullptr;
    return img;
}

// B, G, R and transparency bytes of pixel x of a row (high bytes for 16 bit).
struct Px {
    int b, g, r, t;
};

inline Px read(const tbaseImageData* img, int x, int y)
{
    const unsigned char* p = img->rows[y];
    if (img->bytesPerPixel == 8) {
        p += size_t(x) * 8;
        return {p[1], p[3], p[5], p[7]};
    }
    p += size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

struct Overlap {
    int y0, y1, x0, x1; // inclusive-exclusive ranges in first's coordinates
    int rows;
};

// Pixel (x, y) of a is paired with (x - dx, y - dy) of b. For widths 100 and 50 and dx = 80,
// columns 80 to 99 of a meet columns 0 to 19 of b.
Overlap overlapOf(const tbaseImageData* a, const tbaseImageData* b, int dx, int dy)
{
    // 64-bit bounds: any offset, however far off, gives an empty range.
    Overlap o;
    o.y0 = std::max(dy, 0);
    o.y1 = int(std::min<int64_t>(a->height, int64_t(b->height) + dy));
    o.x0 = std::max(dx, 0);
    o.x1 = int(std::min<int64_t>(a->width, int64_t(b->width) + dx));
    o.rows = int(std::max<int64_t>(0, int64_t(o.y1) - o.y0));
    return o;
}

// 8 n below the overlap rectangle's area (rows x (first.w - dx)).
bool tooFew(int64_t n, const Overlap& o, const tbaseImageData* a, int dx)
{
    // With 80 rows, width 100 and dx = 20 the area is 6400, so 799 pairs are too few and 800 are
    // enough.
    return 8 * n < int64_t(o.rows) * (int64_t(a->width) - dx);
}

} // namespace

void ImageCompare::init()
{
    for (int i = 0; i < 256; ++i)
        Gamma18[i] = uint8_t(int(255.0 * std::pow(i / 255.0, 1.0 / 1.8) + 0.5));
}

double ImageCompare::std_compare(const tbaseImageData* first, const tbaseImageData* second, int dx, int dy, bool detailed,
                                 unsigned* count)
{
    const tbaseImageData* a = usable(first);
    const tbaseImageData* b = usable(second);
    uint32_t hist[3][256] = {};
    int64_t sum = 0, n = 0;
    Overlap o{0, 0, 0, 0, 0};
    if (a && b) {
        o = overlapOf(a, b, dx, dy);
        for (int y = o.y0; y < o.y1; ++y)
            for (int x = o.x0; x < o.x1; ++x) {
                const Px p = read(a, x, y);
                const Px q = read(b, x - dx, y - dy);
                if (p.t == 255 || q.t == 255)
                    continue;
                const int db = std::abs(p.b - q.b), dg = std::abs(p.g - q.g), dr = std::abs(p.r - q.r);
                ++hist[0][db];
                ++hist[1][dg];
                ++hist[2][dr];
                sum += db + dg + dr;
                ++n;
            }
    }
    // When dx reaches first's width, tooFew compares against zero or less and is false, so the n <
    // 2 test has to catch the empty case.
    const double mean = (n < 2 || !a || tooFew(n, o, a, dx)) ? 765.0 : double(sum) / double(n);
    if (!detailed)
        return mean;
    double sd = 0.0;
    for (int c = 0; c < 3; ++c) {
        if (n == 0) {
            sd += 10000000.0;
            continue;
        }
        double s = 0.0, s2 = 0.0;
        for (int v = 0; v < 256; ++v) {
            s += double(hist[c][v]) * v;
            s2 += double(hist[c][v]) * v * v;
        }
        const double m = s / double(n);
        // Differences 10 and 20 give m = 15, a mean square of 250 and a deviation of 5. max keeps
        // rounding from putting a negative number under the root.
        sd += std::sqrt(std::max(0.0, s2 / double(n) - m * m));
    }
    // Plain mode has returned by now, so count stays unwritten there.
    if (count)
        *count = unsigned(n);
    // A constant difference of 12 in all three channels has no deviation and a mean of 36, so it
    // scores 9.
    return sd + 0.25 * mean;
}

double ImageCompare::compare(const tbaseImageData* first, const tbaseImageData* second, int dx, int dy)
{
    const tbaseImageData* a = usable(first);
    const tbaseImageData* b = usable(second);
    if (!a || !b)
        return 765.0;
    const Overlap o = overlapOf(a, b, dx, dy);
    int64_t sum = 0, n = 0;
    for (int y = o.y0; y < o.y1; ++y)
        for (int x = o.x0; x < o.x1; ++x) {
            const Px p = read(a, x, y);
            const Px q = read(b, x - dx, y - dy);
            if (p.t == 255 || q.t == 255)
                continue;
            sum += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r);
            ++n;
        }
    if (n == 0 || tooFew(n, o, a, dx))
        return 765.0;
    return double(sum) / double(n);
}

double ImageCompare::differenz(_trect window, int dx, int dy, const tbaseImageData* first, const tbaseImageData* second, int* count,
                               bool gamma)
{
    const tbaseImageData* a = usable(first);
    const tbaseImageData* b = usable(second);
    int64_t sum = 0;
    int n = 0;
    if (a && b) {
        // Clipped to both images: a window reaching outside is read only
        // where pixels exist.
        const int y0 = int(std::max<int64_t>({window.top, 0, -int64_t(dy)}));
        const int y1 = int(std::min<int64_t>({window.bottom, a->height, int64_t(b->height) - dy}));
        const int x0 = int(std::max<int64_t>({window.left, 0, -int64_t(dx)}));
        const int x1 = int(std::min<int64_t>({window.right, a->width, int64_t(b->width) - dx}));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Px p = read(a, x, y);
                // The shift has the opposite sign to compare, which reads second at x - dx.
                Px q = read(b, x + dx, y + dy);
                if (p.t == 255 || q.t == 255)
                    continue;
                if (gamma) {
                    p = {Gamma18[p.b], Gamma18[p.g], Gamma18[p.r], p.t};
                    q = {Gamma18[q.b], Gamma18[q.g], Gamma18[q.r], q.t};
                }
                sum += std::abs(p.b - q.b) + std::abs(p.g - q.g) + std::abs(p.r - q.r);
                ++n;
            }
    }
    if (count)
        *count = n;
    return n == 0 ? 1000000.0 : double(sum) / double(n);
}

double ImageCompare::tile_compare(const tbaseImageData* first, const tbaseImageData* second, int ax, int ay, int bx, int by, int w,
                                  int h, int detail, bool gamma)
{
    auto clampInt = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // The window lies one tile to the right of and below (ax, ay).
    const _trect window{clampInt(int64_t(ax) + w), clampInt(int64_t(ay) + h), clampInt(int64_t(ax) + 2 * int64_t(w)),
                        clampInt(int64_t(ay) + 2 * int64_t(h))};
    int n = 0;
    const double m = differenz(window, clampInt(int64_t(bx) - ax), clampInt(int64_t(by) - ay), first, second, &n,
                               gamma);
    double s = (8.0 * n > double(w) * h) ? m : 10000000.0;
    // Keeps the distance penalty at work when the pixels match exactly and m is 0.
    s += 3.0;
    // Integer division: detail 35 gives 5, 27 gives 6 and 0 gives 9, so lower detail punishes
    // distance harder.
    const int k = (35 - detail) / 8 + 5;
    const double diag = std::sqrt(double(w) * w + double(h) * h);
    if (diag <= 0.0)
        return s;
    const double ddx = double(bx) - ax, ddy = double(by) - ay;
    // For a 30 x 40 tile (diagonal 50), m = 7, detail 35 and a distance of 5 this is 10 + 10 * 5 *
    // 5 / 50 = 15.
    return s + s * k * std::sqrt(ddx * ddx + ddy * ddy) / diag;
}

} // namespace orx
