#pragma once
// OneShotImportDialog: the floating window of the one-shot import. It asks
// the user to mark the ring of the picture; "Fertig!" closes it, and closing
// stitches the document as a closed 360-degree panorama and moves on to the
// render step. GUI thread only.

#include "ui_oneshotdialog.h"

#include <QDialog>

#include <functional>

class MDIChildWin;

namespace orx {
class PanoramaBase;
}

class OneShotImportDialog : public QDialog, public Ui::OneShotDialog {
    Q_OBJECT
public:
    explicit OneShotImportDialog(QWidget* parent);

    MDIChildWin* window = nullptr;         // not owned
    orx::PanoramaBase* document = nullptr; // not owned

    // The main window's steps; each unset one is skipped.
    std::function<void()> disableAll;
    std::function<void()> enableAll;
    std::function<void()> updateControls;
    std::function<void()> render;

    static QString instructionText();

public slots:
    void on_ReadyButton_clicked();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
