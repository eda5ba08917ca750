// Crop section, output size and rendering of a multi-row panorama through
// the seam-placing disk blender or the stripe blender.

#include "core/document/panorama_multirow.h"

#include "app/shell/host/config.h"
#include "core/blending/blenders/disk_blending.h"
#include "core/blending/blenders/stripe_blending.h"
#include "core/blending/disk_stream_image.h"
#include "core/blending/render_target.h"
#include "core/document/detail/host.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/image/timer.h"
#include "core/project/layers/layer_images.h"
#include "core/projection/images/renderer.h"
#include "core/registration/exposure_correction.h"
#include "core/registration/image_distortion.h"
#include "io/format_record.h"
#include "core/document/detail/disk_level.h"

#include <QString>

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace orx {

// Turns the connected photographs of a multi-row panorama into one image, either held in memory or
// streamed line by line to a file writer. CalcCrop sets the crop section in degrees, and
// CalcCroppedSize derives the pixel size from it. Render and Render2Disk both go through
// RenderDiskImage, which stores the document state of the render and calls renderMultiRow to
// choose a blender and produce a disk-backed level. Working images are freed on the way and the
// photographs in fullsize_ borrow their poses, so each path has its own release and reload steps.
// File-level variables carry the level to the writer's line callback while the writer runs.
void blendprocfunc(int a, int b);

namespace {

constexpr double kPi = 3.14159265358979323846;
// The longest side of a render: the largest the output formats hold.
constexpr double kMaxRenderSide = 300000.0;

// One render at a time: the level handed to the writer's line callback.
OxRenderer::_disk_pyramid_level* disk_render_img = nullptr;
// Set together with the level and the line buffer before the writer starts; the callback reads the
// width and depth from here because its own context argument is ignored.
int disk_render_width = 0;
bool disk_render_bitDepth = false;
unsigned char* disk_render_line = nullptr;

int cancelPoll() { return detail::hostCanceled() ? 1 : 0; }

// A photograph that could not be read back stopped the render.
void reportUnreadablePhoto(const std::string& path)
{
    const QString text = QString::fromStdWString(detail::tr("Datei %1 kann nicht gelesen werden!"))
                             .arg(QString::fromUtf8(path.c_str()));
    detail::hostError(text.toStdWString(), detail::tr("Fehler"));
}

// Row accessor through which the render target reaches the coverage map; the map is passed as an
// untyped pointer and must be a PanoImage.
unsigned char* cropRLine(void* image, int y) { return static_cast<PanoImage*>(image)->rows[y]; }

// Largest section without empty corners: a coverage map at 256 pixels per
// 360 degrees, empty areas widened by one pixel, then the border line with
// the largest empty share peeled off until the border is clean.
void detectCropRectangle(std::vector<PanoImage*>& images, _map_section* section, ColorManagement* cm)
{
    // The search starts from the section the photographs cover. An early return below leaves the
    // caller's section untouched, so the caller must have filled it beforehand.
    _map_section v{0.0, 360.0, -90.0, 90.0};
    std::vector<BaseImage*> b(images.begin(), images.end());
    Renderer::getValidSection(&b, &v);
    const double L = v.yawMin, R = v.yawMax, P0 = v.pitchMin, P1 = v.pitchMax;
    if (R - L < 0.1 || P1 - P0 <= 0)
        return;
    // A full turn has no left or right border: the widening wraps around in x, and peeling is
    // limited to the top and bottom rows.
    const bool full360 = std::fabs(R - L - 360.0) < 0.0001;
    // Small sections are enlarged in proportion until both sides reach 100 pixels, so one peeled
    // line stays a small step. For 90 by 45 degrees, 64 x 32 becomes 100 x 50 and then 200 x 100.
    double W = std::max(1.0, 256.0 * (R - L) / 360.0), H = std::max(1.0, (P1 - P0) * 256.0 / 360.0);
    if (W < 100) {
        H = H * 100 / W;
        W = 100;
    }
    if (H < 100) {
        W = W * 100 / H;
        H = 100;
    }
    const int w = int(W), h = int(H);
    if (w < 4 || h < 4)
        return;
    // The map starts with every byte at 0xFF, and a top byte still at 0xFF after projection means
    // that no photograph reached the pixel.
    PanoImage cov(w, h, PT_BGRA8);
    for (int y = 0; y < h; ++y)
        std::memset(cov.rows[y], 0xFF, size_t(w) * 4);
    {
        // The inner scope destroys the render target before the map is read.
        RenderTarget target(0, &cov, nullptr, cropRLine, nullptr, false);
        std::vector<_ImgNFile> batch;
        for (size_t k = 0; k < images.size(); ++k)
            batch.push_back({images[k], _TmpImgFile{}, int(k)});
        _trect covered{-1, -1, -1, -1};
        // Pitch is negated and swapped for the renderer, so row 0 of the map lies at the highest
        // pitch P1. The conversion back to degrees at the end relies on this.
        const _map_section s{L, R, -P1, -P0};
        Renderer::projectImages(batch, target, w, h, &covered, &s, kTransformSpherical, IM_NEAREST, nullptr, nullptr,
                                cm, false, nullptr);
    }
    auto empty = [&](const PanoImage& img, int x, int y) {
        return reinterpret_cast<const uint32_t*>(img.rows[y])[x] >> 24 == 0xFF;
    };
    {
        // Neighbours are read from an untouched copy; reading the map being changed would let an
        // empty area spread further with each pixel visited.
        PanoImage copy(&cov);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                bool e = false;
                for (int dy = -1; dy <= 1 && !e; ++dy) {
                    const int yy = y + dy;
                    if (yy < 0 || yy >= h)
                        continue;
                    for (int dx = -1; dx <= 1 && !e; ++dx) {
                        int xx = x + dx;
                        if (xx < 0 || xx >= w) {
                            // Beyond the left or right edge of a partial panorama counts as empty,
                            // so its outermost columns become empty throughout. Rows above and
                            // below the map are merely skipped.
                            if (!full360) {
                                e = true;
                                break;
                            }
                            // On a full turn, column -1 is column w - 1, and column w is column 0.
                            xx = (xx + w) % w;
                        }
                        e = empty(copy, xx, yy);
                    }
                }
                if (e)
                    reinterpret_cast<uint32_t*>(cov.rows[y])[x] = 0xFFFFFFFFu;
            }
    }
    const double total = double(w) * h;
    long long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            n += empty(cov, x, y);
    // The remaining rectangle has inclusive bounds. area is its pixel count and valid its covered
    // pixels, both kept up to date as lines are peeled.
    int l = 0, t = 0, r = w - 1, bt = h - 1;
    double area = total, valid = total - double(n);
    // Peeling ends once no more than 30 percent of the map, or no more than 75 percent of the
    // covered pixels, remains. This keeps ragged coverage from shrinking the crop to a sliver.
    const double stopArea = 0.3 * total, stopValid = 0.75 * (total - double(n));
    std::vector<std::array<double, 3>> removed;
    // Sides are numbered 0 left, 1 right, 2 top, 3 bottom. The lambda counts the line along the
    // current bounds and returns its empty share, from 0 to 1.
    auto line = [&](int side, int* length, int* good) {
        int len = 0, ok = 0;
        if (side < 2) {
            const int x = side == 0 ? l : r;
            for (int y = t; y <= bt; ++y, ++len)
                ok += !empty(cov, x, y);
        } else {
            const int y = side == 2 ? t : bt;
            for (int x = l; x <= r; ++x, ++len)
                ok += !empty(cov, x, y);
        }
        *length = len;
        *good = ok;
        return len ? double(len - ok) / len : 0.0;
    };
    while (area > stopArea && valid > stopValid) {
        double share[4] = {0, 0, 0, 0};
        int len[4] = {0, 0, 0, 0}, good[4] = {0, 0, 0, 0};
        // On a full turn the shares of sides 0 and 1 stay at zero, so neither can be chosen for
        // peeling.
        for (int s = full360 ? 2 : 0; s < 4; ++s)
            share[s] = line(s, &len[s], &good[s]);
        int J = 0;
        // The strict comparison gives a tie to the lower side number. If even the largest share is
        // zero, all candidate borders are clean and the loop ends.
        for (int s = 1; s < 4; ++s)
            if (share[s] > share[J])
                J = s;
        if (share[J] <= 0)
            break;
        // The history holds fractions of the whole map, so the test below does not depend on the
        // map size. The line is recorded before it is actually peeled.
        removed.push_back({len[J] / total, good[J] / total, (len[J] - good[J]) / total});
        double sumLen = 0, sumEmpty = 0;
        bool reached = false;
        // Walks back over the latest lines until they add up to a tenth of the map. If less than
        // one percent of the map in them was empty, peeling now costs mostly covered pixels and
        // stops. On a 256 x 128 map that is 13 full rows (3328 of 32768 pixels) with fewer than
        // 328 empty pixels.
        for (size_t k = removed.size(); k-- > 0;) {
            sumLen += removed[k][0];
            sumEmpty += removed[k][2];
            if (sumLen >= 0.1) {
                reached = true;
                break;
            }
        }
        if (reached && sumEmpty > 0 && sumEmpty < 0.01)
            break;
        bool moved = true;
        // A bound moves only while at least three columns or rows remain afterwards; otherwise
        // moved is false and the loop ends instead of choosing the same side forever.
        switch (J) {
        case 0: moved = l < r - 2 && (++l, true); break;
        case 1: moved = r > l + 2 && (--r, true); break;
        case 2: moved = t < bt - 2 && (++t, true); break;
        default: moved = bt > t + 2 && (--bt, true); break;
        }
        if (!moved)
            break;
        area -= len[J];
        valid -= good[J];
    }
    // Each peeled column or row is worth its share of the section in degrees. On a full turn l is
    // 0 and r is w - 1, so the yaw bounds come out exactly as L and R. Rows peeled at the bottom
    // raise pitchMin, those at the top lower pitchMax.
    section->yawMin = L + l * (R - L) / w;
    section->yawMax = R - (w - 1 - r) * (R - L) / w;
    section->pitchMin = P0 + (h - 1 - bt) * (P1 - P0) / h;
    section->pitchMax = P1 - t * (P1 - P0) / h;
}

// The document's section with its pitch counted downwards, as the renderers
// take it.
_map_section rendererSection(const _map_section& s) { return {s.yawMin, s.yawMax, -s.pitchMax, -s.pitchMin}; }

using detail::deleteLevel;

// Converts one line of the level to four channels of 8 or 16 bits, with the fourth set to zero.
// The returned pointer is the shared line buffer, so its content lasts until the next call. Null
// is returned when no render is being written.
unsigned char* disk_render_get_line(void*, int y)
{
    OxRenderer::DiskStreamImage* c = disk_render_img ? disk_render_img->colour : nullptr;
    if (!c || !disk_render_line)
        return nullptr;
    const unsigned char* src = c->getLine(y, true);
    const int bpp = c->bytesPerPixel;
    const int w = disk_render_width;
    if (disk_render_bitDepth) {
        auto* out = reinterpret_cast<uint16_t*>(disk_render_line);
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                unsigned v = 0;
                // Six bytes per pixel means three 16-bit channels scaled to about 32768, half the
                // output range: 32767 becomes 65534. Four bytes are 8-bit channels, where 255
                // becomes 65280; the remaining format is copied unchanged.
                if (bpp == 6)
                    v = std::min(0xFFFFu, unsigned(reinterpret_cast<const uint16_t*>(src)[x * 3 + k]) * 2u);
                else if (bpp == 4)
                    v = unsigned(src[x * 4 + k]) << 8;
                else
                    v = reinterpret_cast<const uint16_t*>(src)[x * 4 + k];
                out[x * 4 + k] = uint16_t(v);
            }
            out[x * 4 + 3] = 0;
        }
    } else {
        unsigned char* out = disk_render_line;
        for (int x = 0; x < w; ++x) {
            for (int k = 0; k < 3; ++k) {
                unsigned v = 0;
                // The offset before the shift rounds to nearly the nearest step, and the minimum
                // catches the overflow at the top: 32767 + 63 shifted by 7 gives 256, which is
                // held at 255.
                if (bpp == 6)
                    v = std::min(255u, (unsigned(reinterpret_cast<const uint16_t*>(src)[x * 3 + k]) + 63u) >> 7);
                else if (bpp == 4)
                    v = src[x * 4 + k];
                else
                    v = std::min(255u, (unsigned(reinterpret_cast<const uint16_t*>(src)[x * 4 + k]) + 127u) >> 8);
                out[x * 4 + k] = uint8_t(v);
            }
            out[x * 4 + 3] = 0;
        }
    }
    // The source line is released after its pixels have been copied, since src points into the
    // stream's own storage.
    c->unlockLine(y);
    return disk_render_line;
}

} // namespace

