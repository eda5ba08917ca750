// The crop rectangle's edges and the size of the output a render of the crop
// produces.
//
// The crop is a rectangle that may be rotated. Its top edge (corner 0 to
// corner 1) gives the slope s; the top and bottom edges are lines
// y = s x + c, the left and right edges lines x + s y = k, so every edge move
// is the intersection of two such lines.
#include "core/document/panorama_base.h"

#include "core/document/detail/saturate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orx {
namespace {

// The render scale proposal keeps the output at or below this many pixels.
constexpr double kProposedPixelLimit = 100'000'000.0;

double dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

// A rounded side length of at least one pixel.
double side(double x0, double y0, double x1, double y1)
{
    return std::trunc(std::max(1.0, dist(x0, y0, x1, y1)) + 0.5);
}

int nonNegative(double v) { return std::max(0, detail::truncToInt(v)); }

} // namespace

int PanoramaBase::MoveCropLine(double d, int edge, _cornerstruct* q)
{
    if (!q || edge < 0 || edge > 3)
        return 0;
    if (q->x1 == q->x2)
        q->x2 += 1.0;
    const double s = (q->y2 - q->y1) / (q->x2 - q->x1);
    const double L = 1.0 + s * s;
    // The point where y = s x + c meets x + s y = k.
    auto meet = [&](double c, double k, double* x, double* y) {
        *x = (k - s * c) / L;
        *y = (c + s * k) / L;
    };
    const double top = q->y1 - s * q->x1;    // through corner 0
    const double bottom = q->y3 - s * q->x3; // through corner 2
    switch (edge) {
    case 0: {
        const double k = q->x4 + s * q->y4 + d;
        meet(top, k, &q->x1, &q->y1);
        meet(bottom, k, &q->x4, &q->y4);
        break;
    }
    case 1: {
        const double k = q->x3 + s * q->y3 + d;
        meet(top, k, &q->x2, &q->y2);
        meet(bottom, k, &q->x3, &q->y3);
        break;
    }
    case 2: {
        const double kLeft = q->x1 + s * q->y1, kRight = q->x2 + s * q->y2;
        meet(top + d, kLeft, &q->x1, &q->y1);
        meet(top + d, kRight, &q->x2, &q->y2);
        break;
    }
    case 3: {
        const double c = q->y4 - s * q->x4 + d;
        const double kLeft = q->x4 + s * q->y4, kRight = q->x3 + s * q->y3;
        meet(c, kLeft, &q->x4, &q->y4);
        meet(c, kRight, &q->x3, &q->y3);
        break;
    }
    }
    // An edge moved across its opposite: put the corners back in order. The
    // corners are compared as they are after the move, whichever edge moved.
    if (q->y1 >= q->y4) {
        std::swap(q->x1, q->x4);
        std::swap(q->y1, q->y4);
        std::swap(q->x2, q->x3);
        std::swap(q->y2, q->y3);
        return 2;
    }
    if (q->x1 >= q->x2) {
        std::swap(q->x1, q->x2);
        std::swap(q->y1, q->y2);
        std::swap(q->x4, q->x3);
        std::swap(q->y4, q->y3);
        return 1;
    }
    return 0;
}

bool PanoramaBase::CalcCroppedSize(int* width, int* height, int* border, _mapping* mapping)
{
    int w0, h0, b0;
    width = width ? width : &w0;
    height = height ? height : &h0;
    border = border ? border : &b0;
    *width = *height = *border = 0;
    if (crop_.x2 == 0.0 && crop_.x3 == 0.0)
        return false;

    // A panorama of several images is rendered with g extra rows (1/25 of the
    // crop height) above and below the crop; border reports them.
    _cornerstruct q = crop_;
    int g = 0;
    if (images_.size() > 1)
        g = detail::truncToInt(side(q.x1, q.y1, q.x4, q.y4)) / 25;
    MoveCropLine(-g, 2, &q);
    MoveCropLine(g, 3, &q);

    const double r = config_.renderScale, v = previewScale_;
    const double hgt = side(q.x1, q.y1, q.x4, q.y4);
    const double wid = side(q.x1, q.y1, q.x2, q.y2);
    const double b = r * g + 0.5;
    int w, h, bd;
    if (v > 0.0 && v < 1.0) {
        // Working pixels to full-size pixels.
        for (double* c : {&q.x1, &q.y1, &q.x2, &q.y2, &q.x3, &q.y3, &q.x4, &q.y4})
            *c /= v;
        h = nonNegative(std::trunc(hgt * r + 0.5) / v + 0.5);
        w = nonNegative(std::trunc(wid * r + 0.5) / v + 0.5);
        bd = nonNegative(std::trunc(b) / v + 0.5);
    } else {
        h = nonNegative(hgt * r + 0.5);
        w = nonNegative(wid * r + 0.5);
        bd = nonNegative(b);
    }
    *width = w;
    *height = h;
    *border = bd;
    if (mapping) {
        mapping->width = w;
        mapping->height = h;
        auto corner = [](double x, double y) { return tpoint{detail::truncToInt(x), detail::truncToInt(y)}; };
        mapping->corners[0] = corner(q.x1, q.y1);
        mapping->corners[1] = corner(q.x2, q.y2);
        mapping->corners[2] = corner(q.x4, q.y4);
        mapping->corners[3] = corner(q.x3, q.y3);
    }
    return true;
}

double PanoramaBase::proposeCropScale()
{
    const double saved = config_.renderScale;
    config_.renderScale = 1.0;
    int w = 0, h = 0, border = 0;
    CalcCroppedSize(&w, &h, &border, nullptr);
    config_.renderScale = saved;
    const double area = double(w) * (double(h) - 2.0 * double(border));
    return area > kProposedPixelLimit ? std::sqrt(kProposedPixelLimit / area) : 1.0;
}

} // namespace orx
