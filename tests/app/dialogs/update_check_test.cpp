// The update check against a local HTTPS server that the test starts with a
// certificate it makes itself.

#include "app/dialogs/update_check_dialog.h"
#include "app/shell/message_box.h"
#include "app/window/mdi_area.h"
#include "tests/app/shell/mainwindow/https_test_server.h"
#include "tests/support/temp_dir.h"

#include <QFile>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

using orx::test::Answer;
using orx::test::HttpsServer;

// Path and query of the request for the installed version 2.6.7. The same string is the key under
// which the test server looks up its answer, so it has to match the request exactly.
const QString kVersionPath = "/orvix_update.xml?version=2.6.7";

// Builds the answer for a version such as "3.0.0", which is split at the dots into major 3, minor
// 0 and revision 0. The string needs all three parts. The address goes into the attribute without
// escaping, so it must not contain quotes or ampersands.
QByteArray versionXml(const char* version, const QString& url)
{
    const QList<QByteArray> p = QByteArray(version).split('.');
    return "<?xml version=\"1.0\"?><orravixVersion major=\"" + p[0] + "\" minor=\"" + p[1] + "\" revision=\"" + p[2] +
           "\" url=\"" + url.toUtf8() + "\"/>";
}

// Holds a German and an English part with markup. The tests expect the German text alone, and as
// plain text without the tags.
const QByteArray kChanges = "<orravixChanges><de><p>Neu: <b>schnellere</b> Ausrichtung</p></de>"
                            "<en><p>New: faster alignment</p></en></orravixChanges>";

// Runs the check against a local server and records what the user would have seen. The message box
// and the dialog are replaced by hooks that copy texts and states into the members below, so no
// test waits for a click.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stops here when the server cannot start, since the lines after it need its certificate
        // and address.
        ASSERT_NO_FATAL_FAILURE(server_.startIn(tmp_));
        // Keeps server address and last check in the temporary folder, so the settings of the
        // person running the tests are neither read nor changed.
        UpdateCheckDialog::settingsFile() = QString::fromStdString(tmp_.file("Update.ini"));
        // The server's certificate is made by the test itself, so without this entry the HTTPS
        // connection would be refused.
        UpdateCheckDialog::extraCaCertificates() = {server_.cert};
        setServer(server_.base());
        ShellMessageBox::setResponder([this](ShellMessageBox::Kind, QWidget* parent, const QString& text, const QString&) {
            messages_.push_back(text);
            // A message without a parent counts as enabled, as there is no window that could block
            // it.
            parentEnabled_ = !parent || parent->isEnabled();
            return 1024;
        });
        // Runs in place of showing the dialog and copies what the tests need while the dialog
        // still exists.
        UpdateCheckDialog::runDialog = [this](UpdateCheckDialog* d) {
            shown_ = true;
            headline_ = d->VersionLabel->text();
            // isHidden is used because the dialog is not shown here: isVisible would be false for
            // every label, whether it was hidden on purpose or not.
            infoShown_ = !d->updateInfoLabel->isHidden();
            changes_ = d->updateText->toPlainText();
            title_ = d->windowTitle();
            parentEnabled_ = main_.isEnabled();
        };
    }
    // The hooks capture this fixture and the settings are shared by the process, so all of them
    // are reset before the fixture goes away.
    void TearDown() override
    {
        ShellMessageBox::setResponder({});
        UpdateCheckDialog::runDialog = nullptr;
        UpdateCheckDialog::settingsFile().clear();
        UpdateCheckDialog::extraCaCertificates().clear();
    }
    void setServer(const QString& s)
    {
        // The settings object writes its changes when it is destroyed at the end of this function,
        // so the next check reads the new address from the file.
        QSettings ini(UpdateCheckDialog::settingsFile(), QSettings::IniFormat);
        ini.setValue("server", s);
    }
    // The check as started from the menu. Unlike the start-up check it reports problems in a
    // message, and its request carries no lc parameter.
    void menuCheck() { UpdateCheckDialog::checkForUpdates(&main_, true, 5, 0, true); }

    orx::test::TempDir tmp_;
    HttpsServer server_;
    QWidget main_;
    std::vector<QString> messages_;
    bool shown_ = false, infoShown_ = false, parentEnabled_ = false;
    QString headline_, changes_, title_;
};

const QString kUnreachable = "Prüfung auf eine neue Version fehlgeschlagen! Webseite konnte nicht erreicht werden.";
const QString kFailed = "Prüfung auf eine neue Version fehlgeschlagen!";
const QString kCurrent = "Ihre Version von Orravix ist auf dem neuesten Stand!";