// ---- Crop and size.

void PanoramaMultiRow::CalcCrop(_map_section* out, bool detect)
{
    if (!out)
        return;
    // A cylinder's height grows with the tangent of the pitch and has no limit at 90 degrees, so
    // that projection is held to 70 degrees either way. Without connected images this default is
    // the result.
    const bool cyl = config_.multiRowProjection != 0;
    *out = {0.0, 360.0, cyl ? -70.0 : -90.0, cyl ? 70.0 : 90.0};
    if (connected_.empty())
        return;
    // Detection may give up and leave the default section, while the other branch asks for the
    // covered section directly. Both then pass through the cylinder limits.
    if (detect) {
        detectCropRectangle(connected_, out, cm_);
    } else {
        std::vector<BaseImage*> b(connected_.begin(), connected_.end());
        Renderer::getValidSection(&b, out);
    }
    if (cyl) {
        out->pitchMin = std::clamp(out->pitchMin, -70.0, 70.0);
        out->pitchMax = std::clamp(out->pitchMax, -70.0, 70.0);
    }
}

// Stores the result in cropSection_, which sizing and rendering read. The argument is ignored;
// false means the fallback section was used, not that the crop is unusable.
bool PanoramaMultiRow::CalcCrop(bool)
{
    try {
        CalcCrop(&cropSection_, true);
    } catch (const std::exception&) {
        // No coverage map (memory, swap store): the whole covered section.
        CalcCrop(&cropSection_, false);
        return false;
    }
    return true;
}

