// The multi-row stitch of a document on photographs rendered from known
// cameras: a textured sphere seen by two rows of cameras. Placement against
// the truth, the driver's stages, the failure and cancel paths, and the
// render into the result image.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/control_points.h"
#include "core/detection/image_match.h"
#include "core/image/thread_pool.h"
#include "core/document/panorama_multirow.h"
#include "io/format_record.h"
#include "core/blending/render_target.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"
#include "core/project/layers/layer_images.h"
#include "tests/core/document/multirow_fixture.h"
#include "tests/scenes/sphere_scene.h"
#include "tests/support/shared_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <cstring>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Angle (degrees) of the relative rotation of images a and b, found against
// the truth.
double relativeError(const _ImageOrientation& ta, const _ImageOrientation& tb, const _ImageOrientation& ea,
                     const _ImageOrientation& eb)
{
    const tP4D o{};
    const double r = kPi / 180;
    auto W = [&](const _ImageOrientation& q) {
        return VirtualCamera::getWorldTransform(&o, q.yaw * r, q.pitch * r, q.roll * r);
    };
    auto rel = [&](const _ImageOrientation& a, const _ImageOrientation& b) {
        const tmatrix4x4 A = W(a), B = W(b);
        tmatrix4x4 m; // A^T B
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double s = 0;
                for (int k = 0; k < 3; ++k)
                    s += A(k, i) * B(k, j);
                m(i, j) = s;
            }
        return m;
    };
    const tmatrix4x4 t = rel(ta, tb), e = rel(ea, eb);
    double tr = 0;
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            tr += t(k, i) * e(k, i);
    return std::acos(std::clamp((tr - 1) / 2, -1.0, 1.0)) / r;
}

class MultiRowStitch : public MultiRowHostTest<0x4d53> {
protected:
    // Two rows of six cameras (pitch -20 and +25, the upper row turned by 30
    // degrees), 70 degrees wide.
    void addSphere(PanoramaMultiRow& doc, std::vector<_ImageOrientation>* truth, int w = 240, int h = 180)
    {
        for (int r = 0; r < 2; ++r)
            for (int i = 0; i < 6; ++i) {
                const _ImageOrientation o{60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0};
                truth->push_back(o);
                PanoImage* p = sphereView(o, w, h, 1.0 + 0.08 * ((i + r) % 3));
                p->fileName = "v" + std::to_string(truth->size());
                ASSERT_NE(doc.addImage(p, false, -1, false, false), nullptr);
            }
    }

};

} // namespace

TEST_F(MultiRowStitch, SphereOfTwoRowsIsPlacedLevelAndRendered)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    EXPECT_EQ(doc.getStatus(), 10);
    // The stages, in order, as the host saw them.
    std::vector<std::wstring> stages;
    for (const std::wstring& s : rec.statuses)
        if (stages.empty() || stages.back() != s)
            stages.push_back(s);
    const std::vector<std::wstring> expected = {L"Bilder analysieren...", L"Bilder ausrichten...",
                                                L"Belichtung angleichen..."};
    EXPECT_EQ(stages, expected);
    ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());

    double rms = 0, mx = 0;
    int points = 0;
    ASSERT_TRUE(doc.controlPointResidual(&rms, &mx, &points));
    EXPECT_LT(rms, 1.0);
    EXPECT_LT(mx, 4.0);
    double worst = 0;
    for (size_t i = 0; i < truth.size(); ++i)
        for (size_t j = i + 1; j < truth.size(); ++j)
            worst = std::max(worst, relativeError(truth[i], truth[j], doc.image(int(i))->orientation,
                                                  doc.image(int(j))->orientation));
    EXPECT_LT(worst, 1.0); // 240 pixels over 70 degrees: 0.3 degrees a pixel
    // Levelled: the rows keep their pitch and no image is rolled.
    for (size_t i = 0; i < truth.size(); ++i) {
        EXPECT_NEAR(std::remainder(doc.image(int(i))->orientation.pitch, 360.0), truth[i].pitch, 0.5) << i;
        EXPECT_NEAR(std::remainder(doc.image(int(i))->orientation.roll, 360.0), 0.0, 0.5) << i;
    }
    EXPECT_NEAR(doc.image(0)->orientation.hfov, 70.0, 0.5);
    // Exposure: the brighter views are corrected towards the others.
    EXPECT_TRUE(doc.image(1)->exposureCorrection != nullptr);

    // Rendering a small output (a side below 20 pixels included).
    for (double scale : {0.25, 0.02}) {
        doc.config()->renderScale = scale;
        int w = 0, h = 0, border = 0;
        doc.CalcCroppedSize(&w, &h, &border, nullptr);
        ASSERT_NE(doc.Render(), 0) << scale;
        ASSERT_NE(doc.resultImage(), nullptr) << scale;
        EXPECT_EQ(doc.getStatus(), 12);
        EXPECT_NEAR(doc.resultImage()->width, w, 1) << scale;
        EXPECT_NEAR(doc.resultImage()->height, h, 1) << scale;
        if (scale > 0.1) {
            // A full sphere has no empty pixel.
            int transparent = 0;
            for (int y = 0; y < doc.resultImage()->height; ++y)
                for (int x = 0; x < doc.resultImage()->width; ++x)
                    transparent += doc.resultImage()->rows[y][4 * x + 3] == 255;
            EXPECT_EQ(transparent, 0);
        }
        EXPECT_TRUE(doc.RestoreCropped());
        EXPECT_EQ(doc.getStatus(), 10);
        EXPECT_TRUE(doc.image(0)->hasStorage());
    }
}

