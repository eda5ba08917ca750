// Importing photographs: working copies, thumbnails, full-size temporary
// files, bad input in a batch, temporary names and their clean-up.
#include "tests/core/document/doc_test_util.h"

#include "app/shell/host/config.h"
#include "core/project/metadata/exif_info.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orx;
using namespace orx::test;

namespace {

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // the format modules.
        ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
        // The document's files get a folder of their own below dir, apart from the photographs.
        // This lets the tests count what a document wrote or left behind with fileCount(tmp()).
        std::filesystem::create_directory(tmp());
        ::chmod(tmp().c_str(), 0700);
        // The number stands for the process id and shows up in hexadecimal in temporary names, as
        // in pan1234. The recorder collects the reported errors for the tests to read.
        installHost(tmp().string() + "/", 0x1234, &rec);
    }
    std::filesystem::path tmp() const { return dir.path() / "pano_temp"; }
    std::string photo(const std::string& name) const { return dir.file(name); }

    TempDir dir;
    HostRecorder rec;
};

TEST_F(Loading, LargePhotographGetsThePreviewScaleOfTheLimit)
{
    const std::string p = photo("big.jpg");
    // The braces hold the focal length, the capture time, the EXIF orientation and whether a
    // location is written.
    ASSERT_TRUE(writeJpeg(p, 6000, 4000, {24.0, "2026:12:21 10:00:00", 0, true}));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    ASSERT_EQ(doc.imageCount(), 1);
    // The source has 24 megapixels and the limit is 3, so the area shrinks by 8 and each side by
    // the root of 8. The factor 0.35355 turns 6000 x 4000 into 2121.3 x 1414.2, which is cut to
    // 2121 x 1414.
    EXPECT_NEAR(doc.previewScale(), 1.0 / std::sqrt(24.0 / 3.0), 1e-12);
    EXPECT_EQ(doc.image(0)->width, 2121);
    EXPECT_EQ(doc.image(0)->height, 1414);
    EXPECT_EQ(doc.config()->megapixelLimit, 3);
    EXPECT_EQ(doc.getStatus(), 1);
    EXPECT_TRUE(doc.isModified());
    // The original stays as a header of its size; its file is a byte copy.
    PanoImage* full = doc.fullsizeImage(0);
    ASSERT_NE(full, nullptr);
    // The full-size pixels are not kept in memory; SwapInFullsize further down loads them from the
    // temporary file.
    EXPECT_FALSE(full->hasStorage());
    EXPECT_EQ(full->width, 6000);
    const _TmpImgFile f = doc.fullsizeTmpFile(0);
    EXPECT_TRUE(f.jpegCopy);
    EXPECT_EQ(f.path.substr(f.path.size() - 4), ".jpg");
    // Copying the bytes instead of encoding again keeps the original free of further JPEG loss.
    EXPECT_EQ(readFile(f.path), readFile(p));
    struct stat st;
    ASSERT_EQ(::stat(f.path.c_str(), &st), 0);
    // The copy is readable and writable for its owner alone, whatever the mode of the source.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The thumbnail fits 128 x 128, 8 bits.
    EXPECT_EQ(doc.thumbnail(0)->width, 128);
    // The longer side is brought to 128 and the other follows: 128 x 4000 / 6000 = 85.3, cut to
    // 85.
    EXPECT_EQ(doc.thumbnail(0)->height, 85);
    EXPECT_EQ(doc.thumbnail(0)->bytesPerPixel, 4);
    // EXIF goes with the working copy; the camera and location are taken.
    EXPECT_NE(doc.image(0)->exif, nullptr);
    // The EXIF block has a single holder, the working image; code that starts from the full-size
    // entry finds none there.
    EXPECT_EQ(full->exif, nullptr);
    EXPECT_EQ(doc.modelInfo().exifMake, "OrxCam");
    EXPECT_DOUBLE_EQ(doc.exifFocalLength(), 24.0);
    EXPECT_TRUE(doc.location().valid());
    // The location is stored as degrees, minutes and seconds: 48 degrees, 8 minutes, 30 seconds is
    // about 48.1417.
    EXPECT_NEAR(doc.location().latitude, 48.0 + 8.0 / 60 + 30.0 / 3600, 1e-9);
    // Swapping in reads the full size back; swapping out releases it.
    doc.SwapInFullsize(0);
    EXPECT_TRUE(full->hasStorage());
    doc.SwapInFullsize(0); // already there: nothing
    doc.SwapOutFullsize(0);
    EXPECT_FALSE(full->hasStorage());
    doc.SwapOutFullsize(5); // outside: nothing
}

