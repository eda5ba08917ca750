/*
 * Checks how filter strings of description and pattern pairs become lists of descriptions, and how
 * the open dialogs hand on what was chosen. The fixture swaps the shared chooser function for one
 * that records its arguments and returns a prepared answer, so no window opens. An empty answer
 * stands for a cancelled dialog. The chooser, the raw file hooks and the configuration pointer are
 * shared state, so whatever a test replaces has to be put back.
 */
#include "app/dialogs/open_dialogs.h"

#include "app/shell/host/config.h"
#include "tests/support/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace {

TEST(FilterStrings, DescriptionsOnlyWithBlanksForSemicolons)
{
    // Fields alternate between description and pattern. In "|x|b|y" the first description is
    // empty, so it is dropped together with its pattern x and b remains.
    struct Row { std::wstring in; QStringList out; } rows[] = {
        {L"Panorama Projekt (*.oxp)|*.oxp|Alle Dateien (*.*)|*.*", {"Panorama Projekt (*.oxp)", "Alle Dateien (*.*)"}},
        {L"JPEG Image (*.jpg;*.jpeg)|*.jpg;*.jpeg", {"JPEG Image (*.jpg *.jpeg)"}},
        {L"a||b|", {"a", "b"}},
        {L"|x|b|y", {"b"}},
        {L"", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(filterDescriptions(r.in), r.out);
    EXPECT_EQ(filterString({}), L"");
    // The way back gives each description an empty pattern, so reading "a||b|" again yields a and
    // b.
    EXPECT_EQ(filterString({"a", "b"}), L"a||b|");
}

TEST(FilterStrings, RegistryStyleAppendingAddsOneDescriptionEach)
{
    VOpenDialogEx d;
    d.SetFilter(L"Alle Dateien (*.*)|*.*");
    // The bar in front of the added text is needed: without it the old pattern and the new
    // description would run together into one field, and the pairs after it would shift.
    d.SetFilter(d.GetFilter() + L"|JPEG Image (*.jpg;*.jpeg)|*.jpg;*.jpeg");
    d.SetFilter(d.GetFilter() + L"|TIFF (*.tif)|*.tif");
    EXPECT_EQ(filterDescriptions(d.GetFilter()),
              (QStringList{"Alle Dateien (*.*)", "JPEG Image (*.jpg *.jpeg)", "TIFF (*.tif)"}));
}

class OpenDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = VOpenDialogEx::chooser();
        // The function captures the fixture, so TearDown must put the saved one back before the
        // fixture goes away.
        VOpenDialogEx::chooser() = [this](const QString& title, const QString&, const QString& filter, QString* sel,
                                          bool multi) {
            lastTitle = title;
            lastFilter = filter;
            lastMulti = multi;
            // With no prepared filter the selection stays as the dialog passed it in.
            if (!answerFilter.isEmpty())
                *sel = answerFilter;
            return answer;
        };
    }
    void TearDown() override
    {
        VOpenDialogEx::chooser() = saved;
        VOpenDialogEx::isRawFile = nullptr;
        VOpenDialogEx::rawSettings = nullptr;
    }
    VOpenDialogEx::Chooser saved;
    QStringList answer;
    QString answerFilter, lastTitle, lastFilter;
    bool lastMulti = false;
};

