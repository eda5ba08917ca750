#pragma once
// Wrappers over the file-open dialogs that keep title, initial folder,
// filter list and the last chosen filter between uses, and speak wide
// strings. Filter strings are "description|patterns|description|patterns";
// only the descriptions are kept, each with ";" replaced by a blank (the
// form Qt's dialogs filter by). GUI thread only.

#include "io/image_io_host.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

// "a|x|b|y" -> {"a", "b"}: descriptions at even places, empty ones skipped.
QStringList filterDescriptions(const std::wstring& filter);
// {"a", "b"} -> "a||b|": every description followed by an empty pattern
// list, so appending "|c|z" and setting the whole adds exactly "c".
std::wstring filterString(const QStringList& descriptions);

class VOpenDialogEx : public QObject, public orx::FileFilterTarget {
    Q_OBJECT
public:
    VOpenDialogEx();

    void SetTitle(const std::wstring& title) { title_ = QString::fromStdWString(title); }
    std::wstring GetTitle() const { return title_.toStdWString(); }
    void SetInitialDir(const std::wstring& dir) { initialDir_ = QString::fromStdWString(dir); }
    void SetMultiselect(bool on) { multi_ = on; }
    void SetFilter(const std::wstring& filter) override { filters_ = filterDescriptions(filter); }
    std::wstring GetFilter() const override { return filterString(filters_); }
    // True when at least one file was chosen; then the RAW check runs.
    bool Execute();
    // The first chosen file in the dialog's order, native separators.
    std::wstring GetFileName() const;
    // Appends the chosen files sorted by code units; returns the folder of
    // the first with a trailing "/", empty when none was chosen.
    std::wstring GetFileNames(std::vector<std::wstring>* out) const;
    void checkRaw();

    // The dialog behind Execute; tests and scripted runs replace it.
    // Arguments: title, folder, joined filter, selected filter (in/out),
    // multi-select. Returns the chosen paths, empty when cancelled.
    using Chooser = std::function<QStringList(const QString&, const QString&, const QString&, QString*, bool)>;
    static Chooser& chooser();
    // Whether a file (UTF-8) is a camera RAW file; unset: none is.
    static std::function<bool(const std::string&)>& isRawFile;
    // Runs the RAW settings dialog for a file; true when it was accepted.
    static std::function<bool(const std::wstring&)>& rawSettings;
    // The RAW question; true for Yes.
    static std::function<bool()>& rawQuestion;

    const QString& selectedFilter() const { return selected_; }

private:
    QString initialDir_;
    QString title_;
    QStringList filters_;
    QStringList chosen_;
    QString selected_;
    bool multi_ = true;
};

class VOpenProjectDialog {
public:
    VOpenProjectDialog();

    void SetInitialDir(const std::wstring& dir) { initialDir_ = QString::fromStdWString(dir); }
    void SetFilter(const std::wstring& filter) { filters_ = filterDescriptions(filter); }
    std::wstring GetFilter() const { return filterString(filters_); }
    bool Execute();
    std::wstring GetFileName() const;
    void SetFileName(const std::wstring& name);

private:
    QString initialDir_;
    QString title_;
    QStringList filters_;
    QStringList chosen_;
    QString selected_;
};

extern VOpenDialogEx* OpenDialog;
extern VOpenProjectDialog* OpenProjDialog;