TEST_F(Loading, SmallImageKeepsScaleOneAndStillGetsItsTemporaryFile)
{
    const std::string p = photo("small.tif");
    ASSERT_TRUE(writeTiff(p, 1000, 1000, false));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    // One megapixel is below the limit of 3, and images are not enlarged to reach it.
    EXPECT_EQ(doc.previewScale(), 1.0);
    ASSERT_EQ(doc.fullsizeImageCount(), 1);
    const _TmpImgFile f = doc.fullsizeTmpFile(0);
    // Only the bytes of a JPEG are copied in this way; a TIFF source is written out as a BMP.
    EXPECT_FALSE(f.jpegCopy);
    EXPECT_EQ(f.path.substr(f.path.size() - 4), ".bmp");
    EXPECT_TRUE(std::filesystem::exists(f.path));
    EXPECT_EQ(doc.image(0)->width, 1000);
}

TEST_F(Loading, SixteenBitSourceGivesSixteenBitImages)
{
    const std::string p = photo("deep.tif");
    ASSERT_TRUE(writeTiff(p, 64, 32, true));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, -1));
    // Four channels of two bytes make 8 bytes a pixel. The thumbnail is 8 bits deep even for such
    // a source.
    EXPECT_EQ(doc.image(0)->bytesPerPixel, 8);
    EXPECT_EQ(doc.count16BitImages(), 1);
    EXPECT_EQ(doc.thumbnail(0)->bytesPerPixel, 4);
    // The names count bits per pixel: 32 is four channels of 8 bits, 64 four channels of 16 bits.
    doc.convertTo32();
    EXPECT_EQ(doc.count16BitImages(), 0);
    doc.convertTo64();
    EXPECT_EQ(doc.count16BitImages(), 1);
}

TEST_F(Loading, ThumbnailSizes)
{
    // Small images are not enlarged. Larger ones are scaled by the longer side, 400 x 100 by 0.32
    // to 128 x 32. At 1 x 1000 the width would fall to 0.128 and is held at one pixel.
    struct Case {
        int w, h, tw, th;
    } cases[] = {{100, 50, 100, 50}, {400, 100, 128, 32}, {100, 400, 32, 128}, {1, 1000, 1, 128}, {128, 128, 128, 128}};
    for (const Case& c : cases) {
        std::unique_ptr<PanoImage> img(namedImage("x", c.w, c.h));
        std::unique_ptr<PanoImage> t(PanoramaBase::createThumbnail(img.get()));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(t->height, c.th) << c.w << "x" << c.h;
    }
    EXPECT_EQ(PanoramaBase::createThumbnail(nullptr), nullptr);
}

