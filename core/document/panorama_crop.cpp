// The automatic crop of a single-row strip, the crop turn by a dragged
// corner, and the crop of one image by the crop quadrilateral. All in
// working-image pixels (strip coordinates: image position + corner), y down.
#include "core/document/panorama_base.h"

#include "core/document/detail/host.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx {

// In radians, because CalcCrop compares it directly with the tilt angle of the top edge.
const double PanoramaBase::max_crop_angle = M_PI / 180.0;

namespace {

constexpr double kPi = M_PI;

// The slope form cannot hold a vertical line, so callers make sure two points differ in x before
// they divide.
struct Line {
    double slope, c; // y = slope x + c
    double at(double x) const { return slope * x + c; }
};

Line through(double x, double y, double slope) { return {slope, y - slope * x}; }

// Foot of the perpendicular from (px, py) onto l.
void foot(const Line& l, double px, double py, double* x, double* y)
{
    // The divisor is at least 1, so no slope can cause a division by zero. For slope 1, c 0 and
    // the point (2, 0) it is 2, and the foot is (1, 1).
    const double u = 1.0 + l.slope * l.slope;
    *x = (px + l.slope * (py - l.c)) / u;
    *y = l.at(*x);
}

// Corners run clockwise from the top left: 1 top left, 2 top right, 3 bottom right, 4 bottom left.
// The result is the mean of the four.
_tpointd cropCentre(const _cornerstruct& q)
{
    const double topMid = (q.x1 + q.x2) / 2.0, bottomMid = (q.x4 + q.x3) / 2.0;
    const double leftMid = (q.y1 + q.y4) / 2.0, rightMid = (q.y2 + q.y3) / 2.0;
    return {(topMid + bottomMid) / 2.0, (leftMid + rightMid) / 2.0};
}

// The centre comes by value and stays fixed while the corners are overwritten one after another.
void rotateAll(_cornerstruct& q, _tpointd centre, double angle)
{
    double* c[4][2] = {{&q.x1, &q.y1}, {&q.x2, &q.y2}, {&q.x3, &q.y3}, {&q.x4, &q.y4}};
    for (auto& p : c) {
        const _tpointd r = PanoramaBase::rotatePoint({*p[0], *p[1]}, centre, angle);
        *p[0] = r.x;
        *p[1] = r.y;
    }
}

// Corner k of image p in strip coordinates: 0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left.
_tpointd corner(const PanoImage* p, int k)
{
    const _cornerstruct& c = p->srState.corners;
    const double xs[4] = {c.x1, c.x2, c.x3, c.x4};
    const double ys[4] = {c.y1, c.y2, c.y3, c.y4};
    return {p->srState.posX + xs[k], p->srState.posY + ys[k]};
}

// Largest amount by which a top corner lies below top (or a bottom corner
// above bottom), against the truncated line values, starting from start.
double topExcess(const std::vector<PanoImage*>& images, const Line& top, double start)
{
    // With a start of 0 the result cannot be negative. A line at 10.7 and a corner at y 14 give 14
    // - 10 = 4.
    double g = start;
    for (const PanoImage* p : images)
        for (int k : {0, 1}) {
            const _tpointd q = corner(p, k);
            g = std::max(g, q.y - std::trunc(top.at(q.x)));
        }
    return g;
}

double bottomExcess(const std::vector<PanoImage*>& images, const Line& bottom, double start)
{
    double h = start;
    for (const PanoImage* p : images)
        for (int k : {2, 3}) {
            const _tpointd q = corner(p, k);
            h = std::max(h, std::trunc(bottom.at(q.x)) - q.y);
        }
    return h;
}

} // namespace

// With y down, a positive angle turns clockwise on screen: (1, 0) about the origin by a quarter
// turn becomes (0, 1), which lies below.
_tpointd PanoramaBase::rotatePoint(_tpointd p, _tpointd centre, double angle)
{
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    const double c = std::cos(angle), s = std::sin(angle);
    return {dx * c - dy * s + centre.x, dx * s + dy * c + centre.y};
}

