/*
 * Tests the main window, its form, its start-up and its command line with the rest of the program
 * replaced by callbacks. The fixture points the settings at a temporary directory, empties the
 * shared ShellServices table and records message boxes instead of showing them. A test installs
 * the callbacks it needs, builds the window with make(), then triggers actions or sends events and
 * looks at what reached the callbacks. Stored settings have to be written before make(), because
 * construction reads them, and module callbacks have to be in place before the first show(), which
 * calls them. CommandLineRun adds callbacks that note tasks, images and projects for
 * runCommandLine.
 */
#include "app/dialogs/progress.h"
#include "app/dialogs/update_check_dialog.h"
#include "app/shell/app_events.h"
#include "app/shell/app_paths.h"
#include "app/shell/command_line.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/host/settings_file.h"
#include "app/shell/mainwindow/dialogs_binding.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/toolbox_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/startup.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_area.h"
#include "core/registration/single_row/overlap.h"
#include "tests/app/shell/mainwindow/https_test_server.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A project window that may refuse to close.
class FakeProjectWindow : public QWidget {
public:
    // The asked list is borrowed, not owned, and may be shared by several windows. It has to
    // outlive them, since closeEvent appends to it.
    FakeProjectWindow(std::vector<std::string>* asked, std::string name, bool refuse)
        : asked_(asked), name_(std::move(name)), refuse_(refuse) {}

protected:
    // Notes the name before deciding, so a refused close appears in the list too. That lets a test
    // tell a window that was never asked from one that said no. An ignored close event makes
    // QWidget::close() return false and leaves the widget open.
    void closeEvent(QCloseEvent* e) override
    {
        asked_->push_back(name_);
        if (refuse_)
            e->ignore();
        else
            e->accept();
    }

private:
    std::vector<std::string>* asked_;
    std::string name_;
    bool refuse_;
};

// One message the window wanted to show, kept by the responder in the order of the calls.
struct Box {
    ShellMessageBox::Kind kind;
    QString text;
};

// Much of what the tests touch is shared by the whole process: config, the services table, the
// host hooks, the settings path and the message box responder. SetUp therefore replaces leftovers
// of earlier tests, and TearDown takes out what refers to this fixture.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path has to be set before make(), because the window's constructor reads the stored
        // settings. Tests that prefill values write to this same path.
        settings = dir.path().wstring() + L"/Orravix.INI";
        OrravixQT::setSettingsFile(settings);
        OwnFilesDir = dir.path().wstring() + L"/";
        config = orx::_CONFIG();
        // The tables are emptied before initPanoInterface() and connectToolWindow() run. Emptying
        // them afterwards would throw away whatever those two calls had registered.
        orx::hostHooks() = {};
        initPanoInterface();
        shellServices() = {};
        connectToolWindow();
        // Answering here keeps a message from opening a modal loop that nobody would end. The
        // lambda captures this, so TearDown has to remove it before the fixture is destroyed.
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                             const QString&) {
            boxes.push_back({kind, text});
            return 1024;
        });
    }
    void TearDown() override
    {
        // The window goes first, while the services and the responder are still installed, so that
        // anything it does while being destroyed still meets the setup it was built with.
        window.reset();
        shellServices() = {};
        ShellMessageBox::setResponder({});
        OrravixQT::setSettingsFile({});
    }
    // The new window is constructed before the assignment destroys the one held so far. A test
    // that plays a second program start has to reset window itself, or both would exist for a
    // moment.
    OrravixQT& make()
    {
        window = std::make_unique<OrravixQT>();
        return *window;
    }
    // An active project window for which every action is enabled.
    void withProject()
    {
        // The widget is a plain QWidget, enough for handlers that only ask whether a project
        // window is active. Tests that need real project behaviour leave those actions out.
        project = std::make_unique<QWidget>();
        shellServices().activeProjectWindow = [this] { return project.get(); };
        // UpdateControls() goes through this callback. Enabling all actions here matters because a
        // disabled QAction ignores trigger(), and a test would then see no call for the wrong
        // reason.
        shellServices().updateControls = [](OrravixQT& w, QWidget*) {
            for (QAction* a : w.findChildren<QAction*>())
                a->setEnabled(true);
        };
        shellServices().action = [this](OrravixQT&, std::string_view name) { reached.emplace_back(name); };
    }
    // Looks for the settings path with a q appended, here Orravix.INIq, and not for the path
    // itself. Existence is all it checks; the contents are compared by starting a second window.
    bool settingsWritten() const { return std::filesystem::exists(std::wstring(settings + L"q")); }

    orx::test::TempDir dir;
    std::wstring settings;
    std::unique_ptr<OrravixQT> window;
    std::unique_ptr<QWidget> project;
    // Action names in the order in which they arrived at the action service. It grows until a test
    // clears it, so a test that expects exactly one name clears it before each trigger.
    std::vector<std::string> reached;
    std::vector<Box> boxes;
};

