/*
 * Lets the user edit the program's settings and the camera list, and stores them on OK. Each show
 * event fills the controls from the global configuration and takes a working copy of the camera
 * database; until OK, edits stay in the controls and in that copy. OK takes a snapshot of the
 * stored values, switches the temporary folder, copies the controls into the configuration, saves
 * the cameras and then writes only the keys whose values differ from the snapshot. The choice
 * lists are matched by position, so their entries, the loading and the storing must agree on the
 * same order.
 */
#include "app/dialogs/prefs_dialog.h"

#include "app/dialogs/cam_edit_dialog.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/shell/host/settings_file.h"
#include "app/shell/message_box.h"
#include "app/shell/temp_folder.h"
#include "core/project/metadata/camdb.h"
#include "core/registration/single_row/overlap.h"
#include "io/color_management.h"
#include "platform/system/system_info.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStandardItemModel>

#include <unistd.h>

namespace {

// Latin-1 gives every byte value a character of its own, so no stored name can fail to decode.
QString fromLatin1(const std::string& s)
{
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Adds a slash only where none is, so that a folder typed with or without one is shown and tested
// alike.
QString withSlash(QString s)
{
    if (!s.endsWith('/'))
        s += '/';
    return s;
}

// One stored key as the settings file holds it, for finding what OK changed.
struct StoredKey {
    // Both pointers refer to string literals, so an entry can be kept and copied without owning
    // them.
    const wchar_t* section;
    const wchar_t* key;
    enum Kind { Bool, Int, String } kind;
    std::wstring text; // the value, compared as text
    // What is written for Bool and Int entries; String entries write text and leave this at 0.
    int number = 0;
};

// Takes the present values from the configuration and the static settings beside it. Two results
// are compared position by position, so the list must have the same entries in the same order on
// every call; a new setting needs a line here, or OK will not store it.
std::vector<StoredKey> storedKeys()
{
    const orx::_CONFIG& c = config;
    const orx::_STITCHCONFIG& s = c.stitch;
    // The words serve only the comparison; the number is what gets written.
    auto b = [](const wchar_t* sec, const wchar_t* key, bool v) {
        return StoredKey{sec, key, StoredKey::Bool, v ? L"true" : L"false", v ? 1 : 0};
    };
    auto i = [](const wchar_t* sec, const wchar_t* key, int v) {
        return StoredKey{sec, key, StoredKey::Int, std::to_wstring(v), v};
    };
    return {
        b(L"Temp", L"UseWinTemp", c.UseWinTemp != 0),
        StoredKey{L"Temp", L"TempDir", StoredKey::String, c.TempDir, 0},
        i(L"Stitch", L"MinOverlap", s.MinOverlap),
        i(L"Stitch", L"MaxOverlap", s.MaxOverlap),
        i(L"Stitch", L"MaxVertOffset", s.MaxVertOffset),
        b(L"Exposure", L"AutoMatch", s.AutoMatch != 0),
        b(L"Exposure", L"AutoCorrect", s.AutoCorrect != 0),
        b(L"Stitch", L"Adaptive", s.Adaptive != 0),
        i(L"Stitch", L"AdaptiveMr", s.AdaptiveMr),
        i(L"Stitch", L"Detection", s.Detection),
        b(L"Stitch", L"autoOptimize", s.autoOptimize),
        b(L"Stitch", L"autoStrongDistortion", s.autoStrongDistortion),
        i(L"Stitch", L"optimizeModeR", s.optimizeModeR),
        i(L"Stitch", L"optimizeModeF", s.optimizeModeF),
        i(L"Images", L"MPSR", c.MPSR),
        b(L"ExifAutoRotate", L"Enabled", c.ExifAutoRotate),
        b(L"Export", L"KeepExif", c.KeepExif),
        b(L"UseImportAsExportDir", L"Enabled", c.UseImportAsExportDir),
        b(L"SuggestNameFromSrc", L"Enabled", c.SuggestNameFromSrc),
        b(L"UseExifFocalLength", L"Enabled", c.UseExifFocalLength),
        b(L"Form", L"ShowProjectDialog", c.ShowProjectDialog),
        b(L"PSphereXMP", L"Enabled", c.PSphereXMP),
        i(L"Stitch", L"MinTileSize", orx::Overlap::vals[0]),
        i(L"Stitch", L"Iterations", orx::Overlap::vals[1]),
        b(L"ColorManagement", L"cmsEnabled", orx::ColorManagement::cmsEnabled),
        b(L"ColorManagement", L"displayCMSEnabled", orx::ColorManagement::displayTransformEnabled),
    };
}

// Writes the entries whose text differs from the earlier snapshot, each with the writer for its
// kind. If only MinOverlap went from 20 to 25, a single integer is written and the rest of the
// file's keys are left alone. Without a file name nothing is stored.
void writeChanged(const std::vector<StoredKey>& before, const std::wstring& file)
{
    if (file.empty())
        return;
    // Read afresh here, so every new value must be in the configuration before the call.
    const std::vector<StoredKey> after = storedKeys();
    for (size_t k = 0; k < after.size() && k < before.size(); ++k) {
        const StoredKey& a = after[k];
        if (a.text == before[k].text)
            continue;
        if (a.kind == StoredKey::Bool)
            orx::iniWriteBool(a.section, a.key, a.number != 0, file.c_str());
        else if (a.kind == StoredKey::Int)
            orx::iniWriteInteger(a.section, a.key, a.number, file.c_str());
        else
            orx::iniWriteString(a.section, a.key, a.text, file.c_str());
    }
}

// Tells beforehand whether a save can work, without touching the file.
bool canWriteFileAt(const std::string& path)
{
    if (path.empty())
        return false;
    // An existing file is judged by its own rights. If there is none, the folder must be writable,
    // since the file would have to be created in it.
    if (::access(path.c_str(), F_OK) == 0)
        return ::access(path.c_str(), W_OK) == 0;
    const QString dir = QFileInfo(QString::fromStdString(path)).absolutePath();
    return ::access(dir.toStdString().c_str(), W_OK) == 0;
}

} // namespace

// Fills the lists once; the values follow in FormInit at each show. The order of the entries is
// part of the stored settings' meaning, as only their indexes are read back.
PrefsDialog::PrefsDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    // Keeps the window at the size its layout asks for, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    dpiScale(this, false);
    const QString strong = QObject::tr("Automatisch starke Linsenentzerrung bei sehr kurzen Brennweiten (< 16mm)");
    autoStrongDistortionLabel->setText(strong);
    autoStrongDistortionLabel->setToolTip(strong);
    autoStrongDistortionLabel->setStatusTip(strong);
    // Entry 0 stands for Adaptive = 1 and entry 1 for Adaptive = 0, the reverse of the numbers.
    blendingBox->addItem(QObject::tr("Adaptives Multiband-Blending (Anti-Ghost)"));
    blendingBox->addItem(QObject::tr("Statisches Multiband-Blending (Standard)"));
    detectionBox->addItem(QObject::tr("Niedrig (schnell)"));
    detectionBox->addItem(QObject::tr("Normal"));
    detectionBox->addItem(QObject::tr("Hoch"));
    detectionBox->addItem(QObject::tr("Sehr Hoch (langsam)"));
    // Entries 0 to 9 stand for 1 to 10 megapixels and entry 10 for no limit; FormInit and the OK
    // handler convert by this.
    for (int mp = 1; mp <= 10; ++mp)
        srPreviewSizeBox->addItem(QObject::tr("%1 Megapixel").arg(mp));
    srPreviewSizeBox->addItem(QObject::tr("unbeschränkt"));
    for (QComboBox* box : {optimizeBoxRegular, optimizeBoxFisheye}) {
        box->addItem(QObject::tr("Schlechte Kontrollpunkte entfernen"));
        box->addItem(QObject::tr("Neuverteilung + schlechte Kontrollpunkte entfernen"));
    }
    monitorCMSBox->addItem(QObject::tr("Keine Farbkorrektur"));
    monitorCMSBox->addItem(QObject::tr("Farbkorrigierte Darstellung"));
    camGrid->setHeaderHidden(true);
    camModel = new QStandardItemModel(1, 2, this);
    camGrid->setModel(camModel);
    // An item view gets its mouse events through its viewport, so the filter has to sit there and
    // not on the grid.
    camGrid->viewport()->installEventFilter(this);
}

