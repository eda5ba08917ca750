// Edit modes, restore points and the edit backup of a single-row document,
// over generated images and aligned temporary files written by the test.
#include "tests/core/document/doc_test_util.h"

#include "core/document/detail/temp_file.h"
#include "core/document/edit_backup.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/project/layers/layer_images.h"
#include "core/registration/single_row/overlap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

using namespace orx;
using namespace orx::test;

namespace {

// Reaches the state that only the stitch and render stages set.
class TestDoc : public PanoramaBase {
public:
    using PanoramaBase::PanoramaBase;
    // Takes ownership of p and frees the result set before it, so a test can call render() several
    // times on one document.
    void setResult(PanoImage* p)
    {
        delete result_;
        result_ = p;
    }
    // Sets the field directly, past the status checks and the snapshot of EditMode, so a test can
    // start from a mode that its document could not enter.
    void forceEditMode(int m) { editMode_ = m; }
    // One overlap per pair, as the stitch builds them (owned by the document).
    void buildOverlaps()
    {
        // n images give n - 1 overlaps, and overlap i joins images i and i + 1. Each is built with
        // the blending switch as it stands at this moment.
        for (int i = 0; i + 1 < imageCount(); ++i)
            overlaps_.push_back(new Overlap(image(i), image(i + 1), config_.adaptiveBlending, i, imageCount() - 1));
    }
    Overlap* overlap(int i) { return overlaps_[size_t(i)]; }
    bool renderValid() const { return renderValid_; }
    void setRenderValid() { renderValid_ = true; }
};

// Reads a 4-byte pixel as one number. On a little-endian machine the fourth channel is the top
// byte, so 0x00808080 is an opaque grey and a top byte of 0xFF is transparent.
uint32_t pixelAt(const PanoImage* p, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, p->rows[y] + 4 * x, 4);
    return v;
}

// Fixture that gives each test its own folder for stitch files. make() builds the document,
// writeFiles() lays down what the stitch would have saved, and render() puts the document into the
// state after a final render, from which the restore calls have to find their way back.
class Restore : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        installHost(tmp().string() + "/", 0x5352, &rec);
    }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }

    // Images are named A, B, C and so on, so order() can show the list as a string such as "ABCD".
    // Status 1 is the state before a stitch; tests set a later one by hand.
    std::unique_ptr<TestDoc> make(int n, int w = 40, int h = 30)
    {
        auto doc = std::make_unique<TestDoc>(L"sr", 3);
        for (int i = 0; i < n; ++i)
            EXPECT_NE(doc->addImage(namedImage(std::string(1, char('A' + i)), w, h), false, -1, false, false),
                      nullptr);
        doc->setStatus(1);
        return doc;
    }

    // Writes one stitch file per working image (w x h, colour c + i) into
    // list and, with release, frees the working pixels as a render does.
    void writeFiles(TestDoc& doc, std::vector<_TmpImgFile>* list, const char* role, int w, int h, uint8_t c)
    {
        // Image i is filled with the value c + i, so a file loaded into the wrong image shows in
        // its colour. The role in the file name keeps the started and the aligned files apart.
        for (int i = 0; i < doc.imageCount(); ++i) {
            PanoImage src(w, h, PT_BGRA8);
            for (int y = 0; y < h; ++y) {
                std::memset(src.rows[y], c + i, size_t(w) * 4);
                // The fill above also set the fourth channel, which must be 0 for the pixels to
                // count as opaque.
                for (int x = 0; x < w; ++x)
                    src.rows[y][4 * x + 3] = 0;
            }
            _TmpImgFile f;
            f.path = doc.tmpPrefix() + role + std::to_string(i) + ".bmp";
            ASSERT_TRUE(detail::writeBmpToNewFile(&src, f.path));
            list->push_back(f);
        }
    }
    // Frees the working pixels, so a later pixel check can pass only if the restore reloaded or
    // rebuilt them. The files written before are left alone. The status ends at 12, and a test
    // that needs another one has to set it after this call.
    void render(TestDoc& doc)
    {
        for (int i = 0; i < doc.imageCount(); ++i) {
            doc.image(i)->freeMemory();
            doc.image(i)->srState.expLUTValid = true;
        }
        doc.setResult(new PanoImage(8, 8, PT_BGRA8));
        doc.setStatus(12);
    }

    TempDir dir;
    HostRecorder rec;
};

