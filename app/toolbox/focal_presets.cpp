// Focal presets (one INI file per preset in AppDataDir/focalSettings, the
// "q" appended on disk) and the Reset button of the edit steps.

#include "app/toolbox/toolbox_dialog.h"

#include "app/dialogs/focal_settings_dialog.h"
#include "app/dialogs/progress.h"
#include "app/shell/app_paths.h"
#include "app/shell/host/settings_file.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_child_win.h"
#include "core/document/edit_backup.h"
#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/preview/preview_renderer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QSettings>

#include <algorithm>
#include <cstdlib>

namespace {

// The one answer of the question box that lets on_SaveButton_clicked overwrite a preset; with
// other results the stored preset stays as it is.
constexpr int kYes = 16384;
const wchar_t* const kSection = L"Settings";
// The keys in the order they are written.
const wchar_t* const kKeys[] = {L"UseExif",       L"Search",          L"FocalLength",   L"Range",
                                L"Type",          L"FilmWidth",       L"FilmHeight",    L"UseConverter",
                                L"ConverterFactor", L"Spherical",     L"BarrelDistortion", L"SRBarrelMode",
                                L"MRBarrelMode",  L"SRFalloffMode",   L"MRFalloffMode"};

// Moves a value outside the range to the nearer bound, so a stored Range of 130 loads as 100.
// readInRange instead drops such a value for the default, which suits numbers that pick a list
// entry. Needs lo <= hi.
template <class T>
T clampTo(T v, T lo, T hi)
{
    return std::min(std::max(v, lo), hi);
}

// A lens type outside the list takes the default.
int readInRange(const wchar_t* key, int def, int lo, int hi, const wchar_t* file)
{
    const int v = orx::iniReadInteger(kSection, key, def, file);
    return v < lo || v > hi ? def : v;
}

} // namespace

// Takes the name in UTF-8 and joins it straight onto AppDataDir, which therefore has to end in a
// separator. The path lacks the "q": the ini functions take it like this, while code that opens
// the file through QFile or QSettings has to append the letter itself.
std::wstring ToolboxDialog::presetFile(const std::string& name)
{
    return AppDataDir + L"focalSettings/" + QString::fromUtf8(name.c_str()).toStdWString() + L".ini";
}

// Turns both kinds of path separator into underscores so that a typed name cannot point into
// another folder: "a/b\c" becomes "a_b_c".
QString ToolboxDialog::presetName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

// Writes the focal settings from the document's config, not from the widgets, and then reads the
// file back. Returns false without a target or data directory, when the folder cannot be made, or
// when the check fails.
bool ToolboxDialog::saveSetting(std::string name)
{
    const ToolboxTarget t = target();
    if (!t || AppDataDir.empty())
        return false;
    const QString folder = QString::fromStdWString(AppDataDir) + QLatin1String("focalSettings");
    const QFileInfo info(folder);
    // A plain file sitting under the folder's name would make mkpath fail, so it is removed first.
    if (!info.isDir()) {
        if (info.exists() && !QFile::remove(folder))
            return false;
        if (!QDir().mkpath(folder))
            return false;
    }
    const std::wstring file = presetFile(name);
    const wchar_t* f = file.c_str();
    const orx::_panoconfig* c = t.doc->config();
    orx::iniWriteBool(kSection, L"UseExif", c->useExifFocal, f);
    orx::iniWriteInteger(kSection, L"Search", c->focalSearchMode, f);
    orx::iniWriteFloat(kSection, L"FocalLength", c->userFocalLength, f);
    orx::iniWriteInteger(kSection, L"Range", c->focalSearchRange, f);
    orx::iniWriteInteger(kSection, L"Type", c->sensorPreset, f);
    orx::iniWriteFloat(kSection, L"FilmWidth", c->filmWidth, f);
    orx::iniWriteFloat(kSection, L"FilmHeight", c->filmHeight, f);
    orx::iniWriteBool(kSection, L"UseConverter", c->useConverter, f);
    orx::iniWriteFloat(kSection, L"ConverterFactor", double(uint16_t(c->converterFactor)), f);
    orx::iniWriteBool(kSection, L"Spherical", c->spherical, f);
    orx::iniWriteFloat(kSection, L"BarrelDistortion", double(c->barrelDistortion), f);
    orx::iniWriteInteger(kSection, L"SRBarrelMode", c->srBarrelMode, f);
    orx::iniWriteInteger(kSection, L"MRBarrelMode", c->mrLensType, f);
    orx::iniWriteInteger(kSection, L"SRFalloffMode", c->srFalloffMode, f);
    orx::iniWriteInteger(kSection, L"MRFalloffMode", c->mrFalloffMode, f);
    // The single writes report nothing: a preset counts as saved only when
    // the file reads back with every key.
    QSettings check(QString::fromStdWString(file) + QLatin1Char('q'), QSettings::IniFormat);
    if (check.status() != QSettings::NoError)
        return false;
    check.beginGroup(QString::fromWCharArray(kSection));
    for (const wchar_t* key : kKeys)
        if (!check.contains(QString::fromWCharArray(key)))
            return false;
    return true;
}

