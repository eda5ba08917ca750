// Feeds arbitrary bytes through the image-format registry the way opening an
// unknown file does (the properties read, which asks the loaders in turn, the
// metadata read and the XMP read), then through every reader of the modules
// of the build on its own (TIFF, BigTIFF, Photoshop, JPEG, PNG, RAW), which
// is asked for the properties and, where it takes the file, for the pixels
// at the size it reported in 8 and 16 bits, with an EXIF container and the
// profile slot. The first reader that takes a file would otherwise hide it
// from the others.

#include "core/image/alloc.h"
#include "io/image_io.h"
#include "tests/support/fuzz_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Larger pictures are only probed: the harness would spend its time
// allocating rather than reading.
constexpr long long kMaxDeliveredPixels = 1 << 22;

struct Store : orx::ExifTagStore {
    unsigned char* block = nullptr;
    int tags = 0;
    ~Store() override { orx::pfree(block); }
    void addExifTag(int, const char* name, const char* text, const unsigned*) override
    {
        tags += int(std::strlen(name) + std::strlen(text)) >= 0;
    }
    bool getExifTag(int, char*, int, unsigned*) override { return false; }
    int exifTagCount() const override { return tags; }
    unsigned char** rawExifBlockSlot() override { return &block; }
};

struct Target {
    int height = 0;
    std::size_t stride = 0;
    std::vector<unsigned char> pixels;
    int iccLength = 0;
    unsigned char* icc = nullptr;
    ~Target() { orx::pfree(icc); }
};

unsigned char* targetLine(void* context, int row)
{
    auto* t = static_cast<Target*>(context);
    if (row < 0 || row >= t->height)
        std::abort(); // a reader asked for a row outside the picture
    return t->pixels.data() + std::size_t(row) * t->stride;
}

ImageIO* registry()
{
    static ImageIO* io = [] {
        orx::ImageIOHost host;
        std::string dir = ORX_IO_MODULE_DIR;
        dir = dir.substr(0, dir.rfind('/') + 1);
        host.programDir = std::wstring(dir.begin(), dir.end());
        host.appDataDir = "/tmp/";
        host.showError = [](const std::wstring&, const std::wstring&) {};
        host.fatal = [](const std::wstring&) {};
        auto* r = new ImageIO(nullptr, nullptr, host);
        if (!r->ready() || !r->problems().empty()) {
            std::fprintf(stderr, "format modules of the build not found below %s\n", dir.c_str());
            std::abort();
        }
        return r;
    }();
    return io;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ImageIO* io = registry();
    static const std::string path = orx::fuzz::inputFile("registry");
    if (!orx::fuzz::writeInput(path, data, size))
        return 0;
    const char* file = path.c_str();

    orx::_PreviewStruct info{};
    io->LoadImgRow(file, nullptr, nullptr, 1, 1, false, &info, 0, 1, nullptr, false, nullptr);
    Store meta;
    io->MetaDataInfo(file, &info, &meta);
    io->readXMPData(file);

    for (int id = 0; id < io->formatCount(); ++id) {
        if (!io->isLoader(id) || !io->tryPreview(file, nullptr, nullptr, 1, 1, false, id, false, nullptr))
            continue;
        const int w = ImageIO::fRecord.width, h = ImageIO::fRecord.height;
        if (w <= 0 || h <= 0 || (long long)w * h > kMaxDeliveredPixels)
            continue;
        for (bool sixteen : {false, true}) {
            Target t;
            t.height = h;
            t.stride = std::size_t(w) * (sixteen ? 8 : 4);
            t.pixels.resize(t.stride * std::size_t(h));
            orx::LoadTarget target{&t, &t.iccLength, &t.icc};
            Store exif;
            ImageIO::Exif_Info = &exif;
            io->tryPreview(file, targetLine, &target, w, h, true, id, sixteen, nullptr);
            ImageIO::Exif_Info = nullptr;
        }
    }
    return 0;
}
