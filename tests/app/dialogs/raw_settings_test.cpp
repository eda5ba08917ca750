// The RAW settings dialog over a small camera file written here.

#include "app/dialogs/raw_settings_dialog.h"
#include "app/shell/host/config.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/image_io.h"
#include "io/image_io_host.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/dng_writer.h"
#include "tests/support/memory_limit.h"
#include "tests/support/temp_dir.h"

#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

using orx::test::writeDng;

namespace {

// Mean level of the dark right half (the left half saturates).
double mean(const orx::PanoImage* img)
{
    // The sum takes the three low bytes of each 32-bit pixel, so alpha stays out, and the borders
    // and the edge between the halves are skipped. For 96 x 64, x runs 56 to 91 and y 4 to 59: 36
    // x 56 = 2016 pixels, and the divisor is 3 x 2016. The image must be wider than 24 and higher
    // than 8 pixels, or n stays 0.
    double sum = 0;
    int n = 0;
    for (int y = 4; y < img->height - 4; ++y)
        for (int x = img->width / 2 + 8; x < img->width - 4; ++x, ++n) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(img->rows[y])[x];
            sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
        }
    return sum / (3.0 * n);
}

// Fixture that puts its own registry in the global Formats and known RAW values in config.stitch,
// both put back after each test. Members are destroyed in reverse order, so registry_ goes before
// tmp_, the directory of its files.
class Raw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both globals are saved before anything is changed, because TearDown also runs when SetUp
        // stops at a failed assertion.
        saved_ = config.stitch;
        savedFormats_ = Formats;
        // The program's registry reads the RAW block of config at each load.
        orx::ImageIOHost host;
        host.programDir = orx::test::buildProgramDir();
        host.appDataDir = "/tmp/";
        host.showError = [](const std::wstring&, const std::wstring&) {};
        host.fatal = [](const std::wstring&) {};
        // The lambda calls rawSettingsFromConfig afresh each time, so a change to config.stitch
        // reaches the next load without building a new registry.
        host.rawSettings = [] { return orx::rawSettingsFromConfig(); };
        // registry_ owns the object and Formats only borrows it.
        registry_ = std::make_unique<ImageIO>(nullptr, nullptr, host);
        Formats = registry_.get();
        dng_ = tmp_.file("shot.dng");
        ASSERT_TRUE(writeDng(dng_, 96, 64));
        // The walk opens the same kind of file through the open dialog.
        if (const char* keep = std::getenv("ORX_KEEP_TEST_DNG"))
            writeDng(keep, 600, 400);
        // Start values that the tests rely on: Raw16Bit 0 appears as index 1 of depthBox, and
        // Raw16Bit and RawAutoWB differ from what the reset button writes, so a reset shows.
        config.stitch.Raw16Bit = 0;
        config.stitch.RawCameraWB = 1;
        config.stitch.RawAutoWB = 0;
        config.stitch.RawBrightness = 1.0f;
        config.stitch.RawColorProfile = 1;
    }
    void TearDown() override
    {
        // Formats must leave the fixture's registry here, since registry_ is deleted with the
        // fixture right after and the global would dangle.
        Formats = savedFormats_;
        config.stitch = saved_;
    }
    orx::test::TempDir tmp_;
    std::string dng_;
    std::unique_ptr<ImageIO> registry_;
    ImageIO* savedFormats_ = nullptr;
    orx::_STITCHCONFIG saved_;
};

