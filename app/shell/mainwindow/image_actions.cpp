// The "Einzelbilder" menu: turning, free rotation, order, removal, the
// originals, the containing folder and the picture information.

#include "app/dialogs/progress.h"
#include "app/shell/host/config.h"
#include "app/shell/host/pano_interface.h"
#include "app/shell/mainwindow/menu_actions.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/image_manage_widget.h"
#include "app/window/mdi_child_win.h"
#include "app/window/rotate_dialog.h"
#include "app/window/window_hooks.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "platform/system/file_reveal.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr double kPi = 3.14159265358979323846;

orx::PanoramaBase* docOf(MDIChildWin* c)
{
    return c && c->document() ? c->document()->panorama() : nullptr;
}

// With 3 images the indexes 0 to 2 pass, while -1 and 3 do not. A null document fails too, so
// callers can use the index right after this test.
bool validCurrent(orx::PanoramaBase* d)
{
    return d && d->currentIndex() >= 0 && d->currentIndex() < d->imageCount();
}

// Wait cursor and the progress window without Cancel around `work`.
template <class F>
void busy(F work)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    work();
    Progress::Close();
    QApplication::restoreOverrideCursor();
}

// Passed as a callback to the image rotation; it does nothing while no interface or progress
// function is set.
void progress(int done, int total)
{
    if (orx::PanoInterface && orx::PanoInterface->setProgress)
        orx::PanoInterface->setProgress(done, total);
}

void rotateFixed(OrravixQT& window, MDIChildWin* c, int degrees)
{
    orx::PanoramaBase* d = docOf(c);
    if (!d)
        return;
    // The flag is true as soon as at least one image is selected.
    busy([&] { c->rotate(degrees, d->SelCount() > 0); });
    refreshProjectWindow(window, c);
}

void rotateFree(OrravixQT& window, MDIChildWin* c)
{
    // Checked before the dialog opens, so the user is not asked for an angle when there is no
    // image to turn.
    if (!validCurrent(docOf(c)))
        return;
    RotateDialog dialog(&window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // A ticked box that is disabled does not count.
    const bool crop = dialog.cropBox->isEnabled() && dialog.cropBox->isChecked();
    // The image list may have changed while the dialog was open.
    orx::PanoramaBase* d = docOf(activeProjectWindow() == c ? c : nullptr);
    if (!validCurrent(d))
        return;
    const int index = d->currentIndex();
    orx::PanoImage* image = d->image(index);
    // There can be fewer thumbnails than images; the image is then turned without one.
    orx::PanoImage* thumb = index < d->thumbnailImageCount() ? d->thumbnail(index) : nullptr;
    // The dialog works in degrees, the rotation in radians: 90 becomes about 1.5708.
    const double angle = dialog.Degree() * kPi / 180.0;
    busy([&] {
        // A mask is not turned with its image: the image loses it.
        if (image->maskEnabled()) {
            image->clear_mask();
            image->setMask(nullptr);
            image->setMaskEnabled(false);
        }
        image->rotate(crop, angle, progress, true);
        // The thumbnail gets the same angle and crop, so that it keeps matching its image. It has
        // no progress callback, which leaves the bar to the large image.
        if (thumb)
            thumb->rotate(crop, angle, nullptr, false);
    });
    d->setModified(true);
    refreshProjectWindow(window, c);
    // Only the row of the turned image needs an update, as order and number of images are
    // unchanged.
    c->updateImgManagerItem(index);
}

// Reloads the photographs from their files. In status 1 each source is checked first, and the
// first one that is missing or unreadable ends the call before anything has been changed.
void restoreOriginals(OrravixQT& window, MDIChildWin* c)
{
    orx::PanoramaBase* d = docOf(c);
    if (!d)
        return;
    // The document keeps its images when a source cannot be read again;
    // the user learns which one.
    if (d->getStatus() == 1)
        for (const orx::PanoImage* p : *d->getImages()) {
            const QFileInfo source(QString::fromStdString(p->fileName));
            if (!source.isFile() || !source.isReadable()) {
                ShellMessageBox::critical(&window,
                                          OrravixQT::tr("Datei %1 nicht gefunden!")
                                              .arg(QDir::toNativeSeparators(source.filePath())),
                                          OrravixQT::tr("Fehler"));
                return;
            }
        }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    // Reloading clears the document's project-file switch, yet the same
    // photographs still belong to that file: the title and Save keep it.
    const bool fromFile = d->config()->projectFlag;
    // The project switch has to be saved before this call and put back after it, as done on the
    // lines around it.
    d->ReloadOriginals();
    d->config()->projectFlag = fromFile;
    Progress::Close();
    window.CheckZoom();
    c->rearrangeImageManagerItems();
    // Every photograph is a new object, possibly at an old one's address,
    // which the rows are matched by: each row is built again.
    c->updateImgManagerItems(false);
    // The refresh comes after the rows are rebuilt, and the wait cursor stays until both are done.
    refreshProjectWindow(window, c);
    QApplication::restoreOverrideCursor();
}

void openContainingFolder(MDIChildWin* c)
{
    orx::PanoramaBase* d = docOf(c);
    if (!validCurrent(d))
        return;
    // An empty path means there is no file to show, and the call ends without a message.
    const QString path = QString::fromStdWString(GetImageFilePath(d, d->currentIndex()));
    if (path.isEmpty())
        return;
    const QString native = QDir::toNativeSeparators(path);
    // Reports at once only when there is no function to call or it returns false; a later failure
    // comes through the callback set in revealFile.
    if (!revealFile() || !revealFile()(native))
        tellOpenerFailure(native, orx::platform::kOpenerMissing);
}

// The picture information of the dock's row, else (before status 9) of the
// current image; from status 9 without a dock row the panorama information.
// False: the dialog that shows it is not connected here.
bool imageProperties(OrravixQT& window, MDIChildWin* c, bool fromDock)
{
    orx::PanoramaBase* d = docOf(c);
    if (!d)
        return true;
    const InformationDialogs& dialogs = informationDialogs();
    int index = fromDock && c->imageManager() ? c->imageManager()->getFocus() : -1;
    // From the dock, status 9 with row 2 focused shows picture 2, and status 9 without a focused
    // row shows the panorama. From elsewhere the status alone decides.
    const bool panorama = fromDock ? d->getStatus() >= 9 && index < 0 : d->getStatus() > 8;
    if (panorama) {
        if (!dialogs.panoramaInfo)
            return false;
        dialogs.panoramaInfo(window, c);
        return true;
    }
    // Reached without a dock row only before status 9, where the current image takes its place. If
    // that is not a valid index either, the action counts as done with nothing shown.
    if (index < 0)
        index = d->currentIndex();
    if (index < 0 || index >= d->imageCount())
        return true;
    if (!dialogs.pictureInfo)
        return false;
    dialogs.pictureInfo(window, c, index);
    return true;
}

// Returns true for an action that belongs here, even when no window is open and nothing happens.
// False leaves it to other handlers.
bool imageAction(OrravixQT& window, std::string_view a)
{
    MDIChildWin* c = activeProjectWindow();
    if (a == "actionRotate90" || a == "actionRotate180" || a == "actionRotate270") {
        if (c)
            rotateFixed(window, c, a == "actionRotate90" ? 90 : a == "actionRotate180" ? 180 : 270);
        return true;
    }
    if (a == "actionRotateArb") {
        if (c)
            rotateFree(window, c);
        return true;
    }
    if (a == "actionReverseOrder") {
        orx::PanoramaBase* d = docOf(c);
        // A single selected image has no order to reverse. With none selected the whole list is
        // reversed, with two or more only the selection.
        if (!d || d->SelCount() == 1)
            return true;
        c->reverseOrder(d->SelCount() > 0);
        refreshProjectWindow(window, c);
        return true;
    }
    if (a == "actionMoveLeft" || a == "actionMoveRight") {
        if (docOf(c)) {
            if (a == "actionMoveLeft")
                c->moveLeft();
            else
                c->moveRight();
        }
        return true;
    }
    if (a == "actionRemoveSelectedImages") {
        if (docOf(c))
            c->deleteSelected();
        return true;
    }
    if (a == "actionRestoreOriginals") {
        if (c)
            restoreOriginals(window, c);
        return true;
    }
    if (a == "actionOpenContainingFolder") {
        openContainingFolder(c);
        return true;
    }
    // The first name asks for the dock's row, the second for the current image or the panorama.
    // Without a window both count as handled.
    if (a == "actionImageProperties" || a == "actionImageProperties2")
        return !c || imageProperties(window, c, a == "actionImageProperties");
    return false;
}

} // namespace

