/*
 * Drives a SizeDialog without running its event loop: a test hands it a pixel size and resolution
 * through setSize, edits a box, and reads back Width(), Height(), the other boxes and the
 * printed-size label. The edited side is computed first and, while the ratio box is checked, the
 * other side follows from it. The statics _ratio, _unit and _dpi carry choices from one dialog to
 * the next, so the fixture resets them before each test and some tests check them after a dialog
 * is gone.
 */
#include "app/window/size_dialog.h"

#include "app/shell/host/config.h"

#include <QPushButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Each test starts as the first opening after program start, with a
// DefaultDPI setting of 72.
class SizeDialogTest : public ::testing::Test {
protected:
    // The statics outlive every dialog, so without this reset a result would depend on which test
    // ran before. _dpi starts at 0, a value the resolution box cannot hold, which makes a write by
    // the constructor visible.
    void SetUp() override
    {
        savedDpi_ = config.stitch.DefaultDPI;
        config.stitch.DefaultDPI = 72;
        SizeDialog::_ratio = 1;
        SizeDialog::_unit = 1;
        SizeDialog::_dpi = 0;
    }
    // Only the shared setting is put back; the statics may stay as the test left them because
    // SetUp overwrites them.
    void TearDown() override { config.stitch.DefaultDPI = savedDpi_; }

    static std::string label(const SizeDialog& d) { return d.sizeLabel->text().toStdString(); }
    // Goes through the real button, so the wiring from the button box to accept or reject is
    // tested too. The button must exist, since button() gives null for one the box does not have.
    static void click(SizeDialog& d, QDialogButtonBox::StandardButton which)
    {
        d.buttonBox->button(which)->click();
    }

private:
    int savedDpi_ = 0;
};

TEST_F(SizeDialogTest, FirstOpeningKeepsTheRatioInCentimetresAtTheDefaultResolution)
{
    SizeDialog d(nullptr);
    EXPECT_EQ(d.windowTitle().toStdString(), "Panorama skalieren");
    EXPECT_TRUE(d.ratioBox->isChecked());
    ASSERT_EQ(d.mBox->count(), 3);
    EXPECT_EQ(d.mBox->itemText(2).toStdString(), "Zoll");
    EXPECT_EQ(d.mBox->currentIndex(), 1);
    EXPECT_EQ(d.dpiEdit->value(), 72);
    // SetUp left 0 here, so the 72 shows that constructing the dialog already copies the setting
    // into the static.
    EXPECT_EQ(SizeDialog::_dpi, 72);
    // Before setSize the dialog computes with 1 x 1.
    EXPECT_EQ(d.Width(), 1);
    EXPECT_EQ(d.Height(), 1);
    // With the lock on, the height would grow along with the width. 1000 % of 1 pixel plus the
    // rounding half is 10.5, cut to 10.
    d.ratioBox->setChecked(false);
    d.prozXEdit->setValue(1000);
    EXPECT_EQ(d.Width(), 10);
    EXPECT_EQ(d.Height(), 1);
}

TEST_F(SizeDialogTest, BoxRanges)
{
    SizeDialog d(nullptr);
    for (const QSpinBox* box : {d.pixelXEdit, d.pixelYEdit}) {
        EXPECT_EQ(box->minimum(), 1);
        EXPECT_EQ(box->maximum(), SizeDialog::kMaxPixels);
    }
    // QSpinBox clamps setValue to its range, so 1000 is the largest percentage that the later
    // tests can enter.
    for (const QSpinBox* box : {d.prozXEdit, d.prozYEdit}) {
        EXPECT_EQ(box->minimum(), 1);
        EXPECT_EQ(box->maximum(), 1000);
    }
    EXPECT_EQ(d.dpiEdit->minimum(), 1);
    EXPECT_EQ(d.dpiEdit->maximum(), 10000);
}

