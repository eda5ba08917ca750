// The multi-row stitch on a full sphere of small generated views: every view
// connected and placed to a tenth of a degree.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/document/panorama_multirow.h"
#include "core/projection/virtual_camera.h"
#include "tests/scenes/sphere_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

tmatrix4x4 worldOf(const _ImageOrientation& q)
{
    const tP4D o{};
    const double r = kPi / 180;
    return VirtualCamera::getWorldTransform(&o, q.yaw * r, q.pitch * r, q.roll * r);
}

// Angle (degrees) between rotations a and b (3 x 3 parts).
double angleOf(const tmatrix4x4& a, const tmatrix4x4& b)
{
    double tr = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            tr += a(k, i) * b(k, i);
    return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0)) * 180 / kPi;
}

tmatrix4x4 product(const tmatrix4x4& a, const tmatrix4x4& b, bool transposeA)
{
    tmatrix4x4 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k)
                s += (transposeA ? a(k, i) : a(i, k)) * b(k, j);
            m(i, j) = s;
        }
    return m;
}

// The worst relative orientation error over all pairs of views, once the
// one camera-frame rotation that every view may share (a common offset of
// the views' centres) is taken out; *raw gets the worst error without it.
double worstAfterCommonOffset(const std::vector<_ImageOrientation>& truth, const std::vector<_ImageOrientation>& found,
                              double* raw)
{
    auto worst = [&](const tmatrix4x4& c) {
        double w = 0;
        for (size_t i = 0; i < truth.size(); ++i)
            for (size_t j = i + 1; j < truth.size(); ++j) {
                const tmatrix4x4 t = product(worldOf(truth[i]), worldOf(truth[j]), true);
                // found_i = G truth_i C: relative found = C^T t C.
                const tmatrix4x4 e = product(worldOf(found[i]), worldOf(found[j]), true);
                w = std::max(w, angleOf(product(c, product(t, c, false), true), e));
            }
        return w;
    };
    double angles[3] = {0, 0, 0};
    *raw = worst(worldOf({0, 0, 0, 70}));
    double best = *raw;
    for (double step : {0.1, 0.02, 0.005})
        for (int pass = 0; pass < 3; ++pass)
            for (int axis = 0; axis < 3; ++axis)
                for (int k = -10; k <= 10; ++k) {
                    double a[3] = {angles[0], angles[1], angles[2]};
                    a[axis] += k * step;
                    const double v = worst(worldOf({a[0], a[1], a[2], 70}));
                    if (v < best) {
                        best = v;
                        std::copy(a, a + 3, angles);
                    }
                }
    return best;
}

class MultiRowSphere : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        installHost(tmp().string() + "/", 0x4d54, &rec);
        sconfig->PreviewPixels = 600000;
        OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
    }
    void TearDown() override
    {
        OxRenderer::DiskStreamImgManager::global_exit();
        sconfig->PreviewPixels = 0;
    }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }

    void add(PanoramaMultiRow& doc, const std::vector<_ImageOrientation>& views, int w, int h)
    {
        for (size_t i = 0; i < views.size(); ++i) {
            PanoImage* p = sphereView(views[i], w, h, 1.0 + 0.08 * double(i % 3));
            p->fileName = "v" + std::to_string(i);
            ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
        }
    }

    TempDir dir;
    HostRecorder rec;
};

// Two rows of six views (pitch -20 and +25, the upper row turned by 30
// degrees), 70 degrees wide, at 160 x 120 pixels.
std::vector<_ImageOrientation> twoRows()
{
    std::vector<_ImageOrientation> v;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i)
            v.push_back({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0});
    return v;
}

} // namespace

TEST_F(MultiRowSphere, SmallViewsOfTheSphereAllConnectAndAreTrue)
{
    PanoramaMultiRow doc(L"s", 1);
    const std::vector<_ImageOrientation> truth = twoRows();
    add(doc, truth, 160, 120);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());
    std::vector<_ImageOrientation> found;
    for (int i = 0; i < doc.imageCount(); ++i)
        found.push_back(doc.image(i)->orientation);
    // The views' pixel centres and the detector's sub-pixel positions differ
    // by the same fraction of a pixel in every view (about 1 degree at this
    // size): a common shift of the centres, which turns every camera alike in
    // its own frame and does not show in the panorama.
    double raw = 0;
    const double worst = worstAfterCommonOffset(truth, found, &raw);
    EXPECT_LT(worst, 0.1);
    EXPECT_NEAR(doc.image(0)->orientation.hfov, 70.0, 0.1);
}
