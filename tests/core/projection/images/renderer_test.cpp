// Image projection driver: panorama descriptions, the list and batch forms
// against the engine's own source positions, overlap order and flags,
// exposure, paging photographs in from their temporary files (and failing to),
// thread-count independence and the section clamp. Photographs are
// synthesised.

#include "core/blending/disk_stream_image.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/projection/mapper.h"
#include "core/projection/projection_engine.h"
#include "core/projection/images/renderer.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "core/blending/detail/ds_io.h"
#include "tests/support/failing_writes.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using orx::_map_section;
using orx::_trect;
using orx::PanoImage;
using orx::Renderer;
using orx::RenderTarget;
using orx::OxRenderer::DiskStreamImgManager;
using orx::OxRenderer::mappingTransform;

constexpr double kPi = 3.14159265358979323846;

// Colours depend on position and seed. Blue changes by 3 per column and green by 5 per row, so a
// sample taken one pixel off shows up. Red is the same across a photograph and tells photographs
// apart: seed 1 gives 60, seed 4 gives 180. Alpha 0 marks a pixel with data.
std::unique_ptr<PanoImage> makePhoto(double yaw, double pitch, double hfov, int w, int h, int seed)
{
    auto img = std::make_unique<PanoImage>(w, h, orx::PT_BGRA8);
    img->orientation.yaw = yaw;
    img->orientation.pitch = pitch;
    img->orientation.hfov = hfov;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = img->rows[y] + 4 * x;
            p[0] = uint8_t(x * 3 + seed);
            p[1] = uint8_t(y * 5 + seed * 7);
            p[2] = uint8_t(seed * 40 + 20);
            p[3] = 0;
        }
    return img;
}

