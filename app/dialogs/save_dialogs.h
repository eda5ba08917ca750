#pragma once
// The save boxes in front of the platform's save dialog: the target path in
// a read-only field (a click into it, or the button beside it, opens the
// platform dialog), the list of file types, the Options button of the
// chosen format, Save and Cancel. Picking another type changes the file's
// extension; Save asks before it replaces an existing file unless the
// platform dialog has already asked for that very name.
//
// VSaveDialogEx (global SaveDialog) saves finished images; its type list is
// filled by the image-format registry and its filter index counts from 1,
// in step with the registry's save index. VSaveLayerDialog (global
// SaveLayerDialog) serves the layered exports with a one-entry type list,
// a filter index from 0 and the options of `formatFilterIndex`.
// Filter strings as in open_dialogs.h. GUI thread only.

#include "io/image_io_host.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QAbstractButton;
class QDialog;
class QWidget;
class Ui_SaveBoxDialog;

class SaveBoxBase : public QObject, public orx::FileFilterTarget {
    Q_OBJECT
public:
    ~SaveBoxBase() override;

    void SetInitialDir(const std::wstring& dir) { initialDir_ = QString::fromStdWString(dir); }
    void SetFileName(const std::wstring& name) { fileName_ = QString::fromStdWString(name); }
    void SetFilter(const std::wstring& filter) override;
    std::wstring GetFilter() const override;
    // The extension of the selected type with its dot ("(*.jpg *.jpeg)" gives
    // ".jpg"); empty when its description holds no pattern.
    std::wstring GetFilterExt() const;
    static QString filterExt(const QString& description);
    // True when the user saved; the file name is then the chosen full path.
    bool Execute();
    // The platform save dialog over `parent`; true when a path was chosen.
    bool NativeExecute(QWidget* parent);
    // The file name with native separators; empty when it is empty.
    std::wstring GetFileName() const;
    void UpdateOptionsBtn();

    virtual void SetFilterIndex(int n) = 0;
    virtual int GetFilterIndex() const = 0;

    // The platform dialog behind NativeExecute; tests and scripted runs
    // replace it. Arguments: parent, title, start path, joined filter,
    // selected filter (in/out). Returns the chosen path, empty when cancelled.
    using Chooser = std::function<QString(QWidget*, const QString&, const QString&, const QString&, QString*)>;
    static Chooser& chooser();

    // The box while Execute runs, else null (tests press its buttons).
    QDialog* box() const { return box_; }
    Ui_SaveBoxDialog* form() const { return form_; }
    const QString& workingName() const { return workingName_; }
    bool overwriteConfirmed() const { return overwriteConfirmed_; }

protected:
    explicit SaveBoxBase(const QString& title);
    // Position of the selected filter in the list, -1 when none matches.
    int selectedPosition() const { return int(filters_.indexOf(selectedFilter_)); }
    void selectPosition(int position) { selectedFilter_ = filters_[position]; }
    int filterCount() const { return int(filters_.size()); }
    // 0-based entry of the type box that matches the selected filter.
    virtual int boxEntry() const = 0;
    // The format id whose options the Options button offers.
    virtual int optionsFormatId() const = 0;
    virtual QWidget* boxParent() const = 0;
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString initialDir_;
    QString title_;
    QStringList filters_;
    QString fileName_;
    QString workingName_;
    QString selectedFilter_;

private slots:
    void onOptions_clicked();
    void onButtonBox_clicked(QAbstractButton* button);
    void onSaveFileButton_clicked();
    void onTypeBox_currentIndexChanged(int);

private:
    void afterNative();

    Ui_SaveBoxDialog* form_ = nullptr;
    QDialog* box_ = nullptr;
    bool overwriteConfirmed_ = false;
};

class VSaveDialogEx : public SaveBoxBase {
    Q_OBJECT
public:
    VSaveDialogEx();
    void SetParent(QWidget* parent) { parent_ = parent; }
    QWidget* GetParent() const { return parent_; }
    // 1-based; below 1 selects the first type, beyond the list nothing changes.
    void SetFilterIndex(int n) override;
    // 1-based; 0 when the selected filter matches none.
    int GetFilterIndex() const override { return selectedPosition() + 1; }

protected:
    int boxEntry() const override { return GetFilterIndex() - 1; }
    int optionsFormatId() const override;
    QWidget* boxParent() const override { return parent_; }

private:
    QWidget* parent_ = nullptr;
};

class VSaveLayerDialog : public SaveBoxBase {
    Q_OBJECT
public:
    VSaveLayerDialog();
    void SetTitle(const std::wstring& title) { title_ = QString::fromStdWString(title); }
    std::wstring GetTitle() const { return title_.toStdWString(); }
    // 0-based; an index outside the list changes nothing.
    void SetFilterIndex(int n) override;
    // 0-based; 0 when the selected filter matches none.
    int GetFilterIndex() const override { return selectedPosition() < 0 ? 0 : selectedPosition(); }

    // The format id whose options the box offers; set by each layered export.
    static int formatFilterIndex;

protected:
    int boxEntry() const override { return GetFilterIndex(); }
    int optionsFormatId() const override { return formatFilterIndex; }
    QWidget* boxParent() const override;
};

extern VSaveDialogEx* SaveDialog;
extern VSaveLayerDialog* SaveLayerDialog;
