// The handlers of the main window's menus over real project windows: every
// action of the form reaches a handler (a table over all of them), and the
// image, panorama and view actions change what they say.

#include "app/dialogs/pic_info_dialog.h"
#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/window/im_tree_widget.h"
#include "app/window/image_manage_widget.h"
#include "app/window/rotate_dialog.h"
#include "app/window/size_dialog.h"
#include "core/blending/binary_image.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/editor_colors.h"
#include "core/sourceimage/pano_image.h"
#include "tests/app/shell/mainwindow/main_window_fixture.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QIcon>
#include <QToolBar>
#include <QDoubleSpinBox>
#include <QMenu>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <set>

namespace {

using orx::test::MainWindowFixture;

// The document's result image is the render's to set; the test sets it
// through the member itself.
struct ResultSlot : orx::PanoramaBase {
    // Naming the member through the derived class gives access to a protected member, yet the
    // resulting pointer has the type of a PanoramaBase member. It can therefore be applied to any
    // PanoramaBase object, not just to a ResultSlot. No ResultSlot is ever created.
    static constexpr orx::PanoImage* orx::PanoramaBase::*member() { return &ResultSlot::result_; }
};

// Closes (or drives) the next modal window that opens; the drivers that saw
// none are dropped by dropModalDrivers.
QObject* modalDrivers()
{
    // Parent of the waiting timers. Keeping them under one object lets dropModalDrivers() find
    // those that never met a dialog.
    static QObject owner;
    return &owner;
}

// Also reaches a timer that has fired but still waits for its deleteLater(). Deleting a QObject
// drops its pending events, so it is not deleted twice.
void dropModalDrivers()
{
    for (QTimer* t : modalDrivers()->findChildren<QTimer*>())
        delete t;
}

// Has to be called before the trigger, because a modal dialog blocks the caller inside its own
// event loop. The timer keeps firing in that loop, finds the dialog and passes it to drive.
// Drivers usually capture locals of the test by reference, so one that may stay unused has to be
// dropped while those locals still exist.
void whenModal(std::function<void(QWidget*)> drive)
{
    auto* timer = new QTimer(modalDrivers());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            // Stopped before drive runs, since drive may itself enter an event loop. Otherwise the
            // same driver would be called again for the same dialog.
            timer->stop();
            timer->deleteLater();
            drive(w);
        }
    });
    timer->start();
}

// Runs the real handlers on real project windows, in contrast to the callbacks of the main window
// tests. Only the ends are replaced: the file manager, the message boxes and the place where names
// without a handler arrive.
class MenuActions : public MainWindowFixture {
protected:
    void prepare() override
    {
        // The end of the chain: what no handler took.
        shellServices().action = [this](OrravixQT&, std::string_view name) { unhandled.emplace_back(name); };
        // The handlers are connected after the recorder above, because they pass on names they do
        // not know to the action service they found. Connected the other way round, the recorder
        // would replace them and every name would look unhandled.
        connectProjectWindowServices(shellServices());
        connectActionHandlers(shellServices());
        revealFile() = [this](const QString& path) {
            revealed.push_back(path);
            return true;
        };
        config.ImageManagerPColumns = 3;
        config.ImageManagerAColumns = 7;
    }
    void TearDown() override
    {
        // Done before the window is torn down, so that no leftover timer can act on a dialog of a
        // later test.
        dropModalDrivers();
        revealFile() = [](const QString&) { return false; };
        MainWindowFixture::TearDown();
    }
    // Creates a project through the normal route and fills it with generated pictures named a.jpg,
    // b.jpg, c.jpg and so on, each 320 by 200. Returns null when no project window came up, which
    // callers check before going on. With 0 it gives an empty project.
    MDIChildWin* project(int images = 3)
    {
        EXPECT_TRUE(orx::test::bindFormats());
        window->onNewProject();
        auto* c = qobject_cast<MDIChildWin*>(window->activeProjectWindow());
        if (!c)
            return nullptr;
        std::vector<std::string> list;
        for (int i = 0; i < images; ++i) {
            const std::string path = (dir.path() / (std::string(1, char('a' + i)) + ".jpg")).string();
            // The last argument differs per picture, so the pictures differ in content as well as
            // in name. Tests that compare pixels or follow the order rely on that.
            EXPECT_TRUE(orx::test::writeJpeg(path, 320, 200, {}, unsigned(i + 1)));
            list.push_back(path);
        }
        c->loadImages(list);
        // Document and window each hold the edit mode, so both are told, the document first.
        c->document()->setEditMode(1);
        c->EditMode(1);
        settle();
        return c;
    }
    orx::PanoramaBase* doc(MDIChildWin* c) { return c->document()->panorama(); }
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // Enables the action first, because a disabled QAction ignores trigger(), so these tests check
    // the handler and not the enabling rules. The ASSERT leaves only this helper: the calling test
    // goes on after a missing action.
    void trigger(const char* name)
    {
        QAction* a = action(name);
        ASSERT_NE(a, nullptr) << name;
        a->setEnabled(true);
        a->trigger();
        settle();
    }
    // Keeps the last five characters of each path, so /tmp/x/a.jpg becomes a.jpg. This fits the
    // one-letter names project() gives out and cuts longer ones short.
    std::vector<std::string> order(MDIChildWin* c)
    {
        std::vector<std::string> names;
        for (int i = 0; i < doc(c)->imageCount(); ++i)
            names.push_back(doc(c)->image(i)->fileName.substr(doc(c)->image(i)->fileName.size() - 5));
        return names;
    }

