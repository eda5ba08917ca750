#pragma once
// Target rectangles that a source image may cover.
//
// Given an image outline (points along its border in image pixels), the
// image's forward description (image pixels to world) and a target
// description (world to target pixels), Clipping appends the one or two
// integer rectangles of the target that contain the projected image, limited
// to the target rectangle:
// - rectilinear targets (type 1): the image is cut into triangles clipped
//   against the target's view pyramid, so images reaching behind the camera
//   get correct bounds;
// - flat targets (types 0 and 512): the outline is mapped point by point;
// - every other target: the outline is walked in yaw and pitch; crossing the
//   0/360 degree seam gives two rectangles, encircling a pole one full-width
//   rectangle that reaches the pole.
//
// Rectangles are right and bottom inclusive here (the callers' rectangle
// (0, 0, w, h) bounds them); a point is inside when left <= x < right and
// top <= y < bottom.
//
// One Clipping serves one request; it holds no shared state, so each thread
// builds its own. boundingBox changes the outline in place (see each method).

#include "core/image/geometry.h"
#include "core/projection/mapper.h"

#include <vector>

namespace orx {

class LineDrawer;

struct _tVertex3D {
    double x = 0.0, y = 0.0, z = 0.0;    // position in the frame the source maps into
    double px = 0.0, py = 0.0, pz = 0.0; // projected into the target
    bool visible = false;                // the target step accepted the position
};

struct _tTriangle {
    _tVertex3D vertices[3];
};

} // namespace orx

namespace orx::OxRenderer {

class Clipping {
public:
    static const int samplesPerSide = 32;

    // wholeTarget: every image covers the whole target rectangle.
    Clipping(const mappingTransform& source, const mappingTransform& target, bool wholeTarget);

    // Appends 0, 1 or 2 rectangles; true when at least one was appended.
    // drawer is accepted for the outline overlay of the previews and may be
    // null; this build draws nothing through it.
    bool boundingBox(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects, LineDrawer* drawer);
    bool boundingBox_recti(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects,
                           LineDrawer* drawer);
    bool boundingBox_document(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects,
                              LineDrawer* drawer);
    // Integer box of the points grown by one pixel and limited to the target.
    static bool boundingBoxOfPath(std::vector<_t2DR>& points, _trect& target, std::vector<_trect>& rects);

    void culling(_tTriangle triangle, std::vector<_tTriangle>& out, _trect& target);
    // Appends the triangle unchanged and returns true when no plane cuts it;
    // otherwise appends its clipped pieces (projected) and returns false.
    bool clipTriangle(_tTriangle& triangle, std::vector<_tTriangle>& out);
    // One Sutherland-Hodgman step.
    void clipPointsToPlane(std::vector<_tVertex3D>& polygon, Plane& plane, std::vector<_tVertex3D>& out);
    static bool testFaceAgainstViewport(_tTriangle& triangle, _trect& target);

    // 0 both negative, 1 both positive, 3 a positive and b negative, 2 otherwise.
    static int compareDistances(double a, double b);
    // At least one vertex more than margin above and one more than margin below.
    static bool intersectsPlane(std::vector<_tVertex3D>& vertices, Plane& plane, double margin);
    // Clips a segment to r (ends moved onto the bounds); false when less than
    // 0.001 is left.
    static bool clipLine(_tpointd* a, _tpointd* b, _trect& r);

    std::vector<Plane> planes;
    Mapper mapper;
    bool wholeTarget = false;

private:
    bool boundingBox_angles(std::vector<_t2DR>& outline, _trect& target, std::vector<_trect>& rects);
    // mapper with the target step off (source pixels to 3-D positions).
    Mapper toFrame_;
    // mapper with the source step off (3-D positions to target pixels).
    Mapper fromFrame_;
};

// Length of a triangle's normal after normalisation: 1 for a proper
// triangle, the raw length when that is at most 1e-7.
double faceNormalLength(_tTriangle& triangle);

} // namespace orx::OxRenderer
