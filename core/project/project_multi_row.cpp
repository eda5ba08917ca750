// The multi-row layout: its writer and its reader. Like the single-row
// reader it parses and checks the whole file before it touches the
// document; the matched pairs are checked by reading them into a scratch
// matcher of the stored image count.

#include "core/project/project_file.h"

#include "core/detection/image_match.h"
#include "core/detection/registration_config.h"
#include "core/document/panorama_multirow.h"
#include "core/sourceimage/pano_image.h"
#include "core/project/detail/project_body.h"
#include "core/project/detail/project_sections.h"
#include "core/project/detail/replacing_file.h"
#include "core/project/project_blocks.h"
#include "core/projection/virtual_camera.h"
#include "core/registration/image_distortion.h"

#include <cmath>
#include <cstring>
#include <istream>
#include <memory>
#include <streambuf>

namespace orx {

namespace {

void put(std::ostream* out, const void* p, std::size_t n) { out->write(static_cast<const char*>(p), std::streamsize(n)); }
// The values go out as raw host memory, four bytes for an int and eight for a real with nothing
// between them, so a reader must take the same widths in the same order.
void putInt(std::ostream* out, int32_t v) { put(out, &v, 4); }
void putReal(std::ostream* out, double v) { put(out, &v, 8); }

// Stored orientations are in degrees while normalizeYPR is handed radians: 90 / kDegPerRad gives
// about 1.5708.
constexpr double kDegPerRad = 180.0 / 3.14159265358979323846;

// A read-only stream over bytes in memory, seekable (the pairs reader asks
// for the bytes left).
class MemoryBuf : public std::streambuf {
public:
    // The bytes are borrowed and must outlive the buffer. setg takes plain char pointers, hence
    // the const_cast.
    MemoryBuf(const char* data, std::size_t size)
    {
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }

protected:
    // std::streambuf refuses seeks by default, so seekg and tellg would fail without this
    // override. With 100 bytes and the read position at 40, an offset of -10 lands on 30 from the
    // current position and on 90 from the end.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        const off_type size = egptr() - eback();
        off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::end ? size : gptr() - eback();
        const off_type to = base + off;
        // A target equal to size is allowed: it is the position after the last byte, where a block
        // that ends the data leaves the reader.
        if (to < 0 || to > size)
            return pos_type(off_type(-1));
        setg(eback(), eback() + to, egptr());
        return pos_type(to);
    }
    // An absolute seekg arrives here, while tellg arrives in seekoff with offset 0 from the
    // current position, so both overrides are needed.
    pos_type seekpos(pos_type pos, std::ios_base::openmode mode) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, mode);
    }
};

// Finds the end of the pairs block that starts at the given offset by running the real pairs
// reader over it. The result is the offset just past the block, or kNoBlock when the reader fails.
std::size_t walkPairs(const char* data, std::size_t size, std::size_t at, int imageCount, int version)
{
    MemoryBuf buf(data, size);
    std::istream in(&buf);
    in.seekg(std::streamoff(at));
    std::vector<OxMatching::MatchingImage> images(static_cast<std::size_t>(imageCount));
    OxMatching::ImageMatch match(&images, &images);
    // The three version flags must match those of the readMatchingPairs call in loadMultiRow, or
    // the two would disagree about the block's extent. A seek beyond the data has already failed
    // the stream and is caught here too.
    if (!in || !match.readMatchingPairs(in, version < 14, version > 15, version > 19))
        return detail::kNoBlock;
    const std::streamoff end = in.tellg();
    return end < 0 ? detail::kNoBlock : std::size_t(end);
}

// One record per image: four reals, a lens flag, the optional lens part, then eight reals of plane
// geometry. That makes 168 bytes with a lens and 100 without. The field of view comes first, which
// loadMultiRow relies on when it indexes the stored orientation.
void writeOrientation(std::ofstream* out, PanoImage* img)
{
    putReal(out, img->orientation.hfov);
    putReal(out, img->orientation.yaw);
    putReal(out, img->orientation.pitch);
    putReal(out, img->orientation.roll);
    const bool has = img->hasDistortion && img->distortion;
    putInt(out, has ? 1 : 0);
    if (has) {
        double a, b, c, d;
        _tpointd s1, s2;
        int type = 0;
        img->distortion->getLensTypeAndDistortion(&a, &b, &c, &d, &s1, &s2, &type);
        for (double v : {a, b, c, d, s1.x, s1.y, s2.x, s2.y})
            putReal(out, v);
        putInt(out, type);
    }
    put(out, img->planeBlock(), 8 * sizeof(double));
}

