// The focal length and lens panel (edit mode 2): what is known about the
// camera and lens before a stitch, written straight into the document.

#include "app/toolbox/toolbox_dialog.h"

#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "core/document/config/sensor_presets.h"
#include "core/document/panorama_base.h"
#include "core/image/local_number.h"
#include "core/project/metadata/camdb.h"
#include "core/sourceimage/pano_image.h"

namespace {

// Handles the focal length and lens controls of the toolbox dialog. A handler fetches the current
// target, does nothing without one, and writes the control's value into the document's config;
// many then call FormUpdate. In the other direction, focalRefresh copies the config back into the
// widgets and decides what is visible and enabled, correcting some config fields on the way. The
// updating flag stops several handlers from treating such a refresh as user input. EXIF data, an
// optional converter factor and typed values all end up in userFocalLength, from which the HFOV
// label is computed.
constexpr int kYes = 16384;
constexpr double kStrongDistortionBelow = 15.99; // mm, 35-mm equivalent

// Decides which of two parallel sets of fields applies: mrLensType and mrFalloffMode for multi-row
// documents, srBarrelMode and srFalloffMode for the rest.
bool multiRow(orx::PanoramaBase* doc) { return doc->getPanoMode() == orx::kPanoMultiRow; }

} // namespace

// Shorter focal lengths get a wider search range, and multi-row documents a wider one still below
// 20 mm. For example, 12 mm gives 50 or 20, 18 mm gives 30 or 15, and from 20 mm on both kinds get
// 15.
int ToolboxDialog::searchRangeForFocal(double f, bool multi)
{
    if (f < 13.0)
        return multi ? 50 : 20;
    if (f < 20.0)
        return multi ? 30 : 15;
    return 15;
}

// Overwrites both the working and the user focal length, so a typed value is lost. Callers check
// useExifFocal first, because this method does not.
void ToolboxDialog::applyExifFocal(orx::PanoramaBase* doc)
{
    orx::_panoconfig* c = doc->config();
    double f = doc->exifFocalLength35();
    // The factor is stored in thousandths: 50 mm with 1400 becomes 70 mm. A factor of 0 counts as
    // not set, otherwise the focal length would drop to 0.
    if (c->useConverter && c->converterFactor != 0)
        f = f * c->converterFactor / 1000.0;
    c->focalLength = f;
    c->userFocalLength = f;
}

// Mode and result are set together, so a result left from an earlier mode does not outlive the
// change.
void ToolboxDialog::setFocalMode(orx::PanoramaBase* doc, int m)
{
    doc->config()->focalSearchMode = m;
    doc->config()->focalSearchResult = m;
}

// Switches to mode 1, lets the form refresh, then stores the index the combo box really shows and
// refreshes again. The refresh can change other config fields too, so callers test useExifFocal
// again afterwards.
void ToolboxDialog::setEstimatedMode()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    setFocalMode(t.doc, 1);
    FormUpdate();
    setFocalMode(t.doc, focal.focalLengthMode->currentIndex());
    FormUpdate();
}

// Also called directly by UpdateCamBox, so it works from the button's checked state and not from a
// click. While updating is set it changes nothing.
void ToolboxDialog::exifButtonClicked()
{
    if (updating)
        return;
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::_panoconfig* c = t.doc->config();
    // Without a 35 mm equivalent there is nothing to take over, so the choice is withdrawn before
    // the checked state is even read.
    if (t.doc->exifFocalLength35() == 0.0) {
        c->useExifFocal = false;
        FormUpdate();
        return;
    }
    c->useExifFocal = focal.exifButton->isChecked();
    if (c->useExifFocal) {
        setEstimatedMode();
        // A provisional range; it stays only if the refresh inside setEstimatedMode has switched
        // useExifFocal off. Otherwise the range computed from the EXIF focal length replaces it
        // below.
        c->focalSearchRange = multiRow(t.doc) ? 20 : 10;
        if (c->useExifFocal) {
            // Must come before the range is computed, since searchRangeForFocal gets the
            // focalLength that is set here, converter included.
            applyExifFocal(t.doc);
            c->focalSearchRange = searchRangeForFocal(c->focalLength, multiRow(t.doc));
        }
    }
    FormUpdate();
    if (focal.exifButton->isChecked() && !config.AskForExifFL && !config.UseExifFocalLength) {
        // Set before the question is shown and whatever the answer, so a "no" also ends the
        // asking. Only a "yes" changes the default.
        config.AskForExifFL = true;
        if (ShellMessageBox::question(this, tr("Soll diese Auswahl künftig immer voreingestellt sein?"), tr("Frage"))
            == kYes)
            config.UseExifFocalLength = true;
    }
}

