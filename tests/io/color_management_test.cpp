// The document's colour management: profiles, transforms, rectangles and switches.

#include "core/image/thread_pool.h"
#include "io/color_management.h"
#include "io/detail/fast_bgra_path.h"
#include "io/detail/profile_info.h"
#include "tests/io/color_test_profiles.h"
#include "tests/platform/system/virtual_display.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using orx::ColorManagement;

// The worker pool lives for the whole test program, as it lives for the whole program.
class PoolEnvironment : public ::testing::Environment {
public:
    // Starts the pool that the multi-threaded applyTransform calls below rely on, so it has to run
    // before the first test.
    void SetUp() override { orx::initFuncThreadMultiThreading(); }
    void TearDown() override { orx::exitFuncThreadMultiThreading(); }
};
// Registration happens during static initialisation, before the tests run. googletest takes
// ownership of the object and deletes it, so nothing here may.
const auto* const poolEnvironment = ::testing::AddGlobalTestEnvironment(new PoolEnvironment);

// Keeps the process-wide switches as a test found them.
class ColorManagementTest : public ::testing::Test {
protected:
    // Sets both switches on instead of restoring saved values, so a test starts from the same
    // state whatever ran before it.
    void SetUp() override
    {
        ColorManagement::cmsEnabled = true;
        ColorManagement::displayTransformEnabled = true;
    }
    // googletest runs this even after a failed ASSERT, so a test that returns early with a switch
    // off does not affect the next one. The monitor profile and the core count are not covered;
    // tests that change those put them back themselves.
    void TearDown() override { SetUp(); }
};

// An image of B, G, R, A rows addressed through the line callback.
struct Rows {
    int width, height;
    std::vector<unsigned char> pixels;
    Rows(int w, int h, unsigned seed = 1) : width(w), height(h), pixels(orx::test::testLine(seed, w * h))
    {
        // testLine puts 1320 fixed pixels before the w * h random ones, and this cuts the surplus
        // from the end. An image of up to 1320 pixels therefore holds fixed pixels alone, and its
        // seed makes no difference: 12 x 8 keeps the first 96.
        pixels.resize(static_cast<size_t>(4) * w * h);
    }
    // Static so that it can be passed as a plain function pointer; self must point to a Rows.
    // There is no check on y, so callers have to stay within 0 to height - 1.
    static unsigned char* line(void* self, int y)
    {
        auto* r = static_cast<Rows*>(self);
        return r->pixels.data() + static_cast<size_t>(4) * r->width * y;
    }
};

std::vector<unsigned char> wideBytes()
{
    cmsHPROFILE p = orx::test::createWideProfile();
    std::vector<unsigned char> bytes = orx::test::profileBytes(p);
    cmsCloseProfile(p);
    return bytes;
}

TEST_F(ColorManagementTest, StartsWithoutTransformsUntilAWorkingProfileIsSet)
{
    ColorManagement cm;
    EXPECT_EQ(cm.getInputProfile(), nullptr);
    EXPECT_EQ(cm.getDisplayTransform(), nullptr);
    EXPECT_EQ(cm.getConvertTosRGBTransform(), nullptr);
    const std::vector<unsigned char> icc = wideBytes();
    // The bytes are a valid profile. What is missing is the working profile, the target of this
    // transform, so the result is null.
    EXPECT_EQ(cm.createMemoryProfileToInputTransform(icc.data(), static_cast<int>(icc.size()), TYPE_BGRA_8), nullptr);
}