// Reads the entries in index order, so that a comparison with a list checks texts, count and
// positions together. The positions count because code selects entries by index.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// Checks the state straight after construction, before any show(). At this point startingUp is
// still true and no project has been counted; later tests show which events end the start-up.
TEST_F(MainWindow, TitleBoxesAndFormState)
{
    OrravixQT& w = make();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Orravix 2.6.7"));
    EXPECT_EQ(w.objectName(), QStringLiteral("OrravixQTClass"));
    EXPECT_EQ(w.locale().language(), QLocale::C);
    EXPECT_EQ(PanoMain, &w);
    EXPECT_TRUE(w.startingUp);
    EXPECT_FALSE(w.closing);
    EXPECT_EQ(w.projectCounter, 0);
    EXPECT_EQ(w.centralWidget(), w.mdiArea);
    EXPECT_EQ(w.mdiArea->background().color(), QColor(0x80, 0x80, 0x80));

    // The whole list is compared because the index is what the program works with. A new scale put
    // in the middle would shift the entries behind it: "1:1" sits at index 14 and "2:1" at 15.
    EXPECT_EQ(items(w.viewBox),
              (QStringList{"Originalgröße", "Optimale Höhe", "Übersicht", "1:12", "1:11", "1:10", "1:9", "1:8",
                           "1:7", "1:6", "1:5", "1:4", "1:3", "1:2", "1:1", "2:1", "3:1", "4:1", "5:1", "6:1",
                           "7:1"}));
    EXPECT_EQ(items(w.taskBox), (QStringList{"Panorama erstellen", "Dokument zusammenfügen", "Mehrreihiges Panorama"}));
    EXPECT_EQ(w.taskBox->currentIndex(), 0);
    EXPECT_EQ(w.taskBox->iconSize(), QSize(64, 32));
    EXPECT_FALSE(w.taskBox->itemIcon(1).isNull());

    EXPECT_FALSE(w.ui.actionSaveAsScreensaver->isVisible());
    EXPECT_TRUE(w.ui.actionShowGrid->isChecked());
    // These four act as state marks, so they have to be checkable but start unchecked. Zooming, by
    // contrast, is a plain command and must not keep a checked state.
    for (QAction* a : {w.ui.actionWAWhite, w.ui.actionWADarkGray, w.ui.actionWABlack, w.ui.actionImgManage}) {
        EXPECT_TRUE(a->isCheckable());
        EXPECT_FALSE(a->isChecked());
    }
    EXPECT_FALSE(w.ui.actionZoomIn->isCheckable());
    EXPECT_EQ(w.ui.actionPreferences->menuRole(), QAction::PreferencesRole);
    EXPECT_EQ(w.ui.actionQuit->menuRole(), QAction::QuitRole);
    EXPECT_EQ(w.ui.actionAbout->menuRole(), QAction::AboutRole);
    EXPECT_EQ(w.ui.actionImgSelectAll->shortcutContext(), Qt::WindowShortcut);
    EXPECT_EQ(w.ui.actionOpenContainingFolder->text(), QStringLiteral("Im Dateimanager zeigen"));
    EXPECT_EQ(w.ui.mainToolBar->windowTitle(), QString());
    EXPECT_EQ(w.ui.projectBar->windowTitle(), QStringLiteral("toolBar"));
}

// Code generated by Qt's form compiler sets the object name only when the widget has none, while
// title and size are applied regardless. A caller can therefore name its window before setupUi().
TEST(MainWindowForm, NamedWindowKeepsItsName)
{
    QMainWindow other;
    other.setObjectName(QStringLiteral("mine"));
    Ui_OrravixQTClass form;
    // The explicit connection to onNewProject needs an OrravixQT; only the name matters here.
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    form.setupUi(&other);
    // The silent handler is in place only for setupUi(). Putting the old one back at once keeps
    // the warnings of everything that runs later visible.
    qInstallMessageHandler(old);
    EXPECT_EQ(other.objectName(), QStringLiteral("mine"));
    EXPECT_EQ(other.windowTitle(), QStringLiteral("Orravix"));
    EXPECT_EQ(other.size(), QSize(805, 517));
}