TEST_F(SizeDialogTest, PrintedSizeInEveryUnit)
{
    SizeDialog d(nullptr);
    d.setSize(1000, 500, 100);
    // 1000 pixels at 100 per inch are 10 inches, 25.4 cm or 254 mm. Millimetres print with one
    // decimal, the other units with two, and each text ends in a space.
    const struct { int unit; const char* text; } cases[] = {
        {0, "254.0 x 127.0 "},
        {1, "25.40 x 12.70 "},
        {2, "10.00 x 5.00 "},
    };
    for (const auto& c : cases) {
        // The dialog opens on index 1 and the rows run 0, 1, 2, so every step really changes the
        // index and sends the change signal.
        d.mBox->setCurrentIndex(c.unit);
        EXPECT_EQ(label(d), c.text) << "unit " << c.unit;
    }
    // A new resolution shows at once; the pixel size stays.
    d.dpiEdit->setValue(200);
    // Still in inches from the last row: 1000 / 200 = 5 and 500 / 200 = 2.5.
    EXPECT_EQ(label(d), "5.00 x 2.50 ");
    EXPECT_EQ(d.Width(), 1000);
}

TEST_F(SizeDialogTest, PixelAndPercentConversions)
{
    // Percent in, pixels out, and the other way, without the ratio lock.
    const struct {
        // 333 at 50 % is 166.5, rounded to 167, and 167 of 333 is 50.1 %, shown as 50. In the rows
        // that end at 1 pixel the entered 1 % stays, although 1 pixel of 10 would be 10 %.
        int present;
        int percentIn;   // 0: not entered
        int pixelsIn;    // 0: not entered
        int pixels;
        int percent;
    } cases[] = {
        {333, 50, 0, 167, 50},
        {333, 0, 167, 167, 50},
        {1000, 0, 999, 999, 99},    // rounded from 99.9 down, not up to 100
        {1000, 0, 1005, 1005, 100},
        {10, 1, 0, 1, 1},           // 0.6 pixels become 1
        {1, 1, 0, 1, 1},
        {4000, 250, 0, 10000, 250},
    };
    for (const auto& c : cases) {
        SizeDialog d(nullptr);
        // Unlocking lasts only for this dialog: the static takes the choice on acceptance, so the
        // next row's dialog opens locked again.
        d.ratioBox->setChecked(false);
        d.setSize(c.present, 700, 72);
        // Zero can mark "not entered" because both kinds of box start at 1.
        if (c.percentIn)
            d.prozXEdit->setValue(c.percentIn);
        else
            d.pixelXEdit->setValue(c.pixelsIn);
        EXPECT_EQ(d.Width(), c.pixels) << c.present << " " << c.percentIn << " " << c.pixelsIn;
        EXPECT_EQ(d.pixelXEdit->value(), c.pixels);
        EXPECT_EQ(d.prozXEdit->value(), c.percent);
        // The height is left alone.
        EXPECT_EQ(d.Height(), 700);
        EXPECT_EQ(d.pixelYEdit->value(), 700);
        EXPECT_EQ(d.prozYEdit->value(), 100);
    }
}

TEST_F(SizeDialogTest, RatioLockKeepsTheAspectBothWays)
{
    SizeDialog d(nullptr);
    ASSERT_TRUE(d.ratioBox->isChecked());
    d.setSize(1000, 500, 72);

    // 999 wide gives 499.5 high, which rounds to 500. The height's percentage is then taken from
    // the width's; worked out from 500 of 500 it would read 100 beside 99.
    d.pixelXEdit->setValue(999);
    EXPECT_EQ(d.Width(), 999);
    EXPECT_EQ(d.Height(), 500);
    EXPECT_EQ(d.pixelYEdit->value(), 500);
    EXPECT_EQ(d.prozYEdit->value(), d.prozXEdit->value());

    d.pixelYEdit->setValue(125);
    EXPECT_EQ(d.Width(), 250);
    EXPECT_EQ(d.pixelXEdit->value(), 250);
    EXPECT_EQ(d.prozXEdit->value(), 25);

    // 200.5 pixels high; the width follows the fraction.
    d.prozYEdit->setValue(40);
    EXPECT_EQ(d.Height(), 200);
    // 200.5 x 1000 / 500 = 401; starting from the whole 200 it would be 400.
    EXPECT_EQ(d.Width(), 401);
    EXPECT_EQ(d.prozXEdit->value(), 40);

    d.prozXEdit->setValue(300);
    EXPECT_EQ(d.Width(), 3000);
    EXPECT_EQ(d.Height(), 1500);
    // The edited width prints with its rounding half: 3000.5 / 72 x 2.54 = 105.85, where 3000
    // would give 105.83. The derived height prints from the whole 1500, which is 52.92.
    EXPECT_EQ(label(d), "105.85 x 52.92 ");
}