// Gives the size of cropSection_ at the configured scale, or zeros and false if the section has no
// width or a side does not fit an int. In the cylindrical case it also writes clamped pitches back
// to cropSection_.
bool PanoramaMultiRow::CalcCroppedSize(int* width, int* height, int* border, _mapping*)
{
    double D = 10.0;
    if (!connected_.empty()) {
        int i = getImageIndex(connected_[0]);
        // The cast turns a negative index into a huge one, so a single comparison rejects both
        // ends and falls back to the first photograph.
        if (size_t(i) >= fullsize_.size())
            i = 0;
        D = fullsize_.empty() ? 10.0 : 2.0 * kPi * fullsize_[size_t(i)]->planeDistance();
    }
    _map_section& s = cropSection_;
    const double a = s.yawMax - s.yawMin;
    // D is the length of a full turn in pixels. With D = 20000, a section of 180 degrees and a
    // scale of 0.5, the width is 5000.
    double w = a > 0 ? D * a / 360.0 * config_.renderScale : 0.0;
    // A side beyond int (a huge render scale) is no size at all.
    const auto fits = [](double v) { return v >= 0.0 && v < double(std::numeric_limits<int>::max()); };
    // A full turn gets an even width, so 10001 becomes 10002. The comparison is exact and relies
    // on yaw bounds that were carried through unrounded.
    if (a == 360.0 && fits(w))
        w = double(int(w) + (int(w) & 1));
    double h = 0;
    if (a > 0) {
        if (sphericalDisplay_) {
            h = (s.pitchMax - s.pitchMin) * w / a;
        } else {
            s.pitchMin = std::clamp(s.pitchMin, -70.0, 65.0);
            s.pitchMax = std::clamp(s.pitchMax, -65.0, 70.0);
            // R is the cylinder radius in pixels. A width of 3600 over 360 degrees gives about
            // 573, and pitches of -45 and 45 then give a height of 1145.
            const double R = w / (a * kPi / 180.0);
            h = R * std::tan(s.pitchMax * kPi / 180.0) - R * std::tan(s.pitchMin * kPi / 180.0);
        }
    }
    const bool sized = fits(w) && fits(h);
    if (width)
        *width = sized ? int(w) : 0;
    if (height)
        *height = sized ? int(h) : 0;
    if (border)
        *border = 0;
    return a > 0 && sized;
}

