/*
 * Generates a panorama with known camera orientations and the point matches those cameras would
 * see, then scores an estimate against it. The constructor draws the cameras, projects shared
 * directions into each pair of views, adds noise and moves some points to make outliers. The
 * images start without the true angles, which are kept in truth; the checking methods read
 * whatever orientations the images hold when called. Angles are in degrees outside the matrix
 * code, and pixel positions pass between centred and image coordinates with a half-pixel offset.
 */
#include "tests/scenes/synthetic_scene.h"

#include "core/registration/adjust/bundle_model.h"

#include <algorithm>
#include <cmath>

namespace orx::test {

namespace {

constexpr double kDeg = M_PI / 180.0;

void matrixOf(const _ImageOrientation& o, double m[9])
{
    OxRegistration::getWorldMatrix(o.yaw * kDeg, o.pitch * kDeg, o.roll * kDeg, m);
}

// Centred pixel of a world direction, false when it misses the image.
bool project(const double m[9], const double d[3], double f, int w, int h, double* x, double* y)
{
    double l[3];
    // Multiplies by the transpose, which for a rotation is the inverse, so a world direction
    // becomes a camera one.
    for (int r = 0; r < 3; ++r)
        l[r] = m[r] * d[0] + m[3 + r] * d[1] + m[6 + r] * d[2];
    // Directions behind the camera or almost at right angles to its axis would project mirrored or
    // with huge values.
    if (l[2] <= 1e-6)
        return false;
    *x = f * l[0] / l[2];
    *y = f * l[1] / l[2];
    // Keeps 2 pixels clear of the border: a 640 wide image accepts |x| below 318. Noise is added
    // only after this test.
    return std::fabs(*x) < w / 2.0 - 2.0 && std::fabs(*y) < h / 2.0 - 2.0;
}

} // namespace

// Sums the products of equal elements, which is the trace of the relative rotation, 1 + 2
// cos(angle). A trace of 1 means 90 degrees.
double rotationBetween(const _ImageOrientation& a, const _ImageOrientation& b)
{
    double ma[9], mb[9];
    matrixOf(a, ma);
    matrixOf(b, mb);
    double trace = 0.0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            trace += ma[3 * k + i] * mb[3 * k + i];
    // Rounding can push the cosine of equal orientations just above 1, where acos gives NaN; the
    // clamp prevents that.
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
}

// Cameras, points and outliers share one generator, so a change to any draw or loop limit alters
// everything generated after it.
SyntheticScene::SyntheticScene(const SceneSpec& s) : spec(s)
{
    std::mt19937 rng(s.seed);
    std::normal_distribution<double> noise(0.0, s.noise);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    focal_ = BaseImage::planeDistance(s.width, s.hfov, 0);
    const int n = s.rows * s.perRow;
    for (int r = 0; r < s.rows; ++r) {
        for (int k = 0; k < s.perRow; ++k) {
            _ImageOrientation o;
            // Odd rows are shifted by half a step, like bricks: with 8 views per row, row 0 starts
            // near -180 and row 1 near -157.5, each up to 3 degrees off.
            o.yaw = -180.0 + (k + 0.5 * (r % 2)) * 360.0 / s.perRow + 3.0 * unit(rng);
            // Centres the rows on the horizon: three rows at a step of 30 lie near -30, 0 and 30.
            o.pitch = (r - (s.rows - 1) / 2.0) * s.rowPitchStep + 2.0 * unit(rng);
            o.roll = 4.0 * unit(rng);
            o.hfov = s.hfov;
            truth.push_back(o);
            images.push_back(new BaseImage(s.width, s.height, PT_MASK8));
        }
    }
    matchingImages_.resize(size_t(n));
    // match and the pairs receive the address of matchingImages_, so that vector must stay in
    // place as long as they use it.
    match = std::make_unique<OxMatching::ImageMatch>(&matchingImages_, &matchingImages_);

    std::vector<std::vector<double>> m(size_t(n), std::vector<double>(9));
    for (int i = 0; i < n; ++i)
        matrixOf(truth[size_t(i)], m[size_t(i)].data());
    // Scene points: per pair, directions drawn inside image A's cone.
    const tpoint size{s.width, s.height};
    int outlierPairsLeft = s.outlierPairs;
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            // Views turned too far apart are skipped before any points are drawn; for a field of
            // view of 50 degrees the limit is 55.
            if (rotationBetween(truth[size_t(a)], truth[size_t(b)]) > 1.1 * s.hfov)
                continue;
            auto* pair = new OxMatching::MatchingImgPair(&matchingImages_, a, b, size, size, focal_, focal_, nullptr,
                                                         nullptr);
            // The limit on tries ends the search for pairs that barely overlap, where the wanted
            // number of points may not be reachable.
            for (int tries = 0; tries < 4000 && pair->inlierCount < s.pointsPerPair; ++tries) {
                const double x0 = unit(rng) * s.width / 2.0, y0 = unit(rng) * s.height / 2.0;
                const double* ma = m[size_t(a)].data();
                double d[3];
                // Rotates the pixel ray (x0, y0, focal_) into the world, the reverse of what
                // project does. Projecting it back into A returns x0 and y0, so for A that call
                // only tests the border; for B it finds the matching point.
                for (int r = 0; r < 3; ++r)
                    d[r] = ma[3 * r] * x0 + ma[3 * r + 1] * y0 + ma[3 * r + 2] * focal_;
                double xa, ya, xb, yb;
                if (!project(ma, d, focal_, s.width, s.height, &xa, &ya) ||
                    !project(m[size_t(b)].data(), d, focal_, s.width, s.height, &xb, &yb))
                    continue;
                const double c = 0.5;
                // Moves centred coordinates to image coordinates with the origin at the corner.
                // costAt subtracts the same half size and 0.5, so both places must change
                // together.
                pair->addInlier(xa + s.width / 2.0 + c + noise(rng), ya + s.height / 2.0 + c + noise(rng),
                                xb + s.width / 2.0 + c + noise(rng), yb + s.height / 2.0 + c + noise(rng), false, false);
            }
            // Neither match nor set refers to the pair yet, so it can be deleted here.
            if (pair->inlierCount < s.minPointsPerPair) {
                delete pair;
                continue;
            }
            pair->acceptedCount = pair->inlierCount;
            // Spreads the outliers over different images, taking pairs such as (0, 3) and (1, 2).
            // Only pairs that are kept use up the allowance.
            if (outlierPairsLeft > 0 && (a + b) % 3 == 0) {
                --outlierPairsLeft;
                for (int k = 0; k < s.outliersPerPair; ++k) {
                    // Steps of 7 scatter the chosen points: with 20 matches they are 3, 10, 17,
                    // then 24 % 20 = 4.
                    auto& p = pair->inliers[(k * 7 + 3) % pair->inlierCount];
                    const double angle = unit(rng) * M_PI;
                    p.xB += s.outlierShift * std::cos(angle);
                    p.yB += s.outlierShift * std::sin(angle);
                    // Only the B side was moved, so the A position still identifies the point
                    // within its pair.
                    outliers.push_back({pair, p.xA, p.yA});
                }
            }
            match->addMatchingImgPair(pair);
            set.pairs.push_back(pair);
        }
    }
    set.pairCount = int(set.pairs.size());
}

