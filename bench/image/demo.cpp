// Foundation demo: builds a synthetic image, resamples it on all cores with the
// pool and the samplers, checks the result against a one-thread run and prints
// what it did.

#include "core/image/byte_luts.h"
#include "core/image/image_buffer.h"
#include "core/image/pixel_types.h"
#include "core/image/samplers.h"
#include "core/image/thread_pool.h"
#include "core/image/timer.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace orx;

// Size, pixel type and block limit are set before init, which prepares the rows from them. main
// treats a std::bad_alloc from here as too little memory.
std::unique_ptr<tbaseImageData> newImage(int w, int h, tPixelType type)
{
    auto img = std::make_unique<tbaseImageData>();
    img->width = w;
    img->height = h;
    img->pixelType = type;
    img->blockLimit = 4096000;
    img->init();
    return img;
}

// A colour wheel on a grey ramp, with a transparent disc in the middle.
void paintSynthetic(tbaseImageData& img)
{
    const double cx = img.width / 2.0, cy = img.height / 2.0;
    for (int y = 0; y < img.height; ++y) {
        auto* row = reinterpret_cast<RGBA8*>(img.rows[y]);
        for (int x = 0; x < img.width; ++x) {
            // The angle about the centre picks the colour, so the wheel has the same colours at
            // every radius.
            const double a = std::atan2(y - cy, x - cx);
            const double r = std::hypot(x - cx, y - cy);
            // The cosine is scaled to 0 to 255, so the cast cannot wrap. The next channel is the
            // same curve shifted by 2.0944 radians, about 120 degrees.
            row[x].v[0] = static_cast<unsigned char>(127.5 + 127.5 * std::cos(a));
            row[x].v[1] = static_cast<unsigned char>(127.5 + 127.5 * std::cos(a + 2.0944));
            row[x].v[2] = static_cast<unsigned char>((x * 255) / img.width);
            // Channel 3 holds transparency: 255 is clear and 0 opaque. For a height of 3000 the
            // clear disc has a radius of 375 pixels.
            row[x].v[3] = r < img.height / 8.0 ? 255 : 0;
        }
    }
}

// The loop body's shared data: all rows read src, and each row writes its own line of dst. The
// counters are indexed by thread slot, so slots must stay below 8.
struct Job {
    const tbaseImageData* src;
    tbaseImageData* dst;
    tInterpolationMode mode;
    std::atomic<int> rowsPerSlot[8];
};

// One output row of a rotation by 5 degrees about the centre, scaled by 0.8.
void rotate_loop(int y, void* d)
{
    auto* job = static_cast<Job*>(d);
    // The mapping goes from output to source, so each output pixel gets a value and no holes
    // appear. Shrinking to 0.8 therefore means stepping 1 / 0.8 = 1.25 source pixels per output
    // pixel.
    const double a = 5.0 * M_PI / 180.0, s = 1.0 / 0.8;
    const double ca = std::cos(a) * s, sa = std::sin(a) * s;
    const double cx = job->dst->width / 2.0, cy = job->dst->height / 2.0;
    const double scx = job->src->width / 2.0, scy = job->src->height / 2.0;
    auto* out = reinterpret_cast<RGBA8*>(job->dst->rows[y]);
    for (int x = 0; x < job->dst->width; ++x) {
        const double dx = x - cx, dy = y - cy;
        // In the 4000 x 3000 case the output centre maps to the source centre (2000, 1500), while
        // output pixel (0, 0) maps to about (-327, -586), outside the source. Samplers thus get
        // coordinates beyond the image and have to cope with them.
        const double sx = scx + dx * ca - dy * sa, sy = scy + dx * sa + dy * ca;
        if (job->mode == IM_BICUBIC)
            job->src->pixelBicubicRGBAi(sx, sy, out[x]);
        else if (job->mode == IM_BILINEAR_ALPHA)
            job->src->pixelBilinearAlphaRGBAi(sx, sy, out[x]);
        else
            job->src->pixelBilinearRGBAi(sx, sy, out[x]);
    }
    job->rowsPerSlot[FuncThread::getThreadSlot()]++;
}

// Reads the pixels row by row through the row pointers, so neither padding at the end of a row nor
// the division into blocks affects the value. The order of the bytes counts, so exchanged rows
// change it.
uint64_t checksum(const tbaseImageData& img)
{
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (int y = 0; y < img.height; ++y)
        for (int i = 0; i < img.width * img.bytesPerPixel; ++i)
            h = (h ^ img.rows[y][i]) * 1099511628211ull;
    return h;
}

// Counts pixels whose transparency is exactly 0; partly transparent ones at an interpolated edge
// are not included.
int opaquePixels(const tbaseImageData& img)
{
    int n = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            n += reinterpret_cast<const RGBA8*>(img.rows[y])[x].v[3] == 0;
    return n;
}

} // namespace