// The working copy belongs to the dialog and still exists here after a cancel. The view lets go of
// the model before the model is deleted; deleting it early also takes it off the dialog's list of
// children, so it is not freed twice.
PrefsDialog::~PrefsDialog()
{
    delete workingCams;
    workingCams = nullptr;
    camGrid->viewport()->removeEventFilter(this);
    camGrid->setModel(nullptr);
    delete camModel;
}

// Loading at every show discards what was left in the controls by a cancelled visit.
void PrefsDialog::showEvent(QShowEvent* event)
{
    FormInit();
    QDialog::showEvent(event);
}

// Brings every control in line with the present settings. Labels and enabled states are set by
// direct calls as well, because Qt sends no change signal when a control already has the value it
// is given.
void PrefsDialog::FormInit()
{
    const orx::_STITCHCONFIG& s = config.stitch;
    minOverlapBar->setValue(s.MinOverlap);
    maxOverlapBar->setValue(s.MaxOverlap);
    vertOffsetBar->setValue(s.MaxVertOffset);
    minTileBar->setValue(orx::Overlap::vals[0]);
    iterBar->setValue(orx::Overlap::vals[1]);

    expMatchBox->setChecked(s.AutoMatch != 0);
    expCorrectBox->setChecked(s.AutoCorrect != 0);
    blendingBox->setCurrentIndex(s.Adaptive ? 0 : 1);
    // One number holds three choices: 0 is the static one, 1000000 and above the adaptive one, and
    // anything else a megapixel limit. For the first two the field shows 100, which is not stored
    // unless the limit is chosen.
    if (s.AdaptiveMr == 0) {
        mrBlendStaticBox->setChecked(true);
        blendMPEdit->setValue(100);
    } else if (s.AdaptiveMr >= 1000000) {
        mrBlendAdaptiveBox->setChecked(true);
        blendMPEdit->setValue(100);
    } else {
        mrBlendAdaptiveMPBox->setChecked(true);
        blendMPEdit->setValue(s.AdaptiveMr);
    }
    blendMPEdit->setEnabled(mrBlendAdaptiveMPBox->isChecked());
    // A stored 4 selects entry 3; values outside 1 to 10, such as the -1 stored for no limit,
    // select entry 10.
    srPreviewSizeBox->setCurrentIndex(config.MPSR >= 1 && config.MPSR <= 10 ? config.MPSR - 1 : 10);
    detectionBox->setCurrentIndex(s.Detection);
    autoOptimizeBox->setChecked(s.autoOptimize);
    autoStrongDistortionBox->setChecked(s.autoStrongDistortion);
    // Only 1 selects the second entry; any other stored value shows the first and is stored as 0
    // on OK.
    optimizeBoxRegular->setCurrentIndex(s.optimizeModeR == 1 ? 1 : 0);
    optimizeBoxFisheye->setCurrentIndex(s.optimizeModeF == 1 ? 1 : 0);
    exifRotateBox->setChecked(config.ExifAutoRotate);
    keepExifBox->setChecked(config.KeepExif);
    exportAsImportDirBox->setChecked(config.UseImportAsExportDir);
    saveImportNameBox->setChecked(config.SuggestNameFromSrc);
    useExifBox->setChecked(config.UseExifFocalLength);
    projectDialogBox->setChecked(config.ShowProjectDialog);
    photosphereBox->setChecked(config.PSphereXMP);

    // Called by hand so that the labels show a number even when a bar did not move.
    on_minOverlapBar_valueChanged();
    on_maxOverlapBar_valueChanged();
    on_vertOffsetBar_valueChanged();
    on_minTileBar_valueChanged();
    on_iterBar_valueChanged();

    const bool system = config.UseWinTemp != 0;
    (system ? winTempRadio : userTempRadio)->setChecked(true);
    dirEdit->setEnabled(!system);
    dirButton->setEnabled(!system);
    dirEdit->setText(QString::fromStdWString(config.TempDir));

    // Drops the copy of an earlier visit that was not stored and takes a new one. Adding, editing
    // and deleting work on this copy, and saveCameras carries it over.
    delete workingCams;
    workingCams = orx::CamDB::copyCamDB(orx::Digicams);
    UpdateCamGrid(0);
    UpdateMemLabel();

    CMSBox->setChecked(orx::ColorManagement::cmsEnabled);
    monitorCMSBox->setCurrentIndex(orx::ColorManagement::displayTransformEnabled ? 1 : 0);
    // The text for no display profile was set before the catalogues were loaded.
    monitorProfileLabel_2->setText(orx::ColorManagement::hMonitorProfile
                                       ? QString::fromStdWString(orx::ColorManagement::monitorProfileDescription)
                                       : QCoreApplication::translate("ColorManagement", "keines (sRGB)"));
    updateProfileLabels();
}

