// The solved sphere against its own pixels, on small rendered views of a
// textured sphere: a lower view held on a wrong spot by look-alike links to
// far views (whose predicted overlaps are too small to compare) overlaps,
// there, views that show other ground.
#include "core/registration/verify/alignment_verification.h"
#include "core/registration/verify/overlap_photometry.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/registration/verify/camera_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace orx;
using OxMatching::MatchingImgPair;
using OxRegistration::AlignmentVerification;
using verify_test::angleBetween;
using verify_test::CameraHost;

constexpr double kPi = 3.14159265358979323846;
constexpr int kW = 160, kH = 120, kViews = 13, kWrong = 6, kNadir = 12;
constexpr double kHfov = 70.0;

class PixelHost : public CameraHost {
public:
    PixelHost() : CameraHost(kViews, kW, kH) {}
};

// Six views on the horizon, six below them at -45 degrees turned half a
// step, and the nadir.
_ImageOrientation pose(int i)
{
    if (i == kNadir)
        return {0.0, -88.0, 0.0, kHfov};
    return i < 6 ? _ImageOrientation{60.0 * i, 0.0, 0.0, kHfov} : _ImageOrientation{30.0 + 60.0 * (i - 6), -45.0, 0.0, kHfov};
}

// Fine structure that differs everywhere on the sphere (a few degrees across).
struct Texture {
    explicit Texture(unsigned seed)
    {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-1.0, 1.0), len(50.0, 90.0), phase(0.0, 2 * kPi);
        for (auto& w : waves) {
            double d[3] = {u(rng), u(rng), u(rng)};
            const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + 1e-9, f = len(rng);
            for (int k = 0; k < 3; ++k)
                w.f[k] = d[k] / l * f;
            w.phase = phase(rng);
        }
    }
    double at(const double w[3]) const
    {
        double v = 0;
        for (const auto& x : waves)
            v += std::sin(x.f[0] * w[0] + x.f[1] * w[1] + x.f[2] * w[2] + x.phase);
        return v;
    }
    struct Wave {
        double f[3];
        double phase;
    } waves[14];
};

// Paints image i as its true camera sees the scene; `flat` gives sky with a
// trace of noise only. Exposure differs from view to view.
void render(PanoImage* img, const double M[9], const Texture& t, bool flat, int i, const Texture* near = nullptr)
{
    std::mt19937 rng(unsigned(100 + i));
    std::normal_distribution<double> noise(0.0, 1.0);
    const double f = img->planeDistance(), gain = 1.0 + 0.08 * ((i % 3) - 1);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double c[3] = {x + 0.5 - kW / 2.0, y + 0.5 - kH / 2.0, f};
            double w[3];
            for (int r = 0; r < 3; ++r)
                w[r] = M[3 * r] * c[0] + M[3 * r + 1] * c[1] + M[3 * r + 2] * c[2];
            const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
            for (double& v : w)
                v /= l;
            // Near ground below the horizon views' reach, seen from this
            // camera's own centre.
            const Texture& here = near && y >= 32 ? *near : t;
            const double v = std::clamp(gain * (120.0 + (flat ? 0.0 : 6.0 * here.at(w))) + noise(rng), 0.0, 255.0);
            uint8_t* p = img->rows[y] + 4 * x;
            p[0] = p[1] = p[2] = uint8_t(v);
            p[3] = 255;
        }
}