// In-memory ARGB32 or ARGB64 target, initially fully transparent.
struct Target {
    int w, h;
    bool wide;
    // Eight bytes per pixel are reserved in both formats. A 32-bit target packs its rows at 4
    // bytes per pixel and so uses the first half of the buffer.
    std::vector<uint64_t> px;
    // Holds a pointer to this object as the context of the line callback. A Target must therefore
    // stay where it was built; a copy's rt would still write into the original.
    RenderTarget rt;
    Target(int width, int height, bool sixtyFour = false)
        : w(width), h(height), wide(sixtyFour), px(size_t(width) * height, ~uint64_t(0)),
          rt(sixtyFour ? 2 : 0, this, nullptr, &Target::line, nullptr, false)
    {
    }
    // Row callback handed to the renderer. Rows follow each other without padding, and y is not
    // checked, so it must lie within 0 to h - 1.
    static unsigned char* line(void* self, int y)
    {
        auto* t = static_cast<Target*>(self);
        auto* base = reinterpret_cast<unsigned char*>(t->px.data());
        return base + size_t(y) * t->w * (t->wide ? 8 : 4);
    }
    // Copies the bytes out instead of casting the pointer, because the buffer is declared as
    // 64-bit words.
    uint32_t at32(int x, int y) const
    {
        uint32_t v;
        std::memcpy(&v, reinterpret_cast<const unsigned char*>(px.data()) + (size_t(y) * w + x) * 4, 4);
        return v;
    }
    // Meant for 64-bit targets; in a 32-bit one each word holds two neighbouring pixels.
    uint64_t at64(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Read as a little-endian word, blue is the lowest byte and alpha the highest, which is why the
// tests shift by 24 to get alpha.
uint32_t word(const PanoImage& img, int x, int y)
{
    uint32_t v;
    std::memcpy(&v, img.rows[y] + 4 * x, 4);
    return v;
}

const _map_section kSphere{0, 360, -90, 90};

// Source position the engine gives target pixel (x, y) of image i.
struct Reference {
    // A separate engine laid out with the same size, section and type as the render under test.
    // Expected positions come from it, so the tests judge sampling, order and correction rather
    // than the geometry itself.
    orx::OxRenderer::Projection engine{false, 65, 65, 8};
    Reference(std::vector<PanoImage*>& photos, int w, int h, const _map_section& s, int type)
    {
        engine.update(photos, w, h, Renderer::getMapping(w, h, &s, type), Renderer::getInverseMapping(w, h, &s, type),
                      mappingTransform::identity(), false);
    }
    // On success p holds the source position in x and y and the lens radius in z, which is
    // negative when the engine supplies none. A negative x means that the pixel has no source. The
    // right and bottom limits are not checked here; the callers do that.
    bool source(int i, int x, int y, orx::_t2DR* p) const
    {
        *p = {double(x), double(y), 0.0};
        return engine.inverseTransform(i, *p) && p->x >= 0.0;
    }
};

// Conversion to int cuts towards zero, so 9.99 is column 9. A y of -0.5 would become row 0, hence
// the test on p.y before the rows are read; a negative x has already been refused by source().
// Outside the photograph the result equals an untouched target pixel.
uint32_t nearestOf(const PanoImage& img, const orx::_t2DR& p)
{
    const int c = int(p.x), r = int(p.y);
    if (p.y < 0 || r >= img.height || c >= img.width)
        return 0xFFFFFFFFu;
    return word(img, c, r);
}

// The swap manager and the thread settings are shared by the whole process, so each test sets up
// the manager in its own temporary directory and TearDown puts things back. The directory is a
// member and is removed after TearDown, so global_exit still finds it.
class Driver : public ::testing::Test {
protected:
    // The thread pool is set up once, before the first test of the suite.
    static void SetUpTestSuite() { orx::initFuncThreadMultiThreading(); }
    void SetUp() override { DiskStreamImgManager::global_init(dir.path().string()); }
    void TearDown() override
    {
        orx::FuncThread::overrideNumberOfCores(0);
        DiskStreamImgManager::allowMultithreaded(false);
        DiskStreamImgManager::global_exit();
    }
    orx::test::TempDir dir;
};

TEST_F(Driver, PanoramaDescriptions)
{
    _map_section s = kSphere;
    // 360 degrees over 1000 pixels at an aspect of 1000 / 400 = 2.5 leave 360 / 2.5 = 144 degrees
    // for the height. The range starts at -90 and so ends at 54, not at the section's 90. The
    // section is in degrees, the description in radians.
    mappingTransform m = Renderer::getMapping(1000, 400, &s, 4);
    EXPECT_NEAR(m.angle1, -kPi / 2, 1e-12);
    EXPECT_NEAR(m.angle2, -kPi / 2 + 2 * kPi / 2.5, 1e-12);
    EXPECT_NEAR(m.value1, 0.0, 1e-12);
    EXPECT_NEAR(m.value2, 2 * kPi, 1e-12);
    EXPECT_EQ(s.pitchMax, 90.0) << "the section itself is not changed";
    // At an aspect of 2 the height takes 180 degrees, which is the whole pitch range.
    m = Renderer::getMapping(800, 400, &s, 4);
    EXPECT_NEAR(m.angle2, kPi / 2, 1e-12);

    // For type 512 the section is in plane units. Ten units across 1000 pixels make 100 pixels per
    // unit, so (15, 2.5) maps to (15 - 10) * 100 = 500 and 2.5 * 100 = 250. The inverse matrix
    // must lead back to the same point.
    const _map_section plane{10, 20, 0, 5};
    const mappingTransform f = Renderer::getMapping(1000, 0, &plane, 512);
    const mappingTransform inv = Renderer::getInverseMapping(1000, 0, &plane, 512);
    EXPECT_EQ(f.type, 512u);
    EXPECT_EQ(f.width, 0.0);
    // Applies a matrix to a point with z = 0, which is why the third column is left out; the
    // fourth one is the shift.
    const auto apply = [](const orx::tmatrix4x4& a, double x, double y, double* ox, double* oy) {
        *ox = a(0, 0) * x + a(0, 1) * y + a(0, 3);
        *oy = a(1, 0) * x + a(1, 1) * y + a(1, 3);
    };
    double x, y;
    apply(f.matrix, 15, 2.5, &x, &y);
    EXPECT_NEAR(x, 500, 1e-9);
    EXPECT_NEAR(y, 250, 1e-9);
    apply(inv.matrix, 500, 250, &x, &y);
    EXPECT_NEAR(x, 15, 1e-9);
    EXPECT_NEAR(y, 2.5, 1e-9);
}

// Works out each target pixel again from the engine's position and the photograph's own sampler,
// then asks for an exact match in every interpolation mode. Positions without a source must have
// left the target untouched.
TEST_F(Driver, ListFormEqualsTheEnginesPositions)
{
    const int w = 360, h = 180;
    // One target pixel is one degree here, so a photograph of 60 by about 42 degrees covers some
    // 2500 pixels. The lower bound of 2000 keeps two empty pictures from passing as equal.
    auto photo = makePhoto(20, 10, 60, 120, 80, 1);
    std::vector<PanoImage*> photos{photo.get()};
    for (auto mode : {orx::IM_NEAREST, orx::IM_BILINEAR, orx::IM_BICUBIC, orx::IM_BILINEAR_ALPHA}) {
        SCOPED_TRACE(int(mode));
        Target t(w, h);
        _trect covered{};
        Renderer::projectImages(photos, t.rt, w, h, &covered, &kSphere, 4, mode, nullptr, nullptr, nullptr, false,
                                false, 0, 0);
        Reference ref(photos, w, h, kSphere, 4);
        int written = 0, wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                orx::_t2DR p;
                uint32_t want = 0xFFFFFFFFu;
                if (ref.source(0, x, y, &p)) {
                    if (mode == orx::IM_NEAREST) {
                        want = nearestOf(*photo, p);
                    } else {
                        orx::RGBA8 s;
                        if (mode == orx::IM_BILINEAR)
                            photo->pixelBilinearRGBAi(p.x, p.y, s);
                        else if (mode == orx::IM_BICUBIC)
                            photo->pixelBicubicRGBAi(p.x, p.y, s);
                        else
                            photo->pixelBilinearAlphaRGBAi(p.x, p.y, s);
                        std::memcpy(&want, &s, 4);
                    }
                }
                // A sampler may return a fully transparent pixel with some colour in it. Such a
                // pixel is not drawn, so the expectation becomes the target's initial value.
                if ((want >> 24) == 255u)
                    want = 0xFFFFFFFFu;
                written += (t.at32(x, y) >> 24) != 255u;
                wrong += t.at32(x, y) != want;
            }
        EXPECT_GT(written, 2000);
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(covered.left, 0);
        EXPECT_LE(covered.right, w);
    }
}

TEST_F(Driver, OffsetsMoveTheResult)
{
    auto photo = makePhoto(180, 0, 50, 60, 40, 3);
    std::vector<PanoImage*> photos{photo.get()};
    // The targets are larger than the 180 x 90 render, so that the shifted one still fits: 180 + 7
    // = 187 columns and 90 + 5 = 95 rows.
    Target a(200, 100), b(200, 100);
    Renderer::projectImages(photos, a.rt, 180, 90, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, false, 0, 0);
    Renderer::projectImages(photos, b.rt, 180, 90, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, false, 7, 5);
    int wrong = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 180; ++x)
            wrong += a.at32(x, y) != b.at32(x + 7, y + 5);
    EXPECT_EQ(wrong, 0);
}