// Enables from the top down: without colour management the monitor choice is off, and the profile
// lines need both colour management and an entry other than the first.
void PrefsDialog::updateProfileLabels()
{
    const bool on = CMSBox->isChecked();
    monitorCMSBox->setEnabled(on);
    monitorCMSLabel->setEnabled(on);
    const bool profile = on && monitorCMSBox->currentIndex() != 0;
    monitorProfileLabel->setEnabled(profile);
    monitorProfileLabel_2->setEnabled(profile);
}

void PrefsDialog::on_CMSBox_stateChanged(int) { updateProfileLabels(); }
void PrefsDialog::on_monitorCMSBox_currentIndexChanged(int) { updateProfileLabels(); }
// All three toggle handlers ask the same button for its state, so it does not matter in which
// order the buttons of the group report a switch.
void PrefsDialog::on_mrBlendAdaptiveBox_toggled() { blendMPEdit->setEnabled(mrBlendAdaptiveMPBox->isChecked()); }
void PrefsDialog::on_mrBlendAdaptiveMPBox_toggled() { blendMPEdit->setEnabled(mrBlendAdaptiveMPBox->isChecked()); }
void PrefsDialog::on_mrBlendStaticBox_toggled() { blendMPEdit->setEnabled(mrBlendAdaptiveMPBox->isChecked()); }
void PrefsDialog::on_minOverlapBar_valueChanged() { minOverlapLabel->setText(QStringLiteral("%1%").arg(minOverlapBar->value())); }
void PrefsDialog::on_maxOverlapBar_valueChanged() { maxOverlapLabel->setText(QStringLiteral("%1%").arg(maxOverlapBar->value())); }
void PrefsDialog::on_vertOffsetBar_valueChanged() { vertOffsetLabel->setText(QStringLiteral("%1%").arg(vertOffsetBar->value())); }
void PrefsDialog::on_minTileBar_valueChanged() { minTileLabel->setText(QString::number(minTileBar->value())); }
void PrefsDialog::on_iterBar_valueChanged() { iterLabel->setText(QString::number(iterBar->value())); }
void PrefsDialog::on_autoStrongDistortionLabel_clicked() { autoStrongDistortionBox->setChecked(!autoStrongDistortionBox->isChecked()); }

