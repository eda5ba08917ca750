// The main window's questions before doubtful steps (discarding a rendered
// panorama, stitching unequal focal lengths) and the replace-images action.
#include "app/dialogs/open_dialogs.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/document/panorama_base.h"
#include "core/preview/renderer_3d.h"
#include "core/sourceimage/pano_image.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// Runs the main window's questions without a user: a test sets boxAnswer beforehand, and each box
// that would have been shown is found in boxes with its kind, title and text.
class Confirmations : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        // This folder is the one that TempRoot and TempSub name together, so it has to exist
        // before a project writes there.
        std::filesystem::create_directories(dir.path() / "pano_temp");
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        config.ImportDir = dir.path().wstring();
        // Questions that a test does not care about are answered with Yes; a test that checks a
        // refusal sets its own answer.
        boxAnswer = QMessageBox::Yes;
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The flag is cleared after the base class has set up the window, so that the tests run
        // against a window past its start.
        window->startingUp = false;
    }
    // A project window with the given photographs loaded.
    MDIChildWin* project(const std::vector<std::string>& files)
    {
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        // Without an active project window the helper returns null, and the caller has to check
        // before it goes on.
        if (!c)
            return nullptr;
        std::vector<std::string> list = files;
        c->loadImages(list);
        return c;
    }
    // Writes a JPEG into the temporary folder and returns its path. A focal length of 0 is the
    // default for tests that do not depend on the lens, and different seeds are passed for
    // different photographs.
    std::string photo(const std::string& name, int w, int h, double focal = 0, unsigned seed = 1)
    {
        const std::string path = (dir.path() / name).string();
        orx::test::ExifSpec exif;
        exif.focalMm = focal;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns a string. The path comes back even if writing failed.
        EXPECT_TRUE(orx::test::writeJpeg(path, w, h, exif, seed));
        return path;
    }
};

TEST_F(Confirmations, DiscardTextNamesWhatIsLost)
{
    const QString head = QStringLiteral(
        "Das bereits erstellte Panoramabild wird bei einer Änderung oder Neuberechung verworfen!\n");
    struct Row {
        int status;
        bool hotspots, postProcessed;
        QString tail;
    };
    // The two flags count from status 12 on. Status 13 with hotspots names them, while status 11
    // with both flags set gets the plain question.
    const Row rows[] = {
        {12, true, true, QStringLiteral("Eingefügte Hotspots und Nachbearbeitungen gehen verloren.\nFortfahren?")},
        {12, false, true, QStringLiteral("Nachbearbeitungen gehen verloren.\nFortfahren?")},
        {13, true, false, QStringLiteral("Eingefügte Hotspots gehen verloren.\nFortfahren?")},
        {12, false, false, QStringLiteral("Fortfahren?")},
        // Status 11 or below: always the plain text.
        {11, true, true, QStringLiteral("Fortfahren?")},
        {0, true, false, QStringLiteral("Fortfahren?")},
    };
    for (const Row& r : rows)
        EXPECT_EQ(OrravixQT::discardWarningText(r.status, r.hotspots, r.postProcessed), head + r.tail)
            << r.status << r.hotspots << r.postProcessed;
}

TEST_F(Confirmations, DiscardStopsUnlessYes)
{
    orx::PanoramaBase doc(L"p", 0);
    doc.setStatus(12);
    // One hotspot is enough for the question to name hotspots as lost.
    doc.hotspots()->addHotspot(0.1, 0.1, 0.2, 0.2, orx::kHotspotCircle, 0, 0, 0);
    boxAnswer = QMessageBox::Yes;
    // The result tells whether to stop, not whether to go on: Yes gives false and No gives true. A
    // caller that reads it the other way round would discard the panorama on No.
    EXPECT_FALSE(window->DiscardWarning(&doc));
    boxAnswer = QMessageBox::No;
    EXPECT_TRUE(window->DiscardWarning(&doc));
    // ASSERT ends the test here if a box is missing, since the next lines index into the list.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Warning);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Hinweis"));
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Eingefügte Hotspots gehen verloren.")));
    // The question changes nothing itself.
    EXPECT_EQ(doc.getStatus(), 12);
}