// At a pixel that two photographs share, 32-bit and 64-bit targets keep different ones, and the
// mix flag averages them. The expected colours are read straight from the photographs.
TEST_F(Driver, OverlapOrderAndFlags)
{
    const int w = 360, h = 180;
    auto first = makePhoto(0, 0, 60, 100, 80, 1);
    auto second = makePhoto(20, 0, 60, 100, 80, 4);
    std::vector<PanoImage*> photos{first.get(), second.get()};
    Reference ref(photos, w, h, kSphere, 4);
    // A pixel both photographs cover.
    int ox = -1, oy = -1;
    orx::_t2DR p0, p1;
    // Row 90 is the horizon. The photographs cover yaw -30 to 30 and -10 to 50, so a shared column
    // exists; the search stops at the first one that lies inside both by x.
    for (int x = 0; x < w && ox < 0; ++x)
        if (ref.source(0, x, 90, &p0) && ref.source(1, x, 90, &p1) && p0.x < 100 && p1.x < 100 && p0.x > 0 &&
            p1.x > 0)
            ox = x, oy = 90;
    ASSERT_GE(ox, 0);
    ref.source(0, ox, oy, &p0);
    ref.source(1, ox, oy, &p1);
    const uint32_t a = nearestOf(*first, p0), b = nearestOf(*second, p1);
    // With equal colours the checks below could not tell which photograph won.
    ASSERT_NE(a, b);

    Target t32(w, h), t64(w, h, true), mix(w, h);
    Renderer::projectImages(photos, t32.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, false, 0, 0);
    EXPECT_EQ(t32.at32(ox, oy), b) << "32-bit: the higher list index wins";
    Renderer::projectImages(photos, t64.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, false, 0, 0);
    // Each 64-bit channel has 16 bits. Shifts by 8, 24 and 40 pick the high bytes of blue, green
    // and red, which are packed like an 8-bit pixel to compare with a.
    const uint64_t a64 = t64.at64(ox, oy);
    EXPECT_EQ(uint32_t((a64 >> 8) & 0xFF) | uint32_t((a64 >> 24) & 0xFF) << 8 | uint32_t((a64 >> 40) & 0xFF) << 16,
              a & 0xFFFFFFu)
        << "64-bit: the photograph visited last, the lower index, is stored";
    Renderer::projectImages(photos, mix.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, true, 0, 0);
    for (int c = 0; c < 3; ++c) {
        const int ca = (a >> (8 * c)) & 0xFF, cb = (b >> (8 * c)) & 0xFF, cm = (mix.at32(ox, oy) >> (8 * c)) & 0xFF;
        // The tolerance of 1 leaves room for rounding. Red is 60 in one photograph and 180 in the
        // other, so its average is 120.
        EXPECT_NEAR(cm, (ca + cb) / 2.0, 1.0) << "mix averages, channel " << c;
    }
}