TEST_F(Raw, PreviewFollowsTheSettings)
{
    RawSettingsDialog d(nullptr, QString::fromStdString(dng_).toStdWString());
    d.resize(802, 504);
    d.show();
    ASSERT_NE(d.previewImage, nullptr);
    EXPECT_EQ(d.previewImage->width, 96);
    EXPECT_EQ(d.previewImage->height, 64);
    // Kept as a number, because a later click on the preview button may replace previewImage; the
    // pointer is read again after each click for the same reason.
    const double normal = mean(d.previewImage);
    EXPECT_EQ(d.depthBox->currentIndex(), 1);
    EXPECT_TRUE(d.cameraWBBox->isChecked());
    EXPECT_FALSE(d.autoWBBox->isChecked());

    // The edit field drives the bar in hundredths, 2.0 giving 200.
    d.brightEdit->setValue(2.0);
    EXPECT_EQ(d.brightBar->value(), 200);
    d.previewButton->click();
    EXPECT_FLOAT_EQ(config.stitch.RawBrightness, 2.0f) << "the preview button writes the settings";
    ASSERT_NE(d.previewImage, nullptr);
    EXPECT_GT(mean(d.previewImage), normal + 5);

    // The white balance changes the colours of the development.
    const std::vector<uint32_t> before(reinterpret_cast<const uint32_t*>(d.previewImage->rows[10]) + 56,
                                       reinterpret_cast<const uint32_t*>(d.previewImage->rows[10]) + 90);
    // Brightness stays at 2.0 for both developments, so a difference can only come from the two
    // white balance boxes.
    d.cameraWBBox->setChecked(false);
    d.autoWBBox->setChecked(true);
    d.previewButton->click();
    EXPECT_EQ(config.stitch.RawCameraWB, 0);
    EXPECT_EQ(config.stitch.RawAutoWB, 1);
    // Columns 56 to 89 of row 10 lie in the dark half, where the channels are not clipped and a
    // change of colour can show.
    const std::vector<uint32_t> after(reinterpret_cast<const uint32_t*>(d.previewImage->rows[10]) + 56,
                                      reinterpret_cast<const uint32_t*>(d.previewImage->rows[10]) + 90);
    EXPECT_NE(before, after);
}

TEST_F(Raw, BrightnessRoundsAndColourProfilesMap)
{
    RawSettingsDialog d(nullptr, L"/nonexistent.dng");
    // In binary floating point 0.29 x 100 is 28.999999999999996, so the conversion to the bar has
    // to round.
    d.brightEdit->setValue(0.29);
    EXPECT_EQ(d.brightBar->value(), 29) << "0.29 x 100 must not truncate to 28";
    d.brightBar->setValue(150);
    EXPECT_DOUBLE_EQ(d.brightEdit->value(), 1.5);

    // The box has entries for the stored values 1, 2 and 4. Other values, here 3 and 0, fall back
    // to index 0 and are written back as 1.
    const struct {
        int stored, index, written;
    } table[] = {{1, 0, 1}, {2, 1, 2}, {4, 2, 4}, {3, 0, 1}, {0, 0, 1}};
    for (const auto& r : table) {
        config.stitch.RawColorProfile = r.stored;
        d.settingsToControls();
        EXPECT_EQ(d.colorModeBox->currentIndex(), r.index) << r.stored;
        d.controlsToSettings();
        EXPECT_EQ(config.stitch.RawColorProfile, r.written) << r.stored;
    }
    // cmsEnabled is shared by the whole program. Only EXPECT checks stand between here and the
    // line that restores it, so a failure cannot skip the restoring.
    const bool cms = orx::ColorManagement::cmsEnabled;
    orx::ColorManagement::cmsEnabled = false;
    config.stitch.RawColorProfile = 4;
    d.settingsToControls();
    EXPECT_TRUE(d.colorModeBox->isHidden());
    d.controlsToSettings();
    EXPECT_EQ(config.stitch.RawColorProfile, 4) << "hidden, the choice is kept";
    orx::ColorManagement::cmsEnabled = cms;

    // The reset has to write config.stitch itself: no controlsToSettings follows before the
    // checks. The profile goes from 4 back to 1.
    d.on_resetButton_clicked();
    EXPECT_EQ(config.stitch.Raw16Bit, 1);
    EXPECT_EQ(config.stitch.RawCameraWB, 1);
    EXPECT_EQ(config.stitch.RawAutoWB, 1);
    EXPECT_FLOAT_EQ(config.stitch.RawBrightness, 1.0f);
    EXPECT_EQ(config.stitch.RawColorProfile, 1);
    EXPECT_EQ(d.brightBar->value(), 100);
}

