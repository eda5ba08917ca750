/*
 * Tests small utilities against an independent source of truth: the system's rand_r, hand-set time
 * stamps, real files in a temporary folder, and a slow bit-by-bit packer. The file tests check the
 * target's content as well as the return value, because a failed copy must leave an old target
 * intact. The bit packer tests share one path: submit codes to a bitpacker over a stdio stream,
 * flush it, let it go out of scope, then read the raw bytes back and compare.
 */
#include "core/image/bitpacker.h"
#include "core/image/random.h"
#include "core/image/timer.h"
#include "shared/file_utils.h"

#include "tests/support/failing_file.h"
#include "tests/support/temp_dir.h"

#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace orx;
namespace fs = std::filesystem;

TEST(RandR, MatchesTheSystemLibrary)
{
    for (uint32_t seed : {0u, 1u, 42u, 12345u, 0x7FFFFFFFu, 0x80000000u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        uint32_t ours = seed;
        unsigned int theirs = seed;
        for (int i = 0; i < 1000; ++i) {
            const int a = orx::rand_r(&ours);
            const int b = ::rand_r(&theirs);
            ASSERT_EQ(a, b) << "seed " << seed << " step " << i;
            // Comparing the states as well as the results catches a wrong state update at the step
            // where it happens, before it shows in the output.
            ASSERT_EQ(ours, theirs);
            ASSERT_GE(a, 0);
        }
    }
}

TEST(Timer, DifferencesInMilliseconds)
{
    timeb a{}, b{};
    a.time = 10;
    a.millitm = 900;
    b.time = 11;
    b.millitm = 100;
    // The seconds go up by 1 while the milliseconds go down by 800, so the borrow has to work out:
    // 1000 + (100 - 900) = 200.
    EXPECT_EQ(Timer::get_ms(a, b), 200);
    EXPECT_EQ(Timer::get_ms(b, a), -200);

    Timer::start();
    Timer::stop();
    EXPECT_GE(Timer::get_ms(), 0);
    // The form without arguments measures between the two static stamps that start() and stop()
    // set.
    EXPECT_EQ(Timer::get_ms(), Timer::get_ms(Timer::start_t, Timer::stop_t));

    timeb own{};
    Timer::start(&own);
    EXPECT_GE(Timer::get_ms(&own), 0);
    // Moving the stamp back replaces a real three-second wait. The one-argument form measures from
    // the stamp to now, so only a lower bound can be checked.
    own.time -= 3; // a stamp three seconds old
    EXPECT_GE(Timer::get_ms(&own), 3000);
}

class FileUtils : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path(const std::string& name) const { return dir.file(name); }
    // Counts the direct entries of the folder, subfolders included, without descending into them.
    size_t entries() const
    {
        return static_cast<size_t>(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
    }
};

TEST_F(FileUtils, CopyCreatesAndReplaces)
{
    ASSERT_TRUE(test::writeFile(path("src"), "source bytes"));
    EXPECT_TRUE(tCopyFile(path("src").c_str(), path("new").c_str()));
    EXPECT_EQ(test::readFile(path("new")), "source bytes");

    ASSERT_TRUE(test::writeFile(path("old"), "a much longer old target that must vanish"));
    EXPECT_TRUE(tCopyFile(path("src").c_str(), path("old").c_str()));
    EXPECT_EQ(test::readFile(path("old")), "source bytes");
    // The three are src, new and old.
    EXPECT_EQ(entries(), 3u); // no temporary file left behind

    std::string big(3 << 20, '\0');
    // The second term shifts the pattern every 512 bytes. Without it the data would repeat every
    // 256 bytes, and a block copied twice or to the wrong place could go unnoticed.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 131 + (i >> 9));
    ASSERT_TRUE(test::writeFile(path("big"), big));
    EXPECT_TRUE(tCopyFile(path("big").c_str(), path("big2").c_str()));
    EXPECT_EQ(test::readFile(path("big2")), big);
}

TEST_F(FileUtils, SameFileUnderAnySpellingIsLeftAlone)
{
    ASSERT_TRUE(test::writeFile(path("a.bmp"), "pixels"));
    fs::create_symlink(path("a.bmp"), path("link.bmp"));
    const std::string spellings[] = {
        path("a.bmp"),                                   // the same string
        dir.path().string() + "/./a.bmp",                // "./"
        dir.path().string() + "/../" + dir.path().filename().string() + "/a.bmp",
        path("link.bmp"),                                // a link to it
    };
    // Opening the target for writing would truncate the source when both are one file. Each
    // spelling is therefore tried in both roles, and the content is checked after every round.
    for (const auto& s : spellings) {
        EXPECT_TRUE(tCopyFile(path("a.bmp").c_str(), s.c_str())) << s;
        EXPECT_TRUE(tCopyFile(s.c_str(), path("a.bmp").c_str())) << s;
        EXPECT_EQ(test::readFile(path("a.bmp")), "pixels") << s;
    }
    // A relative spelling from inside the folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_TRUE(tCopyFile("a.bmp", path("a.bmp").c_str()));
    // The working directory belongs to the whole process, so it must be put back before the
    // temporary folder goes away. The check above is an EXPECT, not an ASSERT, so a failure still
    // reaches this line.
    fs::current_path(cwd);
    EXPECT_EQ(test::readFile(path("a.bmp")), "pixels");
}

TEST_F(FileUtils, UnreadableSourceKeepsTheTarget)
{
    ASSERT_TRUE(test::writeFile(path("target"), "keep me"));
    EXPECT_FALSE(tCopyFile(path("missing").c_str(), path("target").c_str()));
    EXPECT_EQ(test::readFile(path("target")), "keep me");
    // On Linux a folder can be opened for reading and fails only at the first read, so a
    // successful open is not enough reason to touch the target.
    fs::create_directory(path("folder"));
    EXPECT_FALSE(tCopyFile(path("folder").c_str(), path("target").c_str()));
    EXPECT_EQ(test::readFile(path("target")), "keep me");
    // A target folder that does not exist.
    ASSERT_TRUE(test::writeFile(path("src"), "x"));
    EXPECT_FALSE(tCopyFile(path("src").c_str(), path("nowhere/target").c_str()));
    EXPECT_FALSE(tCopyFile(nullptr, path("target").c_str()));
    EXPECT_FALSE(tCopyFile(path("src").c_str(), nullptr));
}

// The test helpers and std::filesystem calls here take narrow paths, so wide names are converted
// to UTF-8 to reach the same file.
std::string utf8(const std::wstring& w)
{
    return QString::fromStdWString(w).toStdString();
}

TEST_F(FileUtils, WidePathsAndDelete)
{
    const std::wstring folder = QString::fromStdString(dir.path().string()).toStdWString();
    const std::wstring src = folder + L"/\u00dcberblick \u00e4\u00f6.txt";
    const std::wstring dst = folder + L"/Kopie \u00df.txt";
    ASSERT_TRUE(test::writeFile(utf8(src), "wide"));
    EXPECT_TRUE(tCopyFileW(src.c_str(), dst.c_str()));
    EXPECT_EQ(test::readFile(utf8(dst)), "wide");
    // The wide form must also recognise a file copied onto itself.
    EXPECT_TRUE(tCopyFileW(src.c_str(), src.c_str()));
    EXPECT_FALSE(tCopyFileW((folder + L"/none").c_str(), dst.c_str()));
    EXPECT_EQ(test::readFile(utf8(dst)), "wide");

    EXPECT_TRUE(tDeleteFileW(dst.c_str()));
    EXPECT_FALSE(fs::exists(utf8(dst)));
    // A second delete fails because the file is already gone.
    EXPECT_FALSE(tDeleteFileW(dst.c_str()));
    EXPECT_TRUE(tDeleteFile(utf8(src).c_str()));
    EXPECT_FALSE(tDeleteFile(utf8(src).c_str()));
    EXPECT_FALSE(tDeleteFile(nullptr));
    EXPECT_FALSE(tDeleteFileW(nullptr));
}

// Reference: the code stream as plain bits, least significant bit first, then cut
// into sub-blocks of at most 255 bytes with a length byte each.
std::string referenceStream(const std::vector<std::pair<uint32_t, int>>& codes)
{
    std::vector<bool> bits;
    // The b < 32 test keeps the shift defined, since shifting a 32-bit value by 32 or more is not;
    // wider codes are padded with zero bits.
    for (auto [code, width] : codes)
        for (int b = 0; b < width; ++b)
            bits.push_back(b < 32 && ((code >> b) & 1u));
    // Rounds up to whole bytes, leaving the unused high bits of the last one zero: 13 bits take
    // (13 + 7) / 8 = 2 bytes.
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
    std::string out;
    // 260 bytes become a block of 255 and one of 5. No empty closing block is added, so an empty
    // stream gives an empty string.
    for (size_t i = 0; i < bytes.size(); i += 255) {
        const size_t n = std::min<size_t>(255, bytes.size() - i);
        out.push_back(static_cast<char>(n));
        out.append(bytes, i, n);
    }
    return out;
}

std::string readAll(FILE* f)
{
    // A stdio stream must be flushed or repositioned between writing and reading. The caller keeps
    // ownership and closes it.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

TEST(BitPacker, PacksLeastSignificantBitFirst)
{
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    {
        bitpacker bp(f);
        // The first eight bits, lowest first, are 1 0 1, 1 1 and three ones of 0xFF, which makes
        // 0xFD. The five ones left over make 0x1F, and the count of 3 includes the length byte.
        bp.submit(0b101, 3);
        bp.submit(0b11, 2);
        bp.submit(0xFF, 8);
        bp.writeflush();
        EXPECT_EQ(bp.bytesWritten(), 3u);
        EXPECT_FALSE(bp.writeFailed());
    }
    EXPECT_EQ(readAll(f), std::string("\x02\xFD\x1F", 3));
    std::fclose(f);
}

TEST(BitPacker, MatchesReferenceStreamWithSubBlocks)
{
    std::mt19937 rng(7);
    for (int run = 0; run < 4; ++run) {
        std::vector<std::pair<uint32_t, int>> codes;
        // Run 0 has at most 10 x 12 bits = 15 bytes, a single short block. The later runs need at
        // least 700 x 3 bits = 263 bytes, so they cross a block border.
        const int count = run == 0 ? 10 : 700 * run;
        for (int i = 0; i < count; ++i) {
            const int width = 3 + static_cast<int>(rng() % 10); // GIF code widths 3..12
            codes.emplace_back(rng() & ((1u << width) - 1), width);
        }
        if (run == 3)
            codes.emplace_back(0xFFFFFFFFu, 32); // widest code
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        uint32_t written = 0;
        {
            bitpacker bp(f);
            for (auto [code, width] : codes)
                bp.submit(code, static_cast<uint16_t>(width));
            bp.writeflush();
            written = bp.bytesWritten();
        }
        const std::string expected = referenceStream(codes);
        const std::string got = readAll(f);
        EXPECT_EQ(got, expected) << "run " << run;
        EXPECT_EQ(written, expected.size());
        std::fclose(f);
    }
}

TEST(BitPacker, CloseMarkerEndsAPartlyFilledByte)
{
    FILE* f = std::tmpfile();
    {
        bitpacker bp(f);
        bp.submit(0b1, 1);
        // Width 0x8000 is a marker, not a code. Without it the two single bits would share one
        // byte, 0x03.
        bp.submit(0, 0x8000); // closes the byte
        bp.submit(0b1, 1);
        bp.submit(0, 0x8000);
        bp.submit(0, 0x8000); // nothing to close
        bp.writeflush();
    }
    EXPECT_EQ(readAll(f), std::string("\x02\x01\x01", 3));
    std::fclose(f);
}

TEST(BitPacker, BufferOnlyPackingNeverOverruns)
{
    FILE* f = std::tmpfile();
    {
        bitpacker bp(f);
        // 400 codes of 12 bits would be 600 bytes. This call fills the buffer without writing
        // blocks out as submit does, so whatever exceeds 260 bytes is dropped.
        for (int i = 0; i < 400; ++i)
            bp.addcodetobuffer(0xABC, 12); // far more than the buffer holds
        bp.writeflush();
        EXPECT_EQ(bp.bytesWritten(), 260u + 2u); // two sub-blocks: 255 + 5 bytes
    }
    const std::string s = readAll(f);
    ASSERT_EQ(s.size(), 262u);
    EXPECT_EQ(static_cast<unsigned char>(s[0]), 255);
    // The second length byte follows the first one and its 255 data bytes, at index 1 + 255.
    EXPECT_EQ(static_cast<unsigned char>(s[256]), 5);
    std::fclose(f);
}

TEST(BitPacker, FailingWriterIsReported)
{
    std::string sink;
    FILE* f = test::openFailingFile(&sink, 100);
    ASSERT_NE(f, nullptr);
    {
        bitpacker bp(f);
        // 400 codes of 9 bits are 450 bytes, well past the 100 the sink accepts, so the failure
        // must be known before the final flush.
        for (int i = 0; i < 400; ++i)
            bp.submit(static_cast<uint32_t>(i), 9);
        EXPECT_TRUE(bp.writeFailed());
        bp.writeflush();
    }
    std::fclose(f);
    // Checked after fclose, which would push out anything still buffered.
    EXPECT_EQ(sink.size(), 100u);
}

} // namespace