// The render draws the inserted graphics over the panorama: a flat layer at
// its place in the 2D frame and a 3D layer where it sits on the sphere.
TEST_F(MultiRowStitch, InsertedGraphicsAreDrawnIntoTheResult)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    doc.config()->renderScale = 0.25;
    auto* red = new PanoImage(16, 16, PT_BGRA8);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            std::memcpy(red->rows[y] + 4 * x, "\x00\x00\xff\x00", 4);
    auto redPixels = [&] {
        const PanoImage& r = *doc.resultImage();
        int n = 0;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) {
                const uint8_t* p = r.rows[y] + 4 * x;
                n += p[0] < 8 && p[1] < 8 && p[2] > 247 && p[3] == 0;
            }
        return n;
    };
    ASSERT_EQ(doc.layers()->addImage(red, "red.png", 0.5, 0.5, 0.1), 0);
    for (bool is3D : {false, true}) {
        SCOPED_TRACE(is3D ? "3D layer" : "flat layer");
        (*doc.layers()->getImageList())[0].is3D = is3D;
        ASSERT_NE(doc.Render(), 0);
        ASSERT_NE(doc.resultImage(), nullptr);
        EXPECT_GT(redPixels(), 50);
        EXPECT_TRUE(doc.RestoreCropped());
    }
}

// The stages that run on the pool (pair matching, adjustment, re-matching,
// missing links) give the same placement, pairs and points on one thread as
// on eight.
TEST_F(MultiRowStitch, OneThreadAndEightGiveTheSameStitch)
{
    struct Outcome {
        std::vector<_ImageOrientation> poses;
        std::vector<std::vector<OxMatching::_ControlPointPair>> points;
        std::vector<std::pair<int, int>> pairs;
    };
    auto stitch = [&](int threads) {
        FuncThread::overrideNumberOfCores(threads);
        PanoramaMultiRow doc(L"s", 1);
        std::vector<_ImageOrientation> truth;
        addSphere(doc, &truth);
        Outcome o;
        EXPECT_TRUE(doc.StitchMultirow(true, false, false, false));
        for (int i = 0; i < doc.imageCount(); ++i)
            o.poses.push_back(doc.image(i)->orientation);
        for (const OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs) {
            o.pairs.push_back({p->imgA, p->imgB});
            o.points.emplace_back(p->inliers, p->inliers + p->inlierCount);
        }
        FuncThread::overrideNumberOfCores(0);
        return o;
    };
    const Outcome one = stitch(1), eight = stitch(8);
    ASSERT_EQ(one.pairs, eight.pairs);
    ASSERT_EQ(one.poses.size(), eight.poses.size());
    for (size_t i = 0; i < one.poses.size(); ++i)
        EXPECT_EQ(std::memcmp(&one.poses[i], &eight.poses[i], sizeof(_ImageOrientation)), 0) << i;
    for (size_t k = 0; k < one.points.size(); ++k) {
        ASSERT_EQ(one.points[k].size(), eight.points[k].size()) << k;
        for (size_t j = 0; j < one.points[k].size(); ++j)
            EXPECT_EQ(std::memcmp(&one.points[k][j], &eight.points[k][j], sizeof(OxMatching::_ControlPointPair)), 0);
    }
}