// Compares the page itself and not its number, so the tabs can be reordered without a change here.
void PrefsDialog::on_tabWidget_currentChanged(int)
{
    if (tabWidget->currentWidget() == dbSheet)
        camGrid->setFocus();
}

// Builds the text from its arguments alone. Megabytes are rounded down, so 1572864 bytes show as
// 1, and a negative size shows as 0.
QString PrefsDialog::memLabelText(const QString& folder, bool ok, long long freeBytes)
{
    if (!ok)
        return QObject::tr("Fehler!\nIm Ordner %1\nkann kein temporäres Verzeichnis erzeugt werden!").arg(folder);
    const long long mb = freeBytes > 0 ? freeBytes / 1048576 : 0;
    return QObject::tr("Ordner: %1\n%2 MB auf zugehörigem Laufwerk verfügbar.").arg(folder).arg(mb);
}

// Describes the folder the controls select at the moment, not the one in use. Testing it has a
// lasting effect: a folder that does not exist is created with all its parents.
void PrefsDialog::UpdateMemLabel()
{
    // The program's system folder is its own per-user folder below the
    // system's temporary folder (shared /tmp is not safe to use directly).
    const QString system = withSlash(QString::fromStdWString(systemTempRoot()));
    const QString own = withSlash(dirEdit->text());
    const QString folder = winTempRadio->isChecked() ? system : own;
    const bool ok = QFileInfo(folder).isDir() || QDir().mkpath(folder);
    // Free space is asked for only when the folder exists; otherwise the text reports the error
    // and the size goes unused.
    const long long bytes = ok ? orx::platform::freeDiskSpace(folder.toUtf8().constData()) : 0;
    memLabel->setText(memLabelText(QDir::toNativeSeparators(folder), ok, bytes));
}

