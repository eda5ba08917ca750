/*
 * Writes generated JPEG and TIFF files and shrinks real photographs through the global Formats
 * registry, and fills the host hook table for a test. The two generated-image writers and
 * writeTiffOf bind the registry themselves, while reducedRingPhotos dereferences Formats directly
 * and needs it bound beforehand. Image data reaches the encoder as a row source, and for JPEG an
 * EXIF block built in memory goes with it. Formats, config, sconfig and the hook table are
 * process-wide, so what one test sets stays in force until replaced.
 */
#include "tests/core/document/doc_fixtures.h"

#include "app/shell/host/host_hooks.h"
#include "app/shell/host/pano_interface.h"
#include "core/document/panorama_base.h"
#include "core/image/alloc.h"
#include "core/sourceimage/pano_image.h"
#include "io/image_io.h"
#include "platform/formats/detail/exif.h"
#include "tests/io/image_fixtures.h"

#include <QString>

#include <cstring>
#include <filesystem>
#include <memory>

namespace orx::test {

// Keeps a registry that is already there, including one from bindReportingFormats, whose showError
// then also applies to later writes. Only the pointer is tested, so code that deletes Formats has
// to null it before this runs again.
bool bindFormats()
{
    if (!Formats)
        Formats = makeRegistry();
    return Formats && Formats->jpegId >= 0 && Formats->tiffId >= 0;
}

bool bindReportingFormats(std::function<void(const std::wstring&, const std::wstring&)> showError)
{
    delete Formats;
    Formats = makeRegistry({}, std::move(showError));
    return Formats && Formats->jpegId >= 0 && Formats->tiffId >= 0;
}

int jpegFormatId() { return Formats ? Formats->jpegId : -1; }
int tiffFormatId() { return Formats ? Formats->tiffId : -1; }

namespace {

std::vector<uint8_t> exifBlock(const ExifSpec& s)
{
    using orx::fmt::ExifEntry;
    using orx::fmt::ExifIfd;
    std::vector<ExifEntry> entries;
    // The count includes the terminating zero: "OrxCam" is stored as 7 bytes with count 7.
    auto ascii = [&](ExifIfd ifd, uint16_t tag, const std::string& v) {
        ExifEntry e{ifd, tag, 2, uint32_t(v.size() + 1), {}};
        e.data.assign(v.c_str(), v.c_str() + v.size() + 1);
        entries.push_back(e);
    };
    // The count is in fractions, not bytes: three pairs give count 3 and 24 bytes, numerator
    // first, in the machine's byte order.
    auto rational = [&](ExifIfd ifd, uint16_t tag, std::vector<std::pair<uint32_t, uint32_t>> v) {
        ExifEntry e{ifd, tag, 5, uint32_t(v.size()), {}};
        for (auto [a, b] : v) {
            uint8_t w[8];
            std::memcpy(w, &a, 4);
            std::memcpy(w + 4, &b, 4);
            e.data.insert(e.data.end(), w, w + 8);
        }
        entries.push_back(e);
    };
    ascii(ExifIfd::Main, 271, "OrxCam");
    ascii(ExifIfd::Main, 272, "Model 1");
    if (s.orientation) {
        // A 16-bit value with the low byte first, so orientation 6 becomes the bytes 6, 0.
        ExifEntry o{ExifIfd::Main, 274, 3, 1, {uint8_t(s.orientation), 0}};
        entries.push_back(o);
    }
    if (!s.date.empty())
        ascii(ExifIfd::Exif, 36867, s.date);
    // Focal length is kept in tenths of a millimetre, rounded: 12.34 becomes 123/10.
    if (s.focalMm > 0)
        rational(ExifIfd::Exif, 37386, {{uint32_t(s.focalMm * 10 + 0.5), 10}});
    if (s.gps) {
        ascii(ExifIfd::Gps, 1, "N");
        rational(ExifIfd::Gps, 2, {{48, 1}, {8, 1}, {30, 1}});
        ascii(ExifIfd::Gps, 3, "E");
        rational(ExifIfd::Gps, 4, {{11, 1}, {30, 1}, {0, 1}});
    }
    const std::vector<uint8_t> tiff = orx::fmt::buildExif(entries);
    std::vector<uint8_t> block(tiff.size() + 8);
    // The length is big-endian and counts its own two bytes and the six of the identifier: 300
    // bytes of TIFF data give 308, stored as 0x01 0x34. Only 16 bits fit, so the TIFF data may not
    // exceed 65527 bytes.
    block[0] = uint8_t((tiff.size() + 8) >> 8);
    block[1] = uint8_t(tiff.size() + 8);
    std::memcpy(&block[2], "Exif\0\0", 6);
    std::memcpy(&block[8], tiff.data(), tiff.size());
    return block;
}

} // namespace

bool writeJpeg(const std::string& path, int w, int h, const ExifSpec& spec, unsigned seed)
{
    if (!bindFormats())
        return false;
    TestImage img = TestImage::synthetic(w, h, false, seed);
    // Opaque everywhere: JPEG keeps no transparency.
    for (size_t i = 3; i < img.pixels.size(); i += 4)
        img.pixels[i] = 0;
    ExifStore exif;
    const std::vector<uint8_t> block = exifBlock(spec);
    exif.block = orx::palloc(int(block.size()));
    std::memcpy(exif.block, block.data(), block.size());
    orx::_SimpleImage src = img.source();
    return Formats->saveLines(&src, &exif, path.c_str(), Formats->jpegId, nullptr, nullptr, 0, 72.0);
}

bool writeTiff(const std::string& path, int w, int h, bool sixteen)
{
    if (!bindFormats())
        return false;
    TestImage img = TestImage::synthetic(w, h, sixteen, 3);
    orx::_SimpleImage src = img.source();
    return Formats->saveLines(&src, nullptr, path.c_str(), Formats->tiffId, nullptr, nullptr, 0, 72.0);
}

bool writeTiffOf(const std::string& path, PanoImage& image)
{
    if (!bindFormats())
        return false;
    // Rows are handed out straight from the image through the context pointer, without a copy, so
    // the image must hold four bytes per pixel and stay unchanged during the save.
    _SimpleImage src{image.width, image.height, 4, &image,
                     [](void* p, int y) -> unsigned char* { return static_cast<PanoImage*>(p)->rows[y]; }, nullptr};
    return Formats->saveLines(&src, nullptr, path.c_str(), Formats->tiffId, nullptr, nullptr, 0, 72.0);
}

void installHost(const std::string& tempFolder, long long processId, HostRecorder* rec)
{
    config.TempRoot = QString::fromStdString(tempFolder).toStdWString();
    config.TempSub = L"";
    initPanoInterface();
    sconfig->ProcessId = processId;
    HostHooks& e = hostHooks();
    // Clearing the table drops callbacks that still point at an earlier test's recorder. With a
    // null rec only jpgFilterID is filled afterwards.
    e = {};
    // Formats is read when the hook is called, so the registry may be bound after installHost.
    e.jpgFilterID = [] { return Formats ? Formats->jpegId : -1; };
    if (!rec)
        return;
    // The hooks capture the bare pointer, so rec must outlive every call made through them.
    e.progressMessageBoxError = [rec](const std::wstring& text, const std::wstring&) { rec->errors.push_back(text); };
    e.progressStatus = [rec](const std::wstring& text) { rec->statuses.push_back(text); };
    e.updateThumbnail = [rec] { ++rec->thumbnailUpdates; };
    // The first poll answers false and the second true, which lets one step run before the cancel.
    // Polls are counted only while cancelAfterFirst is set.
    e.progressCanceled = [rec] { return rec->cancelAfterFirst && rec->cancelPolls++ > 0; };
}

std::vector<std::string> reducedRingPhotos(const std::string& ringFolder, const std::string& outFolder)
{
    PanoramaBase loader(L"load", 1);
    std::vector<std::string> paths;
    for (int k = 369; k <= 377; ++k) {
        const std::string name = "P1060" + std::to_string(k) + ".JPG";
        // Owned per pass, so each full-size photograph is freed before the next one is loaded.
        std::unique_ptr<PanoImage> full(
            loader.loadImage((std::filesystem::path(ringFolder) / name).string(), 0, 1, false, nullptr, -1));
        if (!full)
            return {};
        std::unique_ptr<PanoImage> small(full->scale(640, 480, false, nullptr));
        const std::string out = (std::filesystem::path(outFolder) / name).string();
        // A failure discards the whole list, but files already written stay in outFolder.
        if (!small || !Formats->save(small.get(), nullptr, out.c_str(), Formats->jpegId, nullptr, nullptr, 0))
            return {};
        paths.push_back(out);
    }
    return paths;
}

} // namespace orx::test
