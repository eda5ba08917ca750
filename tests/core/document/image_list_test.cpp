// Order, selection, deletion and the working-panorama layout.
#include "tests/core/document/doc_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace orx;
using namespace orx::test;

namespace {

// Gives the tests short documents whose order can be written as a string. The helper
// expectParallel is run after reordering and deleting, since working images, full-size entries and
// thumbnails are separate lists tied together by index alone.
class ImageList : public ::testing::Test {
protected:
    void SetUp() override { installHost(dir.path().string() + "/", 77, &rec); }

    // A document holding one image per letter; letters after a star selected.
    std::unique_ptr<PanoramaBase> make(const std::string& spec)
    {
        auto doc = std::make_unique<PanoramaBase>(L"p", 1);
        for (size_t i = 0; i < spec.size(); ++i) {
            if (spec[i] == '*')
                continue;
            PanoImage* w = doc->addImage(namedImage(std::string(1, spec[i])), false, -1, false, false);
            EXPECT_NE(w, nullptr);
            // A letter is selected when the character after it is a star, so "AB*C" selects B. The
            // length check covers a last letter that has nothing after it.
            w->selected = i + 1 < spec.size() && spec[i + 1] == '*';
        }
        return doc;
    }
    // Full-size list and thumbnails follow the working list.
    void expectParallel(PanoramaBase& doc)
    {
        // The counts are asserted first because the loop indexes all lists with the working count.
        // A failed ASSERT leaves this helper, not the calling test.
        ASSERT_EQ(doc.fullsizeImageCount(), doc.imageCount());
        ASSERT_EQ(doc.thumbnailImageCount(), doc.imageCount());
        for (int i = 0; i < doc.imageCount(); ++i) {
            EXPECT_EQ(doc.fullsizeImage(i)->fileName, doc.image(i)->fileName);
            EXPECT_TRUE(std::filesystem::exists(doc.fullsizeTmpFile(i).path));
        }
    }

