// Defaults of the viewer settings, the start-view rule and the scaled size.

#include "tests/viewerexport/viewer_fixture.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/export_record.h"

#include <QCoreApplication>
#include <QTranslator>

#include <gtest/gtest.h>

namespace orx {
namespace {

// Five strings and toolbar.design are first set to values unlike the defaults, so the checks show
// that initAppletConfig overwrites an earlier state: the strings must come back empty and design
// must go from 3 to 12.
TEST(ViewerSettings, DefaultsAfterInit)
{
    aconfig.title = L"old";
    aconfig.logoImage = L"/x/logo.png";
    aconfig.logoFileName = L"logo.png";
    aconfig.sound = L"/x/s.mp3";
    aconfig.soundFileName = L"s.mp3";
    aconfig.toolbar.design = 3;
    initAppletConfig();
    const _AppletConfigRecord& c = aconfig;
    EXPECT_EQ(c.borderColor, 0);
    EXPECT_FALSE(c.showBorder);
    EXPECT_EQ(c.textColor, 0xffffff);
    EXPECT_EQ(c.shadowColor, 0);
    EXPECT_TRUE(c.showHotspots);
    EXPECT_EQ(c.mouseMode, 0);
    EXPECT_EQ(c.touchMode, 0);
    EXPECT_EQ(c.progressText, L"Laden: %d%");
    EXPECT_TRUE(c.title.empty());
    EXPECT_FALSE(c.autoPlay);
    EXPECT_EQ(c.panRate, 2.0);
    EXPECT_EQ(c.tiltRate, 0.0);
    EXPECT_EQ(c.zoomRate, 1.0);
    EXPECT_EQ(c.restart, 5);
    EXPECT_TRUE(c.showToolbar);
    EXPECT_EQ(c.toolbar.layout, 0);
    EXPECT_EQ(c.toolbar.position, 0);
    EXPECT_EQ(c.toolbar.design, 12);
    EXPECT_TRUE(c.toolbar.playButton);
    EXPECT_EQ(c.toolbar.buttonWidth, 24);
    EXPECT_EQ(c.toolbar.buttonHeight, 20);
    EXPECT_TRUE(c.toolbar.fullscreenButton);
    EXPECT_TRUE(c.toolbar.dpiDependent);
    EXPECT_TRUE(c.toolbar.touchZoomButtonsOnly);
    // Holds while no installed translator turns "Abbrechen" into another word; the next test shows
    // how the language depends on that one translation.
    EXPECT_EQ(c.lang, "de");
    EXPECT_TRUE(c.logoFileName.empty());
    EXPECT_TRUE(c.logoImage.empty());
    EXPECT_TRUE(c.logoURL.empty());
    EXPECT_TRUE(c.sound.empty());
    EXPECT_TRUE(c.soundFileName.empty());
}

// Translates "Abbrechen" only, as a catalogue of another language would.
class CancelTranslator : public QTranslator {
public:
    explicit CancelTranslator(QString word) : word_(std::move(word)) {}
    // A QTranslator without a loaded catalogue reports itself as empty, and installTranslator
    // returns false for an empty one, so the assertion in the test below would fail without this
    // override.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        // A null QString means "not found here", and Qt then falls back to the source text, so
        // other texts stay as they are.
        return QString::fromUtf8(source) == QLatin1String("Abbrechen") ? word_ : QString();
    }

private:
    QString word_;
};

// The language is derived from how "Abbrechen" is translated: "Cancel" gives en, "Annuler" gives
// fr, and words without a match, such as "Iptal", end as de.
TEST(ViewerSettings, LanguageFollowsTheCatalogue)
{
    // QCoreApplication keeps references to argc and argv, so both must outlive app; static storage
    // ensures that.
    static int argc = 1;
    static char name[] = "viewer-test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const struct {
        const char* cancel;
        const char* lang;
    } cases[] = {{"Cancel", "en"}, {"Annuler", "fr"}, {"Abbrechen", "de"}, {"Iptal", "de"}, {"Avbryt", "de"}};
    for (const auto& c : cases) {
        CancelTranslator t{QString::fromUtf8(c.cancel)};
        ASSERT_TRUE(QCoreApplication::installTranslator(&t));
        initAppletConfig();
        EXPECT_EQ(aconfig.lang, c.lang) << c.cancel;
        // Removed before t is destroyed at the end of the pass, so the next pass finds no
        // translator left from this one.
        QCoreApplication::removeTranslator(&t);
    }
}

