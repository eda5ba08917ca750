// Loading and replacing source images; the full-size originals go to
// temporary files as they are inserted.
#include "core/document/panorama_base.h"

#include "core/document/detail/aligner_choice.h"
#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/image/alloc.h"
#include "core/project/metadata/exif_info.h"
#include "core/registration/single_row/global_align.h"
#include "core/sourceimage/pano_image.h"
#include "io/format_bridge.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <cerrno>
#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <unistd.h>

namespace orx {
namespace {

// Reads photographs from disk and turns each into a working image, a thumbnail and, outside
// multi-row mode, a full-size entry whose pixels live in a temporary file. loadImages passes each
// path through loadImage and addImage to insertImage, which owns the image from then on.
// replaceImages pairs new files with the selected images and lets replaceImage repeat on the new
// pixels what was done to the old: edits, mask, warp and crop. status_ decides which of these
// stages exist and must be redone. Temporary files are written before the state that depends on
// them changes.
std::wstring formatPath(const char* pattern, const std::string& path)
{
    // The catalogue text carries "%s"; the path is inserted as UTF-8 text.
    QString text = QString::fromStdWString(detail::tr(pattern));
    text.replace(QStringLiteral("%s"), QString::fromUtf8(path.c_str()));
    return text.toStdWString();
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The source-file information of an image moves to the working copy.
void copySourceInfo(PanoImage* from, PanoImage* to)
{
    to->fileName = from->fileName;
    to->formatId = from->formatId;
    // The EXIF object changes owner instead of being copied; the source pointer is cleared so that
    // only one image deletes it.
    to->exif = from->exif;
    from->exif = nullptr;
    to->dpi = from->dpi;
    to->rawSettings = from->rawSettings;
    to->origWidth = from->origWidth;
    to->origHeight = from->origHeight;
}

void moveHistory(PanoImage* from, PanoImage* to)
{
    // The records are raw pointers. They are appended to the target and dropped from the source,
    // so each record stays in one history only.
    to->history.insert(to->history.end(), from->history.begin(), from->history.end());
    from->history.clear();
}

std::string hex(uint64_t v)
{
    char hexBuf[32];
    std::snprintf(hexBuf, sizeof hexBuf, "%llx", static_cast<unsigned long long>(v));
    return hexBuf;
}

} // namespace

std::wstring PanoramaBase::ExtractFileNameW(const std::string& path)
{
    return QFileInfo(QString::fromUtf8(path.c_str())).fileName().toStdWString();
}

std::string PanoramaBase::ExtractFileNameA(const std::string& path)
{
    return QFileInfo(QString::fromUtf8(path.c_str())).fileName().toUtf8().toStdString();
}

void PanoramaBase::showImageFormatError(const std::string& path)
{
    detail::hostError(formatPath("Unbekanntes Bildformat in Datei %s !", path), detail::tr("Fehler"));
}

namespace {

// The reason a file was not taken, in its own words; an unknown format keeps
// the document's own message.
void showLoadFailure(PanoramaBase* doc, const std::string& path, const detail::FileProperties& props)
{
    const QString file = QString::fromUtf8(path.c_str());
    const auto text = [](const char* pattern) { return QString::fromStdWString(detail::tr(pattern)); };
    QString message;
    switch (props.failure) {
    case detail::LoadFailure::Unreadable:
        message = text("Datei %1 kann nicht gelesen werden (%2)!")
                      .arg(file, QString::fromLocal8Bit(std::strerror(props.errorCode)));
        break;
    case detail::LoadFailure::Damaged:
        message = text("Datei %1 ist beschädigt oder unvollständig!").arg(file);
        break;
    case detail::LoadFailure::TooLarge:
        message = text("Das Bild in Datei %1 ist zu groß: %2 x %3 Pixel, erlaubt sind höchstens %4 Megapixel!")
                      .arg(file)
                      .arg(props.width)
                      .arg(props.height)
                      .arg(detail::kMaxSourcePixels / 1000000);
        break;
    default:
        doc->showImageFormatError(path);
        return;
    }
    detail::hostError(message.toStdWString(), detail::tr("Fehler"));
}

} // namespace

void PanoramaBase::setImageLoadProgressStatus(const std::string& path, bool analyse)
{
    // Formatted with the toolkit's strings: no locale switch is needed for
    // non-ASCII names.
    const char* pattern = analyse && panoMode_ == kPanoMultiRow ? "Bild %ls laden und analysieren..."
                                                                 : "Bild %ls laden...";
    QString text = QString::fromStdWString(detail::tr(pattern));
    text.replace(QStringLiteral("%ls"), QString::fromStdWString(ExtractFileNameW(path)));
    detail::hostSetStatus(text.left(512).toStdWString());
}

// Reads the header first, to learn size and depth, then the pixels into an image allocated to fit.
// The caller owns the result; on null the user has already been told why, so callers add no
// message of their own. The unnamed parameters have no effect here: turning and size limits are
// applied later, by insertImage.
PanoImage* PanoramaBase::loadImage(std::string path, int index, int count, bool, RawImageSettings* (*rawSource)(int),
                                   int)
{
    RawImageSettings* raw = rawSource ? rawSource(index) : nullptr;
    detail::FileProperties props;
    if (!detail::readFileProperties(path, index, count, raw, &props)) {
        showLoadFailure(this, path, props);
        return nullptr;
    }
    std::unique_ptr<PanoImage> img;
    try {
        // 48 and 64 bits per pixel mean 16 bits per channel; all other depths are held as 8-bit
        // BGRA.
        const tPixelType type = props.bitsPerPixel == 48 || props.bitsPerPixel == 64 ? PT_BGRA16 : PT_BGRA8;
        img = std::make_unique<PanoImage>(props.width, props.height, type);
    } catch (const std::bad_alloc&) {
        detail::hostError(detail::tr("Nicht ausreichend Speicher im System verfügbar!"), detail::tr("Fehler"));
        return nullptr;
    }
    img->fileName = detail::hostExpandFileName(path);
    img->formatId = props.formatId;
    // Created even if the file turns out to have no EXIF data, since the pixel reader fills it;
    // insertImage drops it again if it stays empty.
    img->exif = new ExifInfo();
    // The settings are copied as raw bytes, so a change to the structure that is not matched by
    // the buffer in FileProperties must stop the build.
    static_assert(sizeof(RawImageSettings) == sizeof props.raw);
    std::memcpy(&img->rawSettings, props.raw, sizeof props.raw);
    img->origWidth = props.width;
    img->origHeight = props.height;
    if (!detail::readFilePixels(path, img.get(), index, count, img->exif, img->bytesPerPixel == 8, raw)) {
        // Readable header, unreadable pixels: reported here, once.
        props.failure = detail::LoadFailure::Damaged;
        showLoadFailure(this, path, props);
        return nullptr;
    }
    return img.release();
}

bool PanoramaBase::loadImages(std::vector<std::string>* paths, bool autoRotate, RawImageSettings* (*rawSource)(int),
                              int limit)
{
    if (status_ > 1 || !paths)
        return false;
    detail::hostSetProgress(0, 1);
    // Cleared for each run, so that the message shown below names a failure of this run and not an
    // older one.
    tempWriteFailure_.clear();
    bool all = true;
    const int n = int(paths->size());
    for (int i = 0; i < n; ++i) {
        const std::string& path = (*paths)[size_t(i)];
        if (detail::hostCanceled())
            return false;
        if (!fileExists(path)) {
            detail::hostError(formatPath("Datei %s nicht gefunden!", path), detail::tr("Fehler"));
            all = false;
            continue;
        }
        setImageLoadProgressStatus(path, true);
        // The image's place in the path list also selects its raw settings through rawSource, so
        // skipped files still count in i.
        PanoImage* img = loadImage(path, i, n, autoRotate, rawSource, limit);
        if (!img) {
            // Unreadable or damaged: reported by loadImage, skipped; the
            // other files still load.
            all = false;
            continue;
        }
        img->clear_mask();
        // Ownership passes with the call: when it returns null the image is already deleted and
        // must not be touched here.
        if (!addImage(img, autoRotate, limit, true, true)) {
            // The full-size copy could not be kept (full disk): stop here,
            // since every further file would meet the same disk.
            detail::hostError(tempWriteFailure_.empty()
                                  ? detail::tr("Fehler beim Speichern! Datenträger möglicherweise voll oder schreibgeschützt.")
                                  : tempWriteFailure_,
                              detail::tr("Fehler"));
            all = false;
            break;
        }
    }
    detail::hostSetProgress(0, 1);
    SizeUpdate();
    status_ = 1;
    modified_ = true;
    return all;
}

void PanoramaBase::noteTempWriteFailure(const std::string& path, int error)
{
    // The first failure is kept, as later ones tend to follow from it. Without a positive error
    // number a general text stands in for the system's reason.
    if (!tempWriteFailure_.empty())
        return;
    QString text = QString::fromStdWString(detail::tr("Die temporäre Datei %1 kann nicht geschrieben werden: %2"));
    const QString reason = error > 0 ? QString::fromLocal8Bit(std::strerror(error))
                                     : QString::fromStdWString(detail::tr("Fehler beim Schreiben"));
    // Both values go in with one arg call, so a percent sign with a digit in the file name is not
    // taken for the second placeholder.
    tempWriteFailure_ = text.arg(QString::fromUtf8(path.c_str()), reason).toStdWString();
}

std::string PanoramaBase::tmpPrefix() const
{
    char buf[96];
    // Process id, document id and object address together keep the names of several running
    // programs and of several open documents apart.
    std::snprintf(buf, sizeof buf, "pan%llx_%d_%llx", static_cast<unsigned long long>(detail::hostProcessId()),
                  id_, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(this)));
    return detail::hostTempPath() + buf;
}

bool PanoramaBase::writeFullsizeTmpFile(PanoImage* image, const std::string& stem, _TmpImgFile* out)
{
    // A JPEG source is copied as a file, which avoids a second lossy compression; all other
    // formats are written as BMP from the pixels in memory. So the image must still hold its
    // pixels here. The record is filled in only on success. If all sixteen names are taken the
    // result is false with no reason noted, and loadImages then shows its general message.
    const int jpegId = detail::hostJpegFormatId();
    const bool jpeg = jpegId >= 0 && image->formatId == jpegId;
    const char* ext = jpeg ? ".jpg" : ".bmp";
    // A name left over from an earlier image at the same address (or planted)
    // is never reused: a serial number makes the name fresh.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = stem;
        // The first attempt uses the plain stem. The serial belongs to the document and keeps
        // counting across calls: if it stands at 9, the next suffix is "_a".
        if (attempt > 0)
            path += "_" + hex(++tmpSerial_);
        path += ext;
        if (fileExists(path))
            continue;
        const bool ok = jpeg ? detail::copyToNewFile(image->fileName, path) : detail::writeBmpToNewFile(image, path);
        if (!ok) {
            // errno is handed over at once, because later library calls may overwrite it.
            noteTempWriteFailure(path, errno);
            return false;
        }
        out->path = path;
        out->jpegCopy = jpeg;
        out->orientation = 0;
        return true;
    }
    return false;
}