bool PanoramaBase::CalcCrop(bool is360)
{
    if (images_.empty())
        return false;
    if (images_.size() == 1) {
        // A single image hands over its own corners without posX and posY, so the crop is then in
        // that image's pixels.
        crop_ = images_[0]->srState.corners;
        return true;
    }
    if (is360)
        return CalcCrop360();

    const PanoImage* first = images_.front();
    const PanoImage* last = images_.back();
    const _tpointd tl = corner(first, 0), bl = corner(first, 3);
    _tpointd tr = corner(last, 1);
    const _tpointd br = corner(last, 2);
    // Only the divisor of the slope needs this shift; q.x2 is read again from the image below and
    // does not contain it.
    if (tr.x == tl.x)
        tr.x += 1.0;
    // Both lines share the slope of the outer top corners, which keeps top and bottom parallel.
    // From (0, 10) to (1000, 30) it is 0.02.
    const double f = (tr.y - tl.y) / (tr.x - tl.x);
    const Line top = through(tl.x, tl.y, f), bottom = through(bl.x, bl.y, f);
    const double g = topExcess(images_, top, 0.0);
    const double h = bottomExcess(images_, bottom, 0.0);

    _cornerstruct q;
    q.x1 = tl.x;
    q.y1 = tl.y;
    q.x4 = bl.x;
    q.y4 = bl.y;
    q.x2 = corner(last, 1).x;
    q.y2 = top.at(q.x2);
    q.x3 = br.x;
    q.y3 = bottom.at(q.x3);
    // Edges perpendicular to the lines, keeping the inner corner of each side.
    if (f < 0) {
        // A negative slope rises to the right, so the perpendicular from the top left meets the
        // bottom line further right. With slope -0.1, top left (0, 0) and bottom left (0, 100),
        // the new bottom left is about (9.9, 99.0), inside the old edge. The right edge moves
        // inwards in the same way, from its bottom corner.
        foot(bottom, q.x1, q.y1, &q.x4, &q.y4);
        foot(top, q.x3, q.y3, &q.x2, &q.y2);
    } else {
        foot(top, q.x4, q.y4, &q.x1, &q.y1);
        foot(bottom, q.x2, q.y2, &q.x3, &q.y3);
    }
    if (g > 0)
        MoveCropLine(g, 2, &q);
    if (h > 0)
        MoveCropLine(-h, 3, &q);

    // A strip that climbs or falls keeps a tilt of exactly one degree.
    const double a = getAngle({q.x2, q.y2}, {q.x1, q.y1});
    // Angles just below a full turn count as small tilts the other way. At 3 degrees the turn is 1
    // - 3 = -2; at 357 it is (360 - 357) - 1 = 2, which leads to 359.
    if (a > max_crop_angle && a < 2.0 * kPi - max_crop_angle) {
        const double turn = a > kPi ? (2.0 * kPi - a) - max_crop_angle : max_crop_angle - a;
        rotateAll(q, cropCentre(q), turn);
        const double dx = q.x2 - q.x1;
        const double s = dx == 0.0 ? 0.0 : (q.y2 - q.y1) / dx;
        // The turn has changed both lines, so the excess is measured afresh with the slope of the
        // turned corners.
        const double top2 = topExcess(images_, through(q.x1, q.y1, s), -1000.0);
        const double bottom2 = bottomExcess(images_, through(q.x4, q.y4, s), -1000.0);
        if (top2 > 0)
            MoveCropLine(top2, 2, &q);
        if (bottom2 > 0)
            MoveCropLine(-bottom2, 3, &q);
    }
    crop_ = q;
    return true;
}