    TempDir dir;
    HostRecorder rec;
};

TEST_F(ImageList, MoveTo)
{
    // The target is a gap in the original order: 3 means before the image now at index 3, and 4,
    // the count, means the end. Moving A to 3 thus gives BCAD. A gap next to the image itself,
    // such as 1 to 2, succeeds and changes nothing, while 5 or a source outside the list fails.
    struct Case {
        int from, to;
        bool ok;
        const char* after;
    } cases[] = {
        {0, 3, true, "BCAD"}, {3, 0, true, "DABC"}, {1, 2, true, "ABCD"}, {0, 5, false, "ABCD"},
        {-1, 2, false, "ABCD"}, {0, 4, true, "BCDA"}, {2, 2, true, "ABCD"}, {4, 0, false, "ABCD"},
    };
    for (const Case& c : cases) {
        auto doc = make("ABCD");
        EXPECT_EQ(doc->MoveTo(c.from, c.to), c.ok) << c.from << "->" << c.to;
        EXPECT_EQ(order(*doc), c.after) << c.from << "->" << c.to;
        expectParallel(*doc);
    }
}

TEST_F(ImageList, InsertSelectedAtAndMoves)
{
    // Again the position is a gap counted before the move. The selected images arrive there as one
    // block in their old order: A and B inserted at 3 land before D, giving CABD, and A and C at 4
    // follow B and D. Moves stop at the ends, so the first image cannot go left nor the last one
    // right.
    struct Case {
        const char* before;
        const char* op;
        int pos;
        const char* after;
    } cases[] = {
        {"A*B*CD", "insert", 3, "CABD"}, {"ABC*D*", "insert", 1, "ACDB"}, {"AB*CD", "left", 0, "BACD"},
        {"AB*CD", "right", 0, "ACBD"},   {"ABCD*", "right", 0, "ABCD"},   {"A*BCD", "left", 0, "ABCD"},
        {"A*BC*D", "insert", 4, "BDAC"},
    };
    for (const Case& c : cases) {
        auto doc = make(c.before);
        // Building the document marks it modified, so the flag is cleared to observe the operation
        // alone.
        doc->setModified(false);
        if (std::string(c.op) == "insert")
            EXPECT_TRUE(doc->InsertSelectedAt(c.pos));
        else if (std::string(c.op) == "left")
            doc->moveLeft();
        else
            doc->moveRight();
        EXPECT_EQ(order(*doc), c.after) << c.before << " " << c.op << " " << c.pos;
        // Only a changed order counts as a change to save.
        std::string plain = c.before;
        plain.erase(std::remove(plain.begin(), plain.end(), '*'), plain.end());
        EXPECT_EQ(doc->isModified(), plain != c.after) << c.before << " " << c.op;
        expectParallel(*doc);
    }
    auto none = make("ABCD");
    // Here an empty selection counts as failure, unlike a move that merely changes nothing.
    EXPECT_FALSE(none->InsertSelectedAt(1));
}

TEST_F(ImageList, ReverseOrder)
{
    // With selectedOnly the chosen images trade places among their own slots: A, C and E at 0, 2
    // and 4 become E, C and A, while B and D stay. Fewer than two images to reverse gives false,
    // and so does status 2.
    struct Case {
        const char* before;
        bool selectedOnly;
        int status;
        bool ok;
        const char* after;
    } cases[] = {
        {"A*BC*DE*", true, 1, true, "EBCDA"}, {"ABCDE", false, 1, true, "EDCBA"}, {"ABCD", false, 1, true, "DCBA"},
        {"AB*CD", true, 1, false, "ABCD"},    {"ABCD", false, 2, false, "ABCD"},  {"A", false, 1, false, "A"},
    };
    for (const Case& c : cases) {
        auto doc = make(c.before);
        doc->setStatus(c.status);
        EXPECT_EQ(doc->ReverseOrder(c.selectedOnly), c.ok) << c.before;
        EXPECT_EQ(order(*doc), c.after) << c.before;
        expectParallel(*doc);
    }
}

TEST_F(ImageList, ExchangeSwapsAllListsAndTheCurrentIndex)
{
    auto doc = make("ABCD");
    // The current index follows the image rather than the slot: B is current at 1 and must still
    // be current at 3 after the swap.
    doc->setCurrentIndex(1);
    const std::string fileOfB = doc->fullsizeTmpFile(1).path;
    EXPECT_TRUE(doc->Exchange(1, 3));
    EXPECT_EQ(order(*doc), "ADCB");
    EXPECT_EQ(doc->currentIndex(), 3);
    EXPECT_EQ(doc->fullsizeTmpFile(3).path, fileOfB);
    expectParallel(*doc);
    EXPECT_FALSE(doc->Exchange(0, 4));
    EXPECT_FALSE(doc->Exchange(-1, 0));
    EXPECT_EQ(order(*doc), "ADCB");
}

TEST_F(ImageList, DeleteSelectedRemovesFullSizeEntriesAndTheirFiles)
{
    auto doc = make("A*BC*D");
    // The paths are read beforehand, as the entries that hold them are gone after the deletion.
    const std::string fileA = doc->fullsizeTmpFile(0).path, fileC = doc->fullsizeTmpFile(2).path;
    EXPECT_TRUE(doc->DeleteSelected());
    EXPECT_EQ(order(*doc), "BD");
    EXPECT_EQ(doc->currentIndex(), -1);
    EXPECT_TRUE(doc->isModified());
    EXPECT_FALSE(std::filesystem::exists(fileA));
    EXPECT_FALSE(std::filesystem::exists(fileC));
    expectParallel(*doc);
}

TEST_F(ImageList, Selection)
{
    auto doc = make("AB*CD*");
    std::vector<int> sel;
    doc->getSelected(sel);
    EXPECT_EQ(sel, (std::vector<int>{1, 3}));
    EXPECT_EQ(doc->SelCount(), 2);
    // The argument counts within the selection: entry 1 of the selected images 1 and 3 is image 3.
    // Beyond the last entry the result is -1.
    EXPECT_EQ(doc->GetSelected(1), 3);
    EXPECT_EQ(doc->GetSelected(2), -1);
    std::vector<int> want{1, 3};
    // The result tells whether the selection changed; asking for the one already in place returns
    // false.
    EXPECT_FALSE(doc->selectImages(want));
    want = {0};
    EXPECT_TRUE(doc->selectImages(want));
    EXPECT_EQ(order(*doc, true), "A*BCD");
    doc->setSingleSelected(2);
    EXPECT_EQ(order(*doc, true), "ABC*D");
    // An index outside the list clears the selection instead of keeping the old one.
    doc->setSingleSelected(9);
    EXPECT_EQ(doc->SelCount(), 0);
    EXPECT_EQ(doc->GetSelected(0), -1);
    doc->selectAll();
    EXPECT_EQ(doc->SelCount(), 4);
    doc->deselectAll();
    EXPECT_EQ(doc->SelCount(), 0);
    EXPECT_EQ(doc->currentIndex(), -1);
}

TEST_F(ImageList, SizeUpdateLaysImagesSideBySide)
{
    auto doc = std::make_unique<PanoramaBase>(L"p", 1);
    doc->addImage(namedImage("A", 100, 50), false, -1, false, false);
    PanoImage* b = doc->addImage(namedImage("B", 100, 50), false, -1, false, false);
    // The horizontal offset is the overlap with the left neighbour, so B starts at 100 - 20 = 80
    // and the panorama is 80 + 100 = 180 wide. B sits 10 higher than A; everything is shifted down
    // so that the topmost image is at 0, which puts A at 10 and makes the height 60.
    b->srState.offsetX = 20;
    b->srState.offsetY = -10;
    const uint64_t r = doc->SizeUpdate();
    EXPECT_EQ(doc->image(0)->srState.posX, 0);
    EXPECT_EQ(doc->image(0)->srState.posY, 10);
    EXPECT_EQ(doc->image(1)->srState.posX, 80);
    EXPECT_EQ(doc->image(1)->srState.posY, 0);
    // Both sizes come back in one value, the width in the low 32 bits and the height in the high
    // 32 bits.
    EXPECT_EQ(r & 0xFFFFFFFFu, 180u);
    EXPECT_EQ(r >> 32, 60u);
    EXPECT_EQ(doc->panoWidth(), 180);
    // The count is the sum over the images, 2 x 5000, not the 180 x 60 of the layout.
    EXPECT_EQ(doc->getPixelCount(), 10000u);
    PanoramaBase empty(L"e", 2);
    EXPECT_EQ(empty.SizeUpdate(), 0u);
}

TEST_F(ImageList, SrcIsPanoOnlyWithOneImage)
{
    auto doc = make("A");
    doc->setSrcIsPano(true, 360.0, 0.4);
    EXPECT_TRUE(doc->IsSrcPano());
    EXPECT_TRUE(doc->config()->full360);
    doc->addImage(namedImage("B"), false, -1, false, false);
    EXPECT_FALSE(doc->IsSrcPano()); // a second image clears it
    // With two images the request is ignored, so the flag stays off.
    doc->setSrcIsPano(true, 180.0, 0.5);
    EXPECT_FALSE(doc->IsSrcPano());
}

} // namespace
