/*
 * Asks a configured server whether a later version exists and, if so, shows a dialog with its list
 * of changes. checkForUpdates leads the way: it tests the check interval, requests the version
 * document, parses it, requests the change list named there and fills the dialog. startRequest
 * makes each network request look synchronous by waiting in a local event loop, and leaves the
 * answer in replyText. The second request overwrites that text, so the version document must be
 * parsed before it starts. Server, pages and links must be https to be used.
 */
#include "app/dialogs/update_check_dialog.h"

#include "app/shell/dpi_scale.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_area.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QSslConfiguration>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <memory>

namespace {

// This state belongs to the process, not to a dialog; the accessors further down hand it out by
// reference, so a caller can set it before a check.
QString storePath;
QList<QSslCertificate> extraCas;
std::function<void(UpdateCheckDialog*)> dialogRunner;

// A set storePath selects an INI file in place of the platform's settings store.
std::unique_ptr<QSettings> store()
{
    if (!storePath.isEmpty())
        return std::make_unique<QSettings>(storePath, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("Orravix"), QStringLiteral("Update"));
}

// The source texts are German, so the word comes back unchanged when the interface is German or no
// translation is loaded.
bool germanInterface() { return QObject::tr("Abbrechen") == QLatin1String("Abbrechen"); }

// The way atoi reads a number: blanks, a sign, digits; anything else is 0.
// Capped, so that a long digit string cannot overflow.
int atoiLike(const QString& text)
{
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long v = 0;
    // "12a" gives 12 and "abc" gives 0. The cap holds v at 1000000000, which fits an int, and the
    // next step's product still fits a long long.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = std::min(v * 10 + (text[i].unicode() - '0'), 1000000000LL);
    return int(negative ? -v : v);
}

QString richFrame(const QString& changes)
{
    return QStringLiteral(
               "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\" \"http://www.w3.org/TR/REC-html40/strict.dtd\">"
               "<html><head><meta name=\"qrichtext\" content=\"1\" /><style type=\"text/css\">p, li { white-space: "
               "pre-wrap; }</style></head><body style=\" font-family:'Verdana'; font-size:8.25pt; font-weight:400; "
               "font-style:normal;\"><p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; "
               "margin-right:0px; -qt-block-indent:0; text-indent:0px;\"><span>%1</span></p></body></html>")
        .arg(changes);
}

// Silent unless show is set, so a check that runs by itself does not disturb the user. unreachable
// chooses the message that names the connection as the cause.
void failure(bool show, bool unreachable)
{
    if (!show)
        return;
    ShellMessageBox::critical(nullptr,
                              unreachable ? QObject::tr("Prüfung auf eine neue Version fehlgeschlagen! Webseite konnte "
                                                        "nicht erreicht werden.")
                                          : QObject::tr("Prüfung auf eine neue Version fehlgeschlagen!"),
                              QObject::tr("Fehler"));
}

// Anything but a valid https address becomes an empty URL, which later hides the matching link in
// the dialog.
QUrl httpsPage(const QVariant& v)
{
    const QUrl url(v.toString());
    return url.isValid() && url.scheme() == QLatin1String("https") ? url : QUrl();
}

} // namespace

// Another name for dialogRunner: a function set here is called in place of exec at the end of
// checkForUpdates.
std::function<void(UpdateCheckDialog*)>& UpdateCheckDialog::runDialog = dialogRunner;

QString& UpdateCheckDialog::settingsFile() { return storePath; }
QList<QSslCertificate>& UpdateCheckDialog::extraCaCertificates() { return extraCas; }

UpdateCheckDialog::UpdateCheckDialog(QWidget* parent) : QDialog(parent)
{
    setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint);
    dpiScale(this, false);
    // Links in the change list open only https pages, in the browser.
    connect(updateText, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
}

// startRequest sets reply back to null when it is done, so this concerns a request still under
// way.
UpdateCheckDialog::~UpdateCheckDialog()
{
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
}

// An empty result means there is no usable address. A server path "/app" becomes
// "/app/orvix_update.xml", with or without a slash at its end.
QUrl UpdateCheckDialog::versionUrl(const QString& server, int dayDifference)
{
    QString base = server.trimmed();
    if (base.isEmpty())
        return {};
    if (!base.endsWith('/'))
        base += '/';
    QUrl url(base + QStringLiteral("orvix_update.xml"));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return {};
    QString query = QStringLiteral("version=") + QLatin1String(kVersion);
    // Days since the last check; left out when checkForUpdates was called without an interval,
    // where the difference stays 0.
    if (dayDifference > 0)
        query += QStringLiteral("&lc=%1").arg(dayDifference);
    url.setQuery(query);
    return url;
}

// The change list must come from the server that named it. Port 443 stands in for a missing port,
// so an address that spells out 443 matches one that does not, while 8443 fails.
bool UpdateCheckDialog::changesUrlAllowed(const QUrl& changes, const QUrl& server)
{
    return changes.isValid() && changes.scheme() == QLatin1String("https") && !changes.host().isEmpty() &&
           changes.host().compare(server.host(), Qt::CaseInsensitive) == 0 && changes.port(443) == server.port(443);
}

