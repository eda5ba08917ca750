// The print of a panorama: the picture fits the page with its aspect kept
// and centred, pixels without data print as paper white, 16-bit images
// print from their high bytes, and an empty image prints nothing.

#include "app/dialogs/print_poster_dialog.h"

#include "core/sourceimage/pano_image.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(PrintPoster, FitsThePageWithItsAspectCentred)
{
    struct Case {
        QSizeF image, page;
        QRectF expected;
    } cases[] = {
        {{4000, 1000}, {800, 600}, {0, 200, 800, 200}},   // a wide panorama: bands above and below
        {{1000, 2000}, {800, 600}, {250, 0, 300, 600}},   // a tall one: bands left and right
        {{10, 10}, {800, 600}, {100, 0, 600, 600}},       // small images are scaled up
        {{0, 10}, {800, 600}, {}},
        {{10, 10}, {0, 600}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PrintPosterDialog::fitted(c.image, c.page), c.expected)
            << c.image.width() << "x" << c.image.height() << " on " << c.page.width() << "x" << c.page.height();
}

TEST(PrintPoster, PaintsTheImageIntoTheCentreAndEmptyPixelsAsPaper)
{
    for (const bool sixteen : {false, true}) {
        orx::PanoImage image(40, 10, sixteen ? orx::PT_BGRA16 : orx::PT_BGRA8);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 40; ++x) {
                // Blue pixels with data on the left half, none on the right.
                const bool empty = x >= 20;
                if (sixteen) {
                    const uint16_t px[4] = {0xFF00, 0, 0, uint16_t(empty ? 0xFFFF : 0)};
                    std::memcpy(image.rows[y] + 8 * x, px, 8);
                } else {
                    const unsigned char px[4] = {255, 0, 0, uint8_t(empty ? 255 : 0)};
                    std::memcpy(image.rows[y] + 4 * x, px, 4);
                }
            }
        PrintPosterDialog print(nullptr, &image, 2, nullptr, nullptr, 0);
        QImage page(400, 300, QImage::Format_RGB32);
        page.fill(Qt::black);
        ASSERT_TRUE(print.paint(&page)) << sixteen;
        // The 40 x 10 image becomes 400 x 100 between rows 100 and 200.
        EXPECT_EQ(page.pixel(100, 150), qRgb(0, 0, 255)) << sixteen;
        EXPECT_EQ(page.pixel(300, 150), qRgb(255, 255, 255)) << sixteen;
        EXPECT_EQ(page.pixel(200, 50), qRgb(0, 0, 0)) << sixteen << ": the band above stays unprinted";
        EXPECT_EQ(page.pixel(200, 250), qRgb(0, 0, 0)) << sixteen;
    }
    PrintPosterDialog nothing(nullptr, nullptr, 2, nullptr, nullptr, 0);
    QImage page(10, 10, QImage::Format_RGB32);
    EXPECT_FALSE(nothing.paint(&page));
}

} // namespace