int main()
{
    initFuncThreadMultiThreading();
    ByteLUTs::initLUTs();
    const int w = 4000, h = 3000;
    std::printf("orx-demo: foundation of the image core\n");
    std::printf("cores: %d (a loop uses up to %d threads)\n", FuncThread::numberOfCores(),
                std::min(8, FuncThread::numberOfCores()));

    // dst keeps the result of the round loop on all cores; ref serves the strided run and then the
    // one-thread run. Each image takes 4000 * 3000 * 4 bytes, or 48 MB, of pixels.
    std::unique_ptr<tbaseImageData> src, dst, ref;
    try {
        src = newImage(w, h, PT_BGRA8);
        dst = newImage(w, h, PT_BGRA8);
        ref = newImage(w, h, PT_BGRA8);
    } catch (const std::bad_alloc&) {
        std::printf("not enough memory for %d x %d images\n", w, h);
        return 1;
    }
    paintSynthetic(*src);
    std::printf("synthetic image %d x %d, code %d: %s, stride %d bytes, %d rows a block, %d blocks\n", src->width,
                src->height, int(src->pixelType), src->chunked ? "chunked" : "one block", src->rowStride,
                src->rowsPerBlock, src->blockCount);

    const struct {
        tInterpolationMode mode;
        const char* name;
    } modes[] = {{IM_BILINEAR, "bilinear"}, {IM_BILINEAR_ALPHA, "bilinear, interpolated transparency"},
                 {IM_BICUBIC, "bicubic"}};
    bool allEqual = true;
    for (const auto& m : modes) {
        // The empty braces set the row counters to zero, and each run has a Job of its own, so
        // counts of different runs do not mix.
        Job job{src.get(), dst.get(), m.mode, {}};
        timeb t0;
        Timer::start(&t0);
        multiThreadedLoop(rotate_loop, &job, sizeof job, 0, h, nullptr, 0, 0, 1, -1);
        const long long msAll = static_cast<long long>(Timer::get_ms(&t0));

        Job strided{src.get(), ref.get(), m.mode, {}};
        Timer::start(&t0);
        multiThreadedParallelLoop(rotate_loop, &strided, sizeof strided, 0, h, nullptr, 0, 0, 1);
        const long long msStrided = static_cast<long long>(Timer::get_ms(&t0));
        // This comparison must happen now, because the one-thread run below writes into ref again.
        const bool stridedEqual = checksum(*ref) == checksum(*dst);

        FuncThread::overrideNumberOfCores(1);
        Job one{src.get(), ref.get(), m.mode, {}};
        Timer::start(&t0);
        multiThreadedLoop(rotate_loop, &one, sizeof one, 0, h, nullptr, 0, 0, 1, -1);
        const long long msOne = static_cast<long long>(Timer::get_ms(&t0));
        // Back to all cores before the next mode; otherwise its first run would also use one
        // thread and the comparison would prove nothing.
        FuncThread::overrideNumberOfCores(0);

        const uint64_t a = checksum(*dst), b = checksum(*ref);
        // One difference in any mode keeps this false to the end and decides the exit code.
        allEqual = allEqual && a == b && stridedEqual;
        std::printf("rotate 5 deg, scale 0.8, %s: rounds on all cores %lld ms, strided on all cores %lld ms, "
                    "one thread %lld ms; %d opaque pixels, checksum %016llx %s\n",
                    m.name, msAll, msStrided, msOne, opaquePixels(*dst), static_cast<unsigned long long>(a),
                    a == b && stridedEqual ? "(same for every run)" : "(RUNS DIFFER)");
        std::printf("  rows per thread slot in the round loop:");
        // These counts come from the round loop alone. How rows spread over the slots may vary
        // between runs, while the pixels must not.
        for (int s = 0; s < 8; ++s)
            std::printf(" %d", job.rowsPerSlot[s].load());
        std::printf("\n");
    }

    // dst still holds the last mode of the table, so this converts the bicubic result.
    auto deep = newImage(w, h, PT_BGRA16);
    convertImageRGBA8to16(*dst, *deep);
    // The middle pixel samples the centre of the source, inside the clear disc; pixel (0, 0)
    // samples a place outside the source. Both transparencies therefore show how such pixels come
    // through sampling and conversion.
    const RGBA16 centre = reinterpret_cast<const RGBA16*>(deep->rows[h / 2])[w / 2];
    const RGBA16 corner = reinterpret_cast<const RGBA16*>(deep->rows[0])[0];
    std::printf("16-bit copy: centre pixel T %u (transparent disc), corner T %u (outside the rotated image)\n",
                unsigned(centre.v[3]), unsigned(corner.v[3]));

    // The pool is shut down only after the last loop has run.
    exitFuncThreadMultiThreading();
    std::printf("%s\n", allEqual ? "done: results independent of the thread count" : "done: RESULTS DIFFER");
    // Differing results give 2, which keeps them apart from the 1 returned when memory runs out.
    return allEqual ? 0 : 2;
}
