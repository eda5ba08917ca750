// The entry point's two modes driven through the export dialog: results,
// the once-per-dialog write, the summary and the page's URL, remembered
// settings, and page names that would replace a file of the package.

#include "tests/support/temp_dir.h"
#include "tests/support/modal_driver.h"
#include "tests/viewerexport/viewer_fixture.h"

#include "viewerexport/applet_config.h"
#include "viewerexport/export_dialog.h"
#include "viewerexport/export_entry.h"
#include "viewerexport/package_writer.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cwchar>
#include <filesystem>

namespace orx {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

// Drives export_applet on one shared record: mode 0 runs MainDlg, and mode 1 writes the page that
// an accepted dialog left in htmlPath. ModalDriver holds the handlers a test queues for the modal
// windows it expects, in the order they come up, so they are queued before the call that opens
// them. Summary texts, opened URLs and viewer messages go through hooks into file-level vectors,
// which outlive a single test and are therefore emptied in SetUp. A mode 1 call that follows a
// cancelled dialog, or a write already done, must leave the disk alone.
std::vector<std::wstring> summaries;
std::vector<std::string> urls;
// The reply askSummary gives. With true the accepted-dialog test expects one opened URL.
bool answer = true;
bool askSummary(const std::wstring& text, QWidget*)
{
    summaries.push_back(text);
    return answer;
}
void openUrl(const std::string& url) { urls.push_back(url); }
std::vector<std::wstring> messages;
void collect(const std::wstring& text, QWidget*) { messages.push_back(text); }

// Presses the real button instead of calling accept(), so the dialog's own name checks and
// questions run. The cast is unchecked: queue this only for "MainDlg".
void clickOk(QWidget* w)
{
    auto* d = static_cast<MainDlg*>(w);
    d->buttonBox->button(QDialogButtonBox::Ok)->click();
}
void clickCancel(QWidget* w) { static_cast<MainDlg*>(w)->reject(); }

class Entry : public ::testing::Test {
protected:
    void SetUp() override
    {
        summaries.clear();
        urls.clear();
        messages.clear();
        answer = true;
        setSummaryHooks(askSummary, openUrl);
        setViewerMessageSink(collect);
        test::makeProgramFolder(dir.path() / "prog");
        fx = std::make_unique<test::RecordFixture>(dir.path() / "prog");
        test::resetViewerGlobals(&fx->record);
    }
    void TearDown() override
    {
        // Takes the fixture's functions out again, so a later test in the same process does not
        // add to these vectors.
        setSummaryHooks(nullptr, nullptr);
        setViewerMessageSink(nullptr);
    }
    // wcsncpy fills the rest of the range with zeros, so a shorter proposal leaves no tail of a
    // longer one.
    void propose(const fs::path& p) { std::wcsncpy(fx->record.path, wide(p.string()).c_str(), kVXPathChars - 1); }
    unsigned long call(int mode)
    {
        // 99 is a result no test expects, so a call that never stores one is noticed. The return
        // value is checked apart from it.
        unsigned long r = 99;
        EXPECT_EQ(export_applet(mode, &fx->record, &r), 0);
        return r;
    }
    // Declared before fx and so destroyed after it: the record goes first, its folder last.
    test::TempDir dir;
    std::unique_ptr<test::RecordFixture> fx;
};

TEST_F(Entry, ModesWithoutAnAcceptedDialogWriteNothing)
{
    EXPECT_EQ(call(7), 0u);
    EXPECT_EQ(call(1), 0u);
    EXPECT_EQ(parcd, &fx->record);
    EXPECT_TRUE(summaries.empty());
    test::ModalDriver drive;
    drive.then("MainDlg", clickCancel);
    propose(dir.path() / "tour");
    EXPECT_EQ(call(0), 0u);
    // Cancelling empties the proposal as well as the page path, which is why the mode 1 call below
    // finds nothing to write.
    EXPECT_EQ(fx->record.path[0], 0);
    EXPECT_EQ(fx->record.htmlPath[0], 0);
    EXPECT_EQ(call(1), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "tour.html"));
}

TEST_F(Entry, AcceptedDialogWritesOnceShowsTheSummaryAndOpensTheEncodedPage)
{
    // A space, '#' and '%' are legal in a folder name but not as they stand in a URL: '#' would
    // start a fragment and '%' an escape. They must come out as %20, %23 and %25, while the
    // slashes stay.
    const fs::path folder = dir.path() / "a #b%c";
    fs::create_directories(folder);
    propose(folder / "tour");
    test::ModalDriver drive;
    drive.then("MainDlg", clickOk);
    EXPECT_EQ(call(0), 0u);
    ASSERT_TRUE(drive.done());
    // The proposal "tour" had no extension; the dialog adds ".html". The path field stays empty
    // until mode 1 has written the page.
    EXPECT_EQ(narrow(fx->record.htmlPath), (folder / "tour.html").string());
    EXPECT_EQ(fx->record.path[0], 0);

    EXPECT_EQ(call(1), 0u);
    EXPECT_TRUE(fs::is_regular_file(folder / "tour.html"));
    EXPECT_EQ(narrow(fx->record.path), (folder / "tour.html").string());
    ASSERT_EQ(summaries.size(), 1u);
    const std::string text = narrow(summaries[0]);
    for (const char* part : {"orvixViewer\n", "tour.html\n            (1 KB)\n", "tour.xml\n", "Bilddaten: \n",
                             "Gesamtgröße der Dateien: "})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    EXPECT_NE(text.find(folder.string()), std::string::npos);
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0], "file://" + dir.path().string() + "/a%20%23b%25c/tour.html");
    // One write per accepted dialog.
    EXPECT_EQ(call(1), 0u);
    EXPECT_EQ(summaries.size(), 1u);
}