// ---- Rendering.

void PanoramaMultiRow::copyPosesToFullsize(bool forRender)
{
    // Full-size photographs take over pose, plane values and crop from their working images, since
    // alignment lives on the latter. With forRender, mask and exposure correction follow as well,
    // and releaseFullsizeRenderState must undo those after the render.
    for (PanoImage* wimg : connected_) {
        const int i = getImageIndex(wimg);
        if (size_t(i) >= fullsize_.size())
            continue;
        PanoImage* f = fullsize_[size_t(i)];
        f->orientation = wimg->orientation;
        std::copy(wimg->planeBlock(), wimg->planeBlock() + 8, f->planeBlock());
        f->BaseImage::crop = wimg->BaseImage::crop;
        if (!forRender)
            continue;
        f->setMaskEnabled(wimg->maskEnabled());
        f->assignMask(wimg->getMask());
        f->hasExposureCorrection = wimg->hasExposureCorrection;
        delete f->exposureCorrection;
        f->exposureCorrection = nullptr;
        if (wimg->exposureCorrection) {
            // The photograph gets its own correction object, which it deletes itself. The size is
            // updated before the lookup tables are rebuilt, because the photograph's dimensions
            // differ from those of the working image.
            f->exposureCorrection = new OxRegistration::MRExposureCorrection(wimg->exposureCorrection);
            f->exposureCorrection->updateImageSize(f->width, f->height);
            f->exposureCorrection->updateLUTs();
        }
    }
}

