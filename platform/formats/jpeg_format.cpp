// JPEG through libjpeg-turbo. Every libjpeg call runs under an error manager
// that jumps back here instead of ending the process; a truncated file, a
// decoder asking for more than the memory limit or a progressive file with
// an absurd number of scans fails cleanly. EXIF sits in APP1 ("Exif\0\0"),
// XMP in APP1 (the XMP namespace header), the ICC profile in APP2 chunks.

#include "platform/formats/detail/common.h"
#include "platform/formats/detail/exif.h"
#include "platform/formats/detail/formats.h"

#include <csetjmp>
#include <optional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace orx::fmt {
namespace {

// The shift makes this 805306368 bytes, which still fits a 32-bit long. startDecoder hands it to
// libjpeg's memory manager, so it bounds what the library allocates for one decode, not the row
// buffers made here.
constexpr long kMaxDecoderMemory = 768L << 20;
constexpr int kMaxScans = 1000;
constexpr int kQuality = 90;
// The array form matters: sizeof then counts the characters and the closing NUL, 29 bytes in all.
// With a pointer, kXmpHeaderSize would be the size of the pointer.
const char kXmpHeader[] = "http://ns.adobe.com/xap/1.0/"; // followed by its NUL
constexpr size_t kXmpHeaderSize = sizeof kXmpHeader;       // includes the NUL

// pub must stay the first member: libjpeg only knows the jpeg_error_mgr, and the callbacks cast
// that pointer back to reach jump and truncated.
struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    bool truncated;
};

// libjpeg requires that error_exit does not return. The jump lands in the setjmp of the function
// that owns the codec, so that setjmp must have run, and its function must still be active, before
// a library call can fail.
void onError(j_common_ptr c)
{
    longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
}

void onMessage(j_common_ptr c, int level)
{
    // Warnings are not printed; a file that ends early counts as damaged.
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    // libjpeg passes a negative level for warnings. At an early end of data it only warns,
    // supplies an end marker of its own and goes on with made-up pixels, so this flag is how the
    // callers learn that rows are not real.
    if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF)
        e->truncated = true;
}

// libjpeg calls this regularly while it works, also while it absorbs the scans of a progressive
// file inside jpeg_start_decompress, where no loop of this code could step in.
void onProgress(j_common_ptr c)
{
    if (c->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(c);
        if (d->input_scan_number > kMaxScans)
            ERREXIT(c, JERR_NOT_COMPILED); // any error code: the error manager jumps back
    }
}

// jpeg_std_error fills in the whole callback table, so it comes first and the two replacements
// after it. The caller still has to point info.err at pub before it creates the codec.
void initErrors(ErrorManager& err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onError;
    err.pub.emit_message = onMessage;
    err.truncated = false;
}

// Needs three readable bytes, so an empty or shorter file counts as not JPEG. The rewind lets
// libjpeg read the same handle from the start-of-image marker again.
bool isJpeg(FILE* f)
{
    unsigned char h[3] = {};
    const bool ok = std::fread(h, 1, 3, f) == 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF;
    std::rewind(f);
    return ok;
}

// info holds pointers to err and prog of the same object, so a Decoder must stay where it was
// created and not be copied or moved while in use.
struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager err;
    jpeg_progress_mgr prog;
    FILE* file = nullptr;
};

// Creates the decompressor and reads the header with the APP1/APP2 markers
// kept. Must be called inside the caller's setjmp frame.
void startDecoder(Decoder& d)
{
    // Creation clears the struct except for the err pointer, so the memory limit, the progress
    // hook and the marker requests can only be set after it. The marker requests must also precede
    // jpeg_read_header, which is what collects the markers; 0xFFFF is above the longest possible
    // marker, so none is cut.
    jpeg_create_decompress(&d.info);
    d.info.mem->max_memory_to_use = kMaxDecoderMemory;
    d.prog.progress_monitor = onProgress;
    d.info.progress = &d.prog;
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.info, JPEG_APP0 + 2, 0xFFFF);
}

// Works on the marker list that jpeg_read_header left in the decoder, so it needs the APP1 and
// APP2 requests of startDecoder. XMP also sits in APP1 and is passed over here because its prefix
// differs; jpegReadXmp fetches it.
void storeMetadata(_FormatRecord* r, Decoder& d)
{
    for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            storeExif(r, m->data + 6, m->data_length - 6);
    }
    // The library joins the APP2 chunks into one block from malloc that belongs to the caller,
    // hence the free. Without an iccData field to fill, the join is skipped.
    JOCTET* icc = nullptr;
    unsigned int iccSize = 0;
    if (r->iccData && jpeg_read_icc_profile(&d.info, &icc, &iccSize)) {
        storeIcc(r, icc, iccSize);
        std::free(icc);
    }
}