TEST_F(Restore, EditModeTable)
{
    // Each row gives the request, then what must hold afterwards. The loop starts from mode 7 and
    // index 9, so 7 and 9 in a refused row mean nothing was touched. The pair modes 3, 4 and 6
    // clamp to the last pair: 5 images have 4 pairs, so index 7 becomes 3. Modes 1, 2 and 5 clamp
    // to the last image. A status of 12 falls back to the stage the mode works on: 5 for mode 3, 8
    // for mode 6, 10 for modes 5 and 7.
    struct Case {
        int mode, status, images, panoMode, index;
        bool ok;
        int modeAfter, indexAfter, statusAfter, backup;
    } cases[] = {
        {0, 10, 3, 0, 5, true, 0, 9, 10, 0},     // leaves the current mode (index untouched)
        {1, 1, 3, 0, 9, true, 1, 2, 1, 0},       // index at most count - 1
        {1, 0, 0, 0, 4, true, 1, -1, 0, 0},      // a new, empty project
        {1, 1, 3, 0, -1, true, 1, 2, 1, 0},      // no image named: the current one, clamped
        {1, 2, 3, 0, 0, false, 7, 9, 2, 0},      // only before a stitch
        {1, 5, 3, 0, 0, false, 7, 9, 5, 0},
        {2, 1, 3, 0, -4, true, 2, 0, 1, 0},      // clamped to 0
        {2, 5, 3, 0, 8, true, 2, 2, 2, 0},       // back to the stitch start
        {3, 5, 5, 0, 7, true, 3, 3, 5, 3},       // pair count - 1
        {3, 12, 5, 0, -1, true, 3, 0, 5, 3},
        {3, 4, 5, 0, 0, false, 7, 9, 4, 0},
        {3, 5, 0, 0, 0, false, 7, 9, 5, 0},
        {4, 8, 3, 0, 9, true, 4, 1, 8, 4},
        {4, 8, 3, 1, 0, false, 7, 9, 8, 0},      // not in a document project
        {4, 7, 3, 0, 0, false, 7, 9, 7, 0},
        {4, 8, 1, 0, 0, false, 7, 9, 8, 0},
        {5, 9, 5, 0, 7, true, 5, 4, 9, 5},
        {5, 12, 5, 0, 2, true, 5, 2, 10, 5},
        {5, 8, 5, 0, 0, false, 7, 9, 8, 0},
        {6, 8, 2, 0, 5, true, 6, 0, 8, 6},
        {6, 8, 1, 0, 0, false, 7, 9, 8, 0},
        {7, 9, 2, 0, 33, true, 7, 33, 9, 0},     // index kept unclamped
        {7, 12, 2, 0, 1, true, 7, 1, 10, 0},
        {7, 8, 2, 0, 1, false, 7, 9, 8, 0},
        {8, 2, 3, 0, 0, false, 7, 9, 2, 0},
        {8, 1, 3, 0, 3, false, 7, 9, 1, 0},
        {9, 10, 2, 0, 4, true, 9, 4, 10, 0},
        {9, 9, 2, 0, 4, false, 7, 9, 9, 0},
        {10, 12, 2, 0, 4, true, 7, 9, 12, 0},    // nothing changes
        {13, 12, 2, 0, 4, true, 7, 9, 12, 0},
        {11, 12, 2, 0, 0, false, 7, 9, 12, 0},   // multi-row only
        {12, 9, 2, 0, 6, true, 12, 6, 9, 12},
        {12, 8, 2, 0, 6, false, 7, 9, 8, 0},
    };
    for (const Case& c : cases) {
        auto doc = make(c.images);
        doc->setPanoMode(c.panoMode);
        doc->setStatus(c.status);
        // Mode and index start at values that the accepted rows mostly change, and the hotspot is
        // there to be cleared. The flag for changed alignment is reset last, so a true value
        // afterwards comes from EditMode and not from the setup.
        doc->forceEditMode(7);
        doc->setCurrentIndex(9);
        doc->hotspots()->addHotspot(0.1, 0.1, 0.2, 0.2, kHotspotCircle, 0, 0, 0);
        doc->setAlignChanged(false);
        const std::string what = "mode " + std::to_string(c.mode) + " at status " + std::to_string(c.status);
        EXPECT_EQ(doc->EditMode(c.mode, c.index), c.ok) << what;
        EXPECT_EQ(doc->editMode(), c.modeAfter) << what;
        EXPECT_EQ(doc->currentIndex(), c.indexAfter) << what;
        EXPECT_EQ(doc->getStatus(), c.statusAfter) << what;
        EXPECT_EQ(doc->editBackup()->backupMode(), c.backup) << what;
        // A refused request must keep the hotspots. Modes 0, 1, 9, 10 and 13 keep them even when
        // they are accepted.
        const bool clearsHotspots = c.ok && ((c.mode >= 2 && c.mode <= 7) || c.mode == 12);
        EXPECT_EQ(doc->hotspots()->size() == 0, clearsHotspots) << what;
        // Only the two alignment modes report a changed alignment, and only when they were
        // entered.
        EXPECT_EQ(doc->alignChanged(), c.ok && (c.mode == 2 || c.mode == 3)) << what;
    }
}