// Drops masks, corrections and any loaded pixels from the full-size photographs after a render.
// Their poses and crops stay.
void PanoramaMultiRow::releaseFullsizeRenderState()
{
    for (PanoImage* f : fullsize_) {
        f->assignMask(nullptr);
        f->setMaskEnabled(false);
        if (f->hasStorage())
            f->freeMemory();
        f->hasExposureCorrection = false;
        delete f->exposureCorrection;
        f->exposureCorrection = nullptr;
    }
}

// Accepts yaw beyond one turn as long as the span is at most 360 degrees: 270 to 450 passes, 0 to
// 361 does not. Empty or reversed sections fail too.
bool PanoramaMultiRow::sectionOnSphere(const _map_section& s)
{
    const auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; }; // false for NaN
    return within(s.yawMin, -720.0, 720.0) && within(s.yawMax, -720.0, 720.0) && s.yawMax > s.yawMin &&
           s.yawMax - s.yawMin <= 360.0 && within(s.pitchMin, -90.0, 90.0) && within(s.pitchMax, -90.0, 90.0) &&
           s.pitchMax > s.pitchMin;
}

// Returns 0 for success, 1 for an unusable size, lack of memory or a failed render, 2 for too
// little temporary disk space, 3 for a cancel and 4 for an unreadable photograph. The early
// returns happen before any image is changed, so they need no cleanup.
int PanoramaMultiRow::renderMultiRow(OxRenderer::_disk_pyramid_level* result, double scale, _map_section section,
                                     bool spherical, bool fullSize, bool freeWorking, bool sixteenBit,
                                     bool cropCompletion)
{
    (void)sixteenBit;
    *result = {};
    double D = 10.0;
    if (!connected_.empty()) {
        if (fullSize) {
            int i = getImageIndex(connected_[0]);
            if (size_t(i) >= fullsize_.size())
                i = 0;
            if (!fullsize_.empty())
                D = 2.0 * kPi * fullsize_[size_t(i)]->planeDistance();
        } else {
            D = 2.0 * kPi * connected_[0]->planeDistance();
        }
    }
    const double a = section.yawMax - section.yawMin;
    if (!sectionOnSphere(section) || connected_.empty())
        return 1;
    double wd = D * scale * a / 360.0;
    // No side beyond what the output formats hold (and int holds).
    if (!(wd >= 0.0 && wd <= kMaxRenderSide))
        return 1;
    if (a == 360.0)
        wd = double(int(wd) + (int(wd) & 1));
    const int w = int(wd + 0.5);
    double hd = 0.0;
    // The section the blender receives: pitch counted downwards.
    _map_section rs = rendererSection(section);
    if (spherical) {
        hd = (section.pitchMax - section.pitchMin) * w / a;
    } else {
        double pf = std::clamp(section.pitchMin, -70.0, 65.0), pt = std::clamp(section.pitchMax, -65.0, 70.0);
        // The blender must receive the same clamped pitches that the height is computed from, or
        // the picture would not match its size.
        rs = rendererSection({section.yawMin, section.yawMax, pf, pt});
        const double R = w / (a * kPi / 180.0);
        hd = R * std::tan(pt * kPi / 180.0) - R * std::tan(pf * kPi / 180.0) + 0.5;
    }
    if (w < 1 || !(hd >= 1.0 && hd <= kMaxRenderSide))
        return 1;
    const int h = int(hd);
    // A result in memory must fit it; larger ones go to disk (Render2Disk).
    if (renderingToMemory_ && double(w) * double(h) > double(memoryRenderPixelLimit()))
        return 1;

    std::vector<PanoImage*> list;
    std::vector<_TmpImgFile> files;
    int batch = -1;
    if (fullSize) {
        copyPosesToFullsize(true);
        for (PanoImage* wimg : connected_) {
            const int i = getImageIndex(wimg);
            if (size_t(i) >= fullsize_.size())
                continue;
            list.push_back(fullsize_[size_t(i)]);
            files.push_back(fullsizeFiles_[size_t(i)]);
        }
        if (freeWorking)
            for (PanoImage* p : images_)
                if (p->hasStorage())
                    p->freeMemory();
        const PanoImage* f0 = list.empty() ? nullptr : list[0];
        const double px = f0 ? double(f0->width) * f0->height * std::max(1, f0->bytesPerPixel) : 1.0;
        // As many photographs per batch as fit in 300 MiB, but at least three unless fewer exist.
        // At 6000 x 4000 with 3 bytes per pixel, 4 fit. The upper limit is raised to three so that
        // the clamp range stays valid for short lists.
        batch = std::clamp(int(314572800.0 / px), 3, std::max(3, int(list.size())));
        batch = std::min(batch, int(list.size()));
    } else {
        list = connected_;
    }
    if (layers_ && !layers_->getImageList()->empty())
        layers_->adjustCroppedLayerImages(section.yawMin, section.yawMax, section.pitchMin, section.pitchMax,
                                          spherical);
    OxRenderer::Blender* blender = nullptr;
    int code = 0;
    try {
        const int type = spherical ? kTransformSpherical : kTransformCylindrical;
        // Adaptive blending places and optimises seams; otherwise the stripe
        // blender blends by opacity without a seam search.
        if (config_.adaptiveBlending)
            blender = new OxRenderer::DiskBlending(list, fullSize ? &files : nullptr, rs, type, w, h, true, batch,
                                                   detail::hostTempPath());
        else
            blender = new OxRenderer::FmbBlend(list, fullSize ? &files : nullptr, rs, type, w, h, batch,
                                               detail::hostTempPath());
    } catch (const std::bad_alloc&) {
        code = 1;
    }
    if (blender) {
        const long long needKB = blender->memoryNeeded() / 1024;
        struct statvfs st{};
        const std::string folder = detail::hostTempPath();
        const bool queried = statvfs(folder.empty() ? "/tmp" : folder.c_str(), &st) == 0;
        const long long freeKB = queried ? (long long)(st.f_bavail) * (long long)(st.f_frsize) / 1024 : 0;
        // If free space cannot be queried, the render is refused just as if the disk were full.
        if (!queried || needKB >= freeKB) {
            code = 2;
        } else {
            detail::hostSetStatus(detail::tr("Überblenden/Rendern..."));
            const tInterpolationMode mode = config_.bicubicCrop ? IM_BICUBIC : IM_BILINEAR;
            const int fill = cropCompletion ? std::clamp(config_.cropCompletion, 0, 2) : 1;
            bool ok = false;
            bool unreadable = false;
            try {
                ok = blender->renderMultiRow(true, result, mode, layers_, fill, unsigned(config_.backgroundColour), cm_,
                                             nullptr, blendprocfunc, cancelPoll);
            } catch (const std::bad_alloc&) {
                ok = false;
            } catch (const UnreadablePhotograph& e) {
                unreadable = true;
                unreadablePhoto_ = e.fileName;
            }
            // Cancel is tested first, because a cancelled render may also come back without a
            // result and would otherwise be reported as a lack of memory.
            if (detail::hostCanceled())
                code = 3;
            else if (unreadable)
                code = 4;
            else if (!ok || !result->colour)
                code = 1;
            else if (layers_ && !layers_->getImageList()->empty()) {
                try {
                    const bool wrap = std::fabs(rs.yawMax - rs.yawMin - 360.0) < 1e-4;
                    drawLayers(result, rs, spherical ? kTransformSpherical : kTransformCylindrical, w, h, false,
                               wrap);
                } catch (const std::bad_alloc&) {
                    code = 1;
                }
            }
            if (code != 0)
                deleteLevel(result);
        }
        delete blender;
        OxRenderer::DiskStreamImgManager::verbose();
    }
    if (fullSize) {
        releaseFullsizeRenderState();
        // When the working images were freed, reloading is left to the callers: Render does it
        // when it has no result, Render2Disk in every case.
        if (!freeWorking)
            reloadWorkingImages(false);
    }
    return code;
}