// Exact links of two cameras: world points on a grid seen by both (or, for
// `anywhere`, seen in front of both, as look-alike links on far views are).
std::unique_ptr<MatchingImgPair> pairOf(int a, int b, const double Ma[9], const double Mb[9], double focal,
                                        bool anywhere, double scatter = 0.0)
{
    auto p = std::make_unique<MatchingImgPair>(a, b, tpoint{kW, kH}, tpoint{kW, kH}, focal, focal,
                                               std::vector<OxMatching::_ControlPointPair>{}, nullptr, nullptr);
    auto project = [&](const double M[9], const double w[3], double* x, double* y, bool inside) {
        const double c[3] = {M[0] * w[0] + M[3] * w[1] + M[6] * w[2], M[1] * w[0] + M[4] * w[1] + M[7] * w[2],
                             M[2] * w[0] + M[5] * w[1] + M[8] * w[2]};
        if (c[2] <= 0.2)
            return false;
        *x = focal * c[0] / c[2] + kW / 2.0;
        *y = focal * c[1] / c[2] + kH / 2.0;
        return !inside || (*x >= 0 && *x < kW && *y >= 0 && *y < kH);
    };
    for (int i = 0; i < 90 && p->inlierCount < 30; ++i)
        for (int j = 0; j < 45 && p->inlierCount < 30; ++j) {
            const double yaw = (i * 4.0 + 1.3) * kPi / 180, pitch = (j * 4.0 - 88.7) * kPi / 180;
            const double w[3] = {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
            double xa, ya, xb, yb;
            if (project(Ma, w, &xa, &ya, true) && project(Mb, w, &xb, &yb, !anywhere))
            {
                const double d = (p->inlierCount % 2 ? scatter : -scatter);
                p->addInlier(xa, ya, xb + d, yb - d, false, false);
            }
        }
    p->acceptedCount = p->inlierCount;
    return p;
}

double axisAngle(const double Ma[9], const double Mb[9])
{
    return std::acos(std::clamp(Ma[2] * Mb[2] + Ma[5] * Mb[5] + Ma[8] * Mb[8], -1.0, 1.0)) * 180 / kPi;
}

// View kWrong sits turned by `turn` degrees about the vertical, where it
// overlaps lower views and a horizon view; three look-alike links to views
// 60 degrees or more from that spot hold it there. Its true overlaps are
// verified but not kept (or, with `trueVerified` false, not found at all).
// With `nadirToo` the nadir sits turned with it (their own link fits), so
// neither fits alone at its true place. `scrambled` gives every view a scene of its own, as if parallax or motion
// changed everything between the shots. `closeLookAlike` adds a kept look-alike link to view 9, which it covers there
// and whose pixels contradict it: then the pixels are no judge of this view.
// `moved` is a hand-held camera: view kWrong, rightly placed, shows near ground
// of its own below its top rows, its links to the views it overlaps there are
// verified but not kept, and every kept link's points miss by 3 px.
struct PixelScene {
    PixelScene(double turn, bool flat, bool trueVerified, bool closeLookAlike, bool scrambled = false,
               bool nadirToo = false, bool moved = false)
        : texture(7)
    {
        const Texture near(99);
        auto wrong = [&](int i) { return i == kWrong || (nadirToo && i == kNadir); };
        double solved[kViews][9];
        for (int i = 0; i < kViews; ++i) {
            host.images[size_t(i)]->orientation = pose(i);
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), truth[i]);
            render(host.images[size_t(i)].get(), truth[i], scrambled ? Texture(unsigned(20 + i)) : texture, flat, i,
                   moved && i == kWrong ? &near : nullptr);
            if (wrong(i)) {
                // The same turn about the vertical for both.
                double M[9];
                OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M);
                const double c = std::cos(turn * kPi / 180), s = std::sin(turn * kPi / 180);
                const double C[9] = {c, 0, s, 0, 1, 0, -s, 0, c};
                EXPECT_TRUE(OxRegistration::detail::turnCamera(host.images[size_t(i)].get(), C));
            }
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), solved[i]);
        }
        for (auto& img : host.images) {
            OxMatching::MatchingImage m;
            m.features = &img->features;
            m.width = img->width;
            m.height = img->height;
            m.hfov = img->orientation.hfov;
            m.planeDistance = img->planeDistance();
            m.rows = img->rows;
            m.bytesPerPixel = 4;
            host.views.push_back(m);
        }
        const double focal = host.images[0]->planeDistance();
        for (int a = 0; a < kViews; ++a)
            for (int b = a + 1; b < kViews; ++b) {
                const bool mine = wrong(a) != wrong(b);
                if (axisAngle(truth[a], truth[b]) < 62.0) {
                    auto p = pairOf(a, b, truth[a], truth[b], focal, false, moved ? 3.0 : 0.0);
                    const bool onNearGround = moved && (a == kWrong || b == kWrong) && std::max(a, b) >= 7;
                    if (p->inlierCount >= 12) {
                        if ((!mine || turn == 0.0) && !onNearGround)
                            host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        if (!mine || trueVerified)
                            verified.push_back(std::move(p));
                    }
                }
                const double there = axisAngle(solved[a], solved[b]);
                if (mine && turn != 0.0 && ((there >= 59.0 && there < 100.0) || (closeLookAlike && there < 25.0 && (a == 9 || b == 9)))) {
                    auto p = pairOf(a, b, solved[a], solved[b], focal, true);
                    if (p->inlierCount >= 12) {
                        host.match.addMatchingImgPair(new MatchingImgPair(p.get()));
                        verified.push_back(std::move(p));
                    }
                }
            }
        host.match.createSets(nullptr);
    }
    double error(int i) const
    {
        double M[9];
        OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M);
        return angleBetween(M, truth[i]);
    }
    std::vector<const MatchingImgPair*> overlaps() const
    {
        std::vector<const MatchingImgPair*> out;
        for (const auto& p : verified)
            out.push_back(p.get());
        return out;
    }

    Texture texture;
    PixelHost host;
    std::vector<std::unique_ptr<MatchingImgPair>> verified;
    double truth[kViews][9];
};

} // namespace

