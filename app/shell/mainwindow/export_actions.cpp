// The ways out of a rendered panorama besides saving it as one image: its
// layers as a multipage TIFF, a numbered TIFF series or a layered Photoshop
// file, the viewer package, a print, and the effects applied to the result.

#include "app/dialogs/print_poster_dialog.h"
#include "app/dialogs/progress.h"
#include "app/dialogs/save_dialogs.h"
#include "app/shell/app_events.h"
#include "app/shell/host/config.h"
#include "app/shell/mainwindow/orravix_qt.h"
#include "app/shell/mainwindow/shell_services.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/panorama_document.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/document/export_layers.h"
#include "io/effects_host.h"
#include "io/image_io.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <new>

namespace {

// The slots below pass these values to layeredExport as a plain int.
enum LayeredExport { MultipageTiff, TiffSeries, PhotoshopLayers };

// Null for no window or for a window that holds another kind of document.
orx::PanoramaBase* documentOf(MDIChildWin* win)
{
    auto* d = win ? dynamic_cast<PanoramaDocument*>(win->document()) : nullptr;
    return d ? d->panorama() : nullptr;
}

// The window's document when it holds a rendered result and no modal
// dialog is open; else null.
orx::PanoramaBase* renderedDocumentOf(MDIChildWin* win)
{
    if (QApplication::activeModalWidget())
        return nullptr;
    orx::PanoramaBase* doc = documentOf(win);
    return doc && doc->resultImage() ? doc : nullptr;
}

// The path without the extension of its file's name (a dot in a folder
// name is not one).
QString withoutExtension(const QString& path)
{
    // In "/a.b/pano" the last dot stands before the last slash, so the path comes back whole;
    // "/a/pano.tif" gives "/a/pano". Without a dot, -1 is never greater than the slash position
    // and nothing is cut.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    return dot > slash ? path.left(dot) : path;
}

// Keeps the trailing slash: "/a/pano" gives "/a/". A bare name gives an empty string, which
// layeredExport reads as a document without a folder. Only forward slashes count, so native paths
// must be converted first.
QString folderOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

} // namespace

std::wstring ExtractFileName(std::wstring path)
{
    return QFileInfo(QString::fromStdWString(path)).fileName().toStdWString();
}

// Estimates the file from 4 bytes per pixel and layer, doubled for 16 bit, and compares it with 2
// GB. Ten layers of 8000 x 4000 have 128,000,000 bytes each: as TIFF that makes 1.344e9 with the 5
// percent surcharge, which fits, but 2.688e9 in 16 bit, which does not. The PSD estimate counts
// one layer more and a surcharge of 20 percent.
bool OrravixQT::layeredFileFits(int layers, int width, int height, bool psd, bool sixteenBit)
{
    // Computed in double, since the product of large int sizes could overflow.
    const double a = double(width) * double(height) * 4.0;
    double estimate = psd ? (double(layers) + 1.0) * a * 1.2 : double(layers) * a * 1.05;
    if (sixteenBit)
        estimate *= 2.0;
    return estimate <= 2147483648.0;
}

// True means the export may go on. False comes either without a word, for a null document, or
// after the user has been told to choose the TIFF series instead.
bool OrravixQT::checkPSD_TIFF_Limit(orx::PanoramaBase* doc, bool psd)
{
    if (!doc)
        return false;
    const int layers = doc->renderLayerCount();
    const orx::PanoImage* result = doc->resultImage();
    // The rendered image's size counts when there is one; otherwise the document's panorama size
    // stands in for it.
    const int width = result ? result->width : doc->panoWidth();
    const int height = result ? result->height : doc->panoHeight();
    if (layeredFileFits(layers, width, height, psd, doc->is16BitMode()))
        return true;
    const QString text =
        psd ? tr("Die Größe der Datei überschreitet möglicherweise die Maximalgröße von 2 GB für herkömmliche "
                 "PSD-Dateien!\nGeben Sie als Alternative dieses Panorama als Folge von TIFF-Dateien aus.")
            : tr("Die Größe der Datei überschreitet möglicherweise die Maximalgröße von 2 GB für herkömmliche "
                 "TIFF-Dateien!\nGeben Sie als Alternative dieses Panorama als Folge von TIFF-Dateien aus.");
    ShellMessageBox::critical(this, text, tr("Hinweis"));
    return false;
}