TEST_F(Confirmations, UnequalFocalLengthsAskedOncePerDocument)
{
    // 24 mm against 50 mm is the difference that should raise the question.
    MDIChildWin* c = project({photo("a.jpg", 300, 200, 24), photo("b.jpg", 300, 200, 50, 2)});
    ASSERT_NE(panorama(c), nullptr);
    ASSERT_EQ(panorama(c)->imageCount(), 2);
    panorama(c)->setPanoMode(2);

    boxAnswer = QMessageBox::No;
    EXPECT_FALSE(window->EqualFocalLengthCheck(c));
    // A No is not remembered, so the next check asks again. A Yes is stored in the document's
    // config, which is what keeps the third call silent.
    EXPECT_FALSE(panorama(c)->config()->unequalFocalAccepted);
    boxAnswer = QMessageBox::Yes;
    EXPECT_TRUE(window->EqualFocalLengthCheck(c));
    EXPECT_TRUE(panorama(c)->config()->unequalFocalAccepted);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].title, QStringLiteral("Hinweis"));
    EXPECT_TRUE(boxes[1].text.startsWith(QStringLiteral("Die Bilder wurden offenbar")));
    // Accepted once: not asked again.
    EXPECT_TRUE(window->EqualFocalLengthCheck(c));
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Confirmations, DocumentsAndEqualLensesAreNeverAsked)
{
    MDIChildWin* unequal = project({photo("a.jpg", 300, 200, 24), photo("b.jpg", 300, 200, 50, 2)});
    ASSERT_NE(panorama(unequal), nullptr);
    panorama(unequal)->setPanoMode(1);
    // With No as the answer, a question that came up by mistake would make the check return false
    // and leave an entry in boxes.
    boxAnswer = QMessageBox::No;
    EXPECT_TRUE(window->EqualFocalLengthCheck(unequal));

    // 35 and 35.5 mm count as equal although the numbers differ, so the comparison must keep some
    // tolerance.
    MDIChildWin* equal = project({photo("c.jpg", 300, 200, 35), photo("d.jpg", 300, 200, 35.5, 3)});
    ASSERT_NE(panorama(equal), nullptr);
    panorama(equal)->setPanoMode(2);
    EXPECT_TRUE(window->EqualFocalLengthCheck(equal));
    EXPECT_TRUE(boxes.empty());
    // A null window has nothing to object to and passes the check.
    EXPECT_TRUE(window->EqualFocalLengthCheck(nullptr));
}

TEST_F(Confirmations, ReplaceSwapsTheSelectedImagesInNameOrder)
{
    MDIChildWin* c = project({photo("a.jpg", 300, 200), photo("b.jpg", 300, 200, 0, 2), photo("c.jpg", 300, 200, 0, 3)});
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->imageCount(), 3);
    (*doc->getImages())[0]->selected = true;
    (*doc->getImages())[2]->selected = true;
    std::filesystem::create_directories(dir.path() / "neu");
    // Created and later handed over with y before x, so that the result shows whether the files
    // are sorted. Sorted by name, x goes to the first selected image and y to the third.
    const std::string y = photo("neu/y.jpg", 300, 200, 0, 7), x = photo("neu/x.jpg", 300, 200, 0, 8);
    QString title;
    // Stands in for the file dialog: it notes the title and returns the files as if the user had
    // picked them.
    VOpenDialogEx::chooser() = [&](const QString& t, const QString&, const QString&, QString*, bool) {
        title = t;
        return QStringList{QString::fromStdString(y), QString::fromStdString(x)};
    };
    // The dialog object is shared with the import. The title set here must be back after the
    // action, which shows its own title in the meantime.
    OpenDialog->SetTitle(L"Bilder importieren...");
    window->on_actionReplaceImages_triggered();
    EXPECT_EQ(title, QStringLiteral("2 Bilder ersetzen..."));
    EXPECT_EQ(OpenDialog->GetTitle(), L"Bilder importieren...");
    EXPECT_EQ((*doc->getImages())[0]->fileName, x);
    // The image in the middle was not selected and keeps its file.
    EXPECT_EQ((*doc->getImages())[1]->fileName, (dir.path() / "b.jpg").string());
    EXPECT_EQ((*doc->getImages())[2]->fileName, y);
    // The folder of the chosen files becomes the import folder, stored with a slash at its end.
    EXPECT_EQ(config.ImportDir, (dir.path() / "neu").wstring() + L"/");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Confirmations, ReplaceByAnotherSizeIsRefusedWithItsMessage)
{
    MDIChildWin* c = project({photo("a.jpg", 300, 200), photo("b.jpg", 300, 200, 0, 2)});
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_NE(doc, nullptr);
    (*doc->getImages())[1]->selected = true;
    // 320 instead of 300 pixels wide is enough for the refusal.
    const std::string other = photo("gross.jpg", 320, 200, 0, 9);
    QString title;
    VOpenDialogEx::chooser() = [&](const QString& t, const QString&, const QString&, QString*, bool) {
        title = t;
        return QStringList{QString::fromStdString(other)};
    };
    window->on_actionReplaceImages_triggered();
    EXPECT_EQ(title, QStringLiteral("1 Bild ersetzen..."));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Fehler"));
    EXPECT_EQ(boxes[0].text,
              QStringLiteral("Mindestens ein zu ersetzendes Bild hat eine vom neuen Bild abweichende Größe."));
    // The refusal leaves the old file name and the image count as they were.
    EXPECT_EQ((*doc->getImages())[1]->fileName, (dir.path() / "b.jpg").string());
    EXPECT_EQ(doc->imageCount(), 2);
}

