/*
 * Rasterises shapes into 32-bit pixels that are reached through the virtual width, height and
 * scanLine, so the Qt variant only swaps the surface. Outlines pass through segment to drawLine or
 * drawLine2, and the line calls meet in step, which clips and then walks the longer axis one pixel
 * at a time. Painting ends in setPixel and blend. Inverting flips the colour bits with XOR, so
 * repeating an identical call restores the picture.
 */
#include "core/editing/lines/line_drawer.h"

#include "core/editing/lines/detail/clip_line.h"
#include "core/projection/mapping_transform.h"

#include <QImage>

#include <cmath>

namespace orx {

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

LineDrawer::LineDrawer(int* width, int* height, unsigned char** buffer, bool antialias)
    : width_(width), height_(height), buffer_(buffer), antialias_(antialias)
{
}

// A missing variable reads as size 0, which makes the range tests reject the drawing.
int LineDrawer::width() const { return width_ ? *width_ : 0; }
int LineDrawer::height() const { return height_ ? *height_ : 0; }

uint32_t* LineDrawer::scanLine(int y) const
{
    if (!buffer_ || !*buffer_)
        return nullptr;
    // Rows are packed at width * 4 bytes without padding; the cast to size_t keeps the product
    // from overflowing int on large surfaces.
    return reinterpret_cast<uint32_t*>(*buffer_ + static_cast<size_t>(y) * width() * 4);
}

// Per channel (c * w + p * (256 - w)) >> 8, truncated; the T byte is kept.
void LineDrawer::blend(int x, int y, uint32_t colour, uint32_t w)
{
    uint32_t* row = scanLine(y);
    if (!row || w == 0)
        return;
    uint32_t& p = row[x];
    // w must lie in 0..256, or this wraps. 256 gives the pure colour; 128 mixes 200 over 100 to
    // (25600 + 12800) >> 8 = 150.
    const uint32_t iw = 256 - w;
    const uint32_t r = (((colour >> 16) & 0xFF) * w + ((p >> 16) & 0xFF) * iw) >> 8;
    const uint32_t g = (((colour >> 8) & 0xFF) * w + ((p >> 8) & 0xFF) * iw) >> 8;
    const uint32_t b = ((colour & 0xFF) * w + (p & 0xFF) * iw) >> 8;
    p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
}

void LineDrawer::setPixel(double x, double y, int colour)
{
    const uint32_t c = static_cast<uint32_t>(colour);
    const uint32_t t = c >> 24;
    const int w = width(), h = height();
    if (!antialias_) {
        // x + 0.5 truncated toward zero: -1.4 still lands in column 0.
        if (!(x + 0.5 > -1.0 && x + 0.5 < w && y + 0.5 > -1.0 && y + 0.5 < h))
            return;
        // T 0 gives weight 256, which replaces the colour completely.
        blend(static_cast<int>(x + 0.5), static_cast<int>(y + 0.5), c, 256 - t);
        return;
    }
    // Written as a negated condition so that NaN coordinates are rejected as well.
    if (!(x >= 0.0 && y >= 0.0 && y < h && std::trunc(x) < w))
        return;
    const int ix = static_cast<int>(x);
    const int iy = static_cast<int>(y);
    // Spreads the point over a 2 x 2 block in proportion to its offset: x = 3.25 on a whole y,
    // opaque, gives column 3 weight 192 and column 4 weight 64. Neighbours beyond the right or
    // bottom border are left out and their share is lost.
    const double fx = x - ix, fy = y - iy;
    const double a = 256.0 - t;
    const bool right = ix < w - 1;
    const bool below = iy < h - 1;
    blend(ix, iy, c, static_cast<uint32_t>((1 - fx) * (1 - fy) * a + 0.5));
    if (right)
        blend(ix + 1, iy, c, static_cast<uint32_t>(fx * (1 - fy) * a + 0.5));
    if (below)
        blend(ix, iy + 1, c, static_cast<uint32_t>((1 - fx) * fy * a + 0.5));
    if (right && below)
        blend(ix + 1, iy + 1, c, static_cast<uint32_t>(fx * fy * a + 0.5));
}

void LineDrawer::invertAt(double x, double y)
{
    if (!(x + 0.5 > -1.0 && x + 0.5 < width() && y + 0.5 > -1.0 && y + 0.5 < height()))
        return;
    // The mask covers the low 24 bits, so the T byte is kept; rounding matches the plain branch of
    // setPixel.
    if (uint32_t* line = scanLine(static_cast<int>(y + 0.5)))
        line[static_cast<int>(x + 0.5)] ^= 0xFFFFFFu;
}

void LineDrawer::invertPixel(double x, double y) { invertAt(x, y); }

int LineDrawer::getPixel(int x, int y) const
{
    // The result 0 is ambiguous, since an opaque black pixel reads as 0 too.
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    const uint32_t* row = scanLine(y);
    return row ? static_cast<int>(row[x]) : 0;
}

void LineDrawer::drawRect(_trect r, int colour)
{
    const uint32_t c = static_cast<uint32_t>(colour);
    const uint32_t t = c >> 24;
    const int x0 = std::max(r.left, 0), x1 = std::min(r.right, width());
    const int y0 = std::max(r.top, 0), y1 = std::min(r.bottom, height());
    if (x0 >= x1 || y0 >= y1 || t == 255)
        return;
    for (int y = y0; y < y1; ++y) {
        uint32_t* row = scanLine(y);
        if (!row)
            return;
        for (int x = x0; x < x1; ++x) {
            // With T 0 the colour word can be stored directly. Otherwise the weight is 255 - T,
            // for example 127 for T 128.
            if (t == 0)
                row[x] = c;
            else
                blend(x, y, c, 255 - t);
        }
    }
}

void LineDrawer::step(_tpointd a, _tpointd b, Stroke kind, int colour)
{
    // Clipping first bounds the number of steps by the surface size, however far away the ends
    // lie.
    if (!detail::clipLine(a, b, width(), height()))
        return;
    // Moves the start up and left by one, so the 2 x 2 block covers the line's own pixel and the
    // ones before it; setPixel tests the range of each again.
    if (kind == Stroke::Line2) {
        a.x -= 1; a.y -= 1;
        b.x -= 1; b.y -= 1;
    }
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    const bool alongX = std::fabs(dx) > std::fabs(dy);
    const double main0 = alongX ? a.x : a.y;
    const double main1 = alongX ? b.x : b.y;
    const double dir = main1 > main0 ? 1.0 : -1.0;
    // The divisor is the longer of the two extents, so the slope stays within -1..1 and steps
    // leave no gaps.
    const double slope = alongX ? dy / dx : (dy != 0.0 ? dx / dy : 0.0);
    const double n = std::fabs(main1 - main0);
    double x = a.x, y = a.y;
    // The end point is excluded: from 0 to 3 this visits 0, 1 and 2. The next segment of an
    // outline thus starts on the shared corner without painting it twice.
    for (long i = 0; i < n; ++i) {
        switch (kind) {
        case Stroke::Line: setPixel(x, y, colour); break;
        case Stroke::Line2:
            setPixel(x, y, colour);
            setPixel(x, y + 1, colour);
            setPixel(x + 1, y, colour);
            setPixel(x + 1, y + 1, colour);
            break;
        case Stroke::Focus:
            // Inverting just the odd steps gives a dotted line.
            if (i & 1)
                invertAt(x, y);
            break;
        case Stroke::Invert: invertAt(x, y); break;
        }
        if (alongX) {
            x += dir;
            y += dir * slope;
        } else {
            y += dir;
            x += dir * slope;
        }
    }
}

void LineDrawer::drawLine(const _tpointd* from, const _tpointd* to, int colour)
{
    step(*from, *to, Stroke::Line, colour);
}

void LineDrawer::drawLine2(const _tpointd* from, const _tpointd* to, int colour)
{
    step(*from, *to, Stroke::Line2, colour);
}

void LineDrawer::drawFocusLine(const _tpointd* from, const _tpointd* to)
{
    step(*from, *to, Stroke::Focus, 0);
}

void LineDrawer::invertLine(const _tpointd* from, const _tpointd* to)
{
    step(*from, *to, Stroke::Invert, 0);
}

void LineDrawer::segment(_tpointd a, _tpointd b, int colour, bool twoWide, bool limitJump,
                         int maxJump, bool limitY, int maxY)
{
    // With maxJump 1800, a segment from x = 10 to x = 3590 is dropped, since it would run across
    // the whole picture instead of over the seam.
    if (limitJump && std::fabs(a.x - b.x) > maxJump)
        return;
    // One end past the limit is enough; the segment is dropped whole, not shortened.
    if (limitY && (a.y > maxY || b.y > maxY))
        return;
    if (twoWide)
        drawLine2(&a, &b, colour);
    else
        drawLine(&a, &b, colour);
}

void LineDrawer::drawPolygon(const std::vector<_t2DR>& points, bool closed, int colour,
                             bool twoWide, bool limitJump, int maxJump, bool limitY, int maxY)
{
    const size_t n = points.size();
    if (n < 2)
        return;
    auto pt = [&](size_t i) { return _tpointd{points[i].x, points[i].y}; };
    for (size_t i = 0; i + 1 < n; ++i)
        segment(pt(i), pt(i + 1), colour, twoWide, limitJump, maxJump, limitY, maxY);
    if (closed)
        segment(pt(n - 1), pt(0), colour, twoWide, limitJump, maxJump, limitY, maxY);
}

void LineDrawer::drawPolygon(const _tpointd* points, int count, bool closed, int colour,
                             bool twoWide, bool limitJump, int maxJump, bool limitY, int maxY)
{
    if (!points || count < 2)
        return;
    for (int i = 0; i + 1 < count; ++i)
        segment(points[i], points[i + 1], colour, twoWide, limitJump, maxJump, limitY, maxY);
    if (closed)
        segment(points[count - 1], points[0], colour, twoWide, limitJump, maxJump, limitY, maxY);
}

namespace {

// About one sample per pixel of circumference: radius 10 gives 62. NaN, negative and tiny radii
// fail the comparison and give 1, so the callers' division by the count is valid.
int circleSamples(double radius)
{
    const double n = radius * kTwoPi;
    // A huge or non-finite radius is capped to keep the loop bounded.
    if (!(n >= 1.0))
        return 1;
    return n > 1.0e6 ? 1000000 : static_cast<int>(n);
}

} // namespace

void LineDrawer::drawCircle2(const _tpointd* centre, double radius, int colour)
{
    const int n = circleSamples(radius);
    const double da = kTwoPi / n;
    double a = 0.0;
    for (int i = 0; i <= n; ++i, a += da) {
        const double c = std::cos(a), s = std::sin(a);
        // Two rings 0.6 pixel apart thicken the outline.
        setPixel(centre->x + (radius - 0.3) * c, centre->y + (radius - 0.3) * s, colour);
        setPixel(centre->x + (radius + 0.3) * c, centre->y + (radius + 0.3) * s, colour);
    }
}

void LineDrawer::invertCircle(const _tpointd* centre, double radius)
{
    const int n = circleSamples(radius);
    const double da = kTwoPi / n;
    double a = 0.0;
    int px = -1, py = -1;
    for (int i = 0; i <= n; ++i, a += da) {
        const double x = centre->x + radius * std::cos(a) + 0.5;
        const double y = centre->y + radius * std::sin(a) + 0.5;
        // Converting a double outside the int range is undefined, so such samples, NaN included,
        // are skipped before the casts.
        if (!(x > -2.0e9 && x < 2.0e9 && y > -2.0e9 && y < 2.0e9))
            continue;
        const int ix = static_cast<int>(x), iy = static_cast<int>(y);
        // Neighbouring samples often land on the same pixel; a second XOR would undo the first.
        if (ix == px && iy == py)
            continue;
        px = ix;
        py = iy;
        if (ix >= 0 && iy >= 0 && ix < width() && iy < height())
            if (uint32_t* row = scanLine(iy))
                row[ix] ^= 0xFFFFFFu;
    }
}

// The base gets null pointers because the three overrides below replace each function that would
// read them.
LineDrawerQt::LineDrawerQt(QImage* image, bool antialias)
    : LineDrawer(nullptr, nullptr, nullptr, antialias), image_(image)
{
}

int LineDrawerQt::width() const
{
    // Another depth reports size 0, so the range checks in the base class turn drawing into a
    // no-op.
    return image_ && image_->depth() == 32 ? image_->width() : 0;
}

int LineDrawerQt::height() const
{
    return image_ && image_->depth() == 32 ? image_->height() : 0;
}

uint32_t* LineDrawerQt::scanLine(int y) const
{
    if (!image_ || image_->depth() != 32 || y < 0 || y >= image_->height())
        return nullptr;
    // Uses QImage's own row address, which accounts for its stride. The non-const scanLine
    // detaches an image whose data is shared, so other copies of the picture stay unchanged.
    return reinterpret_cast<uint32_t*>(image_->scanLine(y));
}

} // namespace orx
