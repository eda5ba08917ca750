// The named presets of the viewer settings dialog: one INI file per preset.

#include "viewerexport/applet_settings_dialog.h"

#include "shared/file_utils.h"
#include "viewerexport/export_record.h"

#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QSettings>

namespace {

// The INI routines of the program append "q" to every path: the file on disk
// is "<name>.iniq".
QString presetFile(const std::wstring& name)
{
    // With an empty presetFolder() this would be a path relative to the working directory, so
    // callers test the folder first.
    return QString::fromStdWString(AppletSettingsDlg::presetFolder() + name + L".iniq");
}

} // namespace

// userFolder is joined without a separator and must therefore end with one itself: "/home/u/"
// becomes "/home/u/appletSettings/".
std::wstring AppletSettingsDlg::presetFolder()
{
    if (!orx::parcd || !orx::parcd->userFolder || !orx::parcd->userFolder[0])
        return {};
    return std::wstring(orx::parcd->userFolder) + L"appletSettings/";
}

// Only appends entries and never clears the box. The first item added to an empty combo box
// becomes current and fires the index slot, so the caller sets loading_ around this call to keep a
// preset from being loaded.
void AppletSettingsDlg::buildPresetList()
{
    const std::wstring folder = presetFolder();
    if (folder.empty())
        return;
    QDir dir(QString::fromStdWString(folder));
    if (!dir.exists())
        return;
    // QDir::Hidden is needed to list presets whose name starts with a dot.
    const QStringList files =
        dir.entryList({QStringLiteral("*.iniq")}, QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // Cuts the five characters of ".iniq": "Wide.iniq" is shown as "Wide", the name presetFile
    // expects back.
    for (const QString& f : files)
        settingsBox->addItem(f.left(f.size() - 5));
}

// Stores what the dialog currently shows, not aconfig, so changes that have not been accepted are
// included. The name becomes a file name as it stands; on_saveButton_clicked replaces the slashes
// beforehand. Keys and groups must match those in loadSetting, which silently uses a default for a
// key it does not find.
bool AppletSettingsDlg::saveSetting(std::wstring name)
{
    const std::wstring folder = presetFolder();
    if (folder.empty())
        return false;
    const QString qfolder = QString::fromStdWString(folder);
    if (!QFileInfo(qfolder).isDir()) {
        // A plain file with the folder's name would block mkpath, so it is removed first.
        // chopped(1) drops the trailing "/" to get that file's path; when nothing is there, the
        // remove simply fails and does no harm.
        QFile::remove(qfolder.chopped(1));
        if (!QDir().mkpath(qfolder))
            return false;
    }
    QSettings s(presetFile(name), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Toolbar"));
    s.setValue("Layout", toolbar.layout);
    s.setValue("Position", toolbar.position);
    s.setValue("Design", toolbar.design);
    s.setValue("PlayButton", toolbar.playButton);
    s.setValue("ButtonWidth", toolbar.buttonWidth);
    s.setValue("ButtonHeight", toolbar.buttonHeight);
    s.setValue("DPIDependent", toolbar.dpiDependent);
    s.setValue("TouchZoomButtonsOnly", toolbar.touchZoomButtonsOnly);
    s.endGroup();
    s.beginGroup(QStringLiteral("Applet"));
    // This toolbar field is stored in the Applet group under another name. loadSetting reads it
    // from the same place, so moving it would lose the value in existing presets.
    s.setValue("ShowToolbarFullscreen", toolbar.fullscreenButton);
    s.setValue("Title", titleEdit->text());
    // The position in the list is stored, not the language code: 0 "de", 1 "en", 2 "fr", 3 "tr",
    // as in getValues. Reordering the entries would change the language of saved presets.
    s.setValue("Lang", langBox->currentIndex());
    s.setValue("ShowHotspots", hotspotsBox->isChecked());
    s.setValue("MouseMode", mouseModeBox->currentIndex());
    s.setValue("TouchMode", touchModeBox->currentIndex());
    s.setValue("ShowToolbar", toolbarBox->isChecked());
    s.setValue("AutoPlay", autoPlayBox->isChecked());
    s.setValue("Restart", restartEdit->value());
    s.setValue("PanRate", panEdit->value());
    s.setValue("TiltRate", tiltEdit->value());
    s.setValue("ZoomRate", zoomEdit->value());
    s.setValue("ShowBorder", showBorderBox->isChecked());
    s.setValue("LogoImage", logoImage->text());
    s.setValue("LogoURL", logoUrlEdit->text());
    s.setValue("Sound", soundFile->text());
    // Colours are written as plain integers, so white, 0xFFFFFF, appears in the file as 16777215.
    s.setValue("BorderColor", borderColor);
    s.setValue("TextColor", textColor);
    s.setValue("ShadowColor", shadowColor);
    s.endGroup();
    // Writes the file now instead of leaving it to the destructor of s.
    s.sync();
    return true;
}

// Fills the dialog from a preset and leaves aconfig untouched. A missing key takes the default
// given here, so a preset file that does not exist yields a dialog full of defaults and still
// returns true.
bool AppletSettingsDlg::loadSetting(std::wstring name)
{
    // Setting the title below fires on_titleEdit_textChanged, which would deselect the preset
    // being loaded. The flag prevents that and has to be cleared on every way out.
    loading_ = true;
    if (presetFolder().empty()) {
        loading_ = false;
        return false;
    }
    QSettings s(presetFile(name), QSettings::IniFormat);
    // The helpers capture s by reference and read relative to its current group, so each call must
    // stand between the matching beginGroup and endGroup.
    auto b = [&](const char* key, bool def) { return s.value(key, def).toBool(); };
    auto i = [&](const char* key, int def) { return s.value(key, def).toInt(); };
    auto d = [&](const char* key, double def) { return s.value(key, def).toDouble(); };
    auto t = [&](const char* key) { return s.value(key, QString()).toString(); };
    s.beginGroup(QStringLiteral("Toolbar"));
    toolbar.layout = i("Layout", 0);
    toolbar.position = i("Position", 0);
    toolbar.design = i("Design", 0);
    toolbar.playButton = b("PlayButton", true);
    toolbar.buttonWidth = i("ButtonWidth", 24);
    toolbar.buttonHeight = i("ButtonHeight", 20);
    toolbar.dpiDependent = b("DPIDependent", true);
    toolbar.touchZoomButtonsOnly = b("TouchZoomButtonsOnly", true);
    s.endGroup();
    s.beginGroup(QStringLiteral("Applet"));
    toolbar.fullscreenButton = b("ShowToolbarFullscreen", true);
    titleEdit->setText(t("Title"));
    langBox->setCurrentIndex(i("Lang", 0));
    hotspotsBox->setChecked(b("ShowHotspots", true));
    // Any stored value other than 1 becomes 0, so a damaged preset cannot leave a mode box without
    // a selection.
    const int mouse = i("MouseMode", 0), touch = i("TouchMode", 0);
    mouseModeBox->setCurrentIndex(mouse == 1 ? 1 : 0);
    touchModeBox->setCurrentIndex(touch == 1 ? 1 : 0);
    toolbarBox->setChecked(b("ShowToolbar", true));
    autoPlayBox->setChecked(b("AutoPlay", false));
    restartEdit->setValue(i("Restart", 5));
    panEdit->setValue(d("PanRate", 2.0));
    tiltEdit->setValue(d("TiltRate", 0.0));
    zoomEdit->setValue(d("ZoomRate", 1.0));
    showBorderBox->setChecked(b("ShowBorder", false));
    // A preset can outlive the picture it refers to. A path that no longer exists is emptied,
    // which means no logo; the sound below is treated the same way.
    QString logo = t("LogoImage");
    if (!logo.isEmpty() && !FileExists(logo))
        logo.clear();
    logoImage->setText(logo);
    logoUrlEdit->setText(t("LogoURL"));
    QString sound = t("Sound");
    if (!sound.isEmpty() && !FileExists(sound))
        sound.clear();
    soundFile->setText(sound);
    borderColor = i("BorderColor", 0);
    textColor = i("TextColor", 0xFFFFFF);
    shadowColor = i("ShadowColor", 0);
    s.endGroup();
    // The buttons show a drawn icon and do not follow the members, so they are repainted after
    // loading. 0xFF8000 splits into 255, 128 and 0.
    UpdateColorButton(borderClrButton, QColor((borderColor >> 16) & 0xff, (borderColor >> 8) & 0xff, borderColor & 0xff));
    UpdateColorButton(txtClrButton, QColor((textColor >> 16) & 0xff, (textColor >> 8) & 0xff, textColor & 0xff));
    UpdateColorButton(shadowClrButton, QColor((shadowColor >> 16) & 0xff, (shadowColor >> 8) & 0xff, shadowColor & 0xff));
    loading_ = false;
    return true;
}

// Connected through its name by setupUi, so renaming the slot or the widget breaks the link. Index
// -1 means the selection was removed and leaves the values as they are.
void AppletSettingsDlg::on_settingsBox_currentIndexChanged(int index)
{
    if (!loading_ && index >= 0)
        loadSetting(settingsBox->itemText(index).toStdWString());
}

void AppletSettingsDlg::on_saveButton_clicked()
{
    if (presetFolder().empty())
        return;
    bool ok = false;
    QString name = QInputDialog::getText(this, QObject::tr("Einstellung speichern"), QObject::tr("Bezeichnung:"),
                                         QLineEdit::Normal, QString(), &ok);
    if (!ok || name.isEmpty())
        return;
    // Replacing both kinds of slash keeps the preset a single file directly in the preset folder:
    // "a/b" is saved as "a_b".
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // Must be determined before saving, since saveSetting creates the file. The answer also
    // decides below whether the list needs a new entry.
    const bool exists = FileExists(presetFile(name.toStdWString()));
    if (exists &&
        QMessageBox::question(this, QObject::tr("Hinweis"),
                              QObject::tr("Eine Einstellung mit dieser Bezeichnung existiert bereits!\nÜberschreiben?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    if (!saveSetting(name.toStdWString())) {
        QMessageBox::critical(this, QObject::tr("Fehler"),
                              QObject::tr("Einstellung konnte nicht gespeichert werden!\nDie Bezeichnung enthielt "
                                          "möglicherweise ein ungültiges Zeichen."),
                              QMessageBox::Ok);
        return;
    }
    // Selecting the new entry would otherwise load the preset that has just been written. After
    // overwriting, the list and its selection stay unchanged.
    loading_ = true;
    if (!exists) {
        settingsBox->addItem(name);
        settingsBox->setCurrentIndex(settingsBox->count() - 1);
    }
    loading_ = false;
}

// Returns without asking when no entry is selected, there is no preset folder or the file is
// absent.
void AppletSettingsDlg::on_deleteButton_clicked()
{
    const int index = settingsBox->currentIndex();
    if (index < 0 || presetFolder().empty())
        return;
    const QString file = presetFile(settingsBox->itemText(index).toStdWString());
    if (!FileExists(file))
        return;
    if (QMessageBox::question(this, QObject::tr("Hinweis"), QObject::tr("Diese Einstellung wirklich löschen?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) != QMessageBox::Yes)
        return;
    orx::tDeleteFileW(file.toStdWString().c_str());
    settingsBox->removeItem(index);
    settingsBox->setCurrentIndex(-1);
}
