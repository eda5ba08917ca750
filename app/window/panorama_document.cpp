/*
 * Wraps one stitching document and answers the project window by passing calls on, with range
 * checks and fallbacks added. The document is either a single-row or a multi-row object;
 * becomeMultiRow swaps the first for the second while this wrapper stays, so pointers taken from
 * panorama() before a swap are invalid after it. The edit mode is kept here as well as being
 * passed to the document.
 */
#include "app/window/panorama_document.h"

#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"


PanoramaDocument::PanoramaDocument(std::wstring name, int id, int kind)
{
    if (kind == 2) {
        doc_ = std::make_unique<orx::PanoramaMultiRow>(std::move(name), id);
    } else {
        // A new single-row project is a panorama (pano mode 0) until a task is chosen.
        doc_ = std::make_unique<orx::PanoramaBase>(std::move(name), id);
    }
}

// Defined here because unique_ptr must see the complete PanoramaBase to delete it, and the header
// just declares it.
PanoramaDocument::~PanoramaDocument() = default;

int PanoramaDocument::displayMode() const
{
    auto* mr = dynamic_cast<orx::PanoramaMultiRow*>(doc_.get());
    return mr ? mr->getDisplayMode() : 0;
}

bool PanoramaDocument::becomeMultiRow(bool exifAutoRotate, int mpsr)
{
    if (doc_->getPanoMode() == 3)
        return false;
    const std::wstring name = doc_->name();
    const int id = doc_->id();
    // Copied by value, as are the name, paths and crops: the old document is gone before the new
    // one is filled.
    const orx::_panoconfig settings = *doc_->config();
    std::vector<std::string> paths;
    std::vector<orx::_CircularCrop> crops;
    for (orx::PanoImage* img : *doc_->getImages())
        if (img) {
            paths.push_back(img->fileName);
            crops.push_back(img->orx::BaseImage::crop);
        }
    doc_.reset();
    doc_ = std::make_unique<orx::PanoramaMultiRow>(name, id);
    doc_->setPanoMode(3);
    *doc_->config() = settings;
    // The multi-row kind keeps its own falloff and lens numbering.
    doc_->config()->mrFalloffMode = settings.srFalloffMode;
    // Numbers above 1 move down by one, so 3 becomes 2; 0 and 1 leave mrLensType as the copied
    // settings have it.
    if (settings.srBarrelMode > 1)
        doc_->config()->mrLensType = settings.srBarrelMode - 1;
    // An empty project counts as success without a load. After a failed load the new document
    // stays in place all the same.
    const bool ok = paths.empty() || doc_->loadImages(&paths, exifAutoRotate, nullptr, mpsr);
    // Loading fills a new document, so the crops go back afterwards, matched by position and
    // limited to the images it then holds.
    for (size_t i = 0; i < crops.size() && i < size_t(doc_->imageCount()); ++i)
        doc_->image(int(i))->orx::BaseImage::crop = crops[i];
    return ok;
}

std::wstring PanoramaDocument::name() const { return doc_->name(); }
int PanoramaDocument::getStatus() const { return doc_->getStatus(); }
int PanoramaDocument::imageCount() const { return doc_->imageCount(); }
bool PanoramaDocument::isModified() const { return doc_->isModified(); }
// A scale of zero or less is answered as 1.0, so callers get a positive number.
double PanoramaDocument::previewScale() const { return doc_->previewScale() > 0 ? doc_->previewScale() : 1.0; }
int PanoramaDocument::currentIndex() const { return doc_->currentIndex(); }
int PanoramaDocument::panoMode() const { return doc_->getPanoMode(); }
void PanoramaDocument::setPanoMode(int mode)
{
    // A multi-row document stays one; the task box only picks between the
    // single-row panorama and the document project.
    if (doc_->getPanoMode() != 3 && mode >= 0 && mode <= 2)
        doc_->setPanoMode(mode);
}

void PanoramaDocument::setEditMode(int mode)
{
    editMode_ = mode;
    doc_->EditMode(mode, -1);
}

bool PanoramaDocument::EditMode(int mode, int index)
{
    editMode_ = mode;
    return doc_->EditMode(mode, index);
}

bool PanoramaDocument::loadImages(const std::vector<std::string>& paths, bool exifAutoRotate, int mpsr)
{
    std::vector<std::string> list = paths;
    return doc_->loadImages(&list, exifAutoRotate, nullptr, mpsr);
}

std::string PanoramaDocument::imagePath(int index) const
{
    return index >= 0 && index < imageCount() ? (*doc_->getImages())[index]->fileName : std::string();
}

orx::tpoint PanoramaDocument::SizeUpdate()
{
    const uint64_t s = doc_->SizeUpdate();
    // Width sits in the low 32 bits and height in the high ones: 0x0000019000000320 gives 800 x
    // 400.
    return {int32_t(uint32_t(s)), int32_t(uint32_t(s >> 32))};
}

int PanoramaDocument::imageX(int index) const
{
    if (index < 0 || index >= imageCount())
        return 0;
    return (*doc_->getImages())[index]->srState.posX;
}

orx::PanTiltGeometry PanoramaDocument::panTiltGeometry() const
{
    // The document's own projection block: its angle of view, horizon, lens
    // and sensor, as the stitch and the focal-length panel leave them.
    const orx::_panoconfig& c = *doc_->config();
    orx::PanTiltGeometry g;
    g.panoMode = panoMode();
    g.width = doc_->panoWidth();
    g.height = doc_->panoHeight();
    g.hfov = c.hfov;
    g.vfov = c.vfov;
    g.minTilt = doc_->minTilt();
    g.horizon = c.useHorizon ? c.horizon : 0.5;
    g.spherical = doc_->isMultiRow() ? c.multiRowProjection == 0 : c.spherical;
    g.full360 = c.full360;
    g.sensorWidth = c.filmWidth;
    g.sensorHeight = c.filmHeight;
    g.focal = c.focalLength;
    double mw = 0, mh = 0;
    for (const orx::PanoImage* p : *doc_->getImages()) {
        // Adds the cropped columns back, so an image 3000 wide with crops of 100 and 50 counts as
        // 3150.
        mw += p->width + p->srState.cropLeft + p->srState.cropRight;
        mh += p->height;
    }
    // Without images the means keep the values PanTiltGeometry starts with.
    if (imageCount() > 0) {
        g.meanWidth = mw / imageCount();
        g.meanHeight = mh / imageCount();
    }
    return g;
}
