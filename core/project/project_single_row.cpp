// The single-row layout (single-row panoramas, document projects, imported
// panoramas): its writer and its reader. The reader parses and checks the
// whole file first (detail/project_body) and only then drives the document:
// it reloads the images, replays their histories, re-creates the closing
// image of a closed strip, hands the stored tiles and blend zones to the
// stitch and renders again when the file holds a render.

#include "core/project/project_file.h"

#include "core/blending/binary_image.h"
#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "core/project/detail/project_body.h"
#include "core/project/detail/project_sections.h"
#include "core/project/detail/replacing_file.h"
#include "core/project/project_blocks.h"
#include "core/registration/image_distortion.h"
#include "core/registration/single_row/overlap.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace orx {

namespace {

void put(std::ofstream* out, const void* p, std::size_t n) { out->write(static_cast<const char*>(p), std::streamsize(n)); }
void putInt(std::ofstream* out, int32_t v) { put(out, &v, 4); }
void putReal(std::ofstream* out, double v) { put(out, &v, 8); }

bool defaultStitch(PanoramaBase* doc, bool is360, bool fromProject, std::vector<char*>* tiles,
                   std::vector<char*>* blend, bool newAligner)
{
    return doc->Stitch(is360, fromProject, tiles, blend, newAligner);
}

// Stored images of a single-row document: the closing image of a closed
// strip of two or more images is not stored.
int storedCount(PanoramaBase* doc)
{
    const int count = doc->imageCount();
    return doc->config()->full360 && count >= 2 ? count - 1 : count;
}

void writeLens(std::ofstream* out, PanoImage* img)
{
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

// Tiles clamped to what the right image can hold, empty ones dropped, the
// offsets bounded by its size: the stitch and the tile editor index pixels
// with them.
std::vector<char> clampedTiles(const std::vector<char>& block, PanoImage* right)
{
    int32_t t;
    std::memcpy(&t, block.data(), 4);
    std::vector<char> out(4);
    int32_t kept = 0;
    const int w = right ? right->width : 0, h = right ? right->height : 0;
    for (int32_t i = 0; i < t; ++i) {
        _tileoffset o;
        std::memcpy(&o, block.data() + 4 + std::size_t(i) * sizeof o, sizeof o);
        o.rect.left = std::clamp(o.rect.left, 0, w);
        o.rect.right = std::clamp(o.rect.right, 0, w);
        o.rect.top = std::clamp(o.rect.top, 0, h);
        o.rect.bottom = std::clamp(o.rect.bottom, 0, h);
        if (o.rect.right <= o.rect.left || o.rect.bottom <= o.rect.top)
            continue;
        o.offset.x = std::clamp(o.offset.x, -w, w);
        o.offset.y = std::clamp(o.offset.y, -h, h);
        const auto* p = reinterpret_cast<const char*>(&o);
        out.insert(out.end(), p, p + sizeof o);
        ++kept;
    }
    std::memcpy(out.data(), &kept, 4);
    return out;
}

// Reopens the file at a block's offset for the block readers of the shared
// blocks, which read from a stream.
bool seekTo(std::ifstream* in, std::size_t at)
{
    in->clear();
    in->seekg(std::streamoff(at));
    return bool(*in);
}

// Replays one stored history on a working image and its thumbnail. False
// when a resize did not give its size (the load is then damaged).
bool replayHistory(PanoramaBase* doc, int index, std::vector<std::vector<char>>& records, bool* cancelled)
{
    PanoImage* img = doc->image(index);
    PanoImage* thumb = index < doc->thumbnailImageCount() ? doc->thumbnail(index) : nullptr;
    std::vector<char*> all;
    for (std::vector<char>& rec : records) {
        if (detail::loadCancelled()) {
            *cancelled = true;
            return false;
        }
        std::vector<char*> one{rec.data()};
        const double thumbScale = thumb && thumb->width > 0 ? double(img->width) / thumb->width : 1.0;
        doc->applyHistory(img, &one, 1.0);
        if (thumb)
            doc->applyHistory(thumb, &one, thumbScale);
        int32_t type;
        std::memcpy(&type, rec.data(), 4);
        if (type == kHistScale) {
            int32_t w, h;
            std::memcpy(&w, rec.data() + 4, 4);
            std::memcpy(&h, rec.data() + 8, 4);
            if (img->width != w || img->height != h)
                return false;
        }
        all.push_back(rec.data());
        doc->SizeUpdate();
    }
    img->copyHistory(&all);
    return true;
}

// The closing image of a closed strip: a copy of the first photograph with
// the first working image's history and mask.
bool addClosingImage(PanoramaBase* doc)
{
    PanoImage* first = doc->image(0);
    PanoImage* added = nullptr;
    if (doc->fullsizeImageCount() == doc->imageCount()) {
        PanoImage* full = doc->fullsizeImage(0);
        const bool swapped = !full->hasStorage();
        if (swapped)
            doc->SwapInFullsize(0);
        if (!full->hasStorage())
            return false;
        auto* copy = new PanoImage(full);
        copy->fileName = first->fileName;
        copy->rawSettings = first->rawSettings;
        copy->origWidth = full->origWidth;
        copy->origHeight = full->origHeight;
        added = doc->addImage(copy, false, -1, false, false);
        if (swapped)
            doc->SwapOutFullsize(0);
        if (added) {
            doc->applyHistory(added, &first->history, 1.0);
            added->copyHistory(&first->history);
        }
    } else {
        added = doc->addImage(new PanoImage(first), false, -1, false, false);
    }
    if (!added)
        return false;
    added->setMaskEnabled(first->maskEnabled());
    if (first->getMask())
        added->setMask(new BinaryImage(first->getMask()));
    return true;
}

// The stored crop of the last render against the panorama the rebuild gave
// (w x h): the render makes whatever size the crop names. Corners a little
// outside, as a crop dragged past the edge leaves them, are moved onto the
// panorama; a corner farther out than the panorama's own width or height,
// or any crop of a panorama without a size, is damage.
bool clipStoredCrop(_cornerstruct* q, int w, int h)
{
    if (w <= 0 || h <= 0)
        return false;
    for (double* x : {&q->x1, &q->x2, &q->x3, &q->x4}) {
        if (!(*x >= -double(w) && *x <= 2.0 * w))
            return false;
        *x = std::clamp(*x, 0.0, double(w));
    }
    for (double* y : {&q->y1, &q->y2, &q->y3, &q->y4}) {
        if (!(*y >= -double(h) && *y <= 2.0 * h))
            return false;
        *y = std::clamp(*y, 0.0, double(h));
    }
    return true;
}

} // namespace

ProjectFile::StitchProc ProjectFile::stitchRunner = &defaultStitch;

int ProjectFile::saveSingleRow(const char* path, PanoramaBase* doc, pano_header* header)
{
    if (!path || !doc || !header)
        return 0;
    const bool srcPano = doc->IsSrcPano();
    const int count = doc->imageCount();
    const int n = storedCount(doc);
    if (!srcPano && doc->fullsizeImageCount() != count)
        return 0;
    std::vector<PanoImage*> sources(doc->getImages()->begin(), doc->getImages()->begin() + n);
    std::vector<std::string> names;
    if (!detail::storedNames(path, sources, n, &names))
        return 0;

    detail::ReplacingFile file(path);
    if (!file.isOpen())
        return 0;
    std::ofstream* out = file.stream();
    header->imageCount = n;
    put(out, header, sizeof *header);
    detail::writeSettings(out, doc, false);

    for (int i = 0; i < n; ++i) {
        PanoImage* size = srcPano ? doc->image(i) : doc->fullsizeImage(i);
        if (!size)
            return 0;
        const tpoint s = srcPano ? tpoint{size->width, size->height} : detail::filePixelSize(size);
        put(out, names[std::size_t(i)].c_str(), names[std::size_t(i)].size() + 1);
        putInt(out, s.x);
        putInt(out, s.y);
        out->put(0);
    }
    for (int i = 0; i < n; ++i)
        put(out, &doc->image(i)->rawSettings, sizeof(RawImageSettings));
    if (!*out)
        return 0;
    for (int i = 0; i < n; ++i) {
        PanoImage* img = doc->image(i);
        std::vector<const char*> recs;
        for (const char* r : img->history)
            if (r && historyRecordSize(r))
                recs.push_back(r);
        putInt(out, int32_t(recs.size()));
        for (const char* r : recs)
            put(out, r, historyRecordSize(r));
    }
    writeMasks(out, doc, n);
    writeFisheyeCrops(out, doc, n);

    const int level = header->saveLevel;
    if (level >= kSaveProjection) {
        put(out, doc->config(), kPanoConfigStoredBytes);
        if (srcPano) {
            putReal(out, doc->srcPanoAngle());
            putReal(out, doc->srcPanoHorizon());
        }
    }
    if (level >= kSaveAlignment) {
        for (int i = 0; i < count; ++i) {
            PanoImage* img = doc->image(i);
            // The position before the detail step cut the image's left edge:
            // the rebuild derives the untrimmed overlaps from it and trims
            // again. The sum of both neighbours' cuts would not tell a wide
            // overlap that was trimmed from a narrow one that was not.
            putInt(out, img->srState.posX - img->srState.cropLeft);
            putInt(out, img->srState.posY);
        }
        for (int i = 0; i < count; ++i)
            writeLens(out, doc->image(i));
        for (int i = 0; i < count; ++i) {
            put(out, &doc->image(i)->expMatch, sizeof(_ExpMatchParams));
            doc->image(i)->writeExposureParams(out);
        }
        if (!srcPano) {
            const int overlaps = count > 0 ? count - 1 : 0;
            for (int i = 0; i < overlaps; ++i) {
                Overlap* o = i < doc->overlapCount() ? doc->overlap(i) : nullptr;
                const int32_t t = o ? int32_t(o->tiles.size()) : 0;
                putInt(out, t);
                if (t)
                    put(out, o->tiles.data(), o->tiles.size() * sizeof(_tileoffset));
            }
            for (int i = 0; i < overlaps; ++i) {
                Overlap* o = i < doc->overlapCount() ? doc->overlap(i) : nullptr;
                putInt(out, o ? o->blendStart : 0);
                putInt(out, o ? o->blendEnd : 0);
            }
        }
        saveLayerImages(out, doc, path);
    }
    if (level >= kSaveRendered) {
        const bool hasCrop = doc->getStatus() > 11 || doc->wasRenderedBefore();
        putInt(out, hasCrop ? 1 : 0);
        if (hasCrop) {
            _fixedcornerstruct f;
            PanoImage::cs2fcs(&doc->cropCorners(), &f);
            put(out, &f, sizeof f);
            putInt(out, doc->config()->cropPixelOffset);
            putInt(out, doc->config()->backgroundColour);
        }
        detail::writeResultHistory(out, doc);
        saveHotspots(out, doc, path);
    }
    if (!*out || !file.commit())
        return 0;
    return 1;
}

int ProjectFile::loadSingleRow(std::ifstream* in, pano_header* header, PanoramaBase* doc, int* saveLevel,
                               char* missingPath, const char* altFolder)
{
    std::unique_ptr<std::ifstream> stream(in);
    if (!in || !header || !doc)
        return kLoadDamaged;
    if (header->optionsB & kOptBRejected)
        return kLoadNotAProject;
    std::vector<char> bytes;
    detail::ProjectBody body;
    if (!detail::readWholeFile(in, &bytes) || !detail::parseSingleRow(bytes.data(), bytes.size(), &body))
        return kLoadDamaged;
    const int v = body.header.version;
    const uint8_t a = body.header.optionsA, b = body.header.optionsB;
    const bool srcPano = (a & kOptASourcePano) != 0;

    // Images first: a missing one leaves the document as it was, so that the
    // caller can ask for their folder and load again.
    s_names = body.names;
    s_dimensions = body.sizes;
    s_raws = body.raws;
    expandPath(s_names);
    if (altFolder && *altFolder) {
        std::string folder(altFolder);
        if (folder.back() != '/')
            folder += '/';
        for (std::string& name : s_names)
            name = folder + name.substr(name.find_last_of('/') + 1);
    }
    for (const std::string& name : s_names)
        if (!FileExists(name.c_str())) {
            if (missingPath) {
                std::strncpy(missingPath, name.c_str(), kProjectPathBufferSize - 1);
                missingPath[kProjectPathBufferSize - 1] = 0;
            }
            s_names.clear();
            return kLoadImageMissing;
        }

    _panoconfig& c = *doc->config();
    c.pad3[0] = 0;
    doc->setLegacyAligner(body.header.modernAligner == 0);
    c.bicubicCrop = (a & kOptABicubicCrop) != 0;
    doc->Enable16BitMode((a & kOptA16Bit) != 0);
    if (a & kOptADocumentMode) {
        doc->setPanoMode(kPanoDocument);
        c.flatTaskA = c.flatTaskB = true;
    }
    c.adaptiveBlending = (b & kOptBAdaptiveBlending) != 0;
    c.unequalFocalAccepted = v >= 11 ? (b & kOptBUnequalFocalNoted) != 0 : true;
    detail::applySettings(doc, body);
    if (v >= 13)
        c.megapixelLimit = int8_t(body.header.megapixelLimit);

    if (saveLevel)
        *saveLevel = body.header.saveLevel;
    // A photograph whose size changed is told from its header, before a
    // decode that can cost minutes and gigabytes for a file that claims a
    // huge size.
    if (v >= 31 && !srcPano && !detail::headerSizesMatch(s_names, body.sizes, s_raws)) {
        s_names.clear();
        return kLoadImageSizeChanged;
    }
    std::vector<std::string> names = s_names;
    const bool loaded = doc->loadImages(&names, false, rawSettingsProc, v >= 13 ? body.header.megapixelLimit : -1);
    s_names.clear();
    if (!loaded || doc->imageCount() != body.n)
        return kLoadImagesFailed;
    if (detail::loadCancelled())
        return kLoadCancelled;

    for (int i = 0; i < body.n; ++i) {
        bool cancelled = false;
        if (!replayHistory(doc, i, body.histories[std::size_t(i)], &cancelled))
            return cancelled ? kLoadCancelled : kLoadDamaged;
    }
    if (detail::loadCancelled())
        return kLoadCancelled;
    if (v >= 31 && (int(body.sizes.size()) == doc->fullsizeImageCount() || srcPano)) {
        for (std::size_t i = 0; i < body.sizes.size(); ++i) {
            PanoImage* img = srcPano ? (int(i) < doc->imageCount() ? doc->image(int(i)) : nullptr)
                                     : doc->fullsizeImage(int(i));
            if (!img)
                continue;
            const tpoint s = srcPano ? tpoint{img->width, img->height} : detail::filePixelSize(img);
            if (s.x != body.sizes[i].x || s.y != body.sizes[i].y)
                return kLoadImageSizeChanged;
        }
    }
    if (body.masksAt != detail::kNoBlock && seekTo(in, body.masksAt))
        readMasks(in, doc, body.n);
    if (body.cropsAt != detail::kNoBlock && seekTo(in, body.cropsAt))
        readFisheyeCrops(in, doc, body.n);
    if (in->fail())
        return kLoadDamaged;

    const int level = body.header.saveLevel;
    if (level >= kSaveProjection && body.hasConfig) {
        loadStoredPart(&c, body.config);
        c.presetsConfirmed = true;
        c.pad3[0] = 0;
        c.bicubicCrop = (a & kOptABicubicCrop) != 0;
        if (v < 2) {
            c.barrelDistortion = 0;
            c.useExifFocal = c.useConverter = false;
            c.converterFactor = 1000;
        }
        if (v < 11) {
            c.srBarrelMode = body.config[122] == 0 ? 2 : 1;
            int16_t barrel;
            std::memcpy(&barrel, body.config + 124, 2);
            c.barrelDistortion = barrel;
        }
        if (v < 17) {
            c.userFocalLength = c.focalLength;
            c.focalSearchResult = c.focalSearchMode;
        }
        if (c.focalSearchMode == 2)
            c.userFocalLength = c.focalLength;
        if (srcPano) {
            const double fov = body.hasSrcPanoView ? body.srcFov : c.hfov;
            const double horizon = body.hasSrcPanoView ? body.srcHorizon : c.horizon;
            doc->setSrcIsPano(true, fov, horizon);
        }
    }

    if (level >= kSaveAlignment) {
        const bool olderLens = (body.flags[0] & detail::kFlagOlderLens) != 0 || v < 17;
        const bool full360 = c.full360;
        if (!srcPano) {
            if (v < 17)
                c.focalSearchResult = c.focalSearchMode;
            c.focalSearchMode = 2;
            if (full360 && doc->imageCount() < body.k && !addClosingImage(doc))
                return kLoadImagesFailed;
        } else {
            c.autoMatch = c.autoCorrect = false;
        }
        if (doc->imageCount() != body.k)
            return kLoadDamaged;
        for (int i = 0; i < body.k; ++i) {
            PanoImage* img = doc->image(i);
            img->srState.posX = body.positions[std::size_t(i)].x;
            img->srState.posY = body.positions[std::size_t(i)].y;
            const detail::StoredLens& l = body.lenses[std::size_t(i)];
            if (l.present)
                img->setLensTypeAndDistortion(l.a, l.b, l.c, l.d, l.shift1, l.shift2, srcPano ? v < 17 : olderLens,
                                              l.type);
            if (l.hasGeometry)
                std::memcpy(img->planeBlock(), l.geometry, sizeof l.geometry);
            const detail::StoredExposure& e = body.exposures[std::size_t(i)];
            img->expMatch = e.levels;
            if (e.hasRecord && !img->readExposureRecord(e.record.data()))
                return kLoadDamaged;
        }
        // The document lays the strip out from the offsets to the left
        // neighbour; the stitch derives them again once the global alignment
        // has warped the images to their widths.
        doc->offsetsFromPositions();
        bool stitched;
        if (!srcPano) {
            std::vector<std::vector<char>> tiles;
            std::vector<char*> tilePtrs, blendPtrs;
            std::vector<std::array<int32_t, 2>> zones;
            for (std::size_t i = 0; i < body.tileBlocks.size(); ++i)
                tiles.push_back(clampedTiles(body.tileBlocks[i], doc->image(int(i) + 1)));
            for (std::size_t i = 0; i < body.blendZones.size(); ++i) {
                const int w = doc->image(int(i) + 1)->width;
                std::array<int32_t, 2> z = body.blendZones[i];
                z[0] = std::clamp(z[0], 0, w);
                z[1] = std::clamp(z[1], z[0], w);
                zones.push_back(z);
            }
            for (auto& t : tiles)
                tilePtrs.push_back(t.data());
            for (auto& z : zones)
                blendPtrs.push_back(reinterpret_cast<char*>(z.data()));
            stitched = stitchRunner(doc, full360, true, &tilePtrs, blendPtrs.empty() ? nullptr : &blendPtrs, false);
        } else {
            stitched = stitchRunner(doc, false, false, nullptr, nullptr, true);
            doc->UpdateImgLUTs();
            c.full360 = full360;
        }
        if (!stitched || detail::loadCancelled())
            return kLoadCancelled;
        if (v >= 23 && body.layersAt != detail::kNoBlock && seekTo(in, body.layersAt)) {
            loadLayerImages(in, &body.header, doc);
            if (in->fail())
                return kLoadDamaged;
        }
    }

    if (level >= kSaveRendered) {
        if (body.hasRenderedCrop) {
            _fixedcornerstruct f = body.crop;
            _cornerstruct crop;
            PanoImage::fcs2cs(&crop, &f);
            doc->SizeUpdate();
            if (!clipStoredCrop(&crop, doc->panoWidth(), doc->panoHeight()))
                return kLoadDamaged;
            doc->cropCorners() = crop;
            c.cropPixelOffset = body.cropOffset;
            if (body.hasCropColour)
                c.backgroundColour = c.cropCompletion == 1 ? body.cropColour : 0xFFFFFF;
            if (doc->IsSrcPano()) {
                doc->EditMode(7, 0);
                doc->CalcFovSrcPano();
            }
            doc->Render();
            if (doc->IsSrcPano())
                doc->EditMode(0, 0);
        }
        if (detail::loadCancelled())
            return kLoadCancelled;
        if (const int replayed = detail::replayResultHistory(doc, body); replayed != kLoadOk)
            return replayed;
        if (body.hotspotsAt != detail::kNoBlock && seekTo(in, body.hotspotsAt)) {
            loadHotspots(in, &body.header, doc);
            if (in->fail())
                return kLoadDamaged;
        }
    }
    if (detail::loadCancelled())
        return kLoadCancelled;
    doc->SizeUpdate();
    c.projectFlag = true;
    doc->setModified(false);
    return kLoadOk;
}

} // namespace orx
