/*
 * Runs the modal save box and keeps path, file type and extension in step. Execute builds the
 * form, seeds it from the preset name and type, and the slots then work on it through form_ and
 * box_ until it returns. The path being edited lives in workingName_ and reaches fileName_ only
 * when the user saves. selectedFilter_ ties the parts together: the extension and the type box
 * entry follow from it. The two derived classes supply the index base, the parent window and the
 * format whose options are offered.
 */
#include "app/dialogs/save_dialogs.h"

#include "app/dialogs/open_dialogs.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"
#include "io/image_io.h"
#include "ui_saveboxdialog.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>

VSaveDialogEx* SaveDialog = nullptr;
VSaveLayerDialog* SaveLayerDialog = nullptr;
int VSaveLayerDialog::formatFilterIndex = 0;

namespace {

constexpr int kYes = 16384;

// The path without the extension of its file's name.
QString withoutExtension(const QString& path)
{
    // A dot counts only behind the last slash: "/a.b/pic" stays whole, "/a.b/pic.jpg" becomes
    // "/a.b/pic". A name ending in a dot is left as it is.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash && dot + 1 < path.size())
        return path.left(dot);
    return path;
}

} // namespace

SaveBoxBase::SaveBoxBase(const QString& title) : title_(title) {}

SaveBoxBase::~SaveBoxBase() = default;

SaveBoxBase::Chooser& SaveBoxBase::chooser()
{
    // Built on the first call and returned by reference, so assigning to chooser() replaces the
    // dialog for later calls.
    static Chooser c = [](QWidget* parent, const QString& title, const QString& start, const QString& filter,
                          QString* selected) {
        QFileDialog d(parent, title, start, filter);
        d.setFileMode(QFileDialog::AnyFile);
        d.setOption(QFileDialog::DontUseNativeDialog, false);
        d.setAcceptMode(QFileDialog::AcceptSave);
        if (!selected->isEmpty())
            d.selectNameFilter(*selected);
        d.selectFile(start);
        // On cancel *selected keeps the value it came with.
        if (d.exec() != QDialog::Accepted)
            return QString();
        *selected = d.selectedNameFilter();
        const QStringList files = d.selectedFiles();
        return files.isEmpty() ? QString() : files.front();
    };
    return c;
}

// Leaves selectedFilter_ alone: a selection missing from the new list gives position -1 until
// another is made.
void SaveBoxBase::SetFilter(const std::wstring& filter) { filters_ = filterDescriptions(filter); }

std::wstring SaveBoxBase::GetFilter() const { return filterString(filters_); }

QString SaveBoxBase::filterExt(const QString& description)
{
    // "JPEG (*.jpg *.jpeg)" splits into "JPEG (", ".jpg " and ".jpeg)". Piece 1 is cut at the
    // blank and gives ".jpg"; for "PNG (*.png)" it is ".png)" and loses the bracket instead.
    const QStringList pieces = description.split(QLatin1Char('*'));
    if (pieces.size() < 2)
        return QString();
    QString ext = pieces[1];
    const qsizetype blank = ext.indexOf(QLatin1Char(' '));
    if (blank >= 0)
        ext.truncate(blank);
    ext.remove(QLatin1Char(')'));
    return ext;
}

std::wstring SaveBoxBase::GetFilterExt() const { return filterExt(selectedFilter_).toStdWString(); }

std::wstring SaveBoxBase::GetFileName() const
{
    return fileName_.isEmpty() ? std::wstring() : QDir::toNativeSeparators(fileName_).toStdWString();
}

