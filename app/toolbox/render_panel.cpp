// The crop and render panel (edit mode 7 with subtype 2) and the Ok button
// that ends the step the tool window drives: the lens step of a stitch, the
// crop of a one-image project, hotspot editing and the final render.

#include "app/toolbox/toolbox_dialog.h"

#include "app/dialogs/progress.h"
#include "app/dialogs/save_dialogs.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "app/window/project_document.h"
#include "app/window/window_hooks.h"
#include "core/image/local_number.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/base_mouse_handler.h"
#include "core/sourceimage/pano_image.h"
#include "core/preview/display_props.h"
#include "io/image_io.h"

#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QSignalBlocker>

// diskRenderOutput sets this just before a disk render so that SaveFlashProc, which gets no dialog
// argument, can find the dialog and its viewerTarget. It stays set afterwards; the destructor
// clears it if it points at the dialog being destroyed.
ToolboxDialog* CurOwner = nullptr;

namespace {

// The cast gives null for a null pointer as well as for another kind of document, so callers use
// the result both as the type test and as the access to the multi-row members.
orx::PanoramaMultiRow* asMultiRow(orx::PanoramaBase* doc) { return dynamic_cast<orx::PanoramaMultiRow*>(doc); }

void deactivateHandler(MDIChildWin* w)
{
    if (w && w->mouseHandler()) {
        orx::_trect r{};
        // The rectangle is a throwaway: Deactivate needs somewhere to write, and nothing here
        // reads it afterwards.
        w->mouseHandler()->Deactivate(&r);
    }
}

// The name without its extension and the dot before it.
std::wstring withoutExtension(const std::wstring& name)
{
    const size_t slash = name.find_last_of(L"/\\");
    const size_t dot = name.rfind(L'.');
    // A dot counts only after the last slash. "a/pano.tif" becomes "a/pano", but "a.b/pano" comes
    // back whole because its dot belongs to the folder.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return name;
    return name.substr(0, dot);
}

// Keeps the trailing separator, so "a/b.tif" gives "a/". A bare name gives an empty string, which
// renderSaveImgButtonClicked takes as the sign to use a folder from the settings.
std::wstring folderOf(const std::wstring& name)
{
    const size_t slash = name.find_last_of(L"/\\");
    return slash == std::wstring::npos ? std::wstring() : name.substr(0, slash + 1);
}

} // namespace

void ToolboxDialog::croppedSize(orx::PanoramaBase* doc, int* w, int* h)
{
    int width = 0, height = 0, border = 0;
    // The height reported here contains the border twice and is reduced by it below: height 1000
    // with border 20 gives 960. The width is passed on as it is.
    doc->CalcCroppedSize(&width, &height, &border, nullptr);
    *w = width;
    *h = height - 2 * border;
}

void ToolboxDialog::UpdateColorButton(QPushButton* button, QColor colour)
{
    QPixmap pm(21, 15);
    pm.fill(colour);
    QPainter p(&pm);
    p.setPen(QColor(48, 48, 48));
    p.drawLine(0, 0, 20, 0);
    p.drawLine(20, 0, 20, 14);
    p.drawLine(20, 14, 0, 14);
    p.drawLine(0, 14, 0, 0);
    // Ending the painter first finishes the drawing before the icon takes its copy of the pixmap.
    p.end();
    button->setIcon(QIcon(pm));
}

void ToolboxDialog::UpdateCropBar()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // The conversion cuts off, so a scale of 0.567 shows as 56 while the document keeps the finer
    // value.
    const int p = int(t.doc->config()->renderScale * 100.0);
    // Without the blockers, setValue would run the percent slots, which write v / 100 back and
    // would turn a scale of 0.567 into 0.56.
    const QSignalBlocker a(render.cropSizeBar), b(render.cropSizeEdit);
    render.cropSizeBar->setValue(p);
    render.cropSizeEdit->setValue(p);
}

