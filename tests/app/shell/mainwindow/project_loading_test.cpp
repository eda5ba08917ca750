// Opening project files in the main window: the saved project comes back
// in a new window, the reader's result codes become their messages, a
// project whose photographs moved asks for their folder, and a cancelled
// load never takes the file's path.
#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/shell_hooks.h"
#include "app/window/mdi_child_win.h"
#include "core/blending/disk_stream_image.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/scenes/sphere_scene.h"
#include "tests/support/temp_dir.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs project loads with scripted answers in place of the file and folder choosers. A test sets
// the answers, calls saveAs() or load(), and then reads the recorded boxes, counters and folders.
class ProjectLoading : public orx::test::MainWindowFixture {
protected:
    void prepare() override
    {
        ASSERT_TRUE(orx::test::bindFormats());
        fs::create_directories(dir.path() / "pano_temp");
        // Both parts end in a slash, so that joined together they name the directory created
        // above.
        config.TempRoot = dir.path().wstring() + L"/";
        config.TempSub = L"pano_temp/";
        config.MPSR = 0;
        connectShellHooks(); // the core's questions reach the message boxes
        connectProgressHooks();
        // The flag is static and outlives a test, so it is cleared here and again in TearDown().
        Progress::Canceled = false;
        boxAnswer = QMessageBox::Yes;
        // The lambda reads `projectAnswer` when it is called, not when it is installed, so a test
        // can change the answer between two saves. An empty answer acts as a dismissed dialog.
        shellServices().chooseProjectFile = [this](QWidget*, const QString&, const QString&, const QString&) {
            ++projectAsked;
            return projectAnswer;
        };
        shellServices().chooseFolder = [this](QWidget*, const QString& caption) {
            EXPECT_EQ(caption, QStringLiteral("Ordner auswählen:"));
            // The working directory is noted at the moment of the call, since it is where the
            // chooser would start.
            folderAskedIn.push_back(QDir::currentPath());
            // Once the prepared answers are used up, the chooser returns an empty string, as a
            // dismissed one does.
            if (folderAnswers.empty())
                return QString();
            const QString f = folderAnswers.front();
            folderAnswers.erase(folderAnswers.begin());
            return f;
        };
    }
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        window->startingUp = false;
    }
    void TearDown() override
    {
        // The progress display is closed while the main window still exists, before the base class
        // tears down.
        Progress::Close();
        Progress::Canceled = false;
        MainWindowFixture::TearDown();
    }

    // A project window with photographs written into `folder`.
    MDIChildWin* project(const fs::path& folder, int count = 2)
    {
        fs::create_directories(folder);
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        if (!c)
            return nullptr;
        std::vector<std::string> list;
        for (int i = 0; i < count; ++i) {
            const std::string p = (folder / ("bild" + std::to_string(i) + ".jpg")).string();
            EXPECT_TRUE(orx::test::writeJpeg(p, 320, 200, {}, unsigned(i + 1)));
            list.push_back(p);
        }
        c->loadImages(list);
        // The mode is set on the document as well as on the window, and the document's value is
        // what a test expects back after saving and loading.
        c->document()->setEditMode(1);
        c->EditMode(1);
        return c;
    }
    // Saves the window's project as `file` through "Speichern unter".
    bool saveAs(MDIChildWin* c, const fs::path& file)
    {
        // The answer stays set after the save, so a later question for a file name gets the same
        // path unless the test changes it.
        projectAnswer = QString::fromStdString(file.string());
        return window->saveProjectAs(c);
    }
    bool load(const fs::path& file, bool fromWizard = false)
    {
        // The result is kept aside so that settle() can run before the caller counts windows or
        // looks at the active one.
        const bool ok = loadProjectFile(*window, file.wstring(), fromWizard);
        settle();
        return ok;
    }
    MDIChildWin* active() { return qobject_cast<MDIChildWin*>(window->activeProjectWindow()); }
    // Questions land in `boxes` too, so its size alone does not tell how many errors were shown.
    int criticalBoxes() const
    {
        int n = 0;
        for (const Box& b : boxes)
            n += b.kind == ShellMessageBox::Critical;
        return n;
    }

    // Counts the calls over the whole test, saveAs() included, so tests compare it with a value
    // taken just before the step they check.
    int projectAsked = 0;
    QString projectAnswer;
    // Used from the front, one answer for each call of the folder chooser.
    std::vector<QString> folderAnswers;
    // One entry for each call of the folder chooser, even when no answer was left for it.
    std::vector<QString> folderAskedIn;
};

