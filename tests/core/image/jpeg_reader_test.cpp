// JPEG reading of BmpIO: ICC chunks joined as libjpeg's own reader joins them,
// grey, RGB and inverted CMYK pixels, the size fall-back of the BMP readers,
// and damaged files (truncated, hostile sizes, broken chunk sequences).

#include "core/image/bmp_io.h"
#include "core/image/alloc.h"
#include "core/sourceimage/base_image.h"
#include "core/image/thread_pool.h"

#include "tests/support/synthetic_image.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <jpeglib.h>

// Array allocations of exactly this many bytes fail while it is non-zero, so a
// test can make one allocation inside libjpeg's header read throw.
static std::size_t g_failArraySize = 0;

// Replaces array new for the whole test program. The memory comes from malloc, so both delete[]
// forms below must hand it to free. g_failArraySize is a plain variable: change it only while no
// other thread allocates.
void* operator new[](std::size_t n)
{
    if (g_failArraySize != 0 && n == g_failArraySize)
        throw std::bad_alloc();
    // malloc(0) may return null, which would be taken for a failure, so a request of 0 asks for 1
    // byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace orx {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

struct JpegSpec {
    int w = 16;
    int h = 8;
    J_COLOR_SPACE space = JCS_RGB;
    int comps = 3;
    std::vector<std::string> app2; // raw APP2 payloads, in file order
    // Writes the comps samples of one pixel to px. If it is left empty, encodeJpeg fills in a
    // pattern that varies with column, row and component.
    std::function<void(int x, int y, unsigned char* px)> pixel;
    bool progressive = false;
};

std::string encodeJpeg(const JpegSpec& s)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the buffer and may replace it as it grows, so out and size are final only
    // after jpeg_finish_compress; the caller frees it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = static_cast<JDIMENSION>(s.w);
    c.image_height = static_cast<JDIMENSION>(s.h);
    c.input_components = s.comps;
    c.in_color_space = s.space;
    // Needs in_color_space to be set, as it picks the file's colour space from it. The quality and
    // progressive calls must follow, since the defaults would overwrite them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (s.progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // Markers are accepted only between jpeg_start_compress and the first scanline.
    for (const std::string& m : s.app2)
        jpeg_write_marker(&c, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(m.data()),
                          static_cast<unsigned>(m.size()));
    std::vector<unsigned char> row(static_cast<size_t>(s.w) * s.comps);
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < s.w; ++x) {
            if (s.pixel)
                s.pixel(x, static_cast<int>(c.next_scanline), &row[static_cast<size_t>(x) * s.comps]);
            else
                for (int k = 0; k < s.comps; ++k)
                    row[static_cast<size_t>(x) * s.comps + k] =
                        static_cast<unsigned char>(x * 13 + c.next_scanline * 7 + k * 50);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string bytes(reinterpret_cast<char*>(out), size);
    free(out);
    return bytes;
}

// Lays out an APP2 profile payload: a 12-byte tag that includes its zero byte, hence the explicit
// length, then one byte each for the sequence number and the count. Nothing is checked, so tests
// can build broken sequences too.
std::string iccChunk(int seq, int count, const std::string& data)
{
    return std::string("ICC_PROFILE\0", 12) + static_cast<char>(seq) + static_cast<char>(count) + data;
}

// Repeatable test bytes: seed 1 starts with 17, then 31 + 17 = 48. The i >> 3 term stops the
// pattern from repeating every 256 bytes, so data joined at the wrong place shows up.
std::string bytesOf(int n, int seed)
{
    std::string s(static_cast<size_t>(n), '\0');
    for (int i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 31 + seed * 17) ^ (i >> 3));
    return s;
}

// libjpeg's own decode: the samples in its output colour space and the
// profile as jpeg_read_icc_profile joins it (ok false when it refuses one).
struct Reference {
    std::vector<unsigned char> samples;
    int comps = 0;
    bool iccOk = false;
    std::string icc;
};