TEST_F(Raw, ZoomStepsArePowersOfTwoBetweenTheLimits)
{
    RawSettingsDialog d(nullptr, L"/nonexistent.dng");
    // Without fit a step doubles or halves, held between 0.0625 and 16. From a fitted zoom it goes
    // to the neighbouring power of two: 0.3 becomes 0.5 or 0.25, and 3 becomes 4 or 2.
    const struct {
        double start;
        bool fit;
        bool in;
        double expected;
    } table[] = {
        {8, false, true, 16},       {16, false, true, 16},     {0.125, false, false, 0.0625},
        {0.0625, false, false, 0.0625}, {0.3, true, true, 0.5}, {0.3, true, false, 0.25},
        {3, true, true, 4},         {3, true, false, 2},       {1, true, true, 2},
    };
    for (const auto& r : table) {
        d.zoom = r.start;
        d.fitAction->setChecked(r.fit);
        r.in ? d.zoomInAction_triggered() : d.zoomOutAction_triggered();
        EXPECT_DOUBLE_EQ(d.zoom, r.expected) << r.start << (r.in ? " in" : " out");
        // A step in either direction ends the fit mode.
        EXPECT_FALSE(d.fitAction->isChecked());
    }
    d.zoom = 1.0;
    // The test sets zoom directly, past the actions, so the label is brought up to date by this
    // call.
    d.updateScrollBars();
    EXPECT_EQ(d.zoomLabel->text(), " Ansicht: 100.00%");

    // Two half notches make one step.
    d.zoom = 1.0;
    // An angle delta of 120 is one notch. The event goes to the viewport, and sendEvent delivers
    // it before returning, so zoom can be checked at once.
    auto wheel = [&](int delta, Qt::MouseButtons buttons) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), buttons, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(d.preview->viewport(), &e);
    };
    wheel(60, Qt::NoButton);
    EXPECT_DOUBLE_EQ(d.zoom, 1.0);
    wheel(60, Qt::NoButton);
    EXPECT_DOUBLE_EQ(d.zoom, 2.0);
    // Two whole notches, which would take the zoom from 2 to 8 if the button were not held.
    wheel(240, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(d.zoom, 2.0) << "a wheel with the button held does nothing";
}

TEST_F(Raw, DamagedFileGivesNoPreview)
{
    // The header survives, the pixel data does not.
    const std::string cut = tmp_.file("cut.dng");
    std::string bytes = orx::test::readFile(dng_);
    // With more than 4000 bytes, keeping the first 2000 is certain to drop over half of the file.
    ASSERT_GT(bytes.size(), 4000u);
    ASSERT_TRUE(orx::test::writeFile(cut, bytes.substr(0, 2000)));
    for (const std::string& path : {cut, tmp_.file("missing.dng")}) {
        RawSettingsDialog d(nullptr, QString::fromStdString(path).toStdWString());
        d.show();
        EXPECT_EQ(d.previewImage, nullptr) << path;
        QImage canvas(40, 30, QImage::Format_RGB32);
        d.renderCanvas(&canvas, canvas.rect()); // draws the frame and the background, nothing else
    }
}

// The DNG of writeDng with its strip moved past the end of the file: the
// header still reads, the pixels do not.
bool pointStripPastTheEnd(const std::string& path)
{
    std::string b = orx::test::readFile(path);
    // A TIFF header takes 8 bytes, and "II" marks little-endian order, the only one the readers
    // below handle.
    if (b.size() < 8 || b.compare(0, 2, "II") != 0)
        return false;
    // The casts through uint8_t keep bytes above 127 from being sign-extended where char is
    // signed.
    auto u16 = [&](size_t o) { return unsigned(uint8_t(b[o])) | unsigned(uint8_t(b[o + 1])) << 8; };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    const size_t ifd = u32(4);
    if (ifd + 2 > b.size())
        return false;
    const unsigned n = u16(ifd);
    // Directory entries are 12 bytes each after a 2-byte count: with the directory at 8, entry 2
    // starts at 34. The bound stops before an entry that would run past the end of the file.
    for (unsigned i = 0; i < n && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        // Tag 273 holds the strip offsets. Only with a count of 1 does the entry carry the offset
        // itself at byte 8; with more strips it would point to a list.
        if (u16(e) == 273 && u32(e + 4) == 1) {
            const uint32_t far = uint32_t(b.size()) * 4;
            for (int k = 0; k < 4; ++k)
                b[e + 8 + size_t(k)] = char((far >> (8 * k)) & 0xFF);
            return orx::test::writeFile(path, b);
        }
    }
    return false;
}