// Shared course of the three layered exports: check the size, prepare the save dialog, write with
// the exporter that fits the kind. The kind selects the title, the filter and the format id
// together, so a new kind needs an entry in each of these choices.
void OrravixQT::layeredExport(int kind)
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = renderedDocumentOf(win);
    if (!doc || !SaveLayerDialog || !Formats || doc->imageCount() < 1)
        return;
    // The series is exempt from the limit because its layers are spread over several files; it is
    // also what the warning offers as the way out.
    if (kind != TiffSeries && !checkPSD_TIFF_Limit(doc, kind == PhotoshopLayers))
        return;
    const QString base = withoutExtension(QString::fromStdWString(doc->name()));
    const std::wstring& title = kind == PhotoshopLayers ? strpmain18 : kind == TiffSeries ? strpmain19 : strpmain20;
    const std::wstring& filter = kind == PhotoshopLayers ? strpmain21 : kind == TiffSeries ? strpmain22 : strpmain23;
    SaveLayerDialog->SetFileName(base.toStdWString());
    SaveLayerDialog->SetTitle(title);
    SaveLayerDialog->SetFilter(filter);
    SaveLayerDialog->SetFilterIndex(0);
    VSaveLayerDialog::formatFilterIndex = kind == PhotoshopLayers ? Formats->psdId : Formats->tiffId;

    // The working directory belongs to the whole process. It is changed for the dialog and put
    // back at the end, whether the user saves or cancels.
    const QString cwd = QDir::currentPath();
    const QString baseFolder = folderOf(base);
    // A document with a folder in its name opens the dialog there; one without falls back to the
    // folder of the last layered export.
    const QString folder = baseFolder.isEmpty() ? QString::fromStdWString(config.SaveLayerDir) : baseFolder;
    if (!folder.isEmpty())
        QDir::setCurrent(folder);
    SaveLayerDialog->SetInitialDir(folder.toStdWString());
    // Replaces the name set above, but only for a document without a folder, so a saved project
    // keeps its own name as the suggestion.
    if (config.SuggestNameFromSrc && baseFolder.isEmpty())
        SaveLayerDialog->SetFileName(SuggestNameFromSource(doc));

    if (SaveLayerDialog->Execute()) {
        // Converted to forward slashes because folderOf looks for no other separator.
        const QString chosen = QDir::fromNativeSeparators(QString::fromStdWString(SaveLayerDialog->GetFileName()));
        config.SaveLayerDir = folderOf(chosen).toStdWString();
        // The export opens the progress window through the host's slots;
        // closing it is the shell's.
        orx::ExportLayers::closeProgress = [] { Progress::Close(); };
        auto* exporter = new orx::ExportLayers(doc);
        // The error text is tested after the write. A message left from an earlier failure would
        // otherwise suppress the one below.
        Formats->clearLastError();
        bool written;
        // The series takes a wide string, the other two take UTF-8 bytes. The temporary byte array
        // lives until the call returns, which is long enough for its pointer.
        if (kind == TiffSeries)
            written = exporter->exportAsMultiTIFFs(chosen.toStdWString());
        else if (kind == PhotoshopLayers)
            written = exporter->exportAsPSD(chosen.toUtf8().constData());
        else
            written = exporter->exportAsMultilayerTIFF(chosen.toUtf8().constData());
        // A failed write has been told by the registry already; a layer that
        // could not be rendered has not.
        if (!written && Formats->lastError().empty())
            ShellMessageBox::critical(this, tr("Fehler beim Speichern! Datenträger voll oder schreibgeschützt!"),
                                      tr("Fehler!"));
        delete exporter;
        win->RepaintPano();
    }
    QDir::setCurrent(cwd);
}

