// The display profile read from the X11 root window.

#include "platform/system/display_profile.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets DISPLAY for one scope and restores it afterwards.
class DisplayEnv {
public:
    explicit DisplayEnv(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY")) saved_ = old, had_ = true;
        if (value) setenv("DISPLAY", value, 1);
        else unsetenv("DISPLAY");
    }
    ~DisplayEnv()
    {
        if (had_) setenv("DISPLAY", saved_.c_str(), 1);
        else unsetenv("DISPLAY");
    }

private:
    std::string saved_;
    bool had_ = false;
};

TEST(DisplayProfile, NoDisplayGivesNone)
{
    {
        DisplayEnv env(nullptr);
        EXPECT_TRUE(orx::platform::displayICCProfile().empty());
    }
    DisplayEnv env(":4711"); // a display nobody serves
    EXPECT_TRUE(orx::platform::displayICCProfile().empty());
}

// A virtual X server with and without the root-window property.
TEST(DisplayProfile, ReadsTheRootWindowProperty)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xvfb.isEmpty() || xprop.isEmpty()) GTEST_SKIP() << "Xvfb or xprop missing";
    const QString display = QStringLiteral(":%1").arg(90 + (QCoreApplication::applicationPid() % 50));
    QProcess server;
    server.start(xvfb, {display, QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    ASSERT_TRUE(server.waitForStarted());
    bool ready = false;
    for (int i = 0; i < 100 && !ready; ++i) {
        ready = QProcess::execute(xprop, {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-len"), QStringLiteral("1")}) == 0;
        if (!ready) QThread::msleep(50);
    }
    if (ready) {
        DisplayEnv env(display.toLatin1().constData());
        EXPECT_TRUE(orx::platform::displayICCProfile().empty()) << "no property yet";
        ASSERT_EQ(QProcess::execute(xprop, {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-f"),
                                            QStringLiteral("_ICC_PROFILE"), QStringLiteral("8c"), QStringLiteral("-set"),
                                            QStringLiteral("_ICC_PROFILE"), QStringLiteral("97,99,115,112,0,255")}),
                  0);
        const std::vector<unsigned char> icc = orx::platform::displayICCProfile();
        EXPECT_EQ(icc, (std::vector<unsigned char>{97, 99, 115, 112, 0, 255}));
    }
    server.terminate();
    server.waitForFinished();
    if (!ready) GTEST_SKIP() << "Xvfb did not come up";
}

} // namespace