TEST_F(Driver, ExposureCorrectionIsApplied)
{
    const int w = 360, h = 180;
    for (bool vignetting : {false, true}) {
        SCOPED_TRACE(vignetting);
        auto photo = makePhoto(90, 0, 60, 120, 80, 2);
        orx::OxRegistration::_ImgExposureParams e{};
        e.exposure = 1.6;
        // Set in both rounds, so that the round with vignettingOn at 0 also shows that the
        // coefficient is passed over.
        e.vignetting[2] = -0.3;
        e.vignettingOn = vignetting;
        photo->setExposureParams(&e);
        std::vector<PanoImage*> photos{photo.get()};
        Target t(w, h);
        Renderer::projectImages(photos, t.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                                false, false, 0, 0);
        Reference ref(photos, w, h, kSphere, 4);
        int checked = 0, wrong = 0, changed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                orx::_t2DR p;
                if (!ref.source(0, x, y, &p))
                    continue;
                const uint32_t raw = nearestOf(*photo, p);
                if ((raw >> 24) == 255u)
                    continue;
                // Vignetting needs a radius. Where the engine gives none, it is the distance to
                // the centre (60, 40) of the 120 x 80 photograph. Without vignetting the negative
                // value is passed on as it is.
                double r = p.z;
                if (r < 0.0 && vignetting)
                    r = std::hypot(p.x - 60, p.y - 40);
                // The exact comparison relies on the dither being repeatable: the same pixel and
                // radius must give the same word in the renderer and here.
                const uint32_t want = photo->exposureCorrection->apply8bit_dithered(raw, r);
                ++checked;
                wrong += t.at32(x, y) != want;
                changed += want != raw;
            }
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(wrong, 0);
        // Without this, a correction that changes nothing would pass, since the raw and the
        // expected pixels would be equal.
        EXPECT_GT(changed, checked / 2);
    }
}

// Photographs whose pixels live "on disk": the loader restores them from
// saved copies and counts its calls.
struct Store {
    // Lives as long as the process and is shared by the tests; parking under a name again replaces
    // the older pixels. The name "missing" must stay unused, because a later test counts on its
    // absence.
    static std::map<std::string, std::vector<unsigned char>>& saved()
    {
        static std::map<std::string, std::vector<unsigned char>> s;
        return s;
    }
    static int& loads()
    {
        static int n = 0;
        return n;
    }
    // Saves the rows back to back at 4 bytes per pixel, so it suits 8-bit photographs. The copy
    // has to come before freeMemory, which takes the rows away.
    static void park(PanoImage* img, const std::string& name)
    {
        std::vector<unsigned char> bytes;
        for (int y = 0; y < img->height; ++y)
            bytes.insert(bytes.end(), img->rows[y], img->rows[y] + 4 * img->width);
        saved()[name] = bytes;
        img->freeMemory();
    }
    static bool load(orx::_TmpImgFile f, orx::BaseImage* img)
    {
        // Counted before the lookup, so that failed attempts count too; the test for a missing
        // photograph depends on it.
        ++loads();
        auto it = saved().find(f.path);
        if (it == saved().end())
            return false;
        // freeMemory removed the pixel storage, so it must be set up again before the rows can be
        // filled. On an unknown name the function returns earlier and leaves the photograph
        // without storage.
        img->tbaseImageData::init();
        for (int y = 0; y < img->height; ++y)
            std::memcpy(img->rows[y], it->second.data() + size_t(y) * 4 * img->width, size_t(4) * img->width);
        return true;
    }
};

// The list form, drawn with every photograph in memory, is the reference. The batch form then has
// to give the same picture with two of the three photographs on disk, on one core and on eight,
// and must leave memory as it found it.
TEST_F(Driver, BatchFormPagesPhotographsIn)
{
    const int w = 720, h = 360;
    std::vector<std::unique_ptr<PanoImage>> own;
    own.push_back(makePhoto(30, 40, 50, 150, 100, 1));
    own.push_back(makePhoto(200, -30, 50, 150, 100, 2));
    own.push_back(makePhoto(300, 0, 40, 150, 100, 3));
    std::vector<PanoImage*> photos;
    for (auto& p : own)
        photos.push_back(p.get());
    for (auto mode : {orx::IM_NEAREST, orx::IM_BILINEAR}) {
        Target list(w, h);
        Renderer::projectImages(photos, list.rt, w, h, nullptr, &kSphere, 4, mode, nullptr, nullptr, nullptr, false,
                                false, 0, 0);
        for (int cores : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "mode " << int(mode) << ", cores " << cores);
            orx::FuncThread::overrideNumberOfCores(cores);
            std::vector<orx::_ImgNFile> batch;
            for (size_t i = 0; i < photos.size(); ++i) {
                orx::_ImgNFile e;
                e.image = photos[i];
                e.file.path = "photo" + std::to_string(i);
                e.index = int(i);
                if (i > 0)
                    Store::park(photos[i], e.file.path); // the first stays in memory
                batch.push_back(e);
            }
            // Reset just before the render, because reloading the photographs at the end of the
            // previous round also went through the loader.
            Store::loads() = 0;
            const size_t before = DiskStreamImgManager::images.size();
            Target t(w, h);
            Renderer::projectImages(batch, t.rt, w, h, nullptr, &kSphere, 4, mode, nullptr, nullptr, nullptr, false,
                                    Store::load);
            EXPECT_EQ(DiskStreamImgManager::images.size(), before) << "every copy is released";
            EXPECT_EQ(Store::loads(), 2) << "each photograph on disk is paged in once";
            EXPECT_TRUE(photos[0]->hasStorage());
            EXPECT_FALSE(photos[1]->hasStorage()) << "reloaded pixels are freed again";
            // Nearest reads the same pixels; the disk-stream and in-memory
            // bilinear samplers may round a channel differently by one.
            const int tolerance = mode == orx::IM_NEAREST ? 0 : 1;
            int diff = 0, written = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const uint32_t a = t.at32(x, y), b = list.at32(x, y);
                    written += (a >> 24) != 255u;
                    // Alpha has to agree exactly even where colours may differ by one: a pixel is
                    // either drawn in both pictures or in neither.
                    bool same = (a >> 24) == (b >> 24);
                    for (int c = 0; c < 3; ++c)
                        same = same && std::abs(int((a >> (8 * c)) & 0xFF) - int((b >> (8 * c)) & 0xFF)) <= tolerance;
                    diff += !same;
                }
            EXPECT_GT(written, 10000);
            EXPECT_EQ(diff, 0) << "paged-in photographs give the list form's result";
            // Brings the parked pixels back. The next round parks them again from memory, and the
            // list form of the next mode reads them directly.
            for (size_t i = 1; i < photos.size(); ++i)
                Store::load(batch[i].file, photos[i]);
        }
    }
}