TEST_F(ColorManagementTest, WithoutBytesTheWorkingProfileIsSRGBAndMapsOntoItself)
{
    ColorManagement cm;
    cm.setMemoryInputProfile(nullptr, 0);
    ASSERT_NE(cm.getInputProfile(), nullptr);
    ASSERT_NE(cm.getConvertTosRGBTransform(), nullptr);
    // The sRGB default does not count as kept bytes: the object still compares equal to no profile
    // at all.
    EXPECT_TRUE(cm.compareMemoryProfile(nullptr, 0));
    const std::vector<unsigned char> line = orx::test::testLine(2, 512);
    std::vector<unsigned char> out = line;
    // The line is converted in place and the range counts pixels, not bytes: 1320 fixed plus 512
    // random pixels make 1832, from 7328 bytes.
    ColorManagement::applyTransformLine(cm.getConvertTosRGBTransform(), out.data(), 0, static_cast<int>(out.size() / 4));
    for (size_t i = 0; i < line.size(); ++i) {
        // Every fourth byte is alpha and must come through exactly, while a colour byte may move
        // by one through rounding.
        if (i % 4 == 3) {
            ASSERT_EQ(out[i], line[i]);
        } else {
            ASSERT_NEAR(out[i], line[i], 1) << "byte " << i;
        }
    }
}

TEST_F(ColorManagementTest, KeepsTheBytesAndComparesThem)
{
    const std::vector<unsigned char> icc = wideBytes();
    std::vector<unsigned char> other = icc;
    // XOR with a non-zero value is certain to change the byte. The length stays the same, so a
    // comparison of lengths alone would not notice the difference.
    other[other.size() / 2] ^= 0x55;
    ColorManagement cm;
    EXPECT_TRUE(cm.compareMemoryProfile(nullptr, 0)); // nothing kept, nothing given
    cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
    struct Case {
        const unsigned char* bytes;
        int length;
        bool equal;
    } cases[] = {
        {icc.data(), static_cast<int>(icc.size()), true},
        {nullptr, 0, false},
        {icc.data(), static_cast<int>(icc.size()) - 1, false},
        {other.data(), static_cast<int>(other.size()), false},
    };
    for (const Case& c : cases) EXPECT_EQ(cm.compareMemoryProfile(c.bytes, c.length), c.equal);
    unsigned char* kept = nullptr;
    int length = 0;
    cm.getMemoryInputProfile(&kept, &length);
    ASSERT_EQ(length, static_cast<int>(icc.size()));
    // A different address with equal content shows that the object hands out a copy, not the
    // caller's buffer.
    EXPECT_NE(kept, icc.data());
    EXPECT_EQ(0, std::memcmp(kept, icc.data(), icc.size()));
    cm.getMemoryInputProfile(nullptr, &length); // one pointer missing: nothing happens
}

TEST_F(ColorManagementTest, UnreadableBytesAreKeptAndTheWorkingProfileIsSRGB)
{
    // 300 bytes are more than the 128-byte ICC header, so the data is not merely too short; it
    // lacks the signature that Little CMS looks for there.
    const std::vector<unsigned char> garbage(300, 0x42);
    ColorManagement cm;
    cm.setMemoryInputProfile(garbage.data(), static_cast<int>(garbage.size()));
    // The comparison is about the bytes that were given, not about the profile in effect, which is
    // sRGB here.
    EXPECT_TRUE(cm.compareMemoryProfile(garbage.data(), static_cast<int>(garbage.size())));
    ASSERT_NE(cm.getInputProfile(), nullptr);
    EXPECT_EQ(cmsGetColorSpace(cm.getInputProfile()), cmsSigRgbData);
    EXPECT_NE(cm.getConvertTosRGBTransform(), nullptr);
    EXPECT_NE(cm.getDisplayTransform(), nullptr);
    // As the source of a transform the same bytes get no sRGB fallback. A null pointer with length
    // 0 does stand for sRGB, as the next test uses it.
    EXPECT_EQ(cm.createMemoryProfileToInputTransform(garbage.data(), static_cast<int>(garbage.size()), TYPE_BGRA_8), nullptr);
}

