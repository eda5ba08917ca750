#pragma once
// The export dialog of mode 0: the package's HTML file, its type, the viewer
// window size, the output scale and the HTML5 variant, and the way to the
// settings, field-of-view, quality and terms dialogs. It works on parcd and
// on the appletparams it is given; on Ok it stores the window size, fitPage
// and html5 in the record and keeps the chosen HTML path.

#include "ui_maindlg.h"

#include <QDialog>

#include <string>

class QAbstractButton;

namespace orx {
struct appletparams;
}

class MainDlg : public QDialog, public Ui_MainDlg {
    Q_OBJECT
public:
    // path: the proposed package path without extension.
    MainDlg(QWidget* parent, wchar_t* path, orx::appletparams* params);
    const std::wstring& chosenPath() const { return chosen_; }
    orx::appletparams* params = nullptr;

    // The page names a package cannot take: its XML file or one of the
    // viewer's own files would be replaced by the page (compared without case).
    static bool reservedPageName(const std::wstring& htmlPath);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void on_buttonBox_clicked(QAbstractButton* button);
    void on_settingsButton_clicked();
    void on_fovButton_clicked();
    void on_qualityButton_clicked();
    void on_licenseInfoButton_clicked();
    void on_saveFileButton_clicked();
    void on_pageSizeBox_stateChanged(int state);
    void on_scaleBox_currentIndexChanged(int index);
    void on_widthEdit_valueChanged(int value);
    void on_heightEdit_valueChanged(int value);
    void on_typeBox_currentIndexChanged(int index);
    void on_iosInfoButton_clicked();

private:
    void updateSizeLabels();
    void enableWindowSize();
    std::wstring chosen_;
    bool picked_ = false;
};
