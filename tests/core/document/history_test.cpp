// Edit-history replay and the document's quarter turn.
#include "tests/core/document/doc_test_util.h"

#include "core/blending/binary_image.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace orx;
using namespace orx::test;

namespace {

// A w x h image whose every pixel differs from its neighbours.
PanoImage* patterned(int w, int h)
{
    auto* p = new PanoImage(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* px = p->rows[y] + 4 * x;
            // The bytes wrap at 256, but 7 and 5 are odd, so x * 7 and y * 5 repeat only after 256
            // columns or rows. In the sizes used here the first two bytes thus identify a pixel's
            // position, and a shifted or mirrored result cannot match by accident.
            px[0] = uint8_t(x * 7);
            px[1] = uint8_t(y * 5);
            px[2] = uint8_t(x + y * 3);
            px[3] = 0;
        }
    return p;
}

bool samePixels(const PanoImage* a, const PanoImage* b)
{
    // The sizes are compared first because the loop reads both images with the bounds of a.
    if (a->width != b->width || a->height != b->height)
        return false;
    // Rows are reached through the row pointers, so neither row order nor padding in memory
    // matters. Four bytes a pixel are assumed, and the fourth byte is compared too.
    for (int y = 0; y < int(a->height); ++y)
        if (std::memcmp(a->rows[y], b->rows[y], size_t(a->width) * 4) != 0)
            return false;
    return true;
}

char* record(std::initializer_list<int32_t> words)
{
    // A record is a bare run of 32-bit words in the machine's byte order, with the type in the
    // first word and no length stored. The caller owns the array and must release it with
    // delete[].
    char* r = new char[words.size() * 4];
    int k = 0;
    for (int32_t w : words)
        std::memcpy(r + 4 * k++, &w, 4);
    return r;
}

// Owns the records made by record() and frees them when the test ends, also after a failed ASSERT.
// It must not be copied, since both copies would delete the same arrays.
struct History {
    std::vector<char*> recs;
    ~History()
    {
        for (char* r : recs)
            delete[] r;
    }
};

class HistoryReplay : public ::testing::Test {
protected:
    void SetUp() override { installHost(dir.path().string() + "/", 0x4853, &rec); }

    // Names the images A, B, C and so on, and leaves the document at status 1, at which Rotate is
    // allowed. None of the images is selected here.
    std::unique_ptr<PanoramaBase> make(int n, int w = 40, int h = 30)
    {
        auto doc = std::make_unique<PanoramaBase>(L"h", 4);
        for (int i = 0; i < n; ++i) {
            PanoImage* p = doc->addImage(namedImage(std::string(1, char('A' + i)), w, h), false, -1, false, false);
            EXPECT_NE(p, nullptr);
        }
        doc->setStatus(1);
        return doc;
    }

