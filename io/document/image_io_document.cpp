// The document forms of the registry's size rules and the source-image path
// of a document. A library of its own: the document links the registry.

#include "io/image_io.h"

#include <cerrno>

#include "core/document/panorama_base.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/detail/exif_store.h"
#include "io/detail/wait_cursor.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

// Global so that the name outlives the call that fills it: the format record is initialised with
// its c_str(), and assigning a new name invalidates that pointer.
std::string DiskImageOutputFilenameShort;

namespace {

struct Output {
    int width = 0, height = 0;
};

// The size the document would be saved at, with the margin taken off at the top and at the bottom:
// a height of 1000 with a margin of 40 leaves 920. Without a document, or when the crop size
// cannot be computed, the result is 0 by 0, and negative sizes become 0.
Output outputOf(orx::PanoramaBase* document)
{
    int w = 0, h = 0, margin = 0;
    if (!document || !document->CalcCroppedSize(&w, &h, &margin, nullptr))
        return {};
    const int usable = h - 2 * margin;
    return {w > 0 ? w : 0, usable > 0 ? usable : 0};
}

} // namespace

bool ImageIO::isFormatQualified(int id, orx::PanoramaBase* document, bool sixteenBit)
{
    const Output o = outputOf(document);
    // The size rules are given 6 or 3 bytes a pixel, whereas saveIndexToID and saveIndex pass 8 or
    // 4. Keep the two scales apart.
    return isFormatQualified(id, o.width, o.height, sixteenBit ? 6 : 3);
}

bool ImageIO::checkForLimitedOutputFormats(orx::PanoramaBase* document, bool sixteenBit)
{
    const Output o = outputOf(document);
    return checkForLimitedOutputFormats(o.width, o.height, sixteenBit ? 6 : 3);
}

void ImageIO::SetupSaveFilter(orx::PanoramaBase* document, bool sixteenBit)
{
    const Output o = outputOf(document);
    SetupSaveFilter(o.width, o.height, sixteenBit ? 6 : 3);
}

int ImageIO::saveIndexToID(orx::PanoramaBase* document, int position, bool sixteenBit)
{
    const Output o = outputOf(document);
    return saveIndexToID(o.width, o.height, sixteenBit ? 8 : 4, position);
}

int ImageIO::saveIndex(orx::PanoramaBase* document, int id)
{
    const Output o = outputOf(document);
    // Takes the depth from the document's own mode, unlike saveIndexToID, whose caller states it.
    // A null document counts as 8 bits.
    return saveIndex(o.width, o.height, document && document->is16BitMode() ? 8 : 4, id);
}

bool ImageIO::checkForDriveCapacity(orx::PanoramaBase* document, const std::wstring& path)
{
    const Output o = outputOf(document);
    // Computed in double because the product outgrows 32 bits: 50,000 by 50,000 pixels at 6 bytes
    // are 15,000,000,000 bytes.
    const double bytes = double(o.width) * double(o.height) * (document && document->is16BitMode() ? 6.0 : 3.0);
    std::filesystem::path folder = std::filesystem::path(WStringToStringFile(path)).parent_path();
    // A bare file name has no parent path and is saved in the current folder.
    if (folder.empty())
        folder = ".";
    std::error_code ec;
    const std::filesystem::space_info s = std::filesystem::space(folder, ec);
    if (ec)
        return true; // the save itself reports a folder it cannot write
    return double(s.available) >= bytes;
}

std::wstring GetImageFilePath(orx::PanoramaBase* document, int n)
{
    if (!document || n < 0)
        return {};
    // The index n counts in the full-size list for multi-row documents, or when every image has a
    // full-size counterpart; otherwise it counts in the plain image list.
    const bool fullsize = document->isMultiRow() || document->fullsizeImageCount() == document->imageCount();
    orx::PanoImage* image = nullptr;
    if (fullsize)
        image = document->fullsizeImage(n);
    else if (n < document->imageCount())
        image = document->image(n);
    return image ? StringToWStringFile(image->fileName) : std::wstring();
}

bool ImageIO::saveDiskRenderImgAndFlash(orx::PanoramaBase* document, orx::ExifInfo* exif, const std::wstring& file,
                                        int formatId, void (*viewer)(void*, int))
{
    auto it = formats_.find(formatId);
    orx::FormatEntryProc entry = it != formats_.end() ? it->second->entry : nullptr;
    // An empty file name means rendering without writing, so only a named file needs a format with
    // an entry function. This test also makes the iterator valid for the call below.
    if (!document || (!file.empty() && !entry))
        return finishSave(false);
    if (!file.empty())
        it->second->tellPoolSize();
    orx::detail::ExifInfoStore store(exif);
    // Points at a local object, so it is reset once rendering is over, also after an exception.
    Exif_Info = exif ? &store : nullptr;
    if (exif) {
        store.adjustSoftwareName();
        document->location().insertGPSData(exif);
    }
    DiskImageOutputFilenameShort = WStringToStringFile(file);
    InitRecord(DiskImageOutputFilenameShort.c_str(), nullptr, nullptr);
    unsigned char* icc = nullptr;
    int iccLength = 0;
    if (orx::ColorManagement* cm = document->colorManagement())
        cm->getMemoryInputProfile(&icc, &iccLength);
    fRecord.iccLength = &iccLength;
    fRecord.iccData = icc ? &icc : nullptr;
    // The slot keeps its 1 when no file is written.
    uint64_t slot = 1;
    bool rendered;
    // Cleared first so that the value stored after rendering cannot stem from an earlier call.
    errno = 0;
    try {
        orx::detail::WaitCursor cursor;
        rendered = document->Render2Disk(entry, &fRecord, &slot, viewer) != 0;
    } catch (...) {
        rendered = false;
    }
    Exif_Info = nullptr;
    // A failed render has told the user why; only a failed write is reported here.
    if (!rendered)
        return false;
    lastCallErrno_ = errno;
    // Only the low 32 bits of the slot tell whether the write succeeded; zero there is a failure.
    // Without a file the save counts as done.
    return finishSave(file.empty() || uint32_t(slot & 0xFFFFFFFFu) != 0,
                      file.empty() ? nullptr : DiskImageOutputFilenameShort.c_str());
}