    // Names that went through all handlers without being taken. An empty list after a trigger
    // means that some handler knew the name.
    std::vector<std::string> unhandled;
    std::vector<QString> revealed;
};

TEST_F(MenuActions, EveryActionOfTheFormReachesAHandler)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    std::vector<std::string> names;
    for (QAction* a : window->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!a->objectName().isEmpty())
            names.push_back(a->objectName().toStdString());
    // The main window test counts the same 70 named actions. A new action changes the number and
    // so points to both tables.
    ASSERT_EQ(names.size(), 70u);
    // Quitting ends the window; closing the project is the last step.
    std::vector<std::string> missing;
    for (const std::string& name : names) {
        if (name == "actionQuit" || name == "actionCloseProject")
            continue;
        // One of the actions before may have closed the project window. A fresh project keeps the
        // rest of the loop from running against nothing.
        if (!window->activeProjectWindow())
            project();
        unhandled.clear();
        // Dialogs and questions are cancelled as soon as they open.
        whenModal([](QWidget* w) { w->close(); });
        QAction* a = action(name.c_str());
        a->setEnabled(true);
        a->trigger();
        settle();
        // Catches a dialog that stayed open without blocking the trigger, so the next action does
        // not start underneath it.
        if (QWidget* still = QApplication::activeModalWidget())
            still->close();
        // If the action opened no dialog, its driver is still waiting. Left alone, it would pile
        // up with the drivers of the following actions.
        dropModalDrivers();
        // Collected instead of failing at once, so that one run lists all the names without a
        // handler.
        if (!unhandled.empty())
            missing.push_back(name);
    }
    EXPECT_TRUE(missing.empty()) << "no handler: " << ::testing::PrintToString(missing);
}

// A handler that knows no name must not pass for one: the chain's end sees it.
TEST_F(MenuActions, ANameNothingHandlesReachesTheEndOfTheChain)
{
    project();
    unhandled.clear();
    // Calls the service directly, because no action of the form has this name. The second call,
    // with a known name, shows that a handled name does not travel on to the end.
    shellServices().action(*window, "actionNobodyKnows");
    ASSERT_EQ(unhandled.size(), 1u);
    EXPECT_EQ(unhandled[0], "actionNobodyKnows");
    unhandled.clear();
    shellServices().action(*window, "actionWABlack");
    EXPECT_TRUE(unhandled.empty());
}