void ToolboxDialog::UpdateCropWidthHeight()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    int w = 0, h = 0;
    croppedSize(t.doc, &w, &h);
    // The pixel fields are outputs here. If they sent their signals, renderSideEdited would take
    // the shown size as typed input and calculate a new scale from it.
    const QSignalBlocker a(render.pixelXEdit), b(render.pixelYEdit);
    render.pixelXEdit->setValue(w);
    render.pixelYEdit->setValue(h);
}

// Asks for the explicit hide flag and not for isVisible, which would also be false while the
// dialog or the panel around the group is not on screen.
bool ToolboxDialog::outputGroupShown() const { return !render.fileSaveBox->isHidden(); }

// Brings the size text, the limit note, the output group and the height of the dialog in line with
// the current scale. The output group has to be switched before the Ok button is decided, because
// outputGroupShown reads its state.
void ToolboxDialog::UpdateCropLabel()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::PanoramaBase* doc = t.doc;
    int w = 0, h = 0;
    croppedSize(doc, &w, &h);
    const double m = megapixels(w, h);
    const double s = getDpiScale(this);
    // The translated text is itself the format string, so a translation has to keep the %.2f
    // placeholder. The same goes for the two other formatted labels below.
    render.mpLabel->setText(orx::localDecimals(QString::asprintf(qPrintable(tr("Größe: %.2f Megapixel")), m)));
    const bool large = m > kMemoryRenderLimitMP;
    if (large)
        render.sizeInfoLabel->setText(QString::asprintf(
            qPrintable(tr("Hinweis: Größen über %d Megapixel können nur direkt als Bild auf Festplatte ausgegeben "
                          "werden!")),
            int(kMemoryRenderLimitMP)));
    render.sizeInfoLabel->setVisible(large);
    render.fileSaveBox->setVisible(large);
    const int P = doc->getPanoMode();
    bool done = false;
    if (P == orx::kPanoDocument) {
        render.cropFovInfo->hide();
        // 16777215 is Qt's largest widget size; setting it lifts an earlier height limit so that
        // the dialog can grow.
        setMaximumHeight(16777215);
        renderPanel->setMinimumHeight(int(364 * s));
        renderPanel->resize(renderPanel->width(), int(364 * s));
    } else {
        render.cropFovInfo->show();
        double across = 0, up = 0;
        // A multi-row document gives the angles straight from its crop section, so 0 to 360 and
        // -90 to 90 show as 360 x 180. The other kinds run CalcFOV first and then read hfov and
        // the tilt limits.
        if (auto* mr = asMultiRow(doc)) {
            across = mr->cropSection().yawMax - mr->cropSection().yawMin;
            up = mr->cropSection().pitchMax - mr->cropSection().pitchMin;
        } else {
            doc->CalcFOV();
            across = doc->config()->hfov;
            up = doc->maxTilt() - doc->minTilt();
        }
        render.cropFovInfo->setText(
            orx::localDecimals(QString::asprintf(qPrintable(tr("Sichtfeld: %.1f° x %.1f°")), across, up)));
        if (outputGroupShown()) {
            // The group is shown above the memory limit, where the result goes straight to disk.
            // Ok therefore needs an image file or a viewer file before it can be pressed.
            OkButton->setEnabled(!imageTarget.empty() || !viewerTarget.empty());
            setMaximumHeight(16777215);
            adjustSize();
            done = true;
        } else {
            OkButton->setEnabled(true);
            setMaximumHeight(16777215);
            // The multi-row panel has two more rows and needs more height: at a scale of 1.5 it
            // gets 663 pixels, the other kinds 546.
            const int minH = int((P == orx::kPanoMultiRow ? 442 : 364) * s);
            renderPanel->setMinimumHeight(minH);
            renderPanel->resize(renderPanel->width(), minH);
        }
    }
    if (done)
        return;
    render.fileSaveBox->adjustSize();
    adjustSize();
    render.fileSaveBox->adjustSize();
    adjustSize();
}

