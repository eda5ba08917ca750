// The registry's preview of a project file: its embedded JPEG thumbnail,
// decoded by the JPEG format. In the document library of the registry because
// the project file links the document, which links the registry.

#include "io/image_io.h"

#include "core/image/alloc.h"
#include "core/project/project_file.h"

#include <cstring>
#include <vector>

bool ImageIO::ProjectPreview(const char* projectFile, uint32_t* field, orx::_PreviewStruct* preview)
{
    constexpr int kW = orx::kProjectThumbWidth, kH = orx::kProjectThumbHeight;
    if (preview)
        *preview = {};
    if (!field)
        return false;
    int length = 0;
    unsigned char* jpeg = orx::ProjectFile::getProjectThumb(projectFile, &length);
    if (!jpeg)
        return false;

    // The module decodes into rows of its own width, at most the whole field.
    std::vector<uint32_t> decoded(size_t(kW) * size_t(kH)); // 62,720 bytes
    bool ok = false;
    int w = 0, h = 0;
    try {
        InitPreviewRecord(nullptr, nullptr, nullptr, 0, 0, false, nullptr);
        fRecord.inputData = jpeg;
        fRecord.size054 = length;
        fRecord.size06c = 0;
        fRecord.data058 = reinterpret_cast<unsigned char*>(decoded.data());
        ok = uint32_t(call(jpegId, orx::kSelDecodeThumbnail, &fRecord)) != 0;
        w = fRecord.size054;
        h = fRecord.size06c;
    } catch (...) {
        ok = false;
    }
    fRecord.inputData = nullptr;
    fRecord.data058 = nullptr;
    orx::pfree(jpeg);
    if (!ok || w < 1 || h < 1 || w > kW || h > kH)
        return false;

    const int x0 = (kW - w) / 2, y0 = (kH - h) / 2;
    for (int y = 0; y < h; ++y)
        std::memcpy(field + size_t(y0 + y) * kW + size_t(x0), decoded.data() + size_t(y) * size_t(w),
                    size_t(w) * 4);
    if (preview) {
        preview->width = w;
        preview->height = h;
        preview->formatId = jpegId;
    }
    return true;
}
