// The whole program from start to end, with its modules replaced by fakes.
#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/mainwindow/startup.h"
#include "app/shell/message_box.h"
#include "core/image/bmp_io.h"
#include "core/preview/preview_renderer.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileOpenEvent>
#include <QMenu>
#include <QTimer>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs the real orravixMain in this process with the entries of the shellServices() table swapped
// for lambdas. That table, config and hostHooks() are globals that outlive a test, so SetUp resets
// all three. A test changes the entries it cares about, calls run(), then checks the exit code,
// the recorded calls and the collected messages.
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before run(): the settings folder is derived from it, which keeps a test's
        // files inside its own temporary folder.
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path().string()));
        config = orx::_CONFIG();
        orx::hostHooks() = {};
        shellServices() = {};
        // Answers each message box at once and keeps its text, so a run needs no click and a test
        // can count the messages.
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind, QWidget*, const QString& text, const QString&) {
            messages.push_back(text);
            return 1024;
        });
        // No format or effects modules beside the test program.
        shellServices().bindFormats = [](OrravixQT&) { return std::wstring(); };
        shellServices().bindEffects = [](OrravixQT&, QMenu*) {};
        // Every run ends by closing its window once the event loop runs.
        shellServices().createFileDialogs = [](OrravixQT& w) {
            // A zero timer fires only when the event loop runs, so the window closes after
            // start-up and not in the middle of it. With the window as context object, the timer
            // is dropped if the window is destroyed first.
            QTimer::singleShot(0, &w, [&w] { w.close(); });
        };
    }
    void TearDown() override
    {
        shellServices() = {};
        // The responder captures this fixture, so it must not outlive the test.
        ShellMessageBox::setResponder({});
    }
    int run(std::vector<std::string> args)
    {
        // The program name goes in before any pointer is taken, because inserting moves the
        // strings. run({project}) gives an argument count of 2; the closing null pointer is not
        // counted.
        args.insert(args.begin(), "orravixqt");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        return orravixMain(int(args.size()), argv.data());
    }
    std::filesystem::path settingsFile() const { return dir.path() / "Orravix2" / "Orravix.INIq"; }

    orx::test::TempDir dir;
    std::vector<QString> messages;
};

TEST_F(Program, StartsAndEndsInOrder)
{
    std::vector<std::string> order;
    ShellServices& s = shellServices();
    s.initColourManagement = [&] { order.push_back("cms"); };
    s.initRegistrationConfig = [&] { order.push_back("registration"); };
    s.loadCameraDatabase = [&](const std::string& factory, const std::string& user) {
        order.push_back("camdb");
        EXPECT_EQ(user, AppDataDirC + "camdb.dat");
        // The factory folder depends on the installation, so only the last nine characters, the
        // file name, are compared.
        EXPECT_EQ(factory.substr(factory.size() - 9), "camdb.dat");
    };
    s.startDiskStream = [&](const std::string& temp) {
        order.push_back("diskstream");
        // This run's own folder inside pano_temp.
        const std::string run = "pano_temp/run-" + std::to_string(::getpid()) + "-";
        EXPECT_NE(temp.find(run), std::string::npos) << temp;
        // Exactly seven characters follow the process number and its dash: six that set this run
        // apart and the closing slash checked below.
        EXPECT_EQ(temp.size(), temp.find(run) + run.size() + 7) << temp;
        EXPECT_EQ(temp.back(), '/');
    };
    // The start-up event opens the first project; the run ends there.
    s.createFileDialogs = nullptr;
    s.createProjectWindow = [&](OrravixQT& w, const std::wstring&, int) -> QWidget* {
        order.push_back("first project");
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        return nullptr;
    };
    // The release order is no plain mirror of the start: the camera database goes before the disk
    // stream, although it was loaded first. Colour management comes up first and goes down last.
    s.releaseCameraDatabase = [&] { order.push_back("release camdb"); };
    s.stopDiskStream = [&] { order.push_back("stop diskstream"); };
    s.exitColourManagement = [&] { order.push_back("cms exit"); };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(order, (std::vector<std::string>{"cms", "registration", "camdb", "diskstream", "first project",
                                               "release camdb", "stop diskstream", "cms exit"}));
    EXPECT_TRUE(std::filesystem::exists(settingsFile()));
    EXPECT_EQ(AppDataDir, dir.path().wstring() + L"/Orravix2/");
    // The global window pointer must be cleared again by the time orravixMain returns.
    EXPECT_EQ(PanoMain, nullptr);
    EXPECT_TRUE(messages.empty());
    // The static tables include the project file's thumbnail renderer.
    EXPECT_EQ(orx::ProjectFile::thumbRenderer, &orx::PreviewRenderer::renderThumb);
}

TEST_F(Program, AFailedTemporaryImageWriteIsToldToTheUser)
{
    // A stitch on a full temporary disk fails in the BMP writers; without
    // their message it would fail without a word.
    ShellServices& s = shellServices();
    s.createFileDialogs = nullptr;
    bool written = true;
    std::vector<size_t> told;
    s.createProjectWindow = [&](OrravixQT& w, const std::wstring&, int) -> QWidget* {
        orx::PanoImage image(4, 4, orx::PT_BGRA8);
        // Writes to /dev/full fail on Linux with "no space left". The save stands left of the &&,
        // so it still runs once written is false; written would stay true only if every save
        // succeeded.
        const auto fail = [&] { written = orx::BmpIO::saveAsRGBBMP(&image, "/dev/full", false) && written; };
        fail(); // no progress window
        told.push_back(messages.size());
        // One stage, one file an image: told once under its progress window.
        Progress::Show(0);
        fail();
        fail();
        fail();
        Progress::Close();
        // Three failures under one progress window add a single message, so the count goes from 1
        // to 2. Opening the window again allows one more, which gives 3.
        told.push_back(messages.size());
        Progress::Show(0); // the next run is told again
        fail();
        Progress::Close();
        told.push_back(messages.size());
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        return nullptr;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_FALSE(written);
    EXPECT_EQ(told, (std::vector<size_t>{1, 2, 3}));
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("Fehler beim Speichern!"))) << messages[0].toStdString();
}