bool seekTo(std::ifstream* in, std::size_t at)
{
    // seekg does nothing on a stream whose failbit is set, so the state left by an earlier read
    // has to be cleared first.
    in->clear();
    in->seekg(std::streamoff(at));
    return bool(*in);
}

} // namespace

detail::PairsWalker ProjectFile::pairsWalker() { return &walkPairs; }

// Returns 1 once the file is committed and 0 otherwise; the early returns after opening leave it
// uncommitted. The block order is the file format, and header->saveLevel decides how many of the
// later blocks follow. The caller's header is changed: it receives the image count.
int ProjectFile::saveMultiRow(const char* path, PanoramaMultiRow* doc, pano_header* header)
{
    if (!path || !doc || !header)
        return 0;
    const int n = doc->imageCount();
    // Names and sizes are written from the full-size images, the other per-image blocks from the
    // working images. The reader pairs them by index, so the two lists must have the same length.
    if (doc->fullsizeImageCount() != n)
        return 0;
    std::vector<std::string> names;
    if (!detail::storedNames(path, *doc->getImages(), n, &names))
        return 0;
    detail::ReplacingFile file(path);
    if (!file.isOpen())
        return 0;
    std::ofstream* out = file.stream();
    header->imageCount = n;
    put(out, header, sizeof *header);
    detail::writeSettings(out, doc, true);
    for (int i = 0; i < n; ++i) {
        PanoImage* full = doc->fullsizeImage(i);
        if (!full)
            return 0;
        const tpoint s = detail::filePixelSize(full);
        // The extra byte is the terminating zero of the name. With the two sizes and the closing
        // zero byte, "a.jpg" takes 6 + 4 + 4 + 1 = 15 bytes.
        put(out, names[std::size_t(i)].c_str(), names[std::size_t(i)].size() + 1);
        putInt(out, s.x);
        putInt(out, s.y);
        out->put(0);
    }
    for (int i = 0; i < n; ++i)
        put(out, &doc->image(i)->rawSettings, sizeof(RawImageSettings));
    // Written at every save level, apart from the config block, because the reader needs the
    // detection quality even when no config is stored.
    putInt(out, doc->config()->detectionLevel);
    const int level = header->saveLevel;
    // The start of the config is stored as raw memory, so moving or resizing a field within
    // kPanoConfigStoredBytes changes the file format.
    if (level >= kSaveProjection)
        put(out, doc->config(), kPanoConfigStoredBytes);
    writeMasks(out, doc, n);
    writeFisheyeCrops(out, doc, n);
    if (level >= kSaveAlignment) {
        for (int i = 0; i < n; ++i)
            writeOrientation(out, doc->image(i));
        if (doc->imageMatch())
            doc->imageMatch()->writeMatchingPairs(*out);
        else
            putInt(out, 0);
        // Pointers mean nothing in a file, so the connected images are stored as indices into the
        // image list, after their count.
        std::vector<PanoImage*>& connected = *doc->getConnectedImages();
        putInt(out, int32_t(connected.size()));
        for (PanoImage* img : connected)
            putInt(out, doc->getImageIndex(img));
        for (int i = 0; i < n; ++i) {
            put(out, &doc->image(i)->expMatch, sizeof(_ExpMatchParams));
            doc->image(i)->writeExposureParams(out);
        }
        saveLayerImages(out, doc, path);
    }
    if (level >= kSaveRendered) {
        const bool hasCrop = doc->getStatus() > 11 || doc->wasRenderedBefore();
        putInt(out, hasCrop ? 1 : 0);
        if (hasCrop) {
            const _map_section& s = doc->lastRenderedSection();
            for (double v : {s.yawMin, s.yawMax, s.pitchMin, s.pitchMax})
                putReal(out, v);
            putInt(out, doc->config()->backgroundColour);
        }
        detail::writeResultHistory(out, doc);
        saveHotspots(out, doc, path);
    }
    // A failed stream stays failed and ignores later writes, so this one test covers the blocks
    // written above. Only then is the file committed.
    if (!*out || !file.commit())
        return 0;
    return 1;
}

