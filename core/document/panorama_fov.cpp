// Field of view, tilt range, focal length and the per-image checks.
#include "core/document/panorama_base.h"

#include "core/project/metadata/camdb.h"
#include "core/project/metadata/exif_info.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orx {
namespace {

constexpr double kPi = std::numbers::pi;
double deg(double x) { return x * 180.0 / kPi; }
double rad(double x) { return x * kPi / 180.0; }
// For these two lens types the image extent grows with the angle itself, for the others with the
// tangent of half the angle.
bool isFisheye(int lensType) { return lensType == 3 || lensType == 4; }

// Comparing diagonals makes the result the same for portrait and landscape images. 6000 x 4000
// pixels on 36 x 24 mm give about 166.7. The lower bound of 1 keeps a missing sensor size from
// dividing by zero.
double pixelsPerMm(double w, double h, double sw, double sh)
{
    return std::sqrt(w * w + h * h) / std::max(1.0, std::sqrt(sw * sw + sh * sh));
}

// With an extent of 6000 pixels, 50 mm and 166.7 pixels per mm, f is about 8333 pixels. That gives
// about 39.6 degrees through the tangent and about 41.3 for a fisheye.
double fovFromFocal(double extent, double fl, double ppm, int lensType)
{
    double f = ppm * fl;
    if (f == 0.0)
        f = 1.0;
    return isFisheye(lensType) ? deg(extent / f) : 2.0 * deg(std::atan(extent / (2.0 * f)));
}

// The inverse of fovFromFocal, with fov in degrees and the result in millimetres. Both fov and ppm
// must be nonzero, as they end up as divisors.
double focalFromFov(double extent, double fov, double ppm, int lensType)
{
    const double a = rad(fov);
    const double f = isFisheye(lensType) ? extent / a : extent / (2.0 * std::tan(a / 2.0));
    return f / ppm;
}

double dist(double x0, double y0, double x1, double y1) { return std::hypot(x1 - x0, y1 - y0); }

} // namespace

double PanoramaBase::hfovFromFocalLength(double fl, double sw, double sh, BaseImage* img, int lensType)
{
    if (!img)
        return 0.0;
    return fovFromFocal(img->width, fl, pixelsPerMm(img->width, img->height, sw, sh), lensType);
}

double PanoramaBase::hfovToFocalLength(double hfov, double sw, double sh, BaseImage* img, int lensType)
{
    if (!img)
        return 0.0;
    return focalFromFov(img->width, hfov, pixelsPerMm(img->width, img->height, sw, sh), lensType);
}

double PanoramaBase::dfovFromFocalLength(double fl, double sw, double sh, BaseImage* img, int lensType)
{
    if (!img)
        return 0.0;
    // Only the extent changes for the diagonal angle. The pixel density is the same as for the
    // horizontal one, so both describe the same lens.
    const double d = std::hypot(double(img->width), double(img->height));
    return fovFromFocal(d, fl, pixelsPerMm(img->width, img->height, sw, sh), lensType);
}

double PanoramaBase::dfovToFocalLength(double dfov, double sw, double sh, BaseImage* img, int lensType)
{
    if (!img)
        return 0.0;
    const double d = std::hypot(double(img->width), double(img->height));
    return focalFromFov(d, dfov, pixelsPerMm(img->width, img->height, sw, sh), lensType);
}

// Stores hfov, vfov and the tilt range from the size of the panorama and a focal length in pixels.
// When it returns false it has not written these angles itself.
bool PanoramaBase::CalcFOV()
{
    SizeUpdate();
    if (srcIsPano_)
        return CalcFovSrcPano();
    if (status_ <= 4)
        return false;
    double W = panoWidth_, H = panoHeight_;
    // From this status on the size is scaled back to working pixels, the inverse of the scaling in
    // CalcCroppedSize. A width of 8000 with renderScale 0.5 and previewScale_ 0.25 becomes 4000.
    if (status_ > 11 && config_.renderScale > 0.0) {
        W *= previewScale_ / config_.renderScale;
        H *= previewScale_ / config_.renderScale;
    }
    // In this mode the crop replaces the whole panorama. Its sides are measured along the edges,
    // so a rotated crop keeps its true size, and being in working pixels it must not be scaled as
    // above.
    if (editMode_ == 7) {
        W = dist(crop_.x1, crop_.y1, crop_.x2, crop_.y2);
        H = dist(crop_.x1, crop_.y1, crop_.x4, crop_.y4);
    }
    if (images_.empty())
        return false;
    double wbar = 0.0, hbar = 0.0;
    for (PanoImage* p : images_) {
        // The columns cropped at the sides are added back, because the focal length relates to the
        // full frame.
        wbar += p->width + p->srState.cropLeft + p->srState.cropRight;
        hbar += p->height;
    }
    wbar /= double(images_.size());
    hbar /= double(images_.size());
    if (wbar == 0.0 || hbar == 0.0)
        return false;
    const double D = std::hypot(config_.filmWidth, config_.filmHeight);
    // The mean image diagonal over the film diagonal gives pixels per millimetre, and the focal
    // length turns that into pixels. F is a divisor below, hence the 1.0 in place of zero.
    double F = std::hypot(wbar, hbar) / std::max(1.0, D) * config_.focalLength;
    if (F == 0.0)
        F = 1.0;
    const double h = config_.useHorizon ? config_.horizon : 0.5;
    // In a full ring the width is the circumference, so F follows from it and the focal length
    // setting has no say. A width of 12566 gives an F of about 2000.
    if (config_.full360) {
        config_.hfov = 360.0;
        F = W / (2.0 * kPi);
    } else {
        config_.hfov = deg(W / F);
    }
    // A spherical height is an arc; otherwise it is a flat height split by the horizon into two
    // tangents. With H = F = 2000 and h = 0.5 that is 57.3 against 53.1 degrees.
    config_.vfov = config_.spherical ? deg(H / F) : deg(std::atan(h * H / F)) + deg(std::atan((1.0 - h) * H / F));
    // This has to follow the hfov assignment, because getMinMaxTilt derives F from hfov for a full
    // ring.
    getMinMaxTilt(&minTilt_, &maxTilt_);
    return true;
}