TEST_F(Driver, SixteenBitPhotographsListAndBatch)
{
    const int w = 360, h = 180;
    auto photo = std::make_unique<PanoImage>(100, 70, orx::PT_BGRA16);
    photo->orientation.yaw = 140;
    photo->orientation.hfov = 60;
    for (int y = 0; y < photo->height; ++y)
        for (int x = 0; x < photo->width; ++x) {
            auto* p = reinterpret_cast<uint16_t*>(photo->rows[y] + 8 * x);
            // The largest values are 99 * 600 + 7 = 59407 and 69 * 900 + 3 = 62103, so nothing
            // wraps at 65536. Each column and row keeps its own value, and a loss of the low bytes
            // would show.
            p[0] = uint16_t(x * 600 + 7);
            p[1] = uint16_t(y * 900 + 3);
            p[2] = 40000;
            p[3] = 0;
        }
    std::vector<PanoImage*> photos{photo.get()};
    Target list(w, h, true);
    Renderer::projectImages(photos, list.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, false, 0, 0);
    Reference ref(photos, w, h, kSphere, 4);
    int wrong = 0, written = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            orx::_t2DR p;
            uint64_t want = ~uint64_t(0);
            // The bounds are checked here because nearestOf reads 4-byte pixels and these have 8.
            if (ref.source(0, x, y, &p) && p.y >= 0 && int(p.x) < photo->width && int(p.y) < photo->height)
                std::memcpy(&want, photo->rows[int(p.y)] + 8 * int(p.x), 8);
            written += list.at64(x, y) != ~uint64_t(0);
            wrong += list.at64(x, y) != want;
        }
    EXPECT_GT(written, 1000);
    EXPECT_EQ(wrong, 0);

    // The photograph still has its pixels, so the batch form gets no loader; the whole buffer must
    // equal the list form's.
    std::vector<orx::_ImgNFile> batch(1);
    batch[0].image = photo.get();
    batch[0].file.path = "sixteen";
    Target paged(w, h, true);
    Renderer::projectImages(batch, paged.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                            false, nullptr);
    EXPECT_TRUE(paged.px == list.px);
}