TEST_F(MenuActions, QuarterTurnsTurnTheSelectedOrAllImages)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    orx::PanoramaBase* d = doc(c);
    // Nothing is selected yet, so all three pictures turn from 320 by 200 to 200 by 320.
    trigger("actionRotate90");
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(d->image(i)->width, d->image(i)->height) << i;
        EXPECT_FALSE(d->image(i)->history.empty()) << i;
    }
    // With picture 1 selected, the turn by 270 degrees brings only that one back to landscape and
    // leaves picture 0 upright. The half turn after it keeps width and height.
    std::vector<int> one = {1};
    c->selectImages(one);
    trigger("actionRotate270");
    EXPECT_GT(d->image(1)->width, d->image(1)->height);
    EXPECT_LT(d->image(0)->width, d->image(0)->height);
    trigger("actionRotate180");
    EXPECT_GT(d->image(1)->width, d->image(1)->height);
    EXPECT_TRUE(d->isModified());
}

TEST_F(MenuActions, FreeRotationThroughTheDialogTurnsTheCurrentImageAndDropsItsMask)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    orx::PanoramaBase* d = doc(c);
    c->setCurrentIndex(1);
    orx::PanoImage* img = d->image(1);
    // Masked out: every pixel transparent, and a mask in use.
    for (int y = 0; y < img->height; ++y)
        for (int x = 0; x < img->width; ++x)
            img->rows[y][4 * x + 3] = 255;
    img->setMask(new orx::BinaryImage(img->width, img->height));
    img->setMaskEnabled(true);
    ASSERT_EQ(img->bytesPerPixel, 4);
    const int w = img->width, h = img->height;
    const size_t history = img->history.size();
    bool sawDialog = false;
    whenModal([&](QWidget* m) {
        auto* dialog = qobject_cast<RotateDialog*>(m);
        sawDialog = dialog != nullptr;
        if (!dialog)
        {
            m->close();
            return;
        }
        // Ten degrees without cropping enlarges the bounding box: 320 by 200 becomes about 350 by
        // 253, from 320 cos 10 + 200 sin 10 and 320 sin 10 + 200 cos 10. With the crop on, the
        // size checks below would not hold.
        dialog->degEdit->setValue(10);
        dialog->cropBox->setChecked(false);
        dialog->on_buttonBox_accepted();
    });
    trigger("actionRotateArb");
    EXPECT_TRUE(sawDialog);
    // Without the crop the turned image's bounding box is larger.
    EXPECT_GT(img->width, w);
    EXPECT_GT(img->height, h);
    EXPECT_EQ(img->history.size(), history + 1);
    EXPECT_FALSE(img->maskEnabled());
    EXPECT_EQ(img->getMask(), nullptr);
    // Opaque before the turn: inside, only the turn's empty corners stay clear.
    int clear = 0;
    // Looks only at the middle half in each direction. The empty corners of a turn by ten degrees
    // lie outside it, so any value other than 0 here would come from the old mask.
    for (int y = img->height / 4; y < 3 * img->height / 4; ++y)
        for (int x = img->width / 4; x < 3 * img->width / 4; ++x)
            clear += img->rows[y][4 * x + 3] != 0;
    EXPECT_EQ(clear, 0);
    EXPECT_EQ(d->image(0)->width, 320);
    EXPECT_TRUE(d->isModified());

    // Cancelled: nothing changes.
    const int w2 = img->width;
    // Leaves through reject(), so neither the size nor the history may change compared with the
    // first turn.
    whenModal([](QWidget* m) { qobject_cast<QDialog*>(m)->reject(); });
    trigger("actionRotateArb");
    EXPECT_EQ(img->width, w2);
    EXPECT_EQ(img->history.size(), history + 1);
}

