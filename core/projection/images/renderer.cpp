/*
 * Renders photographs onto a planar or angular target and works out which part of a section they
 * cover. Both projectImages overloads build a cacheImage per photograph plus one context, and
 * render hands these to the projection engine with mapLineDB as line callback and stripeFinishedDB
 * as stripe callback. In the batch overload, mapLineDB samples disk-backed copies made on first
 * use under a PageInLock, with waiting workers helping to copy rows, and stripeFinishedDB drops
 * copies the rows have passed. Errors met in mapLineDB are kept in the context and thrown once the
 * engine has returned. An alpha of 255 means transparent throughout.
 */
#include "core/projection/images/renderer.h"

#include "core/blending/binary_image.h"
#include "core/blending/disk_stream_image.h"
#include "core/image/section_lock.h"
#include "core/image/thread_pool.h"
#include "core/projection/images/line_runs.h"
#include "core/projection/mapper.h"
#include "core/projection/projection_engine.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/exposure_correction.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <memory>
#include <new>
#include <cstdint>
#include <semaphore>
#include <mutex>
#include <stdexcept>

namespace orx {

using OxRenderer::DiskStreamImage;
using OxRenderer::DiskStreamImgManager;
using OxRenderer::mappingTransform;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Failure met by a worker; rethrown on the calling thread after the engine's
// loop (no exception may leave a pool thread).
struct RenderFailure {
    // Atomics, because several workers may report at the same time. The flags are only ever set,
    // and unreadable keeps the first photograph reported, since mapLineDB swaps it in against
    // null.
    std::atomic<bool> outOfMemory{false};
    std::atomic<bool> other{false};
    std::atomic<const PanoImage*> unreadable{nullptr};
    // Throws at most one exception even if several failures were noted: lack of memory comes
    // first, then the unreadable photograph, then the rest.
    void rethrow() const
    {
        if (outOfMemory)
            throw std::bad_alloc();
        if (const PanoImage* photo = unreadable.load())
            throw UnreadablePhotograph(photo->fileName);
        if (other)
            throw std::runtime_error("projection of a photograph failed");
    }
};

// mapLineDB casts its user pointer down to this type when it has a failure to report, so any
// context given to that callback must really be a DriverContext.
struct DriverContext : tmapLineInfoDB {
    RenderFailure failure;
};

// A planar section is scaled by width alone, with the same factor on both axes, so pixels stay
// square and height plays no part. With width 1000 and x from 2 to 4, g is 500: x = 3 maps to 500
// * 3 - 1000 = 500, and the inverse gives 500 / 500 + 2 = 3. Other types take the section in
// degrees, pass it on in radians, and yield the same description whichever way inverse is set.
mappingTransform describe(int width, int height, const _map_section* section, int type, bool inverse)
{
    if (type == OxRenderer::kPlanar) {
        const double x0 = section->yawMin, x1 = section->yawMax;
        const double y0 = section->pitchMin, y1 = section->pitchMax;
        const double span = x1 - x0;
        // A section of zero width would divide by zero; it falls back to one pixel per unit.
        const double g = span != 0.0 ? width / span : 1.0;
        tmatrix4x4 m = mappingTransform::identity();
        if (!inverse) {
            // diag(g, g, 1, 1) x translation(-x0, -y0, 0)
            m(0, 0) = g;
            m(1, 1) = g;
            m(0, 3) = -g * x0;
            m(1, 3) = -g * y0;
        } else {
            // translation(x0, y0, 0) x diag(1/g, 1/g, 1, 1)
            m(0, 0) = 1.0 / g;
            m(1, 1) = 1.0 / g;
            m(0, 3) = x0;
            m(1, 3) = y0;
        }
        return mappingTransform(OxRenderer::kPlanar, 0, 0, 0, y0, y1, m, nullptr, nullptr, x0, x1, 0);
    }
    double yawMin = section->yawMin * kDeg, yawMax = section->yawMax * kDeg;
    double pitchMin = section->pitchMin * kDeg, pitchMax = section->pitchMax * kDeg;
    // Gets the four limits by address, so the mapping below must be built from the values as they
    // stand after this call.
    VirtualCamera::fixAspectRatio(width, height, &yawMin, &yawMax, &pitchMin, &pitchMax, type);
    return mappingTransform(uint32_t(type), width, height, 0, pitchMin, pitchMax, mappingTransform::identity(),
                            nullptr, nullptr, yawMin, yawMax, 0);
}

// Relies on the enumerators from IM_NEAREST to IM_BILINEAR_ALPHA being consecutive. For a mode
// outside them render returns before anything is drawn.
bool validMode(int mode)
{
    return mode >= IM_NEAREST && mode <= IM_BILINEAR_ALPHA;
}

// Samples image (own pixels, or its copy) at (sx, sy); Pixel is RGBA8 or
// RGBA16, Word the matching 32- or 64-bit pixel word.
template <typename Pixel, typename Word, typename Img>
Word sample(Img& img, int mode, double sx, double sy)
{
    Pixel p;
    pixelByMode(img, mode, sx, sy, p);
    static_assert(sizeof(Pixel) == sizeof(Word));
    Word v;
    // Copying the bytes avoids reading the pixel through a pointer of another type. Callers find
    // alpha in the top byte of the word.
    std::memcpy(&v, &p, sizeof v);
    return v;
}

template <typename Pixel, typename Word>
Word cachedBilinear(OxRenderer::DiskLineCache& lines, double sx, double sy)
{
    Pixel p;
    OxRenderer::pixelBilinearCached(lines, sx, sy, p);
    Word v;
    std::memcpy(&v, &p, sizeof v);
    return v;
}

// Positions x..x1 - 1 of a line sampled bilinearly from a disk copy and
// stored, in runs: one sampler call and one store call per run, with the
// values and the order of exposure calls of the pixel-by-pixel path.
template <typename Pixel, typename Word>
void bilinearRun(OxRenderer::DiskLineCache& lines, const cacheImage& photo,
                 const OxRegistration::MRExposureCorrection* ec, _t2DR* line, int x, int x1, int xOffset,
                 RenderTargetLine& out)
{
    // Both buffers hold one run and are reused, so n may be smaller than kLineRun in the last run.
    // The index a counts engine columns, as line does; xOffset is added only for the target
    // column.
    Word w[kLineRun];
    unsigned char put[kLineRun];
    for (int a = x; a < x1; a += kLineRun) {
        const int n = std::min(kLineRun, x1 - a);
        bilinearRunSamples<Pixel>(lines, photo, ec, line, a, n, w, put);
        if constexpr (sizeof(Word) == 4)
            out.setPixels32(w, put, a + xOffset, n);
        else
            out.setPixels64(w, put, a + xOffset, n);
    }
}

// Nearest pixel of an image with 4 (8-bit) or 8 (16-bit) bytes per pixel;
// all bits set outside.
uint64_t nearest(PanoImage* photo, DiskStreamImage* copy, double sx, double sy, int bpp)
{
    const int col = int(sx), row = int(sy);
    const int w = copy ? copy->width : photo->width;
    const int h = copy ? copy->height : photo->height;
    // Tests the position and not just the truncated column and row: sx = -0.4 truncates to column
    // 0 and would otherwise pass as inside. The all-ones result has a top byte of 255 at either
    // pixel size, which mapLineDB skips as transparent.
    if (!(sy >= 0.0) || row >= h || !(sx >= 0.0) || col >= w)
        return ~uint64_t(0);
    uint64_t v = 0;
    if (copy) {
        const unsigned char* line = copy->getLine(row, true);
        // The pixel has to be copied out before unlockLine; the line pointer is not used after
        // that.
        std::memcpy(&v, line + size_t(col) * bpp, size_t(bpp));
        copy->unlockLine(row);
    } else {
        std::memcpy(&v, photo->rows[row] + size_t(col) * bpp, size_t(bpp));
    }
    return v;
}

// Unusable arguments end the call early with outCovered at -1 on all sides. Every entry needs a
// non-null image, as its fields are read before the engine starts.
void render(std::vector<cacheImage>& entries, DriverContext& ctx, int width, int height, _trect* outCovered,
            const _map_section* section, int type, void (*progress)(int, int), _tprogress_info* range)
{
    const _trect none{-1, -1, -1, -1};
    if (outCovered)
        *outCovered = none;
    if (entries.empty() || width < 1 || height < 1 || !section || !validMode(ctx.mode))
        return;
    std::vector<PanoImage*> photos;
    // Index i means the same photograph in photos, ctx.images and the engine's callbacks.
    // ctx.images points into entries, so that vector must not be resized until the engine is done.
    for (cacheImage& e : entries) {
        e.takeLineFields();
        photos.push_back(e.image);
        ctx.images.push_back(&e);
    }
    const mappingTransform forward = Renderer::getMapping(width, height, section, type);
    const mappingTransform inverse = Renderer::getInverseMapping(width, height, section, type);
    auto engine = std::make_unique<OxRenderer::Projection>(false, 65, 65, 8);
    engine->init(false, 65, 65, 8);
    engine->update(photos, width, height, forward, inverse, mappingTransform::identity(), false);
    _trect whole{0, 0, width, height};
    _trect bounds = none;
    engine->map(whole, mapLineDB, &ctx, &bounds, progress, range, stripeFinishedDB);
    if (outCovered)
        *outCovered = bounds;
}

} // namespace

