#pragma once
// The viewer terms dialog: the terms text from the viewer folder of the
// program folder, read anew each time the dialog is shown, and a button that
// opens the viewer's website.

#include "ui_infodlg.h"

#include <QDialog>

#include <string>

class InfoDlg : public QDialog, public Ui_InfoDlg {
    Q_OBJECT
public:
    explicit InfoDlg(QWidget* parent);
    // programFolder + "OrravixViewer/" + the translated name "Lizenz.txt".
    static std::wstring getAppletLicensePath();
    // The website the button opens.
    static const char* const kWebsite;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void on_websiteButton_clicked();
};