// One side of the output size typed in pixels: the render scale follows (at
// most 1), and the other side shows what that scale gives.
void ToolboxDialog::renderSideEdited(int v, bool width)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    QSpinBox* edited = width ? render.pixelXEdit : render.pixelYEdit;
    QSpinBox* other = width ? render.pixelYEdit : render.pixelXEdit;
    orx::_panoconfig* c = t.doc->config();
    // With the scale at 1, croppedSize gives the full side, and the typed value becomes a fraction
    // of it: 2000 typed for a full width of 8000 gives 0.25.
    c->renderScale = 1.0;
    int W = 0, H = 0;
    croppedSize(t.doc, &W, &H);
    const int full = width ? W : H;
    // Guards the division below when the crop has no extent on this side.
    if (full <= 0)
        return;
    double s = double(v) / full;
    if (s > 1.0) {
        // A value above the full size is put back to the full size. The blocker keeps this
        // correction from entering the same slot again.
        const QSignalBlocker b(edited);
        edited->setValue(full);
        s = 1.0;
    }
    c->renderScale = s;
    int w = 0, h = 0;
    croppedSize(t.doc, &w, &h);
    {
        const QSignalBlocker b(other);
        other->setValue(width ? h : w);
    }
    // Both calls read the new renderScale, so they come after it is stored. UpdateCropWidthHeight
    // is not used here because it would also rewrite the field the user is typing in.
    UpdateCropBar();
    UpdateCropLabel();
}

void ToolboxDialog::pixelXEditValueChanged(int v) { renderSideEdited(v, true); }

void ToolboxDialog::pixelYEditValueChanged(int v) { renderSideEdited(v, false); }

void ToolboxDialog::cropSizeEditValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    {
        // The slider follows silently; otherwise its own slot would run and repeat the whole
        // update. cropSizeBarValueChanged does the same in the other direction.
        const QSignalBlocker b(render.cropSizeBar);
        render.cropSizeBar->setValue(v);
    }
    t.doc->config()->renderScale = v / 100.0;
    UpdateCropLabel();
    UpdateCropWidthHeight();
}

void ToolboxDialog::cropSizeBarValueChanged(int v)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    {
        const QSignalBlocker b(render.cropSizeEdit);
        render.cropSizeEdit->setValue(v);
    }
    t.doc->config()->renderScale = v / 100.0;
    UpdateCropLabel();
    UpdateCropWidthHeight();
}

// Decides between a fresh crop and the crop of the last render, then carries the resulting scale
// into the slider, the fields and the labels.
void ToolboxDialog::InitCropSize(bool force)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::PanoramaBase* doc = t.doc;
    orx::_panoconfig* c = doc->config();
    // The crop of the last render is still in the document when nothing
    // changed the alignment since; only a new or forced crop is proposed.
    if (force || !doc->wasRenderedBefore() || doc->alignChanged()) {
        c->renderScale = doc->proposeCropScale();
        if (auto* mr = asMultiRow(doc))
            mr->setSphericalDisplay(1);
        c->multiRowProjection = 0;
    } else if (auto* mr = asMultiRow(doc)) {
        mr->cropSection() = mr->lastRenderedSection();
        // The two flags run opposite ways: multiRowProjection 0 stands for the spherical display,
        // which setSphericalDisplay takes as 1.
        mr->setSphericalDisplay(c->multiRowProjection == 0 ? 1 : 0);
    }
    const int p = int(c->renderScale * 100.0);
    render.cropSizeBar->setValue(p);
    // setValue sends a signal only when the value changes, so the slot is called directly to
    // refresh the labels even if the slider already stands at p. It also stores the scale in whole
    // percent: 0.567 becomes 0.56.
    cropSizeBarValueChanged(p);
}