// Chooses between three states: a camera with a database model and a 35 mm focal length, a camera
// known only by its EXIF names, and no camera data. The first leaves useExifFocal as it was; the
// second switches it on only if both focal lengths are known; the third switches it off.
void ToolboxDialog::UpdateCamBox()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::PanoramaBase* doc = t.doc;
    orx::_panoconfig* c = doc->config();
    const auto& info = doc->modelInfo();
    const double fl = doc->exifFocalLength();
    const double fl35 = doc->exifFocalLength35();
    focal.camLabel1->setTextFormat(Qt::PlainText);
    focal.camLabel2->setTextFormat(Qt::PlainText);
    if (fl35 != 0.0 && !info.dbModel.empty()) {
        c->sensorPreset = 0;
        // The translated text serves as the printf pattern, so a translation must keep the same
        // placeholders in the same order. This holds for the focal length texts below as well.
        focal.camLabel1->setText(QString::asprintf(qPrintable(tr("Kamera: %s %s")), info.dbMake.c_str(),
                                                   info.dbModel.c_str()));
        focal.camLabel2->setText(
            orx::localDecimals(QString::asprintf(qPrintable(tr("Brennweite: %.2fmm ( = %.2fmm im KB-Format)")), fl, fl35)));
    } else if (!info.exifMake.empty() || !info.exifModel.empty()) {
        c->sensorPreset = 0;
        if (fl == 0.0 || fl35 == 0.0) {
            if (fl == 0.0)
                focal.camLabel2->clear();
            else
                focal.camLabel2->setText(
                    orx::localDecimals(QString::asprintf(qPrintable(tr("Brennweite: %.2fmm ( = ?? im 35mm-Format)")), fl)));
            c->useExifFocal = false;
        } else {
            focal.camLabel2->setText(
                orx::localDecimals(QString::asprintf(qPrintable(tr("Brennweite: %.2fmm ( = %.2fmm im 35mm-Format)")), fl, fl35)));
            c->useExifFocal = true;
        }
        const QString make = ShortenString(focal.camLabel1, QString::fromStdString(info.exifMake), 140);
        const QString model = ShortenString(focal.camLabel1, QString::fromStdString(info.exifModel), 140);
        // The EXIF texts go in after the pattern is split, so a "%" in them stays as it is.
        QString text = tr("Unbekannte Kamera: %s; %s");
        qsizetype from = 0;
        for (const QString& part : {make, model}) {
            const qsizetype at = text.indexOf(QLatin1String("%s"), from);
            if (at < 0)
                break;
            text.replace(at, 2, part);
            // The search goes on behind the inserted make, so a "%s" inside the make is not taken
            // for the placeholder of the model.
            from = at + part.size();
        }
        focal.camLabel1->setText(text);
    } else {
        // Preset 0 makes focalRefresh show the camera labels and EXIF controls, which have nothing
        // to show here. A film size already chosen is kept.
        if (c->sensorPreset == 0)
            c->sensorPreset = 1;
        focal.camLabel1->setText(tr("Keine EXIF-Information"));
        focal.camLabel2->clear();
        c->useExifFocal = false;
    }
    focal.exifButton->setChecked(c->useExifFocal);
    // setChecked does not emit clicked in Qt, so the handler is called by hand to bring focal
    // length, search mode and range in line with the new state.
    exifButtonClicked();
}

