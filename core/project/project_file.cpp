// The project file's header, its probes and the save and load entry points.

#include "core/project/project_file.h"

#include "core/document/panorama_base.h"
#include "core/document/panorama_multirow.h"
#include "core/editing/hotspots/hotspots.h"
#include "core/sourceimage/pano_image.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <memory>

namespace orx {

int ProjectFile::thumbwidth = 0;
int ProjectFile::thumbheight = 0;
uint32_t* ProjectFile::thumbdata = nullptr;
std::string ProjectFile::altImagePath;
std::string ProjectFile::lastSaveError_;

namespace {

// Compares exactly the size of the magic field, so the stored bytes need no terminating zero.
bool hasMagic(const pano_header& h) { return std::memcmp(h.magic, kProjectMagic, sizeof h.magic) == 0; }

// Reads up to the whole header; answers the bytes read (0 when it does not open).
std::streamsize readHeader(const char* path, pano_header* h)
{
    *h = {};
    if (!FileExists(path))
        return 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return 0;
    // A file shorter than the header sets the stream's fail bit, but gcount() still tells how much
    // arrived, and the fields beyond that stay zero from the reset above.
    in.read(reinterpret_cast<char*>(h), sizeof *h);
    return in.gcount();
}

// Offset plus one is the number of bytes that must have been read before the field holds file data
// rather than zero fill.
constexpr std::streamsize kVersionEnd = offsetof(pano_header, version) + 1;
constexpr std::streamsize kOptionsBEnd = offsetof(pano_header, optionsB) + 1;

} // namespace

bool ProjectFile::isProject(const char* path)
{
    pano_header h;
    // A file cut off after the version byte still counts as a project here, while loadProject
    // answers kLoadDamaged for it.
    return readHeader(path, &h) >= kVersionEnd && hasMagic(h) && h.version < kProjectVersionLimit;
}

bool ProjectFile::isMultirow(const char* path)
{
    pano_header h;
    return readHeader(path, &h) >= kOptionsBEnd && hasMagic(h) && (h.optionsB & kOptBMultiRow) != 0;
}

int ProjectFile::saveLevelOf(PanoramaBase* doc)
{
    const Hotspots* spots = doc->hotspots();
    PanoImage* result = doc->resultImage();
    // The highest level is tested first, and one hotspot or one history entry is enough whatever
    // the status. Status 10 with neither falls through to kSaveAlignment; status 5 with a hotspot
    // gives kSaveRendered.
    if (doc->getStatus() > 11 || (spots && spots->size() > 0) || (result && !result->history.empty()))
        return kSaveRendered;
    if (doc->getStatus() > 9)
        return kSaveAlignment;
    return doc->config()->presetsConfirmed ? kSaveProjection : kSaveImages;
}

pano_header ProjectFile::makeHeader(PanoramaBase* doc)
{
    pano_header h{};
    std::memcpy(h.magic, kProjectMagic, sizeof h.magic);
    h.version = kProjectVersion;
    h.saveLevel = uint8_t(saveLevelOf(doc));
    const _panoconfig& c = *doc->config();
    h.megapixelLimit = uint8_t(c.megapixelLimit);
    h.modernAligner = doc->usesLegacyAligner() ? 0 : 1;

    uint8_t a = kOptAAlways;
    if (c.bicubicCrop)
        a |= kOptABicubicCrop;
    if (doc->IsSrcPano())
        a |= kOptASourcePano;
    // The mask drops the top byte, so 0xFFFFFFFF compares as white and leaves the bit clear.
    if (c.cropCompletion == 1 && (uint32_t(c.backgroundColour) & 0xFFFFFFu) != 0xFFFFFFu)
        a |= kOptACropFillColour;
    if (c.cropCompletion == 2)
        a |= kOptACropEdgeExtend;
    if (doc->is16BitMode())
        a |= kOptA16Bit;
    if (doc->getPanoMode() == kPanoDocument)
        a |= kOptADocumentMode;
    h.optionsA = a;

    uint8_t b = 0;
    if (c.adaptiveBlending)
        b |= kOptBAdaptiveBlending;
    if (c.unequalFocalAccepted)
        b |= kOptBUnequalFocalNoted;
    if (doc->getPanoMode() == kPanoMultiRow)
        b |= kOptBMultiRow;
    if (auto* multi = dynamic_cast<PanoramaMultiRow*>(doc); multi && multi->exifAutoRotate())
        b |= kOptBExifRotated;
    if (c.autoOptimize)
        b |= kOptBAutoOptimize;
    if (c.optimizeModeR == 1)
        b |= kOptBOptimizeModeR;
    if (c.optimizeModeF == 1)
        b |= kOptBOptimizeModeF;
    h.optionsB = b;
    return h;
}

int ProjectFile::saveProject(const char* path, PanoramaBase* doc)
{
    // Cleared before the argument check, so a call with a null document or empty path doesn't
    // leave an older cause behind.
    lastSaveError_.clear();
    if (!doc || !path || !*path)
        return 0;
    pano_header header = makeHeader(doc);
    int written = 0;
    // The failing system call of the write says why.
    errno = 0;
    if (doc->getPanoMode() == kPanoMultiRow) {
        // If the cast fails, written stays 0 and the save is reported as failed.
        if (auto* multi = dynamic_cast<PanoramaMultiRow*>(doc))
            written = saveMultiRow(path, multi, &header);
    } else {
        written = saveSingleRow(path, doc, &header);
    }
    if (!written) {
        // Copied first because the stat call below may overwrite errno.
        const int cause = errno;
        struct stat st {};
        // An existing folder or other non-regular target gets a fixed message, whatever errno
        // held.
        if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode))
            lastSaveError_ = std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        else if (cause != 0)
            lastSaveError_ = std::strerror(cause);
        return 0;
    }
    // Reached only after a successful write, so a failed save leaves the modified flag as it was.
    doc->config()->projectFlag = true;
    doc->setModified(false);
    return 1;
}