// Links that the matching missed are found again where the adjusted cameras
// make the images overlap, in the order of the overlap list.
TEST_F(MultiRowStitch, MissingLinksAreFoundAgainFromThePoses)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    OxMatching::PairSet* set = doc.getLargestImgSet();
    ASSERT_GE(set->pairCount, 12);
    // Two links of the set go; the images stay connected through the others.
    std::set<std::pair<int, int>> removed;
    for (int k : {0, 5}) {
        OxMatching::MatchingImgPair* p = set->pairs[size_t(k)];
        removed.insert({std::min(p->imgA, p->imgB), std::max(p->imgA, p->imgB)});
    }
    for (const auto& r : removed)
        doc.imageMatch()->deletePair(doc.imageMatch()->getMatchingPair(r.first, r.second));
    doc.imageMatch()->createSets(nullptr);
    doc.UpdateConnectedImages(false);
    ASSERT_EQ(doc.getConnectedImages()->size(), truth.size());

    static std::vector<int> calls;
    calls.clear();
    std::vector<OxMatching::MatchingImgPair*> added;
    const int n = doc.AddMissingLinks(&added, [](int k, int) { calls.push_back(k); });
    ASSERT_EQ(n, int(added.size()));
    std::set<std::pair<int, int>> found;
    for (OxMatching::MatchingImgPair* p : added) {
        EXPECT_GE(p->inlierCount, 6);
        found.insert({std::min(p->imgA, p->imgB), std::max(p->imgA, p->imgB)});
        delete p;
    }
    for (const auto& r : removed)
        EXPECT_TRUE(found.count(r)) << r.first << "-" << r.second;
    // Progress after every candidate that was matched, in candidate order.
    EXPECT_GE(calls.size(), added.size());
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
}

// Two neighbours of the hand-held ring at full size. The verification's
// tolerance (0.015 x the diagonal, 48 px here) used to hand the adjustment
// points that no rotation brings together: 11.8 px RMS on this pair.
TEST_F(MultiRowStitch, RingNeighboursOfRealPhotographsAlignToAFewPixels)
{
    const std::filesystem::path ring = orx::test::testdataDir() / "durlach_ring";
    ORX_NEED_SHARED_FILES(ring / "P1060376.JPG", ring / "P1060377.JPG");
    ASSERT_TRUE(bindFormats());
    PanoramaMultiRow doc(L"ring", 1);
    std::vector<std::string> paths = {(ring / "P1060376.JPG").string(), (ring / "P1060377.JPG").string()};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    ASSERT_EQ(doc.imageCount(), 2);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    ASSERT_EQ(doc.getConnectedImages()->size(), 2u);
    double rms = 0, mx = 0;
    int points = 0;
    ASSERT_TRUE(doc.controlPointResidual(&rms, &mx, &points));
    EXPECT_GE(points, 8);
    EXPECT_LT(rms, 4.0);
    EXPECT_LT(mx, 10.0);
    // 25 mm (35 mm equivalent) on a 4:3 sensor is about 69 degrees wide.
    EXPECT_NEAR(doc.image(0)->orientation.hfov, 68.0, 3.0);
}