mappingTransform Renderer::getMapping(int width, int height, const _map_section* section, int type)
{
    return describe(width, height, section, type, false);
}

mappingTransform Renderer::getInverseMapping(int width, int height, const _map_section* section, int type)
{
    return describe(width, height, section, type, true);
}

// Unlike the batch overload, this one sets neither pageIn nor a loader nor any file for the
// entries, and has no copies to release at the end.
void Renderer::projectImages(std::vector<PanoImage*>& images, RenderTarget& target, int width, int height,
                             _trect* outCovered, const _map_section* section, int type, tInterpolationMode mode,
                             void (*progress)(int, int), _tprogress_info* range, ColorManagement* cm, bool blend,
                             bool mix, int xOffset, int yOffset)
{
    std::vector<cacheImage> entries(images.size());
    for (size_t i = 0; i < images.size(); ++i)
        entries[i].image = images[i];
    DriverContext ctx;
    ctx.target = &target;
    ctx.mode = mode;
    ctx.colorManagement = cm;
    ctx.xOffset = xOffset;
    ctx.yOffset = yOffset;
    ctx.mix = mix;
    ctx.blend = blend;
    render(entries, ctx, width, height, outCovered, section, type, progress, range);
    // Thrown here and not earlier because map has returned by now and no callback still uses ctx
    // or entries.
    ctx.failure.rethrow();
}

