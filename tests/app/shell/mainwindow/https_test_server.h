/*
 * Serves canned replies over TLS from inside the test's own event loop, without a thread. A test
 * calls startIn(), fills `answers`, points the client at base() and afterwards reads `requests`.
 * Each connection collects bytes until the request header is complete, looks its path up and
 * closes after one reply. Since everything runs on Qt signals, the test must keep events running
 * while it waits, and the object must stay in place because the handlers hold its address.
 */
#pragma once
// A local HTTPS server for the update check, with a certificate for
// localhost and 127.0.0.1 that the test makes itself: answers each GET by its
// path (query included), after an optional delay, and records the paths.

#include "tests/support/temp_dir.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orx::test {

struct Answer {
    int status = 200;
    QByteArray body;
};

class HttpsServer {
public:
    // Makes the certificate in `dir` and listens; a fatal failure when
    // openssl is missing or the server cannot listen.
    void startIn(const TempDir& dir)
    {
        // FAIL and ASSERT return from a void function only, which is why this one has no result
        // and start() reports through a bool.
        if (std::system("openssl version >/dev/null 2>&1") != 0)
            FAIL() << "openssl is not installed (see scripts/install-deps): no certificate for the local HTTPS server";
        // -nodes leaves the key without a passphrase, so start() can read it without asking for
        // one.
        const std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
                                "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " + dir.file("key.pem") +
                                " -out " + dir.file("cert.pem") + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_TRUE(start(QString::fromStdString(dir.file("cert.pem")), QString::fromStdString(dir.file("key.pem"))));
    }
    bool start(const QString& certFile, const QString& keyFile)
    {
        QFile c(certFile), k(keyFile);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        cert = QSslCertificate(c.readAll());
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setLocalCertificate(cert);
        conf.setPrivateKey(QSslKey(k.readAll(), QSsl::Rsa));
        // Set before listen(), so that the first connection already finds the certificate and key.
        server.setSslConfiguration(conf);
        QObject::connect(&server, &QSslServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                auto* socket = static_cast<QSslSocket*>(s);
                // One buffer per connection, shared by its successive readyRead calls, because a
                // request may arrive in pieces.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n"))
                        return;
                    // "GET /a?b=1 HTTP/1.1" splits into three parts and the middle one, "/a?b=1",
                    // is the key. Entries in `answers` therefore begin with a slash.
                    const QList<QByteArray> line = buffer->left(buffer->indexOf("\r\n")).split(' ');
                    const QString path = line.size() > 1 ? QString::fromLatin1(line[1]) : QString();
                    requests.push_back(path);
                    // count() comes first because operator[] alone would insert an empty 200
                    // answer for an unknown path.
                    const Answer a = answers.count(path) ? answers[path] : Answer{404, "not here, nothing to see"};
                    QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: text/xml\r\n"
                                     "Connection: close\r\nContent-Length: " + QByteArray::number(a.body.size()) +
                                     "\r\n\r\n" + a.body;
                    // With the socket as context the timer is dropped if the client's connection
                    // object is destroyed during the delay. disconnectFromHost() still sends what
                    // write() has queued.
                    QTimer::singleShot(delayMs, socket, [socket, out] {
                        socket->write(out);
                        socket->disconnectFromHost();
                    });
                });
            }
        });
        // No port is given, so the system picks a free one; base() is meaningful only after this
        // call.
        return server.listen(QHostAddress::LocalHost);
    }
    QString base() const { return QStringLiteral("https://localhost:%1/").arg(server.serverPort()); }

    QSslServer server;
    QSslCertificate cert;
    std::map<QString, Answer> answers;
    std::vector<QString> requests;
    int delayMs = 0; // before each answer
};

} // namespace orx::test
