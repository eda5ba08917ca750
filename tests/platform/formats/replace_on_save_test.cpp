// A save replaces the earlier file only once the new one is complete: a save
// that fails midway (the file-size limit makes every write past it fail, as a
// full disk does) keeps the earlier file byte for byte and leaves no fresh
// file behind, and a path that names a FIFO or a device node is refused and
// never removed. Every format writer of the module, in one table.

#include "io/image_io.h"
#include "tests/io/image_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

using orx::test::readFile;
using orx::test::TempDir;
using orx::test::TestImage;

namespace {

struct Writer {
    const char* name;
    const char* ext;
};

const Writer kWriters[] = {
    {"Tagged Image File Format (TIFF)", "tif"},
    {"BigTIFF", "btf"},
    {"Adobe Photoshop", "psd"},
    {"Photoshop Large Document", "psb"},
    {"Portable Network Graphics (PNG)", "png"},
    {"JPEG Image", "jpg"},
};

int idOf(ImageIO& io, const char* name)
{
    for (int i = 0; i < io.formatCount(); ++i)
        if (io.getFileFormatName(i) == name)
            return i;
    return -1;
}

int entries(const std::filesystem::path& dir)
{
    int n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir))
        (void)e, ++n;
    return n;
}

// Every write that would pass `bytes` fails with EFBIG while it is in force.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

class ReplaceOnSave : public ::testing::Test {
protected:
    void SetUp() override { io.reset(orx::test::makeRegistry()); }
    bool save(TestImage& img, const std::string& path, const Writer& w)
    {
        orx::_SimpleImage src = img.source();
        return io->saveLines(&src, nullptr, path.c_str(), idOf(*io, w.name), nullptr, nullptr, 0);
    }
    std::unique_ptr<ImageIO> io;
    TempDir dir;
};

TEST_F(ReplaceOnSave, AFailedSaveKeepsTheEarlierFileAndASuccessfulOneItsPermissions)
{
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        ASSERT_GE(idOf(*io, w.name), 0);
        TempDir folder;
        const std::string path = folder.file(std::string("pano.") + w.ext);
        TestImage earlier = TestImage::synthetic(160, 120, false, 3);
        ASSERT_TRUE(save(earlier, path, w));
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        const std::string good = readFile(path);
        ASSERT_GT(good.size(), 4096u);

        TestImage later = TestImage::synthetic(160, 120, false, 4);
        {
            FileSizeLimit full(4096);
            EXPECT_FALSE(save(later, path, w));
        }
        EXPECT_NE(io->lastError().find(L"File too large"), std::wstring::npos) << "the cause goes with the message";
        EXPECT_TRUE(readFile(path) == good) << "the earlier file byte for byte";
        EXPECT_EQ(entries(folder.path()), 1) << "no fresh file left";

        ASSERT_TRUE(save(later, path, w));
        EXPECT_NE(readFile(path), good);
        EXPECT_EQ(entries(folder.path()), 1);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the earlier file's permissions";
    }
}

TEST_F(ReplaceOnSave, APathNamingAFifoOrADeviceIsNeverRemoved)
{
    struct Node {
        const char* what;
        mode_t type;
        dev_t device;
    };
    // A private copy of the full device (1, 7) needs the right to make nodes.
    const Node nodes[] = {{"fifo", S_IFIFO, 0}, {"copy of the full device", S_IFCHR, makedev(1, 7)}};
    for (const Node& n : nodes) {
        TempDir folder;
        const std::string probe = folder.file("probe");
        if (::mknod(probe.c_str(), n.type | 0666, n.device) != 0) {
            std::printf("skipped: cannot make a %s here\n", n.what);
            continue;
        }
        ::unlink(probe.c_str());
        for (const Writer& w : kWriters) {
            SCOPED_TRACE(std::string(n.what) + " / " + w.name);
            const std::string path = folder.file(std::string("node.") + w.ext);
            ASSERT_EQ(::mknod(path.c_str(), n.type | 0666, n.device), 0);
            TestImage img = TestImage::synthetic(40, 30, false, 5);
            EXPECT_FALSE(save(img, path, w));
            EXPECT_NE(io->lastError().find(L"keine gewöhnliche Datei"), std::wstring::npos);
            struct stat st {};
            ASSERT_EQ(::lstat(path.c_str(), &st), 0) << "the node is still there";
            EXPECT_EQ(st.st_mode & S_IFMT, n.type);
            EXPECT_EQ(st.st_rdev, n.device);
            EXPECT_EQ(entries(folder.path()), 1) << "no fresh file left";
            ::unlink(path.c_str());
        }
    }
}

TEST_F(ReplaceOnSave, TheMessageOfAFailedSaveNamesItsCause)
{
    // Each cause its own text; the fixed first line stays for every one.
    TempDir folder;
    std::filesystem::create_directory(folder.file("sub.jpg"));
    struct Case {
        std::string path;
        const wchar_t* cause;
    } cases[] = {
        {folder.file("sub.jpg"), L"Is a directory"},
        {folder.file("missing/pano.jpg"), L"No such file or directory"},
        {"/proc/orx_no_such_place.jpg", L"No such file or directory"},
    };
    const Writer& jpeg = kWriters[5];
    for (const Case& c : cases) {
        TestImage img = TestImage::synthetic(40, 30, false, 6);
        io->clearLastError();
        EXPECT_FALSE(save(img, c.path, jpeg)) << c.path;
        const std::wstring& e = io->lastError();
        EXPECT_NE(e.find(L"Fehler beim Speichern! Bild wurde nicht gespeichert."), std::wstring::npos) << c.path;
        EXPECT_NE(e.find(c.cause), std::wstring::npos) << c.path << ": " << std::string(e.begin(), e.end());
    }
}

} // namespace
