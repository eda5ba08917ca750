#pragma once
// The update check: asks the update server whether a newer version exists
// and shows its change list. It speaks HTTPS only, to the address set under
// "server" in the update settings (organisation "Orravix", application
// "Update"; none by default, and then no request is made), accepts only a
// status-200 answer of at most kMaxReplyBytes, parses it defensively and
// never runs, downloads or installs anything. Synchronous on the GUI thread:
// each request waits in a nested event loop for the reply or the time-out.

#include "ui_updatecheckdlg.h"

#include <QDialog>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QUrl>

#include <functional>

class QNetworkReply;

class UpdateCheckDialog : public QDialog, public Ui::UpdateCheckDlg {
    Q_OBJECT
public:
    explicit UpdateCheckDialog(QWidget* parent);
    ~UpdateCheckDialog() override;

    // The whole check; `mainWindow` is disabled while a request waits.
    static void checkForUpdates(QWidget* mainWindow, bool showUpToDate, int timeoutSeconds, int intervalDays,
                                bool showErrors);

    // One GET; true when a status-200 answer of more than 16 characters and
    // at most kMaxReplyBytes arrived in time. Its text is left in replyText.
    bool startRequest(const QUrl& url, int timeoutSeconds);
    static bool parseVersionXML(const QString& xml, bool* newVersion, bool* updateAvailable, QString* versionText,
                                QString* changesUrl);
    static bool parseChangesXML(const QString& xml, QString* changes);

    // The request address, or an empty URL when `server` is no https address.
    static QUrl versionUrl(const QString& server, int dayDifference);
    // A change-list address is fetched only over https from the server's host.
    static bool changesUrlAllowed(const QUrl& changes, const QUrl& server);

    static constexpr qint64 kMaxReplyBytes = 256 * 1024;
    static constexpr const char* kVersion = "2.6.7";

    // The store of "lastCheck" and the addresses; empty: the platform's
    // native store. Tests point it at an INI file.
    static QString& settingsFile();
    // Certificates trusted besides the system's (a test server's).
    static QList<QSslCertificate>& extraCaCertificates();
    // Runs the filled dialog; unset: exec(). Tests answer it.
    static std::function<void(UpdateCheckDialog*)>& runDialog;

    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    QString replyText;
    QUrl infoPage, downloadPage;

public slots:
    void on_updateInfoLabel_linkActivated(const QString&);
    void on_downloadLabel_linkActivated(const QString&);
    void on_continueLabel_linkActivated(const QString&);
};
