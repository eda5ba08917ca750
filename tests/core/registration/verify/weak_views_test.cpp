// Views that matching left without links, on a small sky: eight cameras
// looking up at 45 degrees, linked to each other, and a zenith view with
// no links. The host draws every view from one sky of soft clouds (with
// vignetting and its own exposure); the zenith is placed by its clouds and
// only by them.
#include "core/registration/verify/alignment_verification.h"

#include "core/detection/image_match.h"
#include "core/registration/verify/detail/rotations.h"
#include "core/sourceimage/pano_image.h"

#include "tests/core/registration/verify/camera_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
constexpr int kW = 640, kH = 480;
constexpr int kRing = 8, kZenith = 8;

// Smooth 3-D value noise on the unit sphere: clouds of a few degrees.
struct Sky {
    unsigned seed = 1;
    double hash(int x, int y, int z) const
    {
        uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(z) * 83492791u ^ seed * 2654435761u;
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return (h & 0xffffff) / double(0xffffff);
    }
    double noise(double x, double y, double z) const
    {
        const int ix = int(std::floor(x)), iy = int(std::floor(y)), iz = int(std::floor(z));
        auto s = [](double t) { return t * t * (3 - 2 * t); };
        const double fx = s(x - ix), fy = s(y - iy), fz = s(z - iz);
        double v = 0;
        for (int c = 0; c < 8; ++c) {
            const int dx = c & 1, dy = (c >> 1) & 1, dz = c >> 2;
            v += (dx ? fx : 1 - fx) * (dy ? fy : 1 - fy) * (dz ? fz : 1 - fz) * hash(ix + dx, iy + dy, iz + dz);
        }
        return v;
    }
    double grey(const double d[3]) const
    {
        double v = 0, a = 1, f = 12;
        for (int o = 0; o < 3; ++o, a *= 0.6, f *= 2)
            v += a * (noise(f * d[0] + 17, f * d[1] + 5, f * d[2] + 11) - 0.5);
        return 215 + 30 * v;
    }
};

class SkyHost : public CameraHost {
public:
    SkyHost() : CameraHost(0, kW, kH)
    {
        for (int i = 0; i <= kRing; ++i) {
            images.push_back(std::make_unique<PanoImage>(kW, kH, PT_BGRA8));
            images.back()->orientation = truePose(i);
            OxRegistration::detail::cameraToWorld(images.back().get(), truth[i]);
        }
        // The zenith has not been placed: matching found nothing.
        images[kZenith]->orientation = {0, 0, 0, 45};
        const double focal = images[0]->planeDistance();
        for (int a = 0; a < kRing; ++a) {
            const int b = (a + 1) % kRing;
            auto* p = new MatchingImgPair(std::min(a, b), std::max(a, b), tpoint{kW, kH}, tpoint{kW, kH}, focal, focal,
                                          std::vector<OxMatching::_ControlPointPair>{}, nullptr, nullptr);
            // Points along the seam between the two, exact.
            const double* Ma = truth[p->imgA];
            const double* Mb = truth[p->imgB];
            for (int k = 0; k < 200 && p->inlierCount < 30; ++k) {
                const double x = 40 + (k % 20) * 28, y = 40 + (k / 20) * 40;
                const double r[3] = {x - kW / 2.0, y - kH / 2.0, focal};
                double w[3], c[3];
                for (int q = 0; q < 3; ++q)
                    w[q] = Ma[3 * q] * r[0] + Ma[3 * q + 1] * r[1] + Ma[3 * q + 2] * r[2];
                for (int q = 0; q < 3; ++q)
                    c[q] = Mb[q] * w[0] + Mb[3 + q] * w[1] + Mb[6 + q] * w[2];
                if (c[2] <= 0)
                    continue;
                const double u = kW / 2.0 + focal * c[0] / c[2], v = kH / 2.0 + focal * c[1] / c[2];
                if (u >= 0 && u < kW && v >= 0 && v < kH)
                    p->addInlier(x, y, u, v, false, false);
            }
            p->acceptedCount = p->inlierCount;
            match.addMatchingImgPair(p);
        }
        match.createSets(nullptr);
    }
    static _ImageOrientation truePose(int i)
    {
        if (i == kZenith)
            return {20.0, 88.0, 3.0, 65.0};
        return {45.0 * i + 4.0, 45.0 + (i % 2 ? 1.5 : -1.0), i % 3 - 1.0, 65.0};
    }
    // Each view as its camera took it: from its true pose, vignetted, at
    // its own exposure, with a little noise; `plain` views see sky without
    // clouds, `other` views another sky.
    std::unique_ptr<OxDetection::byteImage> greyImage(int i, int maxSide) const override
    {
        const double s = std::min(1.0, double(maxSide) / std::max(kW, kH));
        auto out = std::make_unique<OxDetection::byteImage>(std::max(1, int(kW * s + 0.5)), std::max(1, int(kH * s + 0.5)));
        const double k = double(out->width) / kW;
        const double focal = images[0]->planeDistance();
        const double* M = truth[i];
        std::mt19937 rng(unsigned(100 + i));
        std::normal_distribution<double> noise(0.0, 0.8);
        const double gain = 1.0 + 0.08 * ((i % 3) - 1);
        Sky sky;
        if (i == kZenith && other)
            sky.seed = 7;
        for (int y = 0; y < out->height; ++y)
            for (int x = 0; x < out->width; ++x) {
                const double fx = (x + 0.5) / k - 0.5, fy = (y + 0.5) / k - 0.5;
                const double r[3] = {fx - kW / 2.0, fy - kH / 2.0, focal};
                const double l = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
                double d[3];
                for (int q = 0; q < 3; ++q)
                    d[q] = (M[3 * q] * r[0] + M[3 * q + 1] * r[1] + M[3 * q + 2] * r[2]) / l;
                const double rr = (r[0] * r[0] + r[1] * r[1]) / (kW * kW / 4.0);
                const double base = i == kZenith && plain ? 230.0 : sky.grey(d);
                out->at(x, y) = uint8_t(std::clamp(base * gain * (1 - 0.2 * rr) + noise(rng), 0.0, 255.0));
            }
        return out;
    }