TEST_F(Program, NextStartReadsWhatTheLastOneWrote)
{
    shellServices().createFileDialogs = [](OrravixQT& w) {
        // Changed while the program is running, so it reaches the file only if the run saves its
        // settings after this point.
        config.SaveImgDir = L"/saved/here/";
        QTimer::singleShot(0, &w, [&w] { w.close(); });
    };
    ASSERT_EQ(run({}), 0);
    // Back to defaults in memory, so the value seen in the second run can only have come from the
    // settings file.
    config = orx::_CONFIG();
    std::wstring seen;
    shellServices().createFileDialogs = [&](OrravixQT& w) {
        // Copied inside the hook, because that shows the settings were already read when the file
        // dialogs are created.
        seen = config.SaveImgDir;
        QTimer::singleShot(0, &w, [&w] { w.close(); });
    };
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(seen, L"/saved/here/");
}

TEST_F(Program, ProjectOnTheCommandLinePostsNoStartUpEvent)
{
    const std::string project = dir.file("trip.oxp");
    ASSERT_TRUE(orx::test::writeFile(project, "OXPF\x1f"));
    std::vector<std::wstring> loaded;
    int created = 0;
    // Only the loading is replaced here. The fixture's createFileDialogs stays in place, and its
    // timer ends the run.
    shellServices().loadProject = [&](OrravixQT&, const std::wstring& path, bool) {
        loaded.push_back(path);
        return true;
    };
    shellServices().createProjectWindow = [&](OrravixQT&, const std::wstring&, int) {
        ++created;
        return nullptr;
    };
    EXPECT_EQ(run({project}), 0);
    EXPECT_EQ(loaded, (std::vector<std::wstring>{QString::fromStdString(project).toStdWString()}));
    EXPECT_EQ(created, 0);
}

TEST_F(Program, MissingFormatModulesGiveAMessageAndAnExitCode)
{
    bool commandLine = false;
    // A non-empty text from bindFormats means failure: it is shown to the user, and the run ends
    // with kExitNoFormats before the project on the command line is loaded.
    shellServices().bindFormats = [](OrravixQT&) {
        return std::wstring(L"Die Formatmodule fehlen: kein Ordner io beim Programm");
    };
    shellServices().loadProject = [&](OrravixQT&, const std::wstring&, bool) {
        commandLine = true;
        return true;
    };
    const std::string project = dir.file("trip.oxp");
    ASSERT_TRUE(orx::test::writeFile(project, "OXPF"));
    EXPECT_EQ(run({project}), kExitNoFormats);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("io"));
    EXPECT_FALSE(commandLine);
}

TEST_F(Program, DesktopOpenRequestLoadsTheProject)
{
    std::vector<std::wstring> loaded;
    // Starts as true, so the last check also fails if loadProject is never called.
    bool startingUpAtLoad = true;
    shellServices().createFileDialogs = [](OrravixQT&) {
        // The event is only queued here and is delivered once the event loop runs; the queue takes
        // ownership of it. This replacement does not close the window, so ending the run is left
        // to loadProject.
        QCoreApplication::postEvent(qApp, new QFileOpenEvent(QStringLiteral("/projects/trip.oxp")));
    };
    shellServices().loadProject = [&](OrravixQT& w, const std::wstring& path, bool) {
        loaded.push_back(path);
        startingUpAtLoad = w.startingUp;
        QTimer::singleShot(0, &w, [&w] { w.close(); });
        return true;
    };
    EXPECT_EQ(run({}), 0);
    EXPECT_EQ(loaded, (std::vector<std::wstring>{L"/projects/trip.oxp"}));
    EXPECT_FALSE(startingUpAtLoad);
}

TEST_F(Program, MissingEffectsModuleIsNamed)
{
    shellServices().bindEffects = nullptr; // the real host: no module beside the test program
    EXPECT_EQ(run({}), kExitNoEffects);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("liborxeffects.so")) << messages[0].toStdString();
}

TEST_F(Program, MissingFormatsFolderIsNamed)
{
    shellServices().bindFormats = nullptr; // the real registry: no folder io beside the test program
    EXPECT_EQ(run({}), kExitNoFormats);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("io/")) << messages[0].toStdString();
}

TEST_F(Program, BrokenFormatModuleIsNamed)
{
    // A module file that is no library, in the folder io beside the program.
    const std::filesystem::path io = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "io";
    const std::filesystem::path module = io / "orxformats.so";
    // Stops the test before it would overwrite, and later delete, a real module at this place.
    ASSERT_FALSE(std::filesystem::exists(module));
    std::filesystem::create_directories(io);
    ASSERT_TRUE(orx::test::writeFile(module.string(), "not a module"));
    shellServices().bindFormats = nullptr;
    const int code = run({});
    // Removed before the checks, since a failed ASSERT leaves the test at once. A leftover file
    // would trip the existence check above in the next run.
    std::filesystem::remove(module);
    EXPECT_EQ(code, kExitNoFormats);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].contains("JPEG Image")) << messages[0].toStdString();
}

} // namespace