// Hands out a reference to one shared function, so that the way of showing a file can be replaced
// by assignment. Callers therefore test it for being empty before they call it.
std::function<bool(const QString&)>& revealFile()
{
    static std::function<bool(const QString&)> reveal = [](const QString& path) {
        // The inner callback holds its own copy of the path, since it may run after the outer call
        // has returned and its argument is gone.
        return orx::platform::revealInFileManager(path, [path](int code) {
            if (code != 0)
                tellOpenerFailure(path, code);
        });
    };
    return reveal;
}

// Same scheme as revealFile, for opening a document itself instead of the folder it lies in. The
// start-up result is the return value, the later exit code goes to the callback.
std::function<bool(const QString&)>& openDocument()
{
    static std::function<bool(const QString&)> open = [](const QString& path) {
        return orx::platform::openWithDesktop(path, [path](int code) {
            if (code != 0)
                tellOpenerFailure(path, code);
        });
    };
    return open;
}

// Code 2 reads as a file not found, code 3 and kOpenerMissing as no program for it, and other
// codes get a general message. Callers skip code 0, which means success and would end up in the
// general message here.
void tellOpenerFailure(const QString& nativePath, int code)
{
    QString text;
    if (code == 2)
        text = OrravixQT::tr("Datei %1 nicht gefunden!").arg(nativePath);
    else if (code == orx::platform::kOpenerMissing || code == 3)
        text = OrravixQT::tr("Für %1 ist kein Programm zum Anzeigen eingerichtet.").arg(nativePath);
    else
        text = OrravixQT::tr("%1 konnte nicht angezeigt werden.").arg(nativePath);
    Progress::MessageBoxCritical(text.toStdWString().c_str(), OrravixQT::tr("Fehler").toStdWString().c_str());
}

void connectImageActions(ShellServices& s)
{
    chainActions(s, imageAction);
}