TEST_F(SizeDialogTest, CheckingTheLockRecomputesTheHeightUncheckingChangesNothing)
{
    SizeDialog d(nullptr);
    d.ratioBox->setChecked(false);
    d.setSize(1000, 500, 72);
    d.pixelXEdit->setValue(600);
    d.pixelYEdit->setValue(100);
    ASSERT_EQ(d.Height(), 100);

    // The width wins: 600 x 500 / 1000 = 300 replaces the height of 100 entered before.
    d.ratioBox->setChecked(true);
    EXPECT_EQ(d.Width(), 600);
    EXPECT_EQ(d.Height(), 300);
    EXPECT_EQ(d.pixelYEdit->value(), 300);
    EXPECT_EQ(d.prozYEdit->value(), 60);

    d.ratioBox->setChecked(false);
    EXPECT_EQ(d.Width(), 600);
    EXPECT_EQ(d.Height(), 300);
    EXPECT_EQ(d.prozXEdit->value(), 60);
    EXPECT_EQ(d.prozYEdit->value(), 60);
}

// Up to 1000 % the computed size could pass the pixel boxes' limit; the
// dialog hands on no side above it, and keeps the aspect when locked.
TEST_F(SizeDialogTest, ComputedSizeStaysWithinThePixelLimit)
{
    // The rows write the limit as 300000. In the second one 1000 % asks for 1,000,000 x 500,000;
    // the width is cut to 300000 and the height follows to 150000. Unlocked, as in the first row,
    // the other side keeps its size.
    const struct {
        int presentW, presentH;
        bool locked;
        bool widthBox;  // edit the width (else the height)
        bool percent;   // edit the percent box (else the pixel box)
        int value;
        int width, height;
    } cases[] = {
        {100000, 50000, false, true, true, 1000, 300000, 50000},
        {100000, 50000, true, true, true, 1000, 300000, 150000},
        {50000, 100000, true, true, true, 1000, 150000, 300000},   // the height takes the limit
        {50000, 100000, true, false, true, 1000, 150000, 300000},
        {100, 1000, true, true, false, 300000, 30000, 300000},     // pixel box, height would be 3,000,000
        {1000, 100, true, false, false, 300000, 300000, 30000},
        {100000, 50000, true, true, true, 200, 200000, 100000},    // below the limit: untouched
    };
    for (const auto& c : cases) {
        SizeDialog d(nullptr);
        d.ratioBox->setChecked(c.locked);
        d.setSize(c.presentW, c.presentH, 72);
        // Picks one of the four boxes; the three others must follow from this single edit.
        QSpinBox* box = c.widthBox ? (c.percent ? d.prozXEdit : d.pixelXEdit)
                                   : (c.percent ? d.prozYEdit : d.pixelYEdit);
        box->setValue(c.value);
        SCOPED_TRACE(testing::Message() << c.presentW << "x" << c.presentH << " value " << c.value);
        EXPECT_EQ(d.Width(), c.width);
        EXPECT_EQ(d.Height(), c.height);
        EXPECT_EQ(d.pixelXEdit->value(), c.width);
        EXPECT_EQ(d.pixelYEdit->value(), c.height);
        // After a cut the percentage is worked out again from the pixels: 300000 of 100000 shows
        // 300, not the 1000 entered. 30000 of 100 would be 30000 %, so the box stops at its own
        // maximum of 1000.
        EXPECT_EQ(d.prozXEdit->value(), std::min((c.width * 100 + 50) / c.presentW, 1000));
        EXPECT_EQ(d.prozYEdit->value(), std::min((c.height * 100 + 50) / c.presentH, 1000));
    }
}

