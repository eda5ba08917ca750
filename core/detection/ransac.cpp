/*
 * Splits point pairs into those that agree with one geometric model and those that do not. execute
 * runs up to a given number of rounds: randomSelectSubset fills sample_, one of the two
 * instantiate methods turns it into model_ and modelAngle_, and the matching fits and isInOverlap
 * methods sort the test pairs into inliers, misses inside the overlap and the rest. These steps
 * pass their results through member fields, so their order is fixed. A better round overwrites the
 * caller's output at once, so after the loop it holds the best one. Positions are compared after
 * lens correction but returned uncorrected.
 */
#include "core/detection/ransac.h"

#include "core/image/random.h"
#include "core/registration/image_distortion.h"

#include <jama/jama_svd.h>

#include <algorithm>
#include <cmath>

namespace orx::OxMatching {

namespace {
constexpr double kPi = 3.14159265358979323846;
}

// The object keeps the caller's pointers without copying the arrays, so both sets, the output and
// the two counters must outlive its use. Only sample_ and inlierBuf_ belong to it. execute writes
// the counters without a null test, so neither may be null. Negative set sizes are taken as 0.
Ransac::Ransac(const _ControlPointPair* testSet, int testCount, const _ControlPointPair* sampleSet,
               int sampleCount, _ControlPointPair* output, int* inlierCountOut, int* overlapCountOut, int width,
               int height, bool fourPoint)
    : fourPoint_(fourPoint), A_(9, 9, 0.0), V_(9, 9, 0.0), testSet_(testSet), testCount_(std::max(0, testCount)),
      sampleSet_(sampleSet), sampleCount_(std::max(0, sampleCount)), inlierCountOut_(inlierCountOut),
      overlapCountOut_(overlapCountOut), output_(output), width_(width), height_(height)
{
    // The sample occupies the start of the inlier buffer, so both need room
    // for at least one sample besides the test set.
    const int room = std::max(testCount_, 4) + 4;
    sample_ = new _ControlPointPairExtended[room];
    // Worst case: four sample pairs that do not recur in the test set, plus testCount_ inliers,
    // which makes testCount_ + 4 entries.
    inlierBuf_ = new _ControlPointPairExtended[room];
}

Ransac::~Ransac()
{
    delete[] sample_;
    delete[] inlierBuf_;
}

// At most one full turn is added or removed, so the input must lie within -3 pi..3 pi. The
// difference of two angles that are each in -pi..pi does: 3.0 - (-3.0) = 6.0 becomes about -0.28.
double Ransac::wrap(double a)
{
    if (a > kPi)
        a -= 2 * kPi;
    if (a < -kPi)
        a += 2 * kPi;
    return a;
}

double Ransac::angleDelta(double a, double b) { return wrap(a - b); }

void Ransac::getLengthNAngle(double x0, double y0, double x1, double y1, double* length, double* angle)
{
    const double dx = x1 - x0, dy = y1 - y0;
    *length = std::sqrt(dx * dx + dy * dy);
    *angle = std::atan2(dy, dx);
}

// out->p carries the positions the models work on, while the four extra fields keep the originals,
// which containsPair compares and execute returns. Without both lens models the two sets of
// positions are equal.
void Ransac::applyDistortion(const _ControlPointPair& in, _ControlPointPairExtended* out) const
{
    out->p = in;
    out->xA0 = in.xA;
    out->yA0 = in.yA;
    out->xB0 = in.xB;
    out->yB0 = in.yB;
    if (lensA_ && lensB_) {
        lensA_->applyDistortionAndLensType(&out->p.xA, &out->p.yA, focalA_, false, false);
        lensB_->applyDistortionAndLensType(&out->p.xB, &out->p.yB, focalB_, false, false);
    }
}

bool Ransac::containsPair(const _ControlPointPair& p, const _ControlPointPairExtended* set, int n)
{
    // Exact comparison of doubles works because xA0 to yB0 are plain copies of the input.
    // Comparing with set[i].p instead would fail once lens correction has moved the points.
    for (int i = 0; i < n; ++i)
        if (set[i].xA0 == p.xA && set[i].yA0 == p.yA && set[i].xB0 == p.xB && set[i].yB0 == p.yB)
            return true;
    return false;
}

void Ransac::randomSelectSubset()
{
    const int size = fourPoint_ ? 4 : 2;
    sampleSize_ = 0;
    // Too few pairs leave sampleSize_ at 0, which makes execute stop.
    if (sampleCount_ < size)
        return;
    for (int slot = 0; slot < size; ++slot) {
        int index = orx::rand_r(&seed_) % sampleCount_;
        // A pair already in the sample is drawn again, at most 20 times per slot for two points
        // and 40 for four. The limit ends the loop when the set holds fewer different pairs than
        // slots; the repeat is then kept.
        for (int redraw = 0; redraw < 10 * size && containsPair(sampleSet_[index], sample_, slot); ++redraw)
            index = orx::rand_r(&seed_) % sampleCount_;
        applyDistortion(sampleSet_[index], &sample_[slot]);
    }
    sampleSize_ = size;
}

// Compares the segment between the two sample points in both images: the ratio of lengths gives
// the scale, the difference of directions the rotation, and the first pair the shift. False means
// that the scale is out of range; a degenerate sample still gives true.
bool Ransac::instantiateAffineModel(double maxScale)
{
    static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::copy(identity, identity + 9, model_);
    double la = 0, aa = 0, lb = 0, ab = 0;
    if (sampleSize_ >= 2) {
        const _ControlPointPair& p0 = sample_[0].p;
        const _ControlPointPair& p1 = sample_[1].p;
        getLengthNAngle(p0.xA, p0.yA, p1.xA, p1.yA, &la, &aa);
        getLengthNAngle(p0.xB, p0.yB, p1.xB, p1.yB, &lb, &ab);
    }
    if (sampleSize_ < 2 || la < 0.1 || lb < 0.1) {
        // Degenerate sample: the identity, whose own rotation is 0, so the
        // features must agree in orientation as they stand.
        modelAngle_ = 0.0;
        return true;
    }
    // With A points (0,0), (2,0) and B points (0,0), (0,1), s = 2 and theta = -pi/2, so c = 0 and
    // sn = -2, and B's (0,1) lands on A's (2,0).
    const double s = la / lb;
    const double theta = aa - ab;
    const double c = s * std::cos(theta), sn = s * std::sin(theta);
    const _ControlPointPair& p0 = sample_[0].p;
    model_[0] = c;
    model_[1] = -sn;
    model_[3] = sn;
    model_[4] = c;
    model_[2] = p0.xA - (c * p0.xB - sn * p0.yB);
    model_[5] = p0.yA - (sn * p0.xB + c * p0.yB);
    modelAngle_ = (angleDelta(sample_[0].p.angleA, sample_[0].p.angleB) +
                   angleDelta(sample_[1].p.angleA, sample_[1].p.angleB)) /
                  2;
    // The scale is limited both ways: with maxScale 2, s must lie in 0.5..2. The floor of 0.01
    // holds however large maxScale is.
    return s >= 0.01 && s <= maxScale && 1.0 / s <= maxScale;
}

namespace {
// Builds the transform that moves the centroid to the origin and makes the mean distance from it
// sqrt(2), which keeps the equations well conditioned. For the square (0,0), (4,0), (4,4), (0,4)
// the centroid is (2,2), the mean distance 2 sqrt(2) and k = 0.5, so (4,4) becomes (1,1).
void dlt_normalize(const double* x, const double* y, int n, double T[9])
{
    double mx = 0, my = 0;
    for (int i = 0; i < n; ++i) {
        mx += x[i];
        my += y[i];
    }
    mx /= n;
    my /= n;
    double l = 0;
    for (int i = 0; i < n; ++i)
        l += std::sqrt((x[i] - mx) * (x[i] - mx) + (y[i] - my) * (y[i] - my));
    l /= n;
    // Coinciding points have mean distance 0; k = 1 then avoids dividing by it.
    const double k = std::fabs(l) <= 1e-7 ? 1.0 : std::sqrt(2.0) / l;
    const double t[9] = {k, 0, -k * mx, 0, k, -k * my, 0, 0, 1};
    std::copy(t, t + 9, T);
}

void mul3(const double* a, const double* b, double* out)
{
    // The product is collected in a local array so that out may be one of the inputs, as in the
    // second call of instantiateProjectiveModel.
    double r[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    std::copy(r, r + 9, out);
}
} // namespace

// Solves for the homography of four pairs, then checks the perspective divisor at each sample
// point and the agreement of the feature rotations. A failure sets model_[0] to -100 besides
// returning false, because execute ignores the return value here and looks for that mark.
bool Ransac::instantiateProjectiveModel(double maxAngle, double maxPerspective)
{
    if (sampleSize_ < 4) {
        model_[0] = -100;
        return false;
    }
    double xa[4], ya[4], xb[4], yb[4];
    for (int i = 0; i < 4; ++i) {
        xa[i] = sample_[i].p.xA;
        ya[i] = sample_[i].p.yA;
        xb[i] = sample_[i].p.xB;
        yb[i] = sample_[i].p.yB;
    }
    double TA[9], TB[9];
    dlt_normalize(xa, ya, 4, TA);
    dlt_normalize(xb, yb, 4, TB);
    // Four pairs give eight equations, so the ninth row stays zero. It makes the matrix square,
    // and V then has all nine columns, the last belonging to the smallest singular value.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c)
            A_[r][c] = 0.0;
    for (int i = 0; i < 4; ++i) {
        const double x = TA[0] * xa[i] + TA[2], y = TA[4] * ya[i] + TA[5];
        const double xp = TB[0] * xb[i] + TB[2], yp = TB[4] * yb[i] + TB[5];
        // Both rows give zero when multiplied by the homography's nine entries if (x, y) maps
        // exactly to (xp, yp).
        const double r0[9] = {0, 0, 0, -x, -y, -1, yp * x, yp * y, yp};
        const double r1[9] = {x, y, 1, 0, 0, 0, -xp * x, -xp * y, -xp};
        for (int c = 0; c < 9; ++c) {
            A_[2 * i][c] = r0[c];
            A_[2 * i + 1][c] = r1[c];
        }
    }
    JAMA::SVD<double> svd(A_);
    svd.getV(V_);
    double h[9];
    // A homography is free up to scale, but the limits on w below are not. The null vector has
    // length 1, so an identity would have h8 = 1/sqrt(3); doubling brings it to about 1.15, close
    // to 1.
    for (int i = 0; i < 9; ++i)
        h[i] = 2.0 * V_[i][8];
    // The null vector's sign is arbitrary; a negative h8 would make w negative
    // at the centroid and fail a correct homography in the perspective test.
    if (h[8] < 0)
        for (double& v : h)
            v = -v;
    // H = TB^-1 * H~ * TA.
    const double kb = TB[0];
    const double TBinv[9] = {1 / kb, 0, -TB[2] / kb, 0, 1 / kb, -TB[5] / kb, 0, 0, 1};
    double H[9];
    mul3(h, TA, H);
    mul3(TBinv, H, H);
    std::copy(H, H + 9, model_);

    for (int i = 0; i < 4; ++i) {
        const double w = model_[6] * xa[i] + model_[7] * ya[i] + model_[8];
        // The range test is negated so that a NaN w is rejected as well. With maxPerspective 2, w
        // must lie in 0.5..2 at all four points.
        if (!(w >= 1.0 / maxPerspective && w <= maxPerspective)) {
            model_[0] = -100;
            return false;
        }
    }
    double sum = 0, mx = -1000, mn = 1000;
    for (int i = 0; i < 4; ++i) {
        const double d = angleDelta(sample_[i].p.angleA, sample_[i].p.angleB);
        sum += d;
        mx = std::max(mx, d);
        mn = std::min(mn, d);
    }
    modelAngle_ = sum / 4;
    // The four pairs must turn by similar amounts. With maxAngle 0.2 the limit is 0.3, so turns of
    // 0.1, 0.15, 0.2 and 0.5, a spread of 0.4, are rejected.
    if (std::fabs(wrap(mx - mn)) > 1.5 * maxAngle) {
        model_[0] = -100;
        return false;
    }
    return true;
}

bool Ransac::fitsAffineModel(const _ControlPointPairExtended& e, double* error) const
{
    const _ControlPointPair& p = e.p;
    const double px = model_[0] * p.xB + model_[1] * p.yB + model_[2];
    const double py = model_[3] * p.xB + model_[4] * p.yB + model_[5];
    *error = std::sqrt((px - p.xA) * (px - p.xA) + (py - p.yA) * (py - p.yA));
    // Position alone is not enough: the turn of the feature itself must match the model's.
    // Wrapping the difference lets turns on either side of pi count as close.
    return *error < maxDistance_ &&
           std::fabs(wrap(angleDelta(p.angleA, p.angleB) - modelAngle_)) < maxAngle_;
}

bool Ransac::fitsProjectiveModel(const _ControlPointPairExtended& e, double maxPerspective, double* error) const
{
    const _ControlPointPair& p = e.p;
    const double w = model_[6] * p.xA + model_[7] * p.yA + model_[8];
    // This also keeps w away from zero before the division. execute adds up the errors of accepted
    // pairs only, so the large value never enters a mean.
    if (w < 1.0 / maxPerspective || w > maxPerspective) {
        *error = 100000;
        return false;
    }
    const double px = (model_[0] * p.xA + model_[1] * p.yA + model_[2]) / w;
    const double py = (model_[3] * p.xA + model_[4] * p.yA + model_[5]) / w;
    *error = std::sqrt((px - p.xB) * (px - p.xB) + (py - p.yB) * (py - p.yB));
    return *error < maxDistance_ &&
           std::fabs(wrap(angleDelta(p.angleA, p.angleB) - modelAngle_)) < maxAngle_;
}

bool Ransac::isInOverlapAffine(const _ControlPointPairExtended& e) const
{
    const double px = model_[0] * e.p.xB + model_[1] * e.p.yB + model_[2];
    const double py = model_[3] * e.p.xB + model_[4] * e.p.yB + model_[5];
    // The bounds include 0 and exclude width_ and height_.
    return px >= 0 && px < width_ && py >= 0 && py < height_;
}

bool Ransac::isInOverlapProjective(const _ControlPointPairExtended& e) const
{
    const double w = model_[6] * e.p.xA + model_[7] * e.p.yA + model_[8];
    if (w == 0)
        return false;
    const double px = (model_[0] * e.p.xA + model_[1] * e.p.yA + model_[2]) / w;
    const double py = (model_[3] * e.p.xA + model_[4] * e.p.yA + model_[5]) / w;
    return px >= 0 && px < width_ && py >= 0 && py < height_;
}

void Ransac::execute(int iterations, int minInliers, double maxDistance, double maxAngle, double maxScale,
                     double maxPerspective, const OxRegistration::ImageDistortion* lensA,
                     const OxRegistration::ImageDistortion* lensB, double focalA, double focalB)
{
    *inlierCountOut_ = 0;
    *overlapCountOut_ = 0;
    maxDistance_ = maxDistance;
    maxAngle_ = maxAngle;
    // Raising the minimum lets the next test turn away a set too small to fill a four-point
    // sample.
    if (fourPoint_ && minInliers < 4)
        minInliers = 4;
    if (sampleCount_ < minInliers || !testSet_ || !sampleSet_)
        return;
    lensA_ = (lensA && lensB) ? lensA : nullptr;
    lensB_ = (lensA && lensB) ? lensB : nullptr;
    focalA_ = focalA;
    focalB_ = focalB;
    bestCount_ = 0;
    bestMean_ = 1e7;
    seed_ = static_cast<uint32_t>(testCount_);

    _ControlPointPairExtended work;
    for (int it = 0; it < iterations; ++it) {
        randomSelectSubset();
        // The sample set does not change between rounds, so a failed draw would fail every time.
        if (sampleSize_ == 0)
            return;
        if (fourPoint_)
            instantiateProjectiveModel(maxAngle, maxPerspective);
        else if (!instantiateAffineModel(maxScale))
            continue;
        if (model_[0] < -99)
            continue;

        // The sample pairs enter as inliers untested and add no error, yet they count in the mean:
        // four of them plus four inliers with errors summing to 8 give 8 / 8 = 1.
        int count = sampleSize_;
        std::copy(sample_, sample_ + sampleSize_, inlierBuf_);
        double sum = 0;
        int overlap = 0;
        for (int i = 0; i < testCount_; ++i) {
            // These pairs are already in the buffer and would otherwise be counted twice.
            if (containsPair(testSet_[i], sample_, sampleSize_))
                continue;
            applyDistortion(testSet_[i], &work);
            double err = 0;
            const bool in = fourPoint_ ? fitsProjectiveModel(work, maxPerspective, &err) : fitsAffineModel(work, &err);
            if (in) {
                inlierBuf_[count++] = work;
                sum += err;
            } else if (fourPoint_ ? isInOverlapProjective(work) : isInOverlapAffine(work)) {
                // Only misses that the model places inside the image count here; the others lie
                // outside the common area and say nothing against the model.
                ++overlap;
            }
        }
        // A sample repeating one pair (redraw limit reached) on a tiny test
        // set could exceed the caller's output room.
        count = std::min(count, testCount_);
        if (count < bestCount_ || count < minInliers)
            continue;
        const double mean = sum / count;
        // count is at least bestCount_ at this point, so more inliers win outright and the smaller
        // mean error decides only between equal counts.
        if (count > bestCount_ || mean < bestMean_) {
            bestCount_ = count;
            bestMean_ = mean;
            std::copy(model_, model_ + 9, bestModel_);
            for (int i = 0; i < count; ++i) {
                _ControlPointPair out = inlierBuf_[i].p;
                out.xA = inlierBuf_[i].xA0;
                out.yA = inlierBuf_[i].yA0;
                out.xB = inlierBuf_[i].xB0;
                out.yB = inlierBuf_[i].yB0;
                output_[i] = out;
            }
            *inlierCountOut_ = count;
            *overlapCountOut_ = count + overlap;
        }
    }
}

} // namespace orx::OxMatching