TEST_F(OpenDialogTest, ChosenFilesSortedByCodeUnitsAndFolder)
{
    VOpenDialogEx d;
    d.SetFilter(L"A (*.a)|*.a|B (*.b;*.c)|*.b");
    answer = {"/p/x/bild.jpg", "/p/x/Capital.jpg", "/p/x/alpha.jpg"};
    answerFilter = "B (*.b *.c)";
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(lastFilter, "A (*.a);;B (*.b *.c)");
    EXPECT_EQ(lastTitle, "Bilder importieren...");
    EXPECT_TRUE(lastMulti);
    EXPECT_EQ(d.GetFileName(), L"/p/x/bild.jpg"); // the dialog's order
    // Names are appended and only the new ones are sorted: "kept" would come after the paths,
    // which begin with a slash, if the whole list were sorted. By code units the capital C (67)
    // comes before a (97) and b (98).
    std::vector<std::wstring> names{L"kept"};
    EXPECT_EQ(d.GetFileNames(&names), L"/p/x/");
    EXPECT_EQ(names, (std::vector<std::wstring>{L"kept", L"/p/x/Capital.jpg", L"/p/x/alpha.jpg", L"/p/x/bild.jpg"}));
    EXPECT_EQ(d.selectedFilter(), "B (*.b *.c)");

    answer = {};
    EXPECT_FALSE(d.Execute());
    EXPECT_EQ(d.GetFileName(), L"");
    std::vector<std::wstring> none;
    EXPECT_EQ(d.GetFileNames(&none), L"");
    EXPECT_TRUE(none.empty());
}

TEST_F(OpenDialogTest, SingleChoiceAndProjectDialog)
{
    VOpenDialogEx d;
    d.SetMultiselect(false);
    d.SetTitle(L"Panoramabild importieren...");
    answer = {"/p/pano.tif"};
    ASSERT_TRUE(d.Execute());
    EXPECT_FALSE(lastMulti);
    EXPECT_EQ(lastTitle, "Panoramabild importieren...");

    VOpenProjectDialog p;
    EXPECT_EQ(filterDescriptions(p.GetFilter()), (QStringList{"Panorama Projekt (*.oxp)", "Alle Dateien (*.*)"}));
    p.SetFileName(L"/q/a.oxp");
    EXPECT_EQ(p.GetFileName(), L"/q/a.oxp");
    p.SetFileName(L"");
    EXPECT_EQ(p.GetFileName(), L"");
    answer = {"/q/b.oxp"};
    ASSERT_TRUE(p.Execute());
    EXPECT_EQ(lastTitle, "Panorama-Projekt öffnen...");
    EXPECT_EQ(p.GetFileName(), L"/q/b.oxp");
    answer = {};
    EXPECT_FALSE(p.Execute());
}

TEST_F(OpenDialogTest, CancelledRawSettingsRestoreAllFiveIncludingTheProfile)
{
    orx::test::TempDir dir;
    const std::string raw = (dir.path() / "shot.raw").string();
    orx::test::writeFile(raw, "RAW");
    orx::_STITCHCONFIG block{};
    block.Raw16Bit = 1;
    block.RawCameraWB = 0;
    block.RawAutoWB = 1;
    block.RawBrightness = 1.5f;
    block.RawColorProfile = 2;
    orx::_STITCHCONFIG* before = orx::sconfig;
    orx::sconfig = &block;
    int asked = 0;
    VOpenDialogEx::isRawFile = [](const std::string& f) { return f.size() > 4 && f.substr(f.size() - 4) == ".raw"; };
    auto savedQuestion = VOpenDialogEx::rawQuestion;
    VOpenDialogEx::rawQuestion = [&asked] { ++asked; return true; };
    // Changes three of the five settings and then reports a cancel, so the values set above have
    // to come back.
    VOpenDialogEx::rawSettings = [&block](const std::wstring&) {
        block.Raw16Bit = 0;
        block.RawBrightness = 3.0f;
        block.RawColorProfile = 5;
        return false; // cancelled
    };
    VOpenDialogEx d;
    // Both names end in .raw, but the question is asked for the first file alone.
    answer = {QString::fromStdString(raw), "/nonexistent/other.raw"};
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(asked, 1); // only the first file, once
    EXPECT_EQ(block.Raw16Bit, 1);
    EXPECT_EQ(block.RawBrightness, 1.5f);
    EXPECT_EQ(block.RawColorProfile, 2);

    answer = {"/nonexistent/first.raw"}; // not a file: no question, still chosen
    ASSERT_TRUE(d.Execute());
    EXPECT_EQ(asked, 1);
    // TearDown does not reset this hook, and it refers to the local counter, so it is put back
    // here, as is the pointer to the local settings.
    VOpenDialogEx::rawQuestion = savedQuestion;
    orx::sconfig = before;
}

} // namespace