// Lets the user describe a camera that has EXIF names and a focal length but no database make. The
// conditions match those under which focalRefresh shows the button.
void ToolboxDialog::defineButtonClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    const auto& info = t.doc->modelInfo();
    if (info.exifMake.empty() || info.exifModel.empty() || !info.dbMake.empty() || t.doc->exifFocalLength() == 0.0)
        return;
    if (!orx::Digicams || !toolboxHooks().editCamera)
        return;
    const int index = orx::Digicams->getDigicam(info.exifMake, info.exifModel);
    orx::_digicam cam;
    if (index >= 0) {
        // The editor works on a copy, so cancelling leaves the database entry untouched.
        cam = orx::Digicams->cams[size_t(index)];
    } else {
        // A new entry starts with the EXIF names both as display names and as lookup names, with
        // the crop factor at 1.0 and switched off.
        cam.make = cam.exifMake = info.exifMake;
        cam.model = cam.exifModel = info.exifModel;
        cam.cropFactor = 1.0;
        cam.useCropFactor = false;
    }
    if (!toolboxHooks().editCamera(this, &cam))
        return;
    if (index >= 0)
        orx::Digicams->cams[size_t(index)] = cam;
    else
        orx::Digicams->cams.push_back(cam);
    // A read-only program folder keeps the camera in memory only.
    orx::Digicams->saveDB(orx::Digicams->builtInPath);
    orx::Digicams->saveDB(orx::Digicams->userPath);
    t.doc->checkDigicam();
    UpdateCamBox();
    FormUpdate();
}

void ToolboxDialog::camTypeBoxIndexChanged(int i)
{
    // The refresh shows another document's type after a window switch; that
    // must not rewrite the document's focal values.
    if (updating)
        return;
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::_panoconfig* c = t.doc->config();
    // Stored before setEstimatedMode, because the refresh in there reads sensorPreset; with preset
    // 0 and no 35 mm focal length it clears useExifFocal.
    c->sensorPreset = i;
    if (i == 0 && c->useExifFocal) {
        setEstimatedMode();
        c->focalSearchRange = 10;
        // The refresh may have taken the EXIF choice back.
        if (c->useExifFocal)
            applyExifFocal(t.doc);
    }
    // The user's own size starts at 35 mm film.
    const int preset = i == orx::kOwnSensorSize ? 1 : i;
    // The index is checked against the table, so -1, which a Qt combo box reports for no
    // selection, leaves the film size as it is.
    if (preset >= 0 && preset < int(std::size(orx::kSensorPresets))) {
        c->filmWidth = orx::kSensorPresets[preset].width;
        c->filmHeight = orx::kSensorPresets[preset].height;
    }
    FormUpdate();
}

void ToolboxDialog::filmWidthValueChanged(double v)
{
    if (const ToolboxTarget t = target())
        t.doc->config()->filmWidth = v;
}

void ToolboxDialog::filmHeightValueChanged(double v)
{
    if (const ToolboxTarget t = target())
        t.doc->config()->filmHeight = v;
}

void ToolboxDialog::converterBoxClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::_panoconfig* c = t.doc->config();
    c->useConverter = focal.converterBox->isChecked();
    // The EXIF focal length has to be recomputed with or without the factor; a typed focal length
    // is not scaled.
    if (c->useExifFocal)
        applyExifFocal(t.doc);
    FormUpdate();
}

void ToolboxDialog::converterEditValueChanged(double x)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::_panoconfig* c = t.doc->config();
    // Rounds to thousandths: 1.4 becomes 1400, even if the product lands slightly below it, where
    // plain truncation would give 1399. An int16_t holds factors up to 32.767.
    c->converterFactor = int16_t(int(x * 1000.0 + 0.5));
    double v = c->userFocalLength;
    if (c->useExifFocal) {
        applyExifFocal(t.doc);
        v = c->focalLength;
    }
    focal.focalLength->setValue(v);
    if (t.doc->imageCount() > 0)
        UpdateHFovLabel();
}