// The side edges go through the middles of the first and last image instead of their outer
// borders, and the slope is that of the line joining these middles.
bool PanoramaBase::CalcCrop360()
{
    if (images_.size() < 2)
        return false;
    const PanoImage* first = images_.front();
    const PanoImage* last = images_.back();
    const auto centreOf = [](const PanoImage* p) {
        const _SRImgState& s = p->srState;
        // The middle is that of the width with both cropped margins added back. With posX 100,
        // cropLeft 20, width 400 and cropRight 40 it is 100 + 230 - 20 = 310.
        return _tpointd{double(s.posX + (s.cropLeft + p->width + s.cropRight) / 2 - s.cropLeft),
                        double(s.posY + p->height / 2)};
    };
    const _tpointd c1 = centreOf(first);
    _tpointd c2 = centreOf(last);
    if (c2.x == c1.x)
        c2.x += 1.0;
    const double s = (c2.y - c1.y) / (c2.x - c1.x);
    const _cornerstruct& a = first->srState.corners;
    const _cornerstruct& b = last->srState.corners;
    _cornerstruct q;
    if (s != 0.0) {
        const double angle = std::atan(s), sn = std::sin(angle), cs = std::cos(angle);
        const double h1 = first->height / 2, h2 = last->height / 2;
        // Each corner is set off from the image middle at right angles to the joining line, by the
        // distance the image's own corner has from half its height. With h1 100 and a.y1 10 that
        // is 90 pixels.
        q.x1 = c1.x + sn * (h1 - a.y1);
        q.y1 = c1.y - (h1 - a.y1) * cs;
        q.x4 = c1.x - sn * (a.y4 - h1);
        q.y4 = c1.y + (a.y4 - h1) * cs;
        q.x2 = c2.x + sn * (h2 - b.y2);
        q.y2 = c2.y - (h2 - b.y2) * cs;
        q.x3 = c2.x - sn * (b.y3 - h2);
        q.y3 = c2.y + (b.y3 - h2) * cs;
    } else {
        q.x1 = c1.x;
        q.y1 = first->srState.posY + a.y1;
        q.x4 = c1.x;
        q.y4 = first->srState.posY + a.y4;
        q.x2 = c2.x;
        q.y2 = last->srState.posY + b.y2;
        q.x3 = c2.x;
        q.y3 = last->srState.posY + b.y3;
    }
    const Line top = through(q.x1, q.y1, s), bottom = through(q.x4, q.y4, s);
    double v = 0.0, w = 0.0;
    for (size_t i = 0; i < images_.size(); ++i) {
        const PanoImage* p = images_[i];
        // The left corners of the first image lie outside the crop, which begins at that image's
        // middle, so they must not push the lines inwards. The right corners of the last image are
        // left out below for the same reason.
        if (i > 0) {
            const _tpointd t = corner(p, 0);
            v = std::max(v, t.y - std::trunc(top.at(t.x)));
        }
        const _tpointd t = corner(p, 1);
        v = std::max(v, t.y - std::trunc(top.at(t.x)));
        const _tpointd bl = corner(p, 3);
        w = std::max(w, std::trunc(bottom.at(bl.x)) - bl.y);
        if (i + 1 < images_.size()) {
            const _tpointd br = corner(p, 2);
            w = std::max(w, std::trunc(bottom.at(br.x)) - br.y);
        }
    }
    if (v > 0)
        MoveCropLine(v, 2, &q);
    if (w > 0)
        MoveCropLine(-w, 3, &q);
    crop_ = q;
    seamShift_ = 0;
    return true;
}

// The code names the dragged corner, and (x, y) is the point it is pulled towards. Only the
// direction from the crop centre counts, so the crop keeps its size. Any other code leaves it
// unchanged.
void PanoramaBase::RotateCropPts(int code, int x, int y)
{
    _tpointd dragged;
    switch (code) {
    case 4: dragged = {crop_.x1, crop_.y1}; break;
    case 5: dragged = {crop_.x4, crop_.y4}; break;
    case 6: dragged = {crop_.x2, crop_.y2}; break;
    case 7: dragged = {crop_.x3, crop_.y3}; break;
    default: return;
    }
    const _tpointd c = cropCentre(crop_);
    const double a1 = getAngle({double(x), double(y)}, c);
    const double a2 = getAngle(dragged, c);
    double delta = a1 - a2;
    const double a3 = getAngle({crop_.x2, crop_.y2}, {crop_.x1, crop_.y1});
    // These are 67.5 and 292.5 degrees, the latter being a tilt of 67.5 the other way. With the
    // top edge at 60 and a turn of 20, the sum 80 lies between them and the turn is cut to 7.5.
    const double lo = 3.0 * kPi / 8.0, hi = 13.0 * kPi / 8.0;
    if (a3 + delta > lo && a3 + delta < hi)
        delta = (delta > 0 ? lo : hi) - a3;
    rotateAll(crop_, c, delta);
}