#ifdef ORX_CATALOGUE_DIR
// The translator has to be installed while setupUi() runs, because the texts are looked up and
// stored at that moment. Removing it afterwards does not change the texts the form already holds,
// so the English titles can still be compared.
TEST(Catalogue, EnglishCatalogueTranslatesTheFormAndKeepsShortcuts)
{
    QTranslator translator;
    // Qt builds the file name from base name, prefix, language and suffix, which gives names such
    // as orravix_en.qm in the catalogue directory. A failed load ends the test here instead of
    // reporting each German text as a mismatch.
    ASSERT_TRUE(translator.load(QLocale(QLocale::English), QStringLiteral("orravix"), QStringLiteral("_"),
                                QStringLiteral(ORX_CATALOGUE_DIR), QStringLiteral(".qm")));
    QCoreApplication::installTranslator(&translator);
    QMainWindow window;
    Ui_OrravixQTClass form;
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    form.setupUi(&window);
    qInstallMessageHandler(old);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(form.menuFile->title(), QStringLiteral("File"));
    EXPECT_EQ(form.actionQuit->text(), QStringLiteral("Quit"));
    EXPECT_EQ(form.actionNewProject->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
    // The translator is already gone here, so translate() returns the source text unchanged.
    EXPECT_EQ(QCoreApplication::translate("QObject", "Vorgang wird abgebrochen"), QStringLiteral("Vorgang wird abgebrochen"));
}
#endif

TEST_F(MainWindow, ShortcutsTextsAndIcons)
{
    OrravixQT& w = make();
    struct Case {
        QAction* action;
        const char* text;
        const char* shortcut;
    };
    // The texts are UTF-8 literals with umlauts and degree signs, hence fromUtf8 in the loop.
    // Comparing QKeySequence objects instead of strings keeps the check independent of how a
    // platform spells the keys.
    const Case cases[] = {
        {w.ui.actionNewProject, "Neues Projekt", "Ctrl+N"},
        {w.ui.actionOpenProject, "Projekt öffnen...", "Ctrl+O"},
        {w.ui.actionSaveProjectAs, "Projekt speichern unter...", "Ctrl+U"},
        {w.ui.actionZoomIn, "Vergrößern", "+"},
        {w.ui.actionZoomOut, "Verkleinern", "-"},
        {w.ui.actionOverview, "Übersicht", "F10"},
        {w.ui.actionRotate180, "180° drehen", "Ctrl+E"},
        {w.ui.actionRemoveSelectedImages, "Ausgewählte Bilder entfernen", "Del"},
        {w.ui.actionStitch360, "360°-Panorama ausrichten", "F4"},
        {w.ui.actionOpenManual, "Handbuch öffnen", "F1"},
        {w.ui.actionGeotag, "Ort bearbeiten", "Ctrl+L"},
        {w.ui.actionQuit, "Beenden", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.action->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.action->shortcut(), QKeySequence(QString::fromUtf8(c.shortcut))) << c.text;
    }
    EXPECT_EQ(w.ui.actionImportImages->iconText(), QStringLiteral("Importieren..."));
    EXPECT_EQ(w.ui.actionPerspectiveProjection->toolTip(),
              QStringLiteral("Planare/perspektivische oder \"Little Planet\"-Projektionen erstellen"));
    EXPECT_EQ(w.ui.actionSaveAsImage->statusTip(), w.ui.actionSaveAsImage->toolTip());
    // Every icon the form and the main window name lies in the compiled-in
    // resources: a named file that is missing gives an icon without pixmap.
    int icons = 0;
    for (QAction* a : w.findChildren<QAction*>()) {
        // Actions without an icon are legitimate and skipped. An icon made from a missing file is
        // not null, though, so it passes this line and is caught by the pixmap check below.
        if (a->icon().isNull())
            continue;
        ++icons;
        EXPECT_FALSE(a->icon().pixmap(16, 16).isNull()) << a->objectName().toStdString();
    }
    // The lower bound keeps the loop from passing emptily: if icons were no longer assigned at
    // all, each action would be skipped and no expectation would have run.
    EXPECT_GE(icons, 35);
    for (int i = 0; i < w.taskBox->count(); ++i)
        EXPECT_FALSE(w.taskBox->itemIcon(i).pixmap(64, 32).isNull());
    EXPECT_FALSE(w.windowIcon().isNull());
    EXPECT_FALSE(QIcon(":/mainTBIcons/BMPS/png/CORRECT2.png").pixmap(32, 32).isNull());
}

TEST_F(MainWindow, MenusAndToolbars)
{
    OrravixQT& w = make();
    EXPECT_EQ(w.ui.menuBar->actions().size(), 6);
    // The separator is all the form puts into this menu. The menu is handed to bindEffects at the
    // first show(), and no show has taken place here.
    const QList<QAction*> optimize = w.ui.menuOptimize->actions();
    ASSERT_EQ(optimize.size(), 1);
    EXPECT_TRUE(optimize[0]->isSeparator());
    int separators = 0;
    for (QAction* a : w.ui.menuHelp->actions())
        separators += a->isSeparator();
    EXPECT_EQ(separators, 1);
    EXPECT_TRUE(w.ui.menuHelp->actions().at(2)->isSeparator());
    EXPECT_FALSE(w.ui.menuView->isTearOffEnabled());

    // The main toolbar with the pop-up entries in place.
    const QList<QAction*> main = w.ui.mainToolBar->actions();
    const qsizetype presets = main.indexOf(w.ui.actionPresets);
    // The next lines look one and two places before actionPresets. A missing action gives index
    // -1, so this stops the test before at() would be called with an invalid position.
    ASSERT_GE(presets, 2);
    EXPECT_EQ(main.at(presets - 2), w.inputImagesAction);
    EXPECT_TRUE(main.at(presets - 1)->isSeparator());
    // Together with the next line this fixes three neighbours. If stitchAction is at 4, the entry
    // of menuBearbeiten has to be at 5 and actionRender at 6.
    EXPECT_EQ(main.indexOf(w.stitchAction) + 2, main.indexOf(w.ui.actionRender));
    EXPECT_EQ(main.indexOf(w.ui.menuBearbeiten->menuAction()) + 1, main.indexOf(w.ui.actionRender));
    EXPECT_EQ(main.indexOf(w.saveAction) + 1, main.indexOf(w.ui.actionPrintPanorama));
    EXPECT_EQ(w.stitchAction->text(), QStringLiteral("Ausrichten"));
    EXPECT_NE(w.editButton, nullptr);
    EXPECT_EQ(w.savePopup->actions().size(), 4);
    EXPECT_EQ(w.inputImagesAction->menu()->actions().size(), w.ui.menuInputImages->actions().size());

    // Project, arrange and view bars sit in the inner window of the group bar.
    EXPECT_NE(qobject_cast<QMainWindow*>(w.ui.projectBar->parentWidget()), &w);
    // The two bars share a parent that is a main window other than w. This is why the area checks
    // below ask w only about mainToolBar and taskToolBar.
    EXPECT_EQ(w.ui.projectBar->parentWidget(), w.ui.viewToolBar->parentWidget());
    EXPECT_EQ(w.toolBarArea(w.ui.mainToolBar), Qt::TopToolBarArea);
    EXPECT_EQ(w.toolBarArea(w.ui.taskToolBar), Qt::BottomToolBarArea);
    EXPECT_EQ(w.overviewThumb->minimumSize(), QSize(480, 64));
}

// Handlers by name: every form action except the three the name rule leaves out.
TEST_F(MainWindow, EveryActionHasItsHandler)
{
    OrravixQT& w = make();
    const QMetaObject* mo = w.metaObject();
    int actions = 0;
    // Direct children only: this takes the form's actions and leaves out those owned by menus and
    // toolbars, such as a menu's own entry. Nameless actions are skipped, since no slot name can
    // be built from them.
    for (QAction* a : w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QString name = a->objectName();
        if (name.isEmpty())
            continue;
        // Counted before the three exceptions are skipped, so the 70 below covers them as well,
        // and 67 slots are looked up.
        ++actions;
        if (name == "actionNewProject" || name == "actionSingleImages" || name == "actionImgPanoInfo")
            continue;
        // Qt's connectSlotsByName joins a signal to a slot named on_<object>_<signal>. For
        // actionQuit that is on_actionQuit_triggered(). A renamed action or slot still compiles
        // and merely loses its connection, which is what this lookup notices.
        const QByteArray slot = ("on_" + name + "_triggered()").toLatin1();
        EXPECT_GE(mo->indexOfSlot(slot.constData()), 0) << slot.constData();
    }
    EXPECT_EQ(actions, 70);
    for (const char* menu : {"menuFile", "menuView", "menuInputImages", "menuPanorama", "menuWindow", "menuBearbeiten"})
        EXPECT_GE(mo->indexOfSlot(QByteArray("on_").append(menu).append("_aboutToShow()").constData()), 0) << menu;
    EXPECT_GE(mo->indexOfSlot("on_actionOpenManual_changed()"), 0);
}

TEST_F(MainWindow, TriggeringEachActionReachesItsHandler)
{
    withProject();
    OrravixQT& w = make();
    w.show();
    std::vector<QWidget*> created;
    shellServices().createProjectWindow = [&](OrravixQT&, const std::wstring&, int) {
        created.push_back(project.get());
        return project.get();
    };
    // Handled by the main window itself; the hidden screen-saver export cannot be triggered.
    const std::set<std::string> own = {"actionNewProject", "actionQuit", "actionCloseProject", "actionSingleImages",
                                       "windowCascadeAction", "windowTileAction", "windowMinimizeAction",
                                       "actionSaveAsScreensaver",
                                       // the workflow, save and export actions work on project windows of app/window
                                       "actionSaveProject", "actionSaveProjectAs", "actionSaveAsImage",
                                       "actionSaveAsFlash", "action_exportPSDLayers", "actionExportTIFFSeries",
                                       "actionExportMultipageTIFF", "actionPrintPanorama",
                                       "actionImgSelectAll", "actionDeselectAll", "actionImageCrop", "actionPresets",
                                       "actionStitchPartial", "actionStitch360", "actionRender", "actionHotspots",
                                       "actionResetPano", "actionEditFocal", "actionEditImgAlignment",
                                       "actionEditDetails", "actionEditBlendings", "actionEditExposure",
                                       "actionEditMRHorizon", "actionInsertGraphics"};
    for (QAction* a : w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        const std::string name = a->objectName().toStdString();
        if (name.empty() || own.count(name))
            continue;
        reached.clear();
        // Run before each trigger because the handler of the previous action may have changed what
        // is enabled. Through the callback of withProject() it switches everything on again.
        w.UpdateControls(false);
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
        // Two actions lead to the same picture information, so actionImgPanoInfo arrives under the
        // name actionImageProperties2. The others arrive under their own object name.
        const std::string expected = name == "actionImgPanoInfo" ? "actionImageProperties2" : name;
        // A fatal check, since the next line reads element 0. It also fails when one trigger
        // arrives twice, as it would with a handler connected both by name and by hand.
        ASSERT_EQ(reached.size(), 1u) << name;
        EXPECT_EQ(reached[0], expected);
    }
    reached.clear();
    w.ui.actionNewProject->trigger();
    EXPECT_EQ(created.size(), 1u);
    w.ui.actionSingleImages->trigger();
    w.stitchAction->trigger();
    // The new project, single images and stitch entries were triggered since the last clear. None
    // of them goes through the action service.
    EXPECT_TRUE(reached.empty());
}

// No activeProjectWindow callback is installed, so the window sees no project. Actions that need
// one must be harmless even if something enables them by mistake.
TEST_F(MainWindow, WithoutProjectWindowOnlyProgramActionsWork)
{
    OrravixQT& w = make();
    w.show();
    bool reachedAny = false;
    shellServices().action = [&](OrravixQT&, std::string_view) { reachedAny = true; };
    const std::set<std::string> program = {"actionNewProject", "actionOpenProject", "actionImportImages",
                                           "actionImportPanoImage", "actionPreferences", "actionQuit",
                                           "actionOpenManual", "actionOpenViewerDocu", "actionCheckForUpdates",
                                           "actionAbout"};
    // Importing needs a project window to import into.
    const std::set<std::string> needProject = {"actionImportImages", "actionImportPanoImage"};
    for (QAction* a : w.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        const std::string name = a->objectName().toStdString();
        if (name.empty())
            continue;
        // These are only checked for being enabled and not triggered, which also keeps actionQuit
        // and the file dialogs out of the loop. The two import actions belong to the program but
        // still have to be disabled here.
        if (program.count(name)) {
            EXPECT_EQ(a->isEnabled(), needProject.count(name) == 0) << name;
            continue;
        }
        a->setEnabled(true); // a handler reached anyway does nothing
        a->trigger();
        // The flag is not reset inside the loop, so the first name reported is the action that got
        // through; names after it fail along with it.
        EXPECT_FALSE(reachedAny) << name;
    }
    EXPECT_FALSE(w.stitchAction->isEnabled());
    w.ui.actionAbout->trigger();
    EXPECT_TRUE(reachedAny);
    // The view box asks no zoom of nobody.
    w.viewBox->setCurrentIndex(5);
}

TEST_F(MainWindow, WindowActionsArrangeTheSubWindows)
{
    OrravixQT& w = make();
    w.show();
    QMdiSubWindow* a = w.mdiArea->addSubWindow(new QWidget);
    QMdiSubWindow* b = w.mdiArea->addSubWindow(new QWidget);
    a->show();
    b->show();
    // The enabled state does not have to follow a new sub-window by itself, and a disabled tile
    // action would ignore trigger(). The refresh has to come after both windows are shown.
    w.UpdateControls(false);
    EXPECT_TRUE(w.ui.windowTileAction->isEnabled());
    w.ui.windowTileAction->trigger();
    // Tiled windows share no area, while windows that are cascaded or left at their default places
    // would overlap.
    EXPECT_FALSE(a->geometry().intersects(b->geometry()));
    w.ui.windowMinimizeAction->trigger();
    EXPECT_TRUE(a->isMinimized());
    EXPECT_TRUE(b->isMinimized());
}

// The counter is raised for each window created and supplies the number in the name: the first
// call gives "Neues Panorama 1" and the second "Neues Panorama 2". Once closing is set,
// onNewProject() returns without asking for a window.
TEST_F(MainWindow, NewProjectNamesAndCounts)
{
    OrravixQT& w = make();
    std::vector<std::wstring> names;
    QWidget dummy;
    shellServices().createProjectWindow = [&](OrravixQT&, const std::wstring& name, int kind) {
        EXPECT_EQ(kind, 0);
        names.push_back(name);
        return &dummy;
    };
    w.onNewProject();
    w.onNewProject();
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Neues Panorama 1", L"Neues Panorama 2"}));
    EXPECT_EQ(w.projectCounter, 2);
    w.closing = true;
    w.onNewProject();
    EXPECT_EQ(names.size(), 2u);
}

TEST_F(MainWindow, CloseWritesTheSettingsAndTheNextStartReadsThem)
{
    {
        OrravixQT& w = make();
        w.show();
        config.ImportDir = L"/photos/last/";
        config.stitch.MinOverlap = 17;
        w.storedGlobals.workSpaceProfile = 2;
        // The fine-tuning values live with the overlaps while the program runs.
        orx::Overlap::vals[0] = 24;
        orx::Overlap::vals[1] = 3;
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(w.closing);
        EXPECT_TRUE(settingsWritten());
        // Ends the first program run completely before the second window is built, so the two
        // never exist together.
        window.reset();
    }
    // Clears the values held in memory. What the second window shows can then only have come from
    // the file, for example 17 for MinOverlap and 24 and 3 for the two overlap values.
    config = orx::_CONFIG();
    orx::Overlap::vals[0] = orx::Overlap::vals[1] = 0;
    OrravixQT& again = make();
    EXPECT_EQ(orx::Overlap::vals[0], 24);
    EXPECT_EQ(orx::Overlap::vals[1], 3);
    EXPECT_EQ(config.ImportDir, L"/photos/last/");
    EXPECT_EQ(config.stitch.MinOverlap, 17);
    EXPECT_EQ(again.storedGlobals.workSpaceProfile, 2);
    // The test set neither of these two; they show what a start leaves in fields nobody changed.
    EXPECT_EQ(config.TempSub, L"pano_temp/");
    EXPECT_EQ(config.ZoomMode, 2);
}

TEST_F(MainWindow, StoredGeometryIsAppliedAtEveryShow)
{
    orx::iniWriteBool(L"Form", L"InitMax", false, settings.c_str());
    orx::iniWriteInteger(L"Form", L"Width", 1100, settings.c_str());
    orx::iniWriteInteger(L"Form", L"Height", 700, settings.c_str());
    int created = 0;
    shellServices().createFileDialogs = [&](OrravixQT&) { ++created; };
    OrravixQT& w = make();
    w.show();
    EXPECT_EQ(w.size(), QSize(1100, 700));
    // Changes the size while the window is visible. After hide() and show() it is 1100 by 700
    // again and not 900 by 600, so showing applies the stored size and not the last one. The
    // creation count of 1 shows that the first-show work is not repeated.
    w.resize(900, 600);
    w.hide();
    w.show();
    EXPECT_EQ(w.size(), QSize(1100, 700));
    EXPECT_EQ(created, 1);
}

TEST_F(MainWindow, RefusedCloseKeepsTheWindowOpen)
{
    std::vector<std::string> asked;
    FakeProjectWindow first(&asked, "first", false);
    FakeProjectWindow second(&asked, "second", true);
    shellServices().projectWindows = [&] { return std::vector<QWidget*>{&first, &second}; };
    OrravixQT& w = make();
    w.show();
    EXPECT_FALSE(w.close());
    // The windows are asked from the last to the first, and the refusal of "second" does not spare
    // "first" the question. One refusal is enough to keep the main window open, reset closing and
    // leave the settings unwritten.
    EXPECT_EQ(asked, (std::vector<std::string>{"second", "first"}));
    EXPECT_FALSE(w.closing);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(settingsWritten());
}

TEST_F(MainWindow, FirstShowBindsTheModulesInOrder)
{
    std::vector<std::string> order;
    ShellServices& s = shellServices();
    s.createFileDialogs = [&](OrravixQT&) { order.push_back("dialogs"); };
    // Returning no text means the formats were bound, and the start goes on with exports and
    // effects. A text is an error message and ends the start, as the next test shows.
    s.bindFormats = [&](OrravixQT&) {
        order.push_back("formats");
        return std::wstring();
    };
    // The number is arbitrary. It only has to turn up in config.SaveFormat, which proves that the
    // id is asked for after the formats are bound.
    s.jpegFormatId = [] { return 7; };
    s.createExports = [&](OrravixQT&) { order.push_back("exports"); };
    QMenu* effects = nullptr;
    s.bindEffects = [&](OrravixQT&, QMenu* m) {
        order.push_back("effects");
        effects = m;
    };
    s.updateOverview = [&](OrravixQT&) { order.push_back("overview"); };
    OrravixQT& w = make();
    // Construction alone binds nothing; the modules are bound by show(). A test may therefore
    // still install these callbacks after make().
    EXPECT_TRUE(order.empty());
    w.show();
    EXPECT_EQ(order, (std::vector<std::string>{"dialogs", "formats", "exports", "effects", "overview"}));
    EXPECT_EQ(effects, w.ui.menuOptimize);
    EXPECT_EQ(config.SaveFormat, 7);
    EXPECT_TRUE(w.modulesBound());
    EXPECT_EQ(w.startupExitCode(), 0);
}

TEST_F(MainWindow, MissingFormatModulesAreNamedAndEndTheProgram)
{
    bool exports = false;
    shellServices().bindFormats = [](OrravixQT&) { return std::wstring(L"Formatmodul fehlt: io/orxformats.so"); };
    shellServices().createExports = [&](OrravixQT&) { exports = true; };
    OrravixQT& w = make();
    w.show();
    EXPECT_EQ(w.startupExitCode(), kExitNoFormats);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_TRUE(boxes[0].text.contains("io/orxformats.so"));
    // The start stops at the missing formats, so the exports, which come next in the order, are
    // not created.
    EXPECT_FALSE(exports);
}

// At start-up the fresh files that killed saves left in the save folders of
// the settings file go, those of running processes stay (the file names
// carry the pid; the rules themselves are tested with the shell).
TEST_F(MainWindow, StartUpRemovesWhatKilledSavesLeftInTheStoredSaveFolders)
{
    // Yields a process id that is known to have ended. The child leaves through _exit() so that it
    // runs no exit handlers and flushes no buffers copied from the test process. Waiting for it
    // matters: until it is reaped, an ended child still counts as an existing process.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    const std::filesystem::path saved = dir.path() / "saved";
    std::filesystem::create_directory(saved);
    // With a child id of 4711 the name is .orx-4711-0123456789abcdef.part. The live name has the
    // same shape and differs only in the id, taken from the parent process, which is still
    // running.
    const std::string dead = ".orx-" + std::to_string(child) + "-0123456789abcdef.part";
    const std::string live = ".orx-" + std::to_string(long(::getppid())) + "-0123456789abcdef.part";
    for (const std::string& f : {dead, live})
        ASSERT_TRUE(orx::test::writeFile((saved / f).string(), "x"));
    // The clean-up happens during construction and takes its folders from the settings file, so
    // the folder has to be stored before make().
    orx::iniWriteString(L"RecentFiles", L"SaveImgDir", saved.wstring(), settings.c_str());
    make();
    EXPECT_EQ(config.SaveImgDir, saved.wstring());
    EXPECT_FALSE(std::filesystem::exists(saved / dead));
    EXPECT_TRUE(std::filesystem::exists(saved / live));
}

TEST_F(MainWindow, UnusableTemporaryFolderEndsTheProgram)
{
    // TMPDIR names an ordinary file, so no folder can be created below it. Unlike removed
    // permissions, this also fails for a test run by root.
    const std::string blocker = dir.file("not-a-folder");
    ASSERT_TRUE(orx::test::writeFile(blocker, "x"));
    // Remembered separately from the value, because a variable set to nothing and one that is not
    // set look the same in qgetenv().
    const bool had = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(blocker));
    orx::iniWriteBool(L"Temp", L"UseWinTemp", true, settings.c_str());
    OrravixQT& w = make();
    // Restored straight after make() and before any check, so that a fatal failure below cannot
    // leave the broken folder to later tests.
    if (had)
        qputenv("TMPDIR", old);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(w.startupExitCode(), kExitNoTempFolder);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("pano_temp"));
}

