// The single-row stitch chain, the crop and the render of a document, over a
// generated row of views of a textured cylinder (known placements), and an
// acceptance run on reduced copies of three photographs of the ring.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/host_hooks.h"
#include "core/blending/disk_blend_pyramid.h"
#include "core/blending/disk_stream_image.h"
#include "core/detection/registration_config.h"
#include "core/document/panorama_recalc.h"
#include "core/document/render_to_files.h"
#include "core/image/byte_luts.h"
#include "core/image/thread_pool.h"
#include "core/registration/image_compare.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/overlap.h"
#include "core/project/layers/layer_images.h"
#include "io/format_record.h"
#include "tests/scenes/sr_scene.h"
#include "tests/support/shared_files.h"

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 240;

class Stitching : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        FuncThread::threadIds[0] = pthread_self();
        initFuncThreadMultiThreading();
        InitRegistrationConfig(&GlobalRegConfig, 1);
        ByteLUTs::initLUTs();
        ImageCompare::init();
        fc_static_init();
    }

    void SetUp() override
    {
        fs::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        installHost(tmp().string() + "/", 0x5354, &rec);
        OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
        HostHooks& e = hostHooks();
        // The status of the document each time a stage reports progress.
        e.progressSet = [this](int done, int total) {
            if (observed && (statuses.empty() || statuses.back() != observed->getStatus()))
                statuses.push_back(observed->getStatus());
            if (observed && observed->getStatus() == 8)
                detailReports.push_back({done, total, pthread_equal(pthread_self(), FuncThread::threadIds[0]) != 0});
            // The blends of the warp stage report done = overlaps + i of
            // 2 x overlaps - 1, on the calling thread, with no pair blender
            // alive: stopping the disk store there makes the blend fail.
            if (stopStoreAtBlend && observed && observed->getStatus() == 9 && total > 0 &&
                done >= (total + 1) / 2) {
                stopStoreAtBlend = false;
                OxRenderer::DiskStreamImgManager::global_exit();
                storeStopped = true;
            }
        };
        e.progressCanceled = [this] { return cancelAt > 0 && ++polls >= cancelAt; };
        e.progressResetCanceled = [this] { ++resets; };
        e.messageBoxError = [this](const std::wstring& t, const std::wstring&) {
            rec.errors.push_back(t);
            return 0;
        };
    }
    void TearDown() override
    {
        observed = nullptr;
        OxRenderer::DiskStreamImgManager::global_exit();
    }

    fs::path tmp() const { return dir.path() / "pano_temp"; }

    // Files of the stitch stages left in the temporary folder.
    int stageFiles() const
    {
        int n = 0;
        for (auto& e : fs::directory_iterator(tmp())) {
            const std::string s = e.path().filename().string();
            if (s.find("_oi_") != std::string::npos || s.find("_wp_") != std::string::npos ||
                s.find("_mg_") != std::string::npos)
                ++n;
        }
        return n;
    }

    // A document of n generated views, 24 mm, fixed focal length.
    std::unique_ptr<PanoramaBase> make(const SRScene& scene, int n)
    {
        auto doc = std::make_unique<PanoramaBase>(L"row", 7);
        for (int k = 0; k < n; ++k) {
            std::unique_ptr<PanoImage> v = scene.render(k);
            v->fileName = "view" + std::to_string(k);
            EXPECT_NE(doc->addImage(v.release(), false, -1, false, false), nullptr);
        }
        doc->setStatus(1);
        _panoconfig* pc = doc->config();
        pc->sensorPreset = 1;
        pc->focalSearchMode = 2;
        pc->userFocalLength = scene.focalMm;
        pc->focalLength = scene.focalMm;
        observed = doc.get();
        return doc;
    }

    TempDir dir;
    HostRecorder rec;
    PanoramaBase* observed = nullptr;
    std::vector<int> statuses;
    struct Report {
        int done, total;
        bool onCaller;
    };
    std::vector<Report> detailReports; // of the detail step
    int cancelAt = 0, polls = 0, resets = 0;
    bool stopStoreAtBlend = false, storeStopped = false;
};

SRScene row4() { return makeRow(4, kW, kH, 24.0, 170, {0, 6, -4, 9}); }

TEST_F(Stitching, SensorPresetSetsTheFilmBeforeAnything)
{
    // The stitch sets the film size of the sensor preset first; a project
    // without images then stops at once, so the sizes are all it changes.
    struct Case {
        int preset;
        double w, h;   // film before
        double ew, eh; // after
    };
    const Case cases[] = {
        {0, 1, 1, 36, 24},     {1, 1, 1, 36, 24},   {2, 1, 1, 30.2, 10},     {3, 1, 1, 30.2, 16.7},
        {4, 1, 1, 25.2, 16.7}, {5, 20, 15, 20, 15}, {5, 1, 200, 2, 100},     {5, 150, 0.5, 100, 2},
        {6, 11, 7, 11, 7},     {-1, 11, 7, 11, 7},
    };
    for (const Case& c : cases) {
        PanoramaBase doc(L"leer", 1);
        _panoconfig* pc = doc.config();
        pc->sensorPreset = c.preset;
        pc->filmWidth = c.w;
        pc->filmHeight = c.h;
        EXPECT_FALSE(doc.Stitch(false, false, nullptr, nullptr, true));
        EXPECT_DOUBLE_EQ(pc->filmWidth, c.ew) << c.preset;
        EXPECT_DOUBLE_EQ(pc->filmHeight, c.eh) << c.preset;
    }
}

