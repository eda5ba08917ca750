/*
 * Works out which pixel rectangles of a target a source image can touch, so that callers need not
 * visit the rest. The constructor derives two half mappers, source to 3-D and 3-D to target, plus
 * view planes for rectilinear targets. boundingBox then picks one of three routes by target type:
 * mapping the outline directly, walking it in yaw and pitch, or building triangles that are
 * clipped in 3-D and projected. The routes rewrite the outline they are given, so it can serve for
 * one call only. They end in an integer box that is tested against the target and limited to it.
 */
#include "core/projection/clipping.h"

#include "core/projection/detail/mapping_math.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/image_distortion.h"

#include <algorithm>
#include <cmath>

namespace orx::OxRenderer {

namespace {

constexpr double kTwoPi = detail::kTwoPi;
constexpr double kHalfPi = detail::kHalfPi;

// Truncation towards zero of a value that may lie far outside the int range
// (points far off a view); the clamp keeps the cast defined.
int truncInt(double v)
{
    // Both limits fit a 32-bit int and leave room for the one-pixel growth added later. 12.9
    // becomes 12 and -0.7 becomes 0.
    return static_cast<int>(std::clamp(v, -1.0e9, 1.0e9));
}

struct IntBox {
    int minX, minY, maxX, maxY;

    // Boxes start inverted, minimum above maximum, so the first point may have to set both ends;
    // that is why these are separate tests and not else branches. A NaN coordinate fails each
    // comparison, so it leaves the box alone and never reaches the integer cast.
    void extend(double x, double y)
    {
        if (x < minX)
            minX = truncInt(x);
        if (x > maxX)
            maxX = truncInt(x);
        if (y < minY)
            minY = truncInt(y);
        if (y > maxY)
            maxY = truncInt(y);
    }
    bool rejected(const _trect& t) const
    {
        // Touching an edge still counts as overlap, since these rectangles include their right and
        // bottom. A box that no point has extended is refused here if its minimum was started
        // beyond the right or bottom edge.
        return minX > t.right || maxX < t.left || minY > t.bottom || maxY < t.top;
    }
    _trect limited(const _trect& t, int grow) const
    {
        return {std::max(minX - grow, t.left), std::max(minY - grow, t.top), std::min(maxX + grow, t.right),
                std::min(maxY + grow, t.bottom)};
    }
};

bool insideTarget(const _tVertex3D& v, const _trect& t)
{
    // A NaN projection fails these comparisons and so counts as outside.
    return t.left <= v.px && v.px < t.right && t.top <= v.py && v.py < t.bottom;
}

_t2DR position(const _tVertex3D& v)
{
    return {v.x, v.y, v.z};
}

// Some value lies below the line and another at or above it.
bool straddles(const double v[3], double line)
{
    const bool below = v[0] < line || v[1] < line || v[2] < line;
    const bool atOrAbove = v[0] >= line || v[1] >= line || v[2] >= line;
    return below && atOrAbove;
}

// Takes its argument by value, so the caller's description keeps its type while the copy has that
// half of the mapping switched off.
mappingTransform withType0(mappingTransform t)
{
    t.type = 0;
    return t;
}

} // namespace

Clipping::Clipping(const mappingTransform& source, const mappingTransform& target, bool wholeTarget)
    : mapper(false, source, target), wholeTarget(wholeTarget), toFrame_(false, source, withType0(target)),
      fromFrame_(false, withType0(source), target)
{
    // Other target types leave planes empty, and clipTriangle then hands its triangles back uncut.
    if (target.type != kRectilinear)
        return;
    const double W = target.width, H = target.height, s = target.scale;
    // Half the horizontal view angle. With W 1000 and s 500 it is atan(1), 45 degrees, which makes
    // the two side vectors below (0.707, 0, 0.707) and (-0.707, 0, 0.707), each at right angles to
    // one edge of the view.
    const double hh = std::atan(W / (2.0 * s));
    const double hv = VirtualCamera::hfov2vfov(2.0 * hh, W, H) / 2.0;
    const _t2DR origin{};
    // The near plane lies across the z axis at angle1, while the four side planes pass through the
    // origin, where the camera sits. All the vectors point into the view, so a positive distance
    // is the side that clipping keeps.
    planes.emplace_back(_t2DR{0.0, 0.0, 1.0}, _t2DR{0.0, 0.0, target.angle1});
    planes.emplace_back(_t2DR{std::cos(hh), 0.0, std::sin(hh)}, origin);
    planes.emplace_back(_t2DR{-std::cos(hh), 0.0, std::sin(hh)}, origin);
    planes.emplace_back(_t2DR{0.0, std::cos(hv), std::sin(hv)}, origin);
    planes.emplace_back(_t2DR{0.0, -std::cos(hv), std::sin(hv)}, origin);
}

bool Clipping::boundingBox(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects,
                           LineDrawer* drawer)
{
    if (wholeTarget) {
        rects.push_back(target);
        return true;
    }
    switch (mapper.dstTransform().type) {
    case 0:
    case kPlanar:
        return boundingBox_document(outline, target, rects, drawer);
    case kRectilinear:
        return boundingBox_recti(outline, target, rects, drawer);
    default:
        return boundingBox_angles(outline, target, rects);
    }
}

bool Clipping::boundingBox_angles(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects)
{
    // From here on the outline holds yaw in x and pitch in y instead of image pixels.
    for (_t2DR& p : outline) {
        toFrame_.transform(p);
        double yaw, pitch;
        Mapper::vectorAngles(p, yaw, pitch);
        p = {yaw, pitch, p.z};
    }
    struct Box {
        double minYaw = kTwoPi, minPitch = kHalfPi, maxYaw = 0.0, maxPitch = -kHalfPi;
        void extend(double yaw, double pitch)
        {
            minYaw = std::min(minYaw, yaw);
            maxYaw = std::max(maxYaw, yaw);
            extendPitch(pitch);
        }
        void extendPitch(double pitch)
        {
            minPitch = std::min(minPitch, pitch);
            maxPitch = std::max(maxPitch, pitch);
        }
    };
    Box boxes[2];
    // current selects the box on this side of the seam, and each crossing flips it. An outline
    // that never crosses leaves boxes[1] inverted, and the last loop skips it.
    int current = 0, crossings = 0, falling = 0, rising = 0;
    const size_t n = outline.size();
    for (size_t i = 0; i < n; ++i) {
        const _t2DR& a = outline[i];
        const _t2DR& b = outline[(i + 1) % n];
        // Only the start of the edge is added. Its end is added in the next round, by which time a
        // crossing has already switched to the other box.
        boxes[current].extend(a.x, a.y);
        // Neighbouring outline points are taken to be close together, so a jump of more than half
        // a turn means the edge went the short way across the seam.
        if (std::fabs(a.x - b.x) <= std::numbers::pi)
            continue;
        ++crossings;
        Box& was = boxes[current];
        current ^= 1;
        Box& other = boxes[current];
        double seamPitch;
        if (b.x > a.x) {
            // Leaves through yaw 0, comes back near 2pi.
            was.minYaw = 0.0;
            other.maxYaw = kTwoPi;
            const double d = a.x - (b.x - kTwoPi);
            // Interpolates the pitch where the edge meets the seam. With a at yaw 0.1 and b at 2pi
            // - 0.3, d is 0.4, so the seam lies a quarter of the way from a to b. When d is almost
            // zero both ends sit on the seam and a's pitch is used, which avoids the division.
            seamPitch = std::fabs(d) <= 1e-5 ? a.y : a.y - a.x * (a.y - b.y) / d;
            ++falling;
        } else {
            was.maxYaw = kTwoPi;
            other.minYaw = 0.0;
            const double d = b.x - (a.x - kTwoPi);
            seamPitch = std::fabs(d) <= 1e-5 ? b.y : b.y - b.x * (b.y - a.y) / d;
            ++rising;
        }
        // Both boxes get the seam pitch, otherwise each would stop at its last outline point and
        // miss the strip up to the seam.
        was.extendPitch(seamPitch);
        other.extendPitch(seamPitch);
    }
    if (crossings % 2 == 1) {
        // The outline encircles a pole: one box over all yaws, reaching it.
        Box& A = boxes[0];
        const Box& B = boxes[1];
        A.minYaw = std::min(A.minYaw, B.minYaw);
        A.maxYaw = std::max(A.maxYaw, B.maxYaw);
        A.minPitch = std::min(A.minPitch, B.minPitch);
        A.maxPitch = std::max(A.maxPitch, B.maxPitch);
        // The walking direction decides which pole is enclosed. Yaws of 0, 90, 180 and 270 degrees
        // cross once, on the way back to 0, with yaw rising, so the box is stretched down to -90
        // degrees. Reversing the order of the outline points would select the other pole.
        if (falling < rising)
            A.minPitch = -kHalfPi;
        else
            A.maxPitch = kHalfPi;
        // Its content is now part of A, so it is reset to the inverted state and yields no second
        // rectangle.
        boxes[1] = Box{};
    }
    bool appended = false;
    for (const Box& box : boxes) {
        if (!(box.maxYaw > box.minYaw && box.minPitch < box.maxPitch))
            continue;
        std::vector<_t2DR> corners;
        for (double pitch : {box.minPitch, box.maxPitch})
            for (double yaw : {box.minYaw, box.maxYaw}) {
                _t2DR p = Mapper::anglesToVector(yaw, pitch);
                fromFrame_.transform(p);
                corners.push_back(p);
            }
        // The call stands on the right of |= so that it runs for the second box too; a
        // short-circuiting || with appended first would drop that rectangle.
        appended |= boundingBoxOfPath(corners, target, rects);
    }
    return appended;
}

bool Clipping::boundingBoxOfPath(std::vector<_t2DR>& points, _trect& target, std::vector<_trect>& rects)
{
    IntBox box{target.right + 1, target.bottom + 1, -1, -1};
    for (const _t2DR& p : points)
        box.extend(p.x, p.y);
    if (box.rejected(target))
        return false;
    // The extra pixel covers the fraction lost by truncation: a right end at 12.9 is stored as 12
    // and grows to 13. At the target's border the growth is cut off again.
    rects.push_back(box.limited(target, 1));
    return true;
}

bool Clipping::boundingBox_document(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects,
                                    LineDrawer*)
{
    // The minimum starts one past the far edges and the maximum one before the near edges, so an
    // empty outline, or one lying wholly beyond one side, is rejected below.
    IntBox box{target.right + 1, target.bottom + 1, target.left - 1, target.top - 1};
    for (_t2DR& p : outline) {
        mapper.transform(p);
        box.extend(p.x, p.y);
    }
    if (box.rejected(target))
        return false;
    rects.push_back(box.limited(target, 0));
    return true;
}

bool Clipping::boundingBox_recti(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects,
                                 LineDrawer*)
{
    const mappingTransform& src = mapper.srcTransform();
    const OxRegistration::ImageDistortion* lens = src.lens;
    IntBox sbox{1 << 30, 1 << 30, -(1 << 30), -(1 << 30)};
    for (_t2DR& p : outline) {
        // The lens step is applied here, to the outline itself, so that the box is taken in
        // lens-corrected coordinates.
        if (lens)
            lens->applyDistortionAndLensType(&p.x, &p.y, src.scale, false, false);
        sbox.extend(p.x, p.y);
    }
    const double minX = sbox.minX, minY = sbox.minY, maxX = sbox.maxX, maxY = sbox.maxY;
    const double midX = (minX + maxX) / 2.0, midY = (minY + maxY) / 2.0;
    // The image centre goes through the same lens step as the outline, so it need not coincide
    // with the middle of the box.
    double cx = src.width / 2.0, cy = src.height / 2.0;
    if (lens)
        lens->applyDistortionAndLensType(&cx, &cy, src.scale, false, false);
    const double pts[9][2] = {{minX, minY}, {maxX, minY}, {maxX, maxY}, {minX, maxY}, {cx, cy},
                              {midX, minY}, {maxX, midY}, {midX, maxY}, {minX, midY}};

    mappingTransform noLens = src;
    // The nine points are already lens-corrected; leaving the lens in this copy would apply it a
    // second time.
    noLens.lens = nullptr;
    const Mapper toCamera(false, noLens, withType0(mapper.dstTransform()));
    _tVertex3D V[9];
    for (int k = 0; k < 9; ++k) {
        _t2DR p{pts[k][0], pts[k][1], 0.0};
        toCamera.transform(p);
        V[k].x = p.x;
        V[k].y = p.y;
        V[k].z = p.z;
        // transform overwrites p, so the 3-D position has to be saved before this call. Clipping
        // works on x, y, z and the target tests on px, py.
        V[k].visible = fromFrame_.transform(p);
        V[k].px = p.x;
        V[k].py = p.y;
        V[k].pz = p.z;
    }

    std::vector<_tTriangle> triangles;
    const bool fisheye = lens && (lens->getDistortionMode() == 3 || lens->getDistortionMode() == 4);
    // A rectilinear image stays flat in 3-D, so two triangles describe it exactly. Other images
    // bend, and the fan of eight follows them better through the centre and the side midpoints,
    // two triangles to each quarter.
    if (src.type == kRectilinear && !fisheye) {
        triangles.push_back({{V[0], V[1], V[2]}});
        triangles.push_back({{V[2], V[3], V[0]}});
    } else {
        static const int fan[8][3] = {{0, 5, 4}, {4, 8, 0}, {5, 1, 6}, {6, 4, 5},
                                      {4, 6, 2}, {2, 7, 4}, {8, 4, 7}, {7, 3, 8}};
        for (const auto& f : fan)
            triangles.push_back({{V[f[0]], V[f[1]], V[f[2]]}});
    }
    std::vector<_tTriangle> kept;
    for (const _tTriangle& t : triangles)
        culling(t, kept, target);
    if (kept.empty())
        return false;
    IntBox box{target.right, target.bottom, target.left, target.top};
    for (const _tTriangle& t : kept)
        for (const _tVertex3D& v : t.vertices)
            box.extend(v.px, v.py);
    if (box.rejected(target))
        return false;
    rects.push_back(box.limited(target, 1));
    return true;
}

void Clipping::culling(_tTriangle triangle, std::vector<_tTriangle>& out, _trect& target)
{
    const _tVertex3D* v = triangle.vertices;
    // One visible vertex is enough to go on, because clipping can still save the part in front of
    // the camera.
    if (!v[0].visible && !v[1].visible && !v[2].visible)
        return;
    int inside = 0;
    for (int k = 0; k < 3; ++k)
        inside += v[k].visible && insideTarget(v[k], target);
    // A triangle wholly inside needs no clipping, which spares the common case the plane tests and
    // the second projection.
    if (inside == 3) {
        out.push_back(triangle);
        return;
    }
    std::vector<_tTriangle> pieces;
    clipTriangle(triangle, pieces);
    for (_tTriangle& t : pieces) {
        // A piece can cover the target without having a vertex in it, so the straddling test gets
        // the last word.
        const bool anyInside = insideTarget(t.vertices[0], target) || insideTarget(t.vertices[1], target) ||
                               insideTarget(t.vertices[2], target);
        if (anyInside || testFaceAgainstViewport(t, target))
            out.push_back(t);
    }
}

bool Clipping::clipTriangle(_tTriangle& triangle, std::vector<_tTriangle>& out)
{
    std::vector<_tVertex3D> polygon(triangle.vertices, triangle.vertices + 3), next;
    bool clipped = false;
    for (Plane& plane : planes) {
        int above = 0, below = 0;
        for (const _tVertex3D& v : polygon) {
            // The tolerance keeps a vertex that merely touches a plane from causing a cut that
            // would leave a sliver. A polygon lying on one side passes on unchanged, whichever
            // side that is.
            const double d = plane.distance(position(v));
            above += d > 0.001;
            below += d < -0.001;
        }
        if (above && below) {
            next.clear();
            clipPointsToPlane(polygon, plane, next);
            // Each plane works on what the earlier planes left, so the polygon may gain a corner
            // at every cut.
            polygon.swap(next);
            clipped = true;
        }
    }
    if (!clipped) {
        out.push_back(triangle);
        return true;
    }
    // A triangle cut by planes stays convex, so a fan from its first corner covers it: four
    // corners give two triangles. Fewer than three corners give none.
    for (size_t i = 2; i < polygon.size(); ++i) {
        _tTriangle t{{polygon[0], polygon[i - 1], polygon[i]}};
        if (faceNormalLength(t) <= 1e-7)
            continue;
        // Cut points carry only a 3-D position, and their projection and visible flag are still at
        // the defaults. Projecting all three vertices again fills them in.
        for (_tVertex3D& v : t.vertices) {
            _t2DR p = position(v);
            v.visible = fromFrame_.transform(p);
            v.px = p.x;
            v.py = p.y;
            v.pz = p.z;
        }
        out.push_back(t);
    }
    return false;
}

void Clipping::clipPointsToPlane(std::vector<_tVertex3D>& polygon, Plane& plane, std::vector<_tVertex3D>& out)
{
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        const _tVertex3D& a = polygon[i];
        const _tVertex3D& b = polygon[(i + 1) % n];
        const double di = plane.distance(position(a)), dj = plane.distance(position(b));
        // The share of the edge from a to the plane: distances 3 and -1 give 3/4. For nearly equal
        // distances the division is avoided and the cut falls on a.
        const double t = std::fabs(di - dj) > 1e-4 ? di / (di - dj) : 0.0;
        _tVertex3D cut;
        cut.x = a.x + t * (b.x - a.x);
        cut.y = a.y + t * (b.y - a.y);
        cut.z = a.z + t * (b.z - a.z);
        // Each edge emits its end point, not its start, so no corner is stored twice in the plain
        // cases. With one vertex in front the three edges give a cut, nothing, then a cut and that
        // vertex: a triangle. With two in front the result has four corners.
        switch (compareDistances(di, dj)) {
        case 0:
            break;
        case 1:
            out.push_back(b);
            break;
        case 3:
            out.push_back(cut);
            break;
        default:
            out.push_back(cut);
            out.push_back(b);
            break;
        }
    }
}