TEST_F(MainWindow, OpenRequestLoadsTheProjectWhenTheEventIsDelivered)
{
    std::vector<std::wstring> loaded;
    shellServices().loadProject = [&](OrravixQT&, const std::wstring& path, bool second) {
        EXPECT_FALSE(second);
        loaded.push_back(path);
        return true;
    };
    OrravixQT& w = make();
    OpenProjectEvent open(L"/p/a.oxp");
    // sendEvent() delivers at once. Handling the request ends the start-up and only posts the
    // loading, so the list is still empty until sendPostedEvents() runs.
    QCoreApplication::sendEvent(&w, &open);
    EXPECT_FALSE(w.startingUp);
    EXPECT_TRUE(loaded.empty()); // only once the posted load event arrives
    QCoreApplication::sendPostedEvents(&w);
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"/p/a.oxp"}));
}

// The update check's server answering that 2.6.7 is current. A start-up
// failure of an earlier test asked the application to quit, which ends every
// later wait at once; a run of the application's own loop clears that again.
void startUpdateServer(orx::test::HttpsServer& server, const QString& versionPath, const orx::test::TempDir& dir)
{
    // Queued before exec(), so the loop ends itself in its first round.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    ASSERT_NO_FATAL_FAILURE(server.startIn(dir));
    // This path and the certificate list are shared by the process. Tests that call this function
    // clear both at their end.
    UpdateCheckDialog::settingsFile() = QString::fromStdString(dir.file("Update.ini"));
    UpdateCheckDialog::extraCaCertificates() = {server.cert};
    // The QSettings object is a temporary that writes its values when it is destroyed at the end
    // of this statement. The dialog can therefore read the address as soon as the check starts.
    QSettings(UpdateCheckDialog::settingsFile(), QSettings::IniFormat).setValue("server", server.base());
    server.answers[versionPath] = {
        200, "<?xml version=\"1.0\"?><orravixVersion major=\"2\" minor=\"6\" revision=\"7\" url=\"\"/>"};
}