PanoImage* PanoramaBase::makeWorkingCopy(PanoImage* image)
{
    // Rounded to the nearest pixel and at least 1: at a scale of 0.5, a width of 4001 gives 2001.
    // After a successful call the source image has no EXIF object any more, as it moved to the
    // copy.
    const int w = std::max(1, int(image->width * previewScale_ + 0.5));
    const int h = std::max(1, int(image->height * previewScale_ + 0.5));
    PanoImage* copy = nullptr;
    try {
        copy = image->scale(w, h, false, nullptr);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (copy)
        copySourceInfo(image, copy);
    return copy;
}

// Takes over the image on success and on failure; null means that it was deleted and that no list
// was changed. In multi-row mode the image itself becomes the working image. Otherwise a scaled
// copy does, and the original stays as a full-size entry without pixels.
PanoImage* PanoramaBase::insertImage(PanoImage* image, int position, bool autoRotate, int limit, bool applyProfile,
                                     bool takeLocation)
{
    if (!image)
        return nullptr;
    position = std::clamp(position, 0, imageCount());
    // The scale is set by the first image and then used for all, so that the working images keep
    // their relative sizes. With a limit of 6 and a photograph of 6000 x 4000, p / L is 4 and the
    // scale 0.5, which gives a working image of 3000 x 2000. A smaller photograph is not enlarged.
    if (limit > 0 && images_.empty()) {
        config_.megapixelLimit = int8_t(uint8_t(limit & 0xFF));
        const double p = double(image->width) * double(image->height);
        const double L = double(limit) * 1e6;
        previewScale_ = L > p ? 1.0 : 1.0 / std::sqrt(p / L);
    }
    // Removed so that a non-null pointer means real data in the tests that follow.
    if (image->exif && image->exif->empty()) {
        delete image->exif;
        image->exif = nullptr;
    }
    if (applyProfile)
        checkAndApplyColorProfile(image, true, images_.empty(), cm_);
    // The first image with usable GPS data sets the location. This has to come before
    // makeWorkingCopy, which takes the EXIF object away from the image.
    if (takeLocation && !location_.valid() && image->exif)
        location_.extractGPSData(image->exif);

    PanoImage* working = image;
    _TmpImgFile record;
    if (!isMultiRow()) {
        working = makeWorkingCopy(image);
        if (!working) {
            delete image;
            return nullptr;
        }
        if (!writeFullsizeTmpFile(image, tmpPrefix() + "_ffs_" + hex(reinterpret_cast<uintptr_t>(image)), &record)) {
            delete working;
            delete image;
            return nullptr;
        }
        moveHistory(image, working);
    }
    // Only the working image is turned, before its thumbnail is made from it; the full-size file
    // keeps the orientation in which it was read.
    if (autoRotate && working->exif)
        working->exifAutoRotate();
    PanoImage* thumb = nullptr;
    try {
        thumb = createThumbnail(working);
    } catch (const std::bad_alloc&) {
        thumb = nullptr;
    }
    // Nothing has entered the lists yet, so undoing means deleting the images and the temporary
    // file just written.
    if (!thumb) {
        if (working != image) {
            detail::removeFileQuiet(record.path);
            delete working;
        }
        delete image;
        return nullptr;
    }
    if (working != image) {
        // The full-size lists may be shorter than the image list, so the position is limited to
        // their own length.
        fullsize_.insert(fullsize_.begin() + std::min<size_t>(size_t(position), fullsize_.size()), image);
        fullsizeFiles_.insert(fullsizeFiles_.begin() + std::min<size_t>(size_t(position), fullsizeFiles_.size()),
                              record);
        image->freeMemory(); // stays as a header with its size
    }
    images_.insert(images_.begin() + position, working);
    thumbnails_.insert(thumbnails_.begin() + std::min<size_t>(size_t(position), thumbnails_.size()), thumb);
    // A second image ends the state in which the only image is itself a panorama.
    if (images_.size() >= 2)
        srcIsPano_ = false;
    working->do_histogram(nullptr);
    SizeUpdate();
    if (images_.size() == 1)
        checkDigicam();
    return working;
}

PanoImage* PanoramaBase::createThumbnail(PanoImage* image)
{
    if (!image)
        return nullptr;
    int w = image->width, h = image->height;
    // The longer side becomes 128 and the other follows in proportion: 6000 x 4000 gives 128 x 85.
    // Smaller images keep their size.
    if (w > 128 || h > 128) {
        if (float(w) / float(h) < 1.0f) {
            w = int(int64_t(w) * 128 / h);
            h = 128;
        } else {
            h = int(int64_t(h) * 128 / w);
            w = 128;
        }
    }
    // An extreme shape can round down to nothing: 10000 x 20 gives a height of 0, which is raised
    // to 1.
    w = std::clamp(w, 1, 128);
    h = std::clamp(h, 1, 128);
    return image->scale8bit(w, h, false, nullptr);
}

// ---- Replacing.

void PanoramaBase::sortReplaceImages(std::vector<std::string>* paths)
{
    if (!paths)
        return;
    const QString pattern = QStringLiteral("yyyy:MM:dd HH:mm:ss");
    auto parse = [&](const ExifInfo* exif, qint64* ms) {
        std::string date;
        // Matching by date is all or nothing: one selected image or one file without a valid
        // creation date leaves the paths in the order given.
        if (!exif || !exif->getCreationDate(date))
            return false;
        const QDateTime t = QDateTime::fromString(QString::fromStdString(date), pattern);
        if (!t.isValid())
            return false;
        *ms = t.toMSecsSinceEpoch();
        return true;
    };
    std::vector<std::pair<qint64, std::string>> a, b;
    for (PanoImage* p : images_) {
        if (!p->selected)
            continue;
        qint64 t;
        if (!parse(p->exif, &t))
            return;
        a.emplace_back(t, p->fileName);
    }
    for (const std::string& path : *paths) {
        ExifInfo exif;
        qint64 t;
        if (!detail::readFileMetadata(path, &exif) || !parse(&exif, &t))
            return;
        b.emplace_back(t, path);
    }
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Each image in turn takes the file closest to it in time from those still free. The start
        // value is in milliseconds, about 11.6 days; if no file is nearer, the one already at
        // place k stays. Images at 0 s and 10 s with files at 11 s and 1 s swap the two files. On
        // equal distance the earlier file wins.
        qint64 best = 1000000000;
        size_t at = k;
        for (size_t m = k; m < n; ++m) {
            const qint64 d = std::llabs(b[m].first - a[k].first);
            if (d < best) {
                best = d;
                at = m;
            }
        }
        std::swap(b[k], b[at]);
    }
    // Every path has its entry in b at this point, since a file without a date ended the function.
    // Surplus files keep their places behind the matched ones unless none were moved.
    for (size_t k = 0; k < b.size(); ++k)
        (*paths)[k] = b[k].second;
}

