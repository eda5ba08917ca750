#include "platform/formats/detail/png_idat.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace orx::fmt {
namespace {

// Deflate's window: the bytes a band's stream may refer back to.
constexpr size_t kWindow = 32768;

int paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The filtered row (type byte first) of raw row cur over prev (null for the
// first row): of the five filters the one with the least sum of the bytes
// taken as signed, the earliest on a tie, as libpng chooses.
void filterRow(const uint8_t* prev, const uint8_t* cur, size_t n, size_t bpp, uint8_t* out,
               std::vector<uint8_t>& scratch)
{
    scratch.resize(n);
    uint64_t best = UINT64_MAX;
    for (int type = 0; type < 5; ++type) {
        uint8_t* d = scratch.data();
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            const int a = i >= bpp ? cur[i - bpp] : 0;
            const int b = prev ? prev[i] : 0;
            const int c = prev && i >= bpp ? prev[i - bpp] : 0;
            int pred = 0;
            switch (type) {
            case 1: pred = a; break;
            case 2: pred = b; break;
            case 3: pred = (a + b) >> 1; break;
            case 4: pred = paeth(a, b, c); break;
            default: break;
            }
            const uint8_t v = uint8_t(cur[i] - pred);
            d[i] = v;
            sum += v < 128 ? v : 256 - v;
            if (sum >= best)
                break;
        }
        if (sum < best) {
            best = sum;
            out[0] = uint8_t(type);
            std::memcpy(out + 1, d, n);
        }
    }
}

// Rows [base, base + count) of the image in file byte order.
struct Batch {
    int base = 0, first = 0, end = 0; // rows held from base; bands cover [first, end)
    std::vector<uint8_t> raw;
    std::vector<int> bandTop;         // first row of each band, then end
    std::vector<std::vector<uint8_t>> encoded;
    std::vector<uLong> adler, length; // of each band's filtered bytes
};

} // namespace

