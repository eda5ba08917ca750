#pragma once
// The viewer settings dialog: title, language, colours, logo, sound, hotspot
// visibility, toolbar, auto-play, control modes and frame of the web viewer,
// and the named presets of these settings (INI files "<name>.iniq" in the
// folder "appletSettings" of the record's userFolder). It is filled from
// aconfig; the opener calls getValues(&aconfig) after an accepted exec().
// Reset writes the defaults into aconfig at once. GUI thread only.

#include "ui_appletsettingsdlg.h"

#include "viewerexport/applet_config.h"

#include <QColor>
#include <QDialog>

#include <string>

class QAbstractButton;
class QPushButton;

// True when a file or folder exists at path.
bool FileExists(QString path);

class AppletSettingsDlg : public QDialog, public Ui_AppletSettingsDlg {
    Q_OBJECT
public:
    explicit AppletSettingsDlg(QWidget* parent);
    void init();
    void getValues(orx::_AppletConfigRecord* record);
    static void UpdateColorButton(QPushButton* button, QColor colour);
    // False without a userFolder or when the preset folder cannot be made.
    bool saveSetting(std::wstring name);
    // False without a userFolder.
    bool loadSetting(std::wstring name);
    // The preset folder ("" without a userFolder), ending with "/".
    static std::wstring presetFolder();

    orx::_AppletToolbarRecord toolbar;
    int32_t borderColor = 0;
    int32_t textColor = 0;
    int32_t shadowColor = 0;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_soundFileButton_clicked();
    void on_shadowClrButton_clicked();
    void on_txtClrButton_clicked();
    void on_toolbarButton_clicked();
    void on_borderClrButton_clicked();
    void on_logoImageButton_clicked();
    void on_saveButton_clicked();
    void on_deleteButton_clicked();
    void on_settingsBox_currentIndexChanged(int index);
    void on_titleEdit_textChanged(QString text);

private:
    void chooseColour(int32_t& member, QPushButton* button);
    void buildPresetList();
    void deselectPreset();
    bool loading_ = false;
};