const QString kMovedQuestion = QStringLiteral(
    "Ein im Panorama enthaltenes Bild wurde nicht mehr an seinem ursprünglichen Speicherort gefunden: %1\n"
    "Sollen die Bilder in einem anderen Verzeichnis gesucht werden?");

TEST_F(ProjectLoading, SavedProjectOpensInANewWindowWithItsPathAndFolders)
{
    // Photographs and project go into different folders, so that the import folder and the project
    // folder cannot be mistaken for each other below.
    MDIChildWin* c = project(dir.path() / "fotos");
    const fs::path file = dir.path() / "projekte" / "urlaub.oxp";
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(saveAs(c, file));
    c->close();
    settle();
    // The last window gone, an empty one takes its place; the load closes it.
    ASSERT_EQ(windows().size(), 1u);
    ASSERT_EQ(panorama(windows()[0])->imageCount(), 0);
    // Emptied here, so the value checked after the load must have been set by it.
    config.ImportDir.clear();

    // The load may change the working directory on its way, but has to put it back before it
    // returns.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(load(file));
    ASSERT_EQ(windows().size(), 1u);
    MDIChildWin* opened = active();
    ASSERT_TRUE(opened);
    orx::PanoramaBase* doc = panorama(opened);
    EXPECT_EQ(doc->imageCount(), 2);
    EXPECT_EQ(doc->name(), file.wstring());
    EXPECT_FALSE(doc->isModified());
    // Saved before the stitch: image selection.
    EXPECT_EQ(opened->document()->editMode(), 1);
    // Separators are brought to forward slashes before comparing, and the stored folder carries a
    // trailing slash.
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdWString(config.LoadProjDir)),
              QString::fromStdString((dir.path() / "projekte").string()) + QLatin1Char('/'));
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdWString(config.ImportDir)),
              QString::fromStdString((dir.path() / "fotos").string()) + QLatin1Char('/'));
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_EQ(criticalBoxes(), 0);
    // Qt returns null here only when no override cursor is left on its stack, so a wait cursor
    // that was not restored would show up.
    EXPECT_FALSE(QApplication::overrideCursor());
    EXPECT_FALSE(Progress::isVisible());

    // Its own file now: Save writes without asking.
    const int asked = projectAsked;
    EXPECT_TRUE(window->saveProject(opened));
    EXPECT_EQ(projectAsked, asked);
}

TEST_F(ProjectLoading, ClosingQuestionYesSavesTheProjectAndCloses)
{
    MDIChildWin* c = project(dir.path());
    ASSERT_TRUE(panorama(c)->isModified());
    // The answer has no extension on purpose: the file is expected as "beim_schliessen.oxp", so
    // the save has to add it.
    projectAnswer = QString::fromStdString((dir.path() / "beim_schliessen").string());
    // QPointer turns null when the window is destroyed, whereas the plain pointer `c` would dangle
    // and could not be tested.
    QPointer<MDIChildWin> alive(c);
    c->close();
    settle();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(criticalBoxes(), 0);
    const fs::path written = dir.path() / "beim_schliessen.oxp";
    ASSERT_TRUE(fs::exists(written));
    ASSERT_TRUE(load(written));
    EXPECT_EQ(panorama(active())->imageCount(), 2);
}