// Reads the state of the button and not which one was clicked, so the handler for the other radio
// button can simply call it.
void PrefsDialog::on_winTempRadio_clicked()
{
    const bool system = winTempRadio->isChecked();
    dirEdit->setEnabled(!system);
    dirButton->setEnabled(!system);
    UpdateMemLabel();
}

void PrefsDialog::on_userTempRadio_clicked() { on_winTempRadio_clicked(); }
void PrefsDialog::on_dirEdit_editingFinished() { UpdateMemLabel(); }

void PrefsDialog::on_dirButton_clicked()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QObject::tr("Ordner auswählen:"), dirEdit->text(),
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled choice returns an empty string; the present folder then stays.
    if (chosen.isEmpty())
        return;
    dirEdit->setText(QDir::toNativeSeparators(chosen));
    UpdateMemLabel();
}

// Rebuilds the grid from the working copy and selects the given row. Grid rows equal positions in
// the cams vector, and the handlers below rely on this. If the row does not exist, as in an empty
// list, the index is invalid and nothing is selected.
void PrefsDialog::UpdateCamGrid(int row)
{
    // Clearing the model also drops its rows and columns, so both counts are set again before the
    // cells are filled.
    camModel->clear();
    const int n = workingCams ? int(workingCams->cams.size()) : 0;
    camModel->setColumnCount(2);
    camModel->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        camModel->setData(camModel->index(i, 0), fromLatin1(workingCams->cams[size_t(i)].make), Qt::EditRole);
        camModel->setData(camModel->index(i, 1), fromLatin1(workingCams->cams[size_t(i)].model), Qt::EditRole);
    }
    camGrid->setCurrentIndex(camModel->index(row, 0));
}

// A double click on the list opens the camera editor. Returning true keeps the event from the
// view, which could otherwise start editing the cell in place.
bool PrefsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == camGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        on_editCamButton_clicked();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void PrefsDialog::on_deleteCamButton_clicked()
{
    const QModelIndex current = camGrid->currentIndex();
    // Covers a missing copy, an empty selection and a row past the end of the vector.
    if (!workingCams || !current.isValid() || current.row() >= int(workingCams->cams.size()))
        return;
    if (ShellMessageBox::question(this, QObject::tr("Kamera wirklich aus der Liste entfernen?"), QObject::tr("Hinweis"))
        != int(QMessageBox::Yes))
        return;
    workingCams->cams.erase(workingCams->cams.begin() + current.row());
    // The rows behind the deleted one have moved up, so the grid is rebuilt and the selection goes
    // back to the top.
    UpdateCamGrid(0);
    camGrid->setFocus();
}

