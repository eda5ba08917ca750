// Document defaults, pano modes, projection codes and the reset of a project.
#include "tests/core/document/doc_test_util.h"

#include "core/editing/hotspots/hotspots.h"

#include <gtest/gtest.h>

using namespace orx;
using namespace orx::test;

namespace {

// Gives each test its own temporary folder and recorder. SetUp installs the host table before the
// test body creates a document, so the hooks report to this test's rec.
class DocumentModel : public ::testing::Test {
protected:
    void SetUp() override { installHost(dir.path().string() + "/", 4242, &rec); }
    TempDir dir;
    HostRecorder rec;
};

// The values expected here are the baseline for the reset tests below: Reset has to bring back
// focal length 40.0, yet leaves freshFlag and resetFlag the other way round.
TEST_F(DocumentModel, NewDocumentHasTheDefaults)
{
    PanoramaBase doc(L"Projekt 1", 1);
    EXPECT_EQ(doc.getStatus(), 0);
    EXPECT_EQ(doc.getPanoMode(), 0);
    EXPECT_EQ(doc.previewScale(), 1.0);
    EXPECT_EQ(doc.config()->megapixelLimit, -1);
    EXPECT_EQ(doc.currentIndex(), 0);
    EXPECT_EQ(doc.config()->focalLength, 40.0);
    EXPECT_EQ(doc.config()->filmWidth, 36.0);
    EXPECT_EQ(doc.config()->filmHeight, 24.0);
    EXPECT_EQ(doc.config()->expAmount, 100.0);
    EXPECT_EQ(doc.config()->outWhite, 255);
    EXPECT_EQ(doc.config()->converterFactor, 1000);
    EXPECT_TRUE(doc.config()->freshFlag);
    EXPECT_FALSE(doc.config()->resetFlag);
    EXPECT_EQ(doc.name(), L"Projekt 1");
    EXPECT_TRUE(doc.modelInfo().exifMake.empty());
    EXPECT_NE(doc.hotspots(), nullptr);
    EXPECT_NE(doc.editBackup(), nullptr);
    EXPECT_NE(doc.colorManagement(), nullptr);
}

TEST_F(DocumentModel, StoredBlockKeepsItsLayout)
{
    // The 128 stored bytes: values at their offsets, zero in every gap.
    PanoramaBase doc(L"p", 1);
    // The bytes are taken from a copy of the struct, so values and zeroed gaps have to survive
    // plain assignment too.
    _panoconfig c = *doc.config();
    unsigned char bytes[kPanoConfigStoredBytes];
    std::memcpy(bytes, &c, sizeof bytes);
    // Copying into a local avoids reading a double through a byte buffer that need not be aligned
    // for it. Offset 8 holds the focal length, 88 expAmount and 62 the 16-bit converterFactor.
    double d;
    std::memcpy(&d, bytes + 8, 8);
    EXPECT_EQ(d, 40.0);
    std::memcpy(&d, bytes + 88, 8);
    EXPECT_EQ(d, 100.0);
    int16_t conv;
    std::memcpy(&conv, bytes + 62, 2);
    EXPECT_EQ(conv, 1000);
    // Padding has no guaranteed content in C++, so this catches a layout change that opens a hole
    // with stray bytes or moves a nonzero field into one of these offsets.
    for (int gap : {1, 2, 3, 4, 5, 6, 7, 98, 99, 108, 109, 110, 111, 121, 122, 123, 124, 125, 126})
        EXPECT_EQ(bytes[gap], 0) << "offset " << gap;
}

// Modes 1 and 3 are accepted at status 0 and 2, while status 3 and 12 refuse valid modes. Modes 4
// and -1 fail even at status 0. A refused call must leave the mode at its initial 0.
TEST_F(DocumentModel, PanoModeChangesOnlyEarlyAndInRange)
{
    struct Case {
        int status, mode;
        bool ok;
        int after;
    } cases[] = {
        {0, 1, true, 1}, {2, 3, true, 3}, {0, 4, false, 0}, {0, -1, false, 0}, {3, 1, false, 0}, {12, 2, false, 0},
    };
    for (const Case& c : cases) {
        PanoramaBase doc(L"p", 1);
        doc.setStatus(c.status);
        EXPECT_EQ(doc.setPanoMode(c.mode), c.ok) << c.status << " " << c.mode;
        EXPECT_EQ(doc.getPanoMode(), c.after);
    }
}

// Mode 0 lets spherical choose between 2 and 4, and mode 1 gives 512 either way. In mode 3
// multiRowProjection decides: 1 yields 2 although spherical is set, where mode 0 would yield 4.
TEST_F(DocumentModel, TransformTypeFollowsModeAndProjection)
{
    struct Case {
        int mode;
        bool spherical;
        int multiRowProjection;
        int expected;
    } cases[] = {
        {0, false, 0, 2}, {0, true, 0, 4}, {1, true, 0, 512}, {1, false, 0, 512},
        {2, true, 0, 4},  {3, false, 0, 4}, {3, true, 1, 2},
    };
    for (const Case& c : cases) {
        PanoramaBase doc(L"p", 1);
        // Accepted because a new document has status 0; the mode has to be set before any status
        // that locks it.
        doc.setPanoMode(c.mode);
        doc.config()->spherical = c.spherical;
        doc.config()->multiRowProjection = c.multiRowProjection;
        EXPECT_EQ(doc.getTransformType(), c.expected) << c.mode;
    }
}

TEST_F(DocumentModel, ResetOfImportedPanoramaOnlyClearsFlags)
{
    PanoramaBase doc(L"p", 1);
    ASSERT_NE(doc.addImage(namedImage("P"), false, -1, false, false), nullptr);
    // The test never sets full360 itself, so the last check needs it to hold after this call with
    // 360.0 degrees and to survive Reset.
    doc.setSrcIsPano(true, 360.0, 0.5);
    doc.setStatus(12);
    doc.setRenderedBefore(true);
    doc.setAlignChanged(true);
    doc.Reset();
    EXPECT_FALSE(doc.wasRenderedBefore());
    EXPECT_FALSE(doc.alignChanged());
    // The status stays at 12, whereas the reset of an ordinary project below falls back to 1.
    EXPECT_EQ(doc.getStatus(), 12);
    EXPECT_TRUE(doc.config()->full360);
}

// The lower-case "a" at index 3 plays the copy of "A" that closes the ring. Reset must drop it
// from the images, the full-size list and the thumbnails, and delete its temporary file.
TEST_F(DocumentModel, ResetOf360ProjectRemovesTheClosingCopy)
{
    PanoramaBase doc(L"p", 1);
    for (const char* n : {"A", "B", "C", "a"})
        ASSERT_NE(doc.addImage(namedImage(n), false, -1, false, false), nullptr);
    // The path is fetched now because index 3 no longer exists after Reset. Asserting that the
    // file exists keeps the later check from passing on a file that was never written.
    const std::string closingFile = doc.fullsizeTmpFile(3).path;
    ASSERT_TRUE(std::filesystem::exists(closingFile));
    doc.config()->full360 = true;
    // Each value differs from the default or from its neighbours, so a restored setting can be
    // told from a kept one: 12.0 must return to 40.0, while 7 and 5 must remain.
    doc.config()->focalLength = 12.0;
    doc.config()->srBarrelMode = 7;
    doc.config()->megapixelLimit = 5;
    doc.hotspots()->addHotspot(0.1, 0.1, 0.2, 0.2, orx::kHotspotCircle, 0, 0, 0);
    doc.setStatus(5);
    doc.Reset();
    EXPECT_EQ(order(doc), "ABC");
    EXPECT_EQ(doc.fullsizeImageCount(), 3);
    EXPECT_EQ(doc.thumbnailImageCount(), 3);
    EXPECT_FALSE(std::filesystem::exists(closingFile));
    // Status 1 rather than the 0 of a new document, as three images are still loaded.
    EXPECT_EQ(doc.getStatus(), 1);
    EXPECT_FALSE(doc.config()->full360);
    EXPECT_EQ(doc.config()->focalLength, 40.0); // back to the settings
    EXPECT_EQ(doc.config()->srBarrelMode, 7);   // lens-correction modes stay
    EXPECT_EQ(doc.config()->megapixelLimit, 5);
    EXPECT_EQ(doc.hotspots()->size(), 0);
    EXPECT_FALSE(doc.config()->freshFlag);
    EXPECT_TRUE(doc.config()->resetFlag);
    EXPECT_EQ(doc.editMode(), 1);
}

// Each call on an empty document must come back with its neutral result and leave the status at 0.
// RestoreGAligned counts having nothing to do as success, the others report 0 or false.
TEST_F(DocumentModel, NewDocumentRendersAndRestoresNothing)
{
    PanoramaBase doc(L"p", 1);
    EXPECT_EQ(doc.Render(), 0); // no crop yet
    EXPECT_FALSE(doc.Stitch(false, false, nullptr, nullptr, true)); // no images
    EXPECT_EQ(doc.Render2Disk(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(doc.RestoreGAligned()); // nothing to restore before a stitch
    EXPECT_FALSE(doc.EditMode(3, 0));
    EXPECT_EQ(doc.getStatus(), 0);
}

TEST_F(DocumentModel, HotspotBackupRoundTrip)
{
    PanoramaBase doc(L"p", 1);
    doc.hotspots()->addHotspot(0.2, 0.3, 0.4, 0.5, orx::kHotspotArrowRight, 0, 0, 0);
    EXPECT_TRUE(doc.backupHotspots());
    // Emptying the list first means the hotspot found afterwards can only come from the backup.
    doc.hotspots()->clear();
    EXPECT_TRUE(doc.restoreHotspots());
    ASSERT_EQ(doc.hotspots()->size(), 1);
    EXPECT_EQ(doc.hotspots()->at(0)->type, orx::kHotspotArrowRight);
    // The exact comparison works only if x keeps double precision throughout; a trip through float
    // would change 0.2.
    EXPECT_EQ(doc.hotspots()->at(0)->x, 0.2);
}

} // namespace