// Copies a preset into the document's config, limiting most numbers on the way. A missing key
// takes the default given in its read call, so an incomplete preset still loads; false means only
// that there was no target or no data directory.
bool ToolboxDialog::loadSetting(std::string name)
{
    const ToolboxTarget t = target();
    if (!t || AppDataDir.empty())
        return false;
    const std::wstring file = presetFile(name);
    const wchar_t* f = file.c_str();
    orx::_panoconfig* c = t.doc->config();
    // The EXIF choice is applied only if the document has an EXIF focal length. setChecked emits
    // no click, so the handler has to be called by hand to carry the choice out.
    if (t.doc->exifFocalLength35() != 0.0) {
        focal.exifButton->setChecked(orx::iniReadBool(kSection, L"UseExif", false, f));
        exifButtonClicked();
    }
    int search = orx::iniReadInteger(kSection, L"Search", 0, f);
    if (search < 0 || search > 2)
        search = 0;
    setFocalMode(t.doc, search);
    // A preset stored with UseExif leaves the document's own userFocalLength untouched, whether or
    // not the EXIF choice above could be applied.
    if (!orx::iniReadBool(kSection, L"UseExif", false, f))
        c->userFocalLength = clampTo(orx::iniReadFloat(kSection, L"FocalLength", 40.0, f), 1.0, 1000.0);
    c->focalSearchRange = clampTo(orx::iniReadInteger(kSection, L"Range", 30, f), 0, 100);
    int type = orx::iniReadInteger(kSection, L"Type", 0, f);
    // The number selects an entry, so a type outside 0 to 5 becomes 0 instead of the nearest one:
    // 9 gives 0, not 5.
    c->sensorPreset = type < 0 || type > 5 ? 0 : type;
    c->filmWidth = clampTo(orx::iniReadFloat(kSection, L"FilmWidth", 36.0, f), 1.0, 100.0);
    c->filmHeight = clampTo(orx::iniReadFloat(kSection, L"FilmHeight", 24.0, f), 1.0, 100.0);
    c->useConverter = orx::iniReadBool(kSection, L"UseConverter", false, f);
    // The integer part in 16 bits; beyond the int range it cannot be one.
    const double stored = orx::iniReadFloat(kSection, L"ConverterFactor", 1000.0, f);
    const int factor = std::abs(stored) < 2147483647.0 ? int(uint16_t(int(stored))) : 1000;
    // Values outside 5 to 10000 become 1000. A stored 1400.7 was cut to 1400 and stays, 3 becomes
    // 1000, and -1 turned into 65535 in 16 bits and so becomes 1000 too.
    c->converterFactor = int16_t(factor < 5 || factor > 10000 ? 1000 : factor);
    c->spherical = orx::iniReadBool(kSection, L"Spherical", false, f);
    c->barrelDistortion = int(clampTo(orx::iniReadFloat(kSection, L"BarrelDistortion", 0.0, f), -100.0, 100.0));
    // Single-row types 0 to 5, multi-row types 0 to 4 (the lens list's entries).
    c->srBarrelMode = readInRange(L"SRBarrelMode", 0, 0, 5, f);
    c->mrLensType = readInRange(L"MRBarrelMode", 1, 0, 4, f);
    // Presets hold no falloff amounts, so both are zeroed; otherwise the amounts of the document's
    // earlier settings would remain beside the loaded mode.
    c->srFalloffAmount = 0.0;
    c->srFalloffValue2 = 0.0;
    const int srFalloff = orx::iniReadInteger(kSection, L"SRFalloffMode", 1, f);
    // Mode 2 is never restored from a preset: it loads as 1, while other numbers pass unchanged.
    c->srFalloffMode = srFalloff == 2 ? 1 : srFalloff;
    c->mrFalloffMode = orx::iniReadInteger(kSection, L"MRFalloffMode", 1, f);
    FormUpdate();
    return true;
}