// The check from the help menu reports an up-to-date version too, waits up
// to five seconds for the server, ignores the day of the last check and
// reports errors.
TEST_F(MainWindow, TheMenusUpdateCheckTellsAllWaitsFiveSecondsAndIgnoresTheLastCheck)
{
    orx::test::HttpsServer server;
    const QString versionPath = "/orvix_update.xml?version=2.6.7";
    ASSERT_NO_FATAL_FAILURE(startUpdateServer(server, versionPath, dir));
    server.delayMs = 2000; // twice the start-up check's second
    OrravixQT& w = make();
    connectHelpActions(shellServices());
    const int today = daysSince1900();
    // Both days lie within the three days in which the start-up check would stay quiet, so a
    // request in both rounds shows that the menu ignores the stored day.
    for (int daysAgo : {0, 1}) {
        SCOPED_TRACE(daysAgo);
        QSettings(UpdateCheckDialog::settingsFile(), QSettings::IniFormat)
            .setValue("lastCheck", QString::number(today - daysAgo));
        boxes.clear();
        server.requests.clear();
        w.on_actionCheckForUpdates_triggered();
        EXPECT_EQ(server.requests.size(), 1u) << "asked the server";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text.toStdString(), "Ihre Version von Orravix ist auf dem neuesten Stand!");
    }
    // The delay is removed and the status changed, so the message below comes from the failed
    // answer and not from a timeout.
    server.delayMs = 0;
    server.answers[versionPath].status = 500;
    boxes.clear();
    w.on_actionCheckForUpdates_triggered();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(),
              "Prüfung auf eine neue Version fehlgeschlagen! Webseite konnte nicht erreicht werden.");
    UpdateCheckDialog::settingsFile().clear();
    UpdateCheckDialog::extraCaCertificates().clear();
}