// Returns the angle the row covers according to the focal length alone, even for a full ring, and
// stores no angles in the settings. Both results are 0 when no angle can be worked out.
double PanoramaBase::rowAngle(double* widestPhotograph)
{
    *widestPhotograph = 0.0;
    SizeUpdate();
    if (images_.empty() || srcIsPano_)
        return 0.0;
    double wbar = 0.0, hbar = 0.0, widest = 0.0;
    for (PanoImage* p : images_) {
        wbar += p->width + p->srState.cropLeft + p->srState.cropRight;
        hbar += p->height;
        widest = std::max(widest, double(p->width));
    }
    wbar /= double(images_.size());
    hbar /= double(images_.size());
    double F = std::hypot(wbar, hbar) / std::max(1.0, std::hypot(config_.filmWidth, config_.filmHeight)) *
               config_.focalLength;
    // Unlike in CalcFOV, zero is not replaced by 1 here, since the caller gets 0 as the answer for
    // an unknown angle.
    if (F <= 0.0)
        return 0.0;
    *widestPhotograph = deg(widest / F);
    return deg(panoWidth_ / F);
}

// On the early returns for a low status, no images or a zero size, minT and maxT keep their old
// values, so callers must have set them.
void PanoramaBase::getMinMaxTilt(double* minT, double* maxT)
{
    SizeUpdate();
    if (srcIsPano_) {
        getMinMaxTiltSrcPano(minT, maxT);
        return;
    }
    if (status_ < 5 || images_.empty())
        return;
    double W = panoWidth_, H = panoHeight_;
    if (status_ > 11 && config_.renderScale > 0.0) {
        W *= previewScale_ / config_.renderScale;
        H *= previewScale_ / config_.renderScale;
    }
    if (editMode_ == 7) {
        W = dist(crop_.x1, crop_.y1, crop_.x2, crop_.y2);
        H = dist(crop_.x1, crop_.y1, crop_.x4, crop_.y4);
    }
    double wbar = 0.0, hbar = 0.0;
    for (PanoImage* p : images_) {
        wbar += p->width + p->srState.cropLeft + p->srState.cropRight;
        hbar += p->height;
    }
    wbar /= double(images_.size());
    hbar /= double(images_.size());
    if (wbar == 0.0 || hbar == 0.0)
        return;
    double F;
    // For a full ring F comes from the stored hfov and so agrees with CalcFOV. The focal length is
    // used when hfov is still 0.
    if (config_.full360 && config_.hfov != 0.0) {
        F = W / rad(config_.hfov);
    } else {
        F = std::hypot(wbar, hbar) / std::max(1.0, std::hypot(config_.filmWidth, config_.filmHeight)) *
            config_.focalLength;
        if (F == 0.0)
            F = 1.0;
    }
    const double h = config_.useHorizon ? config_.horizon : 0.5;
    // The share h of the angle lies below zero tilt and the rest above: a vfov of 60 with h = 0.4
    // gives -24 to 36. In the spherical case vfov is also rewritten.
    if (config_.spherical) {
        config_.vfov = deg(H / F);
        *minT = -config_.vfov * h;
        *maxT = (1.0 - h) * config_.vfov;
    } else {
        *minT = -deg(std::atan(h * H / F));
        *maxT = deg(std::atan((1.0 - h) * H / F));
    }
}