void Renderer::projectImages(std::vector<_ImgNFile>& batch, RenderTarget& target, int width, int height,
                             _trect* outCovered, const _map_section* section, int type, tInterpolationMode mode,
                             void (*progress)(int, int), _tprogress_info* range, ColorManagement* cm, bool feather,
                             tPhotoLoader loader, bool* copyError)
{
    std::vector<cacheImage> entries(batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        entries[i].image = batch[i].image;
        entries[i].file = batch[i].file;
    }
    DriverContext ctx;
    ctx.target = &target;
    ctx.mode = mode;
    ctx.loader = loader;
    ctx.colorManagement = cm;
    ctx.pageIn = true;
    // Serves two purposes: mapLineDB passes it to the target line as its blend flag, and
    // swapInDSImage passes it on as the wish for a blend channel in the copy.
    ctx.blend = feather;
    // Copies are read by the pool threads: the store must allow it.
    const bool wasMT = DiskStreamImgManager::allowMT.load();
    if (FuncThread::isMulticore())
        DiskStreamImgManager::allowMultithreaded(true);
    // Runs on the normal and on the exceptional path. It deletes the copies that stripeFinishedDB
    // left over, asking each for its error status first, as that is lost with the copy. The
    // multithreading setting goes back last, after the deletions.
    auto releaseCopies = [&] {
        for (cacheImage& e : entries) {
            if (e.copy && e.copy->getErrorStatus())
                ctx.copyError = true;
            delete e.copy;
            e.copy = nullptr;
        }
        if (copyError)
            *copyError = ctx.copyError;
        DiskStreamImgManager::allowMultithreaded(wasMT);
    };
    try {
        render(entries, ctx, width, height, outCovered, section, type, progress, range);
    } catch (...) {
        releaseCopies();
        throw;
    }
    releaseCopies();
    // Comes after releaseCopies, so a worker's failure thrown here leaves no copy behind and the
    // store's setting restored.
    ctx.failure.rethrow();
}

