#include "app/dialogs/focal_settings_dialog.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPushButton>

#include <string>

#include "app/shell/app_paths.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"
#include "shared/file_utils.h"

namespace {

constexpr int kYes = 16384;
// The question is formatted into 256 wide characters; a longer preset name is
// shortened in the question only.
constexpr int kQuestionChars = 255;

// A preset name is a bare file name less ".iniq": anything that could name a
// path (a separator, "." or "..") is refused, so deleting never leaves the folder.
bool isBareName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'))
        && !name.contains(QChar(0));
}

} // namespace

FocalSettingsDialog::FocalSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    settings->viewport()->installEventFilter(this);
    updateButtons();
    dpiScale(this, false);
}

QString FocalSettingsDialog::presetFolder()
{
    return QString::fromStdWString(AppDataDir) + QLatin1String("focalSettings");
}

void FocalSettingsDialog::UpdateList()
{
    settings->clear();
    const QDir dir(presetFolder());
    if (dir.exists() && dir.isReadable()) {
        const QStringList files = dir.entryList({QStringLiteral("*.iniq")},
                                                QDir::Files | QDir::Hidden | QDir::System,
                                                QDir::Name | QDir::IgnoreCase);
        for (const QString& file : files)
            settings->addItem(file.left(file.size() - 5));
    }
    // Through the view, so that the list's focus-in does not make the first
    // row current on its own: the user has chosen nothing yet.
    settings->setCurrentIndex(QModelIndex());
    updateButtons();
}

void FocalSettingsDialog::on_settings_currentRowChanged(int)
{
    updateButtons();
}

void FocalSettingsDialog::updateButtons()
{
    const bool selected = settings->currentRow() >= 0;
    if (QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(selected);
    deleteButton->setEnabled(selected);
}

void FocalSettingsDialog::on_deleteButton_clicked()
{
    if (settings->currentRow() < 0 || !settings->currentItem())
        return;
    const QString name = settings->currentItem()->text();

    QString shown = name;
    QString question = QObject::tr("Möchten Sie \"%ls\" wirklich löschen?");
    const int room = kQuestionChars - (question.size() - 3);
    if (shown.size() > room)
        shown = shown.left(qMax(0, room - 1)) + QChar(0x2026);
    question.replace(QLatin1String("%ls"), shown);
    if (ShellMessageBox::question(this, question, QObject::tr("Löschen?")) != kYes)
        return;

    const QString folder = presetFolder();
    const QString path = folder + QLatin1Char('/') + name + QLatin1String(".iniq");
    if (isBareName(name)
        && QFileInfo(path).absolutePath() == QFileInfo(folder).absoluteFilePath()) {
        const std::wstring wide = path.toStdWString();
        orx::tDeleteFileW(wide.c_str());
    }
    UpdateList();
}

bool FocalSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == settings->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FocalSettingsDialog::showEvent(QShowEvent* event)
{
    UpdateList();
    QDialog::showEvent(event);
}