int PanoramaMultiRow::RenderDiskImage(OxRenderer::_disk_pyramid_level* result, bool cropCompletion)
{
    delete result_;
    result_ = nullptr;
    // Without a result (cancel, failure) the document stays as before: a
    // first render marked as done would hand the next one the empty section
    // of a render that never happened.
    const bool renderedBefore = renderedBefore_, alignChanged = alignChanged_;
    const double minTilt = minTilt_, maxTilt = maxTilt_;
    const double hfov = config_.hfov, vfov = config_.vfov;
    const auto full360 = config_.full360;
    renderedBefore_ = true;
    alignChanged_ = false;
    const _map_section& s = cropSection_;
    // The tilt range counts pitch downwards: a section from -30 to 50 is stored as -50 to 30.
    minTilt_ = -s.pitchMax;
    maxTilt_ = -s.pitchMin;
    config_.hfov = s.yawMax - s.yawMin;
    config_.vfov = s.pitchMax - s.pitchMin;
    config_.full360 = config_.hfov >= 359.9999;
    for (PanoImage* p : images_) {
        if (p->hasStorage())
            p->freeMemory();
        OxDetection::clearFeatures(p->features);
    }
    unreadablePhoto_.clear();
    const int code = renderMultiRow(result, config_.renderScale, s, config_.multiRowProjection == 0, true, true,
                                    config_.outputDepth == 1, cropCompletion);
    if (code == 0) {
        renderValid_ = true;
        lastRendered_ = s;
    } else {
        renderedBefore_ = renderedBefore;
        alignChanged_ = alignChanged;
        minTilt_ = minTilt;
        maxTilt_ = maxTilt;
        config_.hfov = hfov;
        config_.vfov = vfov;
        config_.full360 = full360;
    }
    return code;
}