TEST_F(MenuActions, OrderMovesRemovalAndTheContainingFolder)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    orx::PanoramaBase* d = doc(c);
    const std::vector<std::string> start = order(c);
    trigger("actionReverseOrder");
    EXPECT_EQ(order(c), (std::vector<std::string>{start[2], start[1], start[0]}));
    // Selects the first picture, which is c.jpg after the reversal. The moves below carry it from
    // place 0 to 1 and back again, so the selection has to travel with the picture.
    std::vector<int> one = {0};
    c->selectImages(one);
    trigger("actionReverseOrder"); // exactly one selected: nothing
    EXPECT_EQ(order(c), (std::vector<std::string>{start[2], start[1], start[0]}));
    trigger("actionMoveRight");
    EXPECT_EQ(order(c), (std::vector<std::string>{start[1], start[2], start[0]}));
    trigger("actionMoveLeft");
    EXPECT_EQ(order(c), (std::vector<std::string>{start[2], start[1], start[0]}));
    // Makes b.jpg current while c.jpg stays selected. The folder action follows the current
    // picture, but the removal takes the selected one, which leaves b and a.
    c->setCurrentIndex(1);
    trigger("actionOpenContainingFolder");
    ASSERT_EQ(revealed.size(), 1u);
    EXPECT_TRUE(revealed[0].endsWith(QString::fromStdString(start[1])));
    trigger("actionRemoveSelectedImages");
    EXPECT_EQ(d->imageCount(), 2);
    EXPECT_EQ(order(c), (std::vector<std::string>{start[1], start[0]}));
}

// The desktop's opener fails without a word when the manual is not there or
// no program can show a folder: the user is told instead.
TEST_F(MenuActions, ManualsAndTheFolderThatCannotBeShownAreTold)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    // ExeDir belongs to the whole process. It is moved to the temporary directory, where no manual
    // lies, and put back at the end of the test.
    const std::wstring exeDir = ExeDir;
    ExeDir = dir.path().wstring() + L"/";
    std::vector<QString> opened;
    openDocument() = [&](const QString& path) {
        opened.push_back(path);
        return true;
    };
    boxes.clear();
    trigger("actionOpenManual");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("Orravix Handbuch.pdf"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains(QStringLiteral("nicht installiert"))) << boxes[0].text.toStdString();
    EXPECT_TRUE(opened.empty());

    // An empty file is enough, since the handler only asks whether the manual exists before it
    // passes the path on. The box count staying at 1 shows that nothing is reported this time.
    QFile manual(QString::fromStdWString(ExeDir) + QStringLiteral("Orravix Handbuch.pdf"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.close();
    trigger("actionOpenManual");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("Orravix Handbuch.pdf")));
    EXPECT_EQ(boxes.size(), 1u);

    // Plays a desktop without a program for folders. The return value is the only sign of failure
    // the handler gets, and it has to turn it into a message.
    revealFile() = [](const QString&) { return false; };
    trigger("actionOpenContainingFolder");
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[1].text.contains(QStringLiteral("kein Programm"))) << boxes[1].text.toStdString();
    ExeDir = exeDir;
    openDocument() = [](const QString&) { return false; };
}

TEST_F(MenuActions, RestoreOriginalsUndoesTheTurns)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    // The turn changes the picture in memory, not the file. Restoring reads the file again, so the
    // width is once more larger than the height.
    trigger("actionRotate90");
    ASSERT_LT(doc(c)->image(0)->width, doc(c)->image(0)->height);
    trigger("actionRestoreOriginals");
    EXPECT_GT(doc(c)->image(0)->width, doc(c)->image(0)->height);
}

// The reloaded photographs belong to the same project file: the title keeps
// its path and Save writes there without asking for a name.
TEST_F(MenuActions, RestoreOriginalsKeepsTheProjectFile)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    const QString file = QString::fromStdString((dir.path() / "kept.oxp").string());
    int asked = 0;
    // Counts how often a file name is asked for. The first Save As raises it to 1, and it has to
    // stay there when Save runs after the restore.
    shellServices().chooseProjectFile = [&](QWidget*, const QString&, const QString&, const QString&) {
        ++asked;
        return file;
    };
    trigger("actionSaveProjectAs");
    ASSERT_EQ(asked, 1);
    ASSERT_TRUE(c->windowTitle().contains(file)) << c->windowTitle().toStdString();
    trigger("actionRotate90");
    trigger("actionRestoreOriginals");
    EXPECT_TRUE(c->windowTitle().contains(file)) << c->windowTitle().toStdString();
    // The file is removed so that its presence at the end proves the last save wrote to the same
    // path. Without this, the file of the first save would pass the check.
    std::filesystem::remove(file.toStdString());
    trigger("actionSaveProject");
    EXPECT_EQ(asked, 1) << "Save asked for a file";
    EXPECT_TRUE(std::filesystem::exists(file.toStdString()));
}