// Calls the line and stripe callbacks directly, without an engine, so that positions, radii and
// line numbers can be chosen by hand. The calls build on each other: the first one makes the copy
// that the stripe calls later keep and release.
TEST_F(Driver, LineCallbackSamplingAndPaging)
{
    auto photo = makePhoto(0, 0, 60, 20, 10, 1);
    orx::OxRegistration::_ImgExposureParams e{};
    e.exposure = 1.0;
    e.vignetting[2] = -0.2;
    e.vignettingOn = 1;
    photo->setExposureParams(&e);
    orx::cacheImage entry;
    entry.image = photo.get();
    // Takes no argument, so entry.image has to be set before this call.
    entry.takeLineFields();
    Target t(16, 400);
    orx::tmapLineInfoDB ctx;
    ctx.images = {&entry};
    ctx.target = &t.rt;
    ctx.mode = orx::IM_NEAREST;
    ctx.pageIn = true;
    std::vector<orx::_t2DR> line(16, orx::_t2DR{-1.0, 0.0, 0.0});
    line[0] = {9.99, 0.5, 3.0};  // column 9, row 0
    line[1] = {-0.01, 5.0, 3.0}; // no source position
    line[2] = {4.0, 4.0, -1.0};  // radius from the sample's distance to the centre
    orx::mapLineDB(0, 300, 0, 3, line.data(), &ctx);
    ASSERT_NE(entry.copy, nullptr) << "paged in by the first sample";
    EXPECT_EQ(entry.lastLine, 300);
    EXPECT_EQ(t.at32(0, 300), photo->exposureCorrection->apply8bit_dithered(word(*photo, 9, 0), 3.0));
    EXPECT_EQ(t.at32(1, 300) >> 24, 255u);
    EXPECT_NEAR(line[2].z, std::hypot(4.0 - 10.0, 4.0 - 5.0), 1e-12) << "stored back into the line";
    EXPECT_EQ(t.at32(2, 300), photo->exposureCorrection->apply8bit_dithered(word(*photo, 4, 4), line[2].z));

    orx::stripeFinishedDB(260, &ctx);
    EXPECT_NE(entry.copy, nullptr) << "sampled in the stripe that just finished";
    orx::stripeFinishedDB(325, &ctx);
    EXPECT_EQ(entry.copy, nullptr) << "released after a stripe without samples";

    // A filled 32-bit pixel, even a semi-transparent one, is left alone
    // without flags.
    ctx.pageIn = false;
    // Alpha 0x80 is neither empty nor full. It shows that the test for a free pixel is alpha 255,
    // not just any transparency.
    const uint32_t semi = 0x80102030u;
    std::memcpy(reinterpret_cast<unsigned char*>(t.px.data()) + (size_t(10) * 16 + 5) * 4, &semi, 4);
    std::vector<orx::_t2DR> row(16, orx::_t2DR{2.0, 2.0, 1.0});
    orx::mapLineDB(0, 10, 0, 16, row.data(), &ctx);
    EXPECT_EQ(t.at32(5, 10), semi);
    EXPECT_NE(t.at32(6, 10) >> 24, 255u);
    // The end column is exclusive, so a segment from 5 to 5 has no pixels and column 5 stays
    // empty.
    orx::mapLineDB(0, 11, 5, 5, row.data(), &ctx); // empty segment
    EXPECT_EQ(t.at32(5, 11) >> 24, 255u);
}

// Six photographs 55 degrees apart and 70 degrees wide overlap their neighbours. A result that
// depended on which worker finished first would therefore differ between one core and eight.
TEST_F(Driver, BatchResultDoesNotDependOnTheThreadCount)
{
    const int w = 720, h = 360;
    std::vector<std::unique_ptr<PanoImage>> own;
    for (int i = 0; i < 6; ++i)
        own.push_back(makePhoto(i * 55.0, (i % 3 - 1) * 35.0, 70, 160, 120, i));
    std::vector<uint64_t> results[2];
    int run = 0;
    for (int cores : {1, 8}) {
        orx::FuncThread::overrideNumberOfCores(cores);
        std::vector<orx::_ImgNFile> batch;
        for (size_t i = 0; i < own.size(); ++i) {
            orx::_ImgNFile e;
            e.image = own[i].get();
            e.file.path = "p" + std::to_string(i);
            Store::park(own[i].get(), e.file.path);
            batch.push_back(e);
        }
        Target t(w, h);
        Renderer::projectImages(batch, t.rt, w, h, nullptr, &kSphere, 4, orx::IM_BICUBIC, nullptr, nullptr, nullptr,
                                true, Store::load);
        results[run++] = t.px;
        // The second run parks the photographs again and needs their pixels in memory for that.
        for (size_t i = 0; i < own.size(); ++i)
            Store::load(batch[i].file, own[i].get());
    }
    // Compares the whole buffers word for word, with no rounding allowance.
    EXPECT_TRUE(results[0] == results[1]);
}

// The render stops with the photograph's name (after the engine's loop, so
// that no worker is left running), rather than finishing without it.
TEST_F(Driver, PhotographThatCannotBeReloadedStopsTheRender)
{
    const int w = 360, h = 180;
    auto photo = makePhoto(100, 0, 60, 120, 80, 5);
    // The pixels are freed without having been parked, so Store::load finds no entry for "missing"
    // and returns false.
    photo->freeMemory();
    photo->fileName = "/photos/missing.jpg";
    std::vector<orx::_ImgNFile> batch(1);
    batch[0].image = photo.get();
    batch[0].file.path = "missing";
    Store::loads() = 0;
    Target t(w, h);
    std::string named;
    try {
        Renderer::projectImages(batch, t.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                                false, Store::load);
    } catch (const orx::UnreadablePhotograph& e) {
        // The exception carries the photograph's own fileName, not the path of the temporary file.
        named = e.fileName;
    }
    EXPECT_EQ(named, "/photos/missing.jpg");
    int written = 0;
    for (uint64_t v : t.px)
        written += (uint32_t(v) >> 24) != 255u;
    EXPECT_EQ(written, 0);
    EXPECT_EQ(Store::loads(), 1) << "not retried for every pixel";
    EXPECT_FALSE(photo->hasStorage());

    bool failed = false;
    // Called directly, the conversion reports the failure through the flag and still returns a
    // copy, which the caller owns.
    std::unique_ptr<orx::OxRenderer::DiskStreamImage> copy(
        Renderer::diskStreamFromPanoImage(photo.get(), &batch[0].file, false, Store::load, nullptr, &failed));
    EXPECT_TRUE(failed);
    // Each getLine needs its unlockLine; the line stays locked in between. Byte 3 is the alpha of
    // the first pixel.
    unsigned char* row = copy->getLine(40, true);
    EXPECT_EQ(row[3], 255) << "the copy is fully transparent, not filled from missing pixels";
    copy->unlockLine(40);
}