// The start-up check as the window binds it: at most once in 3 days, the
// stored day kept when it does not ask, and silent either way.
TEST_F(MainWindow, StartUpUpdateCheckAsksAtMostOnceInThreeDays)
{
    orx::test::HttpsServer server;
    const QString versionPath = "/orvix_update.xml?version=2.6.7";
    ASSERT_NO_FATAL_FAILURE(startUpdateServer(server, versionPath, dir));
    OrravixQT& w = make();
    // Emptied first, so that the check two lines below proves that connectHelpActions() installs
    // the callback.
    shellServices().updateCheck = nullptr;
    connectHelpActions(shellServices());
    ASSERT_TRUE(shellServices().updateCheck);
    const int today = daysSince1900();
    struct Row {
        int daysAgo; // -1: never checked
        bool asks;
    } rows[] = {{0, false}, {2, false}, {3, true}, {4, true}, {-1, true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.daysAgo);
        {
            // The block ends the life of this QSettings object, which writes the file before the
            // check reads it. If today were 45000, a stored 44998 would ask nothing and stay,
            // while 44997 would ask and become 45000.
            QSettings ini(UpdateCheckDialog::settingsFile(), QSettings::IniFormat);
            if (r.daysAgo < 0)
                ini.remove("lastCheck");
            else
                ini.setValue("lastCheck", QString::number(today - r.daysAgo));
        }
        boxes.clear();
        server.requests.clear();
        shellServices().updateCheck(w);
        EXPECT_EQ(server.requests.size(), r.asks ? 1u : 0u);
        EXPECT_TRUE(boxes.empty()) << "the start-up check says nothing";
        QSettings ini(UpdateCheckDialog::settingsFile(), QSettings::IniFormat);
        EXPECT_EQ(ini.value("lastCheck").toString().toInt(), r.asks ? today : today - r.daysAgo);
    }
    UpdateCheckDialog::settingsFile().clear();
    UpdateCheckDialog::extraCaCertificates().clear();
}