namespace {

// Rows taken by one claim. A photograph of 100 rows has (100 + 31) / 32 = 4 parts, and the last
// covers rows 96 to 99.
constexpr int kCopyPartRows = 32;

// Copies parts of the rows of the page-in shown in e until none is left to
// take; false when no page-in is under way.
bool helpCopy(cacheImage* e)
{
    // The upper 32 bits of the claim number the page-in, the lower 32 give the next free part. The
    // claim must be read before filling: the owner publishes them in that same order, so if raw
    // belongs to a later page-in, the claim has changed too and the exchange below fails. Read the
    // other way round, an old raw could be paired with a new claim.
    std::atomic_ref<unsigned long long> claim(e->copyClaim);
    unsigned long long c = claim.load(std::memory_order_acquire);
    DiskStreamImage* raw = std::atomic_ref<DiskStreamImage*>(e->filling).load(std::memory_order_acquire);
    if (!raw)
        return false;
    // raw is touched only after a part is taken: until then its page-in may
    // have ended and the copy gone. The entry's fields are the photograph's.
    const unsigned long long number = c >> 32;
    const int rows = e->height;
    const unsigned parts = unsigned((rows + kCopyPartRows - 1) / kCopyPartRows);
    const size_t bytes = size_t(e->width) * size_t(e->bytesPerPixel);
    for (;;) {
        // A later page-in of the same photograph has other parts.
        if ((c >> 32) != number || (c & 0xFFFFFFFFu) >= parts)
            return true;
        // Taking a part means raising the low half by one. With page-in 3 and part 2 next, the
        // winner copies rows 64 to 95 and the claim shows part 3. A failed exchange loads the
        // current claim into c, and the checks above are repeated on it.
        if (!claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        const int first = int(c & 0xFFFFFFFFu) * kCopyPartRows, last = std::min(rows, first + kCopyPartRows);
        try {
            for (int row = first; row < last; ++row) {
                unsigned char* dst = raw->getLine(row, false);
                std::memcpy(dst, e->image->rows[row], bytes);
                raw->unlockLine(row);
            }
        } catch (...) {
            std::atomic_ref<bool>(e->copyFailed).store(true, std::memory_order_relaxed);
        }
        // Counted even when the copying threw, since the owner waits for the full number of rows
        // and would otherwise wait forever. The release pairs with the owner's acquire, which
        // makes the copied rows and copyFailed visible to it.
        std::atomic_ref<int>(e->copyDone).fetch_add(last - first, std::memory_order_release);
        // After a successful exchange c still holds the old value; this steps it to the one just
        // stored. If others have moved on meanwhile, the next exchange corrects it.
        ++c;
    }
}

} // namespace

// The caller owns the result. If the photograph cannot be reloaded, a copy is still returned,
// fully transparent, and reloadFailed is set. With share given and multithreading allowed, waiting
// workers help with the rows through helpCopy. Pixels loaded here are freed again on every way
// out, while those already in memory stay.
DiskStreamImage* Renderer::diskStreamFromPanoImage(PanoImage* image, _TmpImgFile* file, bool feather,
                                                   tPhotoLoader loader, ColorManagement* cm, bool* reloadFailed,
                                                   cacheImage* share)
{
    if (reloadFailed)
        *reloadFailed = false;
    const bool reloaded = !image->hasStorage();
    bool usable = true;
    if (reloaded)
        usable = image->Reload(file ? *file : _TmpImgFile{}, loader, cm) && image->hasStorage();
    if (usable) {
        // Done on the photograph before its rows are copied, so that the copy carries the result.
        // A wish for feathering takes precedence, and the mask is then not applied here.
        if (feather)
            image->createAlphaBlendChannel(1.0);
        else if (image->maskEnabled())
            image->applyMask(image->getMask());
    }
    // During a parallel render the store's image list is walked by the
    // evictor of any cache miss: register the new image under its lock.
    // Fill of all ones, so that rows not copied read as fully transparent.
    DiskStreamImage* raw = nullptr;
    try {
        SectionLock lock(DiskStreamImgManager::enterCriticalSection, DiskStreamImgManager::leaveCriticalSection,
                         DiskStreamImgManager::allowMT.load());
        raw = new DiskStreamImage(image->width, image->height, image->pixelType, 0xFF, 1);
    } catch (...) {
        if (reloaded)
            image->freeMemory();
        throw;
    }
    if (usable) {
        const size_t bytes = size_t(image->width) * size_t(image->bytesPerPixel);
        // Every row is copied: its blocks need no fill first.
        raw->willOverwriteLines(static_cast<unsigned>(bytes));
        if (share && DiskStreamImgManager::allowMT.load()) {
            // The order matters: the counters are reset first, then the claim moves to the next
            // page-in number with part 0, and filling is published last. A claim of page-in 5,
            // part 4 becomes page-in 6, part 0, which turns away helpers still holding number 5.
            std::atomic_ref<int>(share->copyDone).store(0, std::memory_order_relaxed);
            std::atomic_ref<bool>(share->copyFailed).store(false, std::memory_order_relaxed);
            std::atomic_ref<unsigned long long> claim(share->copyClaim);
            claim.store(((claim.load(std::memory_order_relaxed) >> 32) + 1) << 32, std::memory_order_release);
            std::atomic_ref<DiskStreamImage*>(share->filling).store(raw, std::memory_order_release);
            // The owner copies too, so the work gets done even if no other worker is waiting.
            helpCopy(share);
            // Helpers finish the parts they took.
            while (std::atomic_ref<int>(share->copyDone).load(std::memory_order_acquire) < share->height)
                std::this_thread::yield();
            // Cleared after the last row is counted, so that later calls of helpCopy find no
            // page-in under way.
            std::atomic_ref<DiskStreamImage*>(share->filling).store(nullptr, std::memory_order_relaxed);
            // Whatever a helper caught is reported as lack of memory. The unfinished copy is
            // deleted under the store's lock, as it was registered under it.
            if (share->copyFailed) {
                raw->willOverwriteLines(0);
                if (reloaded)
                    image->freeMemory();
                SectionLock lock(DiskStreamImgManager::enterCriticalSection,
                                 DiskStreamImgManager::leaveCriticalSection, DiskStreamImgManager::allowMT.load());
                delete raw;
                throw std::bad_alloc();
            }
        } else {
            for (int row = 0; row < image->height; ++row) {
                unsigned char* dst = raw->getLine(row, false);
                std::memcpy(dst, image->rows[row], bytes);
                raw->unlockLine(row);
            }
        }
        raw->willOverwriteLines(0);
    } else if (reloadFailed) {
        *reloadFailed = true;
    }
    if (reloaded)
        image->freeMemory();
    return raw;
}

// Gives the line workers the values they need without going through the photograph. exposure is
// null when no correction is switched on, so mapLineDB has a single pointer to test. Must run
// before helpCopy and decodedBytes, which use these sizes.
void cacheImage::takeLineFields()
{
    bytesPerPixel = image->bytesPerPixel;
    width = image->width;
    height = image->height;
    exposure = image->hasExposureCorrection ? image->exposureCorrection : nullptr;
}

// The caller must hold the entry's PageInLock, as this reads copy and unavailable plainly and may
// create the copy. Null means the photograph could not be reloaded; later calls then skip the
// attempt.
DiskStreamImage* swapInDSImage(tmapLineInfoDB* context, int i)
{
    cacheImage* entry = context->images[size_t(i)];
    if (!entry->copy && !entry->unavailable) {
        bool failed = false;
        DiskStreamImage* copy = Renderer::diskStreamFromPanoImage(entry->image, &entry->file, context->blend,
                                                                  context->loader, context->colorManagement, &failed,
                                                                  entry);
        if (failed) {
            // A photograph that cannot be reloaded stays transparent for the
            // rest of the render instead of being paged in again and again.
            {
                SectionLock lock(DiskStreamImgManager::enterCriticalSection,
                                 DiskStreamImgManager::leaveCriticalSection, DiskStreamImgManager::allowMT.load());
                delete copy;
            }
            std::atomic_ref<bool>(entry->unavailable).store(true, std::memory_order_release);
            return nullptr;
        }
        // Release pairs with the acquire load in mapLineDB, which looks at the pointer without the
        // lock: a worker that sees the copy also sees its finished rows.
        std::atomic_ref<DiskStreamImage*>(entry->copy).store(copy, std::memory_order_release);
    }
    // Lies below every row, so the first sampled line replaces it through the maximum kept in
    // mapLineDB.
    std::atomic_ref<int>(entry->lastLine).store(-100, std::memory_order_relaxed);
    return entry->copy;
}

namespace {

// Photographs of one batch are consecutive entries: neighbouring stripes.
constexpr int kPageInStripes = 32;
// Dividing the address by the entry size gives neighbours successive numbers, so up to 32
// consecutive entries get different mutexes. Entries 32 apart share one, which costs waiting but
// does no harm.
std::mutex g_pageInStripes[kPageInStripes];
std::counting_semaphore<PageInLock::kParallelPageIns> g_pageInSlots(PageInLock::kParallelPageIns);

} // namespace

// In serial mode one mutex covers all photographs and stripe_ stays null, which is how the
// destructor knows which mutex to unlock.
PageInLock::PageInLock(const cacheImage* entry, bool serial)
{
    if (serial) {
        pthread_mutex_lock(&FuncThread::csn[2]);
        return;
    }
    auto* m = &g_pageInStripes[(reinterpret_cast<uintptr_t>(entry) / sizeof(cacheImage)) % kPageInStripes];
    m->lock();
    stripe_ = m;
}

// Polls instead of blocking, so that a waiting worker can copy rows of the photograph it needs.
// Once all parts are taken helpCopy returns true and the lock is tried again without a sleep.
PageInLock::PageInLock(const cacheImage* entry, bool serial, cacheImage* help)
{
    // Sleeps briefly while the holder reloads: nothing to copy yet.
    auto wait = [help] {
        if (!helpCopy(help))
            std::this_thread::sleep_for(std::chrono::microseconds(20));
    };
    if (serial) {
        while (pthread_mutex_trylock(&FuncThread::csn[2]) != 0)
            wait();
        return;
    }
    auto* m = &g_pageInStripes[(reinterpret_cast<uintptr_t>(entry) / sizeof(cacheImage)) % kPageInStripes];
    while (!m->try_lock())
        wait();
    stripe_ = m;
}

PageInLock::~PageInLock()
{
    // Given back in the reverse order of taking: the slot first, then the mutex.
    if (slot_)
        g_pageInSlots.release();
    if (stripe_)
        static_cast<std::mutex*>(stripe_)->unlock();
    else
        pthread_mutex_unlock(&FuncThread::csn[2]);
}

// Limits how many page-ins run at once across the stripes. mapLineDB calls it only after finding
// the copy still absent, so workers that merely waited use no slot. Serial mode needs none, as its
// mutex admits one page-in at a time; a second call does nothing.
void PageInLock::takeSlot()
{
    if (stripe_ && !slot_) {
        g_pageInSlots.acquire();
        slot_ = true;
    }
}

// Blocks until the request fits. With a budget of 100 and 60 in use, a request for 50 waits until
// at most 50 are in use. A request above the whole budget is let in when nothing is in use, as it
// would otherwise wait forever. The same amount must later go to give.
void PageInBudget::take(size_t bytes)
{
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [&] { return inUse_ == 0 || inUse_ + bytes <= budget_; });
    inUse_ += bytes;
}

