/*
 * Supplies the image I/O tests with pixel buffers, metadata blocks and a registry to run them
 * through. A TestImage can be the row source of a save: source() passes line() along with the
 * object's own address, and line() hands out rows of the one pixel vector while counting the
 * calls. target() exposes the profile fields of the same object, so a TestImage must stay in place
 * while a record made from it is in use. The sample functions build their bytes anew on each call.
 * makeRegistry() hands its ImageIO to the caller, who has to delete it.
 */
#include "tests/io/image_fixtures.h"

#include "core/image/alloc.h"
#include "platform/formats/detail/exif.h"

#include <lcms2.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orx::test {

TestImage::TestImage(int w, int h, int bytesPerPixel)
    : width(w), height(h), bpp(bytesPerPixel), pixels(size_t(w) * size_t(h) * size_t(bytesPerPixel), 0)
{
}

TestImage::~TestImage() { orx::pfree(iccData); }

// The default member initialisers run first, so the swap inside the assignment leaves o with a
// null iccData and a zero length.
TestImage::TestImage(TestImage&& o) noexcept { *this = std::move(o); }

TestImage& TestImage::operator=(TestImage&& o) noexcept
{
    // Plain values are copied, but the profile pointer is swapped, so just one of the two objects
    // frees each buffer. A profile held here before goes to o and is released with it.
    width = o.width;
    height = o.height;
    bpp = o.bpp;
    pixels = std::move(o.pixels);
    rowsFetched = o.rowsFetched;
    badRows = o.badRows;
    std::swap(iccData, o.iccData);
    std::swap(iccLength, o.iccLength);
    return *this;
}

TestImage TestImage::synthetic(int w, int h, bool sixteen, unsigned seed)
{
    TestImage img(w, h, sixteen ? 8 : 4);
    uint32_t state = seed * 2654435761u + 1;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            state = state * 1664525u + 1013904223u;
            const bool border = x < w / 8 || y < h / 8;
            // All channels are computed on the 16-bit scale. With w = 61 the first runs from 0 at
            // x = 0 to 65535 at x = 60, and max(1, ...) keeps a one-pixel side from dividing by
            // zero. The border lies on the left and top only: for 20 x 10 it is x < 2 or y < 1.
            const uint32_t c[4] = {uint32_t(x * 65535 / std::max(1, w - 1)), uint32_t(y * 65535 / std::max(1, h - 1)),
                                   (state >> 8) & 0xFFFF, border ? 0xFFFFu : ((x + y) % 7 == 0 ? 0x4000u : 0u)};
            if (sixteen) {
                uint16_t* p = reinterpret_cast<uint16_t*>(img.row(y)) + size_t(x) * 4;
                for (int k = 0; k < 4; ++k)
                    p[k] = uint16_t(c[k]);
            } else {
                uint8_t* p = img.row(y) + size_t(x) * 4;
                // The 8-bit form keeps the high byte, so 0x4000 becomes 0x40 and 0xFFFF becomes
                // 0xFF.
                for (int k = 0; k < 4; ++k)
                    p[k] = uint8_t(c[k] >> 8);
            }
        }
    }
    return img;
}

unsigned char* TestImage::line(void* self, int row)
{
    auto* img = static_cast<TestImage*>(self);
    // A row outside the image is answered with null and counted, so no pointer beyond the vector
    // is ever formed.
    if (row < 0 || row >= img->height) {
        ++img->badRows;
        return nullptr;
    }
    ++img->rowsFetched;
    return img->row(row);
}

orx::_SimpleImage TestImage::source() { return {width, height, bpp, this, line, nullptr}; }

orx::LoadTarget TestImage::target()
{
    return {this, &iccLength, &iccData};
}

int TestImage::maxDifference(const TestImage& o) const
{
    // Images of different shape answer a value far above 65535, the largest real difference, so
    // that no tolerance accepts them and the loops below stay within both vectors.
    if (o.width != width || o.height != height || o.bpp != bpp)
        return 1 << 30;
    int worst = 0;
    if (bpp == 8) {
        const auto* a = reinterpret_cast<const uint16_t*>(pixels.data());
        const auto* b = reinterpret_cast<const uint16_t*>(o.pixels.data());
        for (size_t i = 0; i < pixels.size() / 2; ++i)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    } else {
        for (size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(pixels[i]) - int(o.pixels[i])));
    }
    return worst;
}

ExifStore::~ExifStore() { orx::pfree(block); }

void ExifStore::addExifTag(int tag, const char* name, const char* text, const unsigned* raw)
{
    Tag t{name, text, {}};
    // All six values are copied whatever the tag uses, so raw must point to at least six.
    std::memcpy(t.raw, raw, sizeof t.raw);
    tags[tag] = t;
}