// The editor works on a copy of the entry, which is put back only if it is accepted. The row is
// fetched before the editor opens and used again to restore the selection.
void PrefsDialog::on_editCamButton_clicked()
{
    const QModelIndex current = camGrid->currentIndex();
    if (!workingCams || !current.isValid() || current.row() >= int(workingCams->cams.size()))
        return;
    const int row = current.row();
    CamEditDialog editor(this);
    editor.cam = workingCams->cams[size_t(row)];
    if (editor.exec() == QDialog::Accepted) {
        workingCams->cams[size_t(row)] = editor.cam;
        UpdateCamGrid(row);
        camGrid->setFocus();
    }
}

// The pair of EXIF make and model identifies a camera. A new pair is appended; a known one
// replaces the existing entry after a question, so adding does not create a second entry with the
// same pair.
void PrefsDialog::on_addCamButton_clicked()
{
    if (!workingCams)
        return;
    CamEditDialog editor(this);
    orx::_digicam fresh;
    fresh.cropFactor = 1.0;
    editor.cam = fresh;
    if (editor.exec() != QDialog::Accepted)
        return;
    const orx::_digicam cam = editor.cam;
    int match = -1;
    // Runs to the end, so if the list already holds the pair twice, the last entry is the one
    // replaced.
    for (size_t i = 0; i < workingCams->cams.size(); ++i)
        if (workingCams->cams[i].exifMake == cam.exifMake && workingCams->cams[i].exifModel == cam.exifModel)
            match = int(i);
    if (match < 0) {
        // The size before appending is the new entry's row: with five cameras the sixth gets row
        // 5.
        const int rows = int(workingCams->cams.size());
        workingCams->cams.push_back(cam);
        UpdateCamGrid(rows);
        camGrid->setFocus();
        return;
    }
    if (ShellMessageBox::question(
            this, QObject::tr("Eine Kamera mit dieser EXIF-Kennung ist bereits eingetragen! Daten ersetzen?"),
            QObject::tr("Hinweis"))
        != int(QMessageBox::Yes))
        return;
    workingCams->cams[size_t(match)] = cam;
    UpdateCamGrid(match);
    camGrid->setFocus();
}

// Moves the edited list into the shared database, saves it to the user's file and, where
// permitted, to the built-in one, then gives up the working copy. The pointer becomes null, which
// the camera handlers test for, until FormInit makes a new copy.
void PrefsDialog::saveCameras()
{
    if (!workingCams)
        return;
    if (orx::Digicams) {
        orx::Digicams->cams = workingCams->cams;
        // Anything cached from the old list no longer fits the new one.
        orx::Digicams->cacheValid = false;
        // The program folder's file is read-only in a normal installation:
        // it is rewritten only where this user may write it, and a save that
        // fails where it was possible is reported.
        bool failed = false;
        if (canWriteFileAt(orx::Digicams->builtInPath))
            failed |= !orx::Digicams->saveDB(orx::Digicams->builtInPath);
        // The user's file is saved even if the first save failed, and either failure leads to the
        // one message.
        failed |= !orx::Digicams->saveDB(orx::Digicams->userPath);
        if (failed)
            ShellMessageBox::critical(this, QObject::tr("Die Kameradatenbank konnte nicht gespeichert werden."),
                                      QObject::tr("Fehler"));
    }
    delete workingCams;
    workingCams = nullptr;
}