TEST_F(ColorManagementTest, WorkingToSRGBRunsTheFastPathAndConvertsIntoTheWorkingProfile)
{
    const std::vector<unsigned char> icc = wideBytes();
    ColorManagement cm;
    cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
    EXPECT_EQ(orx::detail::fastPathKind(cm.getConvertTosRGBTransform()), orx::detail::FastPathKind::MatrixShaper);

    // sRGB → working, then working → sRGB comes back within rounding.
    cmsHTRANSFORM toWorking = cm.createMemoryProfileToInputTransform(nullptr, 0, TYPE_BGRA_8);
    ASSERT_NE(toWorking, nullptr);
    std::vector<unsigned char> line = {10, 20, 30, 0, 128, 128, 128, 7, 250, 5, 60, 255};
    const std::vector<unsigned char> original = line;
    ColorManagement::applyTransformLine(toWorking, line.data(), 0, 3);
    // Without this check two transforms that do nothing would pass the round trip below.
    EXPECT_NE(line, original);
    ColorManagement::applyTransformLine(cm.getConvertTosRGBTransform(), line.data(), 0, 3);
    // Each direction rounds to 8 bits, hence a tolerance of 2 instead of 1.
    for (size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(line[i], original[i], 2) << i;
    // The caller owns a transform made by createMemoryProfileToInputTransform, unlike those
    // returned by the getters, which are not deleted here.
    cmsDeleteTransform(toWorking);

    cmsHTRANSFORM wide16 = cm.createMemoryProfileToInputTransform(icc.data(), static_cast<int>(icc.size()), TYPE_BGRA_16);
    EXPECT_NE(wide16, nullptr);
    if (wide16) cmsDeleteTransform(wide16);
}

TEST_F(ColorManagementTest, RectanglesAreClampedAndEmptyOnesChangeNothing)
{
    const std::vector<unsigned char> icc = wideBytes();
    ColorManagement cm;
    cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
    cmsHTRANSFORM t = cm.getConvertTosRGBTransform();
    struct Case {
        const char* name;
        int left, top, right, bottom;
        int expLeft, expTop, expRight, expBottom; // the part that changes; right ≤ left: nothing
    } cases[] = {
        {"inside", 3, 2, 9, 5, 3, 2, 9, 5},
        {"larger than the image", -5, -7, 100, 100, 0, 0, 12, 8},
        {"left equals right", 4, 0, 4, 8, 0, 0, 0, 0},
        {"top after bottom", 0, 6, 12, 2, 0, 0, 0, 0},
        {"entirely outside", 20, 20, 30, 30, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool mt : {false, true}) {
            // Same size and seed, so both images start out identical.
            Rows img(12, 8, 4), want(12, 8, 4);
            ColorManagement::applyTransform(t, &img, Rows::line, 12, 8, c.left, c.top, c.right, c.bottom, 4, mt);
            // Builds the expected image row by row. For "inside" that is rows 2 to 4 and columns 3
            // to 8, 18 of the 96 pixels. For the empty cases the loop does not run and want keeps
            // its original pixels.
            for (int y = c.expTop; y < c.expBottom; ++y)
                ColorManagement::applyTransformLine(t, Rows::line(&want, y), c.expLeft, c.expRight);
            // Comparing the whole buffer also catches a write outside the rectangle.
            EXPECT_EQ(img.pixels, want.pixels) << (mt ? "multi-threaded" : "single-threaded");
        }
    }
}

TEST_F(ColorManagementTest, AllCoresGiveTheSameResultAsOneThread)
{
    const std::vector<unsigned char> icc = wideBytes();
    ColorManagement cm;
    cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
    // Fewer rows than cores leaves some threads without rows; many rows split unevenly; more
    // indices than pool threads run in several rounds.
    const int machineCores = orx::FuncThread::numberOfCores();
    for (int cores : {1, 2, 8, 13, machineCores}) {
        orx::FuncThread::overrideNumberOfCores(cores);
        // 257 is prime, so its rows cannot be shared out evenly: 8 cores leave 1 row over, 13
        // leave 10.
        for (int height : {1, 3, 257}) {
            Rows one(301, height, 8), all(301, height, 8);
            ColorManagement::applyTransform(cm.getConvertTosRGBTransform(), &one, Rows::line, 301, height, 0, 0, 301, height, 4, false);
            ColorManagement::applyTransform(cm.getConvertTosRGBTransform(), &all, Rows::line, 301, height, 0, 0, 301, height, 4, true);
            EXPECT_EQ(one.pixels, all.pixels) << height << " rows on " << cores << " cores";
        }
    }
    // The override is process-wide, so it must not stay in force for later tests.
    orx::FuncThread::overrideNumberOfCores(0);
}

TEST_F(ColorManagementTest, DisplaySwitchesGateOnlyTheDisplayVariants)
{
    cmsHPROFILE monitor = orx::test::createMonitorProfile();
    // The inner block destroys cm before this profile is closed at the end, because its display
    // transform was made while the profile was set.
    ColorManagement::hMonitorProfile = monitor;
    {
        const std::vector<unsigned char> icc = wideBytes();
        ColorManagement cm;
        cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
        ASSERT_NE(cm.getDisplayTransform(), nullptr);
        const Rows original(16, 4, 3);

        QImage image(16, 4, QImage::Format_ARGB32);
        // Copied by scan line, 16 pixels of 4 bytes each. ARGB32 lies in memory as B, G, R, A on a
        // little-endian machine, so the bytes match those of Rows. The const_cast is harmless
        // because line only computes an address.
        for (int y = 0; y < 4; ++y) std::memcpy(image.scanLine(y), Rows::line(const_cast<Rows*>(&original), y), 64);

        struct Case {
            bool cms, display, changes;
        } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, false}};
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "cms " << c.cms << " display " << c.display);
            ColorManagement::cmsEnabled = c.cms;
            ColorManagement::displayTransformEnabled = c.display;
            // The getter follows the display switch alone. With cms off and display on it returns
            // a transform, yet the calls below must change nothing.
            EXPECT_EQ(cm.getDisplayTransform() != nullptr, c.display);
            Rows rows = original, line = original;
            QImage img = image.copy();
            cm.applyDisplayTransform(&rows, Rows::line, 16, 4, 0, 0, 16, 4, false);
            // Converts just the first of the four rows, which is why the last comparison with it
            // covers 64 bytes.
            cm.applyDisplayTransformLine(line.pixels.data(), 0, 16);
            cm.applyDisplayTransform(&img, 0, 0, 16, 4, true);
            EXPECT_EQ(rows.pixels != original.pixels, c.changes);
            EXPECT_EQ(line.pixels != original.pixels, c.changes);
            EXPECT_EQ(img != image, c.changes);
            if (c.changes) {
                // Rows of 64 bytes need no padding in a QImage, so its pixels are contiguous and
                // can be compared in one go.
                EXPECT_EQ(0, std::memcmp(img.constBits(), rows.pixels.data(), rows.pixels.size()));
                EXPECT_EQ(0, std::memcmp(rows.pixels.data(), line.pixels.data(), 64));
            }
            // The general operations are not gated.
            Rows plain = original;
            ColorManagement::applyTransform(cm.getConvertTosRGBTransform(), &plain, Rows::line, 16, 4, 0, 0, 16, 4, 4, false);
            EXPECT_NE(plain.pixels, original.pixels);
        }
        // QImages without 32-bit pixels are left alone.
        ColorManagement::cmsEnabled = ColorManagement::displayTransformEnabled = true;
        // The loop ends with both switches off, so they had to be turned on again; otherwise the
        // image would stay unchanged for that reason and prove nothing about its format.
        QImage gray(8, 8, QImage::Format_Grayscale8);
        gray.fill(77);
        const QImage grayBefore = gray.copy();
        cm.applyDisplayTransform(&gray, 0, 0, 8, 8, false);
        EXPECT_EQ(gray, grayBefore);
    }
    // Cleared before the profile is closed, so that the shared pointer does not dangle.
    ColorManagement::hMonitorProfile = nullptr;
    cmsCloseProfile(monitor);
}