// For files that libjpeg can decode only, because its standard error manager exits the process on
// a fatal error. The samples stay in the default output space, so grey gives 1 component, RGB 3
// and CMYK 4.
Reference referenceDecode(const std::string& bytes)
{
    Reference r;
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    err.emit_message = [](j_common_ptr, int) {}; // its refusals are what the tests expect
    jpeg_create_decompress(&d);
    // The source refers to the string without copying it, so bytes must outlive the decoder.
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    // Must precede jpeg_read_header, which otherwise skips these markers. 0xFFFF keeps payloads of
    // any length whole.
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    JOCTET* icc = nullptr;
    unsigned len = 0;
    // On success icc is a malloc block for the caller to free; on refusal it stays null, which
    // free accepts.
    r.iccOk = jpeg_read_icc_profile(&d, &icc, &len);
    if (r.iccOk)
        r.icc.assign(reinterpret_cast<char*>(icc), len);
    free(icc);
    jpeg_start_decompress(&d);
    r.comps = d.output_components;
    r.samples.resize(static_cast<size_t>(d.output_width) * d.output_height * r.comps);
    while (d.output_scanline < d.output_height) {
        JSAMPROW p = &r.samples[static_cast<size_t>(d.output_scanline) * d.output_width * r.comps];
        jpeg_read_scanlines(&d, &p, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return r;
}

std::string profileOf(const BaseImage& img)
{
    return img.iccProfile ? std::string(reinterpret_cast<char*>(img.iccProfile), img.iccProfileLength) : std::string();
}

// Releases the old profile first, else it would leak. The new block comes from talloc and belongs
// to the image, so pointer and length must change together.
void setProfile(BaseImage& img, const std::string& p)
{
    img.freeColorProfile();
    img.iccProfile = talloc(static_cast<uint32_t>(p.size()));
    std::memcpy(img.iccProfile, p.data(), p.size());
    img.iccProfileLength = static_cast<int32_t>(p.size());
}

int g_applied = 0;
ColorManagement* g_appliedCm = nullptr;
int g_cmToken = 0;
// An address that is compared but must never be dereferenced, as only an int lies behind it. That
// works because the tests replace or clear the hook that receives it.
ColorManagement* const kCm = reinterpret_cast<ColorManagement*>(&g_cmToken);

// The BmpIO hooks are static and outlive a test, so SetUp installs recording ones and TearDown
// clears them. g_applied and g_appliedCm carry what the hook saw to the test body.
class JpegTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_applied = 0;
        g_appliedCm = nullptr;
        BmpIO::applyColorProfile = [](BaseImage*, bool takeAsInput, bool first, ColorManagement* cm) {
            EXPECT_FALSE(takeAsInput);
            EXPECT_FALSE(first);
            ++g_applied;
            g_appliedCm = cm;
        };
        BmpIO::debugOut = [](const char*) {};
    }
    void TearDown() override
    {
        BmpIO::applyColorProfile = nullptr;
        BmpIO::debugOut = nullptr;
    }
    // Writes into this test's directory and returns the path. Reusing a name overwrites the
    // earlier file, as the loops over cases do with a.jpg.
    std::string put(const std::string& bytes, const char* name = "a.jpg")
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    TempDir dir;
};

TEST_F(JpegTest, IccChunksJoinedLikeLibjpeg)
{
    const std::string a = bytesOf(100, 1), b = bytesOf(3000, 2), c = bytesOf(7, 3);
    const std::string other = std::string("MPF\0", 4) + bytesOf(40, 4); // an APP2 that is no profile
    struct Case {
        const char* what;
        std::vector<std::string> markers;
        std::string profile;
    } cases[] = {
        {"three chunks in order", {iccChunk(1, 3, a), iccChunk(2, 3, b), iccChunk(3, 3, c)}, a + b + c},
        {"one chunk", {iccChunk(1, 1, b)}, b},
        {"chunks out of order", {iccChunk(2, 3, b), iccChunk(3, 3, c), iccChunk(1, 3, a)}, a + b + c},
        {"foreign and short APP2 between", {other, iccChunk(1, 2, a), std::string("ICC"), iccChunk(2, 2, c)}, a + c},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        JpegSpec spec;
        spec.app2 = k.markers;
        const std::string bytes = encodeJpeg(spec);
        // libjpeg's own join is compared with the expected profile first, so a wrong expectation
        // is told apart from a wrong reader.
        const Reference ref = referenceDecode(bytes);
        ASSERT_TRUE(ref.iccOk);
        EXPECT_EQ(ref.icc, k.profile);

        BaseImage img(spec.w, spec.h, PT_BGRA8);
        g_applied = 0;
        ASSERT_TRUE(BmpIO::readJPG(&img, put(bytes).c_str(), kCm));
        EXPECT_EQ(profileOf(img), k.profile);
        EXPECT_EQ(img.iccProfileLength, static_cast<int32_t>(k.profile.size()));
        EXPECT_EQ(g_applied, 1);
        EXPECT_EQ(g_appliedCm, kCm);

        // A profile read replaces the image's old one.
        setProfile(img, "old profile bytes");
        ASSERT_TRUE(BmpIO::readJPG(&img, dir.file("a.jpg").c_str(), kCm));
        EXPECT_EQ(profileOf(img), k.profile);
    }
}

