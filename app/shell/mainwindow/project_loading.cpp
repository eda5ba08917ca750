// Opening a project file: the loader behind "Projekt öffnen...", the
// command line and the system's open requests, and the question for the
// folder of a source image that has moved.

#include "app/shell/mainwindow/project_windows_binding.h"

#include "app/dialogs/progress.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/shell_hooks.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/preview/display_props.h"
#include "core/preview/preview_renderer.h"
#include "core/preview/tooltip_window.h"
#include "core/project/project_file.h"
#include "core/sourceimage/pano_image.h"

#include <QApplication>
#include <QChildEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTabWidget>

#include <cstring>
#include <sys/stat.h>

namespace {

// Keeps the trailing separator: "a/b/c.x" gives "a/b/" in native form. A bare file name gives an
// empty string, which callers read as "no folder" and leave their setting alone.
QString folderOf(const QString& path)
{
    const QString p = QDir::fromNativeSeparators(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : QDir::toNativeSeparators(p.left(slash + 1));
}

// The message of a failed load; empty for the codes that end silently.
QString loadFailureText(int code, const QString& path)
{
    switch (code) {
    case orx::kLoadCannotOpen:
        // Only a file that is not there is "not found".
        return QFileInfo::exists(path) ? OrravixQT::tr("Datei %1 kann nicht gelesen werden!").arg(path)
                                       : OrravixQT::tr("Datei %1 nicht gefunden!").arg(path);
    case orx::kLoadNotAProject:
        return OrravixQT::tr("Kein gültiges Panorama-Projekt!");
    case orx::kLoadDamaged:
        return OrravixQT::tr("Fehlerhaftes Panorama-Projekt!");
    case orx::kLoadImageSizeChanged:
        return OrravixQT::tr("Die Größe eines oder mehrerer Einzelbilder stimmt nicht mehr mit der "
                             "ursprünglichen Größe überein!");
    // Among others, kLoadImagesFailed, the starting value in loadProjectFile, and
    // kLoadImageMissing, left when the user names no other folder, end here without a message.
    default:
        return QString();
    }
}

// The view tab a freshly opened multi-row project starts on. The view pages
// come with the controls' state, which a new window has without them.
void showMultiRowTab(OrravixQT& window, MDIChildWin* c, orx::PanoramaBase* doc)
{
    QTabWidget* tabs = c->tabWidget();
    if (!tabs)
        return;
    // Up to status 5 the first tab is taken. Setting the index signals nothing when that tab is
    // already current, so the handler is called directly as well.
    if (doc->getStatus() <= 5) {
        tabs->setCurrentIndex(0);
        c->mainControlChanged(0);
        return;
    }
    window.UpdateControls(false);
    const auto modeOf = [tabs](int t) { return MDIChildWin::displayModeOfPage(tabs, t); };
    // Stays -1 without a page of mode 2, which rules out the switch below; with several such pages
    // the last one wins.
    int flat = -1;
    for (int t = 0; t < tabs->count(); ++t)
        if (modeOf(t) == 2)
            flat = t;
    // A rendered project holds no working pixels for the single images; its
    // result, a flat picture, is on the 2D page as after its render.
    const int shown = modeOf(tabs->currentIndex());
    const bool rendered = doc->getStatus() >= 12 && doc->resultImage();
    // A page of mode 1 or 2 is kept, except that a rendered project must be on mode 2. At status 7
    // a mode 1 page stays; at status 12 with a result it gives way to the flat page.
    if (flat >= 0 && ((shown != 1 && shown != 2) || (rendered && shown != 2))) {
        tabs->setCurrentIndex(flat);
        c->mainControlChanged(flat);
    }
    // The current page is read anew, since the switch above may have changed it.
    if (modeOf(tabs->currentIndex()) == 2)
        c->ZoomFullView();
}

// Puts a loaded project on screen and records its folders. The window and the document must not be
// null, which the caller's success test ensures. The general steps run first; a multi-row project
// then overrides the edit mode and the tab they left behind.
void openedWell(OrravixQT& window, MDIChildWin* c, orx::PanoramaBase* doc, const QString& path, int level,
                bool takePath)
{
    // A cancelled load keeps what was read but not the file's path, so that
    // Save asks for a name instead of overwriting the project with less.
    if (takePath)
        doc->setName(path.toStdWString());
    if (c->displayProps())
        c->displayProps()->UpdateScrollBars();
    // Other values of the setting leave the zoom as the load left it.
    if (config.ZoomMode == 2)
        c->ZoomFullHeight();
    else if (config.ZoomMode == 1)
        c->ZoomFullView();
    auto* wrapped = dynamic_cast<PanoramaDocument*>(c->document());
    // A level of 2 or more opens in edit mode 0, with 0 as the document's second argument; level 0
    // or 1 opens in mode 1 with -1. The document is switched before its window.
    const int mode = level > 1 ? 0 : 1;
    if (wrapped)
        wrapped->EditMode(mode, mode == 0 ? 0 : -1);
    c->EditMode(mode);
    config.LoadProjDir = folderOf(path).toStdWString();
    // The next import starts in the folder of the first source image, else in the project's own
    // folder. If neither path has a folder part, the earlier setting survives.
    QString importFolder;
    if (doc->fullsizeImageCount() > 0 && doc->fullsizeImage(0))
        importFolder = folderOf(QString::fromStdString(doc->fullsizeImage(0)->fileName));
    if (importFolder.isEmpty())
        importFolder = folderOf(path);
    if (!importFolder.isEmpty())
        config.ImportDir = importFolder.toStdWString();
    if (c->displayProps())
        c->displayProps()->UpdateScrollBars();
    c->UpdateTitle();
    c->RepaintPano();
    QEvent refresh{static_cast<QEvent::Type>(AppEvent::OverviewRefresh)};
    // Delivered at once rather than queued, so the event may live on the stack.
    QCoreApplication::sendEvent(&window, &refresh);
    // Mode 3 is the multi-row panorama. It goes to edit mode 0 whatever the level said, and the
    // renderer is invalidated before the tab is chosen and the view painted again.
    if (doc->getPanoMode() == 3) {
        if (c->displayProps())
            c->displayProps()->UpdateScrollBars();
        c->UpdateTitle();
        c->EditMode(0);
        if (c->renderer())
            c->renderer()->setInvalid();
        showMultiRowTab(window, c, doc);
        c->RepaintPano();
    }
}

} // namespace

// The question for a photograph the load could not take: what is at its
// place, when something is (a folder, a FIFO, a file that cannot be read).
QString alternativePathQuestion(const std::string& name)
{
    const QString path = QString::fromStdString(name);
    struct stat st {};
    // The call follows symbolic links, so a link whose target is gone counts as not found, and a
    // link to a folder is reported as a folder.
    if (::stat(name.c_str(), &st) != 0)
        return OrravixQT::tr("Ein im Panorama enthaltenes Bild wurde nicht mehr an seinem ursprünglichen "
                             "Speicherort gefunden: %1\nSollen die Bilder in einem anderen Verzeichnis "
                             "gesucht werden?")
            .arg(path);
    if (S_ISDIR(st.st_mode))
        return OrravixQT::tr("An der Stelle eines im Panorama enthaltenen Bildes steht ein Ordner: %1\nSollen die "
                             "Bilder in einem anderen Verzeichnis gesucht werden?")
            .arg(path);
    if (!S_ISREG(st.st_mode))
        return OrravixQT::tr("An der Stelle eines im Panorama enthaltenen Bildes steht keine gewöhnliche Datei, "
                             "sondern eine Pipe, ein Gerät oder ein Socket: %1\nSollen die Bilder in einem "
                             "anderen Verzeichnis gesucht werden?")
            .arg(path);
    // What remains is a regular file that exists but could not be taken by the load.
    return OrravixQT::tr("Ein im Panorama enthaltenes Bild kann nicht gelesen werden: %1\nSollen die Bilder in "
                         "einem anderen Verzeichnis gesucht werden?")
        .arg(path);
}

// An empty result means giving up: no question hook is set, the answer was not yes, or the folder
// dialog was cancelled. The loader then stops retrying.
std::wstring askAlternativePath(const std::string& missingName)
{
    const QString text = alternativePathQuestion(missingName);
    const auto& ask = orx::hostHooks().messageBoxQuestion;
    if (!ask || ask(text.toStdWString(), std::wstring()) != orx::kAnswerYes)
        return {};
    const QString title = OrravixQT::tr("Ordner auswählen:");
    const auto& choose = shellServices().chooseFolder;
    const QString folder = choose ? choose(shellMainWindow(), title)
                                  : QFileDialog::getExistingDirectory(shellMainWindow(), title, QDir::currentPath(),
                                                                      QFileDialog::ShowDirsOnly);
    return folder.isEmpty() ? std::wstring() : QDir::toNativeSeparators(folder).toStdWString();
}

// Makes the project window first and loads into its document, asking for another folder as long as
// an image is missing. Both outcomes meet at the end, where cursor, progress window and working
// directory are put back. True is also returned for a cancelled load that got far enough to keep.
bool loadProjectFile(OrravixQT& window, const std::wstring& widePath, bool fromWizard)
{
    ShellServices& s = shellServices();
    const QString path = QString::fromStdWString(widePath);
    const std::string file = path.toStdString();
    // Counted for failed loads too; the number ends up in the name of a replacement project below.
    ++window.projectCounter;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Type = 1;
    Progress::Show(1);
    Progress::setTitle(OrravixQT::tr("Projekt laden..."));
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    // The working directory belongs to the whole process, so it is moved for the load and restored
    // at the end. A path without a folder part leaves it where it is.
    if (const QString folder = folderOf(path); !folder.isEmpty())
        QDir::setCurrent(folder);

    const int kind = orx::ProjectFile::isMultirow(file.c_str()) ? 2 : 0;
    auto* c = qobject_cast<MDIChildWin*>(s.createProjectWindow ? s.createProjectWindow(window, L"", kind) : nullptr);
    orx::PanoramaBase* doc = c && c->document() ? c->document()->panorama() : nullptr;
    // This code stands if no window or document could be made; the load then fails without a
    // message.
    int code = orx::kLoadImagesFailed, level = 0;
    if (doc) {
        c->firstInit();
        if (doc->getPanoMode() == 3)
            c->setDisplayType(2);
        std::string alternative;
        for (;;) {
            // Other projects without images are closed before each attempt. The new window has no
            // images yet either, so it must be exempt. The service returns a fresh list, so
            // closing windows does not disturb the walk.
            if (s.projectWindows)
                for (QWidget* w : s.projectWindows()) {
                    auto* other = qobject_cast<MDIChildWin*>(w);
                    orx::PanoramaBase* od = other && other->document() ? other->document()->panorama() : nullptr;
                    if (other && other != c && od && od->imageCount() == 0) {
                        od->setModified(false);
                        other->close();
                    }
                }
            char missing[orx::kProjectPathBufferSize] = {};
            // The first attempt passes no alternative folder; later ones pass the folder the user
            // chose last. The name buffer starts zeroed on each attempt.
            code = orx::ProjectFile::loadProject(file.c_str(), doc, &level, missing,
                                                 alternative.empty() ? nullptr : alternative.c_str());
            if (code != orx::kLoadImageMissing)
                break;
            // The progress is read before the window closes for the question and is put back
            // afterwards, so the bar does not restart at zero.
            int done = 0, total = 0;
            Progress::getProgress(&done, &total);
            Progress::Close();
            const std::wstring folder = askAlternativePath(missing);
            Progress::Type = 1;
            Progress::Show(1);
            Progress::setTitle(OrravixQT::tr("Projekt laden..."));
            Progress::setProgress(done, total);
            // Leaves the code at kLoadImageMissing, so the load counts as failed below.
            if (folder.empty())
                break;
            alternative = QString::fromStdWString(folder).toStdString();
        }
    }
    // A cancelled load is kept if the document reached status 1; at status 0 it is treated like a
    // failure.
    const bool ok = doc && (code == orx::kLoadOk || (code == orx::kLoadCancelled && doc->getStatus() >= 1));
    if (ok) {
        openedWell(window, c, doc, path, level, code == orx::kLoadOk);
    } else {
        const QString text = loadFailureText(code, path);
        if (!text.isEmpty())
            Progress::MessageBoxCritical(text.toStdWString().c_str(),
                                         OrravixQT::tr("Projekt öffnen").toStdWString().c_str());
        Progress::Close();
        if (doc)
            doc->setModified(false);
        if (c && fromWizard) {
            // The window stays open and travels in the event as its child, so the wizard can go on
            // with it once control is back in the event loop.
            QCoreApplication::postEvent(&window,
                                        new QChildEvent(static_cast<QEvent::Type>(AppEvent::ProjectWizard), c));
        } else if (c) {
            // The window was made for this file alone: no unnamed window stays.
            // When it is the only one, it stays as the new project the program
            // would open in its place, named as one.
            bool others = false;
            // Hidden windows do not count as others; with none but hidden ones left, this window
            // stays.
            if (s.projectWindows)
                for (QWidget* w : s.projectWindows())
                    others = others || (w != c && w->isVisible());
            if (others) {
                c->close();
            } else if (doc) {
                // With the counter at 3 the project is called "Neues Panorama 3".
                doc->setName((OrravixQT::tr("Neues Panorama ") + QString::number(window.projectCounter)).toStdWString());
                c->UpdateTitle();
            }
        }
    }
    Progress::Close();
    // Pops the wait cursor set at the start; override cursors stack, so each set needs one
    // restore.
    QApplication::restoreOverrideCursor();
    window.UpdateControls(false);
    QDir::setCurrent(cwd);
    return ok;
}
