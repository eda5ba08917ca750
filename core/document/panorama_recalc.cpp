/*
 * Answers which colour a photograph's full-size source has at a position of its strip area.
 * init_rewarp builds one record with source, projection and overlap maps, and the samplers read it
 * until exit_rewarp or the next init_rewarp deletes it. A position passes the crop test,
 * getDetailsCoord's displacement, the projection, the sampler and last the vignetting; the flat
 * task skips projection and vignetting. Sources can be read early: prefetch leaves futures in
 * prefetched_, collectPrefetched moves their results to preloaded_, and init_rewarp takes them
 * there. The samplers take no lock, so no record may be made or dropped while they run.
 */
#include "core/document/panorama_recalc.h"

#include "core/document/panorama_base.h"
#include "core/image/bmp_io.h"
#include "core/image/image_buffer.h"
#include "core/image/parallel_for.h"
#include "core/sourceimage/pano_image.h"
#include "core/registration/plane_projection.h"
#include "core/registration/single_row/overlap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <system_error>

namespace orx {

// Set by init_rewarp just before it publishes a record. There is one set for the whole program,
// which fits one prepared photograph at a time.
int rec_progress_start = 0;
int rec_progress_end = 0;
int rec_prevprog = 0;

namespace {

// The "no data" answers of the samplers. narrow turns kEmpty16 into exactly kEmpty8, so an empty
// 16-bit result stays empty for an 8-bit caller.
constexpr uint32_t kEmpty8 = 0xFFFFFFFFu;
constexpr uint64_t kEmpty16 = ~0ull;

// A zeroed displacement map of the overlap's size, filled by its tiles.
timageMem* displacementMap(Overlap* o, bool forLeft)
{
    // A missing overlap gives no map, and getDetailsCoord then applies no displacement on that
    // side.
    if (!o || o->width <= 0 || o->height <= 0)
        return nullptr;
    auto* map = new timageMem(uint32_t(o->width), uint32_t(o->height), 8);
    // Eight bytes are the two floats dx, dy. Zeroing comes before tile_warp so that a pixel it
    // leaves alone reads as no shift.
    for (uint32_t y = 0; y < map->height; ++y)
        std::memset(map->getLine(y), 0, size_t(map->width) * 8);
    o->tile_warp(map, forLeft, false);
    return map;
}

inline void mapValue(timageMem* map, int x, int y, float* dx, float* dy)
{
    // Clamping lets getDetailsCoord ask for the neighbour at p.x + 1 or p.y + 1 on the last column
    // or row: the edge value is simply repeated.
    x = std::clamp(x, 0, int(map->width) - 1);
    y = std::clamp(y, 0, int(map->height) - 1);
    const float* p = reinterpret_cast<const float*>(map->getLine(unsigned(y))) + 2 * x;
    *dx = p[0];
    *dy = p[1];
}

template <typename Pixel, typename Word>
Word sample(PanoImage& img, int mode, double x, double y, Word empty)
{
    if (mode == IM_NEAREST) {
        const int ix = int(x), iy = int(y);
        // The sign is tested on the doubles, because int() truncates towards zero: x = -0.4 gives
        // ix = 0 and would pass as the first column.
        if (x < 0 || y < 0 || ix >= img.width || iy >= img.height)
            return empty;
        Word w;
        std::memcpy(&w, img.rows[iy] + sizeof(Pixel) * size_t(ix), sizeof w);
        return w;
    }
    Pixel px;
    pixelByMode(img, mode, x, y, px);
    Word w;
    std::memcpy(&w, &px, sizeof w);
    return w;
}

uint64_t widen(uint32_t v)
{
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    // Each byte becomes the high byte of its word, so 0x80 gives 0x8000. Only a full fourth byte
    // is stretched to 0xFFFF; a full colour byte gives 0xFF00. narrow takes the high bytes back,
    // so narrow(widen(v)) is v.
    uint16_t w[4] = {uint16_t(b[0] << 8), uint16_t(b[1] << 8), uint16_t(b[2] << 8),
                     uint16_t(b[3] == 255 ? 0xFFFF : b[3] << 8)};
    uint64_t out;
    std::memcpy(&out, w, 8);
    return out;
}

uint32_t narrow(uint64_t v)
{
    uint16_t w[4];
    std::memcpy(w, &v, 8);
    uint8_t b[4] = {uint8_t(w[0] >> 8), uint8_t(w[1] >> 8), uint8_t(w[2] >> 8), uint8_t(w[3] >> 8)};
    uint32_t out;
    std::memcpy(&out, b, 4);
    return out;
}

} // namespace

void getDetailsCoord(_lrInfo* info, double x, double y, double* outX, double* outY, double scale)
{
    // The maps have the working grid's resolution, so the position is scaled down for the lookup
    // and the displacement scaled up again. With scale 0.25, x = 10 falls at 2.5, between map
    // columns 2 and 3; if these hold dx 1 and 2, the blend is 1.5 and the full-size shift 1.5 /
    // 0.25 = 6.
    const double sx = x * scale, sy = y * scale;
    const int xi = int(sx), yi = int(sy);
    const double fx = sx - xi, fy = sy - yi;
    timageMem* map = nullptr;
    tpoint p{xi, yi};
    // The overlap test receives p by address and the lookup below uses p as a map position. The
    // left overlap wins where both would accept the point.
    if (info->left && info->leftMap && info->left->rightInToOverlap(&p)) {
        map = info->leftMap;
    } else {
        // Starts again from the photograph's position, since the failed left test had access to p.
        p = {xi, yi};
        if (info->right && info->rightMap && info->right->leftInToOverlap(&p))
            map = info->rightMap;
    }
    *outX = sx / scale;
    *outY = sy / scale;
    if (!map)
        return;
    float dx, dy;
    // At scale 1 the map is read at the truncated position, without blending between its pixels.
    if (scale == 1.0) {
        mapValue(map, p.x, p.y, &dx, &dy);
        *outX += dx;
        *outY += dy;
        return;
    }
    float d[4][2];
    mapValue(map, p.x, p.y, &d[0][0], &d[0][1]);
    mapValue(map, p.x + 1, p.y, &d[1][0], &d[1][1]);
    mapValue(map, p.x, p.y + 1, &d[2][0], &d[2][1]);
    mapValue(map, p.x + 1, p.y + 1, &d[3][0], &d[3][1]);
    for (int c = 0; c < 2; ++c) {
        const double top = d[0][c] * (1 - fx) + d[1][c] * fx;
        const double bottom = d[2][c] * (1 - fx) + d[3][c] * fx;
        const double v = (top * (1 - fy) + bottom * fy) / scale;
        (c == 0 ? *outX : *outY) += v;
    }
}

PanoramaRecalc::PanoramaRecalc(PanoramaBase* doc) : doc_(doc) {}

PanoramaRecalc::~PanoramaRecalc()
{
    // Background reads use the document's colour management, so they are waited for before
    // anything is torn down.
    collectPrefetched();
    preloaded_.clear();
    if (record_)
        exit_rewarp(record_);
    freeMaps();
}

double PanoramaRecalc::previewScale() const
{
    // A scale outside the open range 0 to 1 counts as 1, which keeps the divisions by it in this
    // class from meeting zero or a negative value.
    const double s = doc_->previewScale();
    return s > 0.0 && s < 1.0 ? s : 1.0;
}

void PanoramaRecalc::freeMaps()
{
    delete info.leftMap;
    delete info.rightMap;
    // Nulling makes a second call harmless; the destructor and init_rewarp can both reach this
    // after exit_rewarp has already freed the maps.
    info.leftMap = info.rightMap = nullptr;
}

_wpd_record* PanoramaRecalc::init_rewarp(int i, tInterpolationMode mode, int progressStart, int progressEnd)
{
    // The old record goes first, even when i turns out to be invalid, so after a failed call there
    // is no current record.
    if (record_)
        exit_rewarp(record_);
    if (i < 0 || i >= doc_->imageCount())
        return nullptr;
    PanoImage* w = doc_->image(i);
    const double scale = previewScale();
    PanoImage* f = nullptr;
    // The full-size images count only when there is one for each photograph; otherwise the working
    // image serves as the record's image.
    if (doc_->fullsizeImageCount() == doc_->imageCount() && doc_->fullsizeImage(i))
        f = doc_->fullsizeImage(i);

    // Waits for all pending reads, not just photograph i's, so that a source already under way is
    // taken below instead of being read twice.
    collectPrefetched();
    std::unique_ptr<PanoImage> source;
    if (const auto ahead = preloaded_.find(i); ahead != preloaded_.end()) {
        source = std::move(ahead->second);
        preloaded_.erase(ahead);
    } else {
        _TmpImgFile file;
        tPixelType type = PT_BGRA8;
        if (!sourceFile(i, &file, &type))
            return nullptr;
        try {
            source = std::make_unique<PanoImage>(1, 1, type);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // A photograph that cannot be reloaded gives no record: the blender
        // then has no result instead of rendering an empty or stale strip.
        if (!source->Reload(file, static_cast<int*>(nullptr), nullptr, doc_->colorManagement())) {
            unreadable_ = i;
            return nullptr;
        }
    }

    if (f) {
        // The placement is kept in working pixels, so it is copied afresh from the working image
        // and enlarged. Starting from f's own values would enlarge them again at each call.
        f->srState = w->srState;
        _SRImgState& s = f->srState;
        // Rounds to nearest on both sides of zero, where int() alone would cut towards it: at
        // scale 0.3, 5 becomes 16.67 + 0.5, cut to 17, and -5 becomes -17.
        const auto up = [scale](int v) { return int(v / scale + (v < 0 ? -0.5 : 0.5)); };
        s.cropLeft = up(s.cropLeft);
        s.cropRight = up(s.cropRight);
        s.posX = up(s.posX);
        s.posY = up(s.posY);
        s.offsetX = up(s.offsetX);
        s.offsetY = up(s.offsetY);
    }
    // The source is brought down to the working image's depth before history and mask are applied.
    // The exif pointer is moved over and cleared, as the assignment destroys the deeper source.
    if (w->bytesPerPixel == 4 && source->bytesPerPixel == 8) {
        auto eight = std::make_unique<PanoImage>(source.get(), PT_BGRA8);
        eight->exif = source->exif;
        source->exif = nullptr;
        source = std::move(eight);
    }
    if (f) {
        // In a full 360 panorama the last photograph repeats the first, so it replays the first
        // one's edits.
        const bool closingCopy = doc_->config()->full360 && doc_->imageCount() > 1 && i == doc_->imageCount() - 1;
        std::vector<char*>* history = closingCopy ? &doc_->image(0)->history : &w->history;
        doc_->applyHistory(source.get(), history, scale);
        // Taken after the history has run, so the placement image has the size the edits left; the
        // record's fullHeight relies on it.
        f->width = source->width;
        f->height = source->height;
    }
    if (w->maskEnabled() && w->getMask())
        source->applyMask(w->getMask());

    const _panoconfig& pc = *doc_->config();
    const bool legacy = doc_->usesLegacyAligner();
    const bool falloff = pc.srFalloffMode == 1 || pc.srFalloffMode == 2;
    // The same geometry the working image was warped with.
    const double amount = falloff ? (legacy ? pc.srFalloffAmount : pc.srFalloffAmount * 100.0) : 0.0;
    auto* projection = new SRPlaneProjection(
        legacy, source->width, source->height, int(pc.filmWidth), int(pc.filmHeight), pc.focalLength,
        pc.useHorizon ? pc.horizon : 0.5, pc.srBarrelMode != 0 ? double(pc.barrelDistortion) : 0.0,
        w->hasDistortion ? w->distortion : nullptr, pc.spherical, true, amount, falloff ? pc.srFalloffValue2 : 0.0,
        w->bytesPerPixel == 8 ? 1 : 0, (!legacy && w->hasExposureCorrection) ? w->exposureCorrection : nullptr);

    freeMaps();
    std::vector<Overlap*>* overlaps = doc_->getOverlaps();
    // Overlap k joins photographs k and k + 1, so photograph 2 has overlaps 1 and 2. It is the
    // right-hand partner in its left overlap, hence false for leftMap and true for rightMap.
    info.left = i > 0 && size_t(i - 1) < overlaps->size() ? (*overlaps)[size_t(i - 1)] : nullptr;
    info.right = size_t(i) < overlaps->size() ? (*overlaps)[size_t(i)] : nullptr;
    try {
        info.leftMap = displacementMap(info.left, false);
        info.rightMap = displacementMap(info.right, true);
    } catch (const std::bad_alloc&) {
        // If the second map fails, the first already exists and is freed here. The source still
        // belongs to its unique_ptr; the projection is a raw pointer and needs the delete.
        freeMaps();
        delete projection;
        return nullptr;
    }

    auto* rec = new _wpd_record;
    rec->image = f ? f : w;
    rec->fullWidth = int(w->width / scale + 0.5);
    rec->fullHeight = int(w->height / scale + 0.5);
    if (f)
        rec->fullHeight = f->height;
    rec->doc = doc_;
    rec->projection = projection;
    // From here the record owns source and projection, and exit_rewarp deletes both.
    rec->source = source.release();
    rec->mode = mode;
    rec->projectedWidth = projection->getNewWidth();
    rec->recalc = this;
    rec_progress_start = progressStart;
    rec_progress_end = progressEnd;
    rec_prevprog = 0;
    record_ = rec;
    return rec;
}

void PanoramaRecalc::exit_rewarp(OxRenderer::RewarpRecord* r)
{
    auto* rec = static_cast<_wpd_record*>(r);
    // Maps and overlaps are dropped even for a null record. They belong to the current photograph,
    // so a record passed here should be the current one.
    freeMaps();
    info.left = info.right = nullptr;
    if (!rec)
        return;
    delete rec->projection;
    delete rec->source;
    if (rec == record_)
        record_ = nullptr;
    delete rec;
}

bool PanoramaRecalc::sourcePosition(double x, double y, double* sx, double* sy) const
{
    const _wpd_record* rec = record_;
    if (!rec || x < 0)
        return false;
    const int cl = rec->image->srState.cropLeft, cr = rec->image->srState.cropRight;
    const bool flat = doc_->config()->flatTaskA;
    // x counts from the left cut. With a limit of 1000 and cuts of 50 and 30, x from 0 to 920 is
    // accepted. y is not tested here but left to the sampler.
    const int limit = flat ? rec->source->width : rec->projectedWidth;
    if (cl + x > limit - cr)
        return false;
    // getDetailsCoord wants a non-const pointer, so this const method passes a copy of its own.
    _lrInfo local = info;
    getDetailsCoord(&local, x, y, &x, &y, previewScale());
    *sx = cl + x;
    *sy = y;
    return true;
}

uint32_t PanoramaRecalc::rewarp_pixel(double x, double y) const
{
    double sx, sy;
    if (!sourcePosition(x, y, &sx, &sy))
        return kEmpty8;
    PanoImage& src = *record_->source;
    // The blender picks the sampler by the placement image's depth, which
    // may differ from the reloaded source's.
    if (src.bytesPerPixel != 4)
        return narrow(rewarp_pixel_16(x, y));
    // The flat task reads the source directly at the displaced position.
    if (doc_->config()->flatTaskA)
        return sample<RGBA8, uint32_t>(src, record_->mode, sx, sy, kEmpty8);
    // The crop test ran before the displacement, which can still push the position out: with no
    // left cut, x = 0 and a shift of -2 give sx = -2.
    if (sx < 0 || sx >= record_->projectedWidth)
        return kEmpty8;
    double px, py;
    record_->projection->getPixel(sx, sy, &px, &py);
    return record_->projection->applyVignetting(sample<RGBA8, uint32_t>(src, record_->mode, px, py, kEmpty8), px,
                                                py);
}

uint64_t PanoramaRecalc::rewarp_pixel_16(double x, double y) const
{
    double sx, sy;
    if (!sourcePosition(x, y, &sx, &sy))
        return kEmpty16;
    PanoImage& src = *record_->source;
    // Each depth hands over to the other when the source does not match, so the pair relies on a
    // source having 4 or 8 bytes per pixel.
    if (src.bytesPerPixel != 8)
        return widen(rewarp_pixel(x, y));
    if (doc_->config()->flatTaskA)
        return sample<RGBA16, uint64_t>(src, record_->mode, sx, sy, kEmpty16);
    if (sx < 0 || sx >= record_->projectedWidth)
        return kEmpty16;
    double px, py;
    record_->projection->getPixel(sx, sy, &px, &py);
    return record_->projection->applyVignetting_16(sample<RGBA16, uint64_t>(src, record_->mode, px, py, kEmpty16),
                                                   px, py);
}

template <typename Pixel, typename Word>
void PanoramaRecalc::rewarpRun(const _tpointd* positions, int n, Word* out, Word empty) const
{
    // What sourcePosition and rewarp_pixel look up per pixel, once.
    const _wpd_record* rec = record_;
    // These tests and their order must stay equal to those of sourcePosition and rewarp_pixel, or
    // a row would differ from the same pixels asked for singly. The limit is the projected width
    // because the callers keep the flat task out.
    const int cl = rec->image->srState.cropLeft, cr = rec->image->srState.cropRight;
    const int limit = rec->projectedWidth;
    const double scale = previewScale();
    _lrInfo local = info;
    PanoImage& src = *rec->source;
    const SRPlaneProjection& projection = *rec->projection;
    const int mode = rec->mode;
    for (int k = 0; k < n; ++k) {
        double x = positions[k].x, y = positions[k].y;
        if (x < 0 || cl + x > limit - cr) {
            out[k] = empty;
            continue;
        }
        getDetailsCoord(&local, x, y, &x, &y, scale);
        const double sx = cl + x, sy = y;
        if (sx < 0 || sx >= rec->projectedWidth) {
            out[k] = empty;
            continue;
        }
        double px, py;
        projection.getPixel(sx, sy, &px, &py);
        const Word v = sample<Pixel, Word>(src, mode, px, py, empty);
        if constexpr (sizeof(Word) == 4)
            out[k] = projection.applyVignetting(v, px, py);
        else
            out[k] = projection.applyVignetting_16(v, px, py);
    }
}

void PanoramaRecalc::rewarp_row(const _tpointd* positions, int n, uint32_t* out) const
{
    if (record_ && record_->source->bytesPerPixel == 4 && !doc_->config()->flatTaskA) {
        rewarpRun<RGBA8, uint32_t>(positions, n, out, kEmpty8);
        return;
    }
    // The slower path covers the remaining cases: no record, which fills the row with empty
    // pixels, a source of the other depth, and the flat task.
    for (int k = 0; k < n; ++k)
        out[k] = rewarp_pixel(positions[k].x, positions[k].y);
}

void PanoramaRecalc::rewarp_row_16(const _tpointd* positions, int n, uint64_t* out) const
{
    if (record_ && record_->source->bytesPerPixel == 8 && !doc_->config()->flatTaskA) {
        rewarpRun<RGBA16, uint64_t>(positions, n, out, kEmpty16);
        return;
    }
    for (int k = 0; k < n; ++k)
        out[k] = rewarp_pixel_16(positions[k].x, positions[k].y);
}

bool PanoramaRecalc::sourceFile(int i, _TmpImgFile* file, tPixelType* type) const
{
    if (i < 0 || i >= doc_->imageCount())
        return false;
    PanoImage* w = doc_->image(i);
    PanoImage* f = nullptr;
    if (doc_->fullsizeImageCount() == doc_->imageCount() && doc_->fullsizeImage(i))
        f = doc_->fullsizeImage(i);
    *type = f ? f->pixelType : w->pixelType;
    if (f)
        *file = doc_->fullsizeTmpFile(i);
    else if (size_t(i) < doc_->startedTmpFiles()->size())
        *file = (*doc_->startedTmpFiles())[size_t(i)];
    return true;
}

namespace {

// Sources held ahead at once: a few photographs, within the allowance.
constexpr double kAheadAllowance = 384.0 * 1048576.0;
constexpr size_t kAhead = 4;

// A source read on any thread; null when it cannot be read (init_rewarp
// then reads it again on the calling thread and meets the failure).
std::unique_ptr<PanoImage> readSource(const _TmpImgFile& file, tPixelType type, ColorManagement* cm,
                                      std::unique_ptr<PanoImage> source = nullptr)
{
    // Every exception ends as null; one escaping from a prefetch task would otherwise be thrown
    // again by get() in collectPrefetched.
    try {
        if (!source)
            source = std::make_unique<PanoImage>(1, 1, type);
        if (source->Reload(file, static_cast<int*>(nullptr), nullptr, cm))
            return source;
    } catch (...) {
    }
    return nullptr;
}

// An empty source of the file's size, allocated on the calling thread: a
// reload into it keeps its rows, so that the pixels of a source read on
// another thread lie in the caller's heap (a thread's own malloc arena
// would hold them beyond their use and raise the peak of memory).
std::unique_ptr<PanoImage> sourceOfFileSize(const _TmpImgFile& file, tPixelType type)
{
    // Null when the size cannot be read or memory is short; readSource then starts from a 1 by 1
    // image of its own.
    int w = 0, h = 0;
    try {
        if (BmpIO::getSize(file.path.c_str(), &w, &h, true) && w > 0 && h > 0)
            return std::make_unique<PanoImage>(w, h, type);
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

} // namespace

std::vector<PanoramaRecalc::SourceJob> PanoramaRecalc::aheadJobs(const std::vector<int>& photos) const
{
    std::vector<SourceJob> jobs;
    const size_t ahead = std::min(photos.size(), kAhead);
    double bytes = 0.0;
    const double scale = previewScale();
    for (size_t k = 0; k < ahead; ++k) {
        const int i = photos[k];
        if (i < 0 || i >= doc_->imageCount())
            break;
        const PanoImage* w = doc_->image(i);
        // Each photograph is charged 8 bytes per full-size pixel, whatever its depth. At 6000 by
        // 4000 that is 192 million bytes, so two fit the allowance of about 403 million and a
        // third ends the list.
        bytes += double(w->width) / scale * (double(w->height) / scale) * 8.0;
        if (bytes > kAheadAllowance)
            break;
        // Tested after the charge, so sources already held or on their way use up the allowance
        // too.
        if (preloaded_.count(i) || prefetched_.count(i))
            continue;
        SourceJob job{i, {}, PT_BGRA8};
        if (!sourceFile(i, &job.file, &job.type))
            break;
        jobs.push_back(std::move(job));
    }
    return jobs;
}

void PanoramaRecalc::collectPrefetched()
{
    for (auto& [photo, pending] : prefetched_)
        if (std::unique_ptr<PanoImage> source = pending.get())
            preloaded_[photo] = std::move(source);
    prefetched_.clear();
}

void PanoramaRecalc::preload(const std::vector<int>& photos)
{
    collectPrefetched();
    const size_t ahead = std::min(photos.size(), kAhead);
    // Keep what the list still names among its first photographs.
    for (auto it = preloaded_.begin(); it != preloaded_.end();) {
        // With 2 and 3 held and a list of 3, 4, 5, photograph 2 is dropped and 3 kept, leaving 4
        // and 5 to read. This runs before aheadJobs so that dropped sources no longer take up
        // memory.
        if (std::find(photos.begin(), photos.begin() + std::ptrdiff_t(ahead), it->first)
            == photos.begin() + std::ptrdiff_t(ahead))
            it = preloaded_.erase(it);
        else
            ++it;
    }
    if (!FuncThread::isMulticore() || ahead < 2)
        return;
    std::vector<SourceJob> jobs = aheadJobs(photos);
    // One source alone is read by init_rewarp as before.
    if (jobs.size() < 2)
        return;
    ColorManagement* cm = doc_->colorManagement();
    std::vector<std::unique_ptr<PanoImage>> sources(jobs.size());
    // Each worker writes only its own slot. The map is filled afterwards on the calling thread,
    // since concurrent insertions into a std::map would be a data race.
    parallelFor(0, int(jobs.size()), [&](int k) {
        sources[size_t(k)] = readSource(jobs[size_t(k)].file, jobs[size_t(k)].type, cm);
    });
    for (size_t k = 0; k < jobs.size(); ++k)
        if (sources[k])
            preloaded_[jobs[k].photo] = std::move(sources[k]);
}

void PanoramaRecalc::prefetch(const std::vector<int>& photos)
{
    if (!FuncThread::isMulticore())
        return;
    ColorManagement* cm = doc_->colorManagement();
    for (SourceJob& job : aheadJobs(photos)) {
        try {
            // The capture of empty is evaluated here, on the calling thread, and the file is
            // copied because job ends with the loop step. The right side of the assignment runs
            // first, so a failed launch leaves no entry without a valid future.
            prefetched_[job.photo] =
                std::async(std::launch::async, [file = job.file, type = job.type, cm,
                                                empty = sourceOfFileSize(job.file, job.type)]() mutable {
                    return readSource(file, type, cm, std::move(empty));
                });
        } catch (const std::system_error&) {
            break; // no thread to spare: preload reads it later
        }
    }
}

bool PanoramaRecalc::reloadPhotograph(int i, PanoImage* photo, bool fullSize)
{
    if (!photo || i < 0 || i >= doc_->imageCount())
        return false;
    PanoImage* w = doc_->image(i);
    // Only the full-size file needs the history replayed, scaled up from the working size. When no
    // full-size image exists for i, the working file is loaded instead, even if full size was
    // asked for.
    if (fullSize && i < doc_->fullsizeImageCount()) {
        if (!photo->Reload(doc_->fullsizeTmpFile(i), static_cast<int*>(nullptr), nullptr, doc_->colorManagement()))
            return false;
        doc_->applyHistory(photo, &w->history, previewScale());
        return true;
    }
    if (size_t(i) >= doc_->startedTmpFiles()->size())
        return false;
    return photo->Reload((*doc_->startedTmpFiles())[size_t(i)], static_cast<int*>(nullptr), nullptr,
                         doc_->colorManagement());
}

} // namespace orx
