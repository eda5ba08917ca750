#include "app/dialogs/progress.h"
#include "app/dialogs/dialog_widgets.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/host/host_hooks.h"
#include "app/shell/message_box.h"
#include "app/shell/shell_hooks.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QShowEvent>

namespace {

QPointer<ProgressDialog> progdlg;
int pp_counter = 0;

constexpr int kBarLimit = 32766;
constexpr int kStatusChars = 511;

QString wide(const wchar_t* s)
{
    return s ? QString::fromWCharArray(s) : QString();
}

// Texts of this unit, for the catalogue tools.
[[maybe_unused]] const char* const kTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "Berechnung wirklich abbrechen?"),
    QT_TRANSLATE_NOOP("QObject", "Bei Abbruch werden die Einzelbilder wiederhergestellt.\nAlle Berechnungen am Panorama gehen verloren !\nWirklich abbrechen?"),
    QT_TRANSLATE_NOOP("QObject", "Hinweis"),
    QT_TRANSLATE_NOOP("QObject", "Vorgang wird abgebrochen"),
    QT_TRANSLATE_NOOP("QObject", "Status: %ls"),
};

void closeNow()
{
    if (progdlg) {
        progdlg->close();
        delete progdlg.data();
        progdlg = nullptr;
        Progress::open = false;
    }
    Progress::Type = 0;
}

} // namespace

int Progress::prev_done = 0;
int Progress::prev_all = 0;
bool Progress::Canceled = false;
int Progress::Type = 0;
bool Progress::opening = false;
bool Progress::close = false;
bool Progress::open = false;

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setupUi(this);
    dpiScale(this, false);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
}

void ProgressDialog::on_cancelButton_clicked()
{
    if (Progress::Type != 1) {
        const QString text = Progress::Type == 2
            ? dialog_widgets::trq("Berechnung wirklich abbrechen?")
            : dialog_widgets::trq("Bei Abbruch werden die Einzelbilder wiederhergestellt.\nAlle Berechnungen am Panorama gehen verloren !\nWirklich abbrechen?");
        if (ShellMessageBox::warning(this, text, dialog_widgets::trq("Hinweis")) != QMessageBox::Yes)
            return;
    }
    Progress::Canceled = true;
    const std::wstring status = dialog_widgets::trq("Vorgang wird abgebrochen").toStdWString();
    Progress::setStatusMsg(status.c_str());
    cancelButton->setEnabled(false);
}

void Progress::Show(int cancelEnabled, QWidget* parent)
{
    if (opening)
        return;
    prev_all = 0;
    prev_done = 0;
    Canceled = false;
    opening = true;
    if (!progdlg) {
        QWidget* owner = (parent && parent->isVisible()) ? parent : shellMainWindow();
        progdlg = new ProgressDialog(owner);
    }
    pp_counter = 0;
    if (!open) {
        progdlg->cancelButton->setEnabled(cancelEnabled != 0);
        if (!progdlg->isVisible()) {
            open = true;
            progdlg->open();
        }
    }
    opening = false;
    if (QWidget* main = shellMainWindow())
        main->repaint();
    if (close)
        closeNow();
    close = false;
}

void Progress::Show(int cancelEnabled)
{
    Show(cancelEnabled, nullptr);
}

void Progress::Close()
{
    if (opening) {
        close = true;
        return;
    }
    closeNow();
}

void Progress::setProgress(int done, int total)
{
    if (!progdlg || !progdlg->isVisible())
        return;
    if (total >= 0) {
        const int t = total == 0 ? 1 : total;
        if (done != prev_done || t != prev_all) {
            int maximum = t;
            int value = done;
            if (t > kBarLimit) {
                const double f = t / 32767.0;
                maximum = int(t / f);
                value = int(done / f);
            }
            progdlg->progressBar->setMaximum(maximum);
            progdlg->progressBar->setValue(value);
            prev_done = done;
            prev_all = t;
        }
    }
    if (++pp_counter >= 3) {
        pp_counter = 0;
        QCoreApplication::processEvents();
    }
}

void Progress::setStatusMsg(const wchar_t* text)
{
    if (!progdlg || !text)
        return;
    QString line = dialog_widgets::trq("Status: %ls");
    line.replace(QLatin1String("%ls"), wide(text));
    if (line.size() > kStatusChars)
        line.truncate(kStatusChars);
    progdlg->statusLabel->setText(line);
    progdlg->repaint();
}

void Progress::setTitle(const QString& title)
{
    if (progdlg)
        progdlg->setWindowTitle(title);
}

void Progress::clear()
{
    if (!progdlg)
        return;
    progdlg->progressBar->setValue(0);
    progdlg->statusLabel->setText(QString());
}

bool Progress::isVisible()
{
    return progdlg && progdlg->isVisible();
}

void Progress::getProgress(int* done, int* total)
{
    if (done)
        *done = prev_done;
    if (total)
        *total = prev_all;
}

void Progress::MessageBoxCritical(const wchar_t* text, const wchar_t* title)
{
    QWidget* parent = progdlg ? static_cast<QWidget*>(progdlg.data()) : shellMainWindow();
    ShellMessageBox::critical(parent, wide(text), wide(title));
}

int Progress::MessageBoxYesNo(const wchar_t* text, const wchar_t* title)
{
    if (!progdlg)
        return 0;
    return ShellMessageBox::question(progdlg, wide(text), wide(title));
}

ProgressDialog* Progress::dialog()
{
    return progdlg.data();
}

int Progress::counter()
{
    return pp_counter;
}

void connectProgressHooks()
{
    orx::HostHooks& e = orx::hostHooks();
    e.progressShow = [](int cancelEnabled) { Progress::Show(cancelEnabled); };
    e.progressClear = [] { Progress::clear(); };
    e.progressStatus = [](const std::wstring& text) { Progress::setStatusMsg(text.c_str()); };
    e.progressSet = [](int done, int total) { Progress::setProgress(done, total); };
    e.progressCanceled = [] { return Progress::Canceled; };
    e.progressResetCanceled = [] { Progress::Canceled = false; };
    e.progressMessageBoxError = [](const std::wstring& text, const std::wstring& title) {
        Progress::MessageBoxCritical(text.c_str(), title.c_str());
    };
}
