#pragma once
// AboutDialog: the program's name, version, the maker's web link and the
// credits of the libraries, whose links open their licence notices.
// DConsoleDialog: the debug console, created once and never shown or filled.
// GUI thread only.

#include "ui_aboutdialog.h"
#include "ui_dconsoledialog.h"

#include <QDialog>

#include <functional>

class AboutDialog : public QDialog, public Ui_AboutDialog {
    Q_OBJECT
public:
    explicit AboutDialog(QWidget* parent);

    // The notice text behind a credit link; empty for an unknown key.
    static QString noticeFor(const QString& key);
    // The maker's page for the interface language.
    static QUrl webPage();
    // Shows a notice; unset: the licence box. Tests answer it.
    static std::function<void(QWidget* parent, const QString& text)>& showNotice;

public slots:
    void on_comments_linkActivated(const QString& key);
    void on_linkLabel_linkActivated(const QString&);

protected:
    void showEvent(QShowEvent* event) override;
};

class DConsoleDialog : public QDialog, public Ui_DConsoleDialog {
    Q_OBJECT
public:
    explicit DConsoleDialog(QWidget* parent);
};

// The debug console of the program; created by the shell, never shown.
extern DConsoleDialog* dconsole;
