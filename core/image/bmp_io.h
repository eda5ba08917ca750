#pragma once
// The system's temporary image files: uncompressed BMP (14-byte file header,
// 40-byte information header, rows bottom-up), extended to 16-bit channels
// with 48- and 64-bit pixels (rows padded to 8 bytes). Temporary files that are
// byte copies of a source JPEG are read through libjpeg, ICC profile included.
//
// Pixel mapping, 4 x 8-bit source pixels (B, G, R, T): 24 bits B, G, R; 32 bits
// the whole pixel. 4 x 16-bit source pixels: 48 bits B, G, R; 64 bits the whole
// pixel. Reading gives T = 0 where the file has no transparency; 16-bit files
// (5-5-5) read into 8-bit images.
//
// Every reader checks the file against the image before it writes a pixel:
// the bit count must fit the image's bytes per pixel (16, 24, 32 bits: 4
// bytes; 48, 64 bits: 8 bytes), the target rectangle must lie inside the image
// and the file must hold all pixel rows. Palette, compressed and top-down
// files are refused. A false result means "not read"; rows already stored by a
// read that met the end of the file early stay as read.
//
// Threads: the static readers may run on worker threads at once; the writers
// and the user-interface hooks belong to the GUI thread.

#include "core/image/geometry.h"
#include "core/image/image_buffer.h"

#include <QString>

#include <cstdint>
#include <cstdio>

struct jpeg_decompress_struct;
struct jpeg_common_struct;

namespace orx {

class BaseImage;
class ColorManagement;

// The two BMP headers, host form (the file is little-endian, packed).
struct tagBitmapFileHeader {
    uint16_t bfType = 0x4D42; // "BM"
    uint32_t bfSize = 0;
    uint16_t bfReserved1 = 0;
    uint16_t bfReserved2 = 0;
    uint32_t bfOffBits = 54;
};

struct tagBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // positive: rows bottom-up
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// Image receiving ICC chunks while a JPEG header is read; set only inside
// FuncThread's global critical section, null outside a header read.
extern BaseImage* callback_img;

class BmpIO {
public:
    BmpIO() = default;
    ~BmpIO(); // closes an unfinished strip write
    BmpIO(const BmpIO&) = delete;
    BmpIO& operator=(const BmpIO&) = delete;

    // ---- User-interface ends, set by the application; null in tools and tests.
    // Critical box with one OK button over the main window (texts translated).
    static void (*criticalMessage)(const QString& text, const QString& title);
    // Wait cursor on (true) and restored (false).
    static void (*waitCursor)(bool on);
    // The document's checkAndApplyColorProfile(img, takeAsInput, first, cm),
    // called by readJPG after a read with colour management.
    static void (*applyColorProfile)(BaseImage* img, bool takeAsInput, bool first, ColorManagement* cm);
    // Library and reader messages; null writes them to stderr.
    static void (*debugOut)(const char* text);

    // ---- Writing.
    // Whole image of 4 or 8 bytes per pixel, 24/48 bits or, with alpha, 32/64.
    // False for a null image or one without storage or of another pixel
    // size, when the file cannot be created or any write fails (the box is
    // shown once and the file still closed).
    static bool saveAsRGBBMP(tbaseImageData* img, const char* path, bool alpha);

    // Strip writer: start, one nextline per row (the first row stored is the
    // bottom row of the picture), close. bytesPerPixel 8 selects 48/64 bits.
    // start: false (nothing created) when w or h is not positive or
    // bytesPerPixel is not 4 or 8, false when the file cannot be created or a
    // header write fails.
    bool saveAsRGBBMP_start(int w, int h, const char* path, bool alpha, int bytesPerPixel);
    // count pixels of 4 or 8 bytes (at most the width; the rest of the row is
    // zero). False when no write is open or the row cannot be written (each
    // failed row shows the box).
    bool saveAsRGBBMP_nextline(uint8_t* row, int count);
    // Frees the row buffer and closes the file. False (with the box) when the
    // buffered rows could not be written out.
    bool saveAsRGBBMP_close();

    // Rectangle r of the image (left, top inclusive; right, bottom exclusive).
    static bool saveRectAsRGBBMP(tbaseImageData* img, const char* path, bool alpha, _trect* r);

    // ---- Reading and size.
    // w x h of a BMP that passes the header check; for a file that is no BMP
    // the JPEG size when jpegFallback is set, else false.
    static bool getSize(const char* path, int* w, int* h, bool jpegFallback);
    // The whole file into an image of exactly its size, from row 0 column 0;
    // a file that is no BMP is read as JPEG when jpegFallback is set.
    static bool readRGBImage(BaseImage* img, const char* path, bool jpegFallback, ColorManagement* cm);
    // A BMP of r's size into the image at (left, top) of r; the last two
    // arguments are not used.
    static bool readRGBBMP_in_Rect(tbaseImageData* img, const char* path, _trect* r, int, int);
    // hdr's rows of rowLength bytes from the current position of f, bottom
    // row first, into image rows y + height - 1 .. y from column x.
    static bool ReadBmp(tbaseImageData* img, FILE* f, tagBitmapInfoHeader* hdr, int rowLength, int, int x, int y);

    // Header check on an open stream positioned at its start: 0 a usable BMP
    // (stream left at the pixel data), 1 no BMP ("BM" missing or under 14
    // bytes), 2 a BMP that fails the check.
    static int readHeaders(FILE* f, tagBitmapFileHeader* fh, tagBitmapInfoHeader* ih);
    // The whole BMP of stream f into an image of exactly its size.
    static bool readBmpStream(tbaseImageData* img, FILE* f);

    // Row length in bytes: padded to 4 bytes up to 32 bits per pixel, to 8 above.
    static int64_t rowLength(int64_t width, int bitsPerPixel);

    // ---- JPEG. Files whose header claims more than kMaxJpegPixels are
    // refused by the size queries and the readers before decoding.
    static constexpr uint64_t kMaxJpegPixels = uint64_t(1) << 30;
    static bool getJPGSize(const char* path, int* w, int* h);
    // Into an image of 4 bytes per pixel and exactly the JPEG's size. A
    // complete ICC profile (APP2 chunks joined by sequence number) replaces
    // the image's profile; a damaged chunk sequence is dropped with a message.
    // With cm, applyColorProfile is called at the end.
    static bool readJPG(BaseImage* img, const char* path, ColorManagement* cm);
    // Stream forms; icc/iccLength (may be null) receive a talloc'd profile
    // when the file carries a complete one (the old buffer is released).
    static bool getJPGSizeStream(FILE* f, int* w, int* h);
    static bool readJPGStream(tbaseImageData* img, FILE* f, unsigned char** icc, int32_t* iccLength);

    // Inverted (Adobe) CMYK to B, G, R: out1 = y k / 255, out2 = m k / 255,
    // out3 = c k / 255, clamped to 0..255.
    static void cmyk2rgb(int c, int m, int y, int k, int* out1, int* out2, int* out3);
    // libjpeg callbacks: APP2 processor gathering ICC chunks; error exit.
    static int ReadICCCallback(jpeg_decompress_struct* cinfo);
    static void my_error_exit(jpeg_common_struct* cinfo);

private:
    void showRowError();

    FILE* file = nullptr;
    int32_t rowBytes = 0;
    int32_t width = 0;
    unsigned char* rowBuffer = nullptr;
    tagBitmapFileHeader fileHeader;
    tagBitmapInfoHeader infoHeader;
};

} // namespace orx