bool Clipping::testFaceAgainstViewport(_tTriangle& triangle, _trect& target)
{
    const _tVertex3D* v = triangle.vertices;
    const double xs[3] = {v[0].px, v[1].px, v[2].px};
    const double ys[3] = {v[0].py, v[1].py, v[2].py};
    const bool SL = straddles(xs, target.left), SR = straddles(xs, target.right);
    const bool ST = straddles(ys, target.top), SB = straddles(ys, target.bottom);
    // Compares extents rather than true edges, so it may accept a triangle that only passes near a
    // corner. For a target from 0 to 100, the points (-10, 5), (5, -10) and (-10, -10) are
    // accepted although none of that triangle lies inside. The cost is a larger rectangle, not a
    // lost one.
    if ((SL || SR) && (ST || SB))
        return true;
    // A narrow triangle running through the target from above to below. Without a left or right
    // straddle all three vertices share the column of the first, so testing xs[0] is enough.
    if (!SL && !SR && target.left <= xs[0] && xs[0] < target.right && ST && SB)
        return true;
    return !ST && !SB && target.top <= ys[0] && ys[0] < target.bottom && SL && SR;
}

int Clipping::compareDistances(double a, double b)
{
    if (a < 0.0 && b < 0.0)
        return 0;
    if (a > 0.0 && b > 0.0)
        return 1;
    if (a > 0.0 && b < 0.0)
        return 3;
    return 2;
}