TEST_F(Restore, AlignmentModesInvalidateTheRender)
{
    for (int mode : {2, 3}) {
        auto doc = make(3);
        doc->setStatus(9);
        // The flag has to be true beforehand, or the check below would pass without EditMode doing
        // anything. A render made with the old placement does not fit one the user is about to
        // change.
        doc->setRenderValid();
        ASSERT_TRUE(doc->EditMode(mode, 0));
        EXPECT_FALSE(doc->renderValid()) << mode;
    }
}

TEST_F(Restore, LeavingAModeDiscardsItsSnapshot)
{
    struct Case {
        int mode;
        int indexAfter;
    } cases[] = {{3, 1}, {4, -1}, {5, 1}, {6, -1}};
    // Index 1 is valid in each of the four modes, since three images have pairs 0 and 1. Leaving
    // modes 4 and 6 resets the index to -1, while modes 3 and 5 keep it. The snapshot goes in
    // either case, records included.
    for (const Case& c : cases) {
        auto doc = make(3);
        doc->setStatus(12);
        ASSERT_TRUE(doc->EditMode(c.mode, 1)) << c.mode;
        EXPECT_EQ(doc->editBackup()->backupMode(), c.mode);
        EXPECT_TRUE(doc->EditMode(0, 0));
        EXPECT_EQ(doc->editMode(), 0);
        EXPECT_EQ(doc->editBackup()->backupMode(), 0) << c.mode;
        EXPECT_EQ(doc->editBackup()->recordCount(), 0) << c.mode;
        EXPECT_EQ(doc->currentIndex(), c.indexAfter) << c.mode;
    }
}

TEST_F(Restore, CropOneImageModeKeepsTheFullListsAside)
{
    struct Case {
        int w, h;
        _cornerstruct q;
    } cases[] = {
        {100, 80, {10, 10, 90, 10, 90, 70, 10, 70}},
        {15, 80, {0, 10, 14, 10, 14, 70, 0, 70}},
        {100, 20, {10, 0, 90, 0, 90, 19, 10, 19}},
    };
    for (const Case& c : cases) {
        auto doc = make(4, c.w, c.h);
        // The addresses are kept to show that the mode moves the very same objects into its
        // one-image lists and does not copy them.
        PanoImage* third = doc->image(2);
        PanoImage* thumb = doc->thumbnail(2);
        ASSERT_EQ(doc->image(2)->width, c.w);
        ASSERT_TRUE(doc->EditMode(8, 2));
        EXPECT_EQ(doc->editMode(), 8);
        // The index still names the place in the full list, although the visible list now has a
        // single image at position 0.
        EXPECT_EQ(doc->currentIndex(), 2);
        ASSERT_EQ(doc->imageCount(), 1);
        ASSERT_EQ(doc->thumbnailImageCount(), 1);
        EXPECT_EQ(doc->image(0), third);
        EXPECT_EQ(doc->thumbnail(0), thumb);
        const _cornerstruct& q = doc->cropCorners();
        EXPECT_EQ(std::memcmp(&q, &c.q, sizeof q), 0)
            << c.w << "x" << c.h << ": " << q.x1 << "," << q.y1 << " " << q.x3 << "," << q.y3;
        EXPECT_TRUE(doc->EditMode(0, 0));
        EXPECT_EQ(order(*doc), "ABCD");
        EXPECT_EQ(doc->thumbnailImageCount(), 4);
    }
}

TEST_F(Restore, CropOneImageModeEnteredTwiceKeepsEveryImage)
{
    auto doc = make(4);
    ASSERT_TRUE(doc->EditMode(8, 2));
    // The index names an image of the full list.
    ASSERT_TRUE(doc->EditMode(8, 3));
    EXPECT_EQ(order(*doc), "D");
    ASSERT_TRUE(doc->EditMode(8, 0));
    EXPECT_EQ(order(*doc), "A");
    // Four images end at index 3. The refused call leaves the visible list as it was, and mode 0
    // can still bring the full one back.
    EXPECT_FALSE(doc->EditMode(8, 4));
    EXPECT_EQ(order(*doc), "A");
    EXPECT_TRUE(doc->EditMode(0, 0));
    EXPECT_EQ(order(*doc), "ABCD");
    EXPECT_EQ(doc->thumbnailImageCount(), 4);
}

