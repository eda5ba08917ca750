// Image list, order, selection and the single-row working-panorama layout.
#include "core/document/panorama_base.h"

#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/sourceimage/pano_image.h"
#include "core/project/layers/layer_images.h"
#include "io/format_bridge.h"

#include <algorithm>
#include <utility>

namespace orx {

// Keeps the working images in panorama order, together with the lists that run parallel to them:
// thumbnails and, where kept, full-size entries and their temporary files. Reordering goes from
// InsertSelectedAt through MoveTo to Exchange, or straight from ReverseOrder to Exchange, so one
// place moves the entries of all lists and lets currentIndex_ follow. Selection is a flag inside
// the image and therefore travels with it. SizeUpdate turns the stored offsets into positions in a
// single row and refreshes the panorama size, so it has to run after the order or an image size
// changes.
PanoImage* PanoramaBase::fullsizeImage(int i)
{
    return i >= 0 && size_t(i) < fullsize_.size() ? fullsize_[size_t(i)] : nullptr;
}

PanoImage* PanoramaBase::addImage(PanoImage* image, bool autoRotate, int limit, bool applyProfile, bool takeLocation)
{
    return insertImage(image, imageCount(), autoRotate, limit, applyProfile, takeLocation);
}

// Both import values fall back to 180 degrees and 0.5 first, so a refused or cleared setting
// leaves no old angle behind. Only a document with exactly one image can be a finished panorama.
void PanoramaBase::setSrcIsPano(bool isPano, double angle, double horizon)
{
    importAngle_ = 180.0;
    importHorizon_ = 0.5;
    if (images_.size() == 1) {
        srcIsPano_ = isPano;
        if (isPano) {
            importAngle_ = angle;
            importHorizon_ = horizon;
            config_.full360 = angle >= 359.9999;
        }
    } else {
        srcIsPano_ = false;
    }
}

int PanoramaBase::count16BitImages() const
{
    // Counts by pixel size: 8-bit BGRA takes 4 bytes, so any other size counts as 16-bit.
    return int(std::count_if(images_.begin(), images_.end(), [](PanoImage* p) { return p->bytesPerPixel != 4; }));
}

uint32_t PanoramaBase::getPixelCount() const
{
    uint32_t n = 0;
    for (PanoImage* p : images_)
        n += uint32_t(p->width) * uint32_t(p->height);
    return n;
}

int PanoramaBase::proposeSaveFormatID(bool sixteenBit)
{
    // A format chosen earlier wins, then the first image's own format if it is one of the four,
    // then TIFF for 16-bit and JPEG for 8-bit. The result is -1 when the format ids cannot be
    // obtained.
    if (saveFormatId_ != -1)
        return saveFormatId_;
    int tiff = -1, jpeg = -1, psd = -1, psb = -1;
    if (!detail::registryFormatIds(&tiff, &jpeg, &psd, &psb))
        return -1;
    const int src = images_.empty() ? -1 : images_[0]->formatId;
    if (src != -1 && (src == tiff || src == jpeg || src == psd || src == psb))
        return src;
    return sixteenBit ? tiff : jpeg;
}

bool PanoramaBase::selectAll()
{
    for (PanoImage* p : images_)
        p->selected = true;
    return true;
}

bool PanoramaBase::deselectAll()
{
    for (PanoImage* p : images_)
        p->selected = false;
    currentIndex_ = -1;
    if (layers_)
        layers_->DeselectAll();
    return true;
}

bool PanoramaBase::selectImages(std::vector<int>& indices)
{
    bool changed = false;
    for (size_t i = 0; i < images_.size(); ++i) {
        // Indices outside the list match no image and are ignored; an image not named loses its
        // selection.
        const bool want = std::find(indices.begin(), indices.end(), int(i)) != indices.end();
        if (images_[i]->selected != want) {
            images_[i]->selected = want;
            changed = true;
        }
    }
    return changed;
}

void PanoramaBase::setSingleSelected(int index)
{
    for (size_t i = 0; i < images_.size(); ++i)
        images_[i]->selected = int(i) == index;
}

void PanoramaBase::getSelected(std::vector<int>& out) const
{
    out.clear();
    for (size_t i = 0; i < images_.size(); ++i)
        if (images_[i]->selected)
            out.push_back(int(i));
}

int PanoramaBase::SelCount() const
{
    return int(std::count_if(images_.begin(), images_.end(), [](PanoImage* p) { return p->selected; }));
}

int PanoramaBase::GetSelected(int n) const
{
    // n is zero-based among the selected images and counts down only on those: with images 1 and 4
    // selected, n = 1 gives 4.
    for (size_t i = 0; i < images_.size(); ++i)
        if (images_[i]->selected && n-- == 0)
            return int(i);
    return -1;
}

bool PanoramaBase::Exchange(int a, int b)
{
    const int n = imageCount();
    if (a < 0 || b < 0 || a >= n || b >= n)
        return false;
    std::swap(images_[size_t(a)], images_[size_t(b)]);
    if (currentIndex_ == a)
        currentIndex_ = b;
    else if (currentIndex_ == b)
        currentIndex_ = a;
    // The full-size lists stay empty in a multi-row document, so they are swapped only while they
    // match the image list in length.
    if (fullsize_.size() == images_.size()) {
        std::swap(fullsize_[size_t(a)], fullsize_[size_t(b)]);
        std::swap(fullsizeFiles_[size_t(a)], fullsizeFiles_[size_t(b)]);
    }
    if (thumbnails_.size() == images_.size())
        std::swap(thumbnails_[size_t(a)], thumbnails_[size_t(b)]);
    return true;
}

bool PanoramaBase::MoveTo(int from, int to)
{
    // The target is a gap before an image, counted before the move, so n means the end. Moving 1
    // to gap 4 in a list of four exchanges 1-2 and 2-3 and leaves the image at index 3. Gaps from
    // and from + 1 change nothing.
    const int n = imageCount();
    if (from < 0 || from >= n || to < 0 || to > n)
        return false;
    if (from > to) {
        for (int k = from; k > to; --k)
            Exchange(k - 1, k);
    } else if (from < to - 1) {
        for (int k = from; k <= to - 2; ++k)
            Exchange(k, k + 1);
    }
    return true;
}

bool PanoramaBase::InsertSelectedAt(int pos)
{
    const int s = SelCount();
    if (images_.empty() || s == 0)
        return false;
    PanoImage* first = images_[0];
    const std::vector<PanoImage*> before = images_;
    // Gathers the selected images into one block and keeps their order. Positions pos to pos + n -
    // 1 already hold the placed ones and are skipped in the search. An image taken from the left
    // of the block shifts it down by one, hence the decrement: in A B C D with B and D selected
    // and pos 4, the steps give A C D B, then A C B D.
    for (int n = 0; n < s; ++n) {
        int j = 0;
        for (int k = 0; k < imageCount(); ++k)
            if (images_[size_t(k)]->selected && (k < pos || k >= pos + n)) {
                j = k;
                break;
            }
        MoveTo(j, pos + n);
        if (j < pos)
            --pos;
    }
    // A new order is a change to save (a drag in the selection view ends here).
    if (images_ != before)
        modified_ = true;
    SizeUpdate();
    detail::hostUpdateThumbnail();
    if (images_[0] != first)
        checkDigicam();
    return true;
}

void PanoramaBase::moveLeft()
{
    const int i = GetSelected(0);
    if (i >= 0)
        InsertSelectedAt(std::max(0, i - 1));
}

void PanoramaBase::moveRight()
{
    const int s = SelCount();
    if (s == 0)
        return;
    // Gap i + 1 is the image's own right edge, so passing one neighbour takes gap i + 2: the image
    // at 1 goes to gap 3 and ends at index 2.
    const int i = GetSelected(s - 1);
    InsertSelectedAt(std::min(imageCount(), i + 2));
}

bool PanoramaBase::ReverseOrder(bool selectedOnly)
{
    if (status_ > 1)
        return false;
    PanoImage* first = images_.empty() ? nullptr : images_[0];
    if (selectedOnly) {
        std::vector<int> sel;
        getSelected(sel);
        if (images_.empty() || sel.size() < 2)
            return false;
        // Only the selected places trade images: with 1, 3 and 4 selected, 1 and 4 swap and 3
        // stays.
        const size_t s = sel.size();
        for (size_t k = 0; k < s / 2; ++k)
            Exchange(sel[k], sel[s - 1 - k]);
    } else {
        const int n = imageCount();
        if (n < 2)
            return false;
        for (int i = 0; i < n / 2; ++i)
            Exchange(i, n - 1 - i);
    }
    if (images_[0] != first)
        checkDigicam();
    SizeUpdate();
    modified_ = true;
    return true;
}

void PanoramaBase::deleteImageAt(int i)
{
    delete images_[size_t(i)];
    // The lengths are compared before the image leaves images_; after the erase the lists would no
    // longer match and the temporary file would stay on disk.
    if (fullsize_.size() == images_.size()) {
        delete fullsize_[size_t(i)];
        fullsize_.erase(fullsize_.begin() + i);
        detail::removeFileQuiet(fullsizeFiles_[size_t(i)].path);
        fullsizeFiles_.erase(fullsizeFiles_.begin() + i);
    }
    images_.erase(images_.begin() + i);
    if (size_t(i) < thumbnails_.size()) {
        delete thumbnails_[size_t(i)];
        thumbnails_.erase(thumbnails_.begin() + i);
    }
}

bool PanoramaBase::DeleteSelected()
{
    bool firstDeleted = false;
    // Runs from the back so that a deletion does not shift the indices still to be visited.
    for (int i = imageCount() - 1; i >= 0; --i) {
        if (!images_[size_t(i)]->selected)
            continue;
        if (i == 0)
            firstDeleted = true;
        deleteImageAt(i);
    }
    if (firstDeleted)
        checkDigicam();
    currentIndex_ = -1;
    modified_ = true;
    return true;
}

void PanoramaBase::deleteAllMasks()
{
    for (PanoImage* p : images_)
        if (p->maskEnabled()) {
            p->clear_mask();
            p->deleteMask();
            p->setMaskEnabled(false);
        }
}

uint64_t PanoramaBase::SizeUpdate()
{
    const int w0 = panoWidth_, h0 = panoHeight_;
    int64_t w = 0, h = 0;
    if (!images_.empty() && images_[0]->hasStorage()) {
        PanoImage* a = images_[0];
        a->srState.posX = 0;
        a->srState.posY = 0;
        int64_t d = a->width;
        for (size_t i = 1; i < images_.size(); ++i) {
            _SRImgState& s = images_[i]->srState;
            // Each image starts offsetX columns before the end of the previous one. Two images
            // 1000 wide with an offset of 200 put the second at 800 and make the row 1800 wide.
            s.posX = int32_t(d - s.offsetX);
            d = s.posX + images_[i]->width;
            s.posY = images_[i - 1]->srState.posY + s.offsetY;
            if (s.posY < 0) {
                // No image may start above row 0. With an offsetY of -30 the earlier images move
                // down by 30 and this one lands on 0, which keeps their relative heights.
                const int32_t shift = -s.posY;
                for (size_t k = 0; k < i; ++k)
                    images_[k]->srState.posY += shift;
                s.posY = 0;
            }
        }
        w = d;
        for (PanoImage* p : images_)
            h = std::max<int64_t>(h, int64_t(p->srState.posY) + p->height);
    } else if (result_) {
        w = result_->width;
        h = result_->height;
    } else {
        panoWidth_ = panoHeight_ = 0;
        if (w0 != 0 || h0 != 0)
            detail::hostUpdateThumbnail();
        return 0;
    }
    panoWidth_ = int32_t(w);
    panoHeight_ = int32_t(h);
    if (panoWidth_ != w0 || panoHeight_ != h0)
        detail::hostUpdateThumbnail();
    // Height in the upper 32 bits, width in the lower; an empty document returns 0.
    return (uint64_t(uint32_t(panoHeight_)) << 32) | uint32_t(panoWidth_);
}

} // namespace orx