    double truth[kRing + 1][9];
    bool plain = false, other = false;
};

} // namespace

// The zenith of clouds is placed within 0.1 degree of its truth and joins
// by links to three or more of the ring; plain sky and a zenith of another
// sky (whose clouds fit nowhere) stay unconnected where they were, and the
// ring is left as it is.
TEST(WeakViews, PlacesAViewByItsCloudsOrLeavesItUnconnected)
{
    struct Case {
        const char* name;
        bool plain, other, placed;
    } cases[] = {
        {"clouds", false, false, true},
        {"plain sky", true, false, false},
        {"another sky", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkyHost host;
        host.plain = c.plain;
        host.other = c.other;
        const _ImageOrientation before = host.images[kZenith]->orientation;
        AlignmentVerification v(host);
        const std::vector<int> placed = v.placeWeakViews(false);
        double M[9];
        OxRegistration::detail::cameraToWorld(host.images[kZenith].get(), M);
        if (c.placed) {
            EXPECT_EQ(placed, std::vector<int>{kZenith});
            EXPECT_EQ(v.weakPlaced(), std::vector<int>{kZenith});
            EXPECT_TRUE(host.connected(kZenith));
            EXPECT_LT(angleBetween(M, host.truth[kZenith]), 0.1);
            EXPECT_NEAR(host.images[kZenith]->orientation.hfov, 65.0, 1e-6);
            int partners = 0;
            for (const MatchingImgPair* p : host.match.getLargestImgSet()->pairs)
                partners += p->imgA == kZenith || p->imgB == kZenith;
            EXPECT_GE(partners, 3);
            EXPECT_EQ(host.adjustments, 1);
        } else {
            EXPECT_TRUE(placed.empty());
            EXPECT_FALSE(host.connected(kZenith));
            EXPECT_EQ(host.images[kZenith]->orientation.yaw, before.yaw);
            EXPECT_EQ(host.images[kZenith]->orientation.pitch, before.pitch);
            EXPECT_EQ(host.images[kZenith]->orientation.hfov, before.hfov);
            EXPECT_EQ(host.match.getLargestImgSet()->pairs.size(), size_t(kRing));
        }
        for (int i = 0; i < kRing; ++i) {
            OxRegistration::detail::cameraToWorld(host.images[size_t(i)].get(), M);
            EXPECT_LT(angleBetween(M, host.truth[i]), 1e-4) << "ring view " << i;
        }
    }
}