// The DNG of writeDng with its width and height tags claiming w x h: the
// header reads, the pixels are those of the small file.
bool claimSize(const std::string& path, uint32_t w, uint32_t h)
{
    std::string b = orx::test::readFile(path);
    if (b.size() < 8 || b.compare(0, 2, "II") != 0)
        return false;
    auto u16 = [&](size_t o) { return unsigned(uint8_t(b[o])) | unsigned(uint8_t(b[o + 1])) << 8; };
    auto u32 = [&](size_t o) { return u16(o) | u16(o + 2) << 16; };
    const size_t ifd = u32(4);
    if (ifd + 2 > b.size())
        return false;
    const unsigned n = u16(ifd);
    // Both tags must be found before anything is written, so on failure the file on disk is
    // unchanged.
    int patched = 0;
    for (unsigned i = 0; i < n && ifd + 2 + 12 * (i + 1) <= b.size(); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const unsigned tag = u16(e), type = u16(e + 2);
        if ((tag == 256 || tag == 257) && u32(e + 4) == 1) {
            const uint32_t v = tag == 256 ? w : h;
            // Type 3 is a 16-bit value in the first two bytes of the field: 12500, or 0x30D4, is
            // stored as D4 30. A size above 65535 would lose its upper bits there.
            const int bytes = type == 3 ? 2 : 4;
            for (int k = 0; k < bytes; ++k)
                b[e + 8 + size_t(k)] = char((v >> (8 * k)) & 0xFF);
            ++patched;
        }
    }
    return patched == 2 && orx::test::writeFile(path, b);
}

// A file that claims more than 150 million pixels gets no preview, and no
// memory is taken for one; one within the bound is read at its claimed size.
TEST_F(Raw, AFileClaimingMoreThanTheBoundGetsNoPreviewMemory)
{
    // 12500 x 12000 is exactly 150,000,000 pixels and still allowed; one more row makes
    // 150,012,500.
    struct Case {
        uint32_t w, h;
        bool reserved; // the preview's memory is taken
    } cases[] = {{12500, 12000, true}, {12500, 12001, false}};
    for (const Case& c : cases) {
        const std::string big = tmp_.file("big.dng");
        ASSERT_TRUE(writeDng(big, 96, 64));
        ASSERT_TRUE(claimSize(big, c.w, c.h));
        orx::_PreviewStruct record{};
        // Confirms that the header reads with the claimed size, so a missing preview cannot be put
        // down to an unreadable file.
        ASSERT_TRUE(Formats->PreviewInfo(big.c_str(), nullptr, static_cast<orx::PanoImage*>(nullptr), 1, 1, false,
                                         &record, static_cast<orx::ExifInfo*>(nullptr)));
        ASSERT_EQ(record.width, int(c.w));
        ASSERT_EQ(record.height, int(c.h));
        const size_t growth = orx::test::peakAddressGrowth([&] {
            RawSettingsDialog d(nullptr, QString::fromStdString(big).toStdWString());
            d.show();
        });
        // SIZE_MAX has to be ruled out first, as it would pass the lower bound below without any
        // memory having been taken.
        ASSERT_NE(growth, SIZE_MAX);
        // Four bytes per pixel, 600 MB for the first case. It must grow by at least 300 MB, while
        // the second must stay under about 150 MB, which leaves room for the dialog's other
        // memory.
        const size_t preview = size_t(c.w) * c.h * 4;
        if (c.reserved) {
            EXPECT_GE(growth, preview / 2) << c.w << " x " << c.h;
        } else {
            EXPECT_LT(growth, preview / 4) << c.w << " x " << c.h;
        }
    }
}

TEST_F(Raw, PixelsThatDoNotLoadGiveNoPreview)
{
    const std::string moved = tmp_.file("moved.dng");
    ASSERT_TRUE(writeDng(moved, 96, 64));
    ASSERT_TRUE(pointStripPastTheEnd(moved));
    orx::_PreviewStruct record{};
    // Without this check an unreadable header would also leave previewImage null, and the test
    // would pass for the wrong reason.
    ASSERT_TRUE(Formats->PreviewInfo(moved.c_str(), nullptr, static_cast<orx::PanoImage*>(nullptr), 1, 1, false,
                                     &record, static_cast<orx::ExifInfo*>(nullptr)))
        << "the header must still read for this case";
    RawSettingsDialog d(nullptr, QString::fromStdString(moved).toStdWString());
    d.show();
    EXPECT_EQ(d.previewImage, nullptr) << "undefined pixels are not shown";
}

} // namespace
