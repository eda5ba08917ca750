#pragma once
// PrefsDialog: the modal preferences window. It shows the process-wide
// settings in four pages; OK copies the form back into `config`, the overlap
// tuning integers and the colour-management switches, switches the
// temporary folder, saves the camera list (edited in a working copy), and
// writes the keys that changed to the settings file when one is named.
// Cancel writes nothing. The opener creates it for one use and deletes it.
// GUI thread only.

#include "ui_prefsdialog.h"

#include <QDialog>

#include <functional>
#include <string>

class QStandardItemModel;

namespace orx {
class CamDB;
}

class PrefsDialog : public QDialog, public Ui::PrefsDialog {
    Q_OBJECT
public:
    explicit PrefsDialog(QWidget* parent);
    ~PrefsDialog() override;

    // The main window's temporary-folder switch (fills *fellBack with 1 on a
    // fallback to the system folder); unset: the shell's own switch.
    std::function<bool(int* fellBack)> switchTempDir;
    // The settings file (without its appended "q"); empty: none is written.
    std::wstring settingsFile;

    void FormInit();
    void UpdateMemLabel();
    void UpdateCamGrid(int row);

    // The label's text for a folder and whether it exists or could be made.
    static QString memLabelText(const QString& folder, bool ok, long long freeBytes);

    orx::CamDB* workingCams = nullptr; // owned; from the first show until OK
    QStandardItemModel* camModel = nullptr;

public slots:
    void on_buttonBox_accepted();
    void on_CMSBox_stateChanged(int);
    void on_monitorCMSBox_currentIndexChanged(int);
    void on_mrBlendAdaptiveBox_toggled();
    void on_mrBlendAdaptiveMPBox_toggled();
    void on_mrBlendStaticBox_toggled();
    void on_addCamButton_clicked();
    void on_editCamButton_clicked();
    void on_deleteCamButton_clicked();
    void on_winTempRadio_clicked();
    void on_userTempRadio_clicked();
    void on_dirButton_clicked();
    void on_minOverlapBar_valueChanged();
    void on_maxOverlapBar_valueChanged();
    void on_vertOffsetBar_valueChanged();
    void on_minTileBar_valueChanged();
    void on_iterBar_valueChanged();
    void on_dirEdit_editingFinished();
    void on_tabWidget_currentChanged(int);
    void on_autoStrongDistortionLabel_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateProfileLabels();
    void saveCameras();
};