// Stores the typed value and, if the option is on and the lens type is not fixed yet, picks the
// lens type from it. The updating check keeps a refresh from triggering that choice.
void ToolboxDialog::focalLengthValueChanged(double x)
{
    if (updating)
        return;
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::_panoconfig* c = t.doc->config();
    c->userFocalLength = x;
    if (config.stitch.autoStrongDistortion && !c->lensTypeFixed) {
        // A lens type the user chose (or the one automatic choice) stays.
        if (x <= kStrongDistortionBelow) {
            if (multiRow(t.doc))
                c->mrLensType = 2;
            else
                c->srBarrelMode = 3;
            // Only the strong choice fixes the type. After 15 mm, a later 24 mm keeps strong
            // distortion, whereas after 24 mm a later 15 mm can still switch to it.
            c->lensTypeFixed = true;
        } else {
            if (multiRow(t.doc))
                c->mrLensType = 1;
            else
                c->srBarrelMode = 1;
        }
        FormUpdate();
    }
    if (t.doc->imageCount() > 0)
        UpdateHFovLabel();
}

void ToolboxDialog::focalLengthModeIndexChanged(int i)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    setFocalMode(t.doc, i);
    FormUpdate();
}

void ToolboxDialog::estEditValueChanged(int v)
{
    if (const ToolboxTarget t = target())
        t.doc->config()->focalSearchRange = v;
}

// Stores every valid choice, but refreshes and repaints only if the change crosses between normal
// and fisheye lenses or swaps one fisheye for another. Single-row documents number their types
// differently from the combo box, hence the conversion.
void ToolboxDialog::lensComboIndexChanged(int i)
{
    const ToolboxTarget t = target();
    if (!t || i < 0 || i > 4)
        return;
    orx::_panoconfig* c = t.doc->config();
    bool counts = false;
    bool fisheye = false;
    if (multiRow(t.doc)) {
        const int old = c->mrLensType;
        c->mrLensType = i;
        // Indexes 0 to 2 are normal lenses, 3 and 4 fisheyes. Going from 1 to 2 does not count, 2
        // to 3 and 3 to 4 do. The single-row test below is the same with the border between 3 and
        // 4.
        counts = (old <= 2) != (i <= 2) || (old >= 3 && i >= 3 && old != i);
        fisheye = i >= 3;
    } else {
        const int old = c->srBarrelMode;
        const int type = singleRowTypeOfLensIndex(i);
        c->srBarrelMode = type;
        counts = (old <= 3) != (type <= 3) || (old >= 4 && type >= 4 && old != type);
        fisheye = type >= 4;
    }
    if (!counts)
        return;
    if (fisheye) {
        // 1000 means a factor of 1.0, so no converter scales a fisheye. Fixing the type stops
        // focalLengthValueChanged from replacing the fisheye when a focal length is entered.
        c->converterFactor = 1000;
        c->lensTypeFixed = true;
    }
    FormUpdate();
    repaint(t);
}

void ToolboxDialog::vignettingBoxClicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    const int on = focal.vignettingBox->isChecked() ? 1 : 0;
    if (multiRow(t.doc))
        t.doc->config()->mrFalloffMode = on;
    else
        t.doc->config()->srFalloffMode = on;
}

void ToolboxDialog::projComboBoxIndexChanged(int i)
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    t.doc->config()->spherical = i == 1;
    const QString tip = i == 1 ? tr("Panorama wird auf eine Kugelform projiziert")
                               : tr("Panorama wird auf eine Zylinderform projiziert");
    focal.projComboBox->setToolTip(tip);
    focal.projComboBox->setStatusTip(tip);
}

// The control runs opposite to the stored fraction: 30 is stored as 0.70. Without the updating
// check, the 50 that focalRefresh shows for an unused horizon could be written into the document.
void ToolboxDialog::horizonEditValueChanged(int v)
{
    if (updating)
        return;
    const ToolboxTarget t = target();
    if (!t)
        return;
    t.doc->config()->horizon = (100 - v) / 100.0;
    repaint(t);
}

void ToolboxDialog::detectionBoxIndexChanged(int i)
{
    if (const ToolboxTarget t = target())
        t.doc->config()->detectionLevel = i;
}

void ToolboxDialog::badCPRemovalBoxClicked()
{
    if (const ToolboxTarget t = target())
        t.doc->config()->autoOptimize = focal.badCPRemovalBox->isChecked();
}