TEST_F(MenuActions, RestoreOriginalsNamesASourceThatHasMovedAndKeepsTheImages)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    trigger("actionRotate90");
    const int turnedWidth = doc(c)->image(0)->width;
    const std::filesystem::path b = dir.path() / "b.jpg";
    // Moves the second of three sources. The first could still be read, yet it has to stay turned:
    // one missing file stops the restore before any picture is replaced.
    std::filesystem::rename(b, dir.path() / "b_moved.jpg");
    boxes.clear();
    trigger("actionRestoreOriginals");
    ASSERT_EQ(boxes.size(), 1u) << "the restore says nothing";
    EXPECT_EQ(boxes[0].kind, ShellMessageBox::Critical);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Datei %1 nicht gefunden!").arg(QString::fromStdString(b.string())));
    ASSERT_EQ(doc(c)->imageCount(), 3);
    EXPECT_EQ(doc(c)->image(0)->width, turnedWidth) << "nothing was reloaded";
}

// The reloaded photographs are new objects, often at the addresses of the
// ones they replace: the dock's rows must show them, not the turned ones.
TEST_F(MenuActions, RestoreOriginalsRefreshesTheDockRows)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    trigger("actionImgManage");
    ASSERT_TRUE(c->isImageManagerVisible());
    auto* tree = c->imageManager()->imageTree;
    // Reads the picture each row really shows, as pixels. Comparing icon objects would not do,
    // since equal pictures can sit in different icons.
    auto icons = [&] {
        std::vector<QImage> shown;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            shown.push_back(
                tree->topLevelItem(i)->data(0, Qt::DecorationRole).value<QIcon>().pixmap(tree->iconSize()).toImage());
        return shown;
    };
    const std::vector<QImage> upright = icons();
    ASSERT_EQ(upright.size(), 3u);
    // Whether an address comes back depends on the allocator: a few rounds.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        trigger("actionRotate90");
        const std::vector<QImage> turned = icons();
        ASSERT_EQ(turned.size(), 3u);
        // Makes sure the turn is visible in the rows. Otherwise the comparison after the restore
        // would pass even if the rows were never updated.
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(turned[size_t(i)], upright[size_t(i)]) << i;
        trigger("actionRestoreOriginals");
        const std::vector<QImage> restored = icons();
        ASSERT_EQ(restored.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(restored[size_t(i)], upright[size_t(i)]) << i;
            // Each row stores the address of its picture under Qt::UserRole. It has to match the
            // document's new object, because the old ones are gone after the restore.
            EXPECT_EQ(tree->topLevelItem(i)->data(0, Qt::UserRole).value<void*>(),
                      static_cast<void*>(doc(c)->image(i)));
        }
    }
}

// With no photographs, or none current, every image action does nothing and
// asks nothing.
TEST_F(MenuActions, ImageActionsOnAnEmptyProjectDoNothing)
{
    MDIChildWin* c = project(0);
    ASSERT_NE(c, nullptr);
    // Opens the dock first, so that the loop can also check that no action adds rows to its list.
    trigger("actionImgManage");
    for (const char* name : {"actionRotate90", "actionRotate180", "actionRotate270", "actionRotateArb",
                             "actionReverseOrder", "actionMoveLeft", "actionMoveRight", "actionRemoveSelectedImages",
                             "actionOpenContainingFolder", "actionImageProperties"}) {
        SCOPED_TRACE(name);
        trigger(name);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(doc(c)->imageCount(), 0);
        EXPECT_EQ(c->imageManager()->imageTree->topLevelItemCount(), 0);
    }
    EXPECT_TRUE(revealed.empty());
}