void PanoramaBase::getMinMaxTiltSrcPano(double* minT, double* maxT)
{
    double W = panoWidth_, H = panoHeight_;
    if (editMode_ == 7) {
        W = dist(crop_.x1, crop_.y1, crop_.x2, crop_.y2);
        H = dist(crop_.x1, crop_.y1, crop_.x4, crop_.y4);
    }
    // In crop mode both W and the stored hfov belong to the crop, so their ratio is still the F of
    // the whole panorama. CalcFovSrcPano must have stored hfov, vfov and horizon before.
    const double F = config_.hfov != 0.0 ? W / rad(config_.hfov) : 1.0;
    const double h = config_.horizon;
    if (config_.spherical) {
        *minT = -config_.vfov * h;
        *maxT = (1.0 - h) * config_.vfov;
    } else {
        *minT = -deg(std::atan(h * H / F));
        *maxT = deg(std::atan((1.0 - h) * H / F));
    }
}

// An imported panorama has no lens data to go by, so F comes from the full ring, else from the
// import angle, else from the vertical angle or the tilt range.
bool PanoramaBase::CalcFovSrcPano()
{
    const double W = panoWidth_, H = panoHeight_;
    double F, h;
    if (config_.full360) {
        config_.hfov = 360.0;
        config_.horizon = h = importHorizon_;
        F = W / (2.0 * kPi);
    } else {
        const double a = importAngle_;
        config_.hfov = a;
        config_.horizon = h = importHorizon_;
        if (a == 0.0) {
            double v = config_.vfov;
            if (v == 0.0) {
                v = maxTilt_ - minTilt_;
                if (v == 0.0)
                    v = 1.0;
                config_.vfov = v;
                if (config_.spherical) {
                    // The horizon splits the tilt range in proportion: -20 to 40 gives 20 / 60,
                    // about 0.333.
                    h = -minTilt_ / v;
                } else {
                    // These nudges keep the tangents below finite and nonzero. A minimum tilt of
                    // exactly 0 would otherwise divide by zero.
                    if (maxTilt_ == 0.0)
                        maxTilt_ = 0.001;
                    if (maxTilt_ == 90.0)
                        maxTilt_ = 89.999;
                    if (minTilt_ == 0.0)
                        minTilt_ = -0.001;
                    if (minTilt_ == -90.0)
                        minTilt_ = -89.999;
                    // Equals tan(-min) / (tan(max) + tan(-min)), the flat version of the split.
                    // Tilts of -20 and 40 give about 0.303.
                    h = 1.0 / (std::tan(rad(-maxTilt_)) / std::tan(rad(minTilt_)) + 1.0);
                }
                config_.horizon = h;
            }
            if (config_.spherical) {
                F = H / rad(v);
            } else {
                const double t = std::tan(rad(v));
                // The positive root of F * F - (H / t) * F - h * (1 - h) * H * H = 0, which is the
                // tangent sum of the two angles on either side of the horizon. For v = 90, h = 0.5
                // and H = 2000, F is 1000.
                F = (H / t + std::sqrt(H * H / (t * t) + 4.0 * H * H * h * (1.0 - h))) / 2.0;
            }
            config_.hfov = deg(W / F);
        } else {
            F = W / rad(a);
        }
    }
    // F is captured by reference, so it must be set before the first call.
    auto vertical = [&](double height, double hz) {
        return config_.spherical ? deg(height / F)
                                 : deg(std::atan(hz * height / F)) + deg(std::atan((1.0 - hz) * height / F));
    };
    config_.vfov = vertical(H, h);
    if (editMode_ == 7) {
        config_.hfov = deg(dist(crop_.x1, crop_.y1, crop_.x2, crop_.y2) / F);
        const double m = std::max(1.0, dist(crop_.x1, crop_.y1, crop_.x4, crop_.y4));
        // The horizon is restated as a fraction of the crop height, measured from the middle of
        // the top edge. With H = 2000, importHorizon_ 0.5, a top edge at 400 and a crop height of
        // 1000 it is 0.6. A horizon outside the crop is clamped to its border.
        config_.horizon = std::clamp((H * importHorizon_ - (crop_.y1 + crop_.y2) / 2.0) / m, 0.0, 1.0);
        config_.vfov = vertical(m, config_.horizon);
    }
    getMinMaxTilt(&minTilt_, &maxTilt_);
    return true;
}

// True means only that there was EXIF data; either length may still be 0, so callers must test the
// values. On false the outputs are untouched.
bool PanoramaBase::getExifFocalLength(double& fl, double& fl35, PanoImage* img)
{
    if (!img || !img->exif)
        return false;
    fl = 0.0;
    fl35 = 0.0;
    std::string make, model;
    img->exif->getExifMakeModel(&make, &model);
    img->exif->getFocalLength(&fl);
    // The camera database first; the EXIF 35-mm tag when it has no answer.
    if (fl <= 0.0 || !Digicams || !Digicams->get35mmFL(make, model, &fl, &fl35))
        if (!img->exif->get35mmFilmFocalLength(&fl35))
            fl35 = 0.0;
    return true;
}