TEST_F(Stitching, RowStitchesThroughEveryStageAndPlacesEachNeighbour)
{
    const SRScene scene = row4();
    auto doc = make(scene, 4);
    ASSERT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
    EXPECT_FALSE(doc->wasCancelled());
    EXPECT_EQ(doc->getStatus(), 10);
    EXPECT_EQ(doc->overlapCount(), 3);
    EXPECT_EQ(int(doc->startedTmpFiles()->size()), 4);
    EXPECT_EQ(int(doc->alignedTmpFiles()->size()), 4);
    for (const auto& f : *doc->alignedTmpFiles())
        EXPECT_TRUE(fs::exists(f.path)) << f.path;
    // The stages report in their order: aligning, details, warp and blend.
    std::vector<int> seen;
    for (int s : statuses)
        if (std::find(seen.begin(), seen.end(), s) == seen.end())
            seen.push_back(s);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << ::testing::PrintToString(seen);
    EXPECT_NE(std::find(seen.begin(), seen.end(), 8), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), 9), seen.end());
    // The detail step counts overlaps, each once, from the calling thread,
    // although an overlap's search may run in parts on several threads.
    ASSERT_FALSE(detailReports.empty());
    EXPECT_EQ(detailReports.front().done, 0);
    for (size_t k = 0; k < detailReports.size(); ++k) {
        const Report& r = detailReports[k];
        EXPECT_EQ(r.total, 3) << k;
        EXPECT_LT(r.done, 3) << k;
        EXPECT_TRUE(r.onCaller) << k;
        if (k > 0) {
            EXPECT_GT(r.done, detailReports[k - 1].done) << k;
        }
    }
    // Vertical steps of the scene, and every image placed right of its neighbour.
    for (int k = 1; k < 4; ++k) {
        EXPECT_NEAR(doc->image(k)->srState.offsetY, scene.expectedOffset(k), 1) << k;
        EXPECT_GT(doc->image(k)->srState.posX, doc->image(k - 1)->srState.posX) << k;
    }
    EXPECT_GT(doc->config()->hfov, 0.0);
}

// Tile editing of one pair: the pair opened for fine-tuning is the only one
// in it, and leaving the details mode ends it (which re-warps the pair).
TEST_F(Stitching, DetailsModeFineTunesOnePairAtATime)
{
    const SRScene scene = row4();
    auto doc = make(scene, 4);
    ASSERT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
    ASSERT_TRUE(doc->EditMode(4, 0));
    ASSERT_TRUE(doc->RestoreLAligned(1));
    EXPECT_TRUE(doc->overlap(1)->inManualFinetune());
    EXPECT_TRUE(doc->RestoreLAligned(1)); // already open: nothing changes
    doc->image(3)->srState.blended = true;
    ASSERT_TRUE(doc->RestoreLAligned(2));
    EXPECT_FALSE(doc->overlap(1)->inManualFinetune());
    EXPECT_TRUE(doc->overlap(2)->inManualFinetune());
    ASSERT_TRUE(doc->EditMode(0, -1));
    for (int k = 0; k < doc->overlapCount(); ++k)
        EXPECT_FALSE(doc->overlap(k)->inManualFinetune()) << k;
}

TEST_F(Stitching, DocumentProjectPlacesFlatTiles)
{
    // Three crops of one flat picture, 200 px apart, 12 px and -5 px steps.
    const int shiftX[3] = {0, 200, 400}, shiftY[3] = {20, 32, 27};
    auto doc = std::make_unique<PanoramaBase>(L"doc", 8);
    ASSERT_TRUE(doc->setPanoMode(kPanoDocument));
    for (int k = 0; k < 3; ++k) {
        auto* p = new PanoImage(kW, 200, PT_BGRA8);
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint32_t c = SRScene::texture(x + shiftX[k], y + shiftY[k]);
                std::memcpy(p->rows[y] + 4 * x, &c, 4);
            }
        p->fileName = "tile" + std::to_string(k);
        ASSERT_NE(doc->addImage(p, false, -1, false, false), nullptr);
    }
    doc->setStatus(1);
    observed = doc.get();
    ASSERT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
    EXPECT_EQ(doc->getStatus(), 10);
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR(doc->image(k)->srState.offsetY, shiftY[k] - shiftY[k - 1], 1) << k;
        EXPECT_NEAR(doc->image(k)->srState.posX - doc->image(k - 1)->srState.posX, 200, 2) << k;
    }
}

// Four crops of a flat picture in two rows of two, given as one row: the
// step from the top row's right tile down to the bottom row's left one is
// no side-by-side overlap, and the stitch says so (naming the multi-row
// project for a grid) before it lays the row as it stands. A proper row
// says nothing.
TEST_F(Stitching, DocumentGridGivenAsOneRowIsNamed)
{
    struct Tile {
        int x, y;
    };
    const auto stitch = [&](std::vector<Tile> tiles) {
        auto doc = std::make_unique<PanoramaBase>(L"doc", 9);
        EXPECT_TRUE(doc->setPanoMode(kPanoDocument));
        for (size_t k = 0; k < tiles.size(); ++k) {
            auto* p = new PanoImage(kW, 200, PT_BGRA8);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint32_t c = SRScene::texture(x + tiles[k].x, y + tiles[k].y);
                    std::memcpy(p->rows[y] + 4 * x, &c, 4);
                }
            p->fileName = "tile" + std::to_string(k + 1);
            EXPECT_NE(doc->addImage(p, false, -1, false, false), nullptr);
        }
        doc->setStatus(1);
        observed = doc.get();
        rec.errors.clear();
        EXPECT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
        EXPECT_EQ(doc->getStatus(), 10);
        observed = nullptr;
    };
    stitch({{0, 20}, {200, 32}, {0, 150}, {200, 160}});
    ASSERT_EQ(rec.errors.size(), 1u);
    const QString text = QString::fromStdWString(rec.errors[0]);
    EXPECT_TRUE(text.contains(QStringLiteral("tile2 und tile3"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("tile1 und tile2")));
    EXPECT_FALSE(text.contains(QStringLiteral("tile3 und tile4")));
    EXPECT_TRUE(text.contains(QStringLiteral("mehrreihiges Panorama")));

    stitch({{0, 20}, {200, 32}, {400, 27}});
    EXPECT_TRUE(rec.errors.empty());
}