int ProjectFile::loadProject(const char* path, PanoramaBase* doc, int* saveLevel, char* missingPath,
                             const char* altFolder)
{
    // Replaced before any check, so even a load that fails at once drops the previous folder.
    altImagePath = altFolder && *altFolder ? altFolder : "";
    if (missingPath)
        missingPath[0] = 0;
    if (!path || !FileExists(path))
        return kLoadCannotOpen;
    if (!doc)
        return kLoadDamaged;
    // The unique_ptr closes the stream on each early return, until release() hands it to a layout
    // reader.
    auto in = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*in)
        return kLoadCannotOpen;

    pano_header h{};
    in->read(reinterpret_cast<char*>(&h), sizeof h);
    const std::streamsize got = in->gcount();
    // Identity is judged before completeness: a short file with a valid start is damaged, not
    // foreign.
    if (got < kVersionEnd || !hasMagic(h) || h.version >= kProjectVersionLimit)
        return kLoadNotAProject;
    // A project whose header is cut short.
    if (got < std::streamsize(sizeof h))
        return kLoadDamaged;
    // Earlier returns leave the caller's value untouched.
    if (saveLevel)
        *saveLevel = h.saveLevel;

    if (h.optionsB & kOptBMultiRow) {
        auto* multi = dynamic_cast<PanoramaMultiRow*>(doc);
        if (!multi)
            return kLoadDamaged;
        // The reader takes over the stream positioned just past the header; h is a local, so its
        // address is valid only during the call.
        return loadMultiRow(in.release(), path, &h, multi, saveLevel, missingPath, altFolder);
    }
    // Tested after the multi-row branch, so this bit has no effect here on multi-row files.
    if (h.optionsB & kOptBRejected)
        return kLoadNotAProject;
    return loadSingleRow(in.release(), &h, doc, saveLevel, missingPath, altFolder);
}

} // namespace orx