void OrravixQT::on_actionExportMultipageTIFF_triggered() { layeredExport(MultipageTiff); }
void OrravixQT::on_actionExportTIFFSeries_triggered() { layeredExport(TiffSeries); }
void OrravixQT::on_action_exportPSDLayers_triggered() { layeredExport(PhotoshopLayers); }
void OrravixQT::on_actionSaveAsScreensaver_triggered() {}

// Nothing happens unless a rendered result exists and no modal dialog is open, so the named action
// can count on both.
void OrravixQT::on_actionSaveAsFlash_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = renderedDocumentOf(win);
    if (!doc)
        return;
    // The viewer package is written by the viewer-export glue, reached as a
    // named action; without it there is nothing to run.
    if (shellServices().action)
        shellServices().action(*this, "actionSaveAsFlash");
    win->RepaintPano();
}

void OrravixQT::on_actionPrintPanorama_triggered()
{
    MDIChildWin* win = activeChild();
    orx::PanoramaBase* doc = renderedDocumentOf(win);
    if (!doc)
        return;
    // Without colour management all three values stay empty and the dialog is given no profile and
    // no transform.
    unsigned char* icc = nullptr;
    int iccLength = 0;
    void* transform = nullptr;
    if (orx::ColorManagement* cm = doc->colorManagement()) {
        cm->getMemoryInputProfile(&icc, &iccLength);
        transform = cm->getDisplayTransform();
    }
    auto* dialog = new PrintPosterDialog(this, doc->resultImage(), 2, transform, icc, iccLength);
    try {
        dialog->exec();
    } catch (...) {
        // A failed print leaves the panorama as it is.
    }
    delete dialog;
    win->RepaintPano();
}

// One slot serves all effect entries: the number stored in the sending action tells which effect
// is meant. Called directly, without a sending action, it does nothing.
void OrravixQT::effect_triggered()
{
    MDIChildWin* win = activeChild();
    auto* action = qobject_cast<QAction*>(sender());
    orx::PanoramaBase* doc = documentOf(win);
    if (!doc || !action || !FX)
        return;
    const int effect = action->data().toInt();
    // An effect that reports no parameters ends here, as does one whose parameter step below
    // returns anything but 1. In both cases the image and the modified mark stay as they were.
    if (!FX->HasParameters(effect))
        return;
    orx::PanoImage* result = doc->resultImage();
    if (!result)
        return;
    _PICINFOQT info;
    // Clears the whole record, so fields not filled below reach the effect as zero.
    std::memset(&info, 0, sizeof info);
    info.height = result->height;
    info.width = result->width;
    info.owner = this;
    // The region's right and bottom edges are the image's full width and height, and its other
    // fields stay zero.
    info.regionRight = result->width;
    info.regionBottom = result->height;
    // 8 bytes per pixel, four channels of two bytes, mark a 16-bit image.
    info.sixteenBit = result->bytesPerPixel == 8 ? 1 : 0;
    // The source image goes into a global and the line callback into the record. Both must be set
    // before Parameters runs.
    effectimg_line_img = result;
    info.srcLine = effectimg_get_line;
    info.document = doc;
    if (FX->Parameters(effect, &info) != 1)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Progress::Show(0);
    Progress::setStatusMsg(tr("Filter anwenden").toStdWString().c_str());
    bool applied = false;
    try {
        applied = FX->applyFilter(doc, result, effect);
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like a filter that reports failure, so both end in the
        // same message.
        applied = false;
    }
    // The document counts as changed only when the filter succeeded.
    if (applied)
        doc->setModified(true);
    // The progress window and the wait cursor go before the message box, which the user has to
    // answer with a normal pointer.
    Progress::Close();
    QApplication::restoreOverrideCursor();
    if (!applied)
        ShellMessageBox::critical(this, tr("Nicht genügend Arbeitsspeicher oder der Filter ist fehlgeschlagen."),
                                  tr("Fehler!"));
    win->RepaintPano();
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack;
    // postEvent would need one from the heap.
    QEvent refresh(static_cast<QEvent::Type>(AppEvent::OverviewRefresh));
    QCoreApplication::sendEvent(this, &refresh);
}