bool writePngIdat(int width, int height, bool sixteen, int level, const std::function<const void*(int)>& row,
                  const std::function<void(int)>& done,
                  const std::function<bool(const unsigned char*, size_t)>& idat, int workers,
                  const PngIdatLayout& layout)
{
    if (width < 1 || height < 1)
        return false;
    level = std::clamp(level, 0, 9);
    const size_t bpp = sixteen ? 8 : 4;
    const size_t rowBytes = size_t(width) * bpp;
    const size_t filtered = rowBytes + 1;
    const int bandRows = int(std::clamp<size_t>(layout.bandBytes / rowBytes, 1, size_t(height)));
    const int bands = (height + bandRows - 1) / bandRows;
    const int bandsPerBatch =
        int(std::clamp<size_t>(layout.batchBytes / (size_t(bandRows) * rowBytes), 1, size_t(bands)));
    // Filtered rows that prime a band, and the raw row above the first of them.
    const int primeRows = int((kWindow + filtered - 1) / filtered);
    const int keepRows = primeRows + 1;
    workers = std::clamp(workers, 1, bandsPerBatch);

    std::atomic<bool> failed{false};
    Batch batches[2];
    Batch* previous = nullptr;
    const auto rawRow = [&](const Batch& b, int y) { return b.raw.data() + size_t(y - b.base) * rowBytes; };

    // Reads the batch's rows on this thread, in order, after the rows of the
    // previous batch that its first band is filtered and primed from.
    auto fill = [&](Batch& b, int firstBand) {
        const int lastBand = std::min(bands, firstBand + bandsPerBatch);
        b.first = firstBand * bandRows;
        b.end = std::min(height, lastBand * bandRows);
        b.base = std::max(0, b.first - keepRows);
        b.raw.resize(size_t(b.end - b.base) * rowBytes);
        if (previous)
            for (int y = b.base; y < b.first; ++y)
                std::memcpy(b.raw.data() + size_t(y - b.base) * rowBytes, rawRow(*previous, y), rowBytes);
        for (int y = b.first; y < b.end; ++y) {
            const void* src = row(y);
            if (!src)
                return false;
            uint8_t* dst = b.raw.data() + size_t(y - b.base) * rowBytes;
            if (sixteen) {
                // PNG's samples are big-endian.
                const auto* s = static_cast<const uint16_t*>(src);
                for (size_t i = 0; i < rowBytes / 2; ++i) {
                    dst[2 * i] = uint8_t(s[i] >> 8);
                    dst[2 * i + 1] = uint8_t(s[i]);
                }
            } else {
                std::memcpy(dst, src, rowBytes);
            }
            done(y);
        }
        const int count = lastBand - firstBand;
        b.bandTop.resize(size_t(count) + 1);
        for (int k = 0; k < count; ++k)
            b.bandTop[size_t(k)] = (firstBand + k) * bandRows;
        b.bandTop[size_t(count)] = b.end;
        b.encoded.resize(size_t(count));
        b.adler.assign(size_t(count), 0);
        b.length.assign(size_t(count), 0);
        return true;
    };

    // Deflates the batch's bands, each on whichever worker takes it next.
    auto compress = [&](Batch& b, std::atomic<int>& next) {
        z_stream z{};
        bool open = false;
        try {
            if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK) {
                failed = true;
                return;
            }
            open = true;
            std::vector<uint8_t> text, scratch;
            const int count = int(b.encoded.size());
            for (int k = next++; k < count && !failed; k = next++) {
                const int top = b.bandTop[size_t(k)], bottom = b.bandTop[size_t(k) + 1];
                const int from = std::max(0, top - primeRows);
                text.resize(size_t(bottom - from) * filtered);
                for (int y = from; y < bottom; ++y)
                    filterRow(y > 0 ? rawRow(b, y - 1) : nullptr, rawRow(b, y), rowBytes, bpp,
                              text.data() + size_t(y - from) * filtered, scratch);
                const size_t primed = size_t(top - from) * filtered;
                const size_t dict = std::min(primed, kWindow);
                if (deflateReset(&z) != Z_OK ||
                    (dict && deflateSetDictionary(&z, text.data() + primed - dict, uInt(dict)) != Z_OK)) {
                    failed = true;
                    break;
                }
                const uint8_t* in = text.data() + primed;
                const size_t inBytes = text.size() - primed;
                std::vector<uint8_t>& out = b.encoded[size_t(k)];
                out.resize(deflateBound(&z, uLong(inBytes)) + 64);
                z.next_in = const_cast<Bytef*>(in);
                z.avail_in = uInt(inBytes);
                const bool last = bottom == height;
                size_t written = 0;
                bool complete = false;
                while (!complete) {
                    if (written == out.size())
                        out.resize(out.size() * 2);
                    z.next_out = out.data() + written;
                    z.avail_out = uInt(out.size() - written);
                    const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
                    written = out.size() - z.avail_out;
                    if (rc != Z_OK && rc != Z_STREAM_END)
                        break;
                    // A flush is complete once deflate leaves output room.
                    complete = last ? rc == Z_STREAM_END : z.avail_in == 0 && z.avail_out > 0;
                }
                if (!complete) {
                    failed = true;
                    break;
                }
                out.resize(written);
                b.adler[size_t(k)] = adler32(adler32(0, nullptr, 0), in, uInt(inBytes));
                b.length[size_t(k)] = uLong(inBytes);
            }
        } catch (...) {
            failed = true; // out of memory: no exception leaves the worker
        }
        if (open)
            deflateEnd(&z);
    };

    // The zlib header names the window and the level (RFC 1950).
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = 0x7800u | (flevel << 6);
    header += (31 - header % 31) % 31;
    uLong adler = adler32(0, nullptr, 0);
    bool first = true;
    auto write = [&](Batch& b) {
        for (size_t k = 0; k < b.encoded.size() && !failed; ++k) {
            std::vector<uint8_t>& e = b.encoded[k];
            adler = adler32_combine(adler, b.adler[k], z_off_t(b.length[k]));
            if (first) {
                const uint8_t h[2] = {uint8_t(header >> 8), uint8_t(header)};
                e.insert(e.begin(), h, h + 2);
                first = false;
            }
            if (b.bandTop[k + 1] == height) {
                const uint8_t a[4] = {uint8_t(adler >> 24), uint8_t(adler >> 16), uint8_t(adler >> 8), uint8_t(adler)};
                e.insert(e.end(), a, a + 4);
            }
            if (!idat(e.data(), e.size()))
                failed = true;
            std::vector<uint8_t>().swap(e);
        }
    };

    std::atomic<int> next{0};
    std::vector<std::thread> running;
    Batch* pending = nullptr; // deflating while the next batch is read
    auto finish = [&] {
        for (std::thread& t : running)
            t.join();
        running.clear();
        if (pending)
            write(*pending);
        pending = nullptr;
    };
    int current = 0;
    for (int band = 0; band < bands && !failed; band += bandsPerBatch) {
        Batch& b = batches[current];
        bool read = false;
        try {
            read = fill(b, band);
        } catch (...) {
            read = false; // no memory for the batch
        }
        finish();
        if (!read) {
            failed = true;
            break;
        }
        previous = &b;
        next = 0;
        current ^= 1;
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
    }
    finish();
    return !failed;
}

} // namespace orx::fmt
