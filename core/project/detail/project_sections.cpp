// Sections both project layouts share.

#include "core/project/detail/project_sections.h"

#include "app/shell/host/pano_interface.h"
#include "core/document/detail/host.h"
#include "core/document/panorama_base.h"
#include "core/image/bmp_io.h"
#include "core/project/metadata/location_information.h"
#include "core/sourceimage/pano_image.h"
#include "core/project/project_file.h"
#include "core/registration/image_distortion_old.h"
#include "io/effects_record.h"
#include "io/format_bridge.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>

namespace orx::detail {

namespace {

// Raw bytes go out in the machine's own order and without tags, so a reader finds each value only
// by its position and width.
void put(std::ofstream* out, const void* p, std::size_t n) { out->write(static_cast<const char*>(p), std::streamsize(n)); }
void putInt(std::ofstream* out, int32_t v) { put(out, &v, 4); }
void putReal(std::ofstream* out, double v) { put(out, &v, 8); }

// The limit itself is still accepted: a file of exactly 2147483648 bytes passes, one byte more is
// refused.
constexpr std::streamoff kMaxProjectBytes = std::streamoff(1) << 31;

} // namespace

// Measures the file by seeking to its end, then reads it in one go. An empty file succeeds with an
// empty vector.
bool readWholeFile(std::ifstream* in, std::vector<char>* out)
{
    // A stream left at end of file or failed by an earlier read would refuse the seek, so its
    // state is cleared first.
    in->clear();
    in->seekg(0, std::ios::end);
    const std::streamoff size = in->tellg();
    // tellg gives -1 on failure, which the first half catches before the size reaches resize.
    if (size < 0 || size > kMaxProjectBytes)
        return false;
    in->seekg(0);
    out->resize(std::size_t(size));
    in->read(out->data(), size);
    // A short read, such as a file that shrank after it was measured, counts as failure even
    // though out already has its full size.
    return in->gcount() == size;
}

// Each field is copied to a fixed offset instead of copying the object whole, so the record does
// not depend on member order or padding. gpsFromRecord uses the same offsets; change both
// together.
void gpsToRecord(const LocationInformation& loc, uint8_t* r)
{
    // writeSettings hands in an uninitialised buffer, so bytes that no field covers must be zeroed
    // here before they reach the file.
    std::memset(r, 0, kGpsRecordSize);
    auto at = [r](std::size_t off, const void* p, std::size_t n) { std::memcpy(r + off, p, n); };
    at(0, &loc.longitude, 8);
    at(8, &loc.latitude, 8);
    at(16, &loc.direction, 8);
    at(24, &loc.altitude, 8);
    at(32, loc.longitudeRational, 24);
    at(56, loc.latitudeRational, 24);
    at(80, loc.longitudeRef, 2);
    at(82, loc.latitudeRef, 2);
    r[84] = loc.positionSet;
    r[85] = loc.positionModified;
    at(86, loc.directionRational, 8);
    r[94] = loc.directionSet;
    r[95] = loc.directionModified;
    at(96, loc.altitudeRational, 8);
    r[104] = loc.altitudeRef;
    r[105] = loc.altitudeSet;
    r[106] = loc.altitudeModified;
}

void gpsFromRecord(const uint8_t* r, LocationInformation* loc)
{
    auto from = [r](std::size_t off, void* p, std::size_t n) { std::memcpy(p, r + off, n); };
    // The record is unpacked and checked in a local object; the caller's location is replaced in
    // one assignment at the end, after bad groups have been reset.
    LocationInformation l;
    from(0, &l.longitude, 8);
    from(8, &l.latitude, 8);
    from(16, &l.direction, 8);
    from(24, &l.altitude, 8);
    from(32, l.longitudeRational, 24);
    from(56, l.latitudeRational, 24);
    from(80, l.longitudeRef, 2);
    from(82, l.latitudeRef, 2);
    // The second character is forced to zero so that each reference is a terminated string
    // whatever the record held.
    l.longitudeRef[1] = l.latitudeRef[1] = 0;
    l.positionSet = r[84] != 0;
    l.positionModified = r[85] != 0;
    from(86, l.directionRational, 8);
    l.directionSet = r[94] != 0;
    l.directionModified = r[95] != 0;
    from(96, l.altitudeRational, 8);
    l.altitudeRef = r[104] != 0;
    l.altitudeSet = r[105] != 0;
    l.altitudeModified = r[106] != 0;
    // The condition is negated as a whole so that NaN fails it too. One bad coordinate drops the
    // pair: latitude 91 with longitude 10 leaves both at 0 and the position not set.
    if (!(std::isfinite(l.latitude) && std::isfinite(l.longitude) && std::fabs(l.latitude) <= 90.0 &&
          std::fabs(l.longitude) <= 180.0)) {
        l.positionSet = l.positionModified = false;
        l.latitude = l.longitude = 0.0;
    }
    // The record's rationals are rebuilt from the values on writing; a
    // direction or altitude the rationals cannot hold is not set.
    if (!(std::isfinite(l.direction) && std::fabs(l.direction) < 1.0e6)) {
        l.directionSet = l.directionModified = false;
        l.direction = 0.0;
    } else {
        l.direction = LocationInformation::normaliseDirection(l.direction);
    }
    // The altitude times 100 has to fit an int: 21474836 gives 2147483600 and passes, 21474837
    // gives 2147483700 and is dropped.
    if (!(std::isfinite(l.altitude) && std::fabs(l.altitude) * 100.0 < double(INT_MAX))) {
        l.altitudeSet = l.altitudeModified = false;
        l.altitude = 0.0;
    }
    // The locale is not in the record, so it is carried over from the destination before the
    // assignment below would overwrite it.
    l.locale = loc->locale;
    *loc = l;
}

void flagBlock(PanoramaBase* doc, uint8_t* block)
{
    std::memset(block, 0, kFlagBlockSize);
    const _panoconfig& c = *doc->config();
    uint8_t b = 0;
    if (c.outputDepth == 1)
        b |= kFlag16BitRender;
    if (c.multiRowProjection == 1)
        b |= kFlagCylindrical;
    // Only the first image is asked for its lens type. An image without distortion, or with
    // another distortion class, leaves the bit clear.
    if (doc->imageCount() > 0) {
        PanoImage* first = doc->image(0);
        if (first->hasDistortion && dynamic_cast<OxRegistration::ImageDistortionOld*>(first->distortion))
            b |= kFlagOlderLens;
    }
    if (doc->wasRenderedBefore())
        b |= kFlagRenderedBefore;
    block[0] = b;
}

// The order and width of these writes are the file layout. Inserting, dropping or widening one
// value shifts everything after it, the thumbnail included.
void writeSettings(std::ofstream* out, PanoramaBase* doc, bool multiRow)
{
    const _panoconfig& c = *doc->config();
    uint8_t flags[kFlagBlockSize];
    flagBlock(doc, flags);
    // This bit is added here and not in flagBlock, so a caller that uses flagBlock alone does not
    // get it. It needs a single-row, full-circle document with exactly two images that is not a
    // source panorama.
    if (!multiRow && c.full360 && doc->imageCount() == 2 && !doc->IsSrcPano())
        flags[0] |= kFlagClosedSingle;
    put(out, flags, sizeof flags);
    uint8_t gps[kGpsRecordSize];
    gpsToRecord(doc->location(), gps);
    put(out, gps, sizeof gps);
    putReal(out, c.renderScale);
    putInt(out, c.srFalloffMode);
    putReal(out, c.srFalloffAmount);
    putReal(out, c.srFalloffValue2);
    putInt(out, c.mrFalloffMode);
    putInt(out, c.srBarrelMode);
    putInt(out, c.barrelDistortion);
    putInt(out, c.mrLensType);
    // The constant zeros here and before the matrix hold their places so that the values behind
    // them keep their offsets.
    putInt(out, 0);
    // The multi-row layout writes as many zeros as there are values, so both layouts have the same
    // length here.
    for (double v : c.legacyValues)
        putReal(out, multiRow ? 0.0 : v);
    putInt(out, 0);
    // These are matrix positions counted from 1 in the order they are written: the first value out
    // is legacyMatrix[8], the second legacyMatrix[2], the last legacyMatrix[7]. Each position
    // occurs once.
    static constexpr int order[9] = {9, 3, 4, 7, 1, 2, 5, 6, 8};
    for (int e : order)
        putReal(out, multiRow ? 0.0 : c.legacyMatrix[e - 1]);
    putReal(out, c.userFocalLength);
    putInt(out, c.focalSearchResult);
    ProjectFile::embedThumbnail(out, doc);
}

// Each group of the body has its own presence flag. A missing group gets a default or leaves the
// document's value alone, depending on the group, so the branches are not interchangeable.
void applySettings(PanoramaBase* doc, const ProjectBody& b)
{
    _panoconfig& c = *doc->config();
    // Set bits switch a setting on; a clear bit does not switch it off, so the document's earlier
    // value stays.
    if (b.hasFlags) {
        if (b.flags[0] & kFlag16BitRender)
            c.outputDepth = 1;
        if (b.flags[0] & kFlagCylindrical)
            c.multiRowProjection = 1;
        if (b.flags[0] & kFlagRenderedBefore)
            doc->setRenderedBefore(true);
    } else if (doc->is16BitMode()) {
        // Without a flag block the document's own 16-bit mode decides the output depth.
        c.outputDepth = 1;
    }
    if (b.hasGps)
        gpsFromRecord(b.gps, &doc->location());
    c.renderScale = b.hasOutputScale ? b.outputScale : 1.0;
    c.srFalloffMode = b.hasFalloff ? b.srFalloffMode : 0;
    // Without this group the mode above becomes 0, while the two amounts keep their earlier
    // values.
    if (b.hasFalloff) {
        c.srFalloffAmount = b.srFalloff[0];
        c.srFalloffValue2 = b.srFalloff[1];
    }
    if (b.hasModes) {
        c.mrFalloffMode = b.modes[0];
        c.srBarrelMode = b.modes[1];
        c.barrelDistortion = b.modes[2];
        c.mrLensType = b.modes[3];
    } else {
        // Only these two modes have a default here; srBarrelMode and barrelDistortion stay as they
        // were.
        c.mrFalloffMode = 1;
        c.mrLensType = 1;
    }
    // The length comes from the destination, so the body's array must be at least as large and of
    // the same element type. The same holds for the matrix below.
    if (b.hasLegacy4)
        std::memcpy(c.legacyValues, b.legacy4, sizeof c.legacyValues);
    if (b.hasLegacy9)
        std::memcpy(c.legacyMatrix, b.legacy9, sizeof c.legacyMatrix);
    if (b.hasFocal) {
        c.userFocalLength = b.focal;
        c.focalSearchResult = b.savedSearch;
    }
    // Edge extension is tested first and wins when both bits are set. With neither bit,
    // cropCompletion is not touched.
    const uint8_t a = b.header.optionsA;
    if (a & kOptACropEdgeExtend)
        c.cropCompletion = 2;
    else if (a & kOptACropFillColour)
        c.cropCompletion = 1;
}

void writeResultHistory(std::ofstream* out, PanoramaBase* doc)
{
    PanoImage* result = doc->resultImage();
    // The count precedes the records in the file, so the records to keep are collected first. The
    // entries point into the image's history, which must not change until they are written.
    std::vector<std::pair<const char*, std::size_t>> records;
    if (result)
        for (const char* r : result->history) {
            // A null record, or one whose size comes back as 0, keeps type -1 and is left out.
            const std::size_t size = r ? historyRecordSize(r) : 0;
            int32_t type = -1;
            if (size)
                std::memcpy(&type, r, 4);
            if (type == kHistScale || type == kHistEffect)
                records.emplace_back(r, size);
        }
    putInt(out, int32_t(records.size()));
    for (auto& [r, size] : records)
        put(out, r, size);
}

// Without a host or without its callback a load counts as not cancelled.
bool loadCancelled() { return PanoInterface && PanoInterface->canceled && PanoInterface->canceled() != 0; }

namespace {

void skippedEffect(int32_t id)
{
    if (!PanoInterface)
        return;
    // The size passed to swprintf counts wide characters, not bytes.
    wchar_t text[160];
    std::swprintf(text, 160, L"Der gespeicherte Effekt %d ist nicht verf\u00fcgbar und wurde \u00fcbersprungen.", id);
    if (PanoInterface->progMsgBoxError)
        PanoInterface->progMsgBoxError(text, L"Hinweis");
    else if (PanoInterface->messageBoxError)
        PanoInterface->messageBoxError(text, L"Hinweis");
}

// One effect record on the rendered panorama: applied only when the effects
// module offers the effect with a parameter block of the stored length.
void replayEffect(PanoramaBase* doc, PanoImage* result, const std::vector<char>& rec)
{
    // A record holds its type at byte 0, the parameter length at 4, the effect id at 8 and the
    // parameters from 12 on. With a length of 40 it is therefore 52 bytes long.
    int32_t len, id;
    std::memcpy(&len, rec.data() + 4, 4);
    std::memcpy(&id, rec.data() + 8, 4);
    _PanoInterface* h = PanoInterface;
    if (!h || !h->filterGetID || !h->filterGetParams || !h->filterSetParams || !h->filterApply)
        return skippedEffect(id);
    // An id of 0 from the module means that it does not offer the effect.
    const int effect = h->filterGetID(id);
    RawParams saved;
    if (!effect || !h->filterGetParams(effect, &saved) || saved.length == 0 || saved.length != uint32_t(len))
        return skippedEffect(id);
    // The module's own block stays its own: the stored parameters go in a copy.
    std::unique_ptr<char[]> keep(new (std::nothrow) char[saved.length]);
    // When memory runs out the effect is skipped and the load goes on.
    if (!keep)
        return skippedEffect(id);
    std::memcpy(keep.get(), saved.data, saved.length);
    std::vector<char> stored(rec.begin() + 12, rec.end());
    // The descriptor is copied and only its data pointer exchanged, so the module gets its other
    // fields back unchanged. The stored vector must live until filterApply has returned.
    RawParams set = saved;
    set.data = stored.data();
    h->filterSetParams(&set);
    h->filterApply(effect, doc, result);
    // The earlier parameters are put back after the effect has run, so replaying a project does
    // not change the module's settings.
    RawParams back = saved;
    back.data = keep.get();
    h->filterSetParams(&back);
}

} // namespace

namespace {

// The BMP writer's own box speaks of a failed save; during an open the load
// tells of its failure itself.
class QuietBmpWriter {
public:
    // The writer's message callback is static and thus shared; it is parked here and put back by
    // the destructor on every return path of the replay.
    QuietBmpWriter() : kept_(BmpIO::criticalMessage) { BmpIO::criticalMessage = nullptr; }
    ~QuietBmpWriter() { BmpIO::criticalMessage = kept_; }
    QuietBmpWriter(const QuietBmpWriter&) = delete;
    QuietBmpWriter& operator=(const QuietBmpWriter&) = delete;

private:
    void (*kept_)(const QString&, const QString&);
};

// Handed to scale_tempfile as a plain function so that a running resize can ask for cancellation.
bool cancelAsked() { return loadCancelled(); }

void resizeFailed()
{
    if (!PanoInterface)
        return;
    const std::wstring text = tr("Nicht ausreichend temporärer Speicher auf der Festplatte verfügbar!\nBitte ändern "
                                 "Sie das Laufwerk zum Speichern temporärer Dateien.");
    const std::wstring title = tr("Fehler");
    if (PanoInterface->progMsgBoxError)
        PanoInterface->progMsgBoxError(text.c_str(), title.c_str());
    else if (PanoInterface->messageBoxError)
        PanoInterface->messageBoxError(text.c_str(), title.c_str());
}

} // namespace

// Runs the records in stored order, since each one works on the picture the previous one left. The
// first cancel or failed resize ends the replay, and records already applied stay applied.
int replayResultHistory(PanoramaBase* doc, const ProjectBody& b)
{
    QuietBmpWriter quiet;
    for (const std::vector<char>& rec : b.resultHistory) {
        if (loadCancelled())
            return kLoadCancelled;
        // The result image is fetched again for each record instead of keeping one pointer across
        // the loop.
        PanoImage* result = doc->resultImage();
        int32_t type;
        std::memcpy(&type, rec.data(), 4);
        if (result && type == kHistScale) {
            int32_t w, h;
            std::memcpy(&w, rec.data() + 4, 4);
            std::memcpy(&h, rec.data() + 8, 4);
            const std::string tmp = PanoramaBase::resizeTmpPath();
            if (!result->scale_tempfile(w, h, tmp.c_str(), PanoInterface ? PanoInterface->setProgress : nullptr, true,
                                        cancelAsked)) {
                // A false return covers both cancelling and failing, so the flag is asked again; a
                // cancel must not bring up the disk space message.
                if (loadCancelled())
                    return kLoadCancelled;
                resizeFailed();
                return kLoadImagesFailed;
            }
        } else if (result && type == kHistEffect) {
            replayEffect(doc, result, rec);
        }
        // Runs after each completed record, also after one that was skipped.
        doc->SizeUpdate();
    }
    return kLoadOk;
}

tpoint filePixelSize(PanoImage* img)
{
    // The original size counts only when both sides are positive; otherwise the current size
    // stands in.
    if (img->origWidth > 0 && img->origHeight > 0)
        return {img->origWidth, img->origHeight};
    return {img->width, img->height};
}

bool headerSizesMatch(const std::vector<std::string>& names, const std::vector<tpoint>& sizes,
                      const std::vector<RawImageSettings>& raws)
{
    if (names.size() != sizes.size())
        return true; // nothing to compare with; the load compares nothing either
    const int n = int(names.size());
    for (int i = 0; i < n; ++i) {
        FileProperties props;
        // The list of RAW settings may be shorter than the list of names; the remaining files are
        // read with a null pointer.
        const RawImageSettings* raw = size_t(i) < raws.size() ? &raws[size_t(i)] : nullptr;
        // A file whose header cannot be read is refused by the load itself,
        // with its own reason.
        if (!readFileProperties(names[size_t(i)], i, n, raw, &props))
            continue;
        if (props.width != sizes[size_t(i)].x || props.height != sizes[size_t(i)].y)
            return false;
    }
    return true;
}

// The caller must keep n within images. On failure out holds the names gathered before the image
// that failed.
bool storedNames(const char* projectPath, std::vector<PanoImage*>& images, int n, std::vector<std::string>* out)
{
    out->clear();
    if (!projectPath)
        return false;
    // A relative path means the current folder at saving, which the file
    // does not know: both paths are compared and stored absolute.
    const auto absolute = [](const std::string& p) {
        // The error_code form does not throw. A path that is empty or cannot be made absolute is
        // used as it stands; otherwise /a/b/../c.jpg becomes /a/c.jpg.
        std::error_code ec;
        const std::filesystem::path a = std::filesystem::absolute(p, ec);
        return ec || p.empty() ? p : a.lexically_normal().string();
    };
    const std::string project = absolute(projectPath);
    for (int i = 0; i < n; ++i) {
        char field[kProjectPathBufferSize];
        if (!images[std::size_t(i)] ||
            !ProjectFile::getImgFileName(project.c_str(), absolute(images[std::size_t(i)]->fileName).c_str(), field))
            return false;
        out->emplace_back(field);
    }
    return true;
}

} // namespace orx::detail