TEST_F(UpdateCheck, NewerVersionShowsTheChangeList)
{
    server_.answers[kVersionPath] = {200, versionXml("3.0.0", server_.base() + "changes.xml")};
    server_.answers["/changes.xml"] = {200, kChanges};
    menuCheck();
    EXPECT_TRUE(messages_.empty());
    ASSERT_TRUE(shown_);
    EXPECT_EQ(headline_, "Eine neue Version Orravix 3.0.0 ist verfügbar");
    EXPECT_EQ(changes_, "Neu: schnellere Ausrichtung");
    EXPECT_EQ(title_, "Neue Version 3.0.0 verfügbar (installiert ist 2.6.7)");
    EXPECT_TRUE(parentEnabled_) << "the dialog must stay usable";
    // The order is compared too: the version is asked for first, then the change list at the
    // address taken from that answer.
    EXPECT_EQ(server_.requests, (std::vector<QString>{kVersionPath, "/changes.xml"}));
    EXPECT_TRUE(main_.isEnabled());
}

TEST_F(UpdateCheck, VersionsAnswerAsTheyShould)
{
    struct Row {
        const char* offered;
        QString message;       // empty: the dialog
        const char* headline;  // with the dialog
    };
    // The parts are compared from the left, so 1.7.0 is older than 2.6.7 although its minor number
    // is higher. Within the same major version the headline offers a free update, while a higher
    // major version has its own wording in the test above.
    const Row table[] = {
        {"2.6.7", kCurrent, nullptr},
        {"2.6.5", kCurrent, nullptr},
        {"1.7.0", kCurrent, nullptr}, // an older major version is no update
        {"2.6.8", "", "Ein kostenfreies Update auf Orravix 2.6.8 ist verfügbar"},
        {"2.7.0", "", "Ein kostenfreies Update auf Orravix 2.7.0 ist verfügbar"},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.offered);
        // All rows share one fixture, so the traces of the previous row are cleared before the
        // next check.
        messages_.clear();
        shown_ = false;
        server_.requests.clear();
        server_.answers[kVersionPath] = {200, versionXml(r.offered, server_.base() + "changes.xml")};
        server_.answers["/changes.xml"] = {200, kChanges};
        menuCheck();
        if (r.headline) {
            EXPECT_TRUE(shown_);
            EXPECT_EQ(headline_, r.headline);
            EXPECT_FALSE(infoShown_);
        } else {
            EXPECT_FALSE(shown_);
            EXPECT_EQ(messages_, std::vector<QString>{r.message});
            EXPECT_EQ(server_.requests.size(), 1u) << "no change list for a current version";
        }
    }
}

TEST_F(UpdateCheck, BadAnswersAreReportedAndNothingElseHappens)
{
    struct Row {
        const char* what;
        Answer answer;
        QString changesUrl; // with a valid version answer
        QString message;
    };
    const QString changes = server_.base() + "changes.xml";
    // Each row spoils one thing and leaves the rest valid, so the refusal can have no other cause.
    // The status rows carry a correct version, and the oversized one is a correct version followed
    // by 300 * 1024 = 307,200 spaces. Wrong status, wrong size and a body that is too short count
    // as unreachable; content that arrives but cannot be used counts as failed.
    const Row table[] = {
        {"malformed", {200, "<orravixVersion major=\"3\" minor=\"0\" revision=\"0\"><oops></orravixVersion>"}, "", kFailed},
        {"no element", {200, "this is a portal page, not a version"}, "", kFailed},
        {"other root", {200, "<html><body>Please log in to the network</body></html>"}, "", kFailed},
        {"oversized", {200, versionXml("3.0.0", changes) + QByteArray(300 * 1024, ' ')}, "", kUnreachable},
        {"status 500", {500, versionXml("3.0.0", changes)}, "", kUnreachable},
        {"status 404", {404, versionXml("3.0.0", changes)}, "", kUnreachable},
        {"too short", {200, "<orravixVersion>"}, "", kUnreachable},
        {"plain http change list", {200, {}}, "http://localhost:1/changes.xml", kFailed},
        {"file change list", {200, {}}, "file:///etc/passwd", kFailed},
        // The same server under another name: reachable, yet not the host asked.
        {"other host", {200, {}}, QStringLiteral("https://127.0.0.1:%1/changes.xml").arg(server_.server.serverPort()),
         kFailed},
    };
    // The change list is ready on the server, so a check that followed a refused address back to
    // it would show up in the list of requests.
    server_.answers["/changes.xml"] = {200, kChanges};
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        messages_.clear();
        shown_ = false;
        server_.requests.clear();
        Answer a = r.answer;
        // Rows with an address get their body here, a valid newer version that points to that
        // address.
        if (!r.changesUrl.isEmpty())
            a.body = versionXml("3.0.0", r.changesUrl);
        server_.answers[kVersionPath] = a;
        menuCheck();
        EXPECT_FALSE(shown_);
        EXPECT_EQ(messages_, std::vector<QString>{r.message});
        EXPECT_EQ(server_.requests, std::vector<QString>{kVersionPath}) << "nothing is fetched after a refusal";
        EXPECT_TRUE(main_.isEnabled());
    }
}