TEST_F(Restore, RestorePointTable)
{
    enum Op { Started, GAligned, LAligned, BlendedKeep, Blended, Exposure, Cropped };
    struct Case {
        Op op;
        int status;
        int statusAfter; // -1: nothing done
        bool lutsCleared;
    } cases[] = {
        {Started, 2, -1, false},     {Started, 12, 2, true},      {GAligned, 3, -1, false},
        {GAligned, 4, 5, true},      {GAligned, 12, 5, true},     {LAligned, 6, -1, false},
        {LAligned, 12, 8, true},     {BlendedKeep, 6, -1, false}, {BlendedKeep, 12, 9, false},
        {Blended, 12, 8, true},      {Exposure, 9, -1, false},    {Exposure, 12, 10, false},
        {Cropped, 9, -1, false},     {Cropped, 12, 10, false},
    };
    for (const Case& c : cases) {
        auto doc = make(3);
        // The two file sets differ in grey, 0x20 against 0x80, so the pixels tell which set a
        // restore has read.
        writeFiles(*doc, doc->startedTmpFiles(), "_oi_", 40, 30, 0x20);
        writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
        render(*doc);
        // Has to follow render(), which sets the status to 12.
        doc->setStatus(c.status);
        const int updates = rec.thumbnailUpdates;
        bool ok = false;
        switch (c.op) {
        case Started: ok = doc->RestoreStarted(); break;
        case GAligned: ok = doc->RestoreGAligned(); break;
        case LAligned: ok = doc->RestoreLAligned(); break;
        case BlendedKeep: ok = doc->RestoreBlended(true); break;
        case Blended: ok = doc->RestoreBlended(false); break;
        case Exposure: ok = doc->RestoreExposureCorrected(); break;
        case Cropped: ok = doc->RestoreCropped(); break;
        }
        const std::string what = std::to_string(int(c.op)) + " at " + std::to_string(c.status);
        EXPECT_TRUE(ok) << what;
        // A restore that did nothing keeps the result image and leaves the working images without
        // pixels, just as render() left them.
        if (c.statusAfter < 0) {
            EXPECT_EQ(doc->getStatus(), c.status) << what;
            EXPECT_NE(doc->resultImage(), nullptr) << what;
            EXPECT_FALSE(doc->image(0)->hasStorage()) << what;
            continue;
        }
        EXPECT_EQ(doc->getStatus(), c.statusAfter) << what;
        EXPECT_EQ(doc->resultImage(), nullptr) << what;
        // Back to the stitch start the started files are read and the
        // aligned ones deleted; every later stage reads the aligned files.
        const uint32_t grey = c.op == Started ? 0x20u : 0x80u;
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(doc->image(i)->hasStorage()) << what;
            // Multiplying by 0x010101 repeats the grey in three channels and leaves the fourth at
            // 0. Image 1 of the aligned set is 0x81, which gives 0x00818181.
            EXPECT_EQ(pixelAt(doc->image(i), 0, 0), (grey + i) * 0x010101u) << what;
            // render() marked the tables as valid. Restores that lead back past the exposure step
            // drop that mark, and the later ones keep it.
            EXPECT_EQ(doc->image(i)->srState.expLUTValid, !c.lutsCleared) << what;
        }
        EXPECT_EQ(doc->alignedTmpFiles()->empty(), c.op == Started) << what;
        if (c.op == Exposure) {
            EXPECT_GT(rec.thumbnailUpdates, updates) << what;
        }
    }
}

TEST_F(Restore, StartedResetsThePlacement)
{
    auto doc = make(2);
    writeFiles(*doc, doc->startedTmpFiles(), "_oi_", 40, 30, 0x20);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    // Copied now, because the restore empties the list and the path is needed afterwards to see
    // that the file was deleted.
    const std::string aligned = (*doc->alignedTmpFiles())[0].path;
    PanoImage* b = doc->image(1);
    // Everything set on this image must be back at its starting value after the restore, including
    // the field of view, which returns to 45 degrees.
    b->srState.offsetX = 12;
    b->srState.aligned = true;
    b->orientation.yaw = 30.0;
    b->orientation.hfov = 60.0;
    b->selected = true;
    doc->setStatus(5);
    // Image 0 still holds its own pixels and was not warped: it is kept.
    std::memset(doc->image(0)->rows[0], 0x11, 4);
    EXPECT_TRUE(doc->RestoreStarted());
    EXPECT_EQ(doc->getStatus(), 2);
    // The started file would have given 0x20. Seeing 0x11 in all four bytes proves that the image
    // in memory was left alone and not read again.
    EXPECT_EQ(pixelAt(doc->image(0), 0, 0), 0x11111111u);
    EXPECT_EQ(b->srState.offsetX, 0);
    EXPECT_FALSE(b->srState.aligned);
    EXPECT_FALSE(b->selected);
    EXPECT_EQ(b->orientation.yaw, 0.0);
    EXPECT_EQ(b->orientation.hfov, 45.0);
    EXPECT_FALSE(std::filesystem::exists(aligned));
}