// Loads the panel from the document's settings. Apart from the crop and its scale, changes made in
// the panel go back to the settings when the Ok button is handled, so both places must agree on
// what each box index means.
void ToolboxDialog::initRenderBox(bool force)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    InitCropSize(force);
    orx::PanoramaBase* doc = t.doc;
    orx::_panoconfig* c = doc->config();
    auto* mr = asMultiRow(doc);
    bool sixteen = doc->is16BitMode();
    if (mr) {
        // A multi-row document is judged by its first full-size image: more than 4 bytes per pixel
        // counts as 16 bit, and a missing image counts as 8 bit.
        orx::PanoImage* first = doc->fullsizeImage(0);
        sixteen = first && first->bytesPerPixel > 4;
    }
    render.crop16BitBox->setEnabled(sixteen);
    if (sixteen)
        render.crop16BitBox->setChecked(true);
    else
        render.crop8BitBox->setChecked(true);
    render.interpolationBox->setCurrentIndex(c->bicubicCrop ? 1 : 0);
    // Before the first render there is no earlier choice to show, so the blend method is proposed.
    // After a render the stored choice is shown again.
    if (mr && !doc->wasRenderedBefore()) {
        render.blendMethodBox->setCurrentIndex(orx::firstRenderPlacesSeams(doc, config.stitch.AdaptiveMr) ? 1 : 0);
    } else {
        render.blendMethodBox->setCurrentIndex(c->adaptiveBlending ? 1 : 0);
    }
    render.completionBox->setCurrentIndex(c->cropCompletion == 2 ? 1 : 0);
    // The colour is edited in this copy. It reaches backgroundColour only when Ok is pressed with
    // the colour fill selected.
    completionColour = c->backgroundColour;
    UpdateColorButton(render.completionColorButton, QColor::fromRgb(QRgb(completionColour)));
    render.completionColorButton->setEnabled(render.completionBox->currentIndex() == 0);
}

void ToolboxDialog::cropProjectionBoxIndexChanged(int i)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    auto* mr = asMultiRow(t.doc);
    const int d = mr ? (mr->getSphericalDisplay() ? 1 : 0) : 0;
    // Box index 0 means spherical, and work is done only when the box and the display disagree.
    // When renderRefresh sets the box from the display, the two already agree and this slot has no
    // effect.
    if ((i == 0 && d == 0) || (i == 1 && d == 1)) {
        if (mr)
            mr->setSphericalDisplay(i == 0 ? 1 : 0);
        updateScrollBars(t);
        repaint(t);
        FormUpdate();
    }
}

void ToolboxDialog::cropSphereButtonClicked()
{
    const ToolboxTarget t = target();
    auto* mr = t ? asMultiRow(t.doc) : nullptr;
    if (!mr)
        return;
    // Yaw from 0 to 360 and pitch from -90 to 90 cover the full sphere.
    mr->cropSection() = orx::_map_section{0.0, 360.0, -90.0, 90.0};
    repaint(t);
    FormUpdate();
}

void ToolboxDialog::completionBoxIndexChanged(int i) { render.completionColorButton->setEnabled(i == 0); }

void ToolboxDialog::completionColorButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    // The mouse handler is ended before the modal dialog opens, so no drag in the project window
    // is left half done behind it.
    deactivateHandler(t.window);
    const QColor c = QColorDialog::getColor(QColor::fromRgb(QRgb(completionColour)), this);
    if (!c.isValid())
        return;
    // Packed as 0xRRGGBB without alpha: red 255, green 128 and blue 0 give 0xFF8000.
    completionColour = (c.red() << 16) | (c.green() << 8) | c.blue();
    UpdateColorButton(render.completionColorButton, c);
}