TEST_F(UpdateCheck, StartUpCheckKeepsItsIntervalAndStaysSilent)
{
    // Days are counted as whole numbers since 1900, the same form in which the last check is
    // stored.
    const int today = daysSince1900();
    struct Row {
        int storedDaysAgo; // -1: nothing stored
        bool asks;
        QString path;
    };
    // With an interval of 3, a check 2 days ago makes no request and one 3 days ago does. The lc
    // parameter is the number of days since the last check. With nothing stored the last check
    // counts as day 0, so lc is today's full day number.
    const Row table[] = {
        {2, false, ""},
        {3, true, kVersionPath + "&lc=3"},
        {-1, true, kVersionPath + QStringLiteral("&lc=%1").arg(today)},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.storedDaysAgo);
        {
            // The inner block matters: leaving it destroys the settings object and writes the file
            // before the check reads it.
            QSettings ini(UpdateCheckDialog::settingsFile(), QSettings::IniFormat);
            if (r.storedDaysAgo < 0)
                ini.remove("lastCheck");
            else
                ini.setValue("lastCheck", QString::number(today - r.storedDaysAgo));
        }
        server_.requests.clear();
        // No answer is set up on the server in this test, so the requests that are made do not
        // yield a version, and still no message may appear.
        UpdateCheckDialog::checkForUpdates(&main_, false, 5, 3, false);
        if (r.asks)
            EXPECT_EQ(server_.requests, std::vector<QString>{r.path});
        else
            EXPECT_TRUE(server_.requests.empty());
        EXPECT_TRUE(messages_.empty()) << "the start-up check fails silently";
        QSettings ini(UpdateCheckDialog::settingsFile(), QSettings::IniFormat);
        // The day is stored even though the check got no version, so the next attempt waits for
        // the interval again. When no request was made, the old day stays.
        EXPECT_EQ(ini.value("lastCheck").toString().toInt(), r.asks ? today : today - r.storedDaysAgo);
    }
}

TEST_F(UpdateCheck, NoAddressOrAPlainOneMakesNoRequest)
{
    // The second address names the same running server but with plain http, so the missing request
    // comes from the scheme and not from an unreachable host.
    for (const QString& address : {QString(), QStringLiteral("http://localhost:%1/").arg(server_.server.serverPort())}) {
        SCOPED_TRACE(address.toStdString());
        setServer(address);
        messages_.clear();
        server_.answers[kVersionPath] = {200, versionXml("3.0.0", "")};
        UpdateCheckDialog::checkForUpdates(&main_, false, 1, 3, false);
        menuCheck();
        EXPECT_TRUE(server_.requests.empty());
        // Two checks ran but one message is expected: the start-up check stays silent and the menu
        // check speaks.
        EXPECT_EQ(messages_, std::vector<QString>{"Für die Prüfung auf Updates ist keine Serveradresse eingestellt."});
    }
}

TEST(UpdateCheckParsing, VersionNumbersAndChangeLists)
{
    bool nv, up;
    QString text, url, changes;
    // Numbers are read leniently: leading space and plus sign are skipped and reading stops at the
    // first other character, so " +3x" is 3. Text without digits and a missing revision both give
    // 0, which makes 3.0.0.
    ASSERT_TRUE(UpdateCheckDialog::parseVersionXML("<orravixVersion major=\" +3x\" minor=\"abc\" url=\"u\"/>", &nv, &up,
                                                   &text, &url));
    EXPECT_EQ(text, "3.0.0");
    EXPECT_TRUE(nv);
    EXPECT_EQ(url, "u");
    // The huge minor number must stay above the installed 6. Had it wrapped around, it could have
    // come out smaller and hidden the update.
    ASSERT_TRUE(UpdateCheckDialog::parseVersionXML(
        "<orravixVersion major=\"2\" minor=\"99999999999999999999\" revision=\"0\"/>", &nv, &up, &text, &url));
    EXPECT_TRUE(up) << "a huge number is capped, not wrapped";
    // Refused in turn: a wrong root element, a German text that is too short, and a list without a
    // German part.
    EXPECT_FALSE(UpdateCheckDialog::parseChangesXML("<other><de>lots of text here</de></other>", &changes));
    EXPECT_FALSE(UpdateCheckDialog::parseChangesXML("<orravixChanges><de>short</de></orravixChanges>", &changes));
    EXPECT_FALSE(UpdateCheckDialog::parseChangesXML("<orravixChanges><en>only english text</en></orravixChanges>", &changes));
    ASSERT_TRUE(UpdateCheckDialog::parseChangesXML(
        "<orravixChanges><de><p>erster Teil</p></de><x><de><b>zweiter</b></de></x></orravixChanges>", &changes));
    // German parts are collected in document order, also from deeper levels, and joined without a
    // separator. The de elements themselves are dropped, the markup inside them is kept.
    EXPECT_EQ(changes, "<p>erster Teil</p><b>zweiter</b>");
    // The missing slash after the path is added, and a last argument of 0 leaves out the lc
    // parameter.
    EXPECT_EQ(UpdateCheckDialog::versionUrl("https://updates.example/path", 0).toString(),
              "https://updates.example/path/orvix_update.xml?version=2.6.7");
    EXPECT_TRUE(UpdateCheckDialog::versionUrl("ftp://updates.example/", 0).isEmpty());
}

} // namespace