// A cancel at any poll of the chain, failed writes of the stage files and a
// failed detail or warp step of a fresh stitch roll the document back:
// status 1, the same images, no stage file left.
TEST_F(Stitching, CancelAndFailedStageWritesRollBack)
{
    const SRScene scene = row4();
    struct Case {
        const char* name;
        int cancelAt;
        const char* blockedFile; // a folder in the way of this stage file
        bool shortTileList = false; // fewer stored tile blocks than overlaps: the detail step fails
        bool failedBlend = false;   // the disk store stops before the first blend of the warp stage
    };
    const Case cases[] = {
        {"cancel at the first poll", 1, nullptr},
        {"cancel after the alignment", 3, nullptr},
        {"cancel late", 6, nullptr},
        {"started file not written", 0, "_oi_2.bmp"},
        {"aligned file not written", 0, "_wp_1.bmp"},
        {"detail step failed", 0, nullptr, true},
        {"blend of the warp step failed", 0, nullptr, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make(scene, 4);
        cancelAt = c.cancelAt;
        polls = 0;
        std::string blocked;
        if (c.blockedFile) {
            blocked = doc->tmpPrefix() + c.blockedFile;
            ASSERT_TRUE(fs::create_directory(blocked));
        }
        std::vector<char*> oneTileBlock(1, nullptr);
        stopStoreAtBlend = c.failedBlend;
        storeStopped = false;
        rec.errors.clear();
        EXPECT_FALSE(doc->Stitch(true, false, c.shortTileList ? &oneTileBlock : nullptr, nullptr, true));
        // A stage file that cannot be written is the stitch's reason, told once.
        if (c.blockedFile) {
            const std::wstring why = doc->tempWriteFailure();
            EXPECT_NE(why.find(QString::fromUtf8(c.blockedFile).toStdWString()), std::wstring::npos);
            EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), why), 1);
        } else {
            EXPECT_TRUE(doc->tempWriteFailure().empty());
        }
        EXPECT_EQ(storeStopped, c.failedBlend);
        if (storeStopped)
            OxRenderer::DiskStreamImgManager::global_init(tmp().string() + "/");
        EXPECT_EQ(doc->wasCancelled(), c.cancelAt > 0);
        EXPECT_EQ(doc->getStatus(), 1);
        EXPECT_EQ(doc->imageCount(), 4) << "the closing copy is removed again";
        EXPECT_EQ(doc->overlapCount(), 0);
        EXPECT_FALSE(doc->config()->full360);
        if (!blocked.empty())
            fs::remove(blocked);
        EXPECT_EQ(stageFiles(), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(doc->image(k)->width, kW) << k;
        cancelAt = 0;
        // The same document stitches afterwards.
        EXPECT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
    }
}

TEST_F(Stitching, RingGetsItsClosingCopy)
{
    const SRScene scene = row4();
    auto doc = make(scene, 3);
    doc->image(0)->history.clear();
    ASSERT_TRUE(doc->Stitch(true, false, nullptr, nullptr, true));
    EXPECT_EQ(doc->imageCount(), 4);
    EXPECT_EQ(doc->fullsizeImageCount(), 4);
    EXPECT_TRUE(doc->config()->full360);
    doc->Reset();
    EXPECT_EQ(doc->imageCount(), 3);
}

// A focal length far below the camera's (from EXIF or typed in) would lay
// the row out over more than a full turn, each photograph shown again and
// again: the stitch is refused with that reason and the document stays as it
// was. The camera's own focal length stitches, also as a ring, whose closing
// copy may pass a full turn.
TEST_F(Stitching, ARowWiderThanAFullTurnIsRefusedWithItsReason)
{
    const SRScene scene = row4();
    struct Case {
        double focalMm;
        bool ring, ok;
    } cases[] = {{24.0, false, true}, {24.0, true, true}, {2.0, false, false}, {2.0, true, false}, {1.0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.focalMm) + " mm" + (c.ring ? ", ring" : ""));
        auto doc = make(scene, 4);
        doc->config()->userFocalLength = doc->config()->focalLength = c.focalMm;
        rec.errors.clear();
        EXPECT_EQ(doc->Stitch(c.ring, false, nullptr, nullptr, true), c.ok);
        if (c.ok) {
            EXPECT_TRUE(rec.errors.empty());
            EXPECT_GT(doc->config()->hfov, 0.0);
            EXPECT_LE(doc->config()->hfov, 360.0);
            continue;
        }
        ASSERT_EQ(rec.errors.size(), 1u);
        const QString said = QString::fromStdWString(rec.errors[0]);
        EXPECT_TRUE(said.startsWith(QStringLiteral("Mit der Brennweite %1 mm würden die Bilder ").arg(c.focalMm, 0, 'f', 1)))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("mehr als eine volle Drehung"))) << said.toStdString();
        EXPECT_EQ(doc->getStatus(), 1);
        EXPECT_EQ(doc->imageCount(), 4);
        EXPECT_EQ(stageFiles(), 0);
    }
}

