/*
 * Builds a document whose images stand side by side in a strip of one fixed working height. Each
 * file is decoded, scaled to that height, copied into a working image at the strip's right edge
 * and handed to the document. The strip's width grows with each image and feeds both the reported
 * size and the pan/tilt geometry.
 */
#include "app/window/strip_document.h"

#include "core/document/panorama_base.h"
#include "core/image/source/pano_image.h"

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <new>

// Members are initialised in the order of their declaration, so name_ has to be declared before
// doc_, which moves the name away.
StripDocument::StripDocument(std::wstring name, int workingHeight)
    : name_(name), workingHeight_(workingHeight > 0 ? workingHeight : 400),
      doc_(std::make_unique<orx::PanoramaBase>(std::move(name), 0))
{
}

StripDocument::~StripDocument() = default;

// Files are taken in order and the first failure ends the call with error_ set; images loaded
// before it stay in the document and in the strip's width.
bool StripDocument::loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int)
{
    for (const std::string& p : paths) {
        QImageReader reader(QString::fromStdString(p));
        reader.setAutoTransform(exifAutoRotate);
        // Asked for before decoding, so an oversized image costs no pixel memory. A file whose
        // reader cannot tell its size is refused too; 20,000 x 20,000 is just accepted.
        const QSize size = reader.size();
        // Hostile headers: refuse sizes a working copy cannot come from.
        if (!size.isValid() || size.width() <= 0 || size.height() <= 0
            || static_cast<long long>(size.width()) * size.height() > 400'000'000LL) {
            error_ = L"Mindestens eine Datei konnte nicht als Bild geladen werden.";
            return false;
        }
        QImage img = reader.read();
        if (img.isNull()) {
            error_ = L"Mindestens eine Datei konnte nicht als Bild geladen werden.";
            return false;
        }
        // Uses the decoded height, after any automatic rotation: 6000 x 4000 at working height 400
        // gives 0.1 and a width of 600. scale_ keeps the factor of the last image only.
        scale_ = double(workingHeight_) / img.height();
        const int w = std::max(1, static_cast<int>(img.width() * scale_ + 0.5));
        const QImage working = img.scaled(w, workingHeight_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .convertToFormat(QImage::Format_RGB32);
        // Opaque working pixels (T = 0) placed right of the previous image.
        std::unique_ptr<orx::PanoImage> pano;
        try {
            pano = std::make_unique<orx::PanoImage>(w, workingHeight_, orx::PT_BGRA8);
        } catch (const std::bad_alloc&) {
            error_ = L"Mindestens eine Datei konnte nicht als Bild geladen werden.";
            return false;
        }
        // Format_RGB32 carries 0xFF in the top byte, which the mask clears: 0xFF102030 becomes
        // 0x00102030.
        for (int y = 0; y < workingHeight_; ++y) {
            const auto* in = reinterpret_cast<const uint32_t*>(working.constScanLine(y));
            auto* out = reinterpret_cast<uint32_t*>(pano->rows[y]);
            for (int x = 0; x < w; ++x)
                out[x] = in[x] & 0xFFFFFFu;
        }
        pano->fileName = p;
        // Read before width_ grows: images 600 and 500 wide get positions 0 and 600, and the strip
        // ends at 1100.
        pano->srState.posX = width_;
        // Released only after the append, so the image is still freed if push_back throws.
        doc_->getImages()->push_back(pano.get());
        pano.release();
        width_ += w;
        paths_.push_back(p);
        modified_ = true;
    }
    return true;
}

int StripDocument::imageX(int index) const
{
    // An index out of range gives 0, which is also the first image's position.
    return index >= 0 && index < imageCount() ? doc_->image(index)->srState.posX : 0;
}

orx::tpoint StripDocument::SizeUpdate()
{
    if (paths_.empty())
        return {};
    return {width_, workingHeight_};
}

orx::PanTiltGeometry StripDocument::panTiltGeometry() const
{
    orx::PanTiltGeometry g;
    g.panoMode = panoMode_;
    const orx::tpoint s = const_cast<StripDocument*>(this)->SizeUpdate();
    g.width = s.x;
    g.height = s.y;
    g.horizon = 0.5;
    // A 50 mm lens on a 36 x 24 mm frame until the lens data is read.
    g.meanWidth = paths_.empty() ? 0 : double(width_) / paths_.size();
    g.meanHeight = workingHeight_;
    g.sensorWidth = 36;
    g.sensorHeight = 24;
    g.focal = 50;
    // Focal length in pixels, from the ratio of image diagonal to sensor diagonal: 600 x 400 gives
    // 721.1 / 43.27 * 50, about 833.
    const double f = std::sqrt(g.meanWidth * g.meanWidth + g.meanHeight * g.meanHeight)
                     / std::sqrt(36.0 * 36 + 24 * 24) * 50;
    // The whole strip counts as one flat picture: at 833, a width of 600 spans about 39.6 degrees
    // and 1200 about 71.5, so the angle stays below 180.
    g.hfov = f > 0 ? 2 * std::atan(s.x / (2 * f)) * 180 / 3.14159265358979 : 0;
    return g;
}
