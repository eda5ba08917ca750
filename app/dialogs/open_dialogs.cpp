/*
 * Runs the file dialogs for images and for projects through one replaceable chooser function and
 * keeps the chosen paths for later queries. Both Execute methods drop the previous choice first,
 * so a cancelled dialog leaves none behind. After an image choice, checkRaw may offer the RAW
 * settings, using hooks that callers can replace, and restores the stitch configuration unless the
 * settings were accepted.
 */
#include "app/dialogs/open_dialogs.h"

#include "app/shell/host/config.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <algorithm>

VOpenDialogEx* OpenDialog = nullptr;
VOpenProjectDialog* OpenProjDialog = nullptr;

QStringList filterDescriptions(const std::wstring& filter)
{
    // Empty parts must be kept, or the descriptions would slip off the even places: "a||b|" splits
    // into "a", "", "b", "" and yields "a" and "b".
    const QStringList fields = QString::fromStdWString(filter).split(QLatin1Char('|'), Qt::KeepEmptyParts);
    QStringList out;
    for (qsizetype i = 0; i < fields.size(); i += 2) {
        if (fields[i].isEmpty())
            continue;
        QString d = fields[i];
        d.replace(QLatin1Char(';'), QLatin1Char(' '));
        out.push_back(d);
    }
    return out;
}

std::wstring filterString(const QStringList& descriptions)
{
    QString s;
    for (qsizetype i = 0; i < descriptions.size(); ++i) {
        s += descriptions[i] + QLatin1Char('|');
        // Every description but the last gets a second bar, which closes its empty pattern field
        // and separates it from the next one.
        if (i + 1 < descriptions.size())
            s += QLatin1Char('|');
    }
    return s.toStdWString();
}

VOpenDialogEx::Chooser& VOpenDialogEx::chooser()
{
    // Created on the first call and returned by reference, so assigning to chooser() changes the
    // dialog for both classes.
    static Chooser c = [](const QString& title, const QString& dir, const QString& filter, QString* selected,
                          bool multi) {
        if (multi)
            return QFileDialog::getOpenFileNames(shellMainWindow(), title, dir, filter, selected);
        const QString one = QFileDialog::getOpenFileName(shellMainWindow(), title, dir, filter, selected);
        // A cancelled single choice is a null string; it becomes an empty list so that both modes
        // report a cancel in the same way.
        return one.isNull() ? QStringList() : QStringList{one};
    };
    return c;
}

namespace {

std::function<bool(const std::string&)> rawFileTest;
std::function<bool(const std::wstring&)> rawDialog;
std::function<bool()> rawAsk = [] {
    return ShellMessageBox::question(shellMainWindow(),
                                     QObject::tr("Möchten Sie die Parameter für den RAW-Import verändern?"),
                                     QObject::tr("RAW-Parameter"))
           == 16384;
};

} // namespace

// These members are references to the function objects above, so assigning to them replaces what
// checkRaw calls.
std::function<bool(const std::string&)>& VOpenDialogEx::isRawFile = rawFileTest;
std::function<bool(const std::wstring&)>& VOpenDialogEx::rawSettings = rawDialog;
std::function<bool()>& VOpenDialogEx::rawQuestion = rawAsk;

VOpenDialogEx::VOpenDialogEx() : title_(tr("Bilder importieren...")) {}

bool VOpenDialogEx::Execute()
{
    chosen_.clear();
    const QString joined = filters_.join(QStringLiteral(";;"));
    const QStringList got = chooser() ? chooser()(title_, initialDir_, joined, &selected_, multi_) : QStringList();
    // A replaced chooser may still return a null string for a cancelled single choice; that counts
    // as a cancel too.
    if (got.isEmpty() || (!multi_ && got.front().isNull()))
        return false;
    chosen_ = multi_ ? got : QStringList{got.front()};
    checkRaw();
    return true;
}

std::wstring VOpenDialogEx::GetFileName() const
{
    return chosen_.isEmpty() ? std::wstring() : QDir::toNativeSeparators(chosen_.front()).toStdWString();
}

std::wstring VOpenDialogEx::GetFileNames(std::vector<std::wstring>* out) const
{
    QStringList sorted = chosen_;
    // Sorts a copy, so GetFileName still returns the first file in the dialog's order, which need
    // not be the first one here. By code units "B.jpg" comes before "a.jpg".
    std::sort(sorted.begin(), sorted.end()); // by UTF-16 code units
    for (const QString& s : sorted)
        out->push_back(QDir::toNativeSeparators(s).toStdWString());
    if (sorted.isEmpty())
        return {};
    const QString folder = QFileInfo(sorted.front()).path();
    return (QDir::toNativeSeparators(folder) + QLatin1Char('/')).toStdWString();
}

// Only the first chosen file is tested, even when several were chosen. With no choice its name is
// empty, and the existence test ends the check.
void VOpenDialogEx::checkRaw()
{
    const std::wstring first = GetFileName();
    const QFileInfo info(QString::fromStdWString(first));
    if (!info.exists() || !info.isFile())
        return;
    if (!isRawFile || !isRawFile(info.filePath().toStdString()))
        return;
    if (!rawQuestion || !rawQuestion())
        return;
    orx::_STITCHCONFIG* c = orx::sconfig;
    // Without a configuration there is nothing to save or restore, so the outcome of the settings
    // dialog is not looked at.
    if (!c) {
        if (rawSettings)
            rawSettings(first);
        return;
    }
    // The dialog writes these itself on preview, reset and confirmation;
    // a cancel puts all five back, the colour profile included.
    const int32_t bits16 = c->Raw16Bit, cameraWB = c->RawCameraWB, autoWB = c->RawAutoWB;
    const float brightness = c->RawBrightness;
    const int32_t profile = c->RawColorProfile;
    // A missing settings hook counts as not accepted, so the saved values are written back.
    const bool accepted = rawSettings && rawSettings(first);
    if (!accepted) {
        // The three switches come back as 0 or 1, whatever nonzero value they held before.
        c->Raw16Bit = bits16 ? 1 : 0;
        c->RawCameraWB = cameraWB ? 1 : 0;
        c->RawAutoWB = autoWB ? 1 : 0;
        c->RawBrightness = brightness;
        c->RawColorProfile = profile;
    }
}

VOpenProjectDialog::VOpenProjectDialog()
    : title_(QObject::tr("Panorama-Projekt öffnen...")),
      filters_(filterDescriptions(QObject::tr("Panorama Projekt (*.oxp)|*.oxp|Alle Dateien (*.*)|*.*").toStdWString()))
{
}

bool VOpenProjectDialog::Execute()
{
    chosen_.clear();
    const QString joined = filters_.join(QStringLiteral(";;"));
    auto& c = VOpenDialogEx::chooser();
    // Passes false for multi-select, so at most one project is expected; only the first entry is
    // kept.
    const QStringList got = c ? c(title_, initialDir_, joined, &selected_, false) : QStringList();
    if (got.isEmpty() || got.front().isNull())
        return false;
    chosen_ = QStringList{got.front()};
    return true;
}

std::wstring VOpenProjectDialog::GetFileName() const
{
    return chosen_.isEmpty() ? std::wstring() : QDir::toNativeSeparators(chosen_.front()).toStdWString();
}

// Replaces the choice without opening a dialog; an empty name leaves no choice, and GetFileName
// then returns an empty string.
void VOpenProjectDialog::SetFileName(const std::wstring& name)
{
    chosen_.clear();
    if (!name.empty())
        chosen_.push_back(QString::fromStdWString(name));
}