TEST_F(ProjectLoading, ResultCodesGiveTheirMessagesAndLeaveNoWindowBehind)
{
    MDIChildWin* c = project(dir.path());
    const fs::path good = dir.path() / "gut.oxp";
    ASSERT_TRUE(saveAs(c, good));
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this line as
    // a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 64u);
    // The first half of a good project starts as a valid one and then breaks off, which is a
    // different case from plain text. The temporary stream closes at the end of the statement, so
    // the file is complete before it is loaded.
    std::ofstream(dir.path() / "kaputt.oxp", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(dir.path() / "text.oxp", std::ios::binary) << "kein Projekt, nur Text";
    // A directory under a project's name exists but cannot be read as a file, which sets it apart
    // from the missing one.
    fs::create_directories(dir.path() / "ordner.oxp");
    // A photograph replaced by one of another pixel size.
    const fs::path resized = dir.path() / "anders";
    MDIChildWin* r = project(resized);
    ASSERT_TRUE(saveAs(r, dir.path() / "groesse.oxp"));
    // An unmodified project closes without the question about saving.
    r->document()->panorama()->setModified(false);
    r->close();
    settle();
    // The path stays valid and only the width changes, from 320 to 300, so the load finds the
    // photograph and must fail on its size.
    ASSERT_TRUE(orx::test::writeJpeg((resized / "bild0.jpg").string(), 300, 200, {}, 1u));

    const struct {
        const char* name;
        QString text; // %1: the path
    } cases[] = {
        {"fehlt.oxp", QStringLiteral("Datei %1 nicht gefunden!")},
        {"ordner.oxp", QStringLiteral("Datei %1 kann nicht gelesen werden!")},
        {"text.oxp", QStringLiteral("Kein gültiges Panorama-Projekt!")},
        {"kaputt.oxp", QStringLiteral("Fehlerhaftes Panorama-Projekt!")},
        {"groesse.oxp", QStringLiteral("Die Größe eines oder mehrerer Einzelbilder stimmt nicht mehr mit der "
                                       "ursprünglichen Größe überein!")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared for each case, so that boxes[0] belongs to this load.
        boxes.clear();
        const fs::path file = dir.path() / k.name;
        EXPECT_FALSE(load(file));
        ASSERT_EQ(criticalBoxes(), 1);
        // Only two of the texts have a place for the path, and QString::arg prints a warning when
        // it finds no place marker.
        EXPECT_EQ(boxes[0].text, k.text.contains(QLatin1String("%1"))
                                     ? k.text.arg(QString::fromStdWString(file.wstring()))
                                     : k.text);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Projekt öffnen"));
        // The window with images stays; the failed load leaves no window behind.
        ASSERT_EQ(windows().size(), 1u);
        EXPECT_EQ(windows()[0], c);
        EXPECT_FALSE(QApplication::overrideCursor());
        EXPECT_FALSE(Progress::isVisible());
    }
    // Failing as the only window, it stays as a new project with its name.
    c->document()->panorama()->setModified(false);
    c->close();
    settle();
    // Either state is accepted, no window or an empty one; the failed load below must end with
    // exactly one in both cases.
    ASSERT_TRUE(windows().empty() || panorama(windows()[0])->imageCount() == 0);
    EXPECT_FALSE(load(dir.path() / "fehlt.oxp"));
    ASSERT_EQ(windows().size(), 1u);
    // Only the start of the title is compared, which leaves open what follows it.
    EXPECT_TRUE(windows()[0]->windowTitle().startsWith(QStringLiteral("Neues Panorama ")))
        << windows()[0]->windowTitle().toStdString();
}

TEST_F(ProjectLoading, FailureFromTheWizardBringsTheWizardBack)
{
    int wizardFor = 0;
    QWidget* target = nullptr;
    // Catches the wizard event before the main window handles it. Returning true stops the event
    // there, so it is counted but no wizard opens during the test; other events pass through. The
    // class needs no Q_OBJECT, which a local class could not have, because eventFilter is an
    // ordinary virtual function.
    struct Catcher : QObject {
        int* count;
        QWidget** w;
        Catcher(int* c, QWidget** t) : count(c), w(t) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (int(e->type()) == AppEvent::ProjectWizard) {
                ++*count;
                *w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(e)->child());
                return true;
            }
            return false;
        }
    } catcher(&wizardFor, &target);
    window->installEventFilter(&catcher);
    EXPECT_FALSE(load(dir.path() / "fehlt.oxp", true));
    // The filter lives on the stack and is taken off as soon as the load is done, so only events
    // up to that point count.
    window->removeEventFilter(&catcher);
    EXPECT_EQ(wizardFor, 1);
    ASSERT_EQ(windows().size(), 1u);
    // The event carries the window the wizard is meant for, which must be the one the failed load
    // left.
    EXPECT_EQ(target, windows()[0]);
}

