#pragma once
// The progress window and its static facade.
//
// Every long job runs on the GUI thread between Progress::Show and
// Progress::Close. setProgress processes pending events on every third call,
// which keeps the windows painted and lets the Cancel button set
// Progress::Canceled, the flag the core polls through host slot 39.
// Show and Close do not nest: one Close closes the window whatever number
// of Show calls preceded it. A Close that arrives while Show runs (from an
// event delivered during the opening) is carried out at the end of Show.
// GUI thread only.

#include <QDialog>
#include <QString>

#include "ui_progressdialog.h"

class QShowEvent;

class ProgressDialog : public QDialog, public Ui::ProgressDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget* parent);
    ~ProgressDialog() override;

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    // Asks the question chosen by Progress::Type (Yes/No); on Yes sets the
    // cancel flag, reports "Vorgang wird abgebrochen" and disables itself.
    void on_cancelButton_clicked();
};

class Progress {
public:
    // Opens the window (parent: `parent` when visible, else the main
    // window); a non-zero flag makes Cancel usable. Restarts the counters
    // and clears the cancel flag; an open window keeps its Cancel state.
    static void Show(int cancelEnabled, QWidget* parent);
    static void Show(int cancelEnabled);
    // Closes and deletes the window and resets Type to 0.
    static void Close();
    // Moves the bar when the pair changed (a total of 0 counts as 1, a
    // negative total leaves the bar alone; totals above 32766 are scaled into
    // the bar's range) and processes events on every third call. Nothing
    // without a visible window.
    static void setProgress(int done, int total);
    // "Status: " and the text, cut to 511 characters; repaints at once.
    static void setStatusMsg(const wchar_t* text);
    static void setTitle(const QString& title);
    // Bar to 0 and an empty status line; the remembered pair stays.
    static void clear();
    static bool isVisible();
    static void getProgress(int* done, int* total);
    // A critical box over the progress window, or over the main window when
    // there is none, so that no error is lost.
    static void MessageBoxCritical(const wchar_t* text, const wchar_t* title);
    // Yes/No question over the progress window; 0 without a window.
    static int MessageBoxYesNo(const wchar_t* text, const wchar_t* title);

    // The window, null when none exists.
    static ProgressDialog* dialog();
    // Calls of setProgress since events were last processed.
    static int counter();

    static int prev_done;
    static int prev_all;
    static bool Canceled;
    // 1: Cancel asks nothing; 2: the short question; otherwise the long warning.
    static int Type;
    static bool opening;
    static bool close;
    static bool open;
};

// Connects host slots 35 to 41 to the facade.
void connectProgressHooks();