// Stores everything in a fixed order: snapshot, temporary folder, the other settings, cameras, and
// the settings file last. A failed folder switch or camera save is reported but does not stop the
// rest.
void PrefsDialog::on_buttonBox_accepted()
{
    // Must come before the first assignment to the configuration; a value changed earlier would
    // look unchanged and would not be written.
    const std::vector<StoredKey> before = storedKeys();

    // The temporary folder; a failed switch puts all three settings back, so
    // that the stored ones describe the folder in use.
    const int oldUseWinTemp = config.UseWinTemp;
    // The new choice goes into the configuration first, because updateTempDir takes the folder
    // from there.
    config.UseWinTemp = winTempRadio->isChecked() ? 1 : 0;
    const std::wstring oldTempDir = config.TempDir;
    config.TempDir = dirEdit->text().toStdWString();
    const std::wstring oldRoot = config.TempRoot;
    int fellBack = 0;
    // A set switchTempDir hook takes the place of the direct call. A nonzero fellBack counts as
    // failure even if the call returned true.
    const bool switched = switchTempDir ? switchTempDir(&fellBack) : updateTempDir(config, &fellBack);
    if (!switched || fellBack) {
        ShellMessageBox::critical(this, QObject::tr("Wechsel auf den eingestellten temporären Ordner fehlgeschlagen"),
                                  QObject::tr("Fehler"));
        // With the old values back, the Temp keys equal the snapshot again and writeChanged skips
        // them.
        config.TempRoot = oldRoot;
        config.TempDir = oldTempDir;
        config.UseWinTemp = oldUseWinTemp;
    }

    // A reference, so each assignment below changes the live configuration at once.
    orx::_STITCHCONFIG& s = config.stitch;
    s.MinOverlap = minOverlapBar->value();
    s.MaxOverlap = maxOverlapBar->value();
    s.MaxVertOffset = vertOffsetBar->value();
    s.AutoMatch = expMatchBox->isChecked() ? 1 : 0;
    s.AutoCorrect = expCorrectBox->isChecked() ? 1 : 0;
    s.Adaptive = blendingBox->currentIndex() == 0 ? 1 : 0;
    // The reverse of FormInit: the adaptive choice is stored as 1000000, the limit as the field's
    // number and the static one as 0.
    s.AdaptiveMr = mrBlendAdaptiveBox->isChecked()     ? 1000000
                   : mrBlendAdaptiveMPBox->isChecked() ? blendMPEdit->value()
                                                       : 0;
    s.Detection = detectionBox->currentIndex();
    s.autoOptimize = autoOptimizeBox->isChecked();
    s.autoStrongDistortion = autoStrongDistortionBox->isChecked();
    s.optimizeModeR = optimizeBoxRegular->currentIndex() == 1 ? 1 : 0;
    s.optimizeModeF = optimizeBoxFisheye->currentIndex() == 1 ? 1 : 0;
    const int mp = srPreviewSizeBox->currentIndex();
    // Entry 10 becomes -1 and the others their index plus one, so entry 3 is stored as 4.
    config.MPSR = mp == 10 ? -1 : mp + 1;
    config.ExifAutoRotate = exifRotateBox->isChecked();
    config.KeepExif = keepExifBox->isChecked();
    config.UseImportAsExportDir = exportAsImportDirBox->isChecked();
    config.SuggestNameFromSrc = saveImportNameBox->isChecked();
    config.UseExifFocalLength = useExifBox->isChecked();
    config.ShowProjectDialog = projectDialogBox->isChecked();
    config.PSphereXMP = photosphereBox->isChecked();
    // These two values live outside the configuration object, but storedKeys includes them, so
    // they are written with the rest.
    orx::Overlap::vals[0] = minTileBar->value();
    orx::Overlap::vals[1] = iterBar->value();

    saveCameras();

    orx::ColorManagement::cmsEnabled = CMSBox->isChecked();
    orx::ColorManagement::displayTransformEnabled = monitorCMSBox->currentIndex() == 1;

    // Comes last because it compares the present values with the snapshot; a setting assigned
    // after this line would last only until the program ends.
    writeChanged(before, settingsFile);
}