// Takes ownership of the stream. The document is left alone until the body has been parsed and the
// images found; a return after that can leave it partly loaded. The passed header is only tested
// for null, as the values come from the parsed body.
int ProjectFile::loadMultiRow(std::ifstream* in, const char* path, pano_header* header, PanoramaMultiRow* doc,
                              int* saveLevel, char* missingPath, const char* altFolder)
{
    std::unique_ptr<std::ifstream> stream(in);
    if (!in || !header || !doc || !path)
        return kLoadDamaged;
    std::vector<char> bytes;
    detail::ProjectBody body;
    if (!detail::readWholeFile(in, &bytes) ||
        !detail::parseMultiRow(bytes.data(), bytes.size(), &walkPairs, &body))
        return kLoadDamaged;
    // The whole file is in memory now, so the stream is closed here and `in` must not be used
    // below. The block readers get a fresh stream on the same path later.
    stream.reset();
    const int v = body.header.version;
    const uint8_t a = body.header.optionsA, b = body.header.optionsB;

    s_names = body.names;
    s_dimensions = body.sizes;
    s_raws = body.raws;
    expandPath(s_names);
    if (altFolder && *altFolder) {
        std::string folder(altFolder);
        if (folder.back() != '/')
            folder += '/';
        // Only the file name survives: with altFolder "/new", "/old/a.jpg" becomes "/new/a.jpg".
        for (std::string& name : s_names)
            name = folder + name.substr(name.find_last_of('/') + 1);
    }
    for (const std::string& name : s_names)
        if (!FileExists(name.c_str())) {
            if (missingPath) {
                // strncpy adds no zero when the name fills the space, so the last byte is set by
                // hand. The caller's buffer must hold kProjectPathBufferSize bytes.
                std::strncpy(missingPath, name.c_str(), kProjectPathBufferSize - 1);
                missingPath[kProjectPathBufferSize - 1] = 0;
            }
            s_names.clear();
            return kLoadImageMissing;
        }

    _panoconfig& c = *doc->config();
    c.pad3[0] = 0;
    doc->setLegacyAligner(false);
    c.bicubicCrop = (a & kOptABicubicCrop) != 0;
    doc->Enable16BitMode((a & kOptA16Bit) != 0);
    c.adaptiveBlending = (b & kOptBAdaptiveBlending) != 0;
    c.unequalFocalAccepted = (b & kOptBUnequalFocalNoted) != 0;
    detail::applySettings(doc, body);
    c.autoOptimize = (b & kOptBAutoOptimize) != 0;
    c.optimizeModeR = (b & kOptBOptimizeModeR) ? 1 : 0;
    // Files before version 24 take 1 here whatever the header bit says.
    c.optimizeModeF = v >= 24 ? ((b & kOptBOptimizeModeF) ? 1 : 0) : 1;
    if (!body.hasFocal) {
        // Without a stored focal length, the value comes from bytes 8 to 15 of the stored config,
        // or from the current config when there is none. memcpy avoids reading a double from an
        // unaligned address.
        const double focal = body.hasConfig ? [&] {
            double f;
            std::memcpy(&f, body.config + 8, 8);
            return f;
        }()
                                            : c.focalLength;
        c.userFocalLength = focal;
    }
    c.detectionLevel = body.quality;
    SetRegistrationQuality(&c.registration, body.quality);
    const int level = body.header.saveLevel;
    if (level >= kSaveProjection && body.hasConfig) {
        loadStoredPart(&c, body.config);
        c.presetsConfirmed = true;
        c.pad3[0] = 0;
        // Set again because loadStoredPart has just filled the config from the stored bytes; the
        // header's bit has the last word.
        c.bicubicCrop = (a & kOptABicubicCrop) != 0;
        if (v < 17) {
            c.userFocalLength = c.focalLength;
            c.focalSearchResult = c.focalSearchMode;
        }
    }
    if (saveLevel)
        *saveLevel = level;

    // Sizes from the headers first: a file that claims a huge size is not
    // decoded to find out.
    if (v >= 31 && !detail::headerSizesMatch(s_names, body.sizes, s_raws)) {
        s_names.clear();
        return kLoadImageSizeChanged;
    }
    std::vector<std::string> names = s_names;
    // rawSettingsProc serves the entries of s_raws by index during this call, so that list must
    // stay filled until it returns.
    const bool loaded = doc->loadImages(&names, (b & kOptBExifRotated) != 0, rawSettingsProc, -1);
    s_names.clear();
    if (v >= 31 && loaded && int(body.sizes.size()) == doc->fullsizeImageCount())
        for (std::size_t i = 0; i < body.sizes.size(); ++i) {
            // The header check above ran before decoding; this one compares the stored size with
            // what the loaded image reports.
            const tpoint s = detail::filePixelSize(doc->fullsizeImage(int(i)));
            if (s.x != body.sizes[i].x || s.y != body.sizes[i].y)
                return kLoadImageSizeChanged;
        }
    std::ifstream again(path, std::ios::binary);
    if (!again)
        return kLoadDamaged;
    // The stored arrays are indexed by image below, so a document with another image count must
    // not get past this point.
    if (!loaded || doc->imageCount() != body.n)
        return kLoadImagesFailed;
    if (body.masksAt != detail::kNoBlock && seekTo(&again, body.masksAt))
        readMasks(&again, doc, body.n);
    if (body.cropsAt != detail::kNoBlock && seekTo(&again, body.cropsAt))
        readFisheyeCrops(&again, doc, body.n);
    if (again.fail())
        return kLoadDamaged;
    if (detail::loadCancelled())
        return kLoadCancelled;

    if (level >= kSaveAlignment) {
        if (v < 17)
            c.focalSearchResult = c.focalSearchMode;
        // The old mode has to be copied before this line overwrites it.
        c.focalSearchMode = 2;
        const bool olderLens = (body.flags[0] & detail::kFlagOlderLens) != 0 || v < 17;
        const int n = body.n;
        for (int i = 0; i < n; ++i) {
            PanoImage* img = doc->image(i);
            // Four reals per image, so image 3 starts at index 12: field of view, yaw, pitch,
            // roll. The orientation struct below takes the field of view last.
            const double* o = &body.orientations[std::size_t(i) * 4];
            double yaw = o[1] / kDegPerRad, pitch = o[2] / kDegPerRad, roll = o[3] / kDegPerRad;
            VirtualCamera::normalizeYPR(&yaw, &pitch, &roll);
            img->orientation = {yaw * kDegPerRad, pitch * kDegPerRad, roll * kDegPerRad, o[0]};
            const detail::StoredLens& l = body.lenses[std::size_t(i)];
            // A lens record without its own type falls back to the config's lens type.
            if (l.present)
                img->setLensTypeAndDistortion(l.a, l.b, l.c, l.d, l.shift1, l.shift2, olderLens,
                                              l.hasType ? l.type : c.mrLensType);
            else
                img->hasDistortion = false;
            if (l.hasGeometry)
                std::memcpy(img->planeBlock(), l.geometry, sizeof l.geometry);
            if (PanoImage* full = doc->fullsizeImage(i)) {
                full->orientation = img->orientation;
                std::memcpy(full->planeBlock(), img->planeBlock(), 8 * sizeof(double));
                if (img->hasDistortion && img->distortion) {
                    double la, lb, lc, ld;
                    _tpointd s1, s2;
                    int type = 0;
                    // The full-size image gets its lens from the working image rather than from
                    // the file, so it also receives the type chosen by the fallback above.
                    img->distortion->getLensTypeAndDistortion(&la, &lb, &lc, &ld, &s1, &s2, &type);
                    full->setLensTypeAndDistortion(la, lb, lc, ld, s1, s2, olderLens, type);
                } else {
                    full->hasDistortion = false;
                }
            }
        }
        // The matcher counts images through its image views.
        auto* views = doc->matchingImages();
        auto* fullViews = doc->matchingFullImages();
        // Both lists are rebuilt with one entry per image before the pairs are read, since the
        // matcher takes its image count from them.
        views->assign(std::size_t(n), OxMatching::MatchingImage{});
        fullViews->assign(std::size_t(n), OxMatching::MatchingImage{});
        for (int i = 0; i < n; ++i) {
            PanoImage* img = doc->image(i);
            PanoImage* full = doc->fullsizeImage(i);
            (*views)[std::size_t(i)].width = img->width;
            (*views)[std::size_t(i)].height = img->height;
            (*views)[std::size_t(i)].hfov = img->orientation.hfov;
            (*fullViews)[std::size_t(i)].width = full ? full->width : img->width;
            (*fullViews)[std::size_t(i)].height = full ? full->height : img->height;
            (*fullViews)[std::size_t(i)].hfov = img->orientation.hfov;
        }
        if (!doc->imageMatch() || !seekTo(&again, body.pairsAt) ||
            !doc->imageMatch()->readMatchingPairs(again, v < 14, v > 15, v > 19))
            return kLoadDamaged;
        // The connected list: the largest set of the pairs, or the stored list.
        std::vector<PanoImage*>& connected = *doc->getConnectedImages();
        connected.clear();
        if (body.hasConnected) {
            for (int32_t idx : body.connected)
                connected.push_back(doc->image(idx));
        } else if (const OxMatching::PairSet* set = doc->imageMatch()->getLargestImgSet()) {
            const int count = doc->imageMatch()->countImagesInSet(set);
            std::vector<int> ids(static_cast<std::size_t>(count));
            doc->imageMatch()->getImgIndicesInSet(set, ids.data(), count);
            // Indices outside 0 to n - 1 are dropped instead of being used to look up an image.
            for (int idx : ids)
                if (idx >= 0 && idx < n)
                    connected.push_back(doc->image(idx));
        }
        for (int i = 0; i < n; ++i) {
            PanoImage* img = doc->image(i);
            const detail::StoredExposure& e = body.exposures[std::size_t(i)];
            img->expMatch = e.levels;
            if (e.hasRecord && !img->readExposureRecord(e.record.data()))
                return kLoadDamaged;
        }
        doc->UpdateImgLUTs();
        // saveMultiRow treats a status above 11 as rendered, so 10 alone does not make a later
        // save write a crop.
        doc->setStatus(10);
        if (detail::loadCancelled())
            return kLoadCancelled;
        if (v >= 23 && body.layersAt != detail::kNoBlock && seekTo(&again, body.layersAt)) {
            loadLayerImages(&again, &body.header, doc);
            if (again.fail())
                return kLoadDamaged;
        }
    }
    if (level >= kSaveRendered) {
        if (body.hasRenderedCrop) {
            // The sections and the background colour must be in place before Render. The stored
            // colour counts only when cropCompletion is 1.
            doc->cropSection() = body.section;
            doc->lastRenderedSection() = body.section;
            c.backgroundColour = c.cropCompletion == 1 ? body.cropColour : 0xFFFFFF;
            doc->Render();
        }
        if (detail::loadCancelled())
            return kLoadCancelled;
        if (const int replayed = detail::replayResultHistory(doc, body); replayed != kLoadOk)
            return replayed;
        if (body.hotspotsAt != detail::kNoBlock && seekTo(&again, body.hotspotsAt)) {
            loadHotspots(&again, &body.header, doc);
            if (again.fail())
                return kLoadDamaged;
        }
    }
    if (detail::loadCancelled())
        return kLoadCancelled;
    doc->SizeUpdate();
    c.projectFlag = true;
    // Comes last because the steps above change the document, and a freshly loaded project should
    // not count as modified.
    doc->setModified(false);
    return kLoadOk;
}

} // namespace orx
