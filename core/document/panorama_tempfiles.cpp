// Full-size swapping, temporary-file lists, reloading and resizing.
#include "core/document/panorama_base.h"

#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/image/parallel_for.h"
#include "core/sourceimage/pano_image.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace orx {
namespace {

// Moves pixel data between memory and temporary files, and reloads, converts or resizes whole
// image sets. Swapping out frees an image's storage but keeps its object, so swapping in can
// refill it from the file stored at the same index. Reloading discards the image sets and their
// temporary files, then loads again from the original names. Both resize methods scale through a
// scratch file, remove it, then call SizeUpdate and mark the document modified.
void progressToHost(int done, int total) { detail::hostSetProgress(done, total); }

std::string scratchPath(const char* role)
{
    char buf[48];
    // The process id in hex keeps two running instances apart: role pan_crop with id 4660 gives
    // pan_crop1234.
    std::snprintf(buf, sizeof buf, "%s%llx", role, static_cast<unsigned long long>(detail::hostProcessId()));
    return detail::hostTempPath() + buf;
}

} // namespace

std::string PanoramaBase::resizeTmpPath() { return scratchPath("pan_resize"); }
std::string PanoramaBase::cropTmpPath() { return scratchPath("pan_crop"); }

void PanoramaBase::SwapOutFullsize(int index)
{
    PanoImage* p = fullsizeImage(index);
    if (p && p->hasStorage())
        p->freeMemory();
}

// Full-size entries take precedence: images_ is tried only when index lies past the end of
// fullsize_. An image that still has storage is left alone, as is any index out of range.
void PanoramaBase::SwapInFullsize(int index)
{
    if (index >= 0 && size_t(index) < fullsize_.size()) {
        PanoImage* p = fullsize_[size_t(index)];
        if (!p->hasStorage())
            p->Reload(fullsizeFiles_[size_t(index)], nullptr, nullptr);
        return;
    }
    if (index >= 0 && size_t(index) < images_.size() && !images_[size_t(index)]->hasStorage() &&
        size_t(index) < startedFiles_.size())
        images_[size_t(index)]->Reload(startedFiles_[size_t(index)], nullptr, nullptr);
}

bool PanoramaBase::DelTmpFiles(std::vector<_TmpImgFile>* list)
{
    if (!list)
        return true;
    // The kernel frees each file's cached pages on removal: for the large
    // files of a render that is worth spreading over the pool.
    std::vector<char> failed(list->size(), 0);
    // Each call writes only its own element of failed. The elements are char because vector<bool>
    // packs bits, and parallel writes to neighbouring ones would race.
    const int lost = parallelFor(0, int(list->size()), [&](int i) {
        const _TmpImgFile& f = (*list)[size_t(i)];
        failed[size_t(i)] = !f.path.empty() && !detail::removeFile(f.path);
    });
    // The list is emptied even if a removal failed, so those paths are not tried again.
    list->clear();
    return lost == 0 && std::find(failed.begin(), failed.end(), 1) == failed.end();
}

bool PanoramaBase::ReloadOriginals()
{
    config_.projectFlag = false;
    if (status_ != 1)
        return false;
    // The names are copied out first because the images holding them are deleted before loadImages
    // needs them.
    std::vector<std::string> paths;
    for (PanoImage* p : images_)
        paths.push_back(p->fileName);
    // Every source must still open before anything is dropped.
    for (const std::string& p : paths)
        if (!detail::isReadableFile(p))
            return false;
    detail::hostSetProgress(0, 1);
    DelTmpFiles(&startedFiles_);
    for (PanoImage* p : images_)
        delete p;
    for (PanoImage* p : fullsize_)
        delete p;
    for (PanoImage* p : thumbnails_)
        delete p;
    images_.clear();
    fullsize_.clear();
    thumbnails_.clear();
    DelTmpFiles(&fullsizeFiles_);
    const bool ok = loadImages(&paths, detail::hostExifAutoRotate(), nullptr, config_.megapixelLimit);
    detail::hostSetProgress(0, 1);
    currentIndex_ = -1;
    SizeUpdate();
    status_ = 1;
    modified_ = true;
    return ok;
}

namespace {

void convertAll(std::vector<PanoImage*>& images, int bytesPerPixel, tPixelType type)
{
    // The pointer is taken by reference so that the converted image replaces the old one in the
    // same slot.
    for (PanoImage*& p : images) {
        if (p->bytesPerPixel == bytesPerPixel)
            continue;
        PanoImage* c = nullptr;
        try {
            c = new PanoImage(p, type);
        } catch (const std::bad_alloc&) {
            continue; // keeps the old depth
        }
        // The exif pointer is handed over and cleared in the old image, so only the copy holds it
        // when the old one is deleted.
        c->exif = p->exif;
        p->exif = nullptr;
        c->clearHistory();
        c->copyHistory(&p->history);
        delete p;
        p = c;
    }
}

} // namespace

void PanoramaBase::convertTo32() { convertAll(images_, 4, PT_BGRA8); }
void PanoramaBase::convertTo64() { convertAll(images_, 8, PT_BGRA16); }

bool PanoramaBase::ResizeAll(double fx, double fy)
{
    if (fx == 0.0 || fy == 0.0)
        return false;
    const std::string tmp = resizeTmpPath();
    bool ok = true;
    for (size_t i = 0; i < images_.size(); ++i) {
        // The number is put in by text replacement, so the translated string never acts as a
        // printf format.
        QString text = QString::fromStdWString(detail::tr("Bild %d skalieren..."));
        text.replace(QStringLiteral("%d"), QString::number(i + 1));
        detail::hostSetStatus(text.left(512).toStdWString());
        PanoImage* p = images_[i];
        if (!p) {
            ok = false;
            break;
        }
        // Truncation could reach zero: width 3 at factor 0.25 gives 0.75, then 0, which is raised
        // to 1.
        const int w = std::max(1, int(p->width * fx));
        const int h = std::max(1, int(p->height * fy));
        if (!p->scale_tempfile(w, h, tmp.c_str(), progressToHost, true)) {
            ok = false;
            break;
        }
    }
    // Also reached after a failure, when images before the failing one already have their new
    // size.
    detail::removeFileQuiet(tmp);
    SizeUpdate();
    modified_ = true;
    return ok;
}

bool PanoramaBase::ResizePanorama(int w, int h)
{
    if (!result_ || w == 0 || h == 0)
        return false;
    // An unchanged size succeeds without marking the document modified.
    if (w == panoWidth_ && h == panoHeight_)
        return true;
    detail::hostSetStatus(detail::tr("Skalieren"));
    const std::string tmp = resizeTmpPath();
    // Recorded: the project keeps the size through its result history.
    const bool ok = result_->scale_tempfile(w, h, tmp.c_str(), progressToHost, true);
    detail::removeFileQuiet(tmp);
    SizeUpdate();
    modified_ = true;
    return ok;
}

} // namespace orx