TEST_F(Loading, BadFilesInABatchAreReportedAndSkipped)
{
    const std::string good1 = photo("a.jpg"), good2 = photo("d.jpg");
    ASSERT_TRUE(writeJpeg(good1, 320, 200));
    ASSERT_TRUE(writeJpeg(good2, 320, 200, {}, 5));
    const std::string zero = photo("zero.jpg"), junk = photo("junk.jpg"), cut = photo("cut.jpg");
    ASSERT_TRUE(writeFile(zero, ""));
    ASSERT_TRUE(writeFile(junk, std::string(5000, 'x')));
    const std::string whole = readFile(good1);
    // A third of a valid file keeps the JPEG signature, so it is recognised as a JPEG and fails
    // later, while decoding. That separates it from junk, whose format is not recognised at all.
    ASSERT_TRUE(writeFile(cut, whole.substr(0, whole.size() / 3)));
    const std::string missing = photo("missing.jpg");
    const std::string unreadable = photo("locked.jpg");
    ASSERT_TRUE(writeJpeg(unreadable, 64, 64));
    ::chmod(unreadable.c_str(), 0);
    // Permission bits do not stop root, so under root the locked file loads like a good one. The
    // expected counts of images and messages depend on this.
    const bool rootCanRead = ::access(unreadable.c_str(), R_OK) == 0;

    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{good1, zero, junk, cut, missing, unreadable, good2};
    // False means that at least one file failed, not that nothing was loaded.
    EXPECT_FALSE(doc.loadImages(&paths, false, nullptr, 3));
    const int expected = rootCanRead ? 3 : 2;
    ASSERT_EQ(doc.imageCount(), expected);
    EXPECT_EQ(doc.fullsizeImageCount(), expected);
    EXPECT_EQ(doc.thumbnailImageCount(), expected);
    EXPECT_EQ(doc.image(0)->fileName, good1);
    // The last path is a good one, so finding it at the end shows that the batch went on after the
    // failures.
    EXPECT_EQ(doc.image(expected - 1)->fileName, good2);
    EXPECT_EQ(doc.getStatus(), 1);
    // Exactly one message for each bad file (the missing one included).
    EXPECT_EQ(int(rec.errors.size()), rootCanRead ? 4 : 5);
    // Counts the messages containing a text. Searching for a part leaves the rest of the wording,
    // such as the file name, free.
    const auto count = [&](const wchar_t* what) {
        return std::count_if(rec.errors.begin(), rec.errors.end(),
                             [what](const std::wstring& e) { return e.find(what) != std::wstring::npos; });
    };
    // The empty file and the junk file both count as an unknown format.
    EXPECT_EQ(count(L"Unbekanntes Bildformat"), 2);
    EXPECT_EQ(count(L"beschädigt oder unvollständig"), 1);
    // The locked file gives this message only where the permission really blocks reading.
    EXPECT_EQ(count(L"kann nicht gelesen werden"), rootCanRead ? 0 : 1);
    for (const std::string& bad : {zero, junk, cut})
        EXPECT_EQ(count(PanoramaBase::ExtractFileNameW(bad).c_str()), 1) << bad;
    bool namedMissing = false;
    for (const std::wstring& e : rec.errors)
        namedMissing |= e.find(L"nicht gefunden") != std::wstring::npos && e.find(L"missing.jpg") != std::wstring::npos;
    EXPECT_TRUE(namedMissing);
    // Only the good images left files behind.
    EXPECT_EQ(fileCount(tmp()), expected);
    ::chmod(unreadable.c_str(), 0600);
}

// A JPEG of w x h whose frame header is rewritten to claim another size.
std::string jpegClaiming(const std::string& whole, int w, int h)
{
    std::string bytes = whole;
    // FF C0 marks the frame header of a baseline JPEG. After it come two length bytes and one for
    // the precision, so the height stands at offsets 5 and 6 and the width at 7 and 8, high byte
    // first. A width of 30000 is written as 0x75 0x30.
    const size_t sof = bytes.find("\xFF\xC0");
    if (sof == std::string::npos || sof + 9 > bytes.size())
        return {};
    bytes[sof + 5] = char(h >> 8);
    bytes[sof + 6] = char(h & 255);
    bytes[sof + 7] = char(w >> 8);
    bytes[sof + 8] = char(w & 255);
    return bytes;
}