// The refusal is read in the window: its numbers take the user's decimal
// separator, as the window's other figures do.
TEST_F(Stitching, ARowWiderThanAFullTurnNamesItsNumbersInTheUsersLocale)
{
    struct Case {
        QLocale locale;
        const char* focal;
        QChar separator;
    } cases[] = {{QLocale::c(), "2.0", QLatin1Char('.')},
                 {QLocale(QLocale::German, QLocale::Germany), "2,0", QLatin1Char(',')}};
    const QLocale before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        QLocale::setDefault(c.locale);
        auto doc = make(row4(), 4);
        doc->config()->userFocalLength = doc->config()->focalLength = 2.0;
        rec.errors.clear();
        const bool stitched = doc->Stitch(false, false, nullptr, nullptr, true);
        QLocale::setDefault(before);
        EXPECT_FALSE(stitched);
        ASSERT_EQ(rec.errors.size(), 1u);
        const QString said = QString::fromStdWString(rec.errors[0]);
        const QString head = QStringLiteral("Mit der Brennweite %1 mm würden die Bilder ").arg(QLatin1String(c.focal));
        ASSERT_TRUE(said.startsWith(head)) << said.toStdString();
        // The angle: digits, the separator, one decimal, the degree sign.
        const QString angle = said.mid(head.size()).section(QChar(0x00B0), 0, 0);
        ASSERT_GE(angle.size(), 3) << said.toStdString();
        EXPECT_EQ(angle.at(angle.size() - 2), c.separator) << said.toStdString();
        EXPECT_GT(angle.left(angle.size() - 2).toInt(), 360) << said.toStdString();
    }
}