// Reads on several threads at once each keep their own file's profile.
TEST_F(JpegTest, ConcurrentReadsKeepTheirProfiles)
{
    std::vector<std::string> paths, profiles;
    for (int i = 0; i < 4; ++i) {
        JpegSpec spec;
        // Lengths are 570, 670, 770 and 870 bytes, cut into two chunks at 500, and each file has
        // its own bytes, so chunks mixed between threads cannot produce a matching profile.
        profiles.push_back(bytesOf(500 + 100 * i, i + 10) + bytesOf(70, i));
        spec.app2 = {iccChunk(1, 2, profiles[i].substr(0, 500)), iccChunk(2, 2, profiles[i].substr(500))};
        paths.push_back(put(encodeJpeg(spec), ("t" + std::to_string(i) + ".jpg").c_str()));
    }
    BmpIO::applyColorProfile = nullptr; // the recording hook is for one thread
    // One slot per thread, so no two threads write the same element; the slots are read only after
    // the joins.
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 20; ++k) {
                // The files rotate, so different ones are read side by side: in round 0, threads 0
                // to 3 take files 0 to 3 and threads 4 to 7 the same again.
                const int i = (t + k) % 4;
                BaseImage img(16, 8, PT_BGRA8);
                if (!BmpIO::readJPG(&img, paths[i].c_str(), kCm) || profileOf(img) != profiles[i])
                    ++wrong[t];
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}

TEST_F(JpegTest, BrokenChunkSequencesAreDropped)
{
    const std::string a = bytesOf(50, 1), b = bytesOf(60, 2), c = bytesOf(70, 3);
    struct Case {
        const char* what;
        std::vector<std::string> markers;
    } cases[] = {
        {"missing chunk", {iccChunk(1, 3, a), iccChunk(3, 3, c)}},
        {"duplicate sequence number", {iccChunk(1, 2, a), iccChunk(1, 2, b)}},
        {"sequence number 0", {iccChunk(0, 2, a), iccChunk(1, 2, b)}},
        {"sequence beyond the count", {iccChunk(1, 2, a), iccChunk(3, 2, b)}},
        {"counts disagree", {iccChunk(1, 2, a), iccChunk(2, 3, b)}},
        {"count 0", {iccChunk(1, 0, a)}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        JpegSpec spec;
        spec.app2 = k.markers;
        const std::string bytes = encodeJpeg(spec);
        EXPECT_FALSE(referenceDecode(bytes).iccOk); // libjpeg refuses them too

        BaseImage img(spec.w, spec.h, PT_BGRA8);
        // An earlier profile and a fourth byte of 4 make the outcome visible: the profile must
        // survive, while the byte must become 0 because the pixels are still decoded.
        setProfile(img, "kept");
        test::fillUniform(img, 1, 2, 3, 4);
        std::vector<std::string> messages;
        // The hook lambda captures nothing, so it reaches the list through this static pointer. It
        // is set anew in each pass, because messages lives for one pass only.
        static std::vector<std::string>* sink;
        sink = &messages;
        BmpIO::debugOut = [](const char* t) { sink->push_back(t); };
        // The pixels are read; the damaged profile is not taken.
        ASSERT_TRUE(BmpIO::readJPG(&img, put(bytes).c_str(), kCm));
        EXPECT_EQ(profileOf(img), "kept");
        EXPECT_EQ(test::px8(img, 0, 0)[3], 0);
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("ICC"), std::string::npos);
    }
}