TEST_F(SizeDialogTest, LockingATallResultKeepsItWithinTheLimit)
{
    SizeDialog d(nullptr);
    d.ratioBox->setChecked(false);
    d.setSize(100, 1000, 72);
    // Unlocked, the height stays 1000. Locking then asks for 3,000,000 high, which is cut to
    // 300000 and takes the width back to 30000.
    d.pixelXEdit->setValue(300000);
    d.ratioBox->setChecked(true);
    EXPECT_EQ(d.Width(), 30000);
    EXPECT_EQ(d.Height(), 300000);
}

TEST_F(SizeDialogTest, DegenerateInputIsHarmless)
{
    SizeDialog d(nullptr);
    // Zero and negative input is raised to 1 for both sides and the resolution, so later divisions
    // never meet a zero.
    d.setSize(0, -5, 0);
    EXPECT_EQ(d.Width(), 1);
    EXPECT_EQ(d.Height(), 1);
    EXPECT_EQ(d.dpiEdit->value(), 1);
    // 10.5 pixels wide: the lock rounds the height from the fraction.
    d.prozXEdit->setValue(1000);
    EXPECT_EQ(d.Width(), 10);
    EXPECT_EQ(d.Height(), 11);
    // At 1 pixel per inch: 10.5 x 2.54 = 26.67 for the edited width and 11 x 2.54 = 27.94 for the
    // derived height.
    EXPECT_EQ(label(d), "26.67 x 27.94 ");
}

TEST_F(SizeDialogTest, AcceptKeepsTheChoicesForTheNextOpening)
{
    {
        SizeDialog d(nullptr);
        d.setSize(1000, 500, 150);
        d.ratioBox->setChecked(false);
        d.mBox->setCurrentIndex(0);
        d.dpiEdit->setValue(300);
        d.pixelXEdit->setValue(800);
        click(d, QDialogButtonBox::Ok);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(d.Width(), 800);
        EXPECT_EQ(d.Height(), 500);
        EXPECT_EQ(d.dpiEdit->value(), 300);
    }
    // Read after the dialog has been destroyed, so these values come from the acceptance and not
    // from a living form.
    EXPECT_EQ(SizeDialog::_ratio, 0);
    EXPECT_EQ(SizeDialog::_unit, 0);
    EXPECT_EQ(SizeDialog::_dpi, 300);

    // The resolution comes from the setting again, the rest from the last acceptance.
    SizeDialog next(nullptr);
    EXPECT_FALSE(next.ratioBox->isChecked());
    EXPECT_EQ(next.mBox->currentIndex(), 0);
    EXPECT_EQ(next.dpiEdit->value(), 72);
}

TEST_F(SizeDialogTest, CancelChangesNothing)
{
    {
        SizeDialog d(nullptr);
        d.setSize(1000, 500, 150);
        d.ratioBox->setChecked(false);
        d.mBox->setCurrentIndex(2);
        d.dpiEdit->setValue(600);
        d.prozXEdit->setValue(50);
        click(d, QDialogButtonBox::Cancel);
        EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    EXPECT_EQ(SizeDialog::_ratio, 1);
    EXPECT_EQ(SizeDialog::_unit, 1);
    // The 150 was stored by setSize, not by the form: the 600 entered before cancelling is lost.
    EXPECT_EQ(SizeDialog::_dpi, 150);

    SizeDialog next(nullptr);
    EXPECT_TRUE(next.ratioBox->isChecked());
    EXPECT_EQ(next.mBox->currentIndex(), 1);
}

TEST_F(SizeDialogTest, ShowingRefreshesTheForm)
{
    SizeDialog d(nullptr);
    d.setSize(1000, 500, 100);
    d.mBox->setCurrentIndex(0);
    // show() returns at once, unlike exec(), so the refreshed boxes can be read while the form is
    // open; reject() closes it again.
    d.show();
    EXPECT_EQ(d.pixelXEdit->value(), 1000);
    EXPECT_EQ(d.prozYEdit->value(), 100);
    EXPECT_EQ(label(d), "254.0 x 127.0 ");
    d.reject();
}

} // namespace
