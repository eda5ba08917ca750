#include "app/dialogs/project_type_dialog.h"

#include "app/shell/app_events.h"
#include "app/shell/dpi_scale.h"
#include "app/shell/host/config.h"
#include "app/shell/shell_hooks.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

ProjectTypeDialog* projTypeDialog = nullptr;

namespace {

ProjectTypeDialog::Responder& responder()
{
    static ProjectTypeDialog::Responder r;
    return r;
}

// A modal window on a platform without a screen would wait for ever.
bool canShowWindows()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return false;
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

constexpr int kEnableDelayMs = 300;

} // namespace

ProjectTypeDialog::ProjectTypeDialog(QWidget* parent, orx::PanoramaBase* doc)
    : QDialog(parent), document(nullptr), enableTimer(nullptr), ready(false), chosen(false)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    enableTimer = nullptr;
    for (QLabel* heading : {headLabel, headLabel2}) {
        QFont f = heading->font();
        f.setPointSize(15);
        heading->setFont(f);
    }
    setWindowTitle(QStringLiteral("Orravix 2.6.7"));
    document = doc;
    dpiScale(this, false);
    ready = false;
    for (QPushButton* b : {singleRowButton, multiRowButton, documentButton, importPanoImageButton, projectButton})
        b->installEventFilter(this);
}

void ProjectTypeDialog::setResponder(Responder r)
{
    responder() = std::move(r);
}

int ProjectTypeDialog::run()
{
    if (responder()) {
        // Once the modal loop runs. A wizard left open then closes without
        // a choice, after what the responder posted has been delivered.
        // Queued on the application: the responder may delete the wizard.
        const Responder answer = responder();
        QPointer<ProjectTypeDialog> guard(this);
        QMetaObject::invokeMethod(
            qApp,
            [guard, answer] {
                if (!guard)
                    return;
                answer(*guard);
                QMetaObject::invokeMethod(
                    qApp, [guard] { if (guard && guard->isVisible()) guard->reject(); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return exec();
    }
    if (!canShowWindows())
        return QDialog::Rejected;
    return exec();
}

QString ProjectTypeDialog::description(int index)
{
    switch (index) {
    case 0:
        return QObject::tr("Einreihiges Panorama erstellen. Fügt Bilder zu einem Teil- oder 360°-Rundum-Panorama "
                           "zusammen, die in einer Reihe vorliegen.");
    case 1:
        return QObject::tr("Mehrreihiges Panorama erstellen. Fügt Bilder zusammen, die in beliebiger Anordnung "
                           "vorliegen können. Ermöglicht komplette 360°x180°-Panoramen.");
    case 2:
        return QObject::tr("Dokument zusammenfügen. Eine Reihe von Teilbildern eines Dokuments zusammenfügen. Dient "
                           "z.B. dem Zusammenfügen von gescannten Kartenteilen.");
    case 3:
        return QObject::tr("Panoramabild importieren. Ein bestehendes Panoramabild kann hier geöffnet, bearbeitet "
                           "und z.B. als interaktives Flash-Panorama ausgegeben werden.");
    case 4:
        return QObject::tr("Projekt laden. Bestehendes Orravix-Projekt öffnen und bearbeiten oder ausgeben.");
    default:
        return QString();
    }
}

void ProjectTypeDialog::enterButton(int index)
{
    const QString text = description(index);
    Desc->setText(text);
    Desc2->setText(text);
}

void ProjectTypeDialog::leaveButton(int)
{
    Desc->setText(QString());
    Desc2->setText(QString());
}

int ProjectTypeDialog::buttonIndex(QObject* watched) const
{
    const QObject* buttons[] = {singleRowButton, multiRowButton, documentButton, importPanoImageButton, projectButton};
    for (int i = 0; i < 5; ++i)
        if (watched == buttons[i])
            return i;
    return -1;
}

bool ProjectTypeDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (!chosen && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const int index = buttonIndex(watched);
        if (index >= 0) {
            if (event->type() == QEvent::Enter)
                enterButton(index);
            else
                leaveButton(index);
            return false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ProjectTypeDialog::showEvent(QShowEvent* event)
{
    // A second show before the first timer fired replaces that timer.
    delete enableTimer;
    enableTimer = new QTimer(this);
    connect(enableTimer, &QTimer::timeout, this, &ProjectTypeDialog::onTimer);
    enableTimer->start(kEnableDelayMs);
    QDialog::showEvent(event);
}

void ProjectTypeDialog::onTimer()
{
    if (chosen)
        return;
    if (enableTimer) {
        enableTimer->stop();
        // Deleted once its timeout signal has returned.
        enableTimer->deleteLater();
        enableTimer = nullptr;
    }
    ready = true;
    for (QWidget* w : std::initializer_list<QWidget*>{multiRowButton, documentButton, singleRowButton, projectButton,
                                                      importPanoImageButton, dontShowBox})
        w->setEnabled(true);
}

void ProjectTypeDialog::choose(int eventType)
{
    if (!ready)
        return;
    if (QWidget* main = shellMainWindow())
        QCoreApplication::postEvent(main, new QEvent(static_cast<QEvent::Type>(eventType)));
    chosen = true;
    // Saved with the settings file when the main window closes.
    config.ShowProjectDialog = !dontShowBox->isChecked();
    close();
}

void ProjectTypeDialog::on_singleRowButton_clicked() { choose(AppEvent::SingleRowTask); }
void ProjectTypeDialog::on_multiRowButton_clicked() { choose(AppEvent::MultiRowTask); }
void ProjectTypeDialog::on_documentButton_clicked() { choose(AppEvent::DocumentTask); }
void ProjectTypeDialog::on_importPanoImageButton_clicked() { choose(AppEvent::ImportPanorama); }
void ProjectTypeDialog::on_projectButton_clicked() { choose(AppEvent::OpenProject); }
