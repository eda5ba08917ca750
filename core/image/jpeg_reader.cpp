// JPEG reading of BmpIO: size query and decoding into 8-bit working images,
// with the ICC profile gathered from APP2 markers while the header is read.
// Every libjpeg call runs under an error manager that longjmps back to the
// function that created the decompressor (during the header read, to the
// reader that holds the global section), which releases everything it holds.

#include "core/image/bmp_io.h"

#include "core/image/alloc.h"
#include "core/image/detail/jpeg_decode.h"
#include "core/image/section_lock.h"
#include "core/image/thread_pool.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace orx {

namespace {

constexpr int kMaxIccChunks = 256;
// Progressive files may repeat scans without end; no sound file needs this many.
constexpr int kMaxScans = 1000;

struct IccGather {
    unsigned char* chunk[kMaxIccChunks] = {};
    uint32_t length[kMaxIccChunks] = {};
    int declared = 0;     // chunk count named by the first chunk
    bool broken = false;  // inconsistent numbering met
    bool any = false;     // at least one ICC chunk met
    bool headerDone = false;
    unsigned char* scratch = nullptr; // payload of the marker being read

    void release()
    {
        for (int i = 0; i < kMaxIccChunks; ++i) {
            tfree(chunk[i]);
            chunk[i] = nullptr;
        }
        pfree(scratch);
        scratch = nullptr;
    }
};

struct JpegContext {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    IccGather icc;
    bool created = false;
};

JpegContext* contextOf(j_common_ptr cinfo) { return static_cast<JpegContext*>(cinfo->client_data); }

void writeMessage(const char* text)
{
    if (BmpIO::debugOut)
        BmpIO::debugOut(text);
    else
        std::fprintf(stderr, "%s\n", text);
}

void outputMessage(j_common_ptr cinfo)
{
    char buffer[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, buffer);
    writeMessage(buffer);
}

// Warnings that mean pixels are missing or wrong end the read like errors;
// harmless ones (extraneous bytes, odd markers) are only counted.
void emitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    const int code = cinfo->err->msg_code;
    cinfo->err->num_warnings++;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_MUST_RESYNC)
        BmpIO::my_error_exit(cinfo);
}

void limitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > kMaxScans)
            ERREXIT(cinfo, JERR_BAD_PROGRESSION);
    }
}

// Creates the decompressor over f with the handlers above. Must be followed by
// setjmp(ctx->jump) before the next libjpeg call.
void setUp(JpegContext* ctx)
{
    ctx->cinfo.err = jpeg_std_error(&ctx->err);
    ctx->err.error_exit = BmpIO::my_error_exit;
    ctx->err.output_message = outputMessage;
    ctx->err.emit_message = emitMessage;
    ctx->cinfo.client_data = ctx;
}

void tearDown(JpegContext* ctx)
{
    if (ctx->created)
        jpeg_destroy_decompress(&ctx->cinfo);
    ctx->icc.release();
    delete ctx;
}

// Joins a complete chunk sequence 1..declared in sequence order (the order
// jpeg_read_icc_profile uses). Null with length 0 when there is none or it is
// damaged.
unsigned char* joinProfile(IccGather& g, int32_t* length)
{
    *length = 0;
    if (!g.any)
        return nullptr;
    bool complete = !g.broken && g.declared > 0;
    uint64_t total = 0;
    for (int s = 1; complete && s <= g.declared; ++s) {
        if (!g.chunk[s])
            complete = false;
        total += g.length[s];
    }
    if (!complete || total == 0 || total > INT32_MAX) {
        writeMessage("JPEG: damaged ICC profile chunk sequence, profile ignored");
        return nullptr;
    }
    unsigned char* p = talloc(static_cast<uint32_t>(total));
    uint32_t at = 0;
    for (int s = 1; s <= g.declared; ++s) {
        std::memcpy(p + at, g.chunk[s], g.length[s]);
        at += g.length[s];
    }
    *length = static_cast<int32_t>(total);
    return p;
}

