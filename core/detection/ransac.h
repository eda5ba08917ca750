#pragma once
// RANSAC separation of the correct control points of one image pair
// (Fischler & Bolles 1981). Two models: a two-point similarity mapping image B
// onto image A, and a four-point homography (normalised DLT, Hartley &
// Zisserman alg. 4.2) mapping A onto B. Samples come from orx::rand_r seeded
// with the test count, so every call on equal input gives equal results,
// whatever thread runs it. One object per pass, used by one thread.

#include "core/detection/control_points.h"

#include <tnt/tnt_array2d.h>

namespace orx::OxMatching {

// Control point with lens-corrected positions, followed by the originals.
struct _ControlPointPairExtended {
    _ControlPointPair p;
    double xA0 = 0.0, yA0 = 0.0, xB0 = 0.0, yB0 = 0.0;
};
static_assert(sizeof(_ControlPointPairExtended) == 104, "extended record must be 104 bytes");

class Ransac {
public:
    // output has room for testCount records; test and sample set may be the
    // same array. width and height bound the overlap test: image A's size for
    // the two-point model, image B's for the four-point one.
    Ransac(const _ControlPointPair* testSet, int testCount, const _ControlPointPair* sampleSet, int sampleCount,
           _ControlPointPair* output, int* inlierCountOut, int* overlapCountOut, int width, int height,
           bool fourPoint);
    virtual ~Ransac();
    Ransac(const Ransac&) = delete;
    Ransac& operator=(const Ransac&) = delete;

    // maxDistance in pixels, maxAngle in radians. Lens models and focal
    // lengths (pixels) are used only when both models are given.
    void execute(int iterations, int minInliers, double maxDistance, double maxAngle, double maxScale,
                 double maxPerspective, const OxRegistration::ImageDistortion* lensA,
                 const OxRegistration::ImageDistortion* lensB, double focalA, double focalB);

    static double angleDelta(double a, double b);
    static double wrap(double a);
    static void getLengthNAngle(double x0, double y0, double x1, double y1, double* length, double* angle);

    const double* bestModel() const { return bestModel_; }
    int bestInlierCount() const { return bestCount_; }

private:
    void randomSelectSubset();
    void applyDistortion(const _ControlPointPair& in, _ControlPointPairExtended* out) const;
    static bool containsPair(const _ControlPointPair& p, const _ControlPointPairExtended* set, int n);
    bool instantiateAffineModel(double maxScale);
    bool instantiateProjectiveModel(double maxAngle, double maxPerspective);
    bool fitsAffineModel(const _ControlPointPairExtended& p, double* error) const;
    bool fitsProjectiveModel(const _ControlPointPairExtended& p, double maxPerspective, double* error) const;
    bool isInOverlapAffine(const _ControlPointPairExtended& p) const;
    bool isInOverlapProjective(const _ControlPointPairExtended& p) const;

    bool fourPoint_;
    TNT::Array2D<double> A_;
    TNT::Array2D<double> V_;
    uint32_t seed_ = 0;
    double model_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double modelAngle_ = 0.0;
    double maxDistance_ = 0.0, maxAngle_ = 0.0;
    int bestCount_ = 0;
    double bestMean_ = 1e7;
    double bestModel_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const _ControlPointPair* testSet_;
    int testCount_;
    const _ControlPointPair* sampleSet_;
    int sampleCount_;
    _ControlPointPairExtended* sample_;
    int sampleSize_ = 0;
    _ControlPointPairExtended* inlierBuf_;
    int* inlierCountOut_;
    int* overlapCountOut_;
    _ControlPointPair* output_;
    int width_, height_;
    const OxRegistration::ImageDistortion* lensA_ = nullptr;
    const OxRegistration::ImageDistortion* lensB_ = nullptr;
    double focalA_ = 1.0, focalB_ = 1.0;
};

} // namespace orx::OxMatching