// With pixels false, or when the Delivery is not active, this stops after the header: size,
// resolution and metadata are set and the status is 1. Otherwise 1 is returned only once the whole
// picture has been delivered.
uint32_t decode(_FormatRecord* r, bool pixels)
{
    FILE* f = r->fileName ? std::fopen(r->fileName, "rb") : nullptr;
    if (!f)
        return kFormatNotRead;
    if (!isJpeg(f)) {
        std::fclose(f);
        return kFormatRejected;
    }
    Decoder d;
    d.file = f;
    initErrors(d.err);
    d.info.err = &d.err.pub;
    std::vector<uint8_t> row;
    std::vector<uint8_t> rgb;
    std::optional<Delivery> out; // lives outside the jump frame: a jump must not skip its destructor
    // volatile because it changes after setjmp and is read after a possible jump; an ordinary
    // local would have an indeterminate value then.
    volatile uint32_t status = kFormatNotRead;
    if (setjmp(d.err.jump) == 0) {
        startDecoder(d);
        jpeg_stdio_src(&d.info, f);
        jpeg_read_header(&d.info, TRUE);
        const int w = int(d.info.image_width), h = int(d.info.image_height);
        if (jpegSizeOk(w, h)) {
            r->width = w;
            r->height = h;
            r->bitDepth = 0;
            // Unit 1 is dots per inch, unit 2 dots per centimetre: 118 per cm becomes 118 * 2.54 =
            // 299.72 dpi. A zero vertical density takes the horizontal one, and a file with no
            // usable JFIF density gets 72.
            if (d.info.saw_JFIF_marker && d.info.density_unit == 1 && d.info.X_density > 0) {
                r->resX = fixedDpi(d.info.X_density);
                r->resY = fixedDpi(d.info.Y_density ? d.info.Y_density : d.info.X_density);
            } else if (d.info.saw_JFIF_marker && d.info.density_unit == 2 && d.info.X_density > 0) {
                r->resX = fixedDpi(d.info.X_density * 2.54);
                r->resY = fixedDpi((d.info.Y_density ? d.info.Y_density : d.info.X_density) * 2.54);
            } else {
                r->resX = r->resY = kDpi72Fixed;
            }
            storeMetadata(r, d);
            status = 1;
            out.emplace(r, w, h);
            if (pixels && out->active()) {
                // The header alone had earned a 1; from here on the pixels must succeed too, so
                // the status goes back until the last check.
                status = kFormatNotRead;
                // Decode at a reduced scale when the host wants a small picture.
                const int wantW = r->size054 > 0 ? r->size054 : w, wantH = r->size06c > 0 ? r->size06c : h;
                unsigned denom = 1;
                // Doubles the divisor while the next size, rounded up as libjpeg does, still
                // covers the wanted one on both sides. For 4000 x 3000 with 1000 x 700 wanted: 2
                // gives 2000 x 1500, 4 gives 1000 x 750, 8 would give 500 x 375, so it stops at 4.
                // The decoded picture may thus be larger than wanted, but not smaller.
                while (denom < 8 && (w + int(denom * 2) - 1) / int(denom * 2) >= wantW &&
                       (h + int(denom * 2) - 1) / int(denom * 2) >= wantH)
                    denom *= 2;
                d.info.scale_num = 1;
                d.info.scale_denom = denom;
                const J_COLOR_SPACE in = d.info.jpeg_color_space;
                const bool cmyk = in == JCS_CMYK || in == JCS_YCCK;
                // libjpeg turns YCCK into CMYK but has no step from CMYK to RGB, so four-channel
                // files come out as CMYK and the row loop below converts them.
                d.info.out_color_space = cmyk ? JCS_CMYK : d.info.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
                // A colour file at its own size in 8 bits decodes straight
                // into the host's rows, in its B, G, R order (the same values
                // as through an RGB row).
                const bool direct = d.info.out_color_space == JCS_RGB && d.info.num_components == 3 && denom == 1 &&
                                    wantW == w && wantH == h && r->sixteenBit == 0;
                if (direct)
                    d.info.out_color_space = JCS_EXT_BGRX;
                jpeg_start_decompress(&d.info);
                // The output size and channel count are settled by jpeg_start_decompress, so the
                // buffers and the second Delivery, which replaces the full-size one, are made
                // after it.
                const int ow = int(d.info.output_width), oh = int(d.info.output_height);
                const int ch = d.info.output_components;
                row.resize(size_t(ow) * size_t(ch));
                rgb.resize(size_t(ow) * 3);
                out.emplace(r, ow, oh);
                bool ok = true;
                while (direct && ok && d.info.output_scanline < d.info.output_height) {
                    const int y = int(d.info.output_scanline);
                    unsigned char* dst = out->directRow(y);
                    if (!dst) {
                        ok = false;
                        break;
                    }
                    JSAMPROW rows[1] = {dst};
                    if (jpeg_read_scanlines(&d.info, rows, 1) != 1)
                        break;
                    // The flag is tested after every row, so a row filled in past the end of the
                    // data is not finished as a real one.
                    if (d.err.truncated)
                        ok = false;
                    else
                        out->finishRow(y, dst);
                    if (y % 64 == 0)
                        progress(r, y, oh);
                }
                while (!direct && ok && d.info.output_scanline < d.info.output_height) {
                    JSAMPROW rows[1] = {row.data()};
                    const int y = int(d.info.output_scanline);
                    if (jpeg_read_scanlines(&d.info, rows, 1) != 1)
                        break;
                    if (d.err.truncated)
                        ok = false;
                    else if (ch == 4) {
                        // Adobe writes CMYK inverted.
                        const bool inverted = d.info.saw_Adobe_marker;
                        for (int x = 0; x < ow; ++x) {
                            const uint8_t* p = &row[size_t(x) * 4];
                            // Brings both conventions to the same form, 255 meaning no ink, then
                            // multiplies by black. An inverted 200 with black 128 gives 200 * 128
                            // / 255 = 100; the plain form stores 55 and 127 for that pixel and
                            // gives 100 too.
                            const unsigned k = inverted ? p[3] : 255u - p[3];
                            for (int c = 0; c < 3; ++c) {
                                const unsigned v = inverted ? p[c] : 255u - p[c];
                                rgb[size_t(x) * 3 + size_t(c)] = uint8_t(v * k / 255);
                            }
                        }
                        ok = out->row(y, rgb.data(), 3, false);
                    } else {
                        ok = out->row(y, row.data(), ch, false);
                    }
                    if (y % 64 == 0)
                        progress(r, y, oh);
                }
                // jpeg_finish_decompress reads on to the end marker and can itself run out of
                // data, so truncated is looked at once more after it.
                if (ok && !d.err.truncated && out->complete()) {
                    jpeg_finish_decompress(&d.info);
                    status = d.err.truncated ? kFormatNotRead : 1;
                }
            }
        } else if (w >= 1 && h >= 1) {
            // The size goes to the host, which tells the user why.
            r->width = w;
            r->height = h;
            status = kFormatTooLarge;
        }
    } else {
        status = kFormatNotRead;
    }
    jpeg_destroy_decompress(&d.info);
    std::fclose(f);
    return status;
}