SyntheticScene::~SyntheticScene()
{
    // Releases match while the images and matchingImages_ still exist.
    match.reset();
    for (BaseImage* img : images)
        delete img;
}

// Compares each image's rotation relative to image 0, in degrees. Turning the whole estimate by
// one common world rotation therefore costs nothing, as matches cannot fix that rotation. A scene
// with one image gives 0.
double SyntheticScene::worstRelativeRotationError() const
{
    double worst = 0.0;
    for (size_t j = 1; j < images.size(); ++j) {
        double m0[9], mj[9], t0[9], tj[9];
        matrixOf(images[0]->orientation, m0);
        matrixOf(images[j]->orientation, mj);
        matrixOf(truth[0], t0);
        matrixOf(truth[j], tj);
        double rel[9], relT[9];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                rel[3 * r + c] = relT[3 * r + c] = 0.0;
                for (int k = 0; k < 3; ++k) {
                    // Transpose of the first matrix times the other, so a world rotation common to
                    // both drops out.
                    rel[3 * r + c] += m0[3 * k + r] * mj[3 * k + c];
                    relT[3 * r + c] += t0[3 * k + r] * tj[3 * k + c];
                }
            }
        double trace = 0.0;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                trace += rel[3 * k + r] * relT[3 * k + r];
        const double d = std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) / kDeg;
        worst = std::max(worst, d);
    }
    return worst;
}