void ToolboxDialog::on_SaveButton_clicked()
{
    if (AppDataDir.empty())
        return;
    bool ok = false;
    const QString entered = QInputDialog::getText(this, tr("Einstellung speichern"), tr("Bezeichnung:"),
                                                  QLineEdit::Normal, QString(), &ok);
    if (!ok || entered.isEmpty())
        return;
    const QString name = presetName(entered);
    const std::string utf8 = name.toUtf8().toStdString();
    // Opening for reading serves as the test for an existing preset. The temporary QFile lives
    // until the whole condition is evaluated, so the file is closed again before saveSetting
    // writes to it.
    if (QFile(QString::fromStdWString(presetFile(utf8)) + QLatin1Char('q')).open(QIODevice::ReadOnly)
        && ShellMessageBox::question(this, tr("Eine Einstellung mit dieser Bezeichnung existiert bereits!\nÜberschreiben?"),
                                     tr("Hinweis"))
               != kYes)
        return;
    if (!saveSetting(utf8))
        ShellMessageBox::critical(this,
                                  tr("Einstellung konnte nicht gespeichert werden!\nDie Bezeichnung enthielt "
                                     "möglicherweise ein ungültiges Zeichen."),
                                  tr("Fehler"));
}

void ToolboxDialog::on_LoadButton_clicked()
{
    FocalSettingsDialog d(this);
    // The dialog can be accepted with no row selected, in which case nothing is loaded. The item's
    // text goes on as UTF-8, the encoding presetFile expects.
    if (d.exec() == QDialog::Accepted && d.settings->currentRow() >= 0 && d.settings->currentItem())
        loadSetting(d.settings->currentItem()->text().toUtf8().toStdString());
}

// Undoes the current edit step according to the edit mode, then runs the same size, preview and
// form updates for all modes.
void ToolboxDialog::on_ResetButton_clicked()
{
    const ToolboxTarget t = target();
    if (!t)
        return;
    orx::PanoramaBase* doc = t.doc;
    const int m = doc->editMode();
    // These modes restore the backup with the progress window open; the last branch does the same
    // reset without one.
    if (m == 4 || m == 6 || m == 12) {
        Progress::Show(0);
        doc->editBackup()->reset();
        Progress::Close();
    } else if (m == 7) {
        // Mode 7 does not use the backup. Projection and display are set back first because the
        // crop is calculated afterwards from the document in its reset state.
        doc->config()->multiRowProjection = 0;
        if (auto* mr = dynamic_cast<orx::PanoramaMultiRow*>(doc))
            mr->setSphericalDisplay(1);
        doc->CalcCrop(doc->config()->full360);
        initRenderBox(true);
    } else {
        doc->editBackup()->reset();
    }
    doc->SizeUpdate();
    // A target may come without a window, and a window without a renderer, so both are tested
    // before the preview is marked invalid.
    if (t.window && t.window->renderer())
        t.window->renderer()->setInvalid();
    repaint(t);
    sendContentChanged();
    FormUpdate();
}