TEST_F(Confirmations, ReplaceCancelsTheToolWindowFirstAndRedrawsTheNewPictures)
{
    // A multi-row project shown in its 3D view, whose picture cache holds
    // the photograph about to be replaced.
    window->onNewProject();
    auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
    ASSERT_NE(c, nullptr);
    // The switch comes before loading, so that the images enter a project that is already
    // multi-row and shown by the 3D renderer.
    c->switchPanoToMultirow();
    std::vector<std::string> files{photo("a.jpg", 300, 200), photo("b.jpg", 300, 200, 0, 2)};
    c->loadImages(files);
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_TRUE(doc && doc->isMultiRow());
    ASSERT_EQ(doc->imageCount(), 2);
    ASSERT_TRUE(c->is3DRenderer());
    auto* view = dynamic_cast<orx::Renderer3D*>(c->renderer());
    ASSERT_NE(view, nullptr);
    // Set by hand, so that a false at the end shows that the cache was dropped after this point.
    view->cacheValid = true;
    (*doc->getImages())[0]->selected = true;
    (*doc->getImages())[1]->selected = false;

    std::vector<std::string> order;
    // Makes the window believe that its tool window is open, the condition under which there is
    // something to cancel.
    shellServices().toolWindowVisible = [] { return true; };
    shellServices().toolWindow.clickCancel = [&] { order.push_back("tool window cancelled"); };
    const std::string x = photo("x.jpg", 300, 200, 0, 8);
    VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
        order.push_back("files chosen");
        return QStringList{QString::fromStdString(x)};
    };
    window->on_actionReplaceImages_triggered();
    EXPECT_EQ(order, (std::vector<std::string>{"tool window cancelled", "files chosen"}));
    EXPECT_EQ((*doc->getImages())[0]->fileName, x);
    EXPECT_FALSE(view->cacheValid) << "the 3D view still shows the replaced photograph";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Confirmations, CancelledReplaceChangesNothing)
{
    MDIChildWin* c = project({photo("a.jpg", 300, 200)});
    orx::PanoramaBase* doc = panorama(c);
    ASSERT_NE(doc, nullptr);
    (*doc->getImages())[0]->selected = true;
    const QString before = QDir::currentPath();
    VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
        // An empty list is what a cancelled dialog returns.
        return QStringList{};
    };
    window->on_actionReplaceImages_triggered();
    EXPECT_EQ((*doc->getImages())[0]->fileName, (dir.path() / "a.jpg").string());
    // The working directory is part of what a cancelled choice must leave alone.
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