void PageInBudget::give(size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        inUse_ -= bytes;
    }
    // Wakes all waiters because their requests differ in size: a single one woken might still not
    // fit while another would.
    freed_.notify_all();
}

namespace {
std::atomic<size_t> g_storeShareOverride{0};
}

// Zero ends the override, as fromStore then goes back to the store's own limit.
void PageInBudget::overrideStoreShare(size_t bytes)
{
    g_storeShareOverride = bytes;
}

size_t PageInBudget::fromStore()
{
    if (const size_t set = g_storeShareOverride.load())
        return set;
    // A quarter of the store's block memory: 400 blocks give the bytes of 100. The maximum with 0
    // keeps a negative count from turning into a huge unsigned size.
    return size_t(std::max(DiskStreamImgManager::allowedBlocksInMemory, 0)) * DiskStreamImage::kBlockBytes / 4;
}

// Memory a reload will need, or 0 when the pixels are already loaded. An entry of 6000 x 4000 at 4
// bytes per pixel counts 96,000,000 bytes.
size_t PageInBudget::decodedBytes(const cacheImage& entry)
{
    if (entry.image->hasStorage())
        return 0;
    return size_t(entry.width) * size_t(entry.height) * size_t(entry.bytesPerPixel);
}

// Draws columns x0 to x1 - 1 of engine row y from photograph i. line is indexed by the engine
// column and holds the source position, with a negative x where there is nothing to sample. Runs
// on several workers at once, so shared entry fields are touched through atomics or under the
// PageInLock.
void mapLineDB(int i, int y, int x0, int x1, _t2DR* line, void* user)
{
    auto* ctx = static_cast<tmapLineInfoDB*>(user);
    cacheImage* entry = ctx->images[size_t(i)];
    PanoImage* photo = entry->image;
    const int ty = y + ctx->yOffset;
    RenderTarget target = *ctx->target;
    RenderTargetLine out(&target);
    out.setImgFlags(ctx->mix, ctx->blend, ctx->overwrite);
    out.setCurrentLine(ty);
    // The target line has been set already, so even an empty segment must unlock it before
    // returning.
    if (x0 >= x1) {
        out.unlockCurrentLine(ty);
        return;
    }
    // Without mixing, blending or overwriting, the first photograph to fill a pixel wins. Target
    // alpha 255 marks a pixel still empty, so one with any other alpha is passed over before a
    // source is sampled or paged in.
    const bool skipFilled = target.isARGB32() && !ctx->mix && !ctx->blend && !ctx->overwrite;
    unsigned int* line32 = skipFilled ? out.getCurrentLine32() : nullptr;
    const OxRegistration::MRExposureCorrection* ec = entry->exposure;
    const bool eightBit = entry->bytesPerPixel == 4;
    bool sampled = false;
    try {
        // Neighbouring samples of a row read the same few source lines.
        std::optional<OxRenderer::DiskLineCache> lines;
        for (int x = x0; x < x1; ++x) {
            const int tx = x + ctx->xOffset;
            if (line32 && (line32[tx] >> 24) != 255u)
                continue; // an earlier photograph filled it
            const double sx = line[x].x, sy = line[x].y;
            if (sx < 0.0)
                continue;
            DiskStreamImage* copy = nullptr;
            if (ctx->pageIn) {
                // Other workers publish the copy under its page-in lock.
                copy = std::atomic_ref<DiskStreamImage*>(entry->copy).load(std::memory_order_acquire);
                if (!copy) {
                    if (std::atomic_ref<bool>(entry->unavailable).load(std::memory_order_acquire))
                        continue;
                    {
                        PageInLock lock(entry, ctx->loader != nullptr, entry);
                        // Looked up again under the lock: another worker may have finished the
                        // page-in while this one waited.
                        copy = entry->copy;
                        if (!copy) {
                            lock.takeSlot();
                            copy = swapInDSImage(ctx, i);
                        }
                    }
                    if (!copy) {
                        // Stops the render after the engine's loop.
                        const PanoImage* none = nullptr;
                        static_cast<DriverContext*>(ctx)->failure.unreadable.compare_exchange_strong(none, photo);
                        continue;
                    }
                }
            }
            // Runs do not look at the target, hence the condition that line32 is null. The call
            // handles everything from x to the end of the segment, so the loop is left afterwards.
            if (copy && ctx->mode == IM_BILINEAR && !line32) {
                // The copy stays for the rest of the segment: sampled and
                // stored in runs.
                if (!lines || lines->image() != copy)
                    lines.emplace(copy);
                if (eightBit)
                    bilinearRun<RGBA8, uint32_t>(*lines, *entry, ec, line, x, x1, ctx->xOffset, out);
                else
                    bilinearRun<RGBA16, uint64_t>(*lines, *entry, ec, line, x, x1, ctx->xOffset, out);
                sampled = true;
                break;
            }
            uint64_t s;
            if (copy && ctx->mode == IM_BILINEAR) {
                if (!lines || lines->image() != copy)
                    lines.emplace(copy);
                s = eightBit ? cachedBilinear<RGBA8, uint32_t>(*lines, sx, sy)
                             : cachedBilinear<RGBA16, uint64_t>(*lines, sx, sy);
            } else if (ctx->mode == IM_NEAREST)
                s = nearest(photo, copy, sx, sy, eightBit ? 4 : 8);
            else if (eightBit)
                s = copy ? sample<RGBA8, uint32_t>(*copy, ctx->mode, sx, sy) : sample<RGBA8, uint32_t>(*photo, ctx->mode, sx, sy);
            else
                s = copy ? sample<RGBA16, uint64_t>(*copy, ctx->mode, sx, sy)
                         : sample<RGBA16, uint64_t>(*photo, ctx->mode, sx, sy);
            sampled = true;
            if (eightBit) {
                // An 8-bit pixel sits in the low half of s. The all-ones value from nearest thus
                // stays transparent here: 0xFFFFFFFF >> 24 is 255.
                uint32_t p = uint32_t(s);
                if ((p >> 24) == 255u)
                    continue;
                if (ec)
                    p = ec->apply8bit_dithered(p, vignetteRadius(line[x].z, *ec, *entry, sx, sy));
                (out.*out.setPixel32)(p, tx);
            } else {
                if ((s >> 56) == 0xFFu)
                    continue;
                if (ec)
                    s = ec->apply16bit(s, vignetteRadius(line[x].z, *ec, *entry, sx, sy));
                (out.*out.setPixel64)(static_cast<long long>(s), tx);
            }
        }
    } catch (const std::bad_alloc&) {
        static_cast<DriverContext*>(ctx)->failure.outOfMemory = true;
    } catch (...) {
        static_cast<DriverContext*>(ctx)->failure.other = true;
    }
    // Reached after a caught exception too, so a failed segment does not leave its target line
    // locked.
    out.unlockCurrentLine(ty);
    if (sampled && ctx->pageIn) {
        // A lock-free maximum: every line of every worker passes here.
        std::atomic_ref<int> last(entry->lastLine);
        // Uses the engine's row y, without yOffset, because stripeFinishedDB compares with engine
        // rows. If rows 40 and 38 finish in that order, 38 leaves the 40 in place; a failed
        // exchange refreshes seen and the comparison is repeated.
        int seen = last.load(std::memory_order_relaxed);
        while (seen < y && !last.compare_exchange_weak(seen, y, std::memory_order_relaxed)) {
        }
    }
}