TEST_F(Entry, SettingsAndScaleAreRememberedForTheSamePanoramaOnly)
{
    propose(dir.path() / "tour");
    test::ModalDriver drive;
    // Three calls of mode 0 use up these three handlers. The first changes the settings and then
    // cancels, so remembering must not depend on OK.
    drive.then("MainDlg", [](QWidget* w) {
        auto* d = static_cast<MainDlg*>(w);
        d->scaleBox->setCurrentIndex(10); // 50 %
        aconfig.title = L"remembered";
        d->reject();
    });
    int shownIndex = -1;
    drive.then("MainDlg", [&](QWidget* w) {
        auto* d = static_cast<MainDlg*>(w);
        shownIndex = d->scaleBox->currentIndex();
        EXPECT_EQ(d->pixelSizeLabel->text().toStdString(), "2000x1000 Pixel");
        d->reject();
    });
    drive.then("MainDlg", [&](QWidget* w) {
        shownIndex = static_cast<MainDlg*>(w)->scaleBox->currentIndex();
        static_cast<MainDlg*>(w)->reject();
    });
    call(0);
    call(0);
    EXPECT_EQ(shownIndex, 10);
    EXPECT_EQ(aconfig.title, L"remembered");
    // Same record object, different width: the remembered index 10 and the title must both fall
    // back to their defaults.
    fx->record.width = 5001; // another panorama
    call(0);
    EXPECT_EQ(shownIndex, 0);
    EXPECT_TRUE(aconfig.title.empty());
}

TEST_F(Entry, PageNamesThatWouldReplaceAPackageFileAreRefusedBeforeAnythingIsWritten)
{
    const fs::path pkg = dir.path() / "pkg";
    fs::create_directories(pkg);
    // "pano.xml" as a page would share its name with the description derived from it, and the
    // others match viewer file names. Mixed case must be refused too.
    for (const char* name : {"pano.xml", "orvixViewer.js", "ORVIXVIEWER.SWF", "orvixviewerie.js", "Tour.XML"}) {
        fs::remove_all(pkg);
        fs::create_directories(pkg);
        test::writeFile((pkg / "orvixViewer.js").string(), "kept");
        test::ModalDriver drive;
        drive.then("MainDlg", [&](QWidget* w) {
            auto* d = static_cast<MainDlg*>(w);
            d->filenameEdit->setText(QString::fromStdString((pkg / name).string()));
            clickOk(w);
        });
        // The refusal box returns to the dialog that is still open, so a second MainDlg step is
        // needed to end it.
        drive.then("QMessageBox", drive.closeBox());
        drive.then("MainDlg", clickCancel);
        EXPECT_EQ(call(0), 0u) << name;
        EXPECT_EQ(fx->record.htmlPath[0], 0) << name;
        EXPECT_EQ(call(1), 0u) << name;
        ASSERT_EQ(drive.boxTexts.size(), 1u) << name;
        EXPECT_EQ(test::readFile((pkg / "orvixViewer.js").string()), "kept") << name;
        std::vector<std::string> files;
        for (auto& e : fs::directory_iterator(pkg))
            files.push_back(e.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"orvixViewer.js"}) << name;
    }
    // Sharing a stem with a package file is allowed as long as the whole name differs:
    // "orvixViewer.html" does not touch "orvixViewer.js".
    for (const char* ok : {"/p/tour.html", "/p/pano.html", "/p/orvixViewer.html", "/p/tour"})
        EXPECT_FALSE(MainDlg::reservedPageName(wide(ok))) << ok;
}

TEST_F(Entry, ProposedNameGetsOneHtmlExtensionAndAnExistingFileIsAskedFor)
{
    test::writeFile((dir.path() / "tour.html").string(), "old");
    // This proposal already ends in ".html" and must not become "tour.html.html".
    propose(dir.path() / "tour.html");
    test::ModalDriver drive;
    std::string shown;
    drive.then("MainDlg", [&](QWidget* w) {
        shown = static_cast<MainDlg*>(w)->filenameEdit->text().toStdString();
        clickOk(w);
    });
    drive.then("QMessageBox", drive.closeBox()); // "No": the dialog stays
    drive.then("MainDlg", clickCancel);
    call(0);
    EXPECT_EQ(shown, (dir.path() / "tour.html").string());
    ASSERT_EQ(drive.boxTexts.size(), 1u);
    EXPECT_NE(drive.boxTexts[0].find("besteht bereits"), std::string::npos);
    EXPECT_EQ(fx->record.htmlPath[0], 0);
}

} // namespace
} // namespace orx