TEST_F(Restore, AFailedReloadStillMovesTheStatusAndLeavesNoGarbage)
{
    struct Case {
        int status;
        bool (*restore)(TestDoc&);
        int statusAfter;
    } cases[] = {
        {12, [](TestDoc& d) { return d.RestoreGAligned(); }, 5},
        {12, [](TestDoc& d) { return d.RestoreLAligned(); }, 8},
        {12, [](TestDoc& d) { return d.RestoreExposureCorrected(); }, 10},
        {12, [](TestDoc& d) { return d.RestoreCropped(); }, 10},
    };
    for (const Case& c : cases) {
        auto doc = make(3);
        writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
        // Two different losses are tried at once: image 1 has a record but no file, and image 2
        // has neither. Both must end the same way.
        std::filesystem::remove((*doc->alignedTmpFiles())[1].path); // image 1: file gone
        std::filesystem::remove((*doc->alignedTmpFiles())[2].path);
        doc->alignedTmpFiles()->pop_back(); // image 2: no record
        // Frees the old pixels, so whatever images 1 and 2 hold afterwards was put there by the
        // failed restore.
        render(*doc);
        EXPECT_FALSE(c.restore(*doc)) << c.statusAfter;
        EXPECT_EQ(doc->getStatus(), c.statusAfter);
        for (int i : {1, 2}) {
            ASSERT_TRUE(doc->image(i)->hasStorage()) << i;
            EXPECT_EQ(pixelAt(doc->image(i), 5, 5) >> 24, 0xFFu) << i; // transparent
        }
        // A failure on the later images does not stop the first one from being loaded properly.
        EXPECT_EQ(pixelAt(doc->image(0), 0, 0), 0x00808080u);
    }
}

TEST_F(Restore, RewarpCutsTheOverlapsToHalfAnImageEveryTime)
{
    auto doc = make(2);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    doc->image(1)->srState.offsetX = 30; // overlap of 30 columns
    render(*doc);
    // Entering blending after a render reloads, cuts and re-blends.
    ASSERT_TRUE(doc->EditMode(6, 0));
    EXPECT_EQ(doc->getStatus(), 8);
    // f = 30 - 40 / 2 = 10 columns from either side of the pair.
    EXPECT_EQ(doc->image(0)->width, 30);
    EXPECT_EQ(doc->image(1)->width, 30);
    EXPECT_EQ(doc->image(1)->srState.offsetX, 10);
    // A second render and restore gives the same strip, not a narrower one.
    doc->EditMode(0, 0);
    render(*doc);
    // The files still hold 40 columns, so the overlap has to be 30 again before the cut is worked
    // out. Starting from the 10 left by the first cut would give a different strip.
    EXPECT_TRUE(doc->RestoreLAligned());
    EXPECT_EQ(doc->image(0)->width, 30);
    EXPECT_EQ(doc->image(1)->width, 30);
    EXPECT_EQ(doc->image(1)->srState.offsetX, 10);
}

TEST_F(Restore, PairRestoreUndoesTheCutOfOnePair)
{
    auto doc = make(3);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    PanoImage* a = doc->image(0);
    PanoImage* b = doc->image(1);
    // The cuts leave widths of 35 and 36. The restore adds what was cut back onto the overlap: 20
    // + 5 + 4 = 29.
    ASSERT_TRUE(a->crop_right(5));
    ASSERT_TRUE(b->crop_left(4));
    b->srState.offsetX = 20;
    b->srState.blended = true;
    doc->setStatus(5);
    // Three files make two pairs, so 0 and 1 are valid. The refused calls must not disturb the cut
    // pair, which the next call still has to repair.
    EXPECT_FALSE(doc->RestoreGAligned(-1));
    EXPECT_FALSE(doc->RestoreGAligned(2)); // not below the file count - 1
    EXPECT_TRUE(doc->RestoreGAligned(0));
    EXPECT_EQ(a->width, 40);
    EXPECT_EQ(b->width, 40);
    EXPECT_EQ(b->srState.offsetX, 29);
    EXPECT_TRUE(b->srState.aligned);
    EXPECT_FALSE(b->srState.blended);
    // Column 39 of the left image and column 0 of the right one were cut away, so these pixels can
    // only have come from the files.
    EXPECT_EQ(pixelAt(a, 39, 0), 0x00808080u);
    EXPECT_EQ(pixelAt(b, 0, 0), 0x00818181u);
    // The right image is marked: a second call changes nothing.
    ASSERT_TRUE(a->crop_right(3));
    EXPECT_TRUE(doc->RestoreGAligned(0));
    EXPECT_EQ(a->width, 37);
    EXPECT_EQ(b->srState.offsetX, 29);
}

