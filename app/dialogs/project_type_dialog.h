#pragma once
// The new-project wizard: five task buttons, a hover description and the
// switch that stops the wizard from coming up again.
//
// The wizard does no work itself. A task button posts a plain QEvent of
// the task's type (1704 single row, 1706 multi row, 1705 document, 1707
// import a panorama image, 1708 load a project) to the main window, which
// owns it and handles it once the wizard has closed. The buttons stay
// disabled, and a click does nothing, until 300 ms after the window has
// been shown. Closing the window without a choice posts nothing and leaves
// the setting alone. The creator runs it with run() and deletes it.
// GUI thread only.

#include "ui_projecttypedialog.h"

#include <QDialog>

#include <functional>

class QTimer;

namespace orx {
class PanoramaBase;
}

class ProjectTypeDialog : public QDialog, public Ui::ProjectTypeDialog {
    Q_OBJECT
public:
    // `document`: the project the wizard is for; kept, not owned, may be null.
    ProjectTypeDialog(QWidget* parent, orx::PanoramaBase* document);

    // Stands in for the user (tests, scripted runs): called with the wizard
    // once its modal loop runs; a wizard the responder leaves open is
    // closed without a choice afterwards. Empty: the user answers.
    using Responder = std::function<void(ProjectTypeDialog& wizard)>;
    static void setResponder(Responder responder);

    // Runs the wizard modally and returns exec()'s result. Without a
    // responder, on a platform that cannot show windows (offscreen,
    // minimal) nobody could answer: the wizard is not shown and the result
    // is that of closing it, Rejected. The wizard may be deleted while it
    // runs (an open request from the system); check a guard afterwards.
    int run();

    // The description of task `index` (0..4 in the order of the buttons),
    // empty for any other index.
    static QString description(int index);

    orx::PanoramaBase* document;
    QTimer* enableTimer;
    bool ready;
    bool chosen;

public slots:
    void on_singleRowButton_clicked();
    void on_multiRowButton_clicked();
    void on_documentButton_clicked();
    void on_importPanoImageButton_clicked();
    void on_projectButton_clicked();
    // Enables the buttons, once.
    void onTimer();

    void enterButton(int index);
    void leaveButton(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(int eventType);
    int buttonIndex(QObject* watched) const;
};

// The running wizard, null while none runs; set and cleared by whoever
// runs it.
extern ProjectTypeDialog* projTypeDialog;
