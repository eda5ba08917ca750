// The mask editor: the brush disc and strokes, the renderer's mouse rule
// (which flags paint and which erase), and the dialog's commit and cancel.
#include "app/dialogs/mask_dialog.h"
#include "app/dialogs/mask_renderer.h"
#include "core/blending/binary_image.h"
#include "tests/core/preview/preview_fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>

#include <string>

namespace {

using orx::PanoImage;

// Transparency of every pixel as a picture: '#' masked, '.' not.
std::string alphaMap(PanoImage* img)
{
    std::string s;
    for (int y = 0; y < int(img->height); ++y) {
        for (int x = 0; x < int(img->width); ++x) {
            // Eight bytes a pixel means four 16-bit channels, so transparency is the fourth 16-bit
            // value, otherwise the fourth byte. A half-transparent pixel shows as '.', since just
            // the full value counts as masked.
            const bool masked = img->bytesPerPixel == 8
                                    ? reinterpret_cast<uint16_t*>(img->rows[y])[4 * x + 3] == 0xFFFF
                                    : img->rows[y][4 * x + 3] == 0xFF;
            s += masked ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

TEST(MaskBrush, DiscCellsByDiameter)
{
    // The pictures hold one character per cell, with i as the row and j as the column. For size 6
    // the centre is (3, 3) and the half is 3: cell (1, 1) lies about 2.83 away and is in, cell (0,
    // 3) lies exactly 3 away and is out. Size 5 gives the same 3 x 3 block as size 4.
    struct Row {
        int size;
        const char* cells;
    } rows[] = {
        // Size 4: the 3 x 3 block around (2, 2); the first row and column are outside.
        {4, "....\n.###\n.###\n.###\n"},
        {1, ".\n"}, // half 0: nothing is strictly inside
        {5, ".....\n.###.\n.###.\n.###.\n.....\n"},
        {6, "......\n.#####\n.#####\n.#####\n.#####\n.#####\n"},
    };
    for (const Row& r : rows) {
        orx::MaskBrush b;
        b.setBrushSize(r.size);
        std::string s;
        for (int i = 0; i < r.size; ++i) {
            for (int j = 0; j < r.size; ++j)
                s += b.inside(i, j) ? '#' : '.';
            s += '\n';
        }
        EXPECT_EQ(s, r.cells) << "size " << r.size;
    }
}

TEST(MaskBrush, StampChangesOnlyTheBlockAndOnlyTransparency)
{
    // The top byte of the fill value is the transparency, 0 here, so the picture starts unmasked
    // and the colour 0x123456 can be checked after the stamp.
    std::unique_ptr<PanoImage> img(orx::test::flat8(6, 5, 0x00123456));
    orx::MaskBrush b;
    b.setBrushSize(4);
    b.applyBrush(img.get(), 2, 2, true);
    EXPECT_EQ(alphaMap(img.get()), "......\n.###..\n.###..\n.###..\n......\n");
    EXPECT_EQ(reinterpret_cast<uint32_t*>(img->rows[2])[2] & 0xFFFFFFu, 0x123456u);
    // At the border only the pixels inside are written.
    b.applyBrush(img.get(), 0, 4, true);
    // The stamp at (0, 4) reaches x from -1 to 1 and y from 3 to 5. Four of those pixels lie in
    // the picture, and (1, 3) among them was already masked by the first stamp.
    EXPECT_EQ(alphaMap(img.get()), "......\n.###..\n.###..\n####..\n##....\n");
    b.applyBrush(img.get(), 2, 2, false);
    // Erasing at (2, 2) also clears (1, 3), which both stamps had covered: a pixel is masked or
    // not, and no count of strokes is kept.
    EXPECT_EQ(alphaMap(img.get()), "......\n......\n......\n#.....\n##....\n");

    // The top 16 bits are the transparency of a 16-bit pixel. The brush has to write 0xFFFF there,
    // as a single 0xFF byte would not show as masked in the picture.
    std::unique_ptr<PanoImage> wide(orx::test::image16(4, 4, [](int, int) { return 0x0000111122223333ull; }));
    b.applyBrush(wide.get(), 2, 2, true);
    EXPECT_EQ(alphaMap(wide.get()), "....\n.###\n.###\n.###\n");
}

TEST(MaskBrush, ShortStrokeStampsBothEnds)
{
    std::unique_ptr<PanoImage> img(orx::test::flat8(12, 4, 0));
    orx::MaskBrush b;
    b.setBrushSize(4);
    // 8 pixels at a tenth of 4 apart: 20 steps, a solid band.
    b.drawLine(img.get(), 2, 2, 10, 2, true);
    // Centres run from x = 2 to x = 10 and the block adds one pixel on either side, which gives
    // columns 1 to 11.
    EXPECT_EQ(alphaMap(img.get()), "............\n.###########\n.###########\n.###########\n");
}

// A renderer on a 200 x 100 widget showing an unmasked 40 x 20 picture, with the size 4 brush that
// stamps 9 pixels. The renderer is declared last so that it is destroyed before the widget and the
// picture it points to.
struct Canvas {
    Canvas()
    {
        canvas.resize(200, 100);
        renderer.setImage(img.get(), 0);
        renderer.brush()->setBrushSize(4);
    }
    // Reads the fourth byte of 4-byte pixels, so it fits 8-bit pictures but not 16-bit ones.
    int masked() const
    {
        int n = 0;
        for (int y = 0; y < int(img->height); ++y)
            for (int x = 0; x < int(img->width); ++x)
                n += img->rows[y][4 * x + 3] == 0xFF;
        return n;
    }
    std::unique_ptr<PanoImage> img{orx::test::flat8(40, 20, 0)};
    ScrollCanvasWidget canvas{nullptr};
    orx::MaskRenderer renderer{nullptr, &canvas};
};

TEST(MaskRenderer, WhichFlagsPaintAndWhichErase)
{
    // In expected, -1 asks for more masked pixels after the move than before it and -2 for the
    // same number. Any other value, here 0, asks for fewer; the value itself is not compared.
    struct Row {
        const char* name;
        int flags;
        int expected; // masked pixels after a press at (5, 5) and a drag to (30, 5)
        bool prefilled;
    } rows[] = {
        {"left paints", 4, -1, false},
        {"left with shift paints", 4 | 1, -1, false},
        {"both buttons paint", 4 | 8, -1, false},
        {"right alone erases", 8, 0, true},
        {"right with shift draws nothing", 8 | 1, -2, true},
        {"no button draws nothing", 0, -2, true},
    };
    for (const Row& r : rows) {
        // A new canvas for each row keeps a stroke from running on into the next case. The erasing
        // rows start fully masked, because erasing an empty picture would leave the count as it
        // was.
        Canvas c;
        if (r.prefilled)
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 40; ++x)
                    c.img->rows[y][4 * x + 3] = 0xFF;
        orx::_trect dirty{};
        // The press stamps with its own button; the move decides the stroke.
        c.renderer.ButtonDown(20, 15, &dirty, 0, r.prefilled ? 2 : 1);
        // Counted after the press, so the stamp made by the press does not hide what the move
        // alone draws.
        const int before = c.masked();
        dirty = {};
        c.renderer.MouseMove(30, 15, &dirty, r.flags);
        const int after = c.masked();
        if (r.expected == -1)
            EXPECT_GT(after, before) << r.name;
        else if (r.expected == -2)
            EXPECT_EQ(after, before) << r.name;
        else
            EXPECT_LT(after, before) << r.name;
    }
}

TEST(MaskRenderer, APressStrokeStartsAtThePressedPixel)
{
    Canvas c;
    orx::_trect dirty{};
    c.renderer.ButtonDown(10, 10, &dirty, 4, 1);
    EXPECT_EQ(c.masked(), 9);
    EXPECT_GT(dirty.right, 1);
    c.renderer.ButtonUp(10, 10, &dirty, 0, 1);
    // A move after the release starts no stroke.
    dirty = {};
    // The flags still report the left button, so it is the release, not the flags, that has to
    // keep this move from painting.
    c.renderer.MouseMove(20, 10, &dirty, 4);
    EXPECT_EQ(c.masked(), 9);
}

// ---- The dialog on a document of three 40 x 20 images.

struct MaskDoc {
    MaskDoc()
    {
        for (int i = 0; i < 3; ++i)
            doc.add(orx::test::flat8(40, 20, 0x00404040), 0, 0);
    }
    // Masks x from 0 to 19 of the 40 columns. Each call makes a new object, which lets the tests
    // tell by its address whether a mask was kept or replaced.
    orx::BinaryImage* leftHalf()
    {
        auto* m = new orx::BinaryImage(40, 20);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                m->setPixel(x, y, true);
        return m;
    }
    orx::test::TestPano doc;
};

void paintAt(MaskDialog& d, int x, int y)
{
    orx::_trect r{};
    d.renderer()->ButtonDown(x, y, &r, 4, 1);
    d.renderer()->ButtonUp(x, y, &r, 0, 1);
}

TEST(MaskDialog, ViewingAnImageLeavesItsMaskAlone)
{
    MaskDoc m;
    orx::BinaryImage* off = m.leftHalf();
    m.doc.image(1)->setMask(off);
    m.doc.image(1)->setMaskEnabled(false);
    orx::BinaryImage* on = m.leftHalf();
    m.doc.image(2)->setMask(on);
    m.doc.image(2)->setMaskEnabled(true);
    {
        MaskDialog d(nullptr, &m.doc, 0);
        d.show();
        d.ChangeImage(1);
        d.ChangeImage(2);
        d.ChangeImage(0);
        d.accept();
    }
    // A switched-off mask that was only looked at survives the acceptance.
    EXPECT_EQ(m.doc.image(1)->getMask(), off);
    EXPECT_FALSE(m.doc.image(1)->maskEnabled());
    // The comparison is by address: a new mask with the same pixels would fail here too.
    EXPECT_EQ(m.doc.image(2)->getMask(), on);
    EXPECT_TRUE(m.doc.image(2)->maskEnabled());
    // An image that had no mask and was not painted gets none, not an empty one.
    EXPECT_EQ(m.doc.image(0)->getMask(), nullptr);
}

TEST(MaskDialog, PaintedMaskIsCommittedOnAcceptAndShownOnReturn)
{
    MaskDoc m;
    {
        MaskDialog d(nullptr, &m.doc, 0);
        d.show();
        d.renderer()->setScale(1.0);
        d.renderer()->brush()->setBrushSize(4);
        paintAt(d, 5, 5);
        // Leaving an image commits its painted mask to the document, before the dialog is
        // accepted.
        d.ChangeImage(1);
        ASSERT_NE(m.doc.image(0)->getMask(), nullptr);
        EXPECT_TRUE(m.doc.image(0)->maskEnabled());
        // Back on image 0 the committed mask is on the working copy.
        d.ChangeImage(0);
        EXPECT_EQ(d.renderer()->image()->rows[5][4 * 5 + 3], 0xFF);
        d.accept();
    }
    orx::BinaryImage* mask = m.doc.image(0)->getMask();
    ASSERT_NE(mask, nullptr);
    // Pixel (5, 5) is the centre of the stamp, while (30, 15) lies far outside it and shows that
    // the rest stayed unmasked.
    EXPECT_NE(mask->getPixel(5, 5), 0);
    EXPECT_EQ(mask->getPixel(30, 15), 0);
}

TEST(MaskDialog, CancelPutsEveryCommittedMaskBack)
{
    MaskDoc m;
    orx::BinaryImage* before = m.leftHalf();
    m.doc.image(1)->setMask(before);
    m.doc.image(1)->setMaskEnabled(false);
    {
        MaskDialog d(nullptr, &m.doc, 1);
        d.show();
        d.on_delMaskButton_clicked();
        d.ChangeImage(0);
        EXPECT_EQ(m.doc.image(1)->getMask(), nullptr); // cleared and committed
        d.renderer()->brush()->setBrushSize(4);
        paintAt(d, 5, 5);
        d.ChangeImage(2);
        EXPECT_NE(m.doc.image(0)->getMask(), nullptr);
        // By now two images have been changed in the document: image 1 lost its mask and image 0
        // gained one. Cancelling has to undo both, including the switched-off state of image 1.
        d.reject();
    }
    EXPECT_EQ(m.doc.image(1)->getMask(), before);
    EXPECT_FALSE(m.doc.image(1)->maskEnabled());
    EXPECT_EQ(m.doc.image(0)->getMask(), nullptr);
    EXPECT_FALSE(m.doc.image(0)->maskEnabled());
}

TEST(MaskDialog, BrushDiameterFollowsTheDiagonal)
{
    // The first value counts thousandths of the diagonal: 50 * 2000 / 1000 = 100. The second case
    // comes to 3.999 and must give 4, so the result is not simply cut off.
    EXPECT_EQ(MaskDialog::brushDiameter(50, 2000), 100);
    EXPECT_EQ(MaskDialog::brushDiameter(1, 3999), 4);
    EXPECT_EQ(MaskDialog::brushDiameter(100, 5000), 500);
}

} // namespace