// Returns true once replyText holds a usable answer. Events go on being handled during the wait,
// so the caller must keep the user from starting a second check meanwhile.
bool UpdateCheckDialog::startRequest(const QUrl& url, int timeoutSeconds)
{
    // Cleared first, so a request refused below does not leave the previous answer to be parsed.
    replyText.clear();
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return false;
    QNetworkRequest request(url);
    // A redirect could lead anywhere, plain http included: not followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    if (!extraCas.isEmpty()) {
        // Added to the default certificates, not put in their place, so public servers are still
        // accepted.
        QList<QSslCertificate> cas = ssl.caCertificates();
        cas += extraCas;
        ssl.setCaCertificates(cas);
    }
    request.setSslConfiguration(ssl);

    QTimer timer;
    timer.setSingleShot(true);
    QEventLoop loop;
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    reply = manager.get(request);
    bool oversized = false;
    // The declared length stops a large reply as soon as its headers arrive; the byte count covers
    // one that declares none. Nothing is read before the end, so bytesAvailable is the whole body
    // so far.
    auto checkSize = [this, &oversized, &loop] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if ((length.isValid() && length.toLongLong() > kMaxReplyBytes) || reply->bytesAvailable() > kMaxReplyBytes) {
            oversized = true;
            loop.quit();
        }
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop, checkSize);
    connect(reply, &QNetworkReply::readyRead, &loop, checkSize);
    timer.start(timeoutSeconds * 1000);
    // A reply that has already finished emits nothing more, and the loop would then run until the
    // timeout.
    if (!reply->isFinished())
        loop.exec();
    // The single-shot timer is inactive once it has fired. A reply that finished at the same
    // moment still counts.
    const bool timedOut = !timer.isActive() && !reply->isFinished();
    timer.stop();
    QString text;
    // The status is tested besides the error, because a redirect that is not followed ends without
    // an error but with a 3xx code.
    if (!timedOut && !oversized && reply->isFinished() && reply->error() == QNetworkReply::NoError &&
        reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200) {
        QByteArray body = reply->readAll();
        if (body.size() <= kMaxReplyBytes) {
            // The text ends at the first zero byte, like a C string.
            const qsizetype zero = body.indexOf('\0');
            if (zero >= 0)
                body.truncate(zero);
            text = QString::fromUtf8(body);
        }
    }
    if (!reply->isFinished())
        reply->abort();
    replyText = text;
    // Deleted through the event loop, as Qt requires for a reply whose signals may still be in
    // delivery.
    reply->deleteLater();
    reply = nullptr;
    // An answer of 16 characters or fewer counts as a failure; replyText keeps it all the same.
    return replyText.size() > 16;
}

bool UpdateCheckDialog::parseVersionXML(const QString& xml, bool* newVersion, bool* updateAvailable,
                                        QString* versionText, QString* changesUrl)
{
    *newVersion = false;
    *updateAvailable = false;
    QXmlStreamReader reader(xml);
    // Only a document whose first element is the version root counts: a
    // portal or error page is no statement about versions.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("orravixVersion"))
        return false;
    const QXmlStreamAttributes a = reader.attributes();
    const int major = atoiLike(a.value(QLatin1String("major")).toString());
    const int minor = atoiLike(a.value(QLatin1String("minor")).toString());
    const int revision = atoiLike(a.value(QLatin1String("revision")).toString());
    const QString url = a.value(QLatin1String("url")).toString();
    // The rest is read only for its errors: a document cut off halfway is refused although its
    // root was complete.
    while (!reader.atEnd())
        reader.readNext();
    if (reader.hasError())
        return false;
    *changesUrl = url;
    *versionText = QString::asprintf("%d.%d.%d", major, minor, revision);
    *newVersion = major > 2;
    // An update is a later minor or revision of the same major version.
    *updateAvailable = major == 2 && (minor > 6 || (minor == 6 && revision > 7));
    return true;
}

// Collects the content of the elements named after the interface language, markup included. A
// reply without any element passes the root test but fails at hasError below.
bool UpdateCheckDialog::parseChangesXML(const QString& xml, QString* changes)
{
    const QString language = germanInterface() ? QStringLiteral("de") : QStringLiteral("en");
    QXmlStreamReader reader(xml);
    if (reader.readNextStartElement() && reader.name() != QLatin1String("orravixChanges"))
        return false;
    QString out;
    QXmlStreamWriter writer(&out);
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() || reader.name() != language)
            continue;
        // Counts the elements open inside the language element, so a nested one of the same name
        // does not end the copy. The closing tag at depth 0 breaks the loop before it is written,
        // so the wrapper itself stays out of the result.
        int depth = 0;
        while (!reader.atEnd()) {
            reader.readNext();
            if (reader.isEndElement() && depth == 0 && reader.name() == language)
                break;
            if (reader.isStartElement())
                ++depth;
            else if (reader.isEndElement())
                --depth;
            writer.writeCurrentToken(reader);
        }
    }
    if (reader.hasError())
        return false;
    *changes = out;
    // Ten characters or fewer are taken as no change list at all.
    return out.size() > 10;
}

