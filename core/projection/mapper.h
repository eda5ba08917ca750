#pragma once
// Point mapping between two projection descriptions through a 3-D direction.
//
// A Mapper holds four descriptions: a forward pair (source -> destination)
// used by transform(), and an inverse pair used by inverseTransform(), which
// maps a destination pixel back to a source pixel. Renders and hit tests use
// the inverse pair; outlines, covered rectangles and corner directions use
// the forward pair.
//
// Results: an inverse result of x = y = -1 with a negative third value (or
// false) means "no source position". The third value of a valid inverse
// result is the distance from the source centre in pixels (the lens model's
// radius when there is one, 0 for panorama sources).
//
// Thread safety: the Mapper owns nothing and allocates nothing. It is written
// only while descriptions are set; any number of threads may then map with it
// at once, each writing its own _t2DR array.

#include "core/projection/mapping_transform.h"

#include <vector>

namespace orx::OxRenderer {

// Plane a x + b y + c z + d = 0.
struct Plane {
    double a = 0.0, b = 0.0, c = 0.0, d = 0.0;

    Plane() = default;
    Plane(_t2DR normal, _t2DR point)
        : a(normal.x), b(normal.y), c(normal.z), d(-(normal.x * point.x + normal.y * point.y + normal.z * point.z))
    {
    }
    // Signed distance for a unit normal.
    double distance(const _t2DR& p) const { return a * p.x + b * p.y + c * p.z + d; }
    double vertDistance(const _t2DR& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

// Sines and cosines of the column yaws of a cylindrical or spherical inverse
// destination, kept between the rows of a tile by
// Mapper::inverseTransformExactLine. Owned by one thread.
struct ColumnYaws {
    double yawLeft = 0.0, halfXStep = 0.0, xStep = 0.0;
    int x0 = 0, x1 = 0;
    std::vector<double> sinYaw, cosYaw; // index x - x0
};

class Mapper {
public:
    // View limits: yaw minimum, yaw maximum, pitch minimum, pitch maximum.
    static const double maxCylindricalViewRad[4];
    static const double maxSphericalViewDeg[4];
    static const double maxCylindricalViewDeg[4];
    static const double maxSphericalViewRad[4];

    Mapper() = default;
    // inverse true: a is the inverse source and b the inverse destination (a
    // pixel of b maps back to a pixel of a); false: a is the forward source
    // and b the forward destination. The other pair stays default.
    Mapper(bool inverse, const mappingTransform& a, const mappingTransform& b);
    Mapper(const Mapper&) = default;
    Mapper& operator=(const Mapper&) = default;
    // Copies the four descriptions and recomputes their derived values.
    explicit Mapper(const Mapper* other);
    virtual ~Mapper() = default;

    void setSrcTransform(const mappingTransform& t);
    void setDstTransform(const mappingTransform& t);
    void setInverseSrcTransform(const mappingTransform& t);
    void setInverseDstTransform(const mappingTransform& t);
    // Computes the derived values of t in place for the role given.
    static void update(mappingTransform& t, bool unused, bool sourceRole);

    // Forward mapping in place. For a rectilinear destination the result is
    // false when the depth lies outside [angle1, angle2] (the position is
    // still computed) or the lens model rejects the point (x becomes -1).
    bool transform(_t2DR& p) const;
    // Inverse mapping of a destination pixel in place; false and
    // (-1, -1, negative) when there is no source position.
    bool inverseTransform(_t2DR& p) const;
    // Inverse mapping of the pixels (x, y), x = x0, x0 + step, ... below x1;
    // the result for x goes to line[x] (indexed by absolute x). With a step
    // of 2 or more, skipped entries get third value -1. A step below 1 is
    // taken as 1.
    void inverseTransformLine(_t2DR* line, int x0, int x1, int step, int y) const;
    // line[x] = inverseTransform((x, y)) for x0 <= x < x1, bit for bit; a
    // cylindrical or spherical destination takes its row angle once per line
    // and its column angles from yaws (refilled when the range or the
    // destination differs), so that the rows of a tile share them.
    void inverseTransformExactLine(_t2DR* line, int x0, int x1, int y, ColumnYaws& yaws) const;
    // Forward counterpart: line[x] = transform((x, y, 0)).
    void transformLine(_t2DR* line, int x0, int x1, int step, int y) const;

    // (sin yaw cos pitch, -sin pitch, cos yaw cos pitch).
    static _t2DR anglesToVector(double yaw, double pitch);
    // Yaw in [0, 2pi) and elevation of a direction; a vertical direction gets
    // yaw pi/2 and elevation -+pi/2.
    static void vectorAngles(const _t2DR& v, double& yaw, double& pitch);
    static void vectorAngles(const tP4D& v, double& yaw, double& pitch);

    const mappingTransform& srcTransform() const { return fwdSrc_; }
    const mappingTransform& dstTransform() const { return fwdDst_; }
    const mappingTransform& inverseSrcTransform() const { return invSrc_; }
    const mappingTransform& inverseDstTransform() const { return invDst_; }

private:
    // The two halves of inverseTransform: destination pixel to direction
    // (false: no direction), and direction to source pixel.
    bool inverseDirection(const _t2DR& p, double& X, double& Y, double& Z, double& W) const;
    bool inverseSourcePixel(double X, double Y, double Z, double W, _t2DR& p) const;

    mappingTransform fwdSrc_;
    mappingTransform fwdDst_;
    mappingTransform invSrc_;
    mappingTransform invDst_;
};

} // namespace orx::OxRenderer