// A photograph that shares nothing with the others is left out of a fresh
// single-row stitch and named; with no two overlapping at all the stitch
// fails with the multi-row road's message and changes nothing. A featureless
// picture proves nothing and stays, and so do its row neighbours.
TEST_F(Stitching, APhotographThatOverlapsNothingIsLeftOutAndNamed)
{
    SRScene scene = row4();
    // Views far along the cylinder: texture that no other view shows.
    scene.u.push_back(60000.0);
    scene.v.push_back(0);
    scene.u.push_back(90000.0);
    scene.v.push_back(3);
    const int far = 4, farther = 5, grey = -1;
    struct Case {
        const char* name;
        std::vector<int> views;
        bool ok;
        std::vector<std::string> kept;
        std::wstring message;
        bool cancel = false;
    };
    const Case cases[] = {
        {"one unrelated at the end", {0, 1, 2, far}, true, {"view0", "view1", "view2"},
         L"Das Bild view3 überlappt mit keinem anderen Bild und wird ausgelassen."},
        {"one unrelated first", {far, 0, 1, 2}, true, {"view1", "view2", "view3"},
         L"Das Bild view0 überlappt mit keinem anderen Bild und wird ausgelassen."},
        {"two unrelated among them", {0, far, 1, farther, 2}, true, {"view0", "view2", "view4"},
         L"Diese Bilder überlappen mit keinem anderen Bild und werden ausgelassen: view1, view3"},
        {"two unrelated photographs", {0, far}, false, {"view0", "view1"}, L"Keine Bilder verbunden."},
        {"a featureless picture stays", {0, 1, 2, grey}, true, {"view0", "view1", "view2", "view3"}, L""},
        // Its neighbour's overlap may lie all in the plain part: no proof either.
        {"beside a featureless picture", {far, grey, 0, 1, 2}, true, {"view0", "view1", "view2", "view3", "view4"},
         L""},
        {"all related", {0, 1, 2}, true, {"view0", "view1", "view2"}, L""},
        {"cancelled while looking", {0, 1, far}, false, {"view0", "view1", "view2"}, L"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.errors.clear();
        auto doc = make(scene, 0);
        for (size_t k = 0; k < c.views.size(); ++k) {
            const std::string name = "view" + std::to_string(k);
            PanoImage* v = c.views[k] == grey ? namedImage(name, kW, kH) : scene.render(c.views[k]).release();
            v->fileName = name;
            ASSERT_NE(doc->addImage(v, false, -1, false, false), nullptr);
        }
        doc->setStatus(1);
        polls = 0;
        cancelAt = c.cancel ? 1 : 0;
        EXPECT_EQ(doc->Stitch(false, false, nullptr, nullptr, true), c.ok);
        cancelAt = 0;
        EXPECT_EQ(doc->wasCancelled(), c.cancel);
        std::vector<std::string> kept;
        for (int i = 0; i < doc->imageCount(); ++i)
            kept.push_back(doc->image(i)->fileName);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(doc->thumbnailImageCount(), doc->imageCount());
        EXPECT_EQ(doc->getStatus(), c.ok ? 10 : 1);
        if (c.message.empty()) {
            EXPECT_TRUE(rec.errors.empty());
        } else {
            ASSERT_EQ(rec.errors.size(), 1u);
            EXPECT_EQ(rec.errors[0], c.message);
        }
    }
}

// Cancelled, or failed, after a photograph was left out: the stitch rolls
// back to the project as it was, the left-out photograph in its place.
TEST_F(Stitching, ACancelAfterALeftOutPhotographLosesNothing)
{
    SRScene scene = row4();
    scene.u.push_back(60000.0);
    scene.v.push_back(0);
    const int far = 4;
    struct Case {
        const char* name;
        std::vector<int> views;
        bool is360;
    } cases[] = {
        {"left out at the end", {0, 1, 2, far}, false},
        {"left out first", {far, 0, 1, 2}, false},
        {"left out in the middle of a ring", {0, 1, far, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rec.errors.clear();
        auto doc = make(scene, 0);
        std::vector<std::string> names;
        for (size_t k = 0; k < c.views.size(); ++k) {
            PanoImage* v = scene.render(c.views[k]).release();
            v->fileName = "view" + std::to_string(k);
            names.push_back(v->fileName);
            ASSERT_NE(doc->addImage(v, false, -1, false, false), nullptr);
        }
        doc->setStatus(1);
        const int fullBefore = doc->fullsizeImageCount();
        // The user cancels as soon as the note about the left-out photograph is shown.
        auto told = [&] {
            return std::any_of(rec.errors.begin(), rec.errors.end(),
                               [](const std::wstring& t) { return t.find(L"ausgelassen") != std::wstring::npos; });
        };
        hostHooks().progressCanceled = [&] { return told(); };
        EXPECT_FALSE(doc->Stitch(c.is360, false, nullptr, nullptr, true));
        hostHooks().progressCanceled = [] { return false; };
        ASSERT_TRUE(told());
        EXPECT_TRUE(doc->wasCancelled());
        std::vector<std::string> kept;
        for (int i = 0; i < doc->imageCount(); ++i)
            kept.push_back(doc->image(i)->fileName);
        EXPECT_EQ(kept, names) << "a photograph was lost though the project is said to be unchanged";
        EXPECT_EQ(doc->thumbnailImageCount(), doc->imageCount());
        EXPECT_EQ(doc->fullsizeImageCount(), fullBefore);
        EXPECT_EQ(doc->getStatus(), 1);
        EXPECT_FALSE(doc->config()->full360);
        // Stitched again, the photograph is left out again and the rest is stitched.
        EXPECT_TRUE(doc->Stitch(c.is360, false, nullptr, nullptr, true));
        EXPECT_EQ(doc->imageCount(), int(names.size()) - 1 + (c.is360 ? 1 : 0));
    }
}

class CropAndRender : public Stitching {
protected:
    std::unique_ptr<PanoramaBase> stitched(int n = 3)
    {
        auto doc = make(row4(), n);
        EXPECT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
        doc->CalcCrop(false);
        return doc;
    }
};

TEST_F(CropAndRender, AFailedReloadOfARestoreIsTold)
{
    const std::wstring text =
        L"Mindestens ein Bild konnte nicht aus seiner temporären Datei neu geladen werden und wird leer angezeigt.";
    for (bool lose : {false, true}) {
        auto doc = stitched();
        ASSERT_GE(doc->getStatus(), 8);
        // Without the first image's pixels the blend mode reloads the whole strip.
        doc->image(0)->freeMemory();
        if (lose)
            for (const _TmpImgFile& f : *doc->alignedTmpFiles())
                fs::remove(f.path);
        rec.errors.clear();
        EXPECT_TRUE(doc->EditMode(6, 0));
        EXPECT_EQ(doc->getStatus(), 8); // moved on all the same
        EXPECT_EQ(std::count(rec.errors.begin(), rec.errors.end(), text), lose ? 1 : 0) << lose;
        doc->EditMode(0, 0);
    }
}

TEST_F(CropAndRender, AutomaticCropLiesInsideTheStrip)
{
    auto doc = stitched();
    const _cornerstruct& q = doc->cropCorners();
    EXPECT_GT(q.x2, q.x1);
    EXPECT_GT(q.y4, q.y1);
    EXPECT_GE(q.y1, 0);
    EXPECT_LE(q.y4, doc->panoHeight());
    EXPECT_LE(q.x2, doc->panoWidth());
    // No strip corner inside the crop's span pokes across its top or bottom edge.
    const double slope = (q.y2 - q.y1) / (q.x2 - q.x1);
    const auto top = [&](double x) { return q.y1 + slope * (x - q.x1); };
    const auto bottom = [&](double x) { return q.y4 + slope * (x - q.x4); };
    for (int k = 0; k < doc->imageCount(); ++k) {
        const _SRImgState& s = doc->image(k)->srState;
        const _cornerstruct& c = s.corners;
        for (auto [x, y] : {std::pair{c.x1, c.y1}, std::pair{c.x2, c.y2}})
            if (s.posX + x >= q.x1 && s.posX + x <= q.x2) {
                EXPECT_LE(s.posY + y, top(s.posX + x) + 1.5) << k;
            }
        for (auto [x, y] : {std::pair{c.x4, c.y4}, std::pair{c.x3, c.y3}})
            if (s.posX + x >= q.x4 && s.posX + x <= q.x3) {
                EXPECT_GE(s.posY + y, bottom(s.posX + x) - 1.5) << k;
            }
    }
}

TEST_F(CropAndRender, OneImageCrop)
{
    struct Case {
        const char* name;
        bool setCrop, recordHistory, blockScratch;
        bool ok;
    };
    const Case cases[] = {
        {"no crop set", false, true, false, false},
        {"crop without history", true, false, false, true},
        {"crop recorded", true, true, false, true},
        {"scratch file not writable", true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanoramaBase doc(L"one", 9);
        ASSERT_NE(doc.addImage(namedImage("A", 120, 90), false, -1, false, false), nullptr);
        const int tw = doc.thumbnail(0)->width;
        if (c.setCrop)
            doc.cropCorners() = {10, 10, 90, 10, 90, 70, 10, 70};
        const std::string scratch = PanoramaBase::cropTmpPath();
        if (c.blockScratch) {
            ASSERT_TRUE(fs::create_directory(scratch));
        }
        EXPECT_EQ(doc.SingleCrop(false, c.recordHistory, true), c.ok);
        if (c.blockScratch)
            fs::remove(scratch);
        EXPECT_EQ(doc.image(0)->width, c.ok ? 80 : 120);
        EXPECT_EQ(doc.thumbnail(0)->width, c.ok ? int(tw * 80.0 / 120 + 0.5) : tw);
        EXPECT_EQ(doc.image(0)->history.size(), size_t(c.ok && c.recordHistory ? 1 : 0));
    }
}

TEST_F(CropAndRender, RenderToMemoryThenCancelledRenderLeavesTheDocument)
{
    auto doc = stitched();
    int w = 0, h = 0, border = 0;
    ASSERT_TRUE(doc->CalcCroppedSize(&w, &h, &border, nullptr));
    ASSERT_NE(doc->Render(), 0);
    EXPECT_EQ(doc->lastRenderCode(), 0);
    EXPECT_EQ(doc->getStatus(), 12);
    ASSERT_NE(doc->resultImage(), nullptr);
    EXPECT_EQ(doc->resultImage()->width, w);
    EXPECT_EQ(doc->resultImage()->height, h - 2 * border);
    EXPECT_TRUE(doc->isRenderValid());
    // The centre of the panorama holds picture, not the empty pixel.
    const PanoImage* r = doc->resultImage();
    uint32_t centre;
    std::memcpy(&centre, r->rows[r->height / 2] + 4 * (r->width / 2), 4);
    EXPECT_NE(centre, 0xFFFFFFFFu);
    EXPECT_EQ(stageFiles() - 2 * doc->imageCount(), 0) << "no merge file left";

    // A cancelled render: code 3, no result, status 10, the crop as it was,
    // render-valid as it was (cleared by the alignment change here).
    doc->setAlignChanged(true);
    const _cornerstruct crop = doc->cropCorners();
    cancelAt = 1;
    polls = 0;
    EXPECT_NE(doc->Render(), 0);
    cancelAt = 0;
    EXPECT_EQ(doc->lastRenderCode(), 3);
    EXPECT_TRUE(doc->wasCancelled());
    EXPECT_EQ(doc->resultImage(), nullptr);
    EXPECT_EQ(doc->getStatus(), 10);
    EXPECT_FALSE(doc->isRenderValid());
    EXPECT_EQ(std::memcmp(&crop, &doc->cropCorners(), sizeof crop), 0);
    EXPECT_TRUE(doc->image(0)->hasStorage()) << "the strip is back for the preview";
    EXPECT_EQ(stageFiles() - 2 * doc->imageCount(), 0);
}

// A crop whose result memory cannot hold is refused before any work, with
// the memory message, and the document stays as it was.
TEST_F(CropAndRender, ARenderLargerThanMemoryHoldsIsRefusedFirst)
{
    auto doc = stitched(4);
    int w = 0, h = 0, border = 0;
    doc->CalcCroppedSize(&w, &h, &border, nullptr);
    ASSERT_GT(w * h, 100);
    PanoramaBase::setMemoryRenderPixelLimit(100);
    doc->setAlignChanged(true);
    const int rendered = doc->Render();
    PanoramaBase::setMemoryRenderPixelLimit(0);
    EXPECT_EQ(rendered, 0);
    EXPECT_EQ(doc->lastRenderCode(), 1) << "not enough memory";
    EXPECT_EQ(doc->resultImage(), nullptr);
    EXPECT_EQ(doc->getStatus(), 10);
    EXPECT_EQ(PanoramaBase::memoryRenderPixelLimit(), PanoramaBase::kMemoryRenderPixels);
    ASSERT_NE(doc->Render(), 0) << "within the limit it renders";
    EXPECT_NE(doc->resultImage(), nullptr);
}

// The render asks for a row's samples at once: every position of a run,
// whole and between pixels, outside on either side and across the overlaps'
// displacement, must give what the single-pixel query gives.
TEST_F(CropAndRender, RowRunsSampleLikeSinglePixels)
{
    auto doc = stitched(4);
    PanoramaRecalc recalc(doc.get());
    for (int i : {0, 1, 3}) {
        const OxRenderer::RewarpRecord* rec = recalc.init_rewarp(i, IM_BILINEAR, 0, 0);
        ASSERT_NE(rec, nullptr) << i;
        std::vector<_tpointd> run;
        for (double y : {0.0, 17.0, rec->fullHeight / 2.0 + 0.25, rec->fullHeight - 1.0})
            for (double x = -3.0; x < rec->fullWidth + 3.0; x += 0.75)
                run.push_back({x, y});
        std::vector<uint32_t> row(run.size());
        recalc.rewarp_row(run.data(), int(run.size()), row.data());
        std::vector<uint64_t> row16(run.size());
        recalc.rewarp_row_16(run.data(), int(run.size()), row16.data());
        size_t differing = 0, filled = 0;
        for (size_t k = 0; k < run.size(); ++k) {
            differing += row[k] != recalc.rewarp_pixel(run[k].x, run[k].y);
            differing += row16[k] != recalc.rewarp_pixel_16(run[k].x, run[k].y);
            filled += row[k] != 0xFFFFFFFFu;
        }
        EXPECT_EQ(differing, 0u) << "photograph " << i << " of " << run.size() << " positions";
        EXPECT_GT(filled, run.size() / 2) << i;
        recalc.exit_rewarp(const_cast<OxRenderer::RewarpRecord*>(rec));
    }
}

// The render on one core and on eight: photographs read ahead in parallel,
// rows, bands and level fills on the pool must give the same pixels as the
// serial render (the dither generator started at the same state for both).
TEST_F(CropAndRender, RenderGivesTheSamePixelsOnOneAndOnEightCores)
{
    auto doc = stitched(4);
    std::vector<std::vector<unsigned char>> results;
    for (int cores : {1, 8}) {
        FuncThread::overrideNumberOfCores(cores);
        OxRenderer::g_seed = 12345678u;
        doc->setAlignChanged(true);
        const int rendered = doc->Render();
        FuncThread::overrideNumberOfCores(0);
        ASSERT_NE(rendered, 0) << cores << " cores";
        ASSERT_EQ(doc->lastRenderCode(), 0) << cores << " cores";
        const PanoImage* r = doc->resultImage();
        ASSERT_NE(r, nullptr);
        std::vector<unsigned char> pixels;
        for (int y = 0; y < r->height; ++y)
            pixels.insert(pixels.end(), r->rows[y], r->rows[y] + size_t(r->width) * r->bytesPerPixel);
        results.push_back(std::move(pixels));
    }
    ASSERT_EQ(results[0].size(), results[1].size());
    size_t differing = 0;
    for (size_t i = 0; i < results[0].size(); ++i)
        differing += results[0][i] != results[1][i];
    EXPECT_EQ(differing, 0u) << "of " << results[0].size() << " bytes";
}

struct WriterProbe {
    static int calls, lines, finishes;
    static int width, height;
    static long entry(int selector, _FormatRecord* r, uint64_t*)
    {
        ++calls;
        if (selector != 4)
            return 0;
        width = r->width;
        height = r->height;
        for (int y = 0; y < r->height; ++y)
            if (r->sourceLine(r->sourceContext, y))
                ++lines;
        return 0;
    }
    // The viewer end gets the level as four 8-bit channels.
    static void finish(void* level, int)
    {
        ++finishes;
        finishedType = level ? int(static_cast<OxRenderer::DiskStreamImage*>(level)->pixelType) : -1;
    }
    static void reset() { calls = lines = finishes = width = height = 0, finishedType = -1; }
    static int finishedType;
};
int WriterProbe::calls, WriterProbe::lines, WriterProbe::finishes, WriterProbe::width, WriterProbe::height,
    WriterProbe::finishedType;

TEST_F(CropAndRender, RenderToDiskWritesEveryLineAndACancelWritesNothing)
{
    auto doc = stitched();
    int w = 0, h = 0, border = 0;
    doc->CalcCroppedSize(&w, &h, &border, nullptr);
    _FormatRecord record{};
    record.fileName = "out.tif";
    WriterProbe::reset();
    EXPECT_NE(doc->Render2Disk(WriterProbe::entry, &record, nullptr, WriterProbe::finish), 0);
    EXPECT_EQ(WriterProbe::calls, 1);
    EXPECT_EQ(WriterProbe::width, w);
    EXPECT_EQ(WriterProbe::height, h - 2 * border);
    EXPECT_EQ(WriterProbe::lines, h - 2 * border);
    EXPECT_EQ(WriterProbe::finishes, 1);
    EXPECT_EQ(WriterProbe::finishedType, int(PT_BGRA8)) << "the 16-bit pyramid level converted";
    EXPECT_EQ(doc->getStatus(), 10);
    EXPECT_TRUE(record.xmpPacket == nullptr) << "the packet does not outlive the call";

    WriterProbe::reset();
    cancelAt = 1;
    polls = 0;
    EXPECT_EQ(doc->Render2Disk(WriterProbe::entry, &record, nullptr, WriterProbe::finish), 0);
    cancelAt = 0;
    EXPECT_TRUE(doc->wasCancelled());
    EXPECT_EQ(WriterProbe::calls, 0);
    EXPECT_EQ(WriterProbe::finishes, 0);
    EXPECT_TRUE(rec.errors.empty()) << "a cancel is no error";
}

struct LayerProbe {
    static std::vector<std::pair<int, int>> sizes;
    static std::vector<int> opaque;
    static void writer(_SimpleImage* img, unsigned char*, int)
    {
        sizes.emplace_back(img->width, img->height);
        int n = 0;
        for (int y = 0; y < img->height; ++y) {
            const unsigned char* line = img->getLine(img->context, y);
            for (int x = 0; x < img->width; ++x)
                if (line[4 * x + 3] != 255)
                    ++n;
        }
        opaque.push_back(n);
    }
};
std::vector<std::pair<int, int>> LayerProbe::sizes;
std::vector<int> LayerProbe::opaque;

// A photograph whose temporary file is gone by the render: the render stops
// naming it, in memory and to a writer, instead of a disk-space message.
TEST_F(CropAndRender, RenderStopsWhenAPhotographCannotBeReadBack)
{
    auto doc = stitched(4);
    const std::string file = doc->fullsizeImageCount() == doc->imageCount() ? doc->fullsizeTmpFile(1).path
                                                                             : (*doc->startedTmpFiles())[1].path;
    ASSERT_TRUE(fs::remove(file));
    rec.errors.clear();
    EXPECT_EQ(doc->Render(), 0);
    EXPECT_EQ(doc->lastRenderCode(), 4);
    EXPECT_EQ(doc->resultImage(), nullptr);
    EXPECT_EQ(doc->getStatus(), 10);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], L"Datei view1 kann nicht gelesen werden!");

    WriterProbe::reset();
    _FormatRecord record{};
    record.fileName = "/nowhere/out.tif";
    EXPECT_EQ(doc->Render2Disk(WriterProbe::entry, &record, nullptr, WriterProbe::finish), 0);
    EXPECT_EQ(doc->lastRenderCode(), 4);
    EXPECT_EQ(WriterProbe::calls, 0) << "nothing handed to the writer";
    EXPECT_EQ(rec.errors.size(), 2u);
}

TEST_F(CropAndRender, LayerFilesCoverTheResult)
{
    auto doc = stitched();
    EXPECT_FALSE(doc->InitRenderToFiles(nullptr, nullptr, nullptr, false, false)) << "nothing rendered yet";
    EXPECT_TRUE(doc->RenderToFiles(LayerProbe::writer, false));
    EXPECT_TRUE(LayerProbe::sizes.empty());
    ASSERT_NE(doc->Render(), 0);
    const int W = doc->resultImage()->width, H = doc->resultImage()->height;
    EXPECT_TRUE(doc->RenderToFiles(LayerProbe::writer, false));
    ASSERT_EQ(int(LayerProbe::sizes.size()), doc->imageCount());
    int sum = 0;
    for (size_t i = 0; i < LayerProbe::sizes.size(); ++i) {
        EXPECT_EQ(LayerProbe::sizes[i], std::make_pair(W, H)) << i;
        EXPECT_GT(LayerProbe::opaque[i], W * H / 10) << "layer " << i << " holds its photograph";
        sum += LayerProbe::opaque[i];
    }
    EXPECT_GE(sum, W * H) << "together the layers cover the panorama";
    EXPECT_NE(doc->resultImage(), nullptr);
    EXPECT_EQ(doc->resultImage()->width, W);
}

// Pure red pixels of a rendered 8-bit result (B, G, R, T), in columns x0 to
// x1 (exclusive; -1: to the right edge).
int redPixels(const PanoImage& r, int x0 = 0, int x1 = -1)
{
    int n = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = x0; x < (x1 < 0 ? r.width : x1); ++x) {
            const uint8_t* p = r.rows[y] + 4 * x;
            n += p[0] < 8 && p[1] < 8 && p[2] > 247 && p[3] == 0;
        }
    return n;
}

// An opaque red picture as an inserted graphic.
PanoImage* redPicture(int w, int h)
{
    auto* p = new PanoImage(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            std::memcpy(p->rows[y] + 4 * x, "\x00\x00\xff\x00", 4);
    return p;
}

// The final render draws the inserted graphics over the panorama, in a
// single-row and in a document project alike; a 3D layer has no place on a
// strip and is left out.
TEST_F(CropAndRender, InsertedGraphicsAreDrawnIntoTheResult)
{
    struct Case {
        const char* name;
        int panoMode;
        bool is3D;
        bool drawn;
    };
    const Case cases[] = {
        {"single row", kPanoSingleRow, false, true},
        {"document", kPanoDocument, false, true},
        {"single row, 3D layer", kPanoSingleRow, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = make(row4(), 3);
        doc->setPanoMode(c.panoMode);
        ASSERT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
        doc->CalcCrop(false);
        ASSERT_EQ(doc->layers()->addImage(redPicture(16, 16), "red.png", 0.5, 0.5, 0.1), 0);
        (*doc->layers()->getImageList())[0].is3D = c.is3D;
        ASSERT_NE(doc->Render(), 0);
        ASSERT_NE(doc->resultImage(), nullptr);
        const PanoImage& r = *doc->resultImage();
        // A tenth of the strip's width, square: well over 50 pixels.
        const int red = redPixels(r);
        if (c.drawn) {
            EXPECT_GT(red, 50) << r.width << " x " << r.height;
        } else {
            EXPECT_EQ(red, 0);
        }
    }
}

// On a ring, a graphic across the 360-degree seam shows on both ends.
TEST_F(CropAndRender, AGraphicAcrossTheSeamOfARingShowsOnBothEnds)
{
    auto doc = make(row4(), 4);
    ASSERT_TRUE(doc->Stitch(true, false, nullptr, nullptr, true));
    doc->CalcCrop(false);
    ASSERT_EQ(doc->layers()->addImage(redPicture(16, 16), "red.png", 0.0, 0.5, 0.1), 0);
    ASSERT_NE(doc->Render(), 0);
    ASSERT_NE(doc->resultImage(), nullptr);
    const PanoImage& r = *doc->resultImage();
    // Half of a square a tenth of the width wide on each end.
    EXPECT_GT(redPixels(r, 0, r.width / 2), 50) << r.width << " x " << r.height;
    EXPECT_GT(redPixels(r, r.width / 2, r.width), 50) << r.width << " x " << r.height;
}

// ---- Acceptance: three photographs of the ring, reduced to 600 px.

TEST_F(Stitching, ReducedRingPhotographsLandAtTheirReferencePlaces)
{
    const fs::path ring = test::testdataDir() / "durlach_ring";
    ORX_NEED_SHARED_FILES(ring / "P1060369.JPG");
    ASSERT_TRUE(bindFormats());
    PanoramaBase loader(L"load", 1);
    auto doc = std::make_unique<PanoramaBase>(L"ring", 2);
    for (const char* name : {"P1060369.JPG", "P1060370.JPG", "P1060371.JPG"}) {
        std::unique_ptr<PanoImage> full(loader.loadImage((ring / name).string(), 0, 1, false, nullptr, -1));
        ASSERT_NE(full, nullptr) << name;
        PanoImage* small = full->scale(600, 450, false, nullptr);
        ASSERT_NE(small, nullptr);
        small->fileName = name;
        ASSERT_NE(doc->addImage(small, false, -1, false, false), nullptr);
    }
    doc->setStatus(1);
    _panoconfig* pc = doc->config();
    pc->sensorPreset = 1;
    pc->focalSearchMode = 2;
    pc->userFocalLength = pc->focalLength = 25.0; // the camera's 35 mm equivalent
    ASSERT_TRUE(doc->Stitch(false, false, nullptr, nullptr, true));
    // Reference placement (column step and vertical offset of each image
    // against its left neighbour) from a run whose rendered strip was checked
    // by eye: continuous ground, roof and wall lines across both seams.
    const int refStep[3] = {0, 312, 311}, refOffset[3] = {0, -3, 3};
    for (int k = 1; k < 3; ++k) {
        EXPECT_NEAR(doc->image(k)->srState.posX - doc->image(k - 1)->srState.posX,
                    refStep[k], 3) << k;
        EXPECT_NEAR(doc->image(k)->srState.offsetY, refOffset[k], 2) << k;
    }
    if (std::getenv("ORX_RING_DUMP")) {
        doc->CalcCrop(false);
        ASSERT_NE(doc->Render(), 0);
        ASSERT_NE(doc->resultImage(), nullptr);
        Formats->save(doc->resultImage(), nullptr, std::getenv("ORX_RING_DUMP"), Formats->jpegId, nullptr, nullptr, 0);
    }
}

} // namespace