// Shows the rows that suit the kind of document, closes the gap the hidden rows leave, and then
// refreshes the values. The labels come after the layout because UpdateCropLabel also fits the
// panel and dialog heights.
void ToolboxDialog::renderRefresh(const ToolboxTarget& t, double s)
{
    orx::PanoramaBase* doc = t.doc;
    auto* mr = asMultiRow(doc);
    if (mr) {
        orx::PanoImage* first = doc->fullsizeImage(0);
        render.crop16BitBox->setEnabled(first && first->bytesPerPixel > 7);
        render.cropProjectionBox->setCurrentIndex(mr->getSphericalDisplay() ? 0 : 1);
        render.cropSphereButton->setVisible(mr->getSphericalDisplay());
    } else {
        render.crop16BitBox->setEnabled(doc->is16BitMode());
        render.cropSphereButton->hide();
    }
    render.crop8BitBox->show();
    render.crop16BitBox->show();
    for (QWidget* w : {static_cast<QWidget*>(render.cropProjectionLabel), static_cast<QWidget*>(render.cropProjectionBox),
                       static_cast<QWidget*>(render.blendMethodBox), static_cast<QWidget*>(render.blendMethodLabel)})
        w->setVisible(mr != nullptr);
    // The first number is the height of the options box, the other four are the y positions of the
    // widgets in moved, in the same order. Without the projection and blend rows each value is 78
    // smaller, for example 149 becomes 71.
    const int ys[] = {mr ? 237 : 159, mr ? 149 : 71, mr ? 169 : 91, mr ? 168 : 90, mr ? 200 : 122};
    render.cropOptionsBox->setFixedHeight(int(ys[0] * s));
    QWidget* moved[] = {render.inpaintLabel, render.completionBox, render.completionColorButton,
                        render.editSwitchButton};
    for (int k = 0; k < 4; ++k)
        moved[k]->move(moved[k]->x(), int(ys[k + 1] * s));
    UpdateCropBar();
    UpdateCropWidthHeight();
    render.imgFileName->setText(QString::fromStdWString(imageTarget));
    render.flashFileName->setText(QString::fromStdWString(viewerTarget));
    UpdateCropLabel();
    render.cropOptionsBox->adjustSize();
    renderPanel->adjustSize();
    adjustSize();
}

void ToolboxDialog::renderSaveImgButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t || !Formats || !SaveDialog)
        return;
    orx::PanoramaBase* doc = t.doc;
    const bool sixteen = !render.crop8BitBox->isChecked();
    if (Formats->checkForLimitedOutputFormats(doc, sixteen) && toolboxHooks().formatLimitMessage)
        toolboxHooks().formatLimitMessage();
    // The save dialog is shared, so its parent is borrowed for this call and put back on both
    // paths.
    QWidget* previousParent = SaveDialog->GetParent();
    SaveDialog->SetParent(this);
    std::wstring name = withoutExtension(doc->name());
    Formats->SetupSaveFilter(doc, sixteen);
    SaveDialog->SetFilterIndex(Formats->saveIndex(doc, doc->proposeSaveFormatID(sixteen)));
    const QString previousDir = QDir::currentPath();
    // The project's own folder comes first. A project name without a folder falls back to the
    // import or the image folder from the settings.
    std::wstring start = folderOf(doc->name());
    if (start.empty())
        start = config.UseImportAsExportDir ? config.ImportDir : config.SaveImgDir;
    if (!start.empty())
        QDir::setCurrent(QString::fromStdWString(start));
    SaveDialog->SetInitialDir(start);
    // A name from the source images is suggested only while the project name has no folder.
    if (config.SuggestNameFromSrc && folderOf(doc->name()).empty() && toolboxHooks().suggestNameFromSource)
        name = toolboxHooks().suggestNameFromSource(doc);
    SaveDialog->SetFileName(name);
    if (SaveDialog->Execute()) {
        SaveDialog->SetParent(previousParent);
        const std::wstring file = SaveDialog->GetFileName();
        const int id = Formats->saveIndexToID(doc, SaveDialog->GetFilterIndex(), sixteen);
        // When the drive cannot take the file, the message is shown and imageTarget and
        // imageFormatId keep their earlier values, so the two still belong together.
        if (Formats->getFileFormatName(id) == "Photoshop Large Document" && !Formats->checkForDriveCapacity(doc, file)) {
            ShellMessageBox::critical(this,
                                      tr("Das Ziellaufwerk unterstützt keine Dateien größer 2 Gigabyte und kann das "
                                         "zu speichernde Bild nicht aufnehmen!"),
                                      tr("Fehler!"));
        } else {
            config.SaveImgDir = QDir::toNativeSeparators(QFileInfo(QString::fromStdWString(file)).absolutePath())
                                    .toStdWString();
            imageTarget = file;
            imageFormatId = id;
        }
    }
    // The current directory belongs to the whole process, so it is restored whether or not a file
    // was chosen.
    QDir::setCurrent(previousDir);
    SaveDialog->SetParent(previousParent);
    FormUpdate();
}