bool Clipping::intersectsPlane(std::vector<_tVertex3D>& vertices, Plane& plane, double margin)
{
    bool above = false, below = false;
    for (const _tVertex3D& v : vertices) {
        const double d = plane.distance(position(v));
        above |= d > margin;
        below |= d < -margin;
    }
    return above && below;
}

bool Clipping::clipLine(_tpointd* a, _tpointd* b, _trect& r)
{
    const double L = r.left, R = r.right, T = r.top, B = r.bottom;
    auto finite = [&]() {
        return std::isfinite(a->x) && std::isfinite(a->y) && std::isfinite(b->x) && std::isfinite(b->y);
    };
    auto outside = [&]() {
        return (a->x < L && b->x < L) || (a->y < T && b->y < T) || (a->x > R && b->x > R) ||
               (a->y > B && b->y > B);
    };
    if (!finite() || outside())
        return false;
    // A vertical segment needing an x clip lies wholly outside (refused above),
    // so the slopes below are only taken where they are finite.
    for (_tpointd* p : {a, b}) {
        if (p->x < L || p->x > R) {
            const double k = (b->y - a->y) / (b->x - a->x);
            const double edge = p->x < L ? L : R;
            // Moves the end along the line: from (-10, 0) to (10, 20) with L at 0, the slope is 1
            // and the first end becomes (0, 10). The second end can reuse the moved one, since it
            // is still on the same line.
            p->y += (edge - p->x) * k;
            p->x = edge;
        }
    }
    // A segment passing a corner may prove to be outside only after the x clip. This test also
    // removes horizontal segments above or below r, so the division by the y difference in the
    // next loop is never by zero.
    if (!finite() || outside())
        return false;
    for (_tpointd* p : {a, b}) {
        if (p->y < T || p->y > B) {
            const double m = (b->x - a->x) / (b->y - a->y);
            const double edge = p->y < T ? T : B;
            p->x += (edge - p->y) * m;
            p->y = edge;
        }
    }
    if (!finite())
        return false;
    const double dx = b->x - a->x, dy = b->y - a->y;
    // On false the ends may already have been moved, so the caller should not go on using them.
    return std::sqrt(dx * dx + dy * dy) >= 0.001;
}

double faceNormalLength(_tTriangle& t)
{
    const _tVertex3D& p0 = t.vertices[0];
    const _tVertex3D& p1 = t.vertices[1];
    const _tVertex3D& p2 = t.vertices[2];
    // Measured on the 3-D positions and not on the projection, so a triangle seen edge-on is still
    // a proper one.
    const double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
    const double vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
    const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Avoids dividing by a length near zero. clipTriangle compares with the same 1e-7, so the
    // triangles returned here are exactly those it drops.
    if (len <= 1e-7)
        return len;
    const double ax = nx / len, ay = ny / len, az = nz / len;
    return std::sqrt(ax * ax + ay * ay + az * az);
}

} // namespace orx::OxRenderer