// Runs the same render twice, once with swap writes that work and once with writes that fail, and
// expects the error flag to tell the two apart.
TEST_F(Driver, SwapErrorOfAPagedInCopyIsReported)
{
    const int w = 360, h = 180;
    for (bool full : {false, true}) {
        SCOPED_TRACE(full);
        // Each round starts from a freshly initialised manager, so the block limit and a failed
        // write of one round do not carry over.
        DiskStreamImgManager::global_init(dir.path().string());
        DiskStreamImgManager::swapCompressed = false;
        DiskStreamImgManager::limitBlocksInMemMB(4); // one block: copies must swap
        // Either no write succeeds or the allowance is far above the 1400 * 2200 * 4 = 12320000
        // bytes of the photograph.
        orx::test::allowWrites(full ? 0 : 1 << 30);
        orx::OxRenderer::detail::swapIo().write = orx::test::failingWrite;
        // 12.3 MB, four blocks: workers copying side by side hold at most
        // two of them, so the first is swapped out before the last is filled.
        auto photo = makePhoto(60, 0, 60, 1400, 2200, 2);
        std::vector<orx::_ImgNFile> batch(1);
        batch[0].image = photo.get();
        Target t(w, h);
        // Starts as the opposite of the expected value, so the render has to set the flag in both
        // rounds, also when nothing went wrong.
        bool copyError = !full;
        Renderer::projectImages(batch, t.rt, w, h, nullptr, &kSphere, 4, orx::IM_NEAREST, nullptr, nullptr, nullptr,
                                false, nullptr, &copyError);
        // The table of write functions is shared by the process; it is put back before the checks
        // so that later tests swap normally.
        orx::OxRenderer::detail::swapIo() = orx::OxRenderer::detail::defaultSwapIo();
        DiskStreamImgManager::swapCompressed = true;
        EXPECT_EQ(copyError, full);
    }
}

// Each case must end without drawing and report an empty covered rectangle. The target keeps its
// 100 x 50 size whatever size the case asks for.
TEST_F(Driver, EmptyAndInvalidRendersDrawNothing)
{
    auto photo = makePhoto(0, 0, 60, 120, 80, 1);
    struct Case {
        const char* name;
        bool withPhoto;
        int width, height, mode;
    } cases[] = {{"empty list", false, 100, 50, 0},
                 {"zero width", true, 0, 50, 0},
                 {"negative height", true, 100, -5, 0},
                 {"mode 4", true, 100, 50, 4},
                 {"mode -1", true, 100, 50, -1}};
    for (const Case& c : cases) {
        std::vector<PanoImage*> photos;
        if (c.withPhoto)
            photos.push_back(photo.get());
        Target t(100, 50);
        // Filled with other values first, so the -1 has to be written by the call itself.
        _trect covered{1, 2, 3, 4};
        Renderer::projectImages(photos, t.rt, c.width, c.height, &covered, &kSphere, 4,
                                orx::tInterpolationMode(c.mode), nullptr, nullptr, nullptr, false, false, 0, 0);
        EXPECT_EQ(covered.left, -1) << c.name;
        EXPECT_EQ(covered.bottom, -1) << c.name;
        int written = 0;
        for (uint64_t v : t.px)
            written += (uint32_t(v) >> 24) != 255u;
        EXPECT_EQ(written, 0) << c.name;
    }
}