bool ExifStore::getExifTag(int tag, char* buffer, int length, unsigned* raw)
{
    auto it = tags.find(tag);
    // The text has to fit with its terminating zero: "OrxCam" needs a length of 7. On refusal
    // neither output is touched.
    if (!buffer || length <= 0 || it == tags.end() || int(it->second.text.size()) >= length)
        return false;
    std::memcpy(buffer, it->second.text.c_str(), it->second.text.size() + 1);
    std::memcpy(raw, it->second.raw, sizeof it->second.raw);
    return true;
}

std::vector<uint8_t> sampleExifBlock()
{
    using orx::fmt::ExifEntry;
    using orx::fmt::ExifIfd;
    auto ascii = [](ExifIfd ifd, uint16_t tag, const char* s) {
        // Type 2 is ASCII, whose count includes the terminating zero, so "N" has count 2.
        ExifEntry e{ifd, tag, 2, uint32_t(std::strlen(s) + 1), {}};
        e.data.assign(s, s + std::strlen(s) + 1);
        return e;
    };
    auto rational = [](ExifIfd ifd, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) {
        // Type 5 is RATIONAL, a numerator and a denominator of four bytes each; {56, 10} stands
        // for 5.6.
        ExifEntry e{ifd, tag, 5, uint32_t(v.size()), {}};
        for (auto [a, b] : v) {
            uint8_t w[8];
            std::memcpy(w, &a, 4);
            std::memcpy(w + 4, &b, 4);
            e.data.insert(e.data.end(), w, w + 8);
        }
        return e;
    };
    std::vector<ExifEntry> entries = {
        ascii(ExifIfd::Main, 271, "OrxCam"),
        ascii(ExifIfd::Main, 272, "Model 1"),
        ascii(ExifIfd::Exif, 36867, "2026:12:21 10:11:12"),
        rational(ExifIfd::Exif, 33434, {{1, 250}}),
        rational(ExifIfd::Exif, 33437, {{56, 10}}),
        rational(ExifIfd::Exif, 37386, {{35, 1}}),
        ascii(ExifIfd::Gps, 1, "N"),
        rational(ExifIfd::Gps, 2, {{48, 1}, {8, 1}, {30, 1}}),
    };
    ExifEntry iso{ExifIfd::Exif, 34855, 3, 1, {200, 0}};
    entries.push_back(iso);
    const std::vector<uint8_t> tiff = orx::fmt::buildExif(entries);
    std::vector<uint8_t> block(tiff.size() + 8);
    // The length is stored high byte first and counts itself and the six marker bytes. A TIFF part
    // of 300 bytes gives 308, stored as 1 and 52.
    block[0] = uint8_t((tiff.size() + 8) >> 8);
    block[1] = uint8_t(tiff.size() + 8);
    std::memcpy(&block[2], "Exif\0\0", 6);
    std::memcpy(&block[8], tiff.data(), tiff.size());
    return block;
}

std::vector<uint8_t> sampleIccProfile()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsUInt32Number n = 0;
    // With a null buffer Little CMS only reports the size needed; the second call then writes the
    // bytes.
    cmsSaveProfileToMem(p, nullptr, &n);
    std::vector<uint8_t> out(n);
    cmsSaveProfileToMem(p, out.data(), &n);
    cmsCloseProfile(p);
    return out;
}

std::string sampleXmp()
{
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:OrvixXMP=\"http://ns.orravix.example/xmp/1.0/\" "
           "OrvixXMP:MinPan=\"0\" OrvixXMP:MaxPan=\"360\" OrvixXMP:Projection=\"spherical\"/>"
           "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

std::wstring buildProgramDir()
{
    // ORX_IO_MODULE_DIR is <build>/bin/io; the program folder is its parent.
    std::string dir = ORX_IO_MODULE_DIR;
    // The slash is kept, so "/b/bin/io" becomes "/b/bin/".
    dir = dir.substr(0, dir.rfind('/') + 1);
    return StringToWStringFile(dir);
}

ImageIO* makeRegistry(const std::wstring& programDir,
                      std::function<void(const std::wstring&, const std::wstring&)> showError)
{
    orx::ImageIOHost host;
    host.programDir = programDir.empty() ? buildProgramDir() : programDir;
    host.appDataDir = "/tmp/";
    // A callback is set even when the caller gives none, which keeps a failed save from reaching
    // the host hooks.
    host.showError = showError ? std::move(showError) : [](const std::wstring&, const std::wstring&) {};
    host.fatal = [](const std::wstring&) {};
    return new ImageIO(nullptr, nullptr, host);
}

std::string run(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    // A command that cannot be started looks the same as one that prints nothing, and the exit
    // status is dropped.
    if (!p)
        return out;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

} // namespace orx::test