// Four photographs of the ring at the top quality level: matching also links
// the first with the third and the second with the fourth, on look-alike
// facades at the edges, 7 degrees off. Trusted, those links fold the four
// cameras onto one another (an 8 degree field of view, 35 px RMS).
TEST_F(MultiRowStitch, LinksOnRepeatedStructureAreDroppedAndTheRingStepsStay)
{
    const std::filesystem::path ring = orx::test::testdataDir() / "durlach_ring";
    std::vector<std::string> paths;
    for (const char* name : {"P1060372.JPG", "P1060373.JPG", "P1060374.JPG", "P1060375.JPG"})
        paths.push_back((ring / name).string());
    ORX_NEED_SHARED_FILES(paths[0], paths[1], paths[2], paths[3]);
    ASSERT_TRUE(bindFormats());
    PanoramaMultiRow doc(L"ring", 1);
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    doc.setDetectionQuality(3);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    ASSERT_EQ(doc.getConnectedImages()->size(), 4u);
    for (const OxMatching::MatchingImgPair* p : doc.getLargestImgSet()->pairs)
        EXPECT_EQ(std::abs(p->imgB - p->imgA), 1) << p->imgA << "-" << p->imgB;
    // The turns between the shots, as an outside stitcher also finds them.
    const double steps[3] = {40.4, 25.5, 42.2};
    for (int i = 0; i < 3; ++i) {
        const double d = std::remainder(doc.image(i + 1)->orientation.yaw - doc.image(i)->orientation.yaw, 360.0);
        EXPECT_NEAR(std::fabs(d), steps[i], 1.5) << i;
    }
    EXPECT_NEAR(doc.image(0)->orientation.hfov, 68.0, 3.0);
    double rms = 0;
    ASSERT_TRUE(doc.controlPointResidual(&rms, nullptr, nullptr));
    EXPECT_LT(rms, 5.0);
}

// A rendered full sphere of a town square (26 views with their true
// cameras): the lower row overlaps the middle row in a thin band only, and
// cobbles link the lower views to one another more than to the band's
// facades. The matching used to leave the lower row and the nadir apart as
// a group of their own, and the larger group alone was placed.
TEST_F(MultiRowStitch, ARowJoinedToTheNextByAThinBandIsPlacedWithIt)
{
    const std::filesystem::path set = orx::test::testdataDir() / "synth_durlach";
    ORX_NEED_SHARED_FILES(set / "truth.txt", set / "IMG_0001.jpg", set / "IMG_0026.jpg");
    std::vector<std::string> paths;
    std::vector<_ImageOrientation> truth;
    {
        std::FILE* f = std::fopen((set / "truth.txt").c_str(), "r");
        ASSERT_NE(f, nullptr);
        char line[512], name[64];
        while (std::fgets(line, sizeof line, f)) {
            _ImageOrientation o{};
            if (line[0] == '#' ||
                std::sscanf(line, "%63s %lf %lf %lf %lf", name, &o.yaw, &o.pitch, &o.roll, &o.hfov) != 5)
                continue;
            paths.push_back((set / name).string());
            truth.push_back(o);
        }
        std::fclose(f);
    }
    ASSERT_EQ(paths.size(), 26u);
    ASSERT_TRUE(bindFormats());
    PanoramaMultiRow doc(L"durlach", 1);
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    ASSERT_EQ(doc.imageCount(), 26);
    doc.setDetectionQuality(1);
    ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
    EXPECT_EQ(doc.getConnectedImages()->size(), 26u);
    // Each view within 0.1 degrees of its truth: any two within 0.2 of
    // their true relative rotation.
    double worst = 0;
    for (int a = 0; a < 26; ++a)
        for (int b = a + 1; b < 26; ++b)
            if (doc.getConnectedImageIndex(doc.image(a)) >= 0 && doc.getConnectedImageIndex(doc.image(b)) >= 0)
                worst = std::max(worst, relativeError(truth[size_t(a)], truth[size_t(b)], doc.image(a)->orientation,
                                                      doc.image(b)->orientation));
    EXPECT_LT(worst, 0.2);
}

TEST_F(MultiRowStitch, UnconnectedPhotographsFailWithAMessageAndRollBack)
{
    PanoramaMultiRow doc(L"s", 1);
    for (int i = 0; i < 3; ++i) {
        // Flat grey: nothing to detect, nothing to match.
        ASSERT_NE(doc.addImage(namedImage("g" + std::to_string(i), 120, 90), false, -1, false, false), nullptr);
    }
    doc.setStatus(1);
    EXPECT_FALSE(doc.StitchMultirow(true, false, false, false));
    EXPECT_FALSE(doc.wasStitchCancelled());
    ASSERT_FALSE(rec.errors.empty());
    EXPECT_EQ(rec.errors.back(), L"Keine Bilder verbunden.");
    EXPECT_EQ(doc.getStatus(), 1);
    EXPECT_TRUE(doc.startedTmpFiles()->empty());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(doc.image(i)->orientation.hfov, 45.0);
}