// The 3D and 2D pages of a multi-row project go below status 5 and come
// back with the alignment as new pages: the zoom buttons still zoom the 2D
// page.
TEST_F(MenuActions, ZoomButtonsZoomTheTwoDPageOfAMultiRowProject)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    c->switchPanoToMultirow();
    window->UpdateControls(false); // below status 5: only the single images
    // Raises the status, refreshes the document and only then the controls, since the refresh
    // decides by status which pages exist.
    doc(c)->setStatus(5);
    doc(c)->EditMode(1, -1);
    window->UpdateControls(false);
    QTabWidget* tabs = c->tabWidget();
    // The page is found by its title, because its position depends on which pages have been added
    // again. The value -1 stays if there is none, and the ASSERT stops the test.
    int flat = -1;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("2D-Ansicht"))
            flat = i;
    ASSERT_GE(flat, 0);
    tabs->setCurrentIndex(flat);
    // Zoom steps count downwards when enlarging: from 3, zooming in gives 2, and zooming out twice
    // goes by way of 3 to 4.
    ASSERT_TRUE(c->ZoomTo(3));
    trigger("actionZoomIn");
    EXPECT_EQ(c->displayProps()->zoom, 2);
    trigger("actionZoomOut");
    trigger("actionZoomOut");
    EXPECT_EQ(c->displayProps()->zoom, 4);
}

TEST_F(MenuActions, ViewActionsZoomGridDockAndWorkingAreaColour)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    orx::DisplayProps* props = c->displayProps();
    ASSERT_NE(props, nullptr);
    trigger("actionZoomOriginal");
    EXPECT_EQ(props->zoom, 0);
    trigger("actionOverview");
    const int overview = props->zoom;
    EXPECT_GT(overview, 0); // three 320-pixel photographs do not fit at 1:1
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    trigger("actionZoomIn");
    EXPECT_EQ(props->zoom, overview - 1);
    trigger("actionZoomOut");
    EXPECT_EQ(props->zoom, overview);

    // Gives the action a known state, since trigger() flips a checkable action. From unchecked,
    // the first trigger switches the grid on and the second switches it off.
    action("actionShowGrid")->setChecked(false);
    trigger("actionShowGrid"); // checkable: the trigger checks it
    EXPECT_TRUE(props->showGrid());
    trigger("actionShowGrid");
    EXPECT_FALSE(props->showGrid());

    EXPECT_FALSE(c->isImageManagerVisible());
    trigger("actionImgManage");
    ASSERT_TRUE(c->isImageManagerVisible());
    EXPECT_EQ(c->imageManager()->imageTree->topLevelItemCount(), 3);
    trigger("actionImgManage");
    EXPECT_FALSE(c->isImageManagerVisible());
    // While a tool window is reported as visible, the same action must not open the dock. The
    // callback is removed afterwards so that the rest of the test runs without it.
    shellServices().toolWindowVisible = [] { return true; };
    trigger("actionImgManage");
    EXPECT_FALSE(c->isImageManagerVisible());
    shellServices().toolWindowVisible = nullptr;

    struct Colour {
        const char* action;
        int profile;
        uint32_t background;
    };
    // Each row switches to another colour, so each step has something to change. The top byte is
    // masked out of the comparison because only the three colour bytes matter. The inner loop
    // checks that exactly the chosen action is marked.
    for (const Colour& k : {Colour{"actionWABlack", 2, 0x000000}, Colour{"actionWADarkGray", 1, 0x444444},
                            Colour{"actionWAWhite", 0, 0xFFFFFF}}) {
        trigger(k.action);
        EXPECT_EQ(orx::EditorColors::current_profile, k.profile) << k.action;
        EXPECT_EQ(orx::EditorColors::editor_background & 0xFFFFFF, k.background) << k.action;
        EXPECT_EQ(uint32_t(config.stitch.Background) & 0xFFFFFF, k.background) << k.action;
        for (const char* other : {"actionWAWhite", "actionWADarkGray", "actionWABlack"})
            EXPECT_EQ(action(other)->isChecked(), std::string(other) == k.action) << k.action << " " << other;
    }
}

