#pragma once
// Fixtures of the image I/O tests: synthetic B, G, R, T images with line
// procedures, an in-memory EXIF container, load targets that refuse rows
// outside the image, a registry over the built modules, and small EXIF/ICC
// blocks.

#include "io/image_io.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orx::test {

// A B, G, R, T image of 4 (8-bit) or 8 (16-bit) bytes a pixel.
struct TestImage {
    int width = 0, height = 0, bpp = 4;
    std::vector<uint8_t> pixels;
    int rowsFetched = 0;
    int badRows = 0; // rows asked for outside 0..height-1

    TestImage() = default;
    TestImage(int w, int h, int bytesPerPixel);
    uint8_t* row(int y) { return pixels.data() + size_t(y) * size_t(width) * size_t(bpp); }
    // Gradients in every channel, an opaque centre and a transparent border.
    static TestImage synthetic(int w, int h, bool sixteen, unsigned seed = 1);
    static unsigned char* line(void* self, int row);
    orx::_SimpleImage source();
    orx::LoadTarget target();
    int iccLength = 0;
    unsigned char* iccData = nullptr;
    ~TestImage();
    TestImage(TestImage&& o) noexcept;
    TestImage& operator=(TestImage&& o) noexcept;
    // Largest channel difference to another image of the same size (16-bit units when 16-bit).
    int maxDifference(const TestImage& o) const;
};

class ExifStore : public orx::ExifTagStore {
public:
    struct Tag {
        std::string name, text;
        unsigned raw[6];
    };
    ~ExifStore() override;
    void addExifTag(int tag, const char* name, const char* text, const unsigned* raw) override;
    bool getExifTag(int tag, char* buffer, int length, unsigned* raw) override;
    int exifTagCount() const override { return int(tags.size()); }
    unsigned char** rawExifBlockSlot() override { return &block; }
    std::map<int, Tag> tags;
    unsigned char* block = nullptr;
};

// A raw EXIF block (length, "Exif\0\0", TIFF structure) with Make, Model,
// ExposureTime, FNumber, ISO, DateTimeOriginal, FocalLength and a GPS position.
std::vector<uint8_t> sampleExifBlock();
// An sRGB ICC profile made by Little CMS.
std::vector<uint8_t> sampleIccProfile();
std::string sampleXmp();

// The registry over the modules of the build (bin/io); a failed save is only
// recorded, or handed to showError (title, text) when one is given.
ImageIO* makeRegistry(const std::wstring& programDir = L"",
                      std::function<void(const std::wstring&, const std::wstring&)> showError = {});
std::wstring buildProgramDir();

// Runs a shell command and answers its standard output.
std::string run(const std::string& command);

} // namespace orx::test