TEST_F(ProjectLoading, MovedPhotosAskForTheirFolderUntilItHoldsThem)
{
    const fs::path fotos = dir.path() / "fotos", moved = dir.path() / "verschoben";
    MDIChildWin* c = project(fotos);
    const fs::path file = dir.path() / "p.oxp";
    ASSERT_TRUE(saveAs(c, file));
    c->close();
    settle();
    // Renaming the folder makes the paths stored in the project point nowhere while the
    // photographs themselves stay intact.
    fs::rename(fotos, moved);

    // Declined: no message, no folder chooser, an empty window.
    boxAnswer = QMessageBox::No;
    EXPECT_FALSE(load(file));
    EXPECT_EQ(criticalBoxes(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Question);
    // Both photographs are gone, but there is one question and it names the first.
    EXPECT_EQ(boxes[0].text, kMovedQuestion.arg(QString::fromStdString((fotos / "bild0.jpg").string())));
    EXPECT_TRUE(folderAskedIn.empty());

    // A folder without them asks again; the right one opens the project.
    boxes.clear();
    boxAnswer = QMessageBox::Yes;
    // The first folder exists and holds no photographs, the second is the right one. The run is
    // question, wrong folder, question, right folder, which gives the two boxes and two chooser
    // calls checked below.
    folderAnswers = {QString::fromStdString((dir.path() / "pano_temp").string()),
                     QString::fromStdString(moved.string())};
    ASSERT_TRUE(load(file));
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(criticalBoxes(), 0);
    ASSERT_EQ(folderAskedIn.size(), 2u);
    // The chooser starts in the project's folder.
    EXPECT_EQ(folderAskedIn[0], QString::fromStdString(dir.path().string()));
    ASSERT_EQ(windows().size(), 1u);
    orx::PanoramaBase* doc = panorama(active());
    ASSERT_EQ(doc->imageCount(), 2);
    EXPECT_EQ(doc->name(), file.wstring());
    // The import folder follows the photographs to their new place, not the path saved in the
    // project.
    EXPECT_EQ(QDir::fromNativeSeparators(QString::fromStdWString(config.ImportDir)),
              QString::fromStdString(moved.string()) + QLatin1Char('/'));
}

// A photograph that is there but is no file to read is not "not found": the
// question says what stands in its place.
TEST_F(ProjectLoading, APhotographThatIsAFolderOrAPipeIsNamedAsSuch)
{
    const fs::path fotos = dir.path() / "fotos";
    MDIChildWin* c = project(fotos);
    const fs::path file = dir.path() / "p.oxp";
    ASSERT_TRUE(saveAs(c, file));
    c->close();
    settle();
    const fs::path photo = fotos / "bild0.jpg";
    const QString name = QString::fromStdString(photo.string());
    const QString again = QStringLiteral("\nSollen die Bilder in einem anderen Verzeichnis gesucht werden?");
    const struct {
        const char* what;
        // ASSERT_EQ leaves the enclosing function with a plain return, so it needs a callable that
        // returns void. A failure inside ends the callable, not the test.
        std::function<void()> make;
        QString question;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(photo); },
         QStringLiteral("An der Stelle eines im Panorama enthaltenen Bildes steht ein Ordner: ") + name + again},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(photo.c_str(), 0644), 0); },
         QStringLiteral("An der Stelle eines im Panorama enthaltenen Bildes steht keine gewöhnliche Datei, sondern "
                        "eine Pipe, ein Gerät oder ein Socket: ") +
             name + again},
        {"nothing", [] {}, kMovedQuestion.arg(name)},
    };
    const fs::path kept = dir.path() / "bild0.kept";
    // The real photograph is put aside so that each case can place something else under its path.
    fs::rename(photo, kept);
    boxAnswer = QMessageBox::No;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A blocking open of a FIFO for reading waits for a writer, and none comes here, so the
        // load has to look at the kind of file before it opens it.
        k.make();
        boxes.clear();
        EXPECT_FALSE(load(file));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, ShellMessageBox::Question);
        EXPECT_EQ(boxes[0].text, k.question);
        // Clears the path for the next case. The folder is empty and can be removed, and removing
        // a path that does not exist is no error.
        fs::remove(photo);
    }
    fs::rename(kept, photo);
}

TEST_F(ProjectLoading, CancelledLoadKeepsTheWindowButNotThePath)
{
    MDIChildWin* c = project(dir.path());
    const fs::path file = dir.path() / "p.oxp";
    ASSERT_TRUE(saveAs(c, file));
    // Cancel once the images are in: the reader polls the flag next.
    orx::hostHooks().progressCanceled = [this, c] {
        // The old window `c` holds two images as well, so the count alone would cancel too early.
        // The hook reports a cancel only once another window is active and has both images.
        MDIChildWin* w = active();
        return w && w != c && panorama(w)->imageCount() == 2;
    };
    // A load cancelled this late still reports success and keeps its window; only the path is
    // withheld.
    ASSERT_TRUE(load(file));
    MDIChildWin* opened = active();
    ASSERT_NE(opened, c);
    orx::PanoramaBase* doc = panorama(opened);
    EXPECT_EQ(doc->imageCount(), 2);
    EXPECT_NE(doc->name(), file.wstring());
    // Save asks for a name instead of overwriting the project with less.
    const int asked = projectAsked;
    // saveAs() left the project's own path as the answer, so it is emptied to make the chooser act
    // as dismissed. The save must then ask once and return false.
    projectAnswer.clear();
    EXPECT_FALSE(window->saveProject(opened));
    EXPECT_EQ(projectAsked, asked + 1);
}