TEST_F(Restore, EditOVFollowsTheMode)
{
    struct Case {
        int mode;
        bool ok;
    } cases[] = {{0, false}, {3, true}, {4, true}, {5, true}, {6, true}, {7, false}, {9, false}};
    for (const Case& c : cases) {
        auto doc = make(3);
        // The modes are forced because only the reaction of EditOV is of interest, not whether the
        // document could have entered them.
        doc->forceEditMode(c.mode);
        doc->setCurrentIndex(-1);
        EXPECT_EQ(doc->EditOV(1), c.ok) << c.mode;
        // Mode 0 is refused before the index is stored. Modes 7 and 9 also return false, but they
        // have taken the index over by then.
        EXPECT_EQ(doc->currentIndex(), c.mode == 0 ? -1 : 1) << c.mode;
    }
}

TEST_F(Restore, BrightnessResetIsRepeatable)
{
    auto doc = make(3);
    doc->setStatus(10);
    // These values must be set before the mode is entered, because EditMode(5) takes the snapshot
    // that reset() returns to.
    doc->config()->expBrightness = 0.25;
    doc->config()->autoMatch = true;
    doc->image(1)->expMatch.brightness = 7;
    ASSERT_TRUE(doc->EditMode(5, 0));
    // Two rounds show that reset() leaves the snapshot in place, so the user can change and reset
    // as often as they like within one mode.
    for (int round = 0; round < 2; ++round) {
        doc->config()->expBrightness = 0.9;
        doc->config()->expAmount = 3.0;
        doc->config()->autoMatch = false;
        doc->image(1)->expMatch.brightness = -40;
        doc->image(2)->expMatch.matchAmount = 12;
        doc->editBackup()->reset();
        EXPECT_EQ(doc->config()->expBrightness, 0.25) << round;
        EXPECT_TRUE(doc->config()->autoMatch) << round;
        EXPECT_EQ(doc->image(1)->expMatch.brightness, 7) << round;
        // This value was not set in the test. 100 is what the image had when the mode was entered.
        EXPECT_EQ(doc->image(2)->expMatch.matchAmount, 100) << round;
    }
}

TEST_F(Restore, AlignmentResetPutsPlacementAndGeometryBack)
{
    auto doc = make(3);
    doc->image(1)->srState.offsetX = 15;
    doc->image(2)->orientation.yaw = 12.5;
    doc->setStatus(5);
    ASSERT_TRUE(doc->EditMode(3, 0));
    // One record per image, not per pair, since the reset has to put back the placement and the
    // camera of each image.
    EXPECT_EQ(doc->editBackup()->recordCount(), 3);
    for (int round = 0; round < 2; ++round) {
        doc->image(1)->srState.offsetX = 2;
        doc->image(1)->srState.offsetY = -6;
        doc->image(2)->orientation.yaw = -3.0;
        doc->image(2)->planeShiftX = 4.0;
        doc->editBackup()->reset();
        EXPECT_EQ(doc->image(1)->srState.offsetX, 15) << round;
        EXPECT_EQ(doc->image(1)->srState.offsetY, 0) << round;
        EXPECT_EQ(doc->image(2)->orientation.yaw, 12.5) << round;
        EXPECT_EQ(doc->image(2)->planeShiftX, 0.0) << round;
    }
    // A list that shrank since the snapshot is reset as far as both reach.
    PanoImage* last = doc->image(2);
    // The list holds plain pointers, so taking the last one off frees nothing. It is put back at
    // the end so that the document has all its images again.
    doc->getImages()->pop_back();
    doc->image(1)->srState.offsetX = 2;
    doc->editBackup()->reset();
    EXPECT_EQ(doc->image(1)->srState.offsetX, 15);
    doc->getImages()->push_back(last);
}

