#pragma once
// The overview pop-up: a larger, freshly rendered overview of the active
// project, centred over the main window near its top, with the same
// navigation as the main window's thumbnail. It hides again when it loses
// the focus, on a double click, or from its own thumbnail. One instance for
// the program (PopupOverview), hidden and shown again. GUI thread only.

#include "ui_popupoverviewdialog.h"

#include <QDialog>

class CLayout;
class PanoPreviewThumb;

class PopupOverviewDialog : public QDialog, public Ui::PopupOverviewDialog {
    Q_OBJECT
public:
    explicit PopupOverviewDialog(QWidget* parent);
    ~PopupOverviewDialog() override;

    // The pop-up's size for a main window width and the panorama bounds
    // (bound width, bound height); a zero bound gives the width-derived
    // 2:1 size.
    static QSize popupSize(int mainWidth, int boundWidth, int boundHeight);

    CLayout* layout = nullptr;
    PanoPreviewThumb* thumb = nullptr; // owned; null until a show with a document

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

// The program's one pop-up, created by the main window; null before.
extern PopupOverviewDialog* PopupOverview;