TEST_F(MultiRowStitch, CancelRestoresStatusAndPoses)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth, 160, 120);
    doc.setStatus(1);
    rec.cancelAfterFirst = true;
    EXPECT_FALSE(doc.StitchMultirow(false, false, false, false));
    EXPECT_TRUE(doc.wasStitchCancelled());
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(doc.getStatus(), 1);
    EXPECT_TRUE(doc.startedTmpFiles()->empty());
    for (int i = 0; i < doc.imageCount(); ++i) {
        EXPECT_EQ(doc.image(i)->orientation.yaw, 0.0);
        EXPECT_EQ(doc.image(i)->orientation.hfov, 45.0);
    }
}

TEST_F(MultiRowStitch, CancelledRenderKeepsTheSixteenBitMode)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth, 160, 120);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    doc.Enable16BitMode(true);
    rec.cancelAfterFirst = true;
    rec.cancelPolls = 0;
    doc.config()->renderScale = 0.2;
    EXPECT_NE(doc.Render(), 0); // a cancel is no failure
    EXPECT_EQ(doc.lastRenderCode(), 3);
    EXPECT_EQ(doc.resultImage(), nullptr);
    EXPECT_EQ(doc.getStatus(), 10);
    EXPECT_TRUE(doc.is16BitMode());
    EXPECT_TRUE(doc.image(0)->hasStorage());
    EXPECT_TRUE(rec.errors.empty());
}

// A photograph whose temporary file is gone by the render: the render stops
// with a message naming it, gives no result and writes nothing, with either
// blender; the panorama is not handed out with a hole.
int writerCalls = 0;
void countingWriter(int, void*, void**) { ++writerCalls; }

TEST_F(MultiRowStitch, RenderStopsWhenAPhotographCannotBeReadBack)
{
    for (bool adaptive : {false, true}) {
        SCOPED_TRACE(adaptive ? "adaptive blending" : "stripe blending");
        PanoramaMultiRow doc(L"s", 1);
        std::vector<_ImageOrientation> truth;
        addSphere(doc, &truth, 160, 120);
        ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
        doc.config()->renderScale = 0.2;
        doc.config()->adaptiveBlending = adaptive;
        ASSERT_EQ(doc.fullsizeImageCount(), doc.imageCount());
        ASSERT_TRUE(std::filesystem::remove(doc.fullsizeTmpFile(3).path));
        rec.errors.clear();

        EXPECT_EQ(doc.Render(), 0);
        EXPECT_EQ(doc.lastRenderCode(), 4);
        EXPECT_EQ(doc.unreadablePhotograph(), doc.image(3)->fileName);
        EXPECT_EQ(doc.resultImage(), nullptr);
        EXPECT_EQ(doc.getStatus(), 10);
        ASSERT_EQ(rec.errors.size(), 1u);
        EXPECT_EQ(rec.errors.back(), L"Datei v4 kann nicht gelesen werden!");

        writerCalls = 0;
        _FormatRecord out{};
        out.fileName = "/nowhere/out.tif";
        EXPECT_EQ(doc.Render2Disk(countingWriter, &out, nullptr, nullptr), 0);
        EXPECT_EQ(doc.lastRenderCode(), 4);
        EXPECT_EQ(writerCalls, 0) << "nothing handed to the writer";
        EXPECT_EQ(rec.errors.size(), 2u);
    }
}

// A render scale that puts a side beyond int (a hostile project, a script)
// gives no output size and no render, never a wrapped negative size.
TEST_F(MultiRowStitch, OutputSizeBeyondIntIsNoSize)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth, 160, 120);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    for (const double scale : {1e9, 1e12, 1e300}) {
        SCOPED_TRACE(scale);
        doc.config()->renderScale = scale;
        int w = -1, h = -1, border = -1;
        EXPECT_FALSE(doc.CalcCroppedSize(&w, &h, &border, nullptr));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(doc.Render(), 0);
        EXPECT_EQ(doc.resultImage(), nullptr);
    }
    doc.config()->renderScale = 0.2;
    int w = 0, h = 0, border = 0;
    EXPECT_TRUE(doc.CalcCroppedSize(&w, &h, &border, nullptr));
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
}