// Returns the number of paths used up, or a negative code: -1 for a photograph that cannot take
// the place, -2 for a failed load or write, -3 when cancelled. Replacements made before the stop
// remain.
int PanoramaBase::replaceImages(std::vector<std::string>* paths)
{
    if (!paths)
        return 0;
    detail::hostSetProgress(0, 1);
    sortReplaceImages(paths);
    std::vector<int> overlaps;
    int consumed = 0, code = 0;
    size_t j = 0;
    for (int i = 0; i < imageCount() && j < paths->size(); ++i) {
        if (!images_[size_t(i)]->selected)
            continue;
        if (detail::hostCanceled())
            return -3;
        const std::string path = (*paths)[j];
        if (fileExists(path)) {
            setImageLoadProgressStatus(path, false);
            PanoImage* img = loadImage(path, i, int(paths->size()), detail::hostExifAutoRotate(), nullptr,
                                       config_.megapixelLimit);
            if (!img) {
                code = -2;
                break;
            }
            img->clear_mask();
            int r = replaceImage(img, i, true, overlaps);
            // The closing copy of a stitched ring follows its first image, and back.
            const int last = imageCount() - 1;
            if (r >= 0 && config_.full360 && !isMultiRow() && imageCount() >= 2 && status_ > 2 &&
                (i == 0 || i == last)) {
                // Read from disk a second time because replaceImage has already consumed and
                // deleted the first one.
                PanoImage* twin = loadImage(path, i, int(paths->size()), detail::hostExifAutoRotate(), nullptr,
                                            config_.megapixelLimit);
                if (!twin) {
                    code = -2;
                    break;
                }
                twin->clear_mask();
                r = replaceImage(twin, i == 0 ? last : 0, true, overlaps);
            }
            if (r < 0) {
                code = r;
                break;
            }
        } else {
            detail::hostError(formatPath("Datei %s nicht gefunden!", path), detail::tr("Fehler"));
        }
        // A missing file uses up its image too, which stays as it is, so the remaining files still
        // meet the images they were matched with.
        ++j;
        ++consumed;
    }
    // Done after the loop, when all new pixels are in place: an overlap between two replaced
    // neighbours is then handled once, with both new photographs.
    if (!overlaps.empty() && status_ > 7) {
        RestoreBlended(true);
        for (int k : overlaps)
            RestoreBlended(k);
    }
    detail::hostSetProgress(0, 1);
    SizeUpdate();
    modified_ = true;
    return code < 0 ? code : consumed;
}

