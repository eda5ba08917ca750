// The single-row stitch chain: global alignment, the temporary files of the
// stages, the overlaps of neighbouring images, their detail alignment on the
// worker pool, warp and blend, exposure and field of view. Each step runs
// only while the status shows that it has not run yet; a failure or a cancel
// rolls the document back with Reset.
#include "core/document/panorama_base.h"

#include "core/blending/binary_image.h"
#include "core/document/config/sensor_presets.h"
#include "core/document/detail/aligner_choice.h"
#include "core/document/detail/host.h"
#include "core/document/detail/temp_file.h"
#include "core/image/bmp_io.h"
#include "core/image/local_number.h"
#include "core/image/parallel_for.h"
#include "core/sourceimage/pano_image.h"
#include "core/image/thread_pool.h"
#include "core/image/timer.h"
#include "core/registration/single_row/global_align.h"
#include "core/registration/single_row/overlap.h"
#include "core/registration/single_row/single_row_align.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <cerrno>
#include <new>
#include <thread>
#include <unistd.h>

namespace orx {

// Formats like printf into a fixed buffer and hands the text to the host. Anything beyond 2047
// characters is cut off, not overrun.
void debug_message(const char* format, ...)
{
    char buf[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    detail::hostDebugOut(buf);
}

namespace {

// The stage's role follows the document's own prefix, and TempSaveAll adds the image number, so
// the first started file ends in _oi_0.bmp.
std::string stagePrefix(const PanoramaBase* doc, const char* role) { return doc->tmpPrefix() + role; }

// Writes image as path, replacing a file of that name this document wrote
// before (the names are the document's own); the new file is created
// exclusively and removed again when the write fails.
bool writeTempBmp(PanoImage* image, const std::string& path, bool keepTransparency)
{
    // An image whose pixels were released cannot be written; checking first keeps the existing
    // file from being removed for nothing.
    if (!image || !image->hasStorage())
        return false;
    if (::access(path.c_str(), F_OK) == 0 && !detail::removeFile(path))
        return false;
    if (keepTransparency)
        return detail::writeBmpToNewFile(image, path);
    if (!BmpIO::saveAsRGBBMP(image, path.c_str(), false)) {
        // The callers report the reason from errno, and removing the partial file could overwrite
        // it.
        const int error = errno;
        detail::removeFileQuiet(path);
        errno = error;
        return false;
    }
    return true;
}


// What the workers of the detail step share. The pointers are borrowed from the document and must
// outlive the loop; ok starts true and is only ever cleared, through clearOk.
struct DetailsRecord {
    std::vector<PanoImage*>* images;
    std::vector<Overlap*>* overlaps;
    _panoconfig* cfg;
    std::vector<char*>* blendRanges;
    std::vector<char*>* tileRecords;
    bool ok;
};

// One task of the detail step: the whole step of an overlap (part -1) or one
// part of its tile search.
struct DetailTask {
    int overlap;
    int part;
};

// Holds the results of the split searches until the calling thread merges them. The outer lists
// get their full length in the constructor: atomics cannot be moved, so pending could not grow
// later, and the tasks write through pointers into parts.
struct DetailsRun {
    explicit DetailsRun(DetailsRecord* r, int overlaps)
        : rec(r), parts(size_t(overlaps)), complete(size_t(overlaps)), searched(size_t(overlaps), 0),
          pending(size_t(overlaps)), overlaps(overlaps)
    {
    }
    DetailsRecord* rec;
    std::vector<DetailTask> tasks;
    std::vector<std::vector<std::vector<_tileoffset>>> parts; // per overlap, per part
    // These are chars and not bools because vector<bool> packs several flags into one byte, and
    // workers setting neighbouring flags would then disturb each other.
    std::vector<std::vector<char>> complete;                  // per overlap, per part
    std::vector<char> searched;                               // per overlap
    // Progress counts whole overlaps: one is done when its last task ends.
    std::vector<std::atomic<int>> pending; // tasks not yet ended, per overlap
    std::atomic<int> done{0};
    int overlaps;
    int reported = -1; // calling thread only
    std::thread::id caller = std::this_thread::get_id();
};

// Runs task t on whichever thread the pool gives it. Each task writes only to the slots of its own
// overlap and part, so the results need no lock.
void detail_task_loop(int t, void* data)
{
    auto* run = static_cast<DetailsRun*>(data);
    const DetailTask task = run->tasks[size_t(t)];
    // Progress is reported from the calling thread alone. It tells the count it finds at the start
    // of its own tasks, so steps finished by others may appear together.
    if (std::this_thread::get_id() == run->caller) {
        const int d = run->done.load();
        // Starting from -1 lets the count 0 be reported once, and an unchanged count is not
        // reported again.
        if (d > run->reported) {
            run->reported = d;
            PanoramaBase::details_prog(d, run->overlaps);
        }
    }
    if (task.part < 0) {
        PanoramaBase::align_details_loop(task.overlap, run->rec);
    } else {
        Overlap* o = (*run->rec->overlaps)[size_t(task.overlap)];
        run->complete[size_t(task.overlap)][size_t(task.part)] =
            o->fineTunePart(task.part, &run->parts[size_t(task.overlap)][size_t(task.part)]);
    }
    // fetch_sub returns the value before the subtraction. With three parts the tasks see 3, 2 and
    // 1, and the one that sees 1 was the last, so the overlap is counted exactly once.
    if (run->pending[size_t(task.overlap)].fetch_sub(1) == 1)
        ++run->done;
}

struct WarpRecord {
    std::vector<Overlap*>* overlaps;
    _panoconfig* cfg;
    bool ok;
};

// Several workers may fail at the same time, so the flag is cleared inside the critical section.
void clearOk(bool* ok)
{
    FuncThread::enterCriticalSection();
    *ok = false;
    FuncThread::leaveCriticalSection();
}

} // namespace

// Puts the photographs taken out by leaveOutUnrelatedImages back into the lists, together with
// their full-size images, files and thumbnails. Ownership returns to the document, and leftOut
// ends empty.
void PanoramaBase::restoreLeftOutImages(std::vector<LeftOutImage>& leftOut)
{
    if (leftOut.empty())
        return;
    // Compared once before the loop, while both lists still lack the same entries; from then on
    // they grow together.
    const bool withFullsize = fullsize_.size() == images_.size();
    // In ascending order every image lands where it was.
    for (const LeftOutImage& l : leftOut) {
        // Five images without 1 and 3 leave 0, 2, 4. Inserting at 1 and then at 3 gives the old
        // order back. The limit covers a list that has become shorter meanwhile.
        const size_t at = std::min(size_t(l.index), images_.size());
        if (withFullsize && l.fullsize) {
            fullsize_.insert(fullsize_.begin() + std::ptrdiff_t(at), l.fullsize);
            fullsizeFiles_.insert(fullsizeFiles_.begin() + std::ptrdiff_t(at), l.fullsizeFile);
        } else if (l.fullsize) {
            // The full-size list no longer matches the images, so this one has no place in it; it
            // is freed and its file removed.
            delete l.fullsize;
            detail::removeFileQuiet(l.fullsizeFile.path);
        }
        // A thumbnail goes in only where the list reaches its position, since inserting past the
        // end is not allowed.
        if (l.thumbnail && at <= thumbnails_.size())
            thumbnails_.insert(thumbnails_.begin() + std::ptrdiff_t(at), l.thumbnail);
        else
            delete l.thumbnail;
        images_.insert(images_.begin() + std::ptrdiff_t(at), l.image);
    }
    // The first image of the row has changed, so what is derived from it is determined again.
    if (leftOut.front().index == 0)
        checkDigicam();
    leftOut.clear();
    currentIndex_ = -1;
    SizeUpdate();
    detail::hostUpdateThumbnail();
}

// Frees the photographs left out for good, once the stitch has succeeded. The lists of the
// document no longer name them, so this is their last owner.
void PanoramaBase::dropLeftOutImages(std::vector<LeftOutImage>& leftOut)
{
    for (const LeftOutImage& l : leftOut) {
        delete l.image;
        delete l.thumbnail;
        if (l.fullsize) {
            delete l.fullsize;
            detail::removeFileQuiet(l.fullsizeFile.path);
        }
    }
    leftOut.clear();
}

// Takes the images that overlap no other out of all parallel lists and hands them to leftOut,
// which owns them from then on. Only a cancel or a set without a single connected pair keeps the
// stitch from going on.
int PanoramaBase::leaveOutUnrelatedImages(FeatureStore* keep, std::vector<LeftOutImage>& leftOut)
{
    detail::hostSetStatus(detail::tr("Bilder analysieren..."));
    RelatedImages found;
    const bool done = findUnrelatedImages(&images_, &found, keep);
    detail::hostClearProgress();
    // An analysis that could not finish leaves no image out: without a cancel the stitch goes on
    // with all of them.
    if (!done || detail::hostCanceled())
        return detail::hostCanceled() ? kRelatedCancelled : kRelatedOk;
    if (found.unrelated.empty())
        return kRelatedOk;
    // Without one connected pair there is nothing to keep, so the lists stay untouched and the
    // stitch ends here.
    if (found.pairs == 0) {
        detail::hostError(detail::tr("Keine Bilder verbunden."), detail::tr("Fehler"));
        return kRelatedNone;
    }
    // The names are collected before anything is erased, while the indices still refer to the
    // complete list.
    QStringList names;
    for (int i : found.unrelated)
        names << QString::fromStdWString(ExtractFileNameW(images_[size_t(i)]->fileName));
    const char* pattern = names.size() == 1
                              ? "Das Bild %ls überlappt mit keinem anderen Bild und wird ausgelassen."
                              : "Diese Bilder überlappen mit keinem anderen Bild und werden ausgelassen: %ls";
    QString text = QString::fromStdWString(detail::tr(pattern));
    text.replace(QStringLiteral("%ls"), names.join(QStringLiteral(", ")));
    // Erasing from the highest index down keeps the lower ones valid. Inserting each entry at the
    // front then leaves leftOut in ascending order, which the restore relies on.
    for (auto it = found.unrelated.rbegin(); it != found.unrelated.rend(); ++it) {
        const int i = *it;
        LeftOutImage l{i, images_[size_t(i)], nullptr, _TmpImgFile{}, nullptr};
        // Both lists lose one entry per round, so the comparison gives the same answer each time.
        // It has to come before the image itself is erased.
        if (fullsize_.size() == images_.size()) {
            l.fullsize = fullsize_[size_t(i)];
            l.fullsizeFile = fullsizeFiles_[size_t(i)];
            fullsize_.erase(fullsize_.begin() + i);
            fullsizeFiles_.erase(fullsizeFiles_.begin() + i);
        }
        if (size_t(i) < thumbnails_.size()) {
            l.thumbnail = thumbnails_[size_t(i)];
            thumbnails_.erase(thumbnails_.begin() + i);
        }
        images_.erase(images_.begin() + i);
        leftOut.insert(leftOut.begin(), l);
    }
    if (found.unrelated.front() == 0)
        checkDigicam();
    currentIndex_ = -1;
    setAlignChanged(true);
    SizeUpdate();
    detail::hostError(text.toStdWString(), detail::tr("Hinweis"));
    return kRelatedOk;
}

// Names the neighbours that do not overlap side by side and lets the stitch go on regardless.
// False means cancelled and nothing else; an analysis that failed counts as no finding.
bool PanoramaBase::tellNeighboursApart()
{
    detail::hostSetStatus(detail::tr("Bilder analysieren..."));
    std::vector<int> apart;
    const bool done = findNeighboursApart(&images_, &apart);
    detail::hostClearProgress();
    if (!done || detail::hostCanceled())
        return !detail::hostCanceled();
    if (apart.empty())
        return true;
    QStringList pairs;
    const auto name = [this](int i) { return QString::fromStdWString(ExtractFileNameW(images_[size_t(i)]->fileName)); };
    // An entry i stands for the pair of images i and i + 1.
    for (int i : apart)
        pairs << QString::fromStdWString(detail::tr("%1 und %2").c_str()).arg(name(i), name(i + 1));
    QString text = QString::fromStdWString(detail::tr(
        "Diese benachbarten Teilbilder überlappen nicht nebeneinander: %ls.\n\nEin Dokument wird als eine Reihe von "
        "Teilbildern von links nach rechts zusammengefügt. Für Teilbilder in mehreren Reihen (ein Raster) legen Sie "
        "ein mehrreihiges Panorama an."));
    text.replace(QStringLiteral("%ls"), pairs.join(QStringLiteral(", ")));
    detail::hostError(text.toStdWString(), detail::tr("Hinweis"));
    return true;
}

// Runs whichever steps the status shows as open, so the same call serves a new stitch, a stored
// project and a resume after an edit restore. After success the status is at least 9 and the
// left-out images are freed; other exits hand them back to the project.
bool PanoramaBase::Stitch(bool is360, bool fromProject, std::vector<char*>* tileRecords,
                          std::vector<char*>* blendRanges, bool newAligner)
{
    cancelled_ = false;
    tempWriteFailure_.clear();
    const bool flat = panoMode_ == kPanoDocument || panoMode_ == kPanoOneShot;
    config_.flatTaskA = flat;
    config_.flatTaskB = flat;
    if (status_ <= 3 && newAligner)
        legacyAligner_ = false;
    applySensorPreset(config_);
    if (status_ == 0)
        return false;

    // Every way out after this point that is not a success.
    const auto rollBack = [this](bool cancelled) {
        cancelled_ = cancelled;
        detail::hostResetCanceled();
        Reset();
        return false;
    };

    // The overlap check's features, for the focal estimate of the same run;
    // freed once the alignment is done.
    auto features = std::make_unique<FeatureStore>();
    // Photographs left out stay the project's until the stitch succeeds: a
    // cancel or a failure rolls back to the project as it was.
    struct LeftOutGuard {
        PanoramaBase* doc;
        std::vector<LeftOutImage> images;
        bool succeeded = false;
        ~LeftOutGuard()
        {
            if (succeeded)
                doc->dropLeftOutImages(images);
            else
                doc->restoreLeftOutImages(images);
        }
    } leftOut{this, {}};
    // A photograph that overlaps none of the others would be placed beside
    // them anyway and bend the whole strip: it is left out, and named.
    if (status_ <= 1 && !fromProject && panoMode_ == kPanoSingleRow && !srcIsPano_ && images_.size() >= 2) {
        const int related = leaveOutUnrelatedImages(features.get(), leftOut.images);
        // Nothing has been changed but the lists, which the guard puts back, so this exit needs no
        // Reset.
        if (related == kRelatedCancelled) {
            cancelled_ = true;
            detail::hostResetCanceled();
            return false;
        }
        if (related == kRelatedNone)
            return false;
    }
    // A grid of tiles laid as one row gives a wrong picture: say so.
    if (status_ <= 1 && !fromProject && panoMode_ == kPanoDocument && images_.size() >= 2
        && !tellNeighboursApart()) {
        cancelled_ = true;
        detail::hostResetCanceled();
        return false;
    }

    modified_ = true;
    if (status_ <= 1)
        config_.full360 = is360;
    // A ring is closed by a copy of its first image appended at the end, so that the last
    // photograph has a neighbour to join. The status limit keeps a resumed stitch from adding a
    // second copy.
    if (is360 && images_.size() >= 2 && status_ <= 1 && !fromProject && !isMultiRow()) {
        PanoImage* first = images_[0];
        PanoImage* added = nullptr;
        // With full-size images kept, the copy is made from the full-size original, and the
        // history of edits is applied to it afterwards.
        if (fullsize_.size() == images_.size()) {
            PanoImage* full = fullsize_[0];
            full->fileName = first->fileName;
            full->formatId = first->formatId;
            full->dpi = first->dpi;
            full->rawSettings = first->rawSettings;
            full->origWidth = first->origWidth;
            full->origHeight = first->origHeight;
            delete full->exif;
            full->exif = nullptr;
            // Pixels that are loaded only for the copy are released again below; those that were
            // already in memory stay.
            const bool reloaded = !full->hasStorage();
            bool loaded = true;
            if (reloaded)
                loaded = full->Reload(fullsizeFiles_[0], static_cast<int*>(nullptr), nullptr, cm_);
            if (loaded) {
                PanoImage* copy = nullptr;
                try {
                    copy = new PanoImage(full);
                } catch (const std::bad_alloc&) {
                    // Running out of memory leaves added null, which ends in the common roll-back
                    // instead of an exception.
                    copy = nullptr;
                }
                if (copy) {
                    copy->copyHistory(&first->history);
                    added = addImage(copy, false, -1, false, false);
                    if (added)
                        applyHistory(added, &added->history, 1.0);
                }
            }
            if (reloaded && full->hasStorage())
                full->freeMemory();
            if (added) {
                added->setMaskEnabled(first->maskEnabled());
                // The mask is duplicated, so that the first image and its closing copy each have
                // their own.
                if (first->getMask())
                    added->setMask(new BinaryImage(first->getMask()));
            }
        } else {
            PanoImage* copy = nullptr;
            try {
                copy = new PanoImage(first);
            } catch (const std::bad_alloc&) {
                copy = nullptr;
            }
            if (copy)
                added = addImage(copy, false, -1, false, false);
        }
        // Without its closing copy a ring cannot be stitched as one.
        if (!added)
            return rollBack(false);
        setAlignChanged(true);
        SizeUpdate();
    }

    if (sixteenBit_)
        convertTo64();
    else
        convertTo32();

    if (status_ <= 1 && !StartStitch())
        return rollBack(false); // later restores would reload missing files
    if (detail::hostCanceled())
        return rollBack(true);

    if (status_ < 5) {
        // The masks go into the pixels only after StartStitch has saved the started files, so a
        // restore to the start brings back the unmasked images.
        for (PanoImage* p : images_)
            if (p->maskEnabled() && p->getMask())
                p->applyMask(p->getMask());
        GlobalAlign* aligner = detail::createSingleRowAligner(legacyAligner_);
        // Only the feature-based aligner can take over the features of the overlap check; with
        // another one they stay unused.
        if (auto* featureAligner = dynamic_cast<SingleRowAlign*>(aligner))
            featureAligner->reuseFeatures(features.get());
        // The first argument depends on the status, so the status may move to 3 only after this
        // call.
        aligner->init(status_ <= 2 && !config_.flatTaskA, &config_, legacyAligner_, fromProject, &startedFiles_);
        status_ = 3;
        bool aligned = false;
        try {
            aligned = aligner->align(&images_, false);
        } catch (const std::bad_alloc&) {
            aligned = false;
        }
        delete aligner;
        features.reset();
        setAlignChanged(true);
        if (!aligned) {
            status_ = 5;
            return rollBack(detail::hostCanceled());
        }
        // A project stores positions and not overlaps. The offsets are derived before the files
        // are saved and the overlaps cut.
        if (fromProject)
            offsetsFromPositions();
        // Written while the overlaps are still uncut: the later restores reload these files and
        // need the full width.
        if (!TempSaveAll(stagePrefix(this, "_wp_"), &alignedFiles_, true)) {
            status_ = 5;
            return rollBack(false);
        }
        status_ = 5;
        // A stored project is restored as it was kept.
        if (!fromProject && coversMoreThanATurn(flat))
            return rollBack(false);
    }
    if (detail::hostCanceled())
        return rollBack(true);

    SizeUpdate();
    detail::hostRepaintActive();
    detail::hostUpdate();

    bool ok = true;
    // Status 5 takes all remaining steps in one go. A resume enters below at its own step: from 8,
    // for example, only warp and blend are run.
    if (status_ == 5) {
        ok = DetailsNBlend(tileRecords, blendRanges);
        if (!ok && status_ == 1)
            return false; // DetailsNBlend has rolled back already
    } else {
        if (detail::hostCanceled())
            return rollBack(true);
        if (status_ < 7) {
            ok = CreateAllOverlaps();
            if (detail::hostCanceled())
                return rollBack(true);
        }
        if (status_ < 8) {
            ok = AlignDetailsAll(tileRecords, blendRanges);
            if (!ok || detail::hostCanceled())
                return rollBack(detail::hostCanceled());
        }
        if (status_ < 9)
            ok = WarpNBlendAll(false);
    }
    if (!ok || detail::hostCanceled())
        return rollBack(detail::hostCanceled());

    if (status_ < 10)
        ok = ExposureOld();
    UpdateImgLUTsOld();
    if (!ok || detail::hostCanceled())
        return rollBack(detail::hostCanceled());
    // Once more on the finished strip.
    if (!fromProject && coversMoreThanATurn(flat))
        return rollBack(false);

    CalcFOV();
    // Set as the last step that matters to the guard, so no earlier exit can free photographs that
    // the project still needs.
    leftOut.succeeded = true;
    detail::hostUpdateThumbnail();
    return true;
}

bool PanoramaBase::coversMoreThanATurn(bool flat)
{
    // A row wider than a full turn shows its photographs more than once:
    // the focal length (from EXIF or typed in) cannot be the camera's. A
    // ring passes a turn by up to one photograph where its last overlaps its
    // first, and by one more when closed by a copy of its first.
    double widest = 0.0;
    // Flat and ready-made panorama sources have no camera angle to judge; with 0 they pass the
    // test below.
    const double angle = flat || srcIsPano_ ? 0.0 : rowAngle(&widest);
    // With a widest photograph of 60 degrees an open row may cover up to 420.5 degrees and a ring
    // up to 480.5; the half degree absorbs rounding.
    if (angle <= 360.0 + (config_.full360 ? 2.0 : 1.0) * widest + 0.5)
        return false;
    const QString text = QString::fromStdWString(
        detail::tr("Mit der Brennweite %1 mm würden die Bilder %2° abdecken, mehr als eine volle Drehung.\n"
                   "Bitte geben Sie die Brennweite des Objektivs an."));
    detail::hostError(text.arg(localNumber(config_.focalLength, 1), localNumber(angle, 1)).toStdWString(),
                      detail::tr("Fehler"));
    return true;
}

// Turns the absolute positions of a stored project into offsets relative to the left neighbour,
// which the overlap steps work with. The first image has no neighbour and gets 0.
void PanoramaBase::offsetsFromPositions()
{
    for (size_t i = 0; i < images_.size(); ++i) {
        _SRImgState& s = images_[i]->srState;
        if (i == 0) {
            s.offsetX = s.offsetY = 0;
            continue;
        }
        const PanoImage* prev = images_[i - 1];
        // The horizontal offset is the width of the overlap: a neighbour at 0 that is 1000 wide
        // and an image at 700 share 300 columns.
        s.offsetX = prev->srState.posX + prev->width - s.posX;
        s.offsetY = s.posY - prev->srState.posY;
    }
}

// Saves the images as they are before masks and alignment. The status becomes 2 even if a write
// failed; the caller must roll back on false.
bool PanoramaBase::StartStitch()
{
    const bool ok = TempSaveAll(stagePrefix(this, "_oi_"), &startedFiles_, true);
    status_ = 2;
    return ok;
}

// Writes one numbered file per image and appends its record to list. Record i belongs to image i
// only if the list was empty before. A null image makes the result false without a message.
bool PanoramaBase::TempSaveAll(const std::string& prefix, std::vector<_TmpImgFile>* list, bool keepTransparency)
{
    if (!list)
        return false;
    // Each image goes to a file of its own: the writes run on the pool.
    const int n = int(images_.size());
    // One char per image lets each worker write its own element without a lock, which packed bools
    // would not allow.
    std::vector<char> written(size_t(n), 0);
    std::vector<int> errors(size_t(n), 0);
    const int lost = parallelFor(0, n, [&](int i) {
        PanoImage* p = images_[size_t(i)];
        written[size_t(i)] = p && writeTempBmp(p, prefix + std::to_string(i) + ".bmp", keepTransparency);
        // errno belongs to the thread that failed, so it is saved here; the calling thread could
        // not read it afterwards.
        if (p && !written[size_t(i)])
            errors[size_t(i)] = errno;
    });
    // A nonzero count from the loop fails the stage even if each recorded write succeeded.
    bool ok = lost == 0;
    for (int i = 0; i < n; ++i) {
        if (images_[size_t(i)] && !written[size_t(i)] && tempWriteFailure_.empty()) {
            // Told here, on the calling thread, once for the whole stage.
            noteTempWriteFailure(prefix + std::to_string(i) + ".bmp", errors[size_t(i)]);
            detail::hostError(tempWriteFailure_, detail::tr("Fehler"));
        }
        ok = ok && written[size_t(i)];
        // The record is kept even for a failed write, so that the list stays
        // parallel to the images and DelTmpFiles finds every name.
        list->push_back(_TmpImgFile{prefix + std::to_string(i) + ".bmp", false, 0});
    }
    return ok;
}

// Saves the overlapping strip of both images of each pair as two files, ending in _l and _r. A
// write that fails is still recorded, so its name can be removed later.
bool PanoramaBase::TempSaveAllOverlaps(const std::string& prefix, std::vector<_TmpImgFile>* list,
                                       bool keepTransparency)
{
    if (!list)
        return false;
    bool ok = true;
    for (size_t i = 0; i < overlaps_.size(); ++i) {
        Overlap* o = overlaps_[i];
        // A skipped overlap adds no records, so after one the list position no longer tells the
        // pair.
        if (!o || i + 1 >= images_.size() || !images_[i] || !images_[i + 1]) {
            ok = false;
            continue;
        }
        // Both rectangles start as the whole overlap in its own coordinates and are then converted
        // to those of the left and the right image.
        _trect l{0, 0, o->width, o->height};
        _trect r = l;
        o->overlap2left(&l);
        o->overlap2right(&r);
        const std::string lp = prefix + std::to_string(i) + "_l.bmp";
        const std::string rp = prefix + std::to_string(i) + "_r.bmp";
        if (!BmpIO::saveRectAsRGBBMP(images_[i], lp.c_str(), keepTransparency, &l)) {
            noteTempWriteFailure(lp, errno);
            ok = false;
        }
        list->push_back(_TmpImgFile{lp, false, 0});
        if (!BmpIO::saveRectAsRGBBMP(images_[i + 1], rp.c_str(), keepTransparency, &r)) {
            noteTempWriteFailure(rp, errno);
            ok = false;
        }
        list->push_back(_TmpImgFile{rp, false, 0});
    }
    return ok;
}

// Overwrites the file of one image and keeps its name, so the record in the list stays valid. An
// index outside the list throws std::out_of_range from at().
bool PanoramaBase::replaceTempFile(PanoImage* image, std::vector<_TmpImgFile>* list, int index,
                                   bool keepTransparency)
{
    if (!image || !list)
        return false;
    const std::string& path = list->at(size_t(index)).path;
    if (writeTempBmp(image, path, keepTransparency))
        return true;
    noteTempWriteFailure(path, errno);
    return false;
}

// Limits the overlap of pair i once. True means that columns were cut or the pair had been checked
// before; false covers an invalid index as well as an overlap that needed no cut, so it does not
// signal a failure.
bool PanoramaBase::MaxOverlapCheck(int i)
{
    if (i < 0 || size_t(i) + 1 >= images_.size())
        return false;
    PanoImage* left = images_[size_t(i)];
    PanoImage* right = images_[size_t(i) + 1];
    if (!right->srState.aligned)
        return true;
    right->srState.aligned = false;
    const int c = right->srState.offsetX;
    const int wl = left->width + left->srState.cropLeft + left->srState.cropRight;
    const int wr = right->width + right->srState.cropLeft + right->srState.cropRight;
    // With c = 600 and widths of 1000 and 800 the smaller half is 400, so f is 200. Both sides
    // lose 200 columns and the offset becomes 200.
    int f = c - std::min(wl, wr) / 2;
    if (f < 1)
        return false;
    // More than half of the overlap per side would make the offset negative, so a third is taken
    // from each.
    if (c < 2 * f)
        f = c / 3;
    const int cutL = std::min(f, int(left->width) - 1);
    const int cutR = std::min(f, int(right->width) - 1);
    if (cutL > 0)
        left->crop_right(cutL);
    if (cutR > 0)
        right->crop_left(cutR);
    // The offset shrinks by what was really cut, which can be less than f in a narrow image.
    right->srState.offsetX -= std::max(cutL, 0) + std::max(cutR, 0);
    return true;
}

bool PanoramaBase::MaxOverlapCheck()
{
    status_ = 6;
    if (images_.size() < 2)
        return false;
    for (int i = 0; i + 1 < imageCount(); ++i) {
        // The result is ignored because false is also the normal answer for a pair that needs no
        // cut.
        MaxOverlapCheck(i);
        if (detail::hostCanceled())
            return false;
    }
    SizeUpdate();
    return true;
}

namespace {

// Tells whether the right image has moved since the overlap recorded its start values,
// horizontally or vertically.
bool placementChanged(const Overlap* o)
{
    return o->startOverlap != o->right->srState.offsetX || o->startOffset != o->right->srState.offsetY;
}

} // namespace

// Creates one overlap for each neighbouring pair, so overlap i joins images i and i + 1. Existing
// ones are kept, and only those whose pair has moved are set up again.
bool PanoramaBase::CreateAllOverlaps()
{
    status_ = 7;
    if (images_.size() < 2)
        return false;
    const int n = imageCount();
    if (overlaps_.empty()) {
        for (int i = 0; i + 1 < n; ++i) {
            overlaps_.push_back(new Overlap(images_[size_t(i)], images_[size_t(i) + 1], config_.adaptiveBlending,
                                            i, n - 1));
            if (detail::hostCanceled())
                return false;
        }
    } else {
        for (Overlap* o : overlaps_) {
            if (o && placementChanged(o))
                o->Reinit();
            if (detail::hostCanceled())
                return false;
        }
    }
    return true;
}

// Carries a freshly aligned strip from status 5 to 9: cut, overlaps, details, warp and blend. It
// rolls back by itself on failure, and the caller recognises that by the status.
bool PanoramaBase::DetailsNBlend(std::vector<char*>* tileRecords, std::vector<char*>* blendRanges)
{
    // A single image has no seam, so it counts as blended at once.
    if (images_.size() < 2) {
        status_ = 9;
        SizeUpdate();
        return true;
    }
    const auto rollBack = [this](bool cancelled) {
        cancelled_ = cancelled;
        detail::hostResetCanceled();
        Reset();
        return false;
    };
    if (status_ <= 5) {
        status_ = 6;
        for (int i = 0; i + 1 < imageCount(); ++i) {
            MaxOverlapCheck(i);
            if (detail::hostCanceled())
                break;
        }
        SizeUpdate();
        if (detail::hostCanceled())
            return rollBack(true);
        timeb t = Timer::now();
        const int n = imageCount();
        if (overlaps_.empty()) {
            for (int i = 0; i + 1 < n; ++i) {
                overlaps_.push_back(new Overlap(images_[size_t(i)], images_[size_t(i) + 1],
                                                config_.adaptiveBlending, i, n - 1));
                if (detail::hostCanceled())
                    return rollBack(true);
            }
        } else {
            for (Overlap* o : overlaps_) {
                if (o && placementChanged(o))
                    o->Reinit();
                if (detail::hostCanceled())
                    return rollBack(true);
            }
        }
        bool ok = AlignDetailsAll(tileRecords, blendRanges);
        debug_message("AlignDetails: %d ms", int(Timer::get_ms(&t)));
        t = Timer::now();
        // Warping depends on the detail result and is skipped when that step failed.
        if (ok)
            ok = WarpNBlendAll(false);
        debug_message("WarpNBlend: %d ms", int(Timer::get_ms(&t)));
        // WarpNBlendAll sets this too, but it does not run after a failed detail step.
        status_ = 9;
        // A failed detail or warp step is a failed stitch, as on the resumed path.
        if (!ok)
            return rollBack(detail::hostCanceled());
    }
    if (detail::hostCanceled())
        return rollBack(true);
    return true;
}

// Splits the detail alignment into tasks, lets the pool work them off and merges the partial
// searches afterwards on the calling thread.
bool PanoramaBase::AlignDetailsAll(std::vector<char*>* tileRecords, std::vector<char*>* blendRanges)
{
    status_ = 8;
    const int n = imageCount();
    if (n < 2)
        return false;
    // A project's lists must match the overlaps one to one.
    if ((tileRecords && int(tileRecords->size()) < n - 1) || (blendRanges && int(blendRanges->size()) < n - 1))
        return false;
    detail::hostSetStatus(detail::tr("Details anpassen...").substr(0, 255));
    DetailsRecord rec{&images_, &overlaps_, &config_, blendRanges, tileRecords, true};
    // An overlap's own tile search goes to the pool in its independent
    // parts, so that the last of more overlaps than threads does not run
    // alone; every other case is the whole step of one overlap.
    DetailsRun run(&rec, n - 1);
    for (int i = 0; i + 1 < n; ++i) {
        Overlap* o = size_t(i) < overlaps_.size() ? overlaps_[size_t(i)] : nullptr;
        const bool raw = tileRecords && (*tileRecords)[size_t(i)];
        // These are the cases in which AlignDetails would start a search itself. Stored tiles,
        // flat documents, an offset of 0 and tiles already present go through the whole step
        // instead.
        const bool search =
            o && !raw && !config_.flatTaskB && images_[size_t(i) + 1]->srState.offsetX != 0 && o->tiles.empty();
        // Nothing to search: the whole step does the same and counts once.
        const int parts = search ? o->fineTuneParts() : 0;
        if (parts > 0) {
            // The result slots are sized before the pool starts, because the tasks keep pointers
            // into them while they run.
            run.parts[size_t(i)].resize(size_t(parts));
            run.complete[size_t(i)].assign(size_t(parts), 0);
            run.searched[size_t(i)] = 1;
            for (int k = 0; k < parts; ++k)
                run.tasks.push_back({i, k});
            run.pending[size_t(i)] = parts;
        } else {
            // Overlaps with 4, 0 and 2 parts give 4 + 1 + 2 = 7 tasks, while the progress still
            // counts to 3.
            run.tasks.push_back({i, -1});
            run.pending[size_t(i)] = 1;
        }
    }
    // The loop gets no progress function, since it would count tasks; the tasks report whole
    // overlaps themselves.
    multiThreadedLoop(detail_task_loop, &run, 0, 0, int(run.tasks.size()), nullptr, 0, 0, 1, 0);
    // The parts are merged only after the loop has ended, when no worker writes to them any more.
    // The complete flags tell which parts were finished.
    for (int i = 0; i + 1 < n; ++i)
        if (run.searched[size_t(i)])
            overlaps_[size_t(i)]->finishFineTune(run.parts[size_t(i)], run.complete[size_t(i)]);
    return rec.ok;
}


void PanoramaBase::align_details_loop(int i, void* record)
{
    auto* rec = static_cast<DetailsRecord*>(record);
    // Once one overlap has failed the whole step is lost, so the remaining tasks return without
    // work.
    if (!rec->ok)
        return;
    char* raw = rec->tileRecords ? (*rec->tileRecords)[size_t(i)] : nullptr;
    int blendStart = 0, blendEnd = 0;
    if (rec->blendRanges && (*rec->blendRanges)[size_t(i)]) {
        // A range record holds two ints of four bytes, start and then end. Copying them avoids
        // reading an int from a char buffer that may not be aligned for it.
        std::memcpy(&blendStart, (*rec->blendRanges)[size_t(i)], 4);
        std::memcpy(&blendEnd, (*rec->blendRanges)[size_t(i)] + 4, 4);
    }
    const bool withBlend = rec->blendRanges && (*rec->blendRanges)[size_t(i)];
    bool ok;
    try {
        ok = AlignDetails(rec->images, rec->overlaps, i, raw, withBlend ? &blendStart : nullptr,
                          withBlend ? &blendEnd : nullptr, rec->cfg);
    } catch (...) { // never across the worker boundary
        ok = false;
    }
    if (!ok)
        clearOk(&rec->ok);
}

// Gives overlap i its tiles, either from a stored project or by a search. It touches no other
// overlap, so different pairs can run in parallel.
bool PanoramaBase::AlignDetails(std::vector<PanoImage*>* images, std::vector<Overlap*>* overlaps, int i,
                                char* rawTiles, int* blendStart, int* blendEnd, _panoconfig* cfg)
{
    if (!images || size_t(i) + 1 >= images->size())
        return false;
    // Flat documents and pairs without an overlap have no details to align, which counts as
    // success.
    if ((cfg && cfg->flatTaskB) || (*images)[size_t(i) + 1]->srState.offsetX == 0)
        return true;
    Overlap* o = overlaps && size_t(i) < overlaps->size() ? (*overlaps)[size_t(i)] : nullptr;
    if (!o)
        return false;
    // Stored tiles take precedence over a search, and a stored blend range is applied only
    // together with them.
    if (rawTiles) {
        if (!o->SetRawTiles(rawTiles))
            return false;
        if (blendStart && blendEnd)
            o->setBlendRange(*blendStart, *blendEnd);
    } else if (o->tiles.empty()) {
        o->FineTune(false);
    }
    return true;
}

// Warps all overlaps on the pool and then blends them one after another on the calling thread.
bool PanoramaBase::WarpNBlendAll(bool)
{
    status_ = 9;
    if (images_.size() < 2)
        return false;
    detail::hostSetStatus(detail::tr("Überblenden...").substr(0, 255));
    const int m = overlapCount();
    WarpRecord rec{&overlaps_, &config_, true};
    // A warp writes only its own strips of its two images (at most half of
    // each after the overlap check), so all cores may take one.
    multiThreadedLoop(warp_loop, &rec, 0, 0, m, details_prog, 0, 2 * m - 1, 1, 0);
    // Nothing is blended unless each warp succeeded; the progress display is cleared on this exit
    // too.
    if (!rec.ok) {
        detail::hostClearProgress();
        return false;
    }
    bool ok = true;
    for (int i = 0; i < m; ++i) {
        detail::hostSetProgress(m + i, 2 * m - 1);
        Overlap* o = overlaps_[size_t(i)];
        o->setAdaptiveBlending(config_.adaptiveBlending);
        bool blended;
        try {
            blended = o->Blend();
        } catch (const std::bad_alloc&) {
            blended = false;
        }
        // A failed blend does not stop the others, but a cancel below does; both make the result
        // false.
        if (!blended)
            ok = false;
        if (detail::hostCanceled()) {
            ok = false;
            break;
        }
    }
    detail::hostClearProgress();
    return ok;
}

void PanoramaBase::warp_loop(int i, void* record)
{
    auto* rec = static_cast<WarpRecord*>(record);
    if (!rec->ok)
        return;
    Overlap* o = (*rec->overlaps)[size_t(i)];
    bool ok;
    try {
        // The switch is set before the warp, so a change of the setting since the overlap was
        // created takes effect.
        o->setAdaptiveBlending(rec->cfg->adaptiveBlending);
        ok = o->Warp(false);
    } catch (...) { // never across the worker boundary
        ok = false;
    }
    if (!ok)
        clearOk(&rec->ok);
}

// Warps and blends a single pair anew and leaves the document's status alone. A missing overlap or
// image gives false.
bool PanoramaBase::WarpNBlend(int i, bool flag)
{
    if (i < 0 || i >= imageCount() - 1 || size_t(i) >= overlaps_.size() || !overlaps_[size_t(i)])
        return false;
    if (!images_[size_t(i)] || !images_[size_t(i) + 1])
        return false;
    overlaps_[size_t(i)]->setAdaptiveBlending(config_.adaptiveBlending);
    return overlaps_[size_t(i)]->WarpNBlend(flag);
}

// Frees the overlaps but not the images they refer to. The emptied list makes the next
// CreateAllOverlaps build new ones instead of reusing them.
void PanoramaBase::DeleteAllOverlaps()
{
    for (Overlap* o : overlaps_)
        delete o;
    overlaps_.clear();
}

} // namespace orx