TEST_F(Loading, EachBadFileGetsItsOwnReasonBeforeAnyAllocation)
{
    const std::string good = photo("good.jpg");
    ASSERT_TRUE(writeJpeg(good, 64, 48));
    const std::string whole = readFile(good);
    const std::string folder = photo("folder.jpg");
    std::filesystem::create_directory(folder);
    // An ordinary open for reading on a pipe without a writer blocks, so the loader has to reject
    // it without waiting; otherwise the test would hang here.
    const std::string fifo = photo("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each case pairs an input with a part of the message it must cause. At four bytes a pixel,
    // 30000 x 30000 would need 3.6 GB although the file is tiny, so the claimed size has to be
    // judged before memory is requested.
    struct Case {
        std::string name;
        std::string bytes;  // empty with a path made above: not written
        const wchar_t* reason;
    } cases[] = {
        {"folder.jpg", "", L"kann nicht gelesen werden (Is a directory)"},
        {"pipe.jpg", "", L"kann nicht gelesen werden"},
        {"cut.jpg", whole.substr(0, whole.size() / 2), L"beschädigt oder unvollständig"},
        {"header_only.jpg", whole.substr(0, 200), L"beschädigt oder unvollständig"},
        // Within what the JPEG reader decodes but above the source limit: the
        // document refuses it from the header alone.
        {"claims30k.jpg", jpegClaiming(whole, 30000, 30000), L"zu groß: 30000 x 30000 Pixel"},
        // Above what the JPEG reader decodes at all.
        {"claims40k.jpg", jpegClaiming(whole, 40000, 40000), L"zu groß: 40000 x 40000 Pixel"},
        {"claims60k.jpg", jpegClaiming(whole, 60000, 60000), L"zu groß: 60000 x 60000 Pixel"},
        {"text.jpg", std::string(3000, 'x'), L"Unbekanntes Bildformat"},
    };
    for (const Case& c : cases) {
        if (!c.bytes.empty()) {
            ASSERT_TRUE(writeFile(photo(c.name), c.bytes)) << c.name;
        }
        // The recorder is shared by all cases; clearing it makes errors[0] belong to the current
        // file.
        rec.errors.clear();
        PanoramaBase doc(L"p", 1);
        std::vector<std::string> paths{photo(c.name)};
        EXPECT_FALSE(doc.loadImages(&paths, false, nullptr, 3)) << c.name;
        EXPECT_EQ(doc.imageCount(), 0) << c.name;
        ASSERT_EQ(rec.errors.size(), 1u) << c.name;
        EXPECT_NE(rec.errors[0].find(c.reason), std::wstring::npos) << c.name << ": " << std::string(rec.errors[0].begin(), rec.errors[0].end());
        // The names are plain ASCII, so widening them character by character gives the same text.
        EXPECT_NE(rec.errors[0].find(std::wstring(c.name.begin(), c.name.end())), std::wstring::npos) << c.name;
    }
}

TEST_F(Loading, FailedTemporaryWriteInsertsNothing)
{
    const std::string p = photo("a.jpg");
    ASSERT_TRUE(writeJpeg(p, 200, 100));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    // The temporary folder goes away (or cannot be written): the next
    // insertion fails as a whole and the original is not lost silently.
    installHost(dir.file("no_such_folder") + "/", 0x1234, &rec);
    // The recorder already may hold messages, so the check compares against the count before the
    // failing call.
    const size_t errorsBefore = rec.errors.size();
    std::vector<std::string> more{p};
    EXPECT_FALSE(doc.loadImages(&more, false, nullptr, 3));
    // The image loaded before must survive, and the three lists must still agree: a failed
    // insertion may not leave an entry in one of them.
    EXPECT_EQ(doc.imageCount(), 1);
    EXPECT_EQ(doc.fullsizeImageCount(), 1);
    EXPECT_EQ(doc.thumbnailImageCount(), 1);
    EXPECT_GT(rec.errors.size(), errorsBefore);
    // The reason names the file and the system's cause, and is what the user was told.
    const std::wstring why = doc.tempWriteFailure();
    EXPECT_NE(why.find(L"no_such_folder/"), std::wstring::npos);
    // The system's text comes in the local 8-bit encoding and is converted to wide characters
    // before it is searched for in the message.
    EXPECT_NE(why.find(QString::fromLocal8Bit(std::strerror(ENOENT)).toStdWString()), std::wstring::npos);
    EXPECT_EQ(rec.errors.back(), why);
    // A load that goes through forgets it.
    installHost(tmp().string() + "/", 0x1234, &rec);
    // Success has to clear the stored reason, or a later caller would report a failure that is
    // already over.
    EXPECT_TRUE(doc.loadImages(&more, false, nullptr, 3));
    EXPECT_TRUE(doc.tempWriteFailure().empty());
    // A BMP write into a folder without permission.
    installHost(tmp().string() + "/", 0x1234, &rec);
    ::chmod(tmp().c_str(), 0500);
    // Mode 0500 takes away the owner's write permission, but root can write all the same; the
    // check is skipped in that case.
    if (::access(tmp().c_str(), W_OK) != 0) {
        PanoImage* w = doc.addImage(namedImage("B"), false, -1, false, false);
        EXPECT_EQ(w, nullptr);
        EXPECT_EQ(doc.imageCount(), 1);
    }
    ::chmod(tmp().c_str(), 0700);
}

TEST_F(Loading, TemporaryFileIsNeverWrittenThroughALink)
{
    PanoramaBase doc(L"p", 1);
    PanoImage* img = namedImage("A");
    // Plant a link at the exact name the document will choose.
    char addr[32];
    // The name contains the address of the image in hexadecimal, so the image has to exist before
    // the link can be planted, and the same object must then be passed to addImage.
    std::snprintf(addr, sizeof addr, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(img)));
    const std::string planted = doc.tmpPrefix() + "_ffs_" + addr + ".bmp";
    const std::string victim = dir.file("victim");
    ASSERT_TRUE(writeFile(victim, "keep me"));
    ASSERT_EQ(::symlink(victim.c_str(), planted.c_str()), 0);
    PanoImage* w = doc.addImage(img, false, -1, false, false);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(readFile(victim), "keep me");
    // The document meets the taken name, picks another one and leaves both the link and its target
    // alone. Opening the name for writing would have followed the link and overwritten the target.
    EXPECT_NE(doc.fullsizeTmpFile(0).path, planted);
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST_F(Loading, DocumentsAndProcessesNeverShareATemporaryName)
{
    // Both documents run under the same process id, so it is the document id, 1 or 2, that keeps
    // their prefixes apart.
    PanoramaBase one(L"p1", 1), two(L"p2", 2);
    ASSERT_NE(one.addImage(namedImage("A"), false, -1, false, false), nullptr);
    ASSERT_NE(two.addImage(namedImage("A"), false, -1, false, false), nullptr);
    EXPECT_NE(one.fullsizeTmpFile(0).path, two.fullsizeTmpFile(0).path);
    EXPECT_NE(one.tmpPrefix(), two.tmpPrefix());
    EXPECT_EQ(one.tmpPrefix().rfind(tmp().string() + "/pan1234_1_", 0), 0u) << one.tmpPrefix();

    // A second process (same document id, same addresses after fork) names
    // its files by its own process id.
    int fds[2];
    // The child reports its file name through the pipe, since after the fork its variables are no
    // longer shared with the parent.
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit, which runs no destructors. A normal return would carry it on
    // through the test run and let its copy of dir remove the folder the parent is still using.
    if (child == 0) {
        ::close(fds[0]);
        // The fork copied the fixed id 0x1234 set by the fixture, so the child has to put in its
        // real one.
        sconfig->ProcessId = ::getpid();
        PanoramaBase other(L"p1", 1);
        std::string name;
        if (other.addImage(namedImage("A"), false, -1, false, false))
            name = other.fullsizeTmpFile(0).path;
        (void)!::write(fds[1], name.data(), name.size());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string childName;
    char buf[512];
    ssize_t n;
    // The loop ends when read returns 0, which happens once no write end is open. That is why the
    // parent closes its own write end first; otherwise it would wait forever.
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
        childName.append(buf, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // An empty name means that the child could not add its image, and the comparison below would
    // then pass without proving anything.
    ASSERT_FALSE(childName.empty());
    EXPECT_NE(childName, one.fullsizeTmpFile(0).path);
    char pid[32];
    std::snprintf(pid, sizeof pid, "/pan%llx_1_", static_cast<unsigned long long>(child));
    EXPECT_NE(childName.find(pid), std::string::npos) << childName;
}

TEST_F(Loading, ScratchFilesCarryTheProcessId)
{
    EXPECT_EQ(PanoramaBase::resizeTmpPath(), tmp().string() + "/pan_resize1234");
    EXPECT_EQ(PanoramaBase::cropTmpPath(), tmp().string() + "/pan_crop1234");
    // A second id shows that the names are put together on each call and not kept from the first
    // one.
    installHost(tmp().string() + "/", 0xbeef, &rec);
    EXPECT_EQ(PanoramaBase::cropTmpPath(), tmp().string() + "/pan_cropbeef");
}

TEST_F(Loading, DocumentDeletesItsOwnTemporaryFiles)
{
    const std::string p = photo("a.jpg");
    ASSERT_TRUE(writeJpeg(p, 300, 200));
    // The name starts with pan like the document's own files, so a clean-up by that prefix would
    // delete it too.
    const std::string foreign = (tmp() / "pan_other_file.bmp").string();
    ASSERT_TRUE(writeFile(foreign, "x"));
    {
        PanoramaBase doc(L"p", 1);
        // The same path given twice still makes two images with two files. With image B and the
        // foreign file that is four.
        std::vector<std::string> paths{p, p};
        ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
        doc.addImage(namedImage("B"), false, -1, false, false);
        EXPECT_EQ(fileCount(tmp()), 4);
    }
    // Leaving the block destroyed the document, and just the foreign file may remain.
    EXPECT_EQ(fileCount(tmp()), 1);
    EXPECT_TRUE(std::filesystem::exists(foreign));
}

TEST_F(Loading, LoadingIsRefusedOnceTheStitchStarted)
{
    const std::string p = photo("a.jpg");
    ASSERT_TRUE(writeJpeg(p, 300, 200));
    PanoramaBase doc(L"p", 1);
    doc.setStatus(2);
    std::vector<std::string> paths{p};
    EXPECT_FALSE(doc.loadImages(&paths, false, nullptr, 3));
    EXPECT_EQ(doc.imageCount(), 0);
    // A refused load must not mark the document as changed nor write a temporary file.
    EXPECT_FALSE(doc.isModified());
    EXPECT_EQ(fileCount(tmp()), 0);
}

TEST_F(Loading, CancelStopsTheBatch)
{
    const std::string p = photo("a.jpg");
    ASSERT_TRUE(writeJpeg(p, 300, 200));
    rec.cancelAfterFirst = true;
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{p, p, p};
    // Cancelling makes the result false, but the image that was finished before it stays in the
    // document.
    EXPECT_FALSE(doc.loadImages(&paths, false, nullptr, 3));
    EXPECT_EQ(doc.imageCount(), 1);
}

TEST_F(Loading, ReloadOriginalsChecksEveryPathFirst)
{
    const std::string a = photo("a.jpg"), b = photo("b.jpg");
    ASSERT_TRUE(writeJpeg(a, 300, 200));
    ASSERT_TRUE(writeJpeg(b, 300, 200, {}, 9));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{a, b};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    // Reloading is refused at this status, even with both originals in place.
    doc.setStatus(5);
    EXPECT_FALSE(doc.ReloadOriginals());
    EXPECT_EQ(doc.imageCount(), 2);
    doc.setStatus(1);
    PanoImage* before = doc.image(0);
    const std::string fileB = doc.fullsizeTmpFile(1).path;
    // The second original is moved away, not the first. Code that reloaded one image after the
    // other would already have replaced image 0 before noticing.
    std::filesystem::rename(b, b + ".moved");
    EXPECT_FALSE(doc.ReloadOriginals());
    EXPECT_EQ(doc.imageCount(), 2);
    // The same pointer, not just an equal name, shows that the old image was kept and not loaded
    // again.
    EXPECT_EQ(doc.image(0), before); // nothing was dropped
    EXPECT_TRUE(std::filesystem::exists(fileB));
    std::filesystem::rename(b + ".moved", b);
    EXPECT_TRUE(doc.ReloadOriginals());
    EXPECT_EQ(doc.imageCount(), 2);
    EXPECT_EQ(doc.fullsizeImageCount(), 2);
    // The old files were replaced by the new ones (a name may recur when an
    // address does), never duplicated.
    EXPECT_EQ(fileCount(tmp()), 2);
    EXPECT_TRUE(std::filesystem::exists(doc.fullsizeTmpFile(1).path));
    EXPECT_EQ(doc.currentIndex(), -1);
}

TEST_F(Loading, ResizeAll)
{
    PanoramaBase doc(L"p", 1);
    doc.addImage(namedImage("A", 3, 3), false, -1, false, false);
    doc.addImage(namedImage("B", 10, 4), false, -1, false, false);
    // A factor of zero is refused before an image is touched.
    EXPECT_FALSE(doc.ResizeAll(0, 1));
    EXPECT_EQ(doc.image(0)->width, 3);
    EXPECT_TRUE(doc.ResizeAll(0.5, 0.5));
    // Sizes are cut, not rounded: 3 x 0.5 = 1.5 gives 1. The panorama width follows from the new
    // sizes, 1 + 5 = 6.
    EXPECT_EQ(doc.image(0)->width, 1);
    EXPECT_EQ(doc.image(0)->height, 1);
    EXPECT_EQ(doc.image(1)->width, 5);
    EXPECT_EQ(doc.image(1)->height, 2);
    EXPECT_EQ(doc.panoWidth(), 6);
    // The resize file does not stay behind.
    EXPECT_EQ(fileCount(tmp()), 2);
    EXPECT_FALSE(doc.ResizePanorama(10, 10)); // no result image
}

TEST_F(Loading, ReplaceTakesFilesInCaptureTimeOrder)
{
    const std::string a = photo("a.jpg"), b = photo("b.jpg"), c = photo("c.jpg");
    ASSERT_TRUE(writeJpeg(a, 200, 100, {0, "2026:01:01 10:00:00"}, 1));
    ASSERT_TRUE(writeJpeg(b, 200, 100, {0, "2026:01:01 10:00:10"}, 2));
    ASSERT_TRUE(writeJpeg(c, 200, 100, {0, "2026:01:01 10:00:20"}, 3));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{a, b, c};
    ASSERT_TRUE(doc.loadImages(&paths, false, nullptr, 3));
    doc.selectAll();
    const std::string na = photo("na.jpg"), nb = photo("nb.jpg"), nc = photo("nc.jpg");
    ASSERT_TRUE(writeJpeg(na, 200, 100, {0, "2026:01:01 10:00:01"}, 4));
    ASSERT_TRUE(writeJpeg(nb, 200, 100, {0, "2026:01:01 10:00:11"}, 5));
    ASSERT_TRUE(writeJpeg(nc, 200, 100, {0, "2026:01:01 10:00:21"}, 6));
    const std::string oldFile = doc.fullsizeTmpFile(0).path;
    // The files are passed in reverse. Sorted by capture time they are na, nb, nc, and in that
    // order they take the places of the three selected images.
    std::vector<std::string> repl{nc, nb, na};
    // The result is the number of images replaced; a refusal gives -1, as shown at the end of the
    // test.
    EXPECT_EQ(doc.replaceImages(&repl), 3);
    EXPECT_EQ(doc.image(0)->fileName, na);
    EXPECT_EQ(doc.image(1)->fileName, nb);
    EXPECT_EQ(doc.image(2)->fileName, nc);
    EXPECT_FALSE(std::filesystem::exists(oldFile));
    EXPECT_EQ(readFile(doc.fullsizeTmpFile(0).path), readFile(na));
    // Three files after three replacements: the old ones were removed along with their entries.
    EXPECT_EQ(fileCount(tmp()), 3);
    // Another size is refused before anything changes.
    const std::string wrong = photo("wrong.jpg");
    // The selected image is 200 x 100, so a file of 100 x 100 does not fit, and the image keeps
    // its name and content.
    ASSERT_TRUE(writeJpeg(wrong, 100, 100));
    doc.setSingleSelected(1);
    std::vector<std::string> w{wrong};
    EXPECT_EQ(doc.replaceImages(&w), -1);
    EXPECT_EQ(doc.image(1)->fileName, nb);
}

// A photograph that the import turned by its EXIF orientation is replaced by
// one of the same camera orientation: the turn is replayed on the new pixels.
TEST_F(Loading, ReplaceKeepsTheImportTurn)
{
    const std::string a = photo("turned.jpg"), b = photo("turned2.jpg");
    // Orientation 6 calls for a quarter turn, so the stored 200 x 100 pixels become 100 x 200 when
    // the second argument of loadImages is true.
    ASSERT_TRUE(writeJpeg(a, 200, 100, {0, "", 6}, 1));
    ASSERT_TRUE(writeJpeg(b, 200, 100, {0, "", 6}, 2));
    PanoramaBase doc(L"p", 1);
    std::vector<std::string> paths{a};
    ASSERT_TRUE(doc.loadImages(&paths, true, nullptr, 3));
    ASSERT_EQ(doc.image(0)->width, 100) << "imported upright";
    ASSERT_EQ(doc.image(0)->height, 200);
    doc.selectAll();
    std::vector<std::string> repl{b};
    EXPECT_EQ(doc.replaceImages(&repl), 1);
    EXPECT_EQ(doc.image(0)->fileName, b);
    EXPECT_EQ(doc.image(0)->width, 100);
    EXPECT_EQ(doc.image(0)->height, 200);
    // One entry, not two: the replay on the new pixels must not be recorded a second time, or the
    // render would turn the picture twice.
    EXPECT_EQ(doc.image(0)->history.size(), size_t(1)) << "the turn stays recorded for the render";
    EXPECT_TRUE(rec.errors.empty());
}

} // namespace
