// Replay of a source image's edit history and the document's quarter turn.
#include "core/document/panorama_base.h"

#include "core/document/detail/host.h"
#include "core/sourceimage/pano_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orx {

int PanoramaBase::rot_all = 0;
int PanoramaBase::rot_pos = 0;

void PanoramaBase::rot_progress(int done, int total)
{
    if (total == 0)
        return;
    const int p = int(int64_t(done) * 100 / total) + rot_pos;
    if (p % 10 != 0)
        detail::hostSetProgress(p, rot_all);
}

namespace {

void progressToHost(int done, int total) { detail::hostSetProgress(done, total); }

// Largest output a replayed resize may ask for; a damaged history must not
// make the image fill the temporary disk.
constexpr double kMaxReplayPixels = 1.5e9;

// A crop whose output would exceed the replay limit (a damaged record).
bool cropTooLarge(const _cornerstruct& q)
{
    const double w = std::hypot(q.x2 - q.x1, q.y2 - q.y1);
    const double h = std::hypot(q.x4 - q.x1, q.y4 - q.y1);
    return !(w < kMaxReplayPixels && h < kMaxReplayPixels && w * h < kMaxReplayPixels);
}

} // namespace

void PanoramaBase::applyHistory(PanoImage* image, std::vector<char*>* history, double scale)
{
    if (!image || !history || !std::isfinite(scale) || scale <= 0.0)
        return;
    for (const char* rec : *history) {
        if (!rec)
            continue;
        int32_t type;
        std::memcpy(&type, rec, 4);
        switch (type) {
        case kHistRightAngle: {
            int32_t degrees;
            std::memcpy(&degrees, rec + 4, 4);
            rot_all = 100;
            rot_pos = 0;
            image->rotate_rect(degrees, nullptr, false);
            break;
        }
        case kHistRotate: {
            double angle;
            int32_t inner;
            std::memcpy(&angle, rec + 8, 8);
            std::memcpy(&inner, rec + 16, 4);
            image->rotate(inner != 0, angle, nullptr, false);
            break;
        }
        case kHistCrop: {
            _fixedcornerstruct f;
            std::memcpy(&f, rec + 4, sizeof f);
            int32_t* v = &f.x1;
            for (int k = 0; k < 8; ++k) {
                const double d = v[k] / scale;
                v[k] = std::fabs(d) < 2.0e9 ? int32_t(d) : 0;
            }
            // Through the one-image crop: the image is the only working
            // image for the call; the lists, the crop and the strip size are
            // put back afterwards.
            _cornerstruct q;
            PanoImage::fcs2cs(&q, &f);
            if (cropTooLarge(q))
                break;
            std::vector<PanoImage*> kept;
            kept.swap(images_);
            images_.assign(1, image);
            const _cornerstruct keptCrop = crop_;
            const int w0 = panoWidth_, h0 = panoHeight_;
            crop_ = q;
            SingleCrop(false, false, false);
            crop_ = keptCrop;
            images_.swap(kept);
            panoWidth_ = w0;
            panoHeight_ = h0;
            break;
        }
        case kHistScale: {
            int32_t w, h;
            std::memcpy(&w, rec + 4, 4);
            std::memcpy(&h, rec + 8, 4);
            const double nw = w / scale, nh = h / scale;
            if (!(nw >= 1.0 && nh >= 1.0 && nw * nh <= kMaxReplayPixels))
                break;
            const std::string tmp = resizeTmpPath();
            image->scale_tempfile(int(nw), int(nh), tmp.c_str(), progressToHost, false);
            break;
        }
        case kHistMirror:
            image->flip_horz(false);
            break;
        default: // effects are replayed by the effect host; unknown types skipped
            break;
        }
    }
}

bool PanoramaBase::Rotate(int degrees, bool onlySelected)
{
    if (status_ > 1)
        return false;
    detail::hostSetStatus(detail::tr("Bild(er) drehen"));
    // The angle is checked before anything changes, so that a refused turn
    // keeps every mask.
    if (degrees != 90 && degrees != 180 && degrees != 270) {
        SizeUpdate();
        modified_ = true;
        return false;
    }
    std::vector<size_t> turn;
    for (size_t i = 0; i < images_.size(); ++i)
        if (!onlySelected || images_[i]->selected)
            turn.push_back(i);
    rot_all = 100 * int(turn.size());
    rot_pos = 0;
    bool ok = true;
    for (size_t i : turn) {
        PanoImage* p = images_[i];
        // Masks are not turned with their image: a turned image loses its
        // own, the others keep theirs.
        if (p->maskEnabled() || p->getMask()) {
            p->clear_mask();
            p->deleteMask();
        }
        if (p->rotate_rect(degrees, rot_progress, true)) {
            if (i < thumbnails_.size())
                thumbnails_[i]->rotate_rect(degrees, nullptr, false);
        } else {
            ok = false;
        }
        rot_pos += 100;
    }
    modified_ = true;
    return ok;
}

} // namespace orx