// Returns 0 after an error that was reported to the user and 1 otherwise, which includes a cancel;
// result_ is then null.
int PanoramaMultiRow::Render()
{
    OxRenderer::_disk_pyramid_level level;
    int code = 1;
    renderingToMemory_ = true;
    try {
        code = RenderDiskImage(&level, true);
    } catch (const std::bad_alloc&) {
        code = 1;
    }
    renderingToMemory_ = false;
    lastRenderCode_ = code;
    PanoImage* out = nullptr;
    if (code == 0) {
        OxRenderer::DiskStreamImgManager::limitBlocksInMemMB(450);
        try {
            // The level is read here and must therefore be deleted after the conversion, not
            // before it.
            out = DiskLevelToPanoImage(&level, config_.outputDepth == 1, 0, level.height, nullptr, 0, true);
        } catch (const std::bad_alloc&) {
            out = nullptr;
        }
        if (!out)
            code = lastRenderCode_ = 1;
    }
    deleteLevel(&level);
    if (code == 4) {
        reloadWorkingImages(false);
        reportUnreadablePhoto(unreadablePhoto_);
        SizeUpdate();
        return 0;
    }
    if (code == 1 || code == 2) {
        reloadWorkingImages(false);
        detail::hostError(detail::tr(code == 2 ? "Nicht ausreichend temporärer Speicher auf der Festplatte verfügbar!\n"
                                                 "Bitte ändern Sie das Laufwerk zum Speichern temporärer Dateien."
                                               : "Nicht ausreichend Speicher im System verfügbar!\nVersuchen Sie das "
                                                 "Panorama mit verkleinerten Ausgangsbildern neu zu erzeugen!"),
                          detail::tr("Fehler"));
        SizeUpdate();
        return 0;
    }
    if (out) {
        // Only a rendered result says which depth the project renders in; a
        // cancel leaves the 16-bit mode as it was.
        sixteenBit_ = out->bytesPerPixel == 8;
        result_ = out;
        status_ = 12;
    } else {
        reloadWorkingImages(false);
    }
    SizeUpdate();
    if (out)
        CalcFOV();
    return 1;
}

