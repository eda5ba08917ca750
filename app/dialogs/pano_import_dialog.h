#pragma once
// PanoImportDialog: describes an imported finished panorama image (360° or
// not, projection, angles of view, vertical range, horizon). Every edit goes
// straight into the document, which derives the values not given (CalcFOV);
// the form then shows them. A non-modal tool window kept by the main window;
// while it is visible the project window is in horizon mode, and closing it
// moves on to cropping. GUI thread only.

#include "ui_panoimportdialog.h"

#include <QDialog>

#include <functional>

class MDIChildWin;

namespace orx {
class PanoramaBase;
}

class PanoImportDialog : public QDialog, public Ui::PanoImportDialog {
    Q_OBJECT
public:
    explicit PanoImportDialog(QWidget* parent);

    MDIChildWin* window = nullptr;         // not owned
    orx::PanoramaBase* document = nullptr; // not owned

    // The main window's steps around the dialog; each unset one is skipped.
    std::function<void()> disableAll;     // on show
    std::function<void()> enableAll;      // first step of the close
    std::function<void()> updateControls; // after the window's title
    std::function<void()> render;         // last step of the close

    // Fills the form from the document; `sender` keeps what the user types.
    void FormUpdate(QObject* sender);

public slots:
    void on_closeButton_clicked();
    void on_typeButton1_clicked();
    void on_typeButton2_clicked();
    void on_projectionBox_currentIndexChanged(int);
    void on_hfovEdit_valueChanged(double);
    void on_vfovEdit_valueChanged(double);
    void on_minTiltEdit_valueChanged(double);
    void on_maxTiltEdit_valueChanged(double);
    void on_horizonEdit_valueChanged(int);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool editable() const;
    void afterEdit(QObject* sender);
    void setAngles(double hfov, double vfov);
};
