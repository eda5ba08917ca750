#include "platform/system/file_reveal.h"
#include "platform/system/system_info.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace {

TEST(SystemInfo, MemoryAndProcessorsAreReported)
{
    EXPECT_GT(orx::platform::installedMemory(), 16ull * 1024 * 1024);
    EXPECT_GE(orx::platform::processorCount(), 1);
}

TEST(SystemInfo, FreeSpaceCountsOnlyWhatAUserMayWrite)
{
    orx::test::TempDir dir;
    const int64_t free = orx::platform::freeDiskSpace(dir.path().c_str());
    struct statvfs s {};
    ASSERT_EQ(statvfs(dir.path().c_str(), &s), 0);
    // Other processes write meanwhile; the root reserve (f_bfree − f_bavail) is usually far larger.
    const int64_t available = static_cast<int64_t>(s.f_bavail) * static_cast<int64_t>(s.f_frsize);
    const int64_t slack = 256ll * 1024 * 1024;
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(available), static_cast<double>(slack));
    EXPECT_LE(free, static_cast<int64_t>(s.f_bfree) * static_cast<int64_t>(s.f_frsize) + slack);
    EXPECT_EQ(orx::platform::freeDiskSpace((dir.path() / "missing" / "deeper").c_str()), -1);
    EXPECT_EQ(orx::platform::freeDiskSpace(""), -1);
    EXPECT_EQ(orx::platform::freeDiskSpace(nullptr), -1);
}

TEST(FileReveal, OpensTheFolderWithAnArgumentListNotAShellLine)
{
    orx::test::TempDir dir;
    const QString folder = QString::fromStdString((dir.path() / "a b; rm -rf 'x'").string());
    const QString file = folder + QStringLiteral("/pano $(id).tif");
    const orx::platform::RevealCommand c = orx::platform::revealCommand(file);
    EXPECT_EQ(c.program, QStringLiteral("xdg-open"));
    ASSERT_EQ(c.arguments.size(), 1);
    EXPECT_EQ(c.arguments[0], folder);
    EXPECT_TRUE(orx::platform::revealCommand(QString()).program.isEmpty());
    EXPECT_FALSE(orx::platform::revealInFileManager(QString(), nullptr, {}));
}

// The opener runs detached from the GUI, so its failure comes later, once:
// a program that is not there, and one that ends with an error code.
TEST(FileReveal, AnOpenerThatFailsIsReportedOnce)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    struct Case {
        orx::platform::RevealCommand command;
        int code;
    } cases[] = {
        {{QStringLiteral("/nonexistent/opener"), {}}, orx::platform::kOpenerMissing},
        {{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")}}, 3},
        {{QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")}}, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> codes;
        QObject owner;
        ASSERT_TRUE(orx::platform::startWatched(c.command, &owner, [&](int code) { codes.push_back(code); }));
        if (auto* p = owner.findChild<QProcess*>())
            p->waitForFinished(10000);
        QCoreApplication::processEvents();
        if (c.code == 0)
            EXPECT_TRUE(codes.empty()) << c.command.program.toStdString();
        else
            EXPECT_EQ(codes, std::vector<int>{c.code}) << c.command.program.toStdString();
    }
}

} // namespace