// Drops each copy whose last sampled row lies before y: with lastLine 63 it goes at y = 64 and
// stays at y = 63. Should the photograph be needed again, mapLineDB pages it in anew. No lock is
// taken here, so no worker may be using the copies during this call.
void stripeFinishedDB(int y, void* user)
{
    auto* ctx = static_cast<tmapLineInfoDB*>(user);
    if (!ctx->pageIn)
        return;
    for (cacheImage* e : ctx->images)
        if (e->copy && e->lastLine < y) {
            if (e->copy->getErrorStatus())
                ctx->copyError = true;
            delete e->copy;
            e->copy = nullptr;
        }
}

// Gives the box in degrees and returns true if the image meets the yaw 0 seam or a pole. The seam
// is tested at 250 pitches from pitchMin upwards: for -90 to 90 they lie 0.72 degrees apart, and i
// = 125 is the horizon.
bool Renderer::imgBoundingBox(BaseImage* image, double* yawMin, double* yawMax, double* pitchMin,
                              double* pitchMax, const _map_section* section)
{
    const OxRenderer::Mapper mapper(true, image->getInverseMapping(0.0, true), mappingTransform());
    bool crosses = false;
    for (int i = 0; i < 250; ++i) {
        const double p = (section->pitchMin + (i / 250.0) * (section->pitchMax - section->pitchMin)) * kDeg;
        _t2DR d = OxRenderer::Mapper::anglesToVector(0.0, p);
        if (mapper.inverseTransform(d) && d.z >= 0.0 && d.x >= 0.0 && d.y >= 0.0 && d.x < image->width &&
            d.y < image->height) {
            crosses = true;
            break;
        }
    }
    tP4D v[8];
    image->getVertices(&v[0], &v[1], &v[2], &v[3]);
    image->getEdgeMiddles(&v[4], &v[5], &v[6], &v[7]);
    double y0 = 1e9, y1 = -1e9, p0 = 1e9, p1 = -1e9;
    for (const tP4D& d : v) {
        double yaw = 0.0, elevation = 0.0;
        VirtualCamera::vectorAngles(d, &yaw, &elevation);
        // Brings yaw into 0 to 360 degrees. An image from -10 to 10 degrees then shows corners
        // near 350 and 10, so its yaw limits do not describe it; callers must go by the return
        // value in that case.
        if (yaw < 0.0)
            yaw += 2.0 * kPi;
        y0 = std::min(y0, yaw);
        y1 = std::max(y1, yaw);
        p0 = std::min(p0, elevation);
        p1 = std::max(p1, elevation);
    }
    const tP4D origin{};
    const auto poleHit = [&](double pitch) {
        const tmatrix4x4 m = VirtualCamera::getWorldTransform(&origin, 0.0, pitch, 0.0);
        // The forward axis (0, 0, 1) turned by m.
        const tP4D axis{m(0, 2), m(1, 2), m(2, 2), 1.0};
        double x = 0, y = 0;
        return VirtualCamera::hitsImage(image, axis, &x, &y);
    };
    // A pole inside the image does not show in the eight outline points. It means that every yaw
    // is covered, and the pitch range has to reach the pole itself.
    if (poleHit(-kPi / 2)) {
        p0 = -kPi / 2;
        y0 = 0.0;
        y1 = 2.0 * kPi;
        crosses = true;
    }
    if (poleHit(kPi / 2)) {
        p1 = kPi / 2;
        y0 = 0.0;
        y1 = 2.0 * kPi;
        crosses = true;
    }
    *yawMin = y0 / kDeg;
    *yawMax = y1 / kDeg;
    *pitchMin = p0 / kDeg;
    *pitchMax = p1 / kDeg;
    return crosses;
}

