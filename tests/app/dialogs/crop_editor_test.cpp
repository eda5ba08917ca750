// The crop-circle editor's canvas: rim and centre drags, the smallest
// radius, and the dialog's spreading of a change to images of one size.
#include "app/dialogs/crop_dialog.h"
#include "app/dialogs/crop_renderer.h"
#include "tests/core/preview/preview_fixtures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>

#include <cmath>
#include <memory>

namespace {

using orx::PanoImage;

struct Fixture {
    Fixture()
    {
        for (int i = 0; i < 3; ++i)
            doc.add(orx::test::flat8(i < 2 ? 400 : 300, 200, 0x00808080), 0, 0);
        for (int i = 0; i < 3; ++i)
            doc.image(i)->orx::BaseImage::crop = {0.5, 0.5, 0.5}; // radius 50 px
        canvas.resize(400, 300);
        canvas.show();
    }
    // The renderer on image 0 at a scale; one paint gives it the canvas size.
    orx::CropRenderer* on(double scale, CropDialog* dialog = nullptr)
    {
        renderer = std::make_unique<orx::CropRenderer>(&doc, &canvas, dialog);
        renderer->setScale(scale);
        renderer->setImage(doc.image(0), 0);
        QImage* bmp = canvas.getBitmap();
        renderer->renderCanvas(bmp, QRect(0, 0, bmp->width(), bmp->height()));
        return renderer.get();
    }
    void drag(int x0, int y0, int x1, int y1)
    {
        orx::_trect r{};
        renderer->ButtonDown(x0, y0, &r, 4, 1);
        renderer->MouseMove(x1, y1, &r, 4);
        renderer->ButtonUp(x1, y1, &r, 0, 1);
    }
    orx::_CircularCrop& circle(int i) { return doc.image(i)->orx::BaseImage::crop; }
    orx::test::TestPano doc;
    ScrollCanvasWidget canvas{nullptr};
    std::unique_ptr<orx::CropRenderer> renderer;
};

TEST(CropRenderer, RimDragChangesTheRadiusAndKeepsTheCentre)
{
    Fixture f;
    orx::CropRenderer* r = f.on(2.0);
    orx::_tpointd c;
    double radius;
    ASSERT_TRUE(r->getCropCircleInCanvas(&c, &radius));
    EXPECT_DOUBLE_EQ(radius, 25.0); // 50 image pixels at scale 2
    // 10 canvas pixels farther out at scale 2: 20 image pixels more.
    f.drag(int(c.x + radius), int(c.y), int(c.x + radius + 10), int(c.y));
    EXPECT_NEAR(f.circle(0).radius * 100, 70, 1e-9);
    EXPECT_DOUBLE_EQ(f.circle(0).centreX, 0.5);
}

TEST(CropRenderer, CentreDragMovesTheCircleAndKeepsTheRadius)
{
    Fixture f;
    orx::CropRenderer* r = f.on(2.0);
    orx::_tpointd c;
    double radius;
    ASSERT_TRUE(r->getCropCircleInCanvas(&c, &radius));
    f.drag(int(c.x), int(c.y), int(c.x) + 10, int(c.y));
    EXPECT_NEAR(f.circle(0).centreX * 400, 220, 1e-9);
    EXPECT_DOUBLE_EQ(f.circle(0).radius, 0.5);
}

TEST(CropRenderer, RadiusNeverFallsBelowOnePixel)
{
    Fixture f;
    orx::CropRenderer* r = f.on(1.0);
    orx::_tpointd c;
    double radius;
    ASSERT_TRUE(r->getCropCircleInCanvas(&c, &radius));
    // A press just outside the rim, dragged almost onto the centre.
    f.drag(int(c.x + radius + 4), int(c.y), int(c.x) + 1, int(c.y));
    EXPECT_GT(f.circle(0).radius, 0.0);
    EXPECT_NEAR(f.circle(0).radius * 100, 1.0, 1e-9);
}

// The rim cursor shows within 6 canvas pixels of the circle, inside and
// outside; past that the move cursor inside and the arrow outside.
TEST(CropRenderer, RimCursorWithinSixPixels)
{
    Fixture f;
    orx::CropRenderer* r = f.on(1.0);
    orx::_tpointd c;
    double radius;
    ASSERT_TRUE(r->getCropCircleInCanvas(&c, &radius));
    ASSERT_EQ(radius, 50.0);
    ASSERT_EQ(c.x, std::floor(c.x));
    ASSERT_EQ(c.y, std::floor(c.y));
    struct Row {
        int dx, dy; // from the rim, along a radius
        Qt::CursorShape shape;
    } rows[] = {{5, 0, Qt::SizeHorCursor},  {6, 0, Qt::ArrowCursor},  {-5, 0, Qt::SizeHorCursor},
                {-6, 0, Qt::SizeAllCursor}, {0, 5, Qt::SizeVerCursor}, {0, 6, Qt::ArrowCursor}};
    for (const Row& w : rows) {
        const int x = int(c.x) + (w.dx ? int(radius) + w.dx : 0);
        const int y = int(c.y) + (w.dy ? int(radius) + w.dy : 0);
        r->setEditCursor(x, y);
        EXPECT_EQ(f.canvas.viewport()->cursor().shape(), w.shape) << w.dx << "," << w.dy;
    }
}

TEST(CropRenderer, FarOutsidePressChangesNothing)
{
    Fixture f;
    orx::CropRenderer* r = f.on(1.0);
    orx::_tpointd c;
    double radius;
    ASSERT_TRUE(r->getCropCircleInCanvas(&c, &radius));
    f.drag(int(c.x + radius + 30), int(c.y), int(c.x + radius + 60), int(c.y));
    EXPECT_DOUBLE_EQ(f.circle(0).radius, 0.5);
    EXPECT_DOUBLE_EQ(f.circle(0).centreX, 0.5);
}

TEST(CropDialog, DragReachesImagesOfTheSameSizeUnlessOnlyThisImage)
{
    Fixture f;
    CropDialog d(nullptr, &f.doc, 0);
    d.show();
    ASSERT_NE(d.workingCopy(), nullptr);
    d.radiusEdit->setValue(80); // typed: every 400 x 200 image
    EXPECT_NEAR(f.circle(0).radius, 0.8, 1e-9);
    EXPECT_NEAR(f.circle(1).radius, 0.8, 1e-9);
    EXPECT_DOUBLE_EQ(f.circle(2).radius, 0.5); // another size keeps its own
    d.imgCheckBox->setChecked(true);
    d.radiusEdit->setValue(60);
    EXPECT_NEAR(f.circle(0).radius, 0.6, 1e-9);
    EXPECT_NEAR(f.circle(1).radius, 0.8, 1e-9);
    // Remove: the full-frame circle everywhere, whatever the box says.
    d.removeButton->click();
    EXPECT_NEAR(f.circle(2).radius, std::sqrt(300.0 * 300 + 200 * 200) / 200, 1e-9);
    d.reject();
    d.restoreBackup();
    EXPECT_DOUBLE_EQ(f.circle(0).radius, 0.5);
    EXPECT_DOUBLE_EQ(f.circle(2).radius, 0.5);
}

// The zoom bar: 1:1, a wheel notch and a button step in and out of it, and
// back to the fitted view.
TEST(CropDialog, ZoomButtonsStepTheViewAndFitLeavesOrTakesIt)
{
    Fixture f;
    CropDialog d(nullptr, &f.doc, 0);
    d.show();
    ASSERT_NE(d.workingCopy(), nullptr);
    const QString fitted = d.zoomLabel->text();
    d.rSizeButton->click();
    EXPECT_EQ(d.zoomLabel->text(), QStringLiteral("Ansicht: 100%"));
    EXPECT_FALSE(d.fitButton->isChecked());
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(d.imgPanel->viewport(), &e);
    };
    wheel(120); // a notch over the canvas steps like the buttons
    EXPECT_EQ(d.zoomLabel->text(), QStringLiteral("Ansicht: 200%"));
    wheel(-120);
    EXPECT_EQ(d.zoomLabel->text(), QStringLiteral("Ansicht: 100%"));
    d.zoomInButton->click();
    EXPECT_EQ(d.zoomLabel->text(), QStringLiteral("Ansicht: 200%"));
    d.zoomOutButton->click();
    d.zoomOutButton->click();
    EXPECT_EQ(d.zoomLabel->text(), QStringLiteral("Ansicht: 50%"));
    d.fitButton->click();
    EXPECT_TRUE(d.fitButton->isChecked());
    EXPECT_EQ(d.zoomLabel->text(), fitted);
    d.reject();
}

} // namespace