TEST_F(MainWindow, StartUpEventOpensTheFirstProject)
{
    int created = 0;
    int checks = 0;
    QWidget dummy;
    shellServices().createProjectWindow = [&](OrravixQT&, const std::wstring&, int) {
        ++created;
        return &dummy;
    };
    shellServices().updateCheck = [&](OrravixQT&) { ++checks; };
    OrravixQT& w = make();
    // The start-up event is a number of the application's own and has no event class, so a bare
    // QEvent of that type is enough. Its handler opens one project, runs the update check and
    // clears startingUp.
    QEvent start(static_cast<QEvent::Type>(AppEvent::StartUp));
    QCoreApplication::sendEvent(&w, &start);
    EXPECT_EQ(created, 1);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(w.startingUp);
}

// Adds services that behave like a small program: creating a window makes it the active one, and
// loading notes what was asked for. The tests can then follow how runCommandLine() splits its
// arguments into tasks, images and projects.
class CommandLineRun : public MainWindow {
protected:
    void SetUp() override
    {
        // Has to come first, because the base SetUp empties the services table and would remove
        // the callbacks set below.
        MainWindow::SetUp();
        ShellServices& s = shellServices();
        s.activeProjectWindow = [this] { return project.get(); };
        s.createProjectWindow = [this](OrravixQT&, const std::wstring&, int) {
            project = std::make_unique<QWidget>();
            return project.get();
        };
        s.taskChanged = [this](OrravixQT&, int index) { tasks.push_back(index); };
        // The checks run at the moment of loading: the images have to go into the window just
        // created, and the progress display has to be visible during the call. The tests look at
        // it again afterwards, when it must be gone.
        s.loadImages = [this](OrravixQT&, QWidget* win, std::vector<std::string>& list) {
            EXPECT_EQ(win, project.get());
            EXPECT_TRUE(Progress::isVisible());
            images = list;
        };
        s.updateCheck = [this](OrravixQT&) { ++checks; };
        s.loadProject = [this](OrravixQT&, const std::wstring& path, bool) {
            projects.push_back(path);
            return true;
        };
    }
    std::vector<int> tasks;
    std::vector<std::string> images;
    std::vector<std::wstring> projects;
    int checks = 0;
};

