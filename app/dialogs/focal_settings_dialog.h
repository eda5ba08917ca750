#pragma once
// The list of saved focal presets: one row per file "<name>.iniq" in the
// folder "focalSettings" of the per-user folder. The caller runs the dialog
// with exec() and, on Accepted with a current row, loads the preset named by
// that row's text. "Löschen" deletes the selected preset file at once (a
// later Cancel does not bring it back). Application-modal; GUI thread only.

#include <QDialog>

#include "ui_focalsettingsdialog.h"

class FocalSettingsDialog : public QDialog, public Ui::FocalSettingsDialog {
    Q_OBJECT
public:
    explicit FocalSettingsDialog(QWidget* parent);

    // Reloads the rows from the folder (empty when it cannot be read), in
    // case-insensitive name order, with no row selected.
    void UpdateList();

    // The folder of the presets, AppDataDir + "focalSettings".
    static QString presetFolder();

public slots:
    void on_settings_currentRowChanged(int row);
    void on_deleteButton_clicked();

protected:
    // A double click on the list accepts the dialog.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
};