// Uses the first image's field of view for the whole scene, so at least one image must exist.
double SyntheticScene::estimatedFocal() const
{
    return BaseImage::planeDistance(images[0]->width, images[0]->orientation.hfov, 0);
}

// Needed beside worstRelativeRotationError, where std::max keeps the old worst when an angle is
// NaN.
bool SyntheticScene::allFinite() const
{
    for (const BaseImage* img : images) {
        const auto& o = img->orientation;
        if (!std::isfinite(o.yaw) || !std::isfinite(o.pitch) || !std::isfinite(o.roll) || !std::isfinite(o.hfov))
            return false;
    }
    return true;
}

// Runs the real registration model once, without optimising, and returns the sum of its squared
// residuals. Given truth and the true focal length it provides a reference for judging an
// estimate's cost.
double SyntheticScene::costAt(const std::vector<_ImageOrientation>& o, double focal) const
{
    using namespace OxRegistration;
    std::vector<lm_feature> fs;
    const double hw = spec.width / 2.0, hh = spec.height / 2.0, diag = std::hypot(hw, hh);
    for (const auto* p : set.pairs)
        for (int i = 0; i < p->inlierCount; ++i) {
            const auto& c = p->inliers[i];
            lm_feature f;
            f.localA = p->imgA;
            f.localB = p->imgB;
            f.xA = c.xA - hw - 0.5;
            f.yA = c.yA - hh - 0.5;
            f.xB = c.xB - hw - 0.5;
            f.yB = c.yB - hh - 0.5;
            f.halfWidthA = f.halfWidthB = hw;
            f.halfHeightA = f.halfHeightB = hh;
            f.halfDiagA = f.halfDiagB = diag;
            // Shorter half side over half diagonal: 240 / 400 = 0.6 for a 640 x 480 view.
            f.minRatioA = f.minRatioB = std::min(hw, hh) / diag;
            fs.push_back(f);
        }
    const int n = int(o.size());
    std::vector<double> p(size_t(3 * n + 1));
    // Slot 0 belongs to the focal parameter as the model returns it, and the angles follow in
    // threes: image 2 uses slots 7, 8 and 9. The evaluation must stay between
    // registrationModelBegin and registrationModelEnd.
    p[0] = registrationModelBegin(n, false, 0, focal, &fs);
    for (int j = 0; j < n; ++j) {
        p[size_t(3 * j + 1)] = o[size_t(j)].yaw;
        p[size_t(3 * j + 2)] = o[size_t(j)].pitch;
        p[size_t(3 * j + 3)] = o[size_t(j)].roll;
    }
    std::vector<double> f(fs.size());
    // Without weighting, every match counts by its plain residual, so costs of different estimates
    // stay comparable.
    slm_use_weighted_residual(false);
    slm_evaluate_registration(int(p.size()), p.data(), int(f.size()), f.data(), &fs, -1, -1, nullptr);
    registrationModelEnd();
    double c = 0.0;
    for (double v : f)
        c += v * v;
    return c;
}

// Takes the angles from the images as they stand, so calls before and after an adjustment show its
// gain.
double SyntheticScene::costNow() const
{
    std::vector<_ImageOrientation> o;
    for (const BaseImage* img : images)
        o.push_back(img->orientation);
    return costAt(o, estimatedFocal());
}

} // namespace orx::test