TEST_F(CommandLineRun, ImagesGoIntoOneNewProject)
{
    OrravixQT& w = make();
    w.show();
    // The option selects task index 1 and is not passed on as an image. Both pictures land in one
    // project, so the counter is 1, and the folder of the pictures becomes the import folder.
    runCommandLine(w, {"-md", "/photos/a.jpg", "/photos/b.jpg"});
    EXPECT_FALSE(w.startingUp);
    EXPECT_EQ(tasks, (std::vector<int>{1}));
    EXPECT_EQ(images, (std::vector<std::string>{"/photos/a.jpg", "/photos/b.jpg"}));
    EXPECT_EQ(checks, 1); // event 1714
    EXPECT_FALSE(Progress::isVisible());
    EXPECT_EQ(config.ImportDir, L"/photos/");
    EXPECT_EQ(w.projectCounter, 1);
}

TEST_F(CommandLineRun, TaskOptionAloneMakesAnEmptyProject)
{
    OrravixQT& w = make();
    runCommandLine(w, {"-ms"});
    EXPECT_FALSE(w.startingUp);
    EXPECT_EQ(tasks, (std::vector<int>{0}));
    EXPECT_TRUE(images.empty());
    // The second run comes after start-up has ended. It must not report a task, so the entry of
    // the first run is cleared to make the empty list meaningful.
    tasks.clear();
    runCommandLine(w, {"-mm"});
    EXPECT_TRUE(tasks.empty());
}

TEST_F(CommandLineRun, ProjectsAreOpenedOneByOne)
{
    const std::string project = dir.file("a.oxp");
    ASSERT_TRUE(orx::test::writeFile(project, "OXPF\x1f..."));
    OrravixQT& w = make();
    // The project file comes first, and the picture after it is also handed to loadProject. No new
    // project is created for it, so projectCounter stays 0, and the update check does not run
    // either.
    runCommandLine(w, {QString::fromStdString(project), "/photos/b.jpg"});
    EXPECT_FALSE(w.startingUp);
    EXPECT_EQ(projects, (std::vector<std::wstring>{QString::fromStdString(project).toStdWString(), L"/photos/b.jpg"}));
    EXPECT_EQ(w.projectCounter, 0);
    EXPECT_EQ(checks, 0);
}

TEST_F(CommandLineRun, WithoutProjectWindowStartUpStays)
{
    // Without this service no window can come into being. The images then have nowhere to go, and
    // startingUp has to stay true so that a later event can still finish the start.
    shellServices().createProjectWindow = nullptr;
    OrravixQT& w = make();
    runCommandLine(w, {"/photos/a.jpg"});
    EXPECT_TRUE(w.startingUp);
    EXPECT_TRUE(images.empty());
    runCommandLine(w, {});
    EXPECT_TRUE(w.startingUp);
}

} // namespace