// Returns 1 if the render succeeded and either the writer was called or no file name was given. A
// file name without a writer yields 0.
int PanoramaMultiRow::Render2Disk(FormatEntryProc writer, void* record, uint64_t* context,
                                  void (*finish)(void*, int))
{
    OxRenderer::_disk_pyramid_level level;
    int code = 1;
    try {
        code = RenderDiskImage(&level, false);
    } catch (const std::bad_alloc&) {
        code = 1;
    }
    lastRenderCode_ = code;
    auto* rec = static_cast<_FormatRecord*>(record);
    bool written = false;
    if (code == 0 && rec && rec->fileName && rec->fileName[0] && writer) {
        const bool out16 = config_.outputDepth == 1;
        disk_render_img = &level;
        disk_render_width = level.width;
        disk_render_bitDepth = out16;
        std::vector<unsigned char> line(size_t(level.width) * (out16 ? 8 : 4));
        // The callback fills this local buffer, so the pointer is cleared again before the buffer
        // goes out of scope.
        disk_render_line = line.data();
        rec->bitDepth = out16 ? 64 : 0;
        rec->sixteenBit = out16 ? 1 : 0;
        rec->width = level.width;
        rec->height = level.height;
        const double dpi = images_.empty() ? 72.0 : images_[0]->dpi;
        // The resolution is 16.16 fixed point: 72 dpi becomes 4718592.
        rec->resX = rec->resY = int32_t(dpi * 65536.0);
        rec->sourceLine = disk_render_get_line;
        rec->sourceContext = &level;
        rec->sourceRelease = nullptr;
        rec->reserved128 = nullptr;
        const std::string xmp = createXMPPanoProperties(::config.PSphereXMP, config_.multiRowProjection == 0,
                                                        level.width, level.height, config_.hfov, minTilt_, maxTilt_,
                                                        0.0);
        // The record borrows the string's characters, so the string must live through the writer
        // call and the pointer is reset afterwards.
        rec->xmpPacket = xmp.empty() ? nullptr : xmp.c_str();
        writer(4, rec, context);
        rec->xmpPacket = nullptr;
        disk_render_img = nullptr;
        disk_render_line = nullptr;
        disk_render_width = 0;
        written = true;
    }
    delete level.alpha;
    level.alpha = nullptr;
    if (code == 4)
        reportUnreadablePhoto(unreadablePhoto_);
    if (code == 1 || code == 2)
        detail::hostError(detail::tr(code == 2 ? "Nicht ausreichend temporärer Speicher auf der Festplatte verfügbar!\n"
                                                 "Bitte ändern Sie das Laufwerk zum Speichern temporärer Dateien."
                                               : "Nicht ausreichend Speicher im System verfügbar!\nVersuchen Sie das "
                                                 "Panorama mit verkleinerten Ausgangsbildern neu zu erzeugen!"),
                          detail::tr("Fehler"));
    // The colour stream is deleted right after this call, so finish must not keep the pointer.
    if (code == 0 && finish)
        finish(level.colour, 1);
    delete level.colour;
    level.colour = nullptr;
    reloadWorkingImages(false);
    return code == 0 && (written || !rec || !rec->fileName || !rec->fileName[0]) ? 1 : 0;
}

} // namespace orx