void PanoramaBase::checkDigicam()
{
    // Everything is cleared first, so an early return leaves no camera data from earlier images
    // behind.
    modelInfo_ = {};
    exifFocal_ = 0.0;
    exifFocal35_ = 0.0;
    if (images_.empty() || !images_[0]->exif)
        return;
    std::string make, model;
    double exifFocal = 0.0;
    images_[0]->exif->getExifMakeModel(&make, &model);
    images_[0]->exif->getFocalLength(&exifFocal);
    modelInfo_.exifMake = make;
    modelInfo_.exifModel = model;
    exifFocal_ = exifFocal;
    double fl = 0.0, fl35 = 0.0;
    getExifFocalLength(fl, fl35, images_[0]);
    // Without a 35-mm equivalent the EXIF make, model and focal length are kept, while the
    // database names stay empty.
    if (fl35 == 0.0)
        return;
    exifFocal35_ = fl35;
    if (exifFocal != 0.0 && Digicams)
        Digicams->getMakeModel(make, model, &modelInfo_.dbMake, &modelInfo_.dbModel);
}

// Returns false only on proof of a mismatch. One image without a focal length is enough to make
// the answer true.
bool PanoramaBase::checkForEqualFocalLengths()
{
    if (images_.empty())
        return true;
    std::vector<double> f;
    double sum = 0.0;
    for (PanoImage* p : images_) {
        double v = 0.0;
        if (!p->exif || !p->exif->getFocalLength(&v))
            return true;
        f.push_back(v);
        sum += v;
    }
    if (sum < 0.001)
        return true;
    // Each length must lie within 10 percent of the mean. For 50, 50 and 70 the mean is 56.7, and
    // 50 / 56.7 = 0.88 fails.
    const double m = sum / double(f.size());
    for (double v : f)
        if (v / m < 0.9 || v / m > 1.1)
            return false;
    return true;
}

void PanoramaBase::checkAndApplyColorProfile(BaseImage* img, bool takeAsInput, bool first, ColorManagement* cm)
{
    if (!img || !cm || !ColorManagement::cmsEnabled)
        return;
    // The first image can set the project's input profile; images with a different profile are
    // then converted to it, so the order of calls matters.
    if (first && takeAsInput) {
        cm->setMemoryInputProfile(img->iccProfile, img->iccProfileLength);
    } else if (!cm->compareMemoryProfile(img->iccProfile, img->iccProfileLength)) {
        unsigned char* inBytes = nullptr;
        int inLength = 0;
        cm->getMemoryInputProfile(&inBytes, &inLength);
        // An image without a profile is sRGB; it is converted only when the
        // project's input profile is an embedded one.
        if (img->iccProfile || (inBytes && inLength > 0)) {
            // Eight bytes per pixel are four 16-bit channels. Other depths are handed over as four
            // 8-bit channels.
            const bool sixteen = img->bytesPerPixel == 8;
            const unsigned format = sixteen ? TYPE_BGRA_16 : TYPE_BGRA_8;
            cmsHTRANSFORM t =
                cm->createMemoryProfileToInputTransform(img->iccProfile, img->iccProfileLength, format);
            if (t && img->hasStorage()) {
                ColorManagement::applyTransform(t, static_cast<tbaseImageData*>(img), panoimg_get_lineH, img->width,
                                                img->height, 0, 0, img->width, img->height, img->bytesPerPixel,
                                                false);
            }
            // Kept apart from the conversion, so that the transform is also released when the
            // image has no pixel storage.
            if (t)
                cmsDeleteTransform(t);
        }
    }
    // The profile is dropped on each path that gets this far, as the pixels are from here on taken
    // to be in the project's input profile.
    img->freeColorProfile();
}

void PanoramaBase::checkAndApplyLocation(PanoImage* img)
{
    // The first image that yields a valid location decides it; until then each further image is
    // tried.
    if (!location_.valid() && img && img->exif)
        location_.extractGPSData(img->exif);
}

// The direction from b to a in radians, from 0 up to 2 pi. atan covers only half the circle, so
// the signs of dx and dy choose what is added: dx = dy = -1 gives pi / 4 + pi. Equal points give
// pi / 2.
double PanoramaBase::getAngle(_tpointd a, _tpointd b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    double angle = dx == 0.0 ? kPi / 2.0 : std::atan(dy / dx);
    if (dy < 0.0 && dx > 0.0)
        angle += 2.0 * kPi;
    if (dy < 0.0 && dx == 0.0)
        angle += kPi;
    if (dx < 0.0)
        angle += kPi;
    return angle;
}

} // namespace orx