// The existing object stays in images_ and receives the new pixels and file information, so
// pointers to it remain valid. Returns 1 on success, -1 if the photograph does not fit the place
// and -2 if memory or disk fails. An image accepted for a valid index is deleted here in all
// cases.
int PanoramaBase::replaceImage(PanoImage* img, int index, bool applyProfile, std::vector<int>& overlaps)
{
    if (!img || index < 0 || index >= imageCount())
        return -1;
    if (isMultiRow()) {
        delete img;
        return -1;
    }
    PanoImage* full = fullsizeImage(index);
    if (!full) {
        delete img;
        return -1;
    }
    // Both sizes as the files store them: the read image is not turned yet
    // and the full-size file keeps the photograph's own orientation; the
    // working image's history (an EXIF turn included) is replayed below.
    full->RestoreTmpFileSize(fullsizeFiles_[size_t(index)]);
    // Offsets, crop and warp were worked out for the old size, so only a photograph of exactly the
    // same size can take its place. The test comes before anything is changed.
    if (img->width != full->width || img->height != full->height) {
        full->freeMemory();
        delete img;
        return -1;
    }
    if (applyProfile)
        checkAndApplyColorProfile(img, true, false, cm_);
    PanoImage* working = makeWorkingCopy(img);
    if (!working) {
        full->freeMemory();
        delete img;
        return -2;
    }
    _TmpImgFile record;
    const std::string stem = tmpPrefix() + "_ffs_" + hex(reinterpret_cast<uintptr_t>(img)) + std::to_string(index);
    // The new file is complete before the old one is removed below; if writing fails, the entry
    // still refers to the old file.
    if (!writeFullsizeTmpFile(img, stem, &record)) {
        full->freeMemory();
        delete working;
        delete img;
        return -2;
    }
    // The full-size entry takes the new file's information; its pixels stay on disk.
    full->freeMemory();
    full->fileName = working->fileName;
    full->formatId = working->formatId;
    full->dpi = working->dpi;
    full->rawSettings = working->rawSettings;
    full->origWidth = working->origWidth;
    full->origHeight = working->origHeight;
    moveHistory(img, working);
    detail::removeFileQuiet(fullsizeFiles_[size_t(index)].path);
    fullsizeFiles_[size_t(index)] = record;
    delete img;

    PanoImage* old = images_[size_t(index)];
    // The edits of the image it replaces apply to the new photograph too.
    working->clearHistory();
    working->copyHistory(&old->history);
    // A scale of 1.0 uses the recorded crop corners and sizes as they are, because the new working
    // image was made with the same preview scale as the old.
    applyHistory(working, &working->history, 1.0);

    // Kept aside because the steps below may alter it, while the placement in the panorama has to
    // stay as it was.
    const _SRImgState state = old->srState;
    // Past status 4 the image also exists in a warped and cropped form. It first returns to its
    // started size, because the pixels it is about to receive are not warped yet.
    if (panoMode_ != kPanoMultiRow && status_ > 4 && size_t(index) < startedFiles_.size())
        old->RestoreTmpFileSize(startedFiles_[size_t(index)]);
    old->takePixels(working);
    old->srState = state;
    if (old->maskEnabled() && old->getMask())
        old->applyMask(old->getMask());
    // The old EXIF object is freed and the new one taken over; clearing the pointer keeps the
    // deletion of the working image from freeing it too.
    delete old->exif;
    old->exif = working->exif;
    working->exif = nullptr;
    old->fileName = working->fileName;
    old->formatId = working->formatId;
    old->dpi = working->dpi;
    old->rawSettings = working->rawSettings;
    old->origWidth = working->origWidth;
    old->origHeight = working->origHeight;
    PanoImage* thumb = createThumbnail(old);
    // Without a new thumbnail the old one stays, so the list keeps one entry per image.
    if (thumb) {
        delete thumbnails_[size_t(index)];
        thumbnails_[size_t(index)] = thumb;
    }
    delete working;

    bool ok = true;
    // Must come before the alignment below, which changes the image in place: this file holds the
    // pixels before the warp.
    if (status_ > 1 && size_t(index) < startedFiles_.size())
        ok = replaceTempFile(old, &startedFiles_, index, true);
    if (status_ > 4 && size_t(index) < alignedFiles_.size()) {
        // The new photograph warped like the one it replaces, then cut back
        // to the same columns; its placement stays.
        std::vector<_TmpImgFile> one{alignedFiles_[size_t(index)]};
        std::vector<PanoImage*> list{old};
        GlobalAlign* aligner = detail::createSingleRowAligner(legacyAligner_);
        aligner->init(true, &config_, legacyAligner_, true, &one);
        if (!aligner->align(&list, true))
            ok = false;
        delete aligner;
        // Written before the crop, so the aligned file holds the full warped width and the crop is
        // applied to the image in memory only.
        if (!replaceTempFile(old, &alignedFiles_, index, true))
            ok = false;
        if (state.cropRight > 0)
            old->crop_right(state.cropRight);
        if (state.cropLeft > 0)
            old->crop_left(state.cropLeft);
        old->srState = state;
        if (status_ > 7) {
            // Overlap k lies between images k and k + 1. Of five images, number 2 touches overlaps
            // 1 and 2, the first only 0 and the last only 3. Replaced neighbours share an overlap,
            // so an entry already present is not added again.
            auto add = [&overlaps](int k) {
                if (std::find(overlaps.begin(), overlaps.end(), k) == overlaps.end())
                    overlaps.push_back(k);
            };
            if (index - 1 >= 0)
                add(index - 1);
            if (index < imageCount() - 1)
                add(index);
        }
    }
    // A temporary file that could not be rewritten would make later restores
    // reload the old photograph: the replacement reports the full disk.
    return ok ? 1 : -2;
}

} // namespace orx