TEST_F(Restore, AdaptiveBlendingResetReblendsTheStrip)
{
    auto doc = make(2);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    doc->config()->adaptiveBlending = true;
    doc->setStatus(9);
    ASSERT_TRUE(doc->EditMode(6, 0));
    doc->config()->adaptiveBlending = false;
    // 0x40 is the grey of the generated image. Entering the mode at status 9 has therefore not
    // read the files yet, and the 0x80 further down must come from the reset.
    EXPECT_EQ(pixelAt(doc->image(0), 0, 0), 0x00404040u);
    doc->editBackup()->reset();
    EXPECT_TRUE(doc->config()->adaptiveBlending);
    // The whole strip came back from the aligned files.
    EXPECT_EQ(pixelAt(doc->image(0), 0, 0), 0x00808080u);
    EXPECT_EQ(doc->getStatus(), 8);
}

TEST_F(Restore, MultiRowModesTakeTheIndexAsGiven)
{
    PanoramaMultiRow doc(L"mr", 8);
    for (char c : std::string("ABC"))
        ASSERT_NE(doc.addImage(namedImage(std::string(1, c)), false, -1, false, false), nullptr);
    doc.setStatus(5);
    // A single-row document would clamp index 9 to 2 and fall back to status 2. Here both stay as
    // they are.
    EXPECT_TRUE(doc.EditMode(2, 9)); // before its render: no restore
    EXPECT_EQ(doc.editMode(), 2);
    EXPECT_EQ(doc.currentIndex(), 9);
    EXPECT_EQ(doc.getStatus(), 5);
    EXPECT_TRUE(doc.EditMode(3, 7));
    EXPECT_EQ(doc.currentIndex(), 7);
    // Horizon of a multi-row document: a snapshot of every camera.
    doc.image(1)->orientation.pitch = 4.0;
    // This mode works on the whole panorama, so the index passed in is replaced by -1.
    EXPECT_TRUE(doc.EditMode(11, 2));
    EXPECT_EQ(doc.currentIndex(), -1);
    EXPECT_EQ(doc.editBackup()->backupMode(), 11);
    EXPECT_EQ(doc.editBackup()->recordCount(), 3);
    doc.image(1)->orientation.pitch = -8.0;
    // The horizon snapshot covers the camera angles but not the placement, so this 5 has to
    // survive the reset.
    doc.image(1)->srState.offsetX = 5; // not part of this snapshot
    doc.editBackup()->reset();
    EXPECT_EQ(doc.image(1)->orientation.pitch, 4.0);
    EXPECT_EQ(doc.image(1)->srState.offsetX, 5);
}

