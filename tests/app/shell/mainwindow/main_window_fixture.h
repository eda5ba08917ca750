#pragma once
// A real main window with the project windows bound into it, offscreen:
// settings file and own folder in a temporary folder, message boxes
// answered by the test, file dialogs created and released, the project
// file chooser cancelled.
#include "app/dialogs/open_dialogs.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/project_windows_binding.h"
#include "app/shell/mainwindow/toolbox_binding.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "io/image_io.h"
#include "tests/core/document/doc_fixtures.h"
#include "tests/support/temp_dir.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orx::test {

class MainWindowFixture : public ::testing::Test {
protected:
    struct Box {
        ShellMessageBox::Kind kind;
        QString text;
        QString title;
    };

    // Runs after the settings and hooks are reset, before the window is built.
    virtual void prepare() {}

    void SetUp() override
    {
        OrravixQT::setSettingsFile(dir.path().wstring() + L"/Orravix.INI");
        OwnFilesDir = dir.path().wstring() + L"/";
        config = orx::_CONFIG();
        orx::hostHooks() = {};
        initPanoInterface();
        shellServices() = {};
        connectToolWindow();
        connectProjectWindowServices(shellServices());
        // A project window closed with "save" asks for a file: cancelled here,
        // never the platform's dialog.
        shellServices().chooseProjectFile = [](QWidget*, const QString&, const QString&, const QString&) {
            return QString();
        };
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind kind, QWidget*, const QString& text,
                                             const QString& title) {
            boxes.push_back({kind, text, title});
            return boxAnswer;
        });
        prepare();
        window = std::make_unique<OrravixQT>();
        window->resize(1000, 700);
        window->show();
        shellServices().createFileDialogs(*window);
        settle();
    }
    void TearDown() override
    {
        VOpenDialogEx::chooser() = savedChooser;
        window.reset();
        settle();
        shellServices().releaseFileDialogs();
        shellServices() = {};
        MDIChildWin::mainWindowHooks() = {};
        ShellMessageBox::setResponder({});
        OrravixQT::setSettingsFile({});
        if (reportingRegistry) {
            delete Formats;
            Formats = nullptr;
        }
    }

    // The format registry as the program binds it: a failed save is told
    // through a message box (recorded in `boxes`). Dropped at the end of the
    // test, so that later tests get a silent one again.
    void useReportingRegistry()
    {
        reportingRegistry = true;
        ASSERT_TRUE(orx::test::bindReportingFormats([](const std::wstring& title, const std::wstring& text) {
            ShellMessageBox::critical(nullptr, QString::fromStdWString(text), QString::fromStdWString(title));
        }));
    }

    static void settle()
    {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    std::vector<QWidget*> windows() { return shellServices().projectWindows(); }
    static orx::PanoramaBase* panorama(QWidget* w)
    {
        auto* c = qobject_cast<MDIChildWin*>(w);
        auto* doc = c ? dynamic_cast<PanoramaDocument*>(c->document()) : nullptr;
        return doc ? doc->panorama() : nullptr;
    }

    TempDir dir;
    std::unique_ptr<OrravixQT> window;
    std::vector<Box> boxes;
    int boxAnswer = 1024; // what every message box answers
    VOpenDialogEx::Chooser savedChooser = VOpenDialogEx::chooser();
    bool reportingRegistry = false;
};

} // namespace orx::test