void onDestError(j_common_ptr c) { onError(c); }

struct Encoder {
    jpeg_compress_struct info;
    ErrorManager err;
};

// The input format has to be set before jpeg_set_defaults, which derives the file's colour space
// from it. Quality and density come after, since the defaults would overwrite them. The density is
// rounded to a whole number, 299.72 to 300, and a value outside 0 to 65535 becomes 72.
void setupEncoder(Encoder& e, int w, int h, double dpi)
{
    e.info.image_width = JDIMENSION(w);
    e.info.image_height = JDIMENSION(h);
    e.info.input_components = 4;
    e.info.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, kQuality, TRUE);
    e.info.density_unit = 1;
    e.info.X_density = e.info.Y_density = UINT16(dpi > 0 && dpi < 65535 ? dpi + 0.5 : 72);
}

} // namespace

uint32_t jpegRead(_FormatRecord* r) { return decode(r, true); }

// Reads the header only, no pixels. The first XMP marker with something after its prefix decides
// the result; without one the status stays kFormatNotRead.
uint32_t jpegReadXmp(_FormatRecord* r)
{
    FILE* f = r->fileName ? std::fopen(r->fileName, "rb") : nullptr;
    if (!f)
        return kFormatNotRead;
    if (!isJpeg(f)) {
        std::fclose(f);
        return kFormatRejected;
    }
    Decoder d;
    initErrors(d.err);
    d.info.err = &d.err.pub;
    volatile uint32_t status = kFormatNotRead;
    if (setjmp(d.err.jump) == 0) {
        startDecoder(d);
        jpeg_stdio_src(&d.info, f);
        jpeg_read_header(&d.info, TRUE);
        for (jpeg_saved_marker_ptr m = d.info.marker_list; m; m = m->next) {
            if (m->marker == JPEG_APP0 + 1 && m->data_length > kXmpHeaderSize &&
                std::memcmp(m->data, kXmpHeader, kXmpHeaderSize) == 0) {
                status = copyXmp(r, reinterpret_cast<const char*>(m->data + kXmpHeaderSize),
                                 m->data_length - kXmpHeaderSize);
                break;
            }
        }
    }
    jpeg_destroy_decompress(&d.info);
    std::fclose(f);
    return status;
}