// A cancelled first render leaves no trace: the render box proposes the last
// rendered crop only once a render happened, so the next render gets the
// crop it had and succeeds.
TEST_F(MultiRowStitch, CancelledFirstRenderLeavesTheCropForTheNext)
{
    PanoramaMultiRow doc(L"s", 1);
    std::vector<_ImageOrientation> truth;
    addSphere(doc, &truth, 160, 120);
    ASSERT_TRUE(doc.StitchMultirow(false, false, false, false));
    doc.config()->renderScale = 0.2;
    const _map_section crop = doc.cropSection();
    int w = 0, h = 0, border = 0;
    ASSERT_TRUE(doc.CalcCroppedSize(&w, &h, &border, nullptr));
    const bool alignChanged = doc.alignChanged();
    ASSERT_FALSE(doc.wasRenderedBefore());

    rec.cancelAfterFirst = true;
    rec.cancelPolls = 0;
    EXPECT_NE(doc.Render(), 0);
    ASSERT_EQ(doc.lastRenderCode(), 3);
    EXPECT_FALSE(doc.wasRenderedBefore());
    EXPECT_EQ(doc.alignChanged(), alignChanged);

    // What the render box does before a render.
    rec.cancelAfterFirst = false;
    if (doc.wasRenderedBefore() && !doc.alignChanged())
        doc.cropSection() = doc.lastRenderedSection();
    int w2 = 0, h2 = 0;
    ASSERT_TRUE(doc.CalcCroppedSize(&w2, &h2, &border, nullptr));
    EXPECT_EQ(w2, w);
    EXPECT_EQ(h2, h);
    ASSERT_NE(doc.Render(), 0);
    EXPECT_EQ(doc.lastRenderCode(), 0);
    EXPECT_TRUE(rec.errors.empty());
    ASSERT_NE(doc.resultImage(), nullptr);
    EXPECT_NEAR(doc.resultImage()->width, w, 1);
    EXPECT_NEAR(doc.resultImage()->height, h, 1);
    // The crop a saved project keeps.
    EXPECT_EQ(doc.lastRenderedSection().yawMin, crop.yawMin);
    EXPECT_EQ(doc.lastRenderedSection().yawMax, crop.yawMax);
    EXPECT_EQ(doc.lastRenderedSection().pitchMin, crop.pitchMin);
    EXPECT_EQ(doc.lastRenderedSection().pitchMax, crop.pitchMax);
    EXPECT_GT(doc.config()->hfov, 0.0);
}