// Views that show one spot correlate there, exposure aside; a view placed on
// another spot does not.
TEST(OverlapPhotometry, TrueOverlapsCorrelateAndAWrongSpotDoesNot)
{
    PixelScene s(150.0, false, true, false);
    std::vector<OxRegistration::GreyThumb> thumbs;
    for (int i = 0; i < kViews; ++i) {
        thumbs.push_back(OxRegistration::greyThumbOf(s.host.views[size_t(i)], kW, AlignmentVerification::kPhotoThumbSide));
        ASSERT_FALSE(thumbs.back().empty());
    }
    // Row neighbours on the horizon, the right place.
    const OxRegistration::OverlapComparison right =
        OxRegistration::comparePredictedOverlap(s.host.images[0].get(), thumbs[0], s.host.images[1].get(), thumbs[1]);
    EXPECT_GE(right.samples, AlignmentVerification::kPhotoMinSamples);
    EXPECT_GT(right.correlation, AlignmentVerification::kPhotoMatch);
    EXPECT_GT(std::min(right.textureA, right.textureB), AlignmentVerification::kPhotoTexture);
    // The turned view beside the lower view it now covers.
    const OxRegistration::OverlapComparison wrong = OxRegistration::comparePredictedOverlap(
        s.host.images[size_t(kWrong)].get(), thumbs[size_t(kWrong)], s.host.images[9].get(), thumbs[9]);
    EXPECT_GE(wrong.samples, AlignmentVerification::kPhotoMinSamples);
    EXPECT_LT(wrong.correlation, AlignmentVerification::kPhotoMismatch);
    // A view without pixels at hand has no thumb.
    OxMatching::MatchingImage none = s.host.views[0];
    none.rows = nullptr;
    EXPECT_TRUE(OxRegistration::greyThumbOf(none, kW, 96).empty());
}

// The view is placed back by its true overlaps and named, alone or with the
// nadir that sits turned with it; without them it is
// left out and named; a right sphere, plain sky, a view whose own kept
// overlap its pixels contradict, a set whose true overlaps differ in their
// pixels too, and a right view whose near ground a moving camera saw from its
// own centre stay as they are, with no adjustment.
TEST(PhotometricCheck, PlacesBackOrLeavesOutAViewItsPixelsContradict)
{
    struct Case {
        const char* name;
        double turn;
        bool flat, trueVerified, closeLookAlike, scrambled, nadirToo, moved;
        std::vector<int> regrouped, leftOut;
    } cases[] = {
        {"placed back", 150.0, false, true, false, false, false, false, {kWrong}, {}},
        {"placed back with the nadir", 150.0, false, true, false, false, true, false, {kWrong, kNadir}, {}},
        {"no true overlaps", 150.0, false, false, false, false, false, false, {}, {kWrong}},
        {"right sphere", 0.0, false, true, false, false, false, false, {}, {}},
        {"plain sky", 150.0, true, true, false, false, false, false, {}, {}},
        {"own kept overlap contradicted", 150.0, false, true, true, false, false, false, {}, {}},
        {"true overlaps differ too", 150.0, false, true, false, true, false, false, {}, {}},
        {"near ground of a moving camera", 0.0, false, true, false, false, false, true, {}, {}},
    };
    for (const Case& c : cases) {
        PixelScene s(c.turn, c.flat, c.trueVerified, c.closeLookAlike, c.scrambled, c.nadirToo, c.moved);
        ASSERT_TRUE(s.host.connected(kWrong)) << c.name;
        const double before = s.error(kWrong);
        AlignmentVerification v(s.host);
        v.checkPredictedOverlaps(s.overlaps(), false);
        EXPECT_EQ(v.regrouped(), c.regrouped) << c.name;
        EXPECT_EQ(v.leftOut(), c.leftOut) << c.name;
        for (int i : c.regrouped) {
            EXPECT_LT(s.error(i), 0.1) << c.name << " view " << i;
            EXPECT_TRUE(s.host.connected(i)) << c.name << " view " << i;
        }
        for (int i : c.leftOut)
            EXPECT_FALSE(s.host.connected(i)) << c.name;
        if (c.regrouped.empty() && c.leftOut.empty()) {
            EXPECT_EQ(s.host.adjustments, 0) << c.name;
            EXPECT_NEAR(s.error(kWrong), before, 1e-9) << c.name;
        }
        for (int i = 0; i < kViews; ++i)
            if (i != kWrong && (i != kNadir || !c.nadirToo)) {
                EXPECT_LT(s.error(i), 1e-4) << c.name << " view " << i;
            }
    }
}