void ToolboxDialog::cropImgButtonClicked()
{
    // The crop editor is an optional hook, so it is tested before the call.
    if (target() && toolboxHooks().editCropCircles)
        toolboxHooks().editCropCircles(this);
}

// Needs at least one image, because the angle is computed from the first one. Single-row lens
// types are converted to the combo box index first, so both document kinds pass the same
// numbering.
void ToolboxDialog::UpdateHFovLabel()
{
    const ToolboxTarget t = target();
    if (!t || t.doc->imageCount() < 1)
        return;
    const orx::_panoconfig* c = t.doc->config();
    const int lens = multiRow(t.doc) ? c->mrLensType : lensIndexOfSingleRowType(c->srBarrelMode);
    const double a = orx::PanoramaBase::hfovFromFocalLength(c->userFocalLength, c->filmWidth, c->filmHeight,
                                                            t.doc->image(0), lens);
    focal.hfovLabel1->setText(orx::localDecimals(QString::asprintf(qPrintable(tr("( HFOV: %.2f° )")), a)));
}

// Fills the panel from the document, but also writes to it: it confirms the presets, may clear
// useExifFocal and useConverter, and recomputes the focal length for multi-row documents using
// EXIF. Code that calls FormUpdate should therefore not rely on config values read earlier.
void ToolboxDialog::focalRefresh(const ToolboxTarget& t, double)
{
    orx::PanoramaBase* doc = t.doc;
    orx::_panoconfig* c = doc->config();
    const bool multi = multiRow(doc);
    const auto& info = doc->modelInfo();
    const double fl35 = doc->exifFocalLength35();
    c->presetsConfirmed = true;

    // Horizon and projection apply only to single-row documents with a normal lens; everything
    // else gets the advanced box instead.
    const bool R = !multi && c->srBarrelMode <= 3;
    focal.horBox->setVisible(R);
    focal.projectionBox->setVisible(R);
    focal.projHorWidget->setVisible(R);
    focal.advancedBox->setVisible(!R);
    for (int k = 0; k < 2; ++k) {
        focalPanel->adjustSize();
        adjustSize();
    }
    SetDetailed(true);

    const int cam = c->sensorPreset;
    focal.camTypeBox->setCurrentIndex(cam);
    QWidget* film[] = {focal.filmWidth, focal.filmHeight, focal.filmWidthLabel, focal.filmHeightLabel,
                       focal.filmSizeLabel};
    QWidget* converter[] = {focal.converterLabel1, focal.converterLabel2, focal.converterBox, focal.converterEdit};
    if (cam >= 1 && cam <= 5) {
        focal.focalBox->setTitle(tr("Brennweite"));
        focal.focalLengthMode->setEnabled(true);
        for (QWidget* w : film) {
            w->show();
            // Presets 1 to 4 show their film size read-only; only 5 lets the user edit it.
            w->setEnabled(cam == 5);
        }
        for (QWidget* w : {static_cast<QWidget*>(focal.camLabel1), static_cast<QWidget*>(focal.camLabel2),
                           static_cast<QWidget*>(focal.exifButton), static_cast<QWidget*>(focal.defineButton)})
            w->hide();
        for (QWidget* w : converter)
            w->hide();
    } else if (cam == 0) {
        focal.focalBox->setTitle(tr("Brennweite (35mm-Kleinbild-Äquivalent)"));
        for (QWidget* w : film) {
            w->setEnabled(false);
            w->hide();
        }
        focal.camLabel1->show();
        focal.camLabel2->show();
        focal.exifButton->setVisible(fl35 != 0.0);
        for (QWidget* w : converter)
            w->show();
        // Has to precede the lines below, which derive the state of the converter and focal length
        // mode from this flag.
        if (fl35 == 0.0)
            c->useExifFocal = false;
        // The factor can be edited only while it really takes effect: a 35 mm focal length exists,
        // EXIF is in use and the converter is on. Otherwise the field shows 1.0.
        const bool K = fl35 != 0.0 && c->useConverter && c->useExifFocal;
        focal.converterBox->setChecked(c->useConverter);
        focal.converterLabel1->setEnabled(K);
        focal.converterLabel2->setEnabled(K);
        focal.converterEdit->setEnabled(K);
        focal.converterBox->setEnabled(c->useExifFocal);
        focal.converterEdit->setValue(K ? c->converterFactor / 1000.0 : 1.0);
        focal.focalLengthMode->setEnabled(!c->useExifFocal);
        focal.defineButton->setVisible(!info.exifMake.empty() && !info.exifModel.empty()
                                       && doc->exifFocalLength() != 0.0 && info.dbMake.empty());
    }

    // Same calculation as applyExifFocal, repeated at each refresh, so in this case the EXIF value
    // wins over a typed one.
    if (multi && c->useExifFocal) {
        double f = fl35;
        if (c->useConverter && c->converterFactor != 0)
            f = f * c->converterFactor / 1000.0;
        c->focalLength = c->userFocalLength = f;
    }
    focal.focalLength->setValue(c->userFocalLength);
    if (doc->imageCount() > 0)
        UpdateHFovLabel();
    focal.vignettingBox->setChecked((multi ? c->mrFalloffMode : c->srFalloffMode) == 1);

    const int lens = multi ? c->mrLensType : lensIndexOfSingleRowType(c->srBarrelMode);
    focal.lensCombo->setCurrentIndex(lens);
    if (lens < 3) {
        focal.cropImgButton->hide();
        for (QWidget* w : converter)
            w->show();
    } else {
        focal.cropImgButton->setVisible(lens == 4);
        // Fisheyes are used without a converter, so the flag is cleared in the document as well,
        // and a later applyExifFocal leaves the factor out.
        c->useConverter = false;
        for (QWidget* w : converter)
            w->hide();
    }
    focal.filmWidth->setValue(c->filmWidth);
    focal.filmHeight->setValue(c->filmHeight);
    focal.estEdit->setValue(c->focalSearchRange);

    // EXIF locks the focal length only with preset 0; with a film size preset it stays editable
    // even if useExifFocal is still set.
    const bool focalEditable = !c->useExifFocal || cam != 0;
    // Mode 1 enables the focal length and its search range, mode 2 the focal length alone, and
    // mode 0 neither. Any other value leaves the widgets as they were.
    switch (c->focalSearchMode) {
    case 2:
    case 1: {
        const bool est = c->focalSearchMode == 1;
        focal.focalLengthMode->setCurrentIndex(c->focalSearchMode);
        focal.estLabel1->setEnabled(est);
        focal.estLabel2->setEnabled(est);
        focal.estEdit->setEnabled(est);
        focal.focLabel1->setEnabled(true);
        focal.focLabel2->setEnabled(true);
        focal.focalLength->setEnabled(focalEditable);
        focal.hfovLabel1->setEnabled(focalEditable);
        break;
    }
    case 0:
        focal.focalLengthMode->setCurrentIndex(0);
        for (QWidget* w : {static_cast<QWidget*>(focal.estLabel1), static_cast<QWidget*>(focal.estLabel2),
                           static_cast<QWidget*>(focal.estEdit), static_cast<QWidget*>(focal.focLabel1),
                           static_cast<QWidget*>(focal.focLabel2), static_cast<QWidget*>(focal.focalLength),
                           static_cast<QWidget*>(focal.hfovLabel1)})
            w->setEnabled(false);
        break;
    default:
        break;
    }
    focal.projComboBox->setCurrentIndex(c->spherical ? 1 : 0);
    if (!c->useHorizon) {
        // 50 is only a neutral display for an unused horizon; the stored value is not shown.
        focal.horizonEdit->setValue(50);
        focal.horizonEdit->setEnabled(false);
    } else {
        // Reverses horizonEditValueChanged: 0.70 gives 30 again. Adding 0.5 rounds, since the cast
        // alone would turn a result just under 30 into 29.
        focal.horizonEdit->setValue(int(100.0 - 100.0 * c->horizon + 0.5));
        focal.horizonEdit->setEnabled(true);
    }
    focal.detectionBox->setCurrentIndex(c->detectionLevel);
    focal.badCPRemovalBox->setChecked(c->autoOptimize);
}