// The expected hfov values fit the smallest of 90, 0.9 times the pan range and 0.9 * 5/3 times the
// tilt range. In the last row these are 90, 108 and 30, so 30 is expected. The pan is the middle
// of the range, there (10 + 130) / 2 = 70.
TEST(ViewerSettings, StartViewRule)
{
    struct Case {
        double viewHfov, minPan, maxPan, negMaxTilt, negMinTilt;
        double hfov, pan, tilt, minHfov, maxHfov;
    };
    const Case cases[] = {
        {0, 0, 360, 90, -90, 90, 180, 0, 5, 140},         // full sphere
        {0, 0, 100, 20, -20, 60, 50, 0, 5, 140},          // 0.9 * 1.6667 * 40 = 60
        {-3, 0, 50, 45, -45, 45, 25, 0, 5, 140},          // negative hfov: no stored view; 0.9 * 50
        {0, 10, 130, 10, -10, 30, 70, 0, 5, 140},         // 0.9 * 33.33
    };
    for (const auto& c : cases) {
        _VXQTVRRecord r;
        r.viewHfov = c.viewHfov;
        // Pan 77 and tilt 7 must not show up in the result: with a viewHfov of zero or less the
        // stored view is ignored as a whole.
        r.viewPan = 77;
        r.viewTilt = 7;
        r.minPan = c.minPan;
        r.maxPan = c.maxPan;
        r.negMaxTilt = c.negMaxTilt;
        r.negMinTilt = c.negMinTilt;
        parcd = &r;
        initFovConfig();
        EXPECT_NEAR(fovconfig.hfov, c.hfov, 1e-9) << c.maxPan;
        EXPECT_DOUBLE_EQ(fovconfig.pan, c.pan);
        EXPECT_DOUBLE_EQ(fovconfig.tilt, c.tilt);
        EXPECT_DOUBLE_EQ(fovconfig.minHfov, c.minHfov);
        EXPECT_DOUBLE_EQ(fovconfig.maxHfov, c.maxHfov);
    }

    _VXQTVRRecord stored;
    stored.viewHfov = 70;
    stored.viewPan = 12;
    stored.viewTilt = -8;
    stored.viewMinHfov = 10;
    stored.viewMaxHfov = 100;
    // A positive viewHfov makes the stored view count, and its five values must arrive unchanged.
    parcd = &stored;
    initFovConfig();
    EXPECT_EQ(fovconfig.hfov, 70);
    EXPECT_EQ(fovconfig.pan, 12);
    EXPECT_EQ(fovconfig.tilt, -8);
    EXPECT_EQ(fovconfig.minHfov, 10);
    EXPECT_EQ(fovconfig.maxHfov, 100);
    // The global still points to the local record, which ends with this test.
    parcd = nullptr;
}

// The product is divided by 100 and the fraction dropped: 1001 * 95 = 95095 gives 950, and 333 *
// 95 = 31635 gives 316.
TEST(ViewerSettings, ScaledSizeUsesIntegerDivisionWithoutOverflow)
{
    appletparams p;
    p.width = 1001;
    p.height = 333;
    p.scale = 95;
    updateScaledSize(p);
    EXPECT_EQ(p.scaledWidth, 950);
    EXPECT_EQ(p.scaledHeight, 316);
    // 2000000000 * 90 does not fit in 32 bits although the result 1800000000 does, so the product
    // needs a wider type.
    p.width = 2000000000;
    p.height = 30000000;
    p.scale = 90;
    updateScaledSize(p);
    EXPECT_EQ(p.scaledWidth, 1800000000);
    EXPECT_EQ(p.scaledHeight, 27000000);
}

TEST(ViewerSettings, CopyTakesTheStrings)
{
    initAppletConfig();
    aconfig.title = L"Gipfel";
    aconfig.logoImage = L"/a/b.png";
    backup_aconfig = aconfig;
    // Clearing the source after the assignment shows that the backup holds its own text.
    aconfig.title.clear();
    EXPECT_EQ(backup_aconfig.title, L"Gipfel");
    EXPECT_EQ(backup_aconfig.logoImage, L"/a/b.png");
}

TEST(ViewerSettings, EightBitConversions)
{
    EXPECT_EQ(WStringToStringAscii(L"http://x.org/a?b=1"), "http://x.org/a?b=1");
    // One byte per character, with the value of the code point as in Latin-1: U+00E9 becomes the
    // single byte E9, not the two bytes of UTF-8.
    EXPECT_EQ(WStringToStringAscii(L"caf\u00e9"), "caf\xe9");
    EXPECT_EQ(StringToWStringAscii("caf\xe9"), L"caf\u00e9");
}

} // namespace
} // namespace orx