TEST_F(ColorManagementTest, WithoutDisplayProfileInitLeavesNone)
{
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv need not stay valid once the environment is changed.
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    ColorManagement::init();
    EXPECT_EQ(ColorManagement::hMonitorProfile, nullptr);
    EXPECT_EQ(ColorManagement::monitorProfileDescription, L"keines (sRGB)");
    ColorManagement cm; // displays through its own sRGB profile
    cm.setMemoryInputProfile(nullptr, 0);
    EXPECT_NE(cm.getDisplayTransform(), nullptr);
    ColorManagement::exit();
    // A variable that was unset stays unset, while one that was set but empty is set to empty
    // again.
    if (display) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(ColorManagementTest, InitOpensTheDisplaysProfileAndObjectsShareIt)
{
    orx::test::VirtualDisplay display;
    if (!display.available()) GTEST_SKIP() << "no virtual X server (Xvfb, xprop)";
    orx::test::DisplayEnv env(display.name().c_str());
    cmsHPROFILE monitor = orx::test::createMonitorProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetWide(mlu, "en", "US", L"Test monitor");
    // Must come before the profile is serialised below, or the display would get bytes without
    // this description. Little CMS stores its own copy, so mlu can be freed.
    cmsWriteTag(monitor, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    ASSERT_TRUE(display.setProfile(orx::test::profileBytes(monitor)));

    ColorManagement::init();
    ASSERT_NE(ColorManagement::hMonitorProfile, nullptr);
    EXPECT_EQ(ColorManagement::monitorProfileDescription, L"Test monitor");
    {
        const std::vector<unsigned char> icc = wideBytes();
        ColorManagement cm;
        cm.setMemoryInputProfile(icc.data(), static_cast<int>(icc.size()));
        // The display transform converts as a transform straight to the monitor profile does.
        cmsHTRANSFORM direct = cmsCreateTransform(cm.getInputProfile(), TYPE_BGRA_8, monitor, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
        Rows viaObject(64, 2, 6), viaDirect(64, 2, 6);
        cm.applyDisplayTransform(&viaObject, Rows::line, 64, 2, 0, 0, 64, 2, false);
        ColorManagement::applyTransform(direct, &viaDirect, Rows::line, 64, 2, 0, 0, 64, 2, 4, false);
        EXPECT_EQ(viaObject.pixels, viaDirect.pixels);
        cmsDeleteTransform(direct);
    } // the object does not close the shared profile
    // Reads through the shared handle after cm is gone, which works only if the handle is still
    // open.
    EXPECT_NE(cmsGetColorSpace(ColorManagement::hMonitorProfile), 0u);
    ColorManagement::exit();
    EXPECT_EQ(ColorManagement::hMonitorProfile, nullptr);

    // Damaged data on the display: no profile, the description stays "keines (sRGB)".
    ASSERT_TRUE(display.setProfile(std::vector<unsigned char>(200, 7)));
    ColorManagement::init();
    EXPECT_EQ(ColorManagement::hMonitorProfile, nullptr);
    EXPECT_EQ(ColorManagement::monitorProfileDescription, L"keines (sRGB)");
    ColorManagement::exit();
    // This is the test's own handle, separate from the one that init opened from the display's
    // bytes and exit released.
    cmsCloseProfile(monitor);
}

TEST_F(ColorManagementTest, ProfileTextsFollowTheLocale)
{
    cmsHPROFILE p = orx::test::createWideProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 2);
    cmsMLUsetWide(mlu, "en", "US", L"Wide gamut");
    cmsMLUsetWide(mlu, "de", "DE", L"Weiter Farbraum");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    // The German text needs a two-letter language and a two-letter country. A bare "de" and the
    // three-letter "deu_DE" get the English text, just as "C" does.
    struct Case {
        const char* locale;
        const wchar_t* expected;
    } cases[] = {
        {"de_DE", L"Weiter Farbraum"},
        {"en_US", L"Wide gamut"},
        {"C", L"Wide gamut"},
        {"de", L"Wide gamut"},
        {"deu_DE", L"Wide gamut"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orx::detail::profileInfoForLocale(p, cmsInfoDescription, QString::fromLatin1(c.locale)), c.expected) << c.locale;
    // A profile that lacks the requested text gives an empty string; the "keines (sRGB)" text
    // below stands for having no profile.
    EXPECT_EQ(orx::detail::profileInfoForLocale(p, cmsInfoModel, QStringLiteral("de_DE")), L"");
    cmsCloseProfile(p);
    for (cmsInfoType t : {cmsInfoDescription, cmsInfoManufacturer, cmsInfoModel, cmsInfoCopyright})
        EXPECT_EQ(ColorManagement::getProfileInfo(nullptr, t), L"keines (sRGB)");
}

} // namespace