// Page-ins side by side hold at most the budget's bytes of decoded
// photographs at once; one larger than the whole budget pages in alone, and
// nobody waits for ever.
TEST(PageInBudget, BytesHeldAtOnceStayWithinTheBudget)
{
    struct Case {
        const char* name;
        size_t budget;
        std::vector<size_t> sizes;
        size_t most; // the most held at once
    };
    // With a budget of 100, two sizes of 40 make 80 and a third would make 120. The 150 exceeds
    // the budget by itself and may run when nothing else is held. Eight times 40 is 320, well
    // inside 1000. A size of 0 has nothing to wait for, even with a budget of 0.
    const Case cases[] = {
        {"two of three fit", 100, std::vector<size_t>(8, 40), 80},
        {"no budget: one at a time", 0, std::vector<size_t>(6, 40), 40},
        {"one larger than the budget runs alone", 100, {30, 30, 150, 30, 30, 30}, 150},
        {"all fit", 1000, std::vector<size_t>(8, 40), 320},
        {"in memory: nothing held", 0, std::vector<size_t>(5, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orx::PageInBudget gate(c.budget);
        std::atomic<size_t> held{0}, most{0};
        std::atomic<bool> overBudgetBeside{false};
        std::vector<std::thread> threads;
        for (size_t bytes : c.sizes)
            threads.emplace_back([&, bytes] {
                gate.take(bytes);
                const size_t now = held += bytes;
                // Being over the budget is allowed when the total is this thread's own bytes,
                // meaning that it runs alone.
                if (now > c.budget && now != bytes)
                    overBudgetBeside = true;
                // Raises the maximum without a lock. A failed exchange reloads seen, and the loop
                // ends once the stored maximum is at least now.
                for (size_t seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                // Holds the bytes for a moment so that the threads really overlap.
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                // Subtracted before give: the other way round, a thread admitted by the freed
                // bytes could still count them and report a false excess.
                held -= bytes;
                gate.give(bytes);
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_FALSE(overBudgetBeside.load()) << "more than the budget held beside another page-in";
        // An upper bound rather than an equality, since the scheduling decides whether the maximum
        // is ever reached.
        EXPECT_LE(most.load(), c.most);
        EXPECT_EQ(held.load(), 0u);
    }
    // The decoded size of a photograph that is not in memory, none of one that is.
    auto photo = std::make_unique<PanoImage>(30, 20, orx::PT_BGRA16);
    orx::cacheImage entry;
    entry.image = photo.get();
    entry.takeLineFields();
    EXPECT_EQ(orx::PageInBudget::decodedBytes(entry), 0u);
    // The entry was filled in while the pixels were in memory, yet the answer changes after
    // freeMemory, so the size follows the photograph's present state: 30 * 20 pixels of 8 bytes
    // are 4800.
    photo->freeMemory();
    EXPECT_EQ(orx::PageInBudget::decodedBytes(entry), size_t(30 * 20 * 8));
}

TEST_F(Driver, SectionClamp)
{
    auto inside = makePhoto(30, 0, 40, 100, 100, 1);
    double y0, y1, p0, p1;
    // Yaw 30 with a width of 40 degrees spans 10 to 50. The return value is false because the box
    // does not cross the 0 / 360 seam.
    EXPECT_FALSE(Renderer::imgBoundingBox(inside.get(), &y0, &y1, &p0, &p1, &kSphere));
    EXPECT_NEAR(y0, 10.0, 1e-6);
    EXPECT_NEAR(y1, 50.0, 1e-6);
    EXPECT_NEAR(p0, -p1, 1e-6);
    EXPECT_GT(p1, 19.0);

    std::vector<orx::BaseImage*> images{inside.get()};
    _map_section s = kSphere;
    // Narrows the full sphere to the box of the single photograph; s is both input and result.
    Renderer::getValidSection(&images, &s);
    EXPECT_NEAR(s.yawMin, y0, 1e-9);
    EXPECT_NEAR(s.yawMax, y1, 1e-9);
    EXPECT_NEAR(s.pitchMin, p0, 1e-9);
    EXPECT_NEAR(s.pitchMax, p1, 1e-9);

    auto acrossZero = makePhoto(0, 0, 40, 100, 100, 2);
    // Spans yaw -20 to 20 and so crosses the seam. Its range cannot be written as one minimum and
    // maximum, and the section therefore opens to 0 to 360 even though the other photograph is
    // narrow.
    EXPECT_TRUE(Renderer::imgBoundingBox(acrossZero.get(), &y0, &y1, &p0, &p1, &kSphere));
    images.push_back(acrossZero.get());
    s = kSphere;
    Renderer::getValidSection(&images, &s);
    EXPECT_EQ(s.yawMin, 0.0);
    EXPECT_EQ(s.yawMax, 360.0);

    // A photograph containing a pole reaches it on the side of its centre.
    for (double pitch : {-90.0, 90.0}) {
        auto pole = makePhoto(0, pitch, 60, 100, 100, 3);
        orx::tP4D centre;
        pole->getImgCenter(&centre);
        double lon = 0, lat = 0;
        // The sign of the latitude is taken from the photograph's centre instead of being assumed
        // from its pitch; it decides which pitch limit must reach the pole. Around a pole every
        // yaw occurs, hence the full yaw range.
        orx::VirtualCamera::vectorAngles(centre, &lon, &lat);
        EXPECT_TRUE(Renderer::imgBoundingBox(pole.get(), &y0, &y1, &p0, &p1, &kSphere));
        if (lat < 0)
            EXPECT_EQ(p0, -90.0);
        else
            EXPECT_EQ(p1, 90.0);
        EXPECT_EQ(y0, 0.0);
        EXPECT_EQ(y1, 360.0);
    }

    std::vector<orx::BaseImage*> none;
    // Set to the full sphere, so the call must change it: without photographs the limits come out
    // reversed, the minimum at 360 or more and the maximum at 0 or less, which describes an empty
    // section.
    s = kSphere;
    Renderer::getValidSection(&none, &s);
    EXPECT_GE(s.yawMin, 360.0);
    EXPECT_LE(s.yawMax, 0.0);
}

} // namespace