// Reads the header under the global section, with owner published as
// callback_img for the ICC marker processor. A libjpeg error jumps back to a
// point inside this scope, so the section is left and callback_img cleared
// on every way out, an exception from the marker processor included. False
// when libjpeg reported an error.
bool readHeaderLocked(JpegContext* ctx, BaseImage* owner, bool icc)
{
    SectionLock lock(FuncThread::cs);
    struct Published {
        explicit Published(BaseImage* image) { callback_img = image; }
        ~Published() { callback_img = nullptr; }
    } published(icc ? owner : nullptr);
    jmp_buf outer;
    std::memcpy(&outer, &ctx->jump, sizeof(jmp_buf));
    volatile bool ok = false;
    if (setjmp(ctx->jump) == 0) {
        if (icc)
            jpeg_set_marker_processor(&ctx->cinfo, JPEG_APP0 + 2, BmpIO::ReadICCCallback);
        jpeg_read_header(&ctx->cinfo, TRUE);
        ctx->icc.headerDone = true; // later APP2 markers (between scans) are skipped
        ok = true;
    }
    std::memcpy(&ctx->jump, &outer, sizeof(jmp_buf));
    return ok;
}

} // namespace

void BmpIO::my_error_exit(jpeg_common_struct* cinfo)
{
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(contextOf(cinfo)->jump, 1);
}

void BmpIO::cmyk2rgb(int c, int m, int y, int k, int* out1, int* out2, int* out3)
{
    auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
    *out1 = clamp(y * k / 255);
    *out2 = clamp(m * k / 255);
    *out3 = clamp(c * k / 255);
}

int BmpIO::ReadICCCallback(jpeg_decompress_struct* cinfo)
{
    JpegContext* ctx = contextOf(reinterpret_cast<j_common_ptr>(cinfo));
    jpeg_source_mgr* src = cinfo->src;
    const JOCTET* next = src->next_input_byte;
    size_t left = src->bytes_in_buffer;
    auto store = [&] {
        src->next_input_byte = next;
        src->bytes_in_buffer = left;
    };
    auto byte = [&](unsigned& out) {
        if (left == 0) {
            if (!(*src->fill_input_buffer)(cinfo))
                return false;
            next = src->next_input_byte;
            left = src->bytes_in_buffer;
        }
        out = *next++;
        --left;
        return true;
    };

    unsigned hi = 0, lo = 0;
    if (!byte(hi) || !byte(lo)) {
        store();
        return TRUE;
    }
    const long L = static_cast<long>((hi << 8) | lo); // counts its own two bytes
    if (L < 16 || !ctx || ctx->icc.headerDone) {
        store();
        if (L > 2)
            (*src->skip_input_data)(cinfo, L - 2);
        return TRUE;
    }
    IccGather& g = ctx->icc;
    const size_t n = static_cast<size_t>(L - 2);
    g.scratch = palloc(static_cast<int>(n));
    size_t got = 0;
    while (got < n) {
        if (left == 0) {
            if (!(*src->fill_input_buffer)(cinfo))
                break;
            next = src->next_input_byte;
            left = src->bytes_in_buffer;
            continue;
        }
        const size_t take = left < n - got ? left : n - got;
        std::memcpy(g.scratch + got, next, take);
        next += take;
        left -= take;
        got += take;
    }
    if (got == n && std::memcmp(g.scratch, "ICC_PROFILE\0", 12) == 0) {
        const int seq = g.scratch[12];
        const int count = g.scratch[13];
        g.any = true;
        if (count == 0 || seq == 0 || seq > count || (g.declared != 0 && count != g.declared) || g.chunk[seq]) {
            g.broken = true;
        } else {
            g.declared = count;
            g.length[seq] = static_cast<uint32_t>(n - 14);
            if (g.length[seq] > 0) {
                g.chunk[seq] = talloc(g.length[seq]);
                std::memcpy(g.chunk[seq], g.scratch + 14, g.length[seq]);
            } else {
                g.chunk[seq] = talloc(1); // present, but empty
            }
        }
    }
    pfree(g.scratch);
    g.scratch = nullptr;
    store();
    return TRUE;
}