TEST_F(ProjectLoading, MultiRowProjectOpensInAMultiRowWindowOnTheSourceImagesTab)
{
    MDIChildWin* c = project(dir.path(), 3);
    // The switch happens before saving, so the mode has to travel through the file to reach the
    // new window.
    c->switchPanoToMultirow();
    ASSERT_EQ(panorama(c)->getPanoMode(), 3);
    const fs::path file = dir.path() / "mehrreihig.oxp";
    ASSERT_TRUE(saveAs(c, file));
    ASSERT_TRUE(load(file));
    MDIChildWin* opened = active();
    // The first window still holds images and stays open, so the project must come up in another
    // one.
    ASSERT_NE(opened, c);
    EXPECT_EQ(panorama(opened)->getPanoMode(), 3);
    EXPECT_EQ(panorama(opened)->imageCount(), 3);
    EXPECT_EQ(opened->displayType(), 2);
    ASSERT_TRUE(opened->tabWidget());
    EXPECT_EQ(opened->tabWidget()->currentIndex(), 0);
    EXPECT_TRUE(opened->is3DRenderer());
}

// An aligned multi-row project opens on the 2D view of the sphere; a
// rendered one holds no working pixels for the single images and opens on
// its result, which is on the 2D page as after its render.
TEST_F(ProjectLoading, AlignedOrRenderedMultiRowProjectOpensOnThe2DPage)
{
    // The path is passed with its trailing slash, and the set-up comes before the first document
    // that is aligned and rendered here.
    orx::OxRenderer::DiskStreamImgManager::global_init((dir.path() / "pano_temp").string() + "/");
    // The destructor runs on every way out of the test, also when a failed ASSERT returns early.
    struct Exit {
        ~Exit() { orx::OxRenderer::DiskStreamImgManager::global_exit(); }
    } exit;
    std::vector<std::string> photos;
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 6; ++i) {
            // Six views per row, 60 apart in the first value, with the second row shifted by 30:
            // 0, 60 to 300 and then 30, 90 to 330. The second value is -20 for the first row and
            // 25 for the other.
            std::unique_ptr<orx::PanoImage> p(
                orx::test::sphereView({60.0 * i + 30.0 * r, r ? 25.0 : -20.0, 0.0, 70.0}, 200, 150));
            // The name takes the list's size before the new entry is added, so the files run from
            // v0.tif to v11.tif.
            photos.push_back((dir.path() / ("v" + std::to_string(photos.size()) + ".tif")).string());
            ASSERT_TRUE(orx::test::writeTiffOf(photos.back(), *p));
        }
    const fs::path aligned = dir.path() / "ausgerichtet.oxp", rendered = dir.path() / "berechnet.oxp";
    {
        // The document lives in its own block and is gone before the window loads the files made
        // from it.
        orx::PanoramaMultiRow doc(L"kugel", 1);
        // loadImages takes a pointer to the list, so it gets a copy and `photos` stays as it is.
        std::vector<std::string> paths = photos;
        ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
        ASSERT_TRUE(doc.StitchMultirow(true, false, false, false));
        // Saved between aligning and rendering, so that one document yields both files. The order
        // matters: after Render() the aligned state could no longer be written.
        ASSERT_EQ(orx::ProjectFile::saveProject(aligned.string().c_str(), &doc), 1);
        // Set only after the first save, so the smaller scale concerns the rendered project alone.
        doc.config()->renderScale = 0.25;
        ASSERT_NE(doc.Render(), 0);
        ASSERT_EQ(orx::ProjectFile::saveProject(rendered.string().c_str(), &doc), 1);
    }
    // The status each file must come back with: 10 after the alignment, 12 after the render.
    const struct {
        fs::path file;
        int status;
    } rows[] = {{aligned, 10}, {rendered, 12}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        ASSERT_TRUE(load(row.file));
        MDIChildWin* opened = active();
        ASSERT_NE(opened, nullptr);
        ASSERT_EQ(panorama(opened)->getStatus(), row.status);
        // Only the rendered project brings a result image; for the aligned one the pointer must be
        // null.
        EXPECT_EQ(panorama(opened)->resultImage() != nullptr, row.status == 12);
        ASSERT_TRUE(opened->tabWidget());
        // The page index is translated into a display mode before it is compared, so the check
        // does not depend on the order of the tabs. The panorama must report the same mode as the
        // page shown.
        EXPECT_EQ(MDIChildWin::displayModeOfPage(opened->tabWidget(), opened->tabWidget()->currentIndex()), 2);
        EXPECT_EQ(panorama(opened)->getDisplayMode(), 2);
    }
}

} // namespace