bool PanoramaBase::SingleCrop(bool showProgress, bool recordHistory, bool alsoThumbnail)
{
    // Right corners that both have x 0 are taken as no crop being set.
    if (images_.empty() || !images_[0] || (crop_.x2 == 0.0 && crop_.x3 == 0.0))
        return false;
    const auto progress = [](int done, int total) { detail::hostSetProgress(done, total); };
    if (showProgress)
        detail::hostSetStatus(detail::tr("Zuschneiden"));
    const _cornerstruct& q = crop_;
    _mapping m;
    // The target size comes from the lengths of the top and left edges, rounded and at least 1. A
    // top edge from (0, 0) to (400, 30) gives 401.
    m.width = int(std::max(1.0, std::hypot(q.x2 - q.x1, q.y2 - q.y1)) + 0.5);
    m.height = int(std::max(1.0, std::hypot(q.x4 - q.x1, q.y4 - q.y1)) + 0.5);
    // The mapping wants the corners row by row, so bottom left comes before bottom right, unlike
    // the clockwise order of the crop.
    m.corners[0] = {int(q.x1), int(q.y1)};
    m.corners[1] = {int(q.x2), int(q.y2)};
    m.corners[2] = {int(q.x4), int(q.y4)};
    m.corners[3] = {int(q.x3), int(q.y3)};
    PanoImage* img = images_[0];
    // Read before the crop, since the thumbnail factors below must relate to the size the image
    // had until then.
    const double iw = img->width, ih = img->height;
    const std::string tmp = cropTmpPath();
    if (!img->textur_crop_tempfile(&m, tmp.c_str(), tInterpolationMode(1), 0, 100,
                                   showProgress ? +progress : nullptr)) {
        SizeUpdate();
        return false; // image and thumbnail stay as they were
    }
    // Recorded only after the crop has succeeded. The record is the type in 4 bytes followed by
    // the fixed-point corners, which must fit in the remaining 32. The history keeps the raw
    // pointer, so it must not be freed here.
    if (recordHistory) {
        _cornerstruct c = crop_;
        _fixedcornerstruct f;
        PanoImage::cs2fcs(&c, &f);
        char* rec = new char[36];
        const int32_t type = kHistCrop;
        std::memcpy(rec, &type, 4);
        std::memcpy(rec + 4, &f, sizeof f);
        img->history.push_back(rec);
    }
    if (alsoThumbnail && !thumbnails_.empty() && thumbnails_[0] && iw > 0 && ih > 0) {
        PanoImage* t = thumbnails_[0];
        // The factors carry the crop over to the thumbnail's scale: at widths 400 and 4000, a
        // corner at x 505 lands at 50.
        const double fx = t->width / iw, fy = t->height / ih;
        _mapping tm;
        tm.width = int(std::max(1.0, m.width * fx) + 0.5);
        tm.height = int(std::max(1.0, m.height * fy) + 0.5);
        for (int k = 0; k < 4; ++k)
            tm.corners[k] = {int(m.corners[k].x * fx), int(m.corners[k].y * fy)};
        t->textur_crop_tempfile(&tm, tmp.c_str(), tInterpolationMode(1), 0, 100, nullptr);
    }
    SizeUpdate();
    return true;
}

// Runs the member version on a given image by lending it the image lists, which are swapped back
// whether or not the crop succeeds. crop_ keeps the corners passed in.
bool PanoramaBase::SingleCrop(PanoImage* image, PanoImage* thumbnail, _fixedcornerstruct* corners)
{
    if (!image || !corners)
        return false;
    std::vector<PanoImage*> keptImages, keptThumbs;
    keptImages.swap(images_);
    keptThumbs.swap(thumbnails_);
    images_.assign(1, image);
    // Without a thumbnail the list stays empty after the swap, and the last argument below skips
    // that step.
    if (thumbnail)
        thumbnails_.assign(1, thumbnail);
    PanoImage::fcs2cs(&crop_, corners);
    const bool ok = SingleCrop(true, true, thumbnail != nullptr);
    images_.swap(keptImages);
    thumbnails_.swap(keptThumbs);
    return ok;
}

} // namespace orx