// ok turns true only after jpeg_finish_compress, so a library error or a missing row reaches
// closeAndCommit as a failure. 65500 is the longest side libjpeg accepts.
bool jpegWrite(_FormatRecord* r)
{
    const int w = r->width, h = r->height;
    if (!r->fileName || !*r->fileName || !sideOk(w, h, 65500) || !r->sourceLine)
        return false;
    ReplacingTarget out(r->fileName);
    FILE* f = openFresh(out);
    if (!f)
        return false;
    const bool s16 = r->sixteenBit != 0;
    SourceRows rows(r, r->sourceLine, r->sourceContext, r->sourceRelease, w, s16, true);
    std::vector<uint8_t> line(size_t(w) * 4);
    std::vector<uint8_t> app;
    Encoder e;
    initErrors(e.err);
    e.info.err = &e.err.pub;
    e.err.pub.error_exit = onDestError;
    volatile bool ok = false;
    if (setjmp(e.err.jump) == 0) {
        jpeg_create_compress(&e.info);
        jpeg_stdio_dest(&e.info, f);
        setupEncoder(e, w, h, dpiOf(r->resX));
        jpeg_start_compress(&e.info, TRUE);
        const unsigned char* exif;
        size_t exifSize;
        // A marker's 16-bit length counts its own two bytes, leaving 65533 for data. EXIF over
        // 65527 bytes, or XMP over 65504 after its 29-byte prefix, is left out and the save goes
        // on. Markers must be written between jpeg_start_compress and the first row.
        if (exifToWrite(r, &exif, &exifSize) && exifSize + 6 <= 65533) {
            // The panorama's own size, and no thumbnail of the first photograph.
            const std::vector<uint8_t> fitted = exifForOutput(exif, exifSize, w, h);
            app.assign({'E', 'x', 'i', 'f', 0, 0});
            app.insert(app.end(), fitted.begin(), fitted.end());
            jpeg_write_marker(&e.info, JPEG_APP0 + 1, app.data(), unsigned(app.size()));
        }
        if (const char* xmp = xmpToWrite(r)) {
            const size_t n = std::strlen(xmp);
            if (n + kXmpHeaderSize <= 65533) {
                app.assign(kXmpHeader, kXmpHeader + kXmpHeaderSize);
                app.insert(app.end(), xmp, xmp + n);
                jpeg_write_marker(&e.info, JPEG_APP0 + 1, app.data(), unsigned(app.size()));
            }
        }
        const unsigned char* icc;
        size_t iccSize;
        // The library splits the profile over as many APP2 markers as it needs, so no size limit
        // is tested here.
        if (iccToWrite(r, &icc, &iccSize))
            jpeg_write_icc_profile(&e.info, icc, unsigned(iccSize));
        bool rowsOk = true;
        while (e.info.next_scanline < e.info.image_height) {
            const int y = int(e.info.next_scanline);
            const unsigned char* src = rows.bgrt(y);
            // Leaving the loop early must also skip jpeg_finish_compress, which raises an error
            // when rows are still missing.
            if (!src) {
                rowsOk = false;
                break;
            }
            if (s16) {
                const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
                // Keeps the high byte of each 16-bit sample: 0xABCD becomes 0xAB. line.size()
                // counts samples, four a pixel, for both depths.
                for (size_t i = 0; i < line.size(); ++i)
                    line[i] = uint8_t(s[i] >> 8);
            } else {
                std::memcpy(line.data(), src, line.size());
            }
            JSAMPROW p[1] = {line.data()};
            jpeg_write_scanlines(&e.info, p, 1);
            if (y % 64 == 0)
                progress(r, y, h);
        }
        if (rowsOk) {
            jpeg_finish_compress(&e.info);
            ok = true;
        }
    }
    jpeg_destroy_compress(&e.info);
    return closeAndCommit(f, out, ok);
}