// An interval of 0 or less skips the waiting rule and checks at once. showUpToDate and showErrors
// decide whether an unremarkable result or a failure is reported at all.
void UpdateCheckDialog::checkForUpdates(QWidget* mainWindow, bool showUpToDate, int timeoutSeconds, int intervalDays,
                                        bool showErrors)
{
    auto settings = store();
    const int today = daysSince1900();
    int difference = 0;
    if (intervalDays > 0) {
        // With an interval of 7, a check 5 days ago ends here without a message. If no date is
        // stored, 0 is read and the difference is large enough to go on.
        difference = today - settings->value(QStringLiteral("lastCheck"), 0).toString().toInt();
        if (difference < intervalDays)
            return;
    }
    // Stored before the request, so a failed attempt counts as well and the next one waits the
    // full interval.
    settings->setValue(QStringLiteral("lastCheck"), QString::number(today));
    settings->sync();
    const QUrl server = versionUrl(settings->value(QStringLiteral("server")).toString(), difference);
    if (server.isEmpty()) {
        // No address: no request. Asked from the menu, the user hears why.
        if (showErrors)
            ShellMessageBox::information(
                mainWindow, QObject::tr("Für die Prüfung auf Updates ist keine Serveradresse eingestellt."),
                QObject::tr("Hinweis"));
        return;
    }

    // Not shown yet: until there is something to report it only carries the requests and their
    // replies.
    auto dialog = std::make_unique<UpdateCheckDialog>(mainWindow);
    const bool german = germanInterface();
    dialog->infoPage = httpsPage(settings->value(german ? QStringLiteral("infoPageDe") : QStringLiteral("infoPageEn")));
    dialog->downloadPage =
        httpsPage(settings->value(german ? QStringLiteral("downloadPageDe") : QStringLiteral("downloadPageEn")));
    // The main window takes no input while a request waits; it is enabled
    // again before any message or the dialog, which would be disabled with it.
    auto wait = [&](const QUrl& url) {
        if (mainWindow)
            mainWindow->setEnabled(false);
        // Override cursors stack up, so each one set needs its restore; startRequest's result is
        // kept until both cursor and window are back.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool ok = dialog->startRequest(url, timeoutSeconds);
        QApplication::restoreOverrideCursor();
        if (mainWindow)
            mainWindow->setEnabled(true);
        return ok;
    };
    if (!wait(server)) {
        failure(showErrors, true);
        return;
    }
    bool newVersion = false, update = false;
    QString versionText, changesAddress, changes;
    if (!UpdateCheckDialog::parseVersionXML(dialog->replyText, &newVersion, &update, &versionText, &changesAddress)) {
        failure(showErrors, false);
        return;
    }
    if (newVersion || update) {
        const QUrl changesUrl(changesAddress);
        // The order matters: the address is tested before wait sends anything to it, and replyText
        // is parsed only after wait has filled it. If any step fails, the user gets the error
        // message instead of a dialog without its changes.
        if (changesAddress.isEmpty() || !changesUrlAllowed(changesUrl, server) || !wait(changesUrl) ||
            !UpdateCheckDialog::parseChangesXML(dialog->replyText, &changes)) {
            failure(showErrors, false);
            return;
        }
    }
    if (!newVersion && !update) {
        if (showUpToDate)
            ShellMessageBox::information(mainWindow, QObject::tr("Ihre Version von Orravix ist auf dem neuesten Stand!"),
                                         QObject::tr("Hinweis"));
        return;
    }
    if (newVersion) {
        dialog->VersionLabel->setText(QObject::tr("Eine neue Version Orravix %1 ist verfügbar").arg(versionText));
    } else {
        dialog->VersionLabel->setText(QObject::tr("Ein kostenfreies Update auf Orravix %1 ist verfügbar").arg(versionText));
        // The info page link is offered for a new major version only.
        dialog->updateInfoLabel->hide();
    }
    if (dialog->downloadPage.isEmpty())
        dialog->downloadLabel->hide();
    if (dialog->infoPage.isEmpty())
        dialog->updateInfoLabel->hide();
    dialog->setWindowTitle(QObject::tr("Neue Version %1 verfügbar (installiert ist %2)")
                               .arg(versionText, QLatin1String(kVersion)));
    dialog->updateText->setHtml(richFrame(changes));
    // The dialog is destroyed when this function returns, so a runner must not keep the pointer.
    if (dialogRunner)
        dialogRunner(dialog.get());
    else
        dialog->exec();
}

// setupUi connects this slot by its name, as it does the two below, so slot and label must be
// renamed together.
void UpdateCheckDialog::on_continueLabel_linkActivated(const QString&) { close(); }

void UpdateCheckDialog::on_updateInfoLabel_linkActivated(const QString&)
{
    if (!infoPage.isEmpty())
        QDesktopServices::openUrl(infoPage);
}

void UpdateCheckDialog::on_downloadLabel_linkActivated(const QString&)
{
    if (!downloadPage.isEmpty())
        QDesktopServices::openUrl(downloadPage);
}