void ToolboxDialog::renderSaveFlashButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    int w = 0, h = 0;
    croppedSize(t.doc, &w, &h);
    // The result replaces the earlier target even when it is empty, which then counts as no viewer
    // file.
    if (toolboxHooks().viewerExportDialog)
        viewerTarget = toolboxHooks().viewerExportDialog(t.doc, this, w, h);
    FormUpdate();
}

// Callback that diskRenderOutput hands to saveDiskRenderImgAndFlash. As a free function it cannot
// use the dialog's target(), so it finds the document in the same order: the hook first, then the
// active project window.
void SaveFlashProc(void* image, int kind)
{
    if (!CurOwner || CurOwner->viewerTarget.empty() || !toolboxHooks().viewerSaveImage)
        return;
    MDIChildWin* w = activeProjectWindow();
    orx::PanoramaBase* doc = toolboxHooks().target ? toolboxHooks().target().doc
                                                  : (w && w->document() ? w->document()->panorama() : nullptr);
    if (!doc)
        return;
    Progress::Show(1);
    toolboxHooks().viewerSaveImage(doc, image, kind);
    Progress::Close();
}

void ToolboxDialog::diskRenderOutput(int, int)
{
    const ToolboxTarget t = target();
    if (!t || (imageTarget.empty() && viewerTarget.empty()) || !Formats)
        return;
    orx::PanoramaBase* doc = t.doc;
    orx::ExifInfo* exif = config.KeepExif && doc->imageCount() > 0 ? doc->image(0)->exif : nullptr;
    const bool sixteen = !render.crop8BitBox->isChecked();
    // The depth may have been changed after the file was chosen, so the format is checked again
    // here and the save dialog is opened once more if it no longer fits.
    if (!Formats->isFormatQualified(imageFormatId, doc, sixteen)) {
        renderSaveImgButtonClicked();
        // A format that cannot hold the output would only fail after the long render.
        if (!Formats->isFormatQualified(imageFormatId, doc, sixteen))
            imageTarget.clear();
    }
    // Checked again because the image target may just have been cleared; a viewer file alone is
    // still enough to go on.
    if (imageTarget.empty() && viewerTarget.empty())
        return;
    Progress::Show(1);
    CurOwner = this;
    Formats->saveDiskRenderImgAndFlash(doc, exif, imageTarget, imageFormatId, SaveFlashProc);
    Progress::Close();
}