TEST_F(JpegTest, PixelsOfEveryColourSpace)
{
    struct Case {
        const char* what;
        J_COLOR_SPACE space;
        int comps;
    } cases[] = {{"grey", JCS_GRAYSCALE, 1}, {"rgb", JCS_RGB, 3}, {"cmyk", JCS_CMYK, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        JpegSpec spec;
        // Neither side is a multiple of 8, so the partly filled JPEG blocks at the right and
        // bottom edges are read too.
        spec.w = 21;
        spec.h = 13;
        spec.space = k.space;
        spec.comps = k.comps;
        const std::string bytes = encodeJpeg(spec);
        const Reference ref = referenceDecode(bytes);
        ASSERT_EQ(ref.comps, k.comps);
        BaseImage img(spec.w, spec.h, PT_BGRA8);
        test::fillUniform(img, 9, 9, 9, 9);
        ASSERT_TRUE(BmpIO::readJPG(&img, put(bytes).c_str(), nullptr));
        EXPECT_EQ(g_applied, 0); // no colour management given
        for (int y = 0; y < spec.h; ++y)
            for (int x = 0; x < spec.w; ++x) {
                const unsigned char* s = &ref.samples[(static_cast<size_t>(y) * spec.w + x) * k.comps];
                // Pixels are stored blue, green, red, T, so libjpeg's order is reversed and T is
                // 0. The CMYK samples are inverted, 255 meaning no ink, so each colour is its
                // sample times K over 255, rounded down.
                RGBA8 want;
                if (k.comps == 1)
                    want = {{s[0], s[0], s[0], 0}};
                else if (k.comps == 3)
                    want = {{s[2], s[1], s[0], 0}};
                else
                    want = {{static_cast<unsigned char>(s[2] * s[3] / 255), static_cast<unsigned char>(s[1] * s[3] / 255),
                             static_cast<unsigned char>(s[0] * s[3] / 255), 0}};
                ASSERT_EQ(test::px8(img, x, y), want) << x << "," << y;
            }
    }
}

// Blue comes from y, green from m, red from c. With k = 128, c = 200 gives 25600 / 255 = 100 after
// truncation. The last two cases leave the sample range and must be clamped to 255 and 0.
TEST(JpegCmyk, Conversion)
{
    struct Case {
        int c, m, y, k, b, g, r;
    } cases[] = {
        {10, 20, 30, 255, 30, 20, 10}, {255, 255, 255, 0, 0, 0, 0}, {200, 100, 50, 128, 25, 50, 100},
        {255, 0, 128, 255, 128, 0, 255}, {300, 0, 0, 255, 0, 0, 255}, {-5, 0, 0, 255, 0, 0, 0},
    };
    for (const Case& k : cases) {
        int b, g, r;
        BmpIO::cmyk2rgb(k.c, k.m, k.y, k.k, &b, &g, &r);
        EXPECT_EQ(b, k.b);
        EXPECT_EQ(g, k.g);
        EXPECT_EQ(r, k.r);
    }
}

// Out of memory while the ICC chunks are gathered under the global section:
// the exception reaches the caller, and the section and the published image
// are released, so the next read neither deadlocks nor sees a stale owner.
TEST_F(JpegTest, OutOfMemoryDuringTheHeaderReleasesTheSection)
{
    // An unusual length, so that the 12,359-byte payload (14 bytes of chunk header added) is
    // unlikely to match another array allocation.
    const std::string data(12345, 'p');
    JpegSpec spec;
    spec.app2 = {iccChunk(1, 1, data)};
    const std::string path = put(encodeJpeg(spec));
    BaseImage img(spec.w, spec.h, PT_BGRA8);
    g_failArraySize = iccChunk(1, 1, data).size(); // the marker's payload buffer
    EXPECT_THROW(BmpIO::readJPG(&img, path.c_str(), kCm), std::bad_alloc);
    // Switched off first, or the second read of the same file below would fail as well.
    g_failArraySize = 0;
    // trylock returns at once, so a section still held by the failed read is reported as a failure
    // and not as a hang.
    ASSERT_EQ(pthread_mutex_trylock(&FuncThread::cs), 0) << "the global section is still held";
    pthread_mutex_unlock(&FuncThread::cs);
    EXPECT_EQ(callback_img, nullptr);
    ASSERT_TRUE(BmpIO::readJPG(&img, path.c_str(), kCm));
    EXPECT_EQ(profileOf(img), data);
}

TEST_F(JpegTest, WrongTargetsAreRefused)
{
    JpegSpec spec;
    spec.app2 = {iccChunk(1, 1, "profile")};
    const std::string path = put(encodeJpeg(spec));

    // Wrong size: false, pixels untouched, the header's profile already taken.
    BaseImage small(spec.w - 1, spec.h, PT_BGRA8);
    test::fillUniform(small, 1, 2, 3, 4);
    EXPECT_FALSE(BmpIO::readJPG(&small, path.c_str(), kCm));
    EXPECT_EQ(test::px8(small, 0, 0), (RGBA8{{1, 2, 3, 4}}));
    EXPECT_EQ(profileOf(small), "profile");
    // The hook is not called for a refused read, even though the profile was already stored.
    EXPECT_EQ(g_applied, 0);

    BaseImage deep(spec.w, spec.h, PT_BGRA16);
    EXPECT_FALSE(BmpIO::readJPG(&deep, path.c_str(), kCm));
    EXPECT_FALSE(BmpIO::readJPG(nullptr, path.c_str(), kCm));
    BaseImage img(spec.w, spec.h, PT_BGRA8);
    EXPECT_FALSE(BmpIO::readJPG(&img, dir.file("missing.jpg").c_str(), kCm));
    // Without colour management no profile is gathered.
    ASSERT_TRUE(BmpIO::readJPG(&img, path.c_str(), nullptr));
    EXPECT_EQ(img.iccProfile, nullptr);
}

TEST_F(JpegTest, SizeAndFallbackOfTheBmpReaders)
{
    JpegSpec spec;
    spec.w = 37;
    spec.h = 11;
    const std::string bytes = encodeJpeg(spec);
    const std::string path = put(bytes, "copy.bmp"); // a byte copy of a JPEG under a temporary name
    int w = 0, h = 0;
    ASSERT_TRUE(BmpIO::getJPGSize(path.c_str(), &w, &h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 11);
    w = h = 0;
    // The last argument allows the JPEG fall-back: the contents decide, not the .bmp name, and
    // without it the same file is refused.
    ASSERT_TRUE(BmpIO::getSize(path.c_str(), &w, &h, true));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 11);
    EXPECT_FALSE(BmpIO::getSize(path.c_str(), &w, &h, false));

    BaseImage img(37, 11, PT_BGRA8);
    EXPECT_FALSE(BmpIO::readRGBImage(&img, path.c_str(), false, nullptr));
    ASSERT_TRUE(BmpIO::readRGBImage(&img, path.c_str(), true, nullptr));
    const Reference ref = referenceDecode(bytes);
    // Row 3, column 5 is pixel 3 x 37 + 5 = 116, so its red sample is at index 348; the image
    // holds red at index 2.
    EXPECT_EQ(test::px8(img, 5, 3)[2], ref.samples[(3 * 37 + 5) * 3]);

    // And a BMP through the same entry, including the pixel-size check.
    const std::string bmp = dir.file("real.bmp");
    ASSERT_TRUE(BmpIO::saveAsRGBBMP(&img, bmp.c_str(), true));
    BaseImage back(37, 11, PT_BGRA8);
    ASSERT_TRUE(BmpIO::readRGBImage(&back, bmp.c_str(), true, nullptr));
    EXPECT_EQ(test::px8(back, 5, 3), test::px8(img, 5, 3));
    BaseImage deep(37, 11, PT_BGRA16);
    EXPECT_FALSE(BmpIO::readRGBImage(&deep, bmp.c_str(), true, nullptr));
    BaseImage other(36, 11, PT_BGRA8);
    EXPECT_FALSE(BmpIO::readRGBImage(&other, bmp.c_str(), true, nullptr));
}

// Truncated, hostile and damaged files end with false and never crash.
TEST_F(JpegTest, DamagedFiles)
{
    for (bool progressive : {false, true}) {
        JpegSpec spec;
        spec.w = 40;
        spec.h = 24;
        spec.progressive = progressive;
        spec.app2 = {iccChunk(1, 2, bytesOf(300, 1)), iccChunk(2, 2, bytesOf(20, 2))};
        const std::string full = encodeJpeg(spec);
        BaseImage img(spec.w, spec.h, PT_BGRA8);
        // The uncut file must read, or the refusals below would prove nothing.
        ASSERT_TRUE(BmpIO::readJPG(&img, put(full).c_str(), kCm));
        // Tries each length in the first 400 bytes, where the markers begin, then goes on in steps
        // of 37. The bound leaves at least two bytes off, so the closing marker is missing from
        // each cut.
        for (size_t n = 0; n < full.size() - 1; n += (n < 400 ? 1 : 37)) {
            const std::string path = put(full.substr(0, n), "cut.jpg");
            BaseImage t(spec.w, spec.h, PT_BGRA8);
            EXPECT_FALSE(BmpIO::readJPG(&t, path.c_str(), kCm)) << "progressive " << progressive << " cut at " << n;
        }
    }

    // A header claiming 60000 x 60000 pixels over a tiny body.
    JpegSpec spec;
    std::string bytes = encodeJpeg(spec);
    // In a baseline file FF C0 opens the frame header: two marker bytes, two of length, one of
    // precision, then height and width with the high byte first. So offsets 5 and 6 hold the
    // height, 7 and 8 the width, and EA 60 is 60000.
    const size_t sof = bytes.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    bytes[sof + 5] = static_cast<char>(0xEA);
    bytes[sof + 6] = static_cast<char>(0x60);
    bytes[sof + 7] = static_cast<char>(0xEA);
    bytes[sof + 8] = static_cast<char>(0x60);
    const std::string huge = put(bytes, "huge.jpg");
    int w = 0, h = 0;
    // Refused from the header: more pixels than any photograph, nothing decoded.
    EXPECT_FALSE(BmpIO::getJPGSize(huge.c_str(), &w, &h));
    // Just inside the limit, the size is answered.
    bytes[sof + 5] = static_cast<char>(0x80);
    // 80 00 is 32768 on each side, which makes 1,073,741,824 pixels against the 3,600,000,000
    // refused above.
    bytes[sof + 6] = static_cast<char>(0x00);
    bytes[sof + 7] = static_cast<char>(0x80);
    bytes[sof + 8] = static_cast<char>(0x00);
    ASSERT_TRUE(BmpIO::getJPGSize(put(bytes, "edge.jpg").c_str(), &w, &h));
    EXPECT_EQ(w, 32768);
    BaseImage img(spec.w, spec.h, PT_BGRA8);
    EXPECT_FALSE(BmpIO::readJPG(&img, huge.c_str(), kCm));

    // An APP2 whose length runs past the end of the file.
    std::string app2 = encodeJpeg(spec).substr(0, 2) + std::string("\xFF\xE2\x7F\xFF", 4) +
                       iccChunk(1, 1, bytesOf(100, 5));
    // The length field claims 0x7FFF = 32767 bytes, itself included, but only 114 bytes of chunk
    // follow.
    EXPECT_FALSE(BmpIO::readJPG(&img, put(app2, "app2.jpg").c_str(), kCm));
    EXPECT_FALSE(BmpIO::getJPGSize(dir.file("app2.jpg").c_str(), &w, &h));

    // Bytes changed in the entropy-coded data: any result, no crash.
    const std::string good = encodeJpeg(spec);
    // FF DA opens the scan header, which takes 14 bytes for three components; the coded data
    // starts after it.
    const size_t sos = good.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    for (int seed = 0; seed < 40; ++seed) {
        std::string bad = good;
        for (int k = 0; k < 4; ++k) {
            // The remainder is at most size - sos - 17, so the highest position is size - 3 and
            // the two-byte end marker stays intact.
            const size_t at = sos + 14 + static_cast<size_t>((seed * 97 + k * 31) % (good.size() - sos - 16));
            // The mask runs from 1 to 43 and is never 0, so each step changes its byte.
            bad[at] = static_cast<char>(bad[at] ^ (1 + seed + k));
        }
        BaseImage t(spec.w, spec.h, PT_BGRA8);
        (void)BmpIO::readJPG(&t, put(bad, "flip.jpg").c_str(), kCm);
    }
    EXPECT_FALSE(BmpIO::readJPG(&img, put("no jpeg at all", "text.jpg").c_str(), kCm));
    EXPECT_FALSE(BmpIO::getJPGSize(dir.file("text.jpg").c_str(), &w, &h));
    EXPECT_FALSE(BmpIO::getJPGSize(put("", "empty.jpg").c_str(), &w, &h));
}

} // namespace
} // namespace orx