namespace {

// Empty pixels of the section (degrees, pitch upwards) when the images are
// projected into it at 8 pixels a degree: the crop's own coverage map is
// 0.7 pixels a degree, so this is an independent, finer look.
long long emptyPixelsIn(std::vector<PanoImage*>& images, const _map_section& c)
{
    const int w = std::max(4, int((c.yawMax - c.yawMin) * 8)), h = std::max(4, int((c.pitchMax - c.pitchMin) * 8));
    PanoImage map(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        std::memset(map.rows[y], 0xFF, size_t(w) * 4);
    RenderTarget target(0, &map, nullptr, [](void* m, int y) { return static_cast<PanoImage*>(m)->rows[y]; },
                        nullptr, false);
    _trect covered{-1, -1, -1, -1};
    const _map_section s{c.yawMin, c.yawMax, -c.pitchMax, -c.pitchMin};
    Renderer::projectImages(images, target, w, h, &covered, &s, kTransformSpherical, IM_NEAREST, nullptr, nullptr,
                            nullptr, false, false, 0, 0);
    long long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            n += reinterpret_cast<const uint32_t*>(map.rows[y])[x] >> 24 == 0xFF;
    return n;
}

// The automatic crop peels border lines off the coverage of the connected
// images until the border is clean: what it keeps is covered everywhere,
// and a little more on a peeled side is not. A ring that closes keeps the
// whole circle (its left and right borders are never peeled); a row that
// does not is cut on every side.
TEST_F(MultiRowStitch, AutomaticCropPeelsTheEmptiestBorderLinesOff)
{
    struct Case {
        const char* what;
        int views;
        double firstYaw, firstPitch;
        bool closed;
        bool clean; // peeled to a clean border (else a stop rule ends it first)
    };
    const Case cases[] = {
        {"closed ring", 8, 0.0, 5.0, true, true},
        {"open row", 3, 90.0, 5.0, false, true},
        // The first view 15 degrees lower: a notch in the top edge at yaw 0,
        // where the seam columns of the map lie. Rows go, the columns stay,
        // and the peeling stops once the last tenth of the map it took held
        // less than 1 % of it empty.
        {"closed ring with a low view at the seam", 8, 0.0, -10.0, true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PanoramaMultiRow doc(L"ring", 1);
        // Views 45 degrees apart, 60 wide, 3:2, tilted 5 degrees up: their
        // top and bottom edges sag between the image centres.
        for (int i = 0; i < k.views; ++i) {
            auto* p = new PanoImage(300, 200, PT_BGRA8);
            for (int y = 0; y < 200; ++y)
                std::fill_n(reinterpret_cast<uint32_t*>(p->rows[y]), 300, 0x00808080u);
            p->fileName = "r" + std::to_string(i);
            PanoImage* added = doc.addImage(p, false, -1, false, false);
            ASSERT_NE(added, nullptr);
            added->orientation = {k.firstYaw + 45.0 * i, i == 0 ? k.firstPitch : 5.0, 0.0, 60.0};
            doc.getConnectedImages()->push_back(added);
        }
        std::vector<PanoImage*>& images = *doc.getConnectedImages();
        _map_section valid{0, 360, -90, 90};
        doc.CalcCrop(&valid, false);
        ASSERT_TRUE(doc.CalcCrop(false));
        const _map_section c = doc.cropSection();
        EXPECT_LT(c.pitchMax, valid.pitchMax);
        EXPECT_GT(c.pitchMin, valid.pitchMin);
        if (k.clean) {
            EXPECT_EQ(emptyPixelsIn(images, c), 0)
                << c.yawMin << ".." << c.yawMax << ", " << c.pitchMin << ".." << c.pitchMax;
            // Three lines of the crop's map further up or down hold empty pixels.
            const double line = (valid.pitchMax - valid.pitchMin) / 100;
            EXPECT_GT(emptyPixelsIn(images, {c.yawMin, c.yawMax, c.pitchMin, c.pitchMax + 3 * line}), 0);
            EXPECT_GT(emptyPixelsIn(images, {c.yawMin, c.yawMax, c.pitchMin - 3 * line, c.pitchMax}), 0);
            EXPECT_GT(c.pitchMax - c.pitchMin, (valid.pitchMax - valid.pitchMin) * 0.8);
        } else {
            // The peeled rows held more empty pixels than the rows kept.
            const _map_section above{c.yawMin, c.yawMax, c.pitchMax, valid.pitchMax};
            const _map_section kept = c;
            const double ratioAbove = double(emptyPixelsIn(images, above)) / (valid.pitchMax - c.pitchMax);
            const double ratioKept = double(emptyPixelsIn(images, kept)) / (c.pitchMax - c.pitchMin);
            EXPECT_GT(ratioAbove, 2 * ratioKept);
            EXPECT_GT(ratioKept, 0.0) << "stopped before the border was clean";
            auto covered = [&](const _map_section& s) {
                const double w = std::max(4, int((s.yawMax - s.yawMin) * 8));
                const double h = std::max(4, int((s.pitchMax - s.pitchMin) * 8));
                return w * h - double(emptyPixelsIn(images, s));
            };
            // It was the rule on the last tenth that ended it: the quarter of
            // the covered area that would end it next is not yet gone
            // (0.753 kept here; without that rule the peeling goes on to 0.729).
            EXPECT_GT(covered(c) / covered(valid), 0.75);
        }
        if (k.closed) {
            EXPECT_EQ(c.yawMin, 0.0);
            EXPECT_EQ(c.yawMax, 360.0);
        } else {
            EXPECT_GT(c.yawMin, valid.yawMin);
            EXPECT_LT(c.yawMax, valid.yawMax);
            EXPECT_GT(c.yawMax - c.yawMin, (valid.yawMax - valid.yawMin) * 0.8);
        }
    }
}

} // namespace