// Ends the current step. The edit mode 2 block runs first and is followed by the switch on the
// subtype, so both can act in one call; a normal end marks the document as modified and hides the
// dialog.
void ToolboxDialog::on_OkButton_clicked()
{
    const ToolboxTarget t = target();
    if (!t) {
        hide();
        return;
    }
    orx::PanoramaBase* doc = t.doc;
    orx::_panoconfig* c = doc->config();
    auto* mr = asMultiRow(doc);
    if (doc->editMode() == 2) {
        if (mr) {
            mr->setDetectionQuality(c->detectionLevel);
            c->autoOptimize = focal.badCPRemovalBox->isChecked();
        }
        if (doc->getStatus() < 2) {
            setEditModes(t, 0, 0);
            if (wizardPending) {
                // Cleared before the hook runs, so that the waiting stitch is started once.
                wizardPending = false;
                if (subtype == 4 && toolboxHooks().stitch360)
                    toolboxHooks().stitch360();
                else if (subtype == 1 && toolboxHooks().stitchPartial)
                    toolboxHooks().stitchPartial();
            } else {
                setEditModes(t, 1, doc->currentIndex());
            }
            if (toolboxHooks().updateControls)
                toolboxHooks().updateControls();
            repaint(t);
        } else {
            // A document that is already further along is set back to status 2 before the stitch
            // runs again with the new lens values.
            if (mr)
                doc->setStatus(2);
            setEditModes(t, 0, 0);
            if (toolboxHooks().stitchPartial)
                toolboxHooks().stitchPartial();
        }
    }
    switch (subtype) {
    case 5:
        deactivateHandler(t.window);
        if (doc->getStatus() != 0)
            setEditModes(t, 0, 0);
        repaint(t);
        break;
    case 3:
        Progress::Show(0);
        doc->SingleCrop(true, true, true);
        Progress::Close();
        if (doc->getStatus() != 0) {
            setEditModes(t, 0, 0);
            setEditModes(t, 1, doc->currentIndex());
        }
        updateScrollBars(t);
        if (t.window)
            t.window->UpdateTitle();
        repaint(t);
        if (toolboxHooks().updateControls)
            toolboxHooks().updateControls();
        break;
    case 2: {
        // The progress type is chosen before either path below opens the progress window.
        Progress::Type = mr ? 2 : 0;
        c->bicubicCrop = render.interpolationBox->currentIndex() != 0;
        config.stitch.BicubicCrop = c->bicubicCrop ? 1 : 0;
        // Adaptive blending stays off for a document that is itself a source panorama, whatever
        // the box shows.
        c->adaptiveBlending = render.blendMethodBox->currentIndex() == 1 && !doc->IsSrcPano();
        const int completion = render.completionBox->currentIndex();
        // Box index 0 is stored as 1, index 1 as 2, and an empty selection as 0. initRenderBox
        // reads the value back the same way, showing index 1 for 2 and index 0 otherwise.
        c->cropCompletion = completion == 0 ? 1 : completion == 1 ? 2 : 0;
        if (c->cropCompletion == 1)
            c->backgroundColour = completionColour;
        c->multiRowProjection = render.cropProjectionBox->currentIndex();
        c->outputDepth = render.crop8BitBox->isChecked() ? 0 : 1;
        hide();
        int w = 0, h = 0;
        croppedSize(doc, &w, &h);
        bool cancelled = false;
        // The same limit as in UpdateCropLabel, so the disk path is taken exactly when the panel
        // asked for output files.
        if (megapixels(w, h) > kMemoryRenderLimitMP) {
            diskRenderOutput(w, h);
        } else {
            Progress::Show(1);
            doc->Render(); // the document reports its own failures
            // A multi-row render rolls back without a mark of its own: the
            // confirmed Cancel of the progress window, with no result, tells it.
            cancelled = doc->wasCancelled() || (mr && Progress::Canceled && doc->getStatus() < 12);
            if (!cancelled)
                doc->setModified(true);
            Progress::Close();
        }
        if (doc->getStatus() != 0)
            setEditModes(t, 0, 0);
        if (t.window) {
            if (mr)
                t.window->showRenderedResult();
            if (mr)
                t.window->ZoomFullView();
            else
                t.window->ZoomFullHeight();
        }
        updateScrollBars(t);
        if (t.window)
            t.window->UpdateTitle();
        repaint(t);
        if (toolboxHooks().updateControls)
            toolboxHooks().updateControls();
        sendContentChanged();
        // The document is back in the state before the render; without a
        // word the cancel would look like a render that produced nothing.
        if (cancelled) {
            hide();
            ShellMessageBox::information(this, tr("Das Berechnen wurde abgebrochen. Das Projekt ist unverändert."),
                                         tr("Hinweis"));
            // Leaves before the setModified call at the end, so a cancelled render does not mark
            // the project as changed.
            return;
        }
        break;
    }
    default:
        break;
    }
    doc->setModified(true);
    hide();
}