TEST_F(MenuActions, PicturePropertiesShowTheDocksFocusedRowElseTheCurrentImage)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    c->showImageManager();
    settle();
    ASSERT_EQ(doc(c)->currentIndex(), 0);
    // Row 2 has the focus in the first round, so picture 2 is shown although picture 0 is current.
    // With -1 no row has it, and the current picture 0 is used.
    for (int focus : {2, -1}) {
        c->imageManager()->setFocus(focus);
        orx::PanoImage* shown = nullptr;
        whenModal([&shown](QWidget* w) {
            // If some other dialog opened, shown stays null and the comparison fails, while the
            // close below still ends the modal loop.
            if (auto* d = qobject_cast<PicInfoDialog*>(w))
                shown = d->image;
            w->close();
        });
        trigger("actionImageProperties");
        EXPECT_EQ(shown, doc(c)->image(focus < 0 ? 0 : focus)) << focus;
    }
}

TEST_F(MenuActions, DockSelectionReachesTheStripAndTheStripsReachesTheDock)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    c->showImageManager();
    settle();
    ImageManageWidget* dock = c->imageManager();
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->imageTree->topLevelItemCount(), 3);
    // Selecting in the dock sets the flag in the document. The other direction follows: selecting
    // picture 0 in the strip has to clear row 2 as well as mark row 0.
    dock->imageTree->setItemSelected(dock->imageTree->topLevelItem(2), true);
    EXPECT_TRUE(doc(c)->image(2)->selected);
    EXPECT_FALSE(doc(c)->image(0)->selected);
    std::vector<int> first = {0};
    c->selectImages(first);
    EXPECT_TRUE(dock->imageTree->isItemSelected(dock->imageTree->topLevelItem(0)));
    EXPECT_FALSE(dock->imageTree->isItemSelected(dock->imageTree->topLevelItem(2)));
    // The dock's context menu carries the main window's actions.
    QList<QAction*> menu = dock->contextMenu()->actions();
    EXPECT_TRUE(menu.contains(action("actionImgSelectAll")));
    EXPECT_TRUE(menu.contains(action("actionOpenContainingFolder")));
    EXPECT_TRUE(dock->toolBar()->actions().contains(action("actionRemoveSelectedImages")));
    // The toolbar shows inside the dock, not in a window of its own.
    EXPECT_FALSE(dock->toolBar()->parentWidget()->isWindow());
    EXPECT_TRUE(dock->toolBar()->isVisible());
    // Its close button takes it out of the window.
    dock->close();
    settle();
    EXPECT_FALSE(c->isImageManagerVisible());
}

TEST_F(MenuActions, ImportedAndDroppedImagesReachTheDock)
{
    MDIChildWin* c = project(2);
    ASSERT_NE(c, nullptr);
    c->showImageManager();
    settle();
    ASSERT_EQ(c->imageManager()->imageTree->topLevelItemCount(), 2);
    const std::string added = (dir.path() / "added.jpg").string();
    ASSERT_TRUE(orx::test::writeJpeg(added, 320, 200, {}, 7));
    // Replaces the file dialog and returns one existing picture, so the import runs through
    // without a window to operate.
    VOpenDialogEx::chooser() = [&](const QString&, const QString&, const QString&, QString*, bool) {
        return QStringList{QString::fromStdString(added)};
    };
    trigger("actionImportImages2");
    EXPECT_EQ(doc(c)->imageCount(), 3);
    EXPECT_EQ(c->imageManager()->imageTree->topLevelItemCount(), 3);
    const std::string dropped = (dir.path() / "dropped.jpg").string();
    ASSERT_TRUE(orx::test::writeJpeg(dropped, 320, 200, {}, 8));
    QList<QUrl> urls{QUrl::fromLocalFile(QString::fromStdString(dropped))};
    c->DropFiles(&urls);
    settle();
    EXPECT_EQ(c->imageManager()->imageTree->topLevelItemCount(), 4);
    // Row and document have to agree on the object, not only on the count. The dropped picture is
    // appended, so both hold it at index 3.
    EXPECT_EQ(c->imageManager()->imageTree->topLevelItem(3)->data(0, Qt::UserRole).value<void*>(),
              static_cast<void*>(doc(c)->image(3)));
}

