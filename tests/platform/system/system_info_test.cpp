/*
 * Checks the system queries against loose bounds or the kernel's own figures, and the file-manager
 * opener in two stages. First the command is only built and inspected; then harmless commands are
 * really started, and a Qt event loop is run by hand until their exit codes arrive through a
 * callback.
 */
#include "platform/system/file_reveal.h"
#include "platform/system/system_info.h"
#include "tests/support/temp_dir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace {

TEST(SystemInfo, MemoryAndProcessorsAreReported)
{
    // The bound also catches a wrong unit: 8 GiB given in kilobytes would read 8388608, below
    // 16777216.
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
    // 256 MiB either way absorbs what other processes write or delete between the two
    // measurements.
    const int64_t slack = 256ll * 1024 * 1024;
    EXPECT_NEAR(static_cast<double>(free), static_cast<double>(available), static_cast<double>(slack));
    EXPECT_LE(free, static_cast<int64_t>(s.f_bfree) * static_cast<int64_t>(s.f_frsize) + slack);
    // Unusable paths must give -1, which cannot be mistaken for a full disk with 0 bytes free.
    EXPECT_EQ(orx::platform::freeDiskSpace((dir.path() / "missing" / "deeper").c_str()), -1);
    EXPECT_EQ(orx::platform::freeDiskSpace(""), -1);
    EXPECT_EQ(orx::platform::freeDiskSpace(nullptr), -1);
}

TEST(FileReveal, OpensTheFolderWithAnArgumentListNotAShellLine)
{
    orx::test::TempDir dir;
    // Space, semicolon and quotes would split or end a shell line, so the folder must come back
    // unchanged as one argument.
    const QString folder = QString::fromStdString((dir.path() / "a b; rm -rf 'x'").string());
    const QString file = folder + QStringLiteral("/pano $(id).tif");
    const orx::platform::RevealCommand c = orx::platform::revealCommand(file);
    EXPECT_EQ(c.program, QStringLiteral("xdg-open"));
    ASSERT_EQ(c.arguments.size(), 1);
    EXPECT_EQ(c.arguments[0], folder);
    EXPECT_TRUE(orx::platform::revealCommand(QString()).program.isEmpty());
    EXPECT_FALSE(orx::platform::revealInFileManager(QString(), {}));
}

// The opener runs apart from the GUI, so how it ended comes later, once: a
// program that is not there, one that ends with an error code, one that ends well.
TEST(FileReveal, HowTheOpenerEndedIsReportedOnce)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv, so both are locals that outlive app.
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
        // A fresh list for each case keeps one command's report from counting for the next.
        std::vector<int> codes;
        ASSERT_TRUE(orx::platform::startWatched(c.command, [&](int code) { codes.push_back(code); }));
        // Bounds the wait at 30 seconds, so a report that fails to come ends in a failed
        // comparison, not a hang.
        QDeadlineTimer patience(30000);
        while (codes.empty() && !patience.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        // A second report would come with the deferred deletion, if at all.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        // Comparing whole lists checks value and count together: no report and a double report
        // both fail.
        EXPECT_EQ(codes, std::vector<int>{c.code}) << c.command.program.toStdString();
    }
}

} // namespace