namespace detail {

bool decodeJpeg(tbaseImageData* img, BaseImage* owner, FILE* f, unsigned char** icc, int32_t* iccLength, int* w,
                int* h)
{
    if (!f)
        return false;
    const bool sizeOnly = img == nullptr;
    if (!sizeOnly && (img->bytesPerPixel != 4 || !img->hasStorage()))
        return false;

    JpegContext* const ctx = new JpegContext();
    setUp(ctx);
    if (setjmp(ctx->jump)) {
        tearDown(ctx);
        return false;
    }
    jpeg_create_decompress(&ctx->cinfo);
    ctx->created = true;
    jpeg_decompress_struct& cinfo = ctx->cinfo;
    cinfo.client_data = ctx;
    ctx->progress.progress_monitor = limitScans;
    cinfo.progress = &ctx->progress;
    jpeg_stdio_src(&cinfo, f);

    bool headerRead;
    try {
        headerRead = readHeaderLocked(ctx, owner, icc != nullptr);
    } catch (...) {
        tearDown(ctx);
        throw;
    }
    if (!headerRead) {
        tearDown(ctx);
        return false;
    }

    // A size no photograph has is refused from the header, before anything
    // is decoded (a few hundred bytes can claim 65,500 x 65,500 pixels).
    if (uint64_t(cinfo.image_width) * cinfo.image_height > BmpIO::kMaxJpegPixels) {
        tearDown(ctx);
        return false;
    }
    if (sizeOnly) {
        if (w)
            *w = static_cast<int>(cinfo.image_width);
        if (h)
            *h = static_cast<int>(cinfo.image_height);
        tearDown(ctx);
        return true;
    }
    if (icc) {
        int32_t length = 0;
        unsigned char* profile;
        try {
            profile = joinProfile(ctx->icc, &length);
        } catch (...) {
            tearDown(ctx);
            throw;
        }
        if (profile) {
            tfree(*icc);
            *icc = profile;
            if (iccLength)
                *iccLength = length;
        }
    }

    jpeg_calc_output_dimensions(&cinfo);
    const int comps = cinfo.out_color_components;
    // Checked before decompression starts, so a hostile header never makes
    // the library allocate for a size that is not wanted.
    if (cinfo.output_width != static_cast<JDIMENSION>(img->width) ||
        cinfo.output_height != static_cast<JDIMENSION>(img->height) || (comps != 1 && comps != 3 && comps != 4)) {
        tearDown(ctx);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY line = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                 cinfo.output_width * comps, 1);
    const int width = img->width;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y = static_cast<int>(cinfo.output_scanline);
        if (jpeg_read_scanlines(&cinfo, line, 1) != 1) {
            tearDown(ctx);
            return false;
        }
        const JSAMPLE* s = line[0];
        unsigned char* d = img->rows[y];
        if (comps == 1) {
            for (int x = 0; x < width; ++x, d += 4) {
                d[0] = d[1] = d[2] = s[x];
                d[3] = 0;
            }
        } else if (comps == 3) {
            for (int x = 0; x < width; ++x, s += 3, d += 4) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
                d[3] = 0;
            }
        } else {
            for (int x = 0; x < width; ++x, s += 4, d += 4) {
                int b, g, r;
                BmpIO::cmyk2rgb(s[0], s[1], s[2], s[3], &b, &g, &r);
                d[0] = static_cast<unsigned char>(b);
                d[1] = static_cast<unsigned char>(g);
                d[2] = static_cast<unsigned char>(r);
                d[3] = 0;
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    tearDown(ctx);
    return true;
}

} // namespace detail

bool BmpIO::getJPGSizeStream(FILE* f, int* w, int* h) { return detail::decodeJpeg(nullptr, nullptr, f, nullptr, nullptr, w, h); }

bool BmpIO::readJPGStream(tbaseImageData* img, FILE* f, unsigned char** icc, int32_t* iccLength)
{
    if (!img)
        return false;
    return detail::decodeJpeg(img, nullptr, f, icc, iccLength, nullptr, nullptr);
}

bool BmpIO::getJPGSize(const char* path, int* w, int* h)
{
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    const bool ok = getJPGSizeStream(f, w, h);
    std::fclose(f);
    return ok;
}

} // namespace orx