bool SaveBoxBase::Execute()
{
    // A confirmation from an earlier run must not carry over to this one.
    overwriteConfirmed_ = false;
    QDialog box(boxParent());
    Ui_SaveBoxDialog form;
    form.setupUi(&box);
    dpiScale(&box, false);
    box.setWindowTitle(title_);
    // Both pointers refer to locals of this function, so they are set back to null before it
    // returns; the slots test them for that reason.
    box_ = &box;
    form_ = &form;
    form.filenameEdit->installEventFilter(this);
    // Filled before the index signal is connected. Adding to an empty box makes its first entry
    // current, and the slot would write that over the preset selectedFilter_.
    form.typeBox->addItems(filters_);
    connect(form.buttonBox, &QDialogButtonBox::clicked, this, &SaveBoxBase::onButtonBox_clicked);
    // The form connects nothing itself: Cancel closes the box as Escape does.
    connect(form.buttonBox, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    connect(form.saveFileButton, &QPushButton::clicked, this, &SaveBoxBase::onSaveFileButton_clicked);
    connect(form.optionsButton, &QPushButton::clicked, this, &SaveBoxBase::onOptions_clicked);
    connect(form.typeBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &SaveBoxBase::onTypeBox_currentIndexChanged);
    // A name with a slash is taken as a full path; a bare one is joined to the start folder, so
    // "/home/u" and "pano.jpg" give "/home/u/pano.jpg".
    if (fileName_.contains(QLatin1Char('/'))) {
        workingName_ = fileName_;
    } else {
        workingName_ = initialDir_;
        if (!workingName_.isEmpty() && !workingName_.endsWith(QLatin1Char('/')))
            workingName_ += QLatin1Char('/');
        workingName_ += fileName_;
    }
    form.filenameEdit->setText(workingName_);
    form.typeBox->setCurrentIndex(boxEntry());
    // Called directly, since setCurrentIndex emits nothing when the index is already the current
    // one, and the extension and Options button must still be set.
    onTypeBox_currentIndexChanged(form.typeBox->currentIndex());
    const bool accepted = box.exec() == QDialog::Accepted;
    form.filenameEdit->removeEventFilter(this);
    box_ = nullptr;
    form_ = nullptr;
    // After a cancel fileName_ is unchanged, but a type picked in the box stays selected.
    if (accepted)
        fileName_ = workingName_;
    return accepted;
}

void SaveBoxBase::onTypeBox_currentIndexChanged(int)
{
    if (!form_)
        return;
    // With no current entry the earlier selection is kept.
    if (form_->typeBox->currentIndex() >= 0)
        selectedFilter_ = form_->typeBox->currentText();
    const std::wstring ext = GetFilterExt();
    const QString changed = ext.empty() ? workingName_
                                        : QString::fromStdWString(ChangeFileExt(workingName_.toStdWString(), ext));
    // The new name has not been asked about, so switching "a.jpg" to PNG makes Save check for
    // "a.png".
    if (changed != workingName_) {
        workingName_ = changed;
        overwriteConfirmed_ = false;
    }
    form_->filenameEdit->setText(workingName_);
    UpdateOptionsBtn();
}

void SaveBoxBase::UpdateOptionsBtn()
{
    if (form_)
        form_->optionsButton->setEnabled(Formats && Formats->hasOptions(optionsFormatId()));
}

bool SaveBoxBase::NativeExecute(QWidget* parent)
{
    const QString joined = filters_.join(QStringLiteral(";;"));
    const QString start = withoutExtension(workingName_);
    // A copy, so that cancelling leaves the selected type untouched.
    QString selected = selectedFilter_;
    const QString path = chooser() ? chooser()(parent, title_, start, joined, &selected) : QString();
    if (path.isEmpty())
        return false;
    selectedFilter_ = selected;
    // The platform dialog asks itself before replacing a file, so Save need not ask again for this
    // path.
    overwriteConfirmed_ = true;
    workingName_ = path;
    return true;
}

void SaveBoxBase::afterNative()
{
    form_->filenameEdit->setText(workingName_);
    // If the type changed in the platform dialog, this runs the type slot, which fits the
    // extension and withdraws the confirmation if the name changes with it.
    form_->typeBox->setCurrentIndex(boxEntry());
    // A name typed without an extension takes the type's, as the field then
    // shows it: what Save writes is what the field shows.
    if (QFileInfo(workingName_).suffix().isEmpty())
        onTypeBox_currentIndexChanged(form_->typeBox->currentIndex());
}

void SaveBoxBase::onSaveFileButton_clicked()
{
    if (form_ && NativeExecute(box_))
        afterNative();
}

bool SaveBoxBase::eventFilter(QObject* watched, QEvent* event)
{
    if (form_ && watched == form_->filenameEdit && event->type() == QEvent::MouseButtonPress
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && NativeExecute(box_))
        afterNative();
    return QObject::eventFilter(watched, event);
}

void SaveBoxBase::onOptions_clicked()
{
    if (Formats && box_)
        Formats->ShowOptions(optionsFormatId(), box_);
}

void SaveBoxBase::onButtonBox_clicked(QAbstractButton* button)
{
    // Cancel also arrives here and is left to the rejected signal.
    if (!form_ || form_->buttonBox->standardButton(button) != QDialogButtonBox::Save)
        return;
    if (!overwriteConfirmed_ && QFileInfo::exists(workingName_)) {
        const QString text = tr("%ls besteht bereits.\nMöchten Sie sie ersetzen?")
                                 .replace(QLatin1String("%ls"), QDir::toNativeSeparators(workingName_));
        // Any answer but yes leaves the box open for another name.
        if (ShellMessageBox::warning(box_, text, tr("Hinweis")) != kYes)
            return;
    }
    fileName_ = workingName_;
    box_->accept();
}

VSaveDialogEx::VSaveDialogEx() : SaveBoxBase(tr("Als Bild speichern unter...")), parent_(shellMainWindow()) {}

void VSaveDialogEx::SetFilterIndex(int n)
{
    // The test for an empty list is needed because n below 1 would otherwise select entry 0. With
    // three types, 0 and 1 pick the first, 3 the last, and 4 changes nothing.
    if (filterCount() == 0 || n > filterCount())
        return;
    selectPosition(n < 1 ? 0 : n - 1);
}

// The registry's save index counts from 1 too, so the filter index is passed on without a shift.
int VSaveDialogEx::optionsFormatId() const { return Formats ? Formats->saveIndexToID(GetFilterIndex()) : -1; }

VSaveLayerDialog::VSaveLayerDialog() : SaveBoxBase(tr("Als Bild speichern unter...")) {}

void VSaveLayerDialog::SetFilterIndex(int n)
{
    if (n >= 0 && n < filterCount())
        selectPosition(n);
}

// Looked up at each Execute, while VSaveDialogEx keeps the window found at construction until
// SetParent.
QWidget* VSaveLayerDialog::boxParent() const { return shellMainWindow(); }
