// Saving what the user keeps: the rendered panorama as an image file (with
// the document's XMP description, its working colour profile and, when
// KeepExif is on, the first photograph's EXIF data with the project's GPS
// position), and the project as a project file. Every failed write is
// reported with one message and changes nothing of the document.

#include "app/dialogs/progress.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "core/project/project_file.h"
#include "io/color_management.h"
#include "io/image_io.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

orx::PanoramaBase* documentOf(MDIChildWin* win)
{
    auto* d = win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
    return d ? d->panorama() : nullptr;
}

QString fromW(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

// The folder part of a path with a trailing "/", empty when it has none.
QString folderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

// The file-name part without the text after its last dot (and that dot).
QString baseNameOf(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

void saveFailed(QWidget* parent, const std::string& cause = {})
{
    QString text = OrravixQT::tr("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!");
    if (!cause.empty())
        text += QStringLiteral("\n") + QString::fromLocal8Bit(cause.c_str());
    ShellMessageBox::critical(parent, text, OrravixQT::tr("Fehler!"));
}

const QString kProjectFilter = QStringLiteral("Panorama Projekt (*.oxp);;Alle Dateien (*.*)");

} // namespace

std::wstring OrravixQT::SuggestNameFromSource(orx::PanoramaBase* doc)
{
    if (!doc || doc->imageCount() < 1)
        return {};
    return (baseNameOf(QString::fromStdString(doc->image(0)->fileName)) + QStringLiteral("_pano")).toStdWString();
}

void OrravixQT::FormatLimitMessage()
{
    if (!config.FormatsMessage || !shellServices().notificationBox)
        return;
    const bool ticked = shellServices().notificationBox(
        PanoMain, tr("Hinweis"),
        tr("Das Panoramabild überschreitet die Maximalgröße für einige Bildformate!\n"
           "Daher stehen nicht alle Formate für die Ausgabe zur Verfügung."));
    config.FormatsMessage = ticked ? 0 : 1;
}

void OrravixQT::on_actionSaveAsImage_triggered()
{
    if (QApplication::activeModalWidget())
        return;
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = documentOf(win);
    orx::PanoImage* result = doc ? doc->resultImage() : nullptr;
    ImageSaveBox* box = shellServices().imageSaveBox ? shellServices().imageSaveBox() : nullptr;
    if (!result || !box || !Formats)
        return;
    if (Formats->checkForLimitedOutputFormats(result))
        FormatLimitMessage();
    const QString projectPath = fromW(doc->name());
    const QString projectFolder = folderOf(projectPath);
    box->SetFileName(baseNameOf(projectPath).toStdWString());
    Formats->SetupSaveFilter(result);
    const int proposed = doc->proposeSaveFormatID(result->bytesPerPixel == 8);
    box->SetFilterIndex(Formats->saveIndex(result, proposed));
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    const std::wstring start = config.UseImportAsExportDir ? config.ImportDir : config.SaveImgDir;
    QDir::setCurrent(fromW(start));
    box->SetInitialDir(start);
    if (config.SuggestNameFromSrc && projectFolder.isEmpty())
        box->SetFileName(SuggestNameFromSource(doc));
    // The GPS position goes into the record before the box opens, so the
    // record keeps it also when the user cancels.
    orx::ExifInfo* exif = nullptr;
    if (config.KeepExif && doc->imageCount() > 0) {
        exif = doc->image(0)->exif;
        if (exif)
            doc->location().insertGPSData(exif);
    }
    if (box->Execute()) {
        const QString chosen = QDir::fromNativeSeparators(fromW(box->GetFileName()));
        config.SaveImgDir = QDir::toNativeSeparators(folderOf(chosen)).toStdWString();
        const int formatId = Formats->saveIndexToID(result, box->GetFilterIndex());
        const orx::_panoconfig& cfg = *doc->config();
        const bool spherical = doc->isMultiRow() ? cfg.multiRowProjection == 0 : cfg.spherical;
        const std::string xmp = doc->createXMPPanoProperties(config.PSphereXMP, spherical, result->width,
                                                             result->height, cfg.hfov, doc->minTilt(), doc->maxTilt(), 0);
        unsigned char* icc = nullptr;
        int iccLength = 0;
        if (doc->colorManagement())
            doc->colorManagement()->getMemoryInputProfile(&icc, &iccLength);
        const std::string path = chosen.toStdString();
        Formats->clearLastError();
        // A large image takes seconds to write: the format module reports its
        // rows to the progress window. It cannot stop a write half done, so
        // the window offers no Cancel.
        Progress::Show(0);
        const bool saved = Formats->save(result, exif, path.c_str(), formatId, xmp.c_str(), icc, iccLength);
        Progress::Close();
        if (saved) {
            doc->setSaveFormatId(formatId);
            // Only a project without its own file takes the image's name (as
            // the proposal for Save As); one with a file keeps saving there.
            if (!cfg.projectFlag)
                doc->setName((folderOf(chosen) + baseNameOf(chosen) + QStringLiteral(".oxp")).toStdWString());
        } else if (Formats->lastError().empty()) {
            // The registry tells the user of a failed write itself; one
            // failure, one message.
            saveFailed(this);
        }
        win->RepaintPano();
    }
    QDir::setCurrent(cwd);
    win->UpdateTitle();
}

bool OrravixQT::saveProjectAs(MDIChildWin* win)
{
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc || doc->imageCount() < 1)
        return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString cwd = QDir::toNativeSeparators(QDir::currentPath());
    const QString projectPath = fromW(doc->name());
    const QString projectFolder = folderOf(projectPath);
    const QString start = !projectFolder.isEmpty() ? projectFolder
                          : config.UseImportAsExportDir ? fromW(config.ImportDir)
                                                        : fromW(config.SaveProjDir);
    QDir::setCurrent(start);
    QString proposed = projectPath;
    if (config.SuggestNameFromSrc && projectFolder.isEmpty())
        proposed = start + fromW(SuggestNameFromSource(doc));
    const auto& choose = shellServices().chooseProjectFile;
    QString chosen = choose ? choose(this, tr("Projekt speichern..."), proposed, kProjectFilter)
                            : QFileDialog::getSaveFileName(this, tr("Projekt speichern..."), proposed, kProjectFilter);
    bool written = false;
    if (!chosen.isEmpty()) {
        chosen = QDir::toNativeSeparators(chosen);
        if (QFileInfo(chosen).suffix().isEmpty())
            chosen += QStringLiteral(".oxp");
        const std::string path = chosen.toStdString();
        written = orx::ProjectFile::saveProject(path.c_str(), doc) != 0;
        if (written) {
            doc->setName(chosen.toStdWString());
            config.SaveProjDir = folderOf(QDir::fromNativeSeparators(chosen)).toStdWString();
        } else {
            saveFailed(this, orx::ProjectFile::lastSaveError());
        }
    }
    QDir::setCurrent(cwd);
    win->UpdateTitle();
    QApplication::restoreOverrideCursor();
    return written;
}

bool OrravixQT::saveProject(MDIChildWin* win)
{
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc)
        return false;
    if (!doc->config()->projectFlag)
        return saveProjectAs(win);
    const std::string path = QString::fromStdWString(doc->name()).toStdString();
    if (orx::ProjectFile::saveProject(path.c_str(), doc))
        return true;
    saveFailed(this, orx::ProjectFile::lastSaveError());
    return false;
}

void OrravixQT::on_actionSaveProject_triggered()
{
    if (!QApplication::activeModalWidget() && activeChild())
        saveProject(activeChild());
}

void OrravixQT::on_actionSaveProjectAs_triggered()
{
    if (!QApplication::activeModalWidget() && activeChild())
        saveProjectAs(activeChild());
}
