/*
 * Writes uncompressed bottom-up BMP files of 24, 32, 48 or 64 bits per pixel and reads these and
 * 16-bit ones, converting between file pixels and image pixels of 4 or 8 bytes. Writing is either
 * one call for a whole image or a start, nextline, close sequence on one object, which holds the
 * file and row buffer in between; the rectangle save uses that sequence. Reading runs readHeaders,
 * which refuses unsuitable files before the image is touched and leaves the stream at the pixel
 * data, then ReadBmp. Both directions share rowLength, so a change to the padding affects them
 * together.
 */
#include "core/image/bmp_io.h"

#include "core/image/alloc.h"
#include "core/image/thread_pool.h"

#include <QCoreApplication>
#include <QThread>

#include <bit>
#include <climits>
#include <cerrno>
#include <cstring>

namespace orx {

// The header fields are assembled byte by byte; only the memcpy of 16-bit channels depends on the
// host's byte order.
static_assert(std::endian::native == std::endian::little, "BMP rows are copied as little-endian words");

BaseImage* callback_img = nullptr;

// These hooks may stay null: critical and WaitCursor test theirs before calling.
void (*BmpIO::criticalMessage)(const QString&, const QString&) = nullptr;
void (*BmpIO::waitCursor)(bool) = nullptr;
void (*BmpIO::applyColorProfile)(BaseImage*, bool, bool, ColorManagement*) = nullptr;
void (*BmpIO::debugOut)(const char*) = nullptr;

namespace {

// 14 bytes of file header plus 40 bytes of info header.
constexpr int kHeaderBytes = 54;
constexpr size_t kWriteBuffer = 1 << 20;

// Tied to scope so that an early return also takes the wait cursor away again.
struct WaitCursor {
    WaitCursor()
    {
        if (BmpIO::waitCursor)
            BmpIO::waitCursor(true);
    }
    ~WaitCursor()
    {
        if (BmpIO::waitCursor)
            BmpIO::waitCursor(false);
    }
};

void put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get32(const unsigned char* p)
{
    // The casts come before the shifts because a byte promotes to int, and shifting 0x80 or more
    // by 24 would not fit a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void encodeHeaders(const tagBitmapFileHeader& fh, const tagBitmapInfoHeader& ih, unsigned char* out)
{
    // Fixed offsets keep the file layout independent of any padding in the structs; readHeaders
    // uses the same offsets.
    put16(out + 0, fh.bfType);
    put32(out + 2, fh.bfSize);
    put16(out + 6, fh.bfReserved1);
    put16(out + 8, fh.bfReserved2);
    put32(out + 10, fh.bfOffBits);
    put32(out + 14, ih.biSize);
    put32(out + 18, static_cast<uint32_t>(ih.biWidth));
    put32(out + 22, static_cast<uint32_t>(ih.biHeight));
    put16(out + 26, ih.biPlanes);
    put16(out + 28, ih.biBitCount);
    put32(out + 30, ih.biCompression);
    put32(out + 34, ih.biSizeImage);
    put32(out + 38, static_cast<uint32_t>(ih.biXPelsPerMeter));
    put32(out + 42, static_cast<uint32_t>(ih.biYPelsPerMeter));
    put32(out + 46, ih.biClrUsed);
    put32(out + 50, ih.biClrImportant);
}

// Headers of a w x h file; the 32-bit size fields keep the low bits of
// sizes beyond 4 GiB (the readers never rely on them).
void makeHeaders(int w, int h, int bits, tagBitmapFileHeader& fh, tagBitmapInfoHeader& ih)
{
    // Computed in 64 bits before it is narrowed. A 3 x 2 image at 24 bits has rows of 12 bytes, so
    // imageSize is 24 and bfSize 78.
    const int64_t imageSize = BmpIO::rowLength(w, bits) * h;
    // Fields not assigned below, such as bfType, bfOffBits and biSize, keep the values the
    // structs' own initializers give them.
    fh = tagBitmapFileHeader{};
    fh.bfSize = static_cast<uint32_t>(kHeaderBytes + imageSize);
    ih = tagBitmapInfoHeader{};
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biBitCount = static_cast<uint16_t>(bits);
    ih.biSizeImage = static_cast<uint32_t>(imageSize);
}

int bitsFor(bool alpha, int bytesPerPixel)
{
    const int bits = alpha ? 32 : 24;
    return bytesPerPixel == 8 ? bits * 2 : bits;
}

// One source row of count pixels into the file's pixel encoding.
void encodeRow(const unsigned char* src, unsigned char* dst, int count, int bits)
{
    // Image pixels have four channels of one or two bytes. The 24 and 48 bit forms drop the
    // fourth, the other two copy the pixel whole. Padding behind the last pixel is left to the
    // caller.
    switch (bits) {
    case 24:
        for (int i = 0; i < count; ++i, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
        break;
    case 48:
        for (int i = 0; i < count; ++i, src += 8, dst += 6)
            std::memcpy(dst, src, 6);
        break;
    case 32:
    case 64:
        std::memcpy(dst, src, static_cast<size_t>(count) * (bits / 8));
        break;
    default:
        break;
    }
}

// One file row of count pixels into image pixels.
void decodeRow(const unsigned char* src, unsigned char* dst, int count, int bits)
{
    switch (bits) {
    case 16:
        // Five bits per channel, moved to the top of the byte: a full channel of 31 becomes 248,
        // not 255. Bit 15 is ignored.
        for (int i = 0; i < count; ++i, src += 2, dst += 4) {
            const uint16_t w = get16(src);
            dst[0] = static_cast<unsigned char>((w & 0x1F) << 3);
            dst[1] = static_cast<unsigned char>(((w >> 5) & 0x1F) << 3);
            dst[2] = static_cast<unsigned char>(((w >> 10) & 0x1F) << 3);
            dst[3] = 0;
        }
        break;
    case 24:
        for (int i = 0; i < count; ++i, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = 0;
        }
        break;
    case 48:
        for (int i = 0; i < count; ++i, src += 6, dst += 8) {
            std::memcpy(dst, src, 6);
            dst[6] = dst[7] = 0;
        }
        break;
    case 32:
    case 64:
        std::memcpy(dst, src, static_cast<size_t>(count) * (bits / 8));
        break;
    default:
        break;
    }
}

int bytesPerPixelForBits(int bits)
{
    // Gives the size of an image pixel, not of a file pixel: 16 and 24 bit files both expand to 4
    // bytes. The 0 for other depths is what readHeaders and ReadBmp test to refuse them.
    switch (bits) {
    case 16:
    case 24:
    case 32:
        return 4;
    case 48:
    case 64:
        return 8;
    default:
        return 0;
    }
}

int64_t streamSize(FILE* f)
{
    // The position is put back after measuring, so a caller can go on reading where it was. A
    // negative result means the size could not be found.
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0)
        return -1;
    const long end = std::ftell(f);
    std::fseek(f, here, SEEK_SET);
    return end;
}

// Opens for writing with a large buffer; null when the file cannot be created.
FILE* createFile(const char* path)
{
    if (!path)
        return nullptr;
    FILE* f = std::fopen(path, "wb");
    // setvbuf has to come before the first read or write on the stream.
    if (f)
        std::setvbuf(f, nullptr, _IOFBF, kWriteBuffer);
    return f;
}

QString tr(const char* text) { return QCoreApplication::translate("BmpIO", text); }

void critical(const char* text)
{
    // Stages write their files on the worker pool; a message box belongs to
    // the GUI thread, and those stages tell of the failure themselves.
    const QCoreApplication* app = QCoreApplication::instance();
    if (FuncThread::getThreadSlot() != 0 || (app && QThread::currentThread() != app->thread()))
        return;
    if (BmpIO::criticalMessage)
        BmpIO::criticalMessage(tr(text), tr("Fehler!"));
}

constexpr const char* kWholeImageError = "Fehler beim Speichern! Datenträger möglicherweise voll oder schreibgeschützt.";
constexpr const char* kStripError = "Fehler beim Speichern! Bild wurde nicht gespeichert!";

} // namespace

int64_t BmpIO::rowLength(int64_t width, int bitsPerPixel)
{
    // Taking one bit off before dividing rounds up without adding a unit to exact multiples: 3
    // pixels at 24 bits are 71 / 32 = 2, so 2 * 4 + 4 = 12 bytes. Width 0 still gives one full
    // unit, since -1 / 32 truncates to 0.
    const int64_t bits = width * bitsPerPixel - 1;
    if (bitsPerPixel <= 32)
        return (bits / 32) * 4 + 4;
    // Deeper pixels pad to 8 bytes instead of 4: 3 pixels at 48 bits take 18 bytes and become 24,
    // where 4-byte padding would give 20.
    return (bits / 64) * 8 + 8;
}

// ---------------------------------------------------------------- writing

bool BmpIO::saveAsRGBBMP(tbaseImageData* img, const char* path, bool alpha)
{
    WaitCursor cursor;
    if (!img || (img->bytesPerPixel != 4 && img->bytesPerPixel != 8))
        return false;
    // Storage is required only if there are pixels; an image without any passes.
    if (img->width > 0 && img->height > 0 && !img->hasStorage())
        return false;
    // At most 8 bytes per pixel are written, so this limit keeps every row length within an int.
    if (img->width < 0 || img->height < 0 || static_cast<int64_t>(img->width) * 8 > INT32_MAX)
        return false;
    const int bits = bitsFor(alpha, img->bytesPerPixel);
    tagBitmapFileHeader fh;
    tagBitmapInfoHeader ih;
    makeHeaders(img->width, img->height, bits, fh, ih);
    FILE* f = createFile(path);
    if (!f)
        return false;
    unsigned char header[kHeaderBytes];
    encodeHeaders(fh, ih, header);
    if (std::fwrite(header, 1, kHeaderBytes, f) != kHeaderBytes) {
        std::fclose(f);
        return false;
    }
    const auto len = static_cast<size_t>(rowLength(img->width, bits));
    unsigned char* row = talloc(static_cast<uint32_t>(len));
    // Cleared once for all rows: encodeRow overwrites only the pixel bytes, so the padding stays
    // zero.
    std::memset(row, 0, len);
    bool ok = true;
    int error = 0;
    // BMP rows with a positive height are stored from the bottom up.
    for (int y = img->height - 1; ok && y >= 0; --y) {
        if (img->width > 0)
            encodeRow(img->rows[y], row, img->width, bits);
        if (std::fwrite(row, 1, len, f) != len) {
            ok = false; // a full disk stays full: no further row is tried
            // Saved at once, because the calls that follow may change errno.
            error = errno;
        }
    }
    tfree(row);
    // fclose comes first in the condition so that the file is closed even after a failed row. It
    // also flushes the buffer, so its failure counts, but an earlier error keeps its own code.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        critical(kWholeImageError);
        errno = error; // for the caller's reason
    }
    return ok;
}

BmpIO::~BmpIO()
{
    // Finishes a sequence left open; the result of the close is lost here, so a caller who needs
    // it must close explicitly.
    if (file)
        saveAsRGBBMP_close();
}

bool BmpIO::saveAsRGBBMP_start(int w, int h, const char* path, bool alpha, int bytesPerPixel)
{
    // The caller then owes h calls of nextline, bottom row first: the height goes into the header,
    // but the rows are not counted.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * 8 > INT32_MAX)
        return false;
    if (bytesPerPixel != 4 && bytesPerPixel != 8) // rows of other pixels cannot be converted
        return false;
    // One object can write several files in turn. The argument checks come earlier, so a refused
    // call leaves an open file untouched.
    if (file)
        saveAsRGBBMP_close();
    const int bits = bitsFor(alpha, bytesPerPixel);
    makeHeaders(w, h, bits, fileHeader, infoHeader);
    file = createFile(path);
    if (!file)
        return false;
    unsigned char header[kHeaderBytes];
    encodeHeaders(fileHeader, infoHeader, header);
    if (std::fwrite(header, 1, kHeaderBytes, file) != kHeaderBytes) {
        std::fclose(file);
        // With file null again, the destructor and a later start will not close the stream a
        // second time.
        file = nullptr;
        return false;
    }
    width = w;
    rowBytes = static_cast<int32_t>(rowLength(w, bits));
    rowBuffer = talloc(static_cast<uint32_t>(rowBytes));
    std::memset(rowBuffer, 0, static_cast<size_t>(rowBytes));
    return true;
}

void BmpIO::showRowError() { critical(kStripError); }

bool BmpIO::saveAsRGBBMP_nextline(uint8_t* row, int count)
{
    if (!file || !rowBuffer)
        return false;
    const int bits = infoHeader.biBitCount;
    if (bits != 24 && bits != 32 && bits != 48 && bits != 64)
        return true;
    if (count < 0)
        count = 0;
    if (count > width)
        count = width;
    if (!row)
        count = 0;
    // A short row is filled up with zeros. With width 5 at 24 bits a row has 16 bytes; 3 pixels
    // use 9 of them and the memset clears the remaining 7.
    const size_t used = static_cast<size_t>(count) * (bits / 8);
    encodeRow(row, rowBuffer, count, bits);
    std::memset(rowBuffer + used, 0, static_cast<size_t>(rowBytes) - used);
    if (std::fwrite(rowBuffer, 1, static_cast<size_t>(rowBytes), file) != static_cast<size_t>(rowBytes)) {
        showRowError();
        return false;
    }
    return true;
}

bool BmpIO::saveAsRGBBMP_close()
{
    // Harmless to repeat: a second call finds both members null and returns true. The result
    // covers only the close itself, so failures of nextline must be collected by the caller.
    tfree(rowBuffer);
    rowBuffer = nullptr;
    bool ok = true;
    if (file) {
        // Rows still in the stream buffer are written here; a full disk
        // shows up now at the latest.
        ok = std::fclose(file) == 0;
        file = nullptr;
        if (!ok)
            showRowError();
    }
    return ok;
}

bool BmpIO::saveRectAsRGBBMP(tbaseImageData* img, const char* path, bool alpha, _trect* r)
{
    if (!img || !r || !img->hasStorage())
        return false;
    // Keeps the row pointers below inside the image. An empty or inverted rectangle passes here
    // but is refused by start.
    if (r->left < 0 || r->top < 0 || r->right > img->width || r->bottom > img->height)
        return false;
    BmpIO writer;
    if (!writer.saveAsRGBBMP_start(r->right - r->left, r->bottom - r->top, path, alpha, img->bytesPerPixel))
        return false;
    bool ok = true;
    const int bpp = img->bytesPerPixel;
    for (int i = r->bottom - r->top - 1; i >= 0; --i) {
        // i counts down from the last row of the rectangle, giving nextline the bottom-up order it
        // needs.
        uint8_t* src = img->rows[r->top + i] + static_cast<size_t>(r->left) * bpp;
        if (!writer.saveAsRGBBMP_nextline(src, r->right - r->left))
            ok = false;
    }
    if (!writer.saveAsRGBBMP_close())
        ok = false;
    return ok;
}

// ---------------------------------------------------------------- reading

int BmpIO::readHeaders(FILE* f, tagBitmapFileHeader* fh, tagBitmapInfoHeader* ih)
{
    // Returns 1 if the stream does not begin with BM, 2 if it does but cannot be used, and 0 with
    // the stream at the first pixel row. getSize relies on the difference between 1 and 2.
    unsigned char b[kHeaderBytes];
    if (!f || std::fread(b, 1, 14, f) != 14 || b[0] != 'B' || b[1] != 'M')
        return 1;
    if (std::fread(b + 14, 1, 40, f) != 40)
        return 2;
    fh->bfType = get16(b);
    fh->bfSize = get32(b + 2);
    fh->bfReserved1 = get16(b + 6);
    fh->bfReserved2 = get16(b + 8);
    fh->bfOffBits = get32(b + 10);
    ih->biSize = get32(b + 14);
    ih->biWidth = static_cast<int32_t>(get32(b + 18));
    ih->biHeight = static_cast<int32_t>(get32(b + 22));
    ih->biPlanes = get16(b + 26);
    ih->biBitCount = get16(b + 28);
    ih->biCompression = get32(b + 30);
    ih->biSizeImage = get32(b + 34);
    ih->biXPelsPerMeter = static_cast<int32_t>(get32(b + 38));
    ih->biYPelsPerMeter = static_cast<int32_t>(get32(b + 42));
    ih->biClrUsed = get32(b + 46);
    ih->biClrImportant = get32(b + 50);

    if (ih->biSize != 40 || ih->biPlanes != 1)
        return 2;
    const uint32_t palette = fh->bfOffBits - kHeaderBytes; // unsigned: an offset below 54 is huge
    uint32_t colours = ih->biClrUsed;
    if (colours == 0 && ih->biBitCount <= 8)
        colours = palette / 4;
    // The gap between headers and pixels may be at most 1027 bytes, so bfOffBits lies between 54
    // and 1081. An offset of 50 wraps to 4294967292 and fails here too.
    if (palette >= 1028 || colours >= 257)
        return 2;
    // Only what the writers produce: positive sizes, bottom-up rows, no
    // palette, no compression.
    if (ih->biWidth <= 0 || ih->biHeight <= 0 || ih->biCompression != 0 || bytesPerPixelForBits(ih->biBitCount) == 0)
        return 2;
    if (static_cast<int64_t>(ih->biWidth) * 8 > INT32_MAX)
        return 2;
    const int64_t size = streamSize(f);
    // Demands that the file holds all rows before any is decoded, using the computed row length
    // rather than the size fields in the headers.
    const int64_t need = static_cast<int64_t>(fh->bfOffBits) + rowLength(ih->biWidth, ih->biBitCount) * ih->biHeight;
    if (size < 0 || need > size)
        return 2;
    // Needed even after the headers were read in order, since the pixels may start beyond byte 54.
    if (std::fseek(f, static_cast<long>(fh->bfOffBits), SEEK_SET) != 0)
        return 2;
    return 0;
}

bool BmpIO::ReadBmp(tbaseImageData* img, FILE* f, tagBitmapInfoHeader* hdr, int rowLength, int, int x, int y)
{
    if (!img || !f || !hdr || !img->hasStorage())
        return false;
    const int bits = hdr->biBitCount;
    const int w = hdr->biWidth;
    const int h = hdr->biHeight;
    // The depth must expand to the image's own pixel size: a 48-bit file does not go into an image
    // of 4-byte pixels.
    if (bytesPerPixelForBits(bits) == 0 || bytesPerPixelForBits(bits) != img->bytesPerPixel)
        return false;
    // The addition is done in 64 bits so that a large offset cannot overflow and slip past the
    // bounds check.
    if (w <= 0 || h <= 0 || x < 0 || y < 0 || static_cast<int64_t>(x) + w > img->width ||
        static_cast<int64_t>(y) + h > img->height)
        return false;
    // The caller supplies the row length; it must cover all the pixels, or decodeRow would read
    // past the end of buf.
    if (rowLength <= 0 || rowLength < static_cast<int64_t>(w) * bits / 8)
        return false;
    unsigned char* buf = talloc(static_cast<uint32_t>(rowLength));
    bool ok = true;
    // The first row in the file lands at image row y + h - 1, and the following ones move up.
    for (int i = h - 1; i >= 0; --i) {
        if (std::fread(buf, 1, static_cast<size_t>(rowLength), f) != static_cast<size_t>(rowLength)) {
            ok = false; // the file ended early: the rows above stay as they were
            break;
        }
        decodeRow(buf, img->rows[y + i] + static_cast<size_t>(x) * img->bytesPerPixel, w, bits);
    }
    tfree(buf);
    return ok;
}

bool BmpIO::readBmpStream(tbaseImageData* img, FILE* f)
{
    tagBitmapFileHeader fh;
    tagBitmapInfoHeader ih;
    if (!img || readHeaders(f, &fh, &ih) != 0)
        return false;
    // The image must already have the file's exact size; nothing is resized or cropped.
    if (img->width != ih.biWidth || img->height != ih.biHeight)
        return false;
    return ReadBmp(img, f, &ih, static_cast<int>(rowLength(ih.biWidth, ih.biBitCount)), 0, 0, 0);
}

bool BmpIO::getSize(const char* path, int* w, int* h, bool jpegFallback)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    tagBitmapFileHeader fh;
    tagBitmapInfoHeader ih;
    const int kind = readHeaders(f, &fh, &ih);
    std::fclose(f);
    // Only a file without the BMP signature is tried as JPEG; a damaged or unsupported BMP fails
    // outright.
    if (kind == 1)
        return jpegFallback && getJPGSize(path, w, h);
    if (kind != 0)
        return false;
    if (w)
        *w = ih.biWidth;
    if (h)
        *h = ih.biHeight;
    return true;
}

bool BmpIO::readRGBBMP_in_Rect(tbaseImageData* img, const char* path, _trect* r, int, int)
{
    if (!img || !r)
        return false;
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    tagBitmapFileHeader fh;
    tagBitmapInfoHeader ih;
    // The rectangle says where the whole file goes, so its size must equal the file's: a 100 x 50
    // file needs right - left = 100 and bottom - top = 50. ReadBmp then checks that this area lies
    // inside the image.
    bool ok = readHeaders(f, &fh, &ih) == 0 && ih.biWidth == r->right - r->left && ih.biHeight == r->bottom - r->top;
    if (ok)
        ok = ReadBmp(img, f, &ih, static_cast<int>(rowLength(ih.biWidth, ih.biBitCount)), 0, r->left, r->top);
    std::fclose(f);
    return ok;
}

} // namespace orx
