#include "platform/formats/detail/tiff_strips.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <thread>
#include <vector>

namespace orx::fmt {
namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

std::atomic<int> g_workers{0};
std::atomic<void (*)(bool)> g_probe{nullptr};

// Raw rows gathered before a batch is compressed: enough strips to keep
// every worker busy, little enough to stay out of the peak memory.
constexpr size_t kBatchBytes = size_t(8) << 20;

// The file of a scratch TIFF: its bytes are thrown away except while a
// strip is compressed, when they go to that strip's buffer.
struct Sink {
    std::vector<unsigned char>* out = nullptr;
    uint64_t pos = 0, size = 0;
};

tmsize_t sinkRead(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t sinkWrite(thandle_t h, void* data, tmsize_t n)
{
    auto* s = static_cast<Sink*>(h);
    if (s->out) {
        const auto* p = static_cast<const unsigned char*>(data);
        s->out->insert(s->out->end(), p, p + n);
    }
    s->pos += uint64_t(n);
    s->size = std::max(s->size, s->pos);
    return n;
}

toff_t sinkSeek(thandle_t h, toff_t off, int whence)
{
    auto* s = static_cast<Sink*>(h);
    s->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? s->pos + off : s->size + off;
    return s->pos;
}

int sinkClose(thandle_t) { return 0; }
toff_t sinkSize(thandle_t h) { return static_cast<Sink*>(h)->size; }
int sinkMap(thandle_t, void**, toff_t*) { return 0; }
void sinkUnmap(thandle_t, void*, toff_t) {}

// The page's fields that decide how a strip's bytes come out.
struct Layout {
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bps = 8, spp = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_RGB;
    uint16_t compression = COMPRESSION_NONE, predictor = PREDICTOR_NONE, format = SAMPLEFORMAT_UINT;
};

// A TIFF in memory with the page's layout, whose strip k compresses to the
// bytes strip k of the page gets. Each strip is written once, so libtiff
// never places one over an earlier one.
class Encoder {
public:
    explicit Encoder(const Layout& l)
    {
        TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
        if (!opts)
            return;
        TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
        tif_ = TIFFClientOpenExt("strips", "w", &sink_, sinkRead, sinkWrite, sinkSeek, sinkClose, sinkSize, sinkMap,
                                 sinkUnmap, opts);
        TIFFOpenOptionsFree(opts);
        if (!tif_)
            return;
        bool ok = TIFFSetField(tif_, TIFFTAG_IMAGEWIDTH, l.width) &&
                  TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, l.height) &&
                  TIFFSetField(tif_, TIFFTAG_BITSPERSAMPLE, l.bps) &&
                  TIFFSetField(tif_, TIFFTAG_SAMPLESPERPIXEL, l.spp) &&
                  TIFFSetField(tif_, TIFFTAG_PLANARCONFIG, l.planar) &&
                  TIFFSetField(tif_, TIFFTAG_PHOTOMETRIC, l.photometric) &&
                  TIFFSetField(tif_, TIFFTAG_SAMPLEFORMAT, l.format) &&
                  TIFFSetField(tif_, TIFFTAG_COMPRESSION, l.compression) &&
                  TIFFSetField(tif_, TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
        if (ok && l.predictor != PREDICTOR_NONE)
            ok = TIFFSetField(tif_, TIFFTAG_PREDICTOR, l.predictor);
        if (!ok) {
            TIFFCleanup(tif_);
            tif_ = nullptr;
        }
    }
    // No directory is written: only the strips' bytes were wanted.
    ~Encoder()
    {
        if (tif_)
            TIFFCleanup(tif_);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    bool encode(uint32_t strip, unsigned char* raw, size_t bytes, std::vector<unsigned char>* out)
    {
        if (!tif_)
            return false;
        out->clear();
        sink_.out = out;
        void (*probe)(bool) = g_probe.load();
        if (probe)
            probe(true);
        const bool ok = TIFFWriteEncodedStrip(tif_, strip, raw, tmsize_t(bytes)) >= 0;
        if (probe)
            probe(false);
        sink_.out = nullptr;
        return ok;
    }

private:
    Sink sink_;
    TIFF* tif_ = nullptr;
};

struct Batch {
    uint32_t first = 0, count = 0;
    std::vector<unsigned char> raw;
    std::vector<size_t> offset, bytes; // of each strip in raw
    std::vector<std::vector<unsigned char>> encoded;
};

} // namespace

int stripWorkers()
{
    const int set = g_workers.load();
    const int count = set > 0 ? set : int(std::thread::hardware_concurrency());
    return std::clamp(count, 1, 8);
}

void setStripWorkers(int count)
{
    g_workers = count;
}

void setCompressionProbe(void (*probe)(bool))
{
    g_probe = probe;
}

bool writeStrips(TIFF* tif, const std::function<const void*(int)>& row, const std::function<void(int)>& done,
                 int workers)
{
    Layout l;
    if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) != 1)
        return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (l.compression != COMPRESSION_NONE)
        TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &l.predictor);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric);
    if (l.planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tif) || l.height == 0)
        return false;
    // Other codecs may compress a whole strip differently from its rows one
    // by one (libtiff hands whole Deflate strips to another library): those
    // strips go through scanline writes here.
    if (l.compression != COMPRESSION_LZW && l.compression != COMPRESSION_NONE) {
        for (uint32_t y = 0; y < l.height; ++y) {
            const void* src = row(int(y));
            if (!src || TIFFWriteScanline(tif, const_cast<void*>(src), y, 0) < 0)
                return false;
            done(int(y));
        }
        return true;
    }
    l.rowsPerStrip = std::clamp<uint32_t>(l.rowsPerStrip, 1, l.height);
    const size_t rowBytes = size_t(TIFFScanlineSize64(tif));
    if (rowBytes == 0)
        return false;
    const uint32_t strips = (l.height + l.rowsPerStrip - 1) / l.rowsPerStrip;
    const size_t stripBytes = rowBytes * l.rowsPerStrip;
    // Two strips a worker at least, all of them when the page has fewer.
    const uint32_t perBatch = uint32_t(
        std::min<size_t>(std::max<size_t>(kBatchBytes / stripBytes, size_t(std::max(workers, 1)) * 2), strips));
    workers = std::max(1, std::min(workers, int(perBatch)));

    std::atomic<bool> failed{false};
    // Reads the rows of the batch's strips on this thread, in order.
    auto fill = [&](Batch& b, uint32_t first) {
        b.first = first;
        b.count = std::min(perBatch, strips - first);
        b.raw.resize(size_t(b.count) * stripBytes);
        b.offset.resize(b.count);
        b.bytes.resize(b.count);
        b.encoded.resize(b.count);
        const uint32_t y0 = first * l.rowsPerStrip, y1 = std::min(l.height, (first + b.count) * l.rowsPerStrip);
        for (uint32_t y = y0; y < y1; ++y) {
            const void* src = row(int(y));
            if (!src)
                return false;
            std::memcpy(b.raw.data() + size_t(y - y0) * rowBytes, src, rowBytes);
            done(int(y));
        }
        for (uint32_t k = 0; k < b.count; ++k) {
            const uint32_t top = (first + k) * l.rowsPerStrip;
            b.offset[k] = size_t(top - y0) * rowBytes;
            b.bytes[k] = size_t(std::min(l.rowsPerStrip, l.height - top)) * rowBytes;
        }
        return true;
    };
    // Compresses the batch's strips, each on whichever worker takes it next.
    auto compress = [&](Batch& b, std::atomic<uint32_t>& next) {
        try {
            Encoder enc(l);
            for (uint32_t k = next++; k < b.count && !failed; k = next++)
                if (!enc.encode(b.first + k, b.raw.data() + b.offset[k], b.bytes[k], &b.encoded[k]))
                    failed = true;
        } catch (...) {
            failed = true; // out of memory: no exception leaves the worker
        }
    };
    auto write = [&](Batch& b) {
        for (uint32_t k = 0; k < b.count && !failed; ++k) {
            std::vector<unsigned char>& e = b.encoded[k];
            if (TIFFWriteRawStrip(tif, b.first + k, e.data(), tmsize_t(e.size())) != tmsize_t(e.size()))
                failed = true;
            std::vector<unsigned char>().swap(e);
        }
    };

    Batch batches[2];
    std::atomic<uint32_t> next{0};
    std::vector<std::thread> running;
    Batch* pending = nullptr; // compressing while the next batch is read
    auto finish = [&] {
        for (std::thread& t : running)
            t.join();
        running.clear();
        if (pending)
            write(*pending);
        pending = nullptr;
    };
    int current = 0;
    for (uint32_t first = 0; first < strips && !failed; first += perBatch) {
        Batch& b = batches[current];
        const bool read = fill(b, first);
        finish();
        if (!read) {
            failed = true;
            break;
        }
        next = 0;
        if (workers == 1) {
            compress(b, next);
            write(b);
            continue;
        }
        try {
            for (int w = 0; w < workers; ++w)
                running.emplace_back([&compress, &b, &next] { compress(b, next); });
        } catch (...) {
            compress(b, next); // no thread to be had: this one does the rest
        }
        pending = &b;
        current ^= 1;
    }
    finish();
    return !failed;
}

} // namespace orx::fmt