    TempDir dir;
    HostRecorder rec;
};

TEST_F(HistoryReplay, ReplayOnACopyEqualsTheEditedImage)
{
    PanoramaBase doc(L"h", 4);
    std::unique_ptr<PanoImage> edited(patterned(40, 30));
    std::unique_ptr<PanoImage> reloaded(patterned(40, 30));
    // The last argument of these calls asks for the edit to be recorded, which is why five edits
    // leave five history entries. The quarter turn makes the picture 30 x 40, so a replay in
    // another order would not give the same pixels.
    ASSERT_TRUE(edited->rotate_rect(90, nullptr, true));
    ASSERT_TRUE(edited->flip_horz(true));
    ASSERT_TRUE(edited->rotate_rect(180, nullptr, true));
    ASSERT_TRUE(edited->rotate(true, 0.2, nullptr, true));
    ASSERT_TRUE(edited->scale_tempfile(20, 16, PanoramaBase::resizeTmpPath().c_str(), nullptr, true));
    ASSERT_EQ(edited->history.size(), 5u);
    // At scale 1.0 the recorded sizes apply unchanged, so the result can be compared byte for
    // byte.
    doc.applyHistory(reloaded.get(), &edited->history, 1.0);
    EXPECT_TRUE(samePixels(edited.get(), reloaded.get()));
    // Replaying does not record the edits again.
    EXPECT_TRUE(reloaded->history.empty());
}

TEST_F(HistoryReplay, FullSizeReplayScalesCropAndResize)
{
    // Working size 40 x 30, source 160 x 120: scale 0.25.
    PanoramaBase doc(L"h", 4);
    History h;
    h.recs.push_back(record({kHistRightAngle, 90}));
    // Crop of the turned 30 x 40 working image: (5, 5) .. (25, 35), 24.8 fixed point.
    h.recs.push_back(record({kHistCrop, 5 * 256, 5 * 256, 25 * 256, 5 * 256, 25 * 256, 35 * 256, 5 * 256, 35 * 256}));
    std::unique_ptr<PanoImage> full(patterned(160, 120));
    // Recorded lengths are divided by the scale. The crop of 20 x 30 working pixels becomes 80 x
    // 120 source pixels, cut from the source after its turn to 120 x 160.
    doc.applyHistory(full.get(), &h.recs, 0.25);
    EXPECT_EQ(full->width, 80u);
    EXPECT_EQ(full->height, 120u);
    // The crop starts at (20, 20) of the turned source: source pixel (20, 139).
    std::unique_ptr<PanoImage> ref(patterned(160, 120));
    ASSERT_TRUE(ref->rotate_rect(90, nullptr, false));
    // Comparing the first three bytes of the crop's top left pixel checks the offset as well as
    // the size: 5 / 0.25 = 20 in both directions.
    EXPECT_EQ(std::memcmp(full->rows[0], ref->rows[20] + 4 * 20, 3), 0);

    // An effect record and an unknown type are skipped; the resize follows.
    h.recs.push_back(record({kHistEffect, 0, 3}));
    h.recs.push_back(record({77}));
    h.recs.push_back(record({kHistScale, 80, 60}));
    // Replay changes the image in place, so the longer list needs an untouched source. The resize
    // is absolute: 80 x 60 at scale 0.25 gives 320 x 240, whatever size the crop left.
    std::unique_ptr<PanoImage> full2(patterned(160, 120));
    doc.applyHistory(full2.get(), &h.recs, 0.25);
    EXPECT_EQ(full2->width, 320u);
    EXPECT_EQ(full2->height, 240u);
}

TEST_F(HistoryReplay, DamagedResizeAndCropAreSkipped)
{
    PanoramaBase doc(L"h", 4);
    History h;
    h.recs.push_back(record({kHistScale, 0, 60}));
    // Zero and negative sizes are invalid as they stand. Two thousand million is a valid int32,
    // but dividing it by the scale of 0.01 goes far beyond the range of an int.
    h.recs.push_back(record({kHistScale, 2000000000, 2000000000}));
    h.recs.push_back(record({kHistScale, -5, 10}));
    // As 24.8 fixed point the largest int32 is about 8.4 million pixels, which the scale of 0.01
    // multiplies by a hundred; the crop must be dropped rather than allocated.
    const int32_t big = 0x7fffffff;
    h.recs.push_back(record({kHistCrop, 0, 0, big, 0, big, big, 0, big}));
    std::unique_ptr<PanoImage> p(patterned(40, 30));
    doc.applyHistory(p.get(), &h.recs, 0.01);
    EXPECT_EQ(p->width, 40u);
    EXPECT_EQ(p->height, 30u);
    doc.applyHistory(p.get(), &h.recs, 0.0); // no scale: nothing replayed
    EXPECT_EQ(p->width, 40u);
}

TEST_F(HistoryReplay, RotateTurnsOnlyTheChosenImagesAndKeepsTheOtherMasks)
{
    // Turning is allowed at status 0 and 1, and just for multiples of a right angle. The flags
    // name the images expected to turn; with onlySelected that is the middle one.
    struct Case {
        int degrees;
        bool onlySelected;
        int status;
        bool ok;
        const char* turned; // one flag per image
    } cases[] = {
        {90, true, 1, true, "010"},  {270, false, 1, true, "111"}, {180, true, 0, true, "010"},
        {45, false, 1, false, "000"}, {90, true, 2, false, "000"},
    };
    for (const Case& c : cases) {
        auto doc = make(3);
        for (int i = 0; i < 3; ++i) {
            doc->image(i)->setMask(new BinaryImage(40, 30));
            doc->image(i)->setMaskEnabled(true);
        }
        doc->image(1)->selected = true;
        doc->setStatus(c.status);
        // Cleared after the setup, so that the check at the end reflects the call to Rotate.
        doc->setModified(false);
        const std::string what = std::to_string(c.degrees) + (c.onlySelected ? " selected" : " all");
        EXPECT_EQ(doc->Rotate(c.degrees, c.onlySelected), c.ok) << what;
        for (int i = 0; i < 3; ++i) {
            const bool turned = c.turned[i] == '1';
            // Turned and quarter are kept apart because 180 degrees keeps the 40 x 30 shape but
            // still costs the image its mask and adds a history entry.
            const bool quarter = turned && c.degrees != 180;
            EXPECT_EQ(doc->image(i)->width, quarter ? 30u : 40u) << what << " " << i;
            EXPECT_EQ(doc->thumbnail(i)->width > doc->thumbnail(i)->height, !quarter) << what << " " << i;
            EXPECT_EQ(doc->image(i)->getMask() != nullptr, !turned) << what << " " << i;
            EXPECT_EQ(doc->image(i)->maskEnabled(), !turned) << what << " " << i;
            EXPECT_EQ(doc->image(i)->history.size(), turned ? 1u : 0u) << what << " " << i;
        }
        // The flag follows the status alone: 45 degrees at status 1 returns false and is still
        // expected to leave the document modified.
        EXPECT_EQ(doc->isModified(), c.status <= 1) << what;
    }
}

TEST_F(HistoryReplay, RotateWithNothingSelectedTurnsNothing)
{
    auto doc = make(2);
    // An empty selection is not an error; the call succeeds without turning an image.
    EXPECT_TRUE(doc->Rotate(90, true));
    EXPECT_EQ(doc->image(0)->width, 40u);
    EXPECT_EQ(doc->image(1)->width, 40u);
}

} // namespace