TEST_F(Restore, TileListsCompareInAllSixFields)
{
    // The rows below differ from t in the length of the list, the fourth field, the sixth and the
    // first, one change at a time.
    const _tileoffset t{{0, 0, 8, 8}, {1, -1}};
    struct Case {
        std::vector<_tileoffset> a, b;
        bool equal;
    } cases[] = {
        {{}, {}, true},
        {{t}, {t}, true},
        {{t}, {t, t}, false},
        {{t}, {{{0, 0, 8, 9}, {1, -1}}}, false},
        {{t}, {{{0, 0, 8, 8}, {1, 0}}}, false},
        {{t}, {{{1, 0, 8, 8}, {1, -1}}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditBackup::equal(c.a, c.b), c.equal) << c.a.size() << " " << c.b.size();
}

TEST_F(Restore, DetailResetPutsBackTheTilesOfEveryChangedOverlap)
{
    auto doc = make(3);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    for (int i = 1; i < 3; ++i)
        doc->image(i)->srState.offsetX = 16;
    doc->buildOverlaps();
    const _tileoffset t0{{0, 0, 8, 8}, {1, 0}}, t1{{8, 0, 16, 8}, {0, 1}};
    doc->overlap(0)->tiles = {t0};
    doc->overlap(1)->tiles = {t1};
    doc->setStatus(9);
    ASSERT_TRUE(doc->EditMode(4, 0));
    // Three images have two overlaps, and this mode keeps one record for each overlap.
    EXPECT_EQ(doc->editBackup()->recordCount(), 2);
    // The user tunes the current pair and then the other one.
    doc->overlap(0)->tiles.push_back(t1);
    // The mode was opened for pair 0, but the tiles of pair 1 are changed too. The reset has to
    // cover both, not just the current pair.
    doc->overlap(1)->tiles.clear();
    doc->editBackup()->reset();
    EXPECT_TRUE(EditBackup::equal(doc->overlap(0)->tiles, {t0}));
    EXPECT_TRUE(EditBackup::equal(doc->overlap(1)->tiles, {t1}));
}

TEST_F(Restore, BlendingResetPutsBackTheBlendRanges)
{
    auto doc = make(2);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    doc->image(1)->srState.offsetX = 16;
    doc->config()->adaptiveBlending = true;
    doc->buildOverlaps();
    // Set before the mode is entered, so that 4 to 12 is what the snapshot holds. The wider range
    // set later must be gone after the reset.
    doc->overlap(0)->setBlendRange(4, 12);
    doc->setStatus(9);
    ASSERT_TRUE(doc->EditMode(6, 0));
    doc->overlap(0)->setBlendRange(0, 16);
    doc->editBackup()->reset();
    EXPECT_EQ(doc->overlap(0)->blendStart, 4);
    EXPECT_EQ(doc->overlap(0)->blendEnd, 12);
}

TEST_F(Restore, PairBlendRestoreHoldsManualCopiesForThatPairOnly)
{
    auto doc = make(3);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    doc->image(1)->srState.offsetX = 16;
    doc->image(2)->srState.offsetX = 16;
    doc->buildOverlaps();
    ASSERT_EQ(doc->overlapCount(), 2);
    // An empty zone re-blends as a hard cut, so no disk store is needed.
    for (int i = 0; i < 2; ++i)
        doc->overlap(i)->setBlendRange(6, 6);
    doc->setStatus(9);
    // An int argument picks the overload for a single pair, while true or false picks the one for
    // the whole strip. Changing the type of this argument would silently call the other function.
    // With three images only pairs 0 and 1 exist.
    for (int bad : {-1, 2, 3})
        EXPECT_FALSE(doc->RestoreBlended(bad)) << bad;
    // Only the opened pair can be re-blended when its zone moves; opening the
    // other one drops the first pair's copies.
    ASSERT_TRUE(doc->RestoreBlended(0));
    EXPECT_TRUE(doc->overlap(0)->manual_overlap_blend());
    EXPECT_FALSE(doc->overlap(1)->manual_overlap_blend());
    ASSERT_TRUE(doc->RestoreBlended(1));
    EXPECT_FALSE(doc->overlap(0)->manual_overlap_blend());
    EXPECT_TRUE(doc->overlap(1)->manual_overlap_blend());
}

TEST_F(Restore, RewarpFollowsTheBlendingSwitchAndStartedDropsTheOverlaps)
{
    auto doc = make(3);
    writeFiles(*doc, doc->startedTmpFiles(), "_oi_", 40, 30, 0x20);
    writeFiles(*doc, doc->alignedTmpFiles(), "_wp_", 40, 30, 0x80);
    // Built before the switch is set, so the overlaps took their own flag from the earlier
    // setting. The restore has to bring both of them in line with the config.
    doc->buildOverlaps();
    doc->config()->adaptiveBlending = true;
    render(*doc);
    EXPECT_TRUE(doc->RestoreBlended(true));
    EXPECT_EQ(doc->getStatus(), 9);
    EXPECT_TRUE(doc->overlap(0)->isAdaptiveBlending());
    EXPECT_TRUE(doc->overlap(1)->isAdaptiveBlending());
    // The overlaps describe the aligned images, so going back to the start of the stitch drops
    // them all.
    EXPECT_TRUE(doc->RestoreStarted());
    EXPECT_EQ(doc->overlapCount(), 0);
}

TEST_F(Restore, GraphicsResetBringsBackTheLayersOfTheModeStart)
{
    auto doc = make(2);
    doc->layers()->addImage(new PanoImage(8, 8, PT_BGRA8), "a.png", 0.25, 0.5, 0.1);
    doc->setStatus(9);
    ASSERT_TRUE(doc->EditMode(12, 0));
    // The second round repeats the change on the restored list, which works only if reset() hands
    // out a copy of the snapshot and keeps its own.
    for (int round = 0; round < 2; ++round) {
        (*doc->layers()->getImageList())[0].x = 0.75;
        doc->layers()->addImage(new PanoImage(8, 8, PT_BGRA8), "b.png", 0.5, 0.5, 0.1);
        // Points at the added layer. That layer is gone after the reset, so the index has to be
        // cleared to -1.
        doc->setCurrentIndex(1);
        doc->editBackup()->reset();
        ASSERT_EQ(doc->layers()->getImageList()->size(), 1u) << round;
        EXPECT_EQ((*doc->layers()->getImageList())[0].x, 0.25) << round;
        EXPECT_EQ((*doc->layers()->getImageList())[0].path, "a.png") << round;
        EXPECT_EQ(doc->currentIndex(), -1) << round;
    }
}

} // namespace