TEST_F(MenuActions, ScaleOpensTheSizeDialogAndResizesTheRenderedPanorama)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    orx::PanoramaBase* d = doc(c);
    // Without a rendered panorama nothing opens.
    bool opened = false;
    whenModal([&](QWidget* m) {
        opened = true;
        m->close();
    });
    trigger("actionScalePano");
    EXPECT_FALSE(opened);
    // The first driver saw no dialog and is still waiting. It would otherwise close the size
    // dialog opened further down before the second driver could fill it in.
    dropModalDrivers();
    auto* result = new orx::PanoImage(1000, 500, orx::PT_BGRA8);
    result->dpi = 100;
    // The previous result is deleted before its pointer is overwritten, since nothing else would
    // release it. From then on the new image belongs to the document, and the test must not delete
    // it.
    delete (d->*ResultSlot::member());
    d->*ResultSlot::member() = result;
    d->setStatus(12);
    int shownWidth = 0;
    whenModal([&](QWidget* m) {
        auto* dialog = qobject_cast<SizeDialog*>(m);
        if (!dialog)
        {
            m->close();
            return;
        }
        shownWidth = dialog->pixelXEdit->value();
        // With the ratio locked, setting the width to 50 percent takes the height along: 1000 by
        // 500 becomes 500 by 250. The 150 dpi go into the image and also into the default for
        // later ones.
        dialog->ratioBox->setChecked(true);
        dialog->prozXEdit->setValue(50);
        dialog->dpiEdit->setValue(150);
        dialog->on_buttonBox_accepted();
    });
    trigger("actionScalePano");
    EXPECT_EQ(shownWidth, 1000);
    ASSERT_NE(d->resultImage(), nullptr);
    EXPECT_EQ(d->resultImage()->width, 500);
    EXPECT_EQ(d->resultImage()->height, 250);
    EXPECT_EQ(d->resultImage()->dpi, 150);
    EXPECT_EQ(config.stitch.DefaultDPI, 150);
}

TEST_F(MenuActions, CtrlWBelongsToTurningRightAndNotToTheProjectWindowsClose)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W);
    EXPECT_TRUE(action("actionRotate90")->shortcuts().contains(ctrlW));
    std::vector<QString> holders;
    // Searches all descendants, not just the form's own actions, because Qt treats a shortcut held
    // by two enabled actions in one window as ambiguous and triggers neither.
    for (QAction* a : window->findChildren<QAction*>())
        if (a->shortcuts().contains(ctrlW))
            holders.push_back(a->objectName());
    // The system menu of an MDI sub-window has a Close entry to which Qt gives the standard close
    // shortcut, which can be Ctrl+W. It is looked through separately because it belongs to the
    // project window.
    if (QMenu* m = c->systemMenu())
        for (QAction* a : m->actions())
            if (a->shortcuts().contains(ctrlW))
                holders.push_back(QStringLiteral("system menu: ") + a->text());
    EXPECT_EQ(holders, (std::vector<QString>{QStringLiteral("actionRotate90")}));
}

TEST_F(MenuActions, ARightClickOnTheStripOpensTheSourceImagesMenu)
{
    MDIChildWin* c = project();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->contextMenuEnabled());
    // Calls the handler directly with a local and a global position. The local one tells where on
    // the strip the click fell, the global one where a menu can open.
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10), c->mapToGlobal(QPoint(10, 10)));
    c->canvasContextMenuEvent(&e);
    EXPECT_TRUE(e.isAccepted());
    EXPECT_TRUE(window->ui.menuInputImages->isVisible());
    // Hidden again so that the visibility check at the end can only be about the second click.
    window->ui.menuInputImages->hide();
    c->document()->setEditMode(3);
    c->EditMode(3);
    QContextMenuEvent e2(QContextMenuEvent::Mouse, QPoint(10, 10), c->mapToGlobal(QPoint(10, 10)));
    c->canvasContextMenuEvent(&e2);
    // A Qt event starts out accepted, so this shows that the handler gave the click back
    // explicitly in edit mode 3 instead of opening the menu.
    EXPECT_FALSE(e2.isAccepted());
    EXPECT_FALSE(window->ui.menuInputImages->isVisible());
}

} // namespace
