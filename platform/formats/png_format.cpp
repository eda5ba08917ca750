// PNG through libpng, with its errors caught by a jump back here. Reading
// expands every colour type to gray, gray+alpha, RGB or RGBA at 8 or 16 bits;
// writing gives RGBA. ICC profile in iCCP, XMP in the iTXt chunk
// "XML:com.adobe.xmp", EXIF in eXIf, resolution in pHYs.

#include "platform/formats/detail/common.h"
#include "platform/formats/detail/exif.h"
#include "platform/formats/detail/formats.h"
#include "platform/formats/detail/png_idat.h"
#include "platform/formats/detail/tiff_strips.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>
#include <vector>

namespace orx::fmt {
namespace {

// Reads and writes PNG files for a host record. Both read entry points share one routine that
// checks the signature, walks the chunk lengths and only then lets libpng parse; it either copies
// out the XMP text or fills in size, resolution and metadata and hands the rows to a Delivery.
// Writing has libpng produce the chunks ahead of the pixels, then appends the compressed rows and
// the end chunk to the same FILE. A libpng error jumps back to the setjmp in the calling function,
// so objects with destructors are declared ahead of it.
const char kXmpKey[] = "XML:com.adobe.xmp";
constexpr png_alloc_size_t kMaxChunk = 64u << 20;
// An interlaced image is held whole in memory, and this caps it at 1 GiB. RGBA at 16 bits takes 8
// bytes a pixel, so 11585 x 11585 still fits and 11586 x 11586 does not.
constexpr size_t kMaxInterlacedBytes = size_t(1) << 30;

// libpng requires that its error handler does not return. The value 1 makes setjmp answer
// non-zero, which leads the caller to its failure path.
void onPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void onPngWarning(png_structp, png_const_charp) {}

// A chunk: length, type, data and the CRC of type and data (big-endian).
bool writeChunk(FILE* f, const char* type, const unsigned char* data, size_t size)
{
    // A PNG chunk length may not exceed 2^31 - 1; the check also keeps the casts to 32 bits below
    // from cutting the size.
    if (size > 0x7fffffffu)
        return false;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    // zlib's crc32 answers its start value for a null buffer, which would drop the CRC of the
    // type. IEND is written with no data and depends on this test.
    if (size)
        crc = crc32(crc, data, uInt(size));
    const auto be = [](uint32_t v, unsigned char* p) {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    };
    unsigned char head[8], tail[4];
    be(uint32_t(size), head);
    std::memcpy(head + 4, type, 4);
    be(uint32_t(crc), tail);
    return std::fwrite(head, 1, 8, f) == 8 && (!size || std::fwrite(data, 1, size, f) == size) &&
           std::fwrite(tail, 1, 4, f) == 4;
}

// Compares the first 8 bytes with the PNG signature; a shorter file is no PNG. The rewind happens
// on either outcome, so the next reader starts at byte 0 again.
bool isPng(FILE* f)
{
    unsigned char sig[8] = {};
    const bool ok = std::fread(sig, 1, 8, f) == 8 && png_sig_cmp(sig, 0, 8) == 0;
    std::rewind(f);
    return ok;
}

// libpng allocates a text chunk's buffer at the length the chunk claims
// before it reads it, so a few bytes claiming a 2 GB chunk cost 2 GB. Every
// chunk must fit in the file.
bool chunksFitFile(FILE* f)
{
    if (fseeko(f, 0, SEEK_END) != 0)
        return false;
    const off_t size = ftello(f);
    // The walk starts behind the 8-byte signature.
    off_t at = 8;
    bool fits = true;
    // Fewer than 8 bytes left cannot hold a length and a type, so the walk ends there without
    // calling it an error.
    while (at + 8 <= size) {
        unsigned char h[8];
        if (fseeko(f, at, SEEK_SET) != 0 || std::fread(h, 1, 8, f) != 8) {
            fits = false;
            break;
        }
        const uint32_t len = uint32_t(h[0]) << 24 | uint32_t(h[1]) << 16 | uint32_t(h[2]) << 8 | h[3];
        // The 12 bytes are length, type and CRC around the data. An IHDR at 8 with 13 data bytes
        // takes 25, so the next chunk is looked for at 33. Subtracting on the right-hand side
        // compares the claim with what is left of the file.
        if (len > 0x7FFFFFFFu || off_t(len) + 12 > size - at) {
            fits = false;
            break;
        }
        // Bytes behind IEND are not looked at.
        if (std::memcmp(h + 4, "IEND", 4) == 0)
            break;
        at += off_t(len) + 12;
    }
    // libpng reads the signature itself, so the file must stand at its start again.
    std::rewind(f);
    return fits;
}

// Frees the libpng structures when read returns, after a jump as well as after a normal run. Null
// pointers, left when creation failed, are accepted by libpng here.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// Answers kFormatRejected only for a wrong signature, so that a damaged PNG (kFormatNotRead) can
// be told from another kind of file. With xmpOnly no pixels are decoded and the result is that of
// copyXmp, or kFormatNotRead when no matching text chunk is found.
uint32_t read(_FormatRecord* r, bool xmpOnly)
{
    FILE* f = r->fileName ? std::fopen(r->fileName, "rb") : nullptr;
    if (!f)
        return kFormatNotRead;
    if (!isPng(f)) {
        std::fclose(f);
        return kFormatRejected;
    }
    if (!chunksFitFile(f)) {
        std::fclose(f);
        return kFormatNotRead;
    }
    Reader rd;
    std::vector<uint8_t> row;
    std::vector<uint8_t> whole;
    std::vector<png_bytep> rows;
    std::optional<Delivery> out;
    // Changed after setjmp and read after a possible jump; without volatile its value would then
    // be indeterminate.
    volatile uint32_t status = kFormatNotRead;
    rd.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    rd.info = rd.png ? png_create_info_struct(rd.png) : nullptr;
    if (!rd.png || !rd.info) {
        std::fclose(f);
        return kFormatNotRead;
    }
    if (setjmp(png_jmpbuf(rd.png)) == 0) {
        // With these limits libpng raises an error on larger sides while parsing the header,
        // before any row buffer exists.
        png_set_user_limits(rd.png, kMaxSide, kMaxSide);
        png_set_chunk_malloc_max(rd.png, kMaxChunk);
        // Bounds how many ancillary chunks, such as texts, libpng keeps for one file.
        png_set_chunk_cache_max(rd.png, 1000);
        png_init_io(rd.png, f);
        png_read_info(rd.png, rd.info);
        const int w = int(png_get_image_width(rd.png, rd.info));
        const int h = int(png_get_image_height(rd.png, rd.info));
        const int depth = png_get_bit_depth(rd.png, rd.info);
        // png_read_info stops at the first IDAT, so only text chunks ahead of the pixels are
        // searched.
        if (xmpOnly) {
            png_textp text = nullptr;
            int n = 0;
            png_get_text(rd.png, rd.info, &text, &n);
            for (int i = 0; i < n; ++i)
                if (text[i].key && std::strcmp(text[i].key, kXmpKey) == 0) {
                    // libpng marks iTXt entries with compression 1 or 2 and keeps their length in
                    // itxt_length; tEXt (-1) and zTXt (0) use text_length.
                    const size_t len = text[i].compression > 0 ? text[i].itxt_length : text[i].text_length;
                    status = copyXmp(r, text[i].text, len);
                    break;
                }
        } else if (sideOk(w, h)) {
            r->width = w;
            r->height = h;
            r->bitDepth = depth == 16 ? kBitDepth16 : 0;
            png_uint_32 rx = 0, ry = 0;
            int unit = 0;
            // pHYs counts pixels per metre and an inch is 0.0254 m: 2835 gives 72.009 dpi. Without
            // a metre unit or a horizontal value, 72 dpi is assumed; a zero vertical value takes
            // the horizontal one.
            if (png_get_pHYs(rd.png, rd.info, &rx, &ry, &unit) && unit == PNG_RESOLUTION_METER && rx > 0) {
                r->resX = fixedDpi(rx * 0.0254);
                r->resY = fixedDpi((ry ? ry : rx) * 0.0254);
            } else {
                r->resX = r->resY = kDpi72Fixed;
            }
            png_charp name = nullptr;
            int compression = 0;
            png_bytep profile = nullptr;
            png_uint_32 profileLen = 0;
            if (png_get_iCCP(rd.png, rd.info, &name, &compression, &profile, &profileLen))
                storeIcc(r, profile, profileLen);
            png_bytep exif = nullptr;
            png_uint_32 exifLen = 0;
            if (png_get_eXIf_1(rd.png, rd.info, &exifLen, &exif) && exif)
                storeExif(r, exif, exifLen);
            // With an inactive Delivery the metadata alone is a success. Otherwise the status goes
            // back to kFormatNotRead until the last row is through, so a decode that stops early
            // is not reported as done.
            status = 1;
            out.emplace(r, w, h);
            if (out->active()) {
                status = kFormatNotRead;
                png_set_expand(rd.png);          // palette, low gray depths, tRNS
                // Samples below 8 bits get a byte each, which the row size check below counts on.
                png_set_packing(rd.png);
                if (depth == 16)
                    png_set_swap(rd.png);        // native order on this little-endian machine
                const int passes = png_set_interlace_handling(rd.png);
                // Must follow the transformations above: the channels, row size and depth asked
                // for next then describe the converted rows, not those in the file.
                png_read_update_info(rd.png, rd.info);
                const int ch = png_get_channels(rd.png, rd.info);
                const size_t rowBytes = png_get_rowbytes(rd.png, rd.info);
                const bool s16 = png_get_bit_depth(rd.png, rd.info) == 16;
                // The converted row must match the buffer layout exactly, for example 100 RGBA
                // pixels at 16 bits are 100 * 4 * 2 = 800 bytes.
                if (ch >= 1 && ch <= 4 && rowBytes == size_t(w) * size_t(ch) * (s16 ? 2 : 1)) {
                    bool ok = true;
                    if (passes == 1) {
                        row.resize(rowBytes);
                        for (int y = 0; y < h && ok; ++y) {
                            png_read_row(rd.png, row.data(), nullptr);
                            ok = out->row(y, row.data(), ch, s16);
                            if (y % 64 == 0)
                                progress(r, y, h);
                        }
                    } else if (rowBytes * size_t(h) <= kMaxInterlacedBytes) {
                        // Later passes fill in pixels of earlier rows, so no row is final before
                        // the last pass and delivery has to wait for the whole image.
                        whole.resize(rowBytes * size_t(h));
                        rows.resize(size_t(h));
                        for (int y = 0; y < h; ++y)
                            rows[size_t(y)] = whole.data() + size_t(y) * rowBytes;
                        png_read_image(rd.png, rows.data());
                        for (int y = 0; y < h && ok; ++y)
                            ok = out->row(y, rows[size_t(y)], ch, s16);
                    } else {
                        ok = false;
                    }
                    // Reading on to IEND can still raise a libpng error; the jump then ends in the
                    // branch that answers kFormatNotRead, although the rows were delivered.
                    if (ok && out->complete()) {
                        png_read_end(rd.png, nullptr);
                        status = 1;
                    }
                }
            }
        } else if (w >= 1 && h >= 1) {
            r->width = w;
            r->height = h;
            status = kFormatTooLarge;
        }
    } else {
        status = kFormatNotRead;
    }
    std::fclose(f);
    return status;
}

} // namespace

uint32_t pngRead(_FormatRecord* r) { return read(r, false); }
uint32_t pngReadXmp(_FormatRecord* r) { return read(r, true); }

// Needs a file name, allowed sides and a source line procedure, and checks them before the target
// is opened. The ok handed to closeAndCommit is true only once IEND has been written too.
bool pngWrite(_FormatRecord* r)
{
    const int w = r->width, h = r->height;
    if (!r->fileName || !*r->fileName || !sideOk(w, h) || !r->sourceLine)
        return false;
    ReplacingTarget out(r->fileName);
    FILE* f = openFresh(out);
    if (!f)
        return false;
    const bool s16 = r->sixteenBit != 0;
    SourceRows rows(r, r->sourceLine, r->sourceContext, r->sourceRelease, w, s16, true);
    std::vector<uint8_t> exifCopy;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), s16 ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_set_compression_level(png, 6);
        const double dpi = dpiOf(r->resX);
        // Dots per inch become pixels per metre, rounded: 300 / 0.0254 + 0.5 is 11811.52, stored
        // as 11811.
        png_set_pHYs(png, info, png_uint_32(dpi / 0.0254 + 0.5), png_uint_32(dpiOf(r->resY) / 0.0254 + 0.5),
                     PNG_RESOLUTION_METER);
        const unsigned char* icc;
        size_t iccSize;
        // An RGB file takes only an RGB profile (bytes 16-19 of the header);
        // libpng stops the whole write at a gray or CMYK one.
        if (iccToWrite(r, &icc, &iccSize) && iccSize >= 20 && std::memcmp(icc + 16, "RGB ", 4) == 0)
            png_set_iCCP(png, info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, icc, png_uint_32(iccSize));
        const unsigned char* exif;
        size_t exifSize;
        if (exifToWrite(r, &exif, &exifSize)) {
            exifCopy = exifForOutput(exif, exifSize, w, h);
            png_set_eXIf_1(png, info, png_uint_32(exifCopy.size()), exifCopy.data());
        }
        png_text text{};
        if (const char* xmp = xmpToWrite(r)) {
            text.compression = PNG_ITXT_COMPRESSION_NONE;
            // libpng's struct has non-const pointers, but png_set_text copies the strings.
            text.key = const_cast<char*>(kXmpKey);
            text.text = const_cast<char*>(xmp);
            text.itxt_length = std::strlen(xmp);
            text.lang = const_cast<char*>("");
            text.lang_key = const_cast<char*>("");
            png_set_text(png, info, &text, 1);
        }
        // Writes what was set above into f, so it must come before the first of our own IDAT
        // chunks.
        png_write_info(png, info);
        // The rows go out through our own chunks, deflated on several
        // threads; nothing below calls libpng, so no jump can cross them.
        // IEND is ours too: png_write_end would give eXIf a second time.
        // Level 4: a quarter of level 6's time on photographs, files about
        // 2 % larger (lazy matching is what level 5 and up add).
        ok = writePngIdat(
                 w, h, s16, 4, [&rows](int y) { return rows.rgba(y); },
                 [r, h](int y) {
                     if (y % 64 == 0)
                         progress(r, y, h);
                 },
                 [f](const unsigned char* data, size_t size) { return writeChunk(f, "IDAT", data, size); },
                 stripWorkers()) &&
             writeChunk(f, "IEND", nullptr, 0);
    }
    // Also reached after a jump and when creation failed; libpng accepts the null pointers.
    png_destroy_write_struct(&png, &info);
    return closeAndCommit(f, out, ok);
}

} // namespace orx::fmt
