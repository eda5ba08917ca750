// The panorama import dialog over a document holding one finished panorama.

#include "app/dialogs/one_shot_import_dialog.h"
#include "app/dialogs/pano_import_dialog.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Fills the picture list and the size directly, so the tests need no file on disk and can choose
// any aspect ratio.
class Doc : public orx::PanoramaBase {
public:
    Doc(int w, int h) : orx::PanoramaBase(L"", 1)
    {
        images_.push_back(new orx::PanoImage(w, h, orx::PT_BGRA8));
        panoWidth_ = w;
        panoHeight_ = h;
    }
};

// Connects the document and the hooks before show(), because showing already reads the picture's
// shape and calls the disable hook. The steps record the order of the calls. The document is
// declared before the dialog and so outlives it.
struct Opened {
    Opened(int w, int h) : doc(w, h), dialog(nullptr)
    {
        dialog.document = &doc;
        dialog.disableAll = [this] { steps.push_back("disable"); };
        dialog.enableAll = [this] { steps.push_back("enable"); };
        dialog.updateControls = [this] { steps.push_back("controls"); };
        dialog.render = [this] { steps.push_back("render"); };
        dialog.show();
    }
    Doc doc;
    PanoImportDialog dialog;
    std::vector<std::string> steps;
};

TEST(PanoImport, AspectRatioDecidesTheStart)
{
    Opened full(800, 400);
    EXPECT_TRUE(full.dialog.typeButton1->isChecked());
    EXPECT_EQ(full.dialog.projectionBox->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(full.dialog.hfovEdit->value(), 360.0);
    EXPECT_FALSE(full.dialog.hfovEdit->isEnabled());
    EXPECT_EQ(full.dialog.horizonEdit->value(), 50);
    // In proportion to the size: 360 * 400 / 800 = 180.
    EXPECT_NEAR(full.dialog.vfovEdit->value(), 180.0, 0.01);
    EXPECT_EQ(full.steps, std::vector<std::string>{"disable"});

    // 800 / 410 is about 1.951, too far from 2 for a full circle, so the dialog starts with the
    // other type and an angle that can be edited.
    Opened wide(800, 410);
    EXPECT_TRUE(wide.dialog.typeButton2->isChecked());
    EXPECT_EQ(wide.dialog.projectionBox->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(wide.dialog.hfovEdit->value(), 180.0);
    EXPECT_TRUE(wide.dialog.hfovEdit->isEnabled());
}

// Only a width of 2 +- 0.001 heights opens as a closed 360-degree panorama.
TEST(PanoImport, FullCircleNeedsTwoToOneWithinAThousandth)
{
    // The ratios are 1.9985, 1.9995, 2.0005 and 2.0015, so the outer two miss the limit by half a
    // thousandth on either side.
    struct Row {
        int w, h;
        bool full;
    } rows[] = {{3997, 2000, false}, {3999, 2000, true}, {4001, 2000, true}, {4003, 2000, false}};
    for (const Row& r : rows) {
        Opened o(r.w, r.h);
        EXPECT_EQ(o.doc.config()->full360, r.full) << r.w << " x " << r.h;
        EXPECT_EQ(o.dialog.typeButton1->isChecked(), r.full) << r.w << " x " << r.h;
    }
}

TEST(PanoImport, EditsDeriveTheOtherValues)
{
    Opened o(800, 410);
    PanoImportDialog& d = o.dialog;
    d.typeButton1->click();
    EXPECT_FALSE(d.hfovEdit->isEnabled());
    EXPECT_DOUBLE_EQ(d.hfovEdit->value(), 360.0);
    d.typeButton2->click();
    EXPECT_TRUE(d.hfovEdit->isEnabled());
    EXPECT_DOUBLE_EQ(d.hfovEdit->value(), 360.0) << "the angle stays until edited";

    d.projectionBox->setCurrentIndex(1); // spherical: angles in proportion to the size
    d.hfovEdit->setValue(200.0);
    // 200 * 410 / 800 = 102.5 degrees, and the other way round 60 degrees of height give about
    // 117.07 of width.
    EXPECT_NEAR(d.vfovEdit->value(), 200.0 * 410 / 800, 0.01) << "a typed HFOV derives the VFOV";
    d.vfovEdit->setValue(60.0);
    EXPECT_NEAR(o.doc.config()->hfov, 60.0 * 800 / 410, 0.01) << "a typed VFOV derives the HFOV";
    EXPECT_NEAR(d.hfovEdit->value(), 60.0 * 800 / 410, 0.01);
    EXPECT_DOUBLE_EQ(d.vfovEdit->value(), 60.0) << "the box being typed in keeps its text";

    d.maxTiltEdit->setValue(20.0);
    // The new minimum of 30 lies above the maximum of 20, which is therefore pushed up to 31.
    d.minTiltEdit->setValue(30.0);
    EXPECT_DOUBLE_EQ(d.maxTiltEdit->value(), 31.0) << "the range stays one degree wide";

    d.horizonEdit->setValue(50);
    d.horizonEdit->setValue(100);
    // The box counts in percent and in the opposite direction: 100 gives a horizon of 0.0 and 0
    // gives 1.0.
    EXPECT_DOUBLE_EQ(o.doc.srcPanoHorizon(), 0.0);
    d.horizonEdit->setValue(0);
    EXPECT_DOUBLE_EQ(o.doc.srcPanoHorizon(), 1.0);
    EXPECT_DOUBLE_EQ(o.doc.config()->horizon, 1.0);
}

TEST(PanoImport, NothingHappensOnAPlainDocument)
{
    Doc doc(800, 400);
    PanoImportDialog d(nullptr);
    d.document = &doc;
    // The picture is 2:1 and would open as a full circle, but this dialog is not shown and the
    // document is not a source panorama, so neither the update nor the click may change it.
    d.FormUpdate(nullptr);
    d.typeButton1->click();
    EXPECT_FALSE(doc.IsSrcPano());
    EXPECT_FALSE(doc.config()->full360);
}

TEST(PanoImport, CloseReturnsToCroppingLast)
{
    Opened o(800, 400);
    o.dialog.closeButton->click();
    // Rendering comes last, after the controls have been enabled and updated.
    EXPECT_EQ(o.steps, (std::vector<std::string>{"disable", "enable", "controls", "render"}));
    EXPECT_FALSE(o.dialog.isVisible());
}

TEST(OneShotImport, ShowMakesAClosed360AndCloseStitchesThenRenders)
{
    OneShotImportDialog none(nullptr);
    none.show();
    EXPECT_TRUE(none.Desc->text() == "TextLabel") << "without a document nothing is shown or set";

    QWidget main;
    main.setGeometry(100, 50, 900, 600);
    Doc doc(64, 48);
    // These start values differ from what the checks below expect, so show() has to reset the
    // projection flag and both tilts itself.
    doc.config()->spherical = true;
    doc.setMinMaxTilt(-10, 20);
    OneShotImportDialog d(&main);
    d.document = &doc;
    std::vector<std::string> steps;
    d.disableAll = [&] { steps.push_back("disable"); };
    d.enableAll = [&] { steps.push_back("enable"); };
    d.updateControls = [&] { steps.push_back("controls"); };
    d.render = [&] { steps.push_back("render"); };
    d.show();
    EXPECT_TRUE(doc.config()->full360);
    EXPECT_FALSE(doc.config()->spherical);
    EXPECT_DOUBLE_EQ(doc.config()->horizon, 0.5);
    EXPECT_EQ(doc.minTilt(), 0.0);
    EXPECT_EQ(doc.maxTilt(), 0.0);
    EXPECT_EQ(d.Desc->text(), OneShotImportDialog::instructionText());
    // With the main window at x = 100 this is 100 + 540 + 100 = 740 for the middle of the dialog,
    // less half its width for the left edge.
    EXPECT_EQ(d.x(), main.x() + 3 * 900 / 5 + 900 / 9 - d.width() / 2);
    d.ReadyButton->click();
    EXPECT_EQ(steps, (std::vector<std::string>{"disable", "enable", "controls", "render"}));
}

} // namespace