// Takes width, height and tightly packed four-byte pixels from size054, size06c and data058. On
// success data058 and size054 are reused for the JPEG and its byte count, so the caller must keep
// its own pointer to the pixels.
uint32_t jpegToMemory(_FormatRecord* r)
{
    const int w = r->size054, h = r->size06c;
    unsigned char* pixels = r->data058;
    if (!pixels || !sideOk(w, h, 65500))
        return 0;
    Encoder e;
    initErrors(e.err);
    e.info.err = &e.err.pub;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    volatile uint32_t status = 0;
    if (setjmp(e.err.jump) == 0) {
        jpeg_create_compress(&e.info);
        // Starting from a null pointer and size 0 makes the library allocate the buffer itself and
        // enlarge it as needed; outSize holds the final length only after jpeg_finish_compress.
        jpeg_mem_dest(&e.info, &out, &outSize);
        setupEncoder(e, w, h, 72);
        jpeg_start_compress(&e.info, TRUE);
        while (e.info.next_scanline < e.info.image_height) {
            JSAMPROW p[1] = {pixels + size_t(e.info.next_scanline) * size_t(w) * 4};
            jpeg_write_scanlines(&e.info, p, 1);
        }
        jpeg_finish_compress(&e.info);
        status = outSize > 0 && outSize < 0x7FFFFFFF ? 1 : 0;
    }
    jpeg_destroy_compress(&e.info);
    if (!status) {
        std::free(out);
        return 0;
    }
    r->data058 = out;
    r->size054 = int32_t(outSize);
    return 1;
}

// Meant for the block jpegToMemory left in data058, which comes from malloc. Clearing the pointer
// makes a second call harmless, as free ignores null.
void jpegFreeMemory(_FormatRecord* r)
{
    std::free(r->data058);
    r->data058 = nullptr;
}

// size054 is the byte count of inputData on entry and the picture's width on success; on failure
// both size fields keep their values, though outBuf may already hold some rows.
uint32_t jpegDecodeThumbnail(_FormatRecord* r)
{
    // The host's buffer holds at most 280 x 56 four-byte pixels.
    constexpr size_t kBufferBytes = 280 * 56 * 4;
    const unsigned char* in = r->inputData;
    const int size = r->size054;
    unsigned char* outBuf = r->data058;
    if (!in || size <= 4 || !outBuf)
        return 0;
    Decoder d;
    initErrors(d.err);
    d.info.err = &d.err.pub;
    volatile uint32_t status = 0;
    if (setjmp(d.err.jump) == 0) {
        startDecoder(d);
        jpeg_mem_src(&d.info, in, static_cast<unsigned long>(size));
        jpeg_read_header(&d.info, TRUE);
        // Must follow jpeg_read_header, which sets a default output colour space of its own.
        d.info.out_color_space = JCS_EXT_BGRX;
        const size_t w = d.info.image_width, h = d.info.image_height;
        // Only the area is limited, to 62720 bytes, not each side: 100 x 150 needs 60000 and
        // passes, 200 x 100 needs 80000 and is refused. Rows are packed at the picture's own
        // width.
        if (w >= 1 && h >= 1 && w * h * 4 <= kBufferBytes) {
            jpeg_start_decompress(&d.info);
            while (d.info.output_scanline < d.info.output_height) {
                JSAMPROW p[1] = {outBuf + size_t(d.info.output_scanline) * w * 4};
                if (jpeg_read_scanlines(&d.info, p, 1) != 1)
                    break;
            }
            if (d.info.output_scanline == d.info.output_height && !d.err.truncated) {
                jpeg_finish_decompress(&d.info);
                // The library leaves the fourth byte of a BGRX pixel undefined, so it is given a
                // fixed value here.
                for (size_t i = 0; i < w * h; ++i)
                    outBuf[i * 4 + 3] = 0;
                r->size054 = int32_t(w);
                r->size06c = int32_t(h);
                status = 1;
            }
        }
    }
    jpeg_destroy_decompress(&d.info);
    return status;
}

} // namespace orx::fmt