// Narrows section to the hull of the image boxes, gaps included: yaws 20 to 60 and 200 to 240 give
// 20 to 240. The start values are reversed so that the first image sets them. With a null or empty
// list they remain, and a full section ends up reversed, with yaw from 360 to 0.
void Renderer::getValidSection(std::vector<BaseImage*>* images, _map_section* section)
{
    double yawLow = 360.0, yawHigh = 0.0, pitchLow = 90.0, pitchHigh = -90.0;
    bool full = false;
    if (images)
        for (size_t k = images->size(); k-- > 0;) {
            double a = 0, b = 0, c = 0, d = 0;
            if (Renderer::imgBoundingBox((*images)[k], &a, &b, &c, &d, section))
                full = true;
            pitchLow = std::min(pitchLow, c);
            pitchHigh = std::max(pitchHigh, d);
            // Once one image meets the seam or a pole, the yaw range stays 0 to 360 for all that
            // follow, whatever their own boxes say.
            if (full) {
                yawLow = 0.0;
                yawHigh = 360.0;
            } else {
                yawLow = std::min(yawLow, a);
                yawHigh = std::max(yawHigh, b);
            }
        }
    // Written after the loop because imgBoundingBox reads the pitch limits of section for every
    // image. The limits can only tighten.
    section->yawMin = std::max(section->yawMin, yawLow);
    section->pitchMin = std::max(section->pitchMin, pitchLow);
    section->yawMax = std::min(section->yawMax, yawHigh);
    section->pitchMax = std::min(section->pitchMax, pitchHigh);
}

} // namespace orx
