/*
 * Hands out photographs in batches and tracks which ones are already out. resetRenderedFlags has
 * to run first, since without the flags every batch stays empty. Each fillRenderPipeline call then
 * marks what it takes and lowers the remaining count. The render and disk-space methods here are
 * placeholders for derived blenders.
 */
#include "core/blending/blenders/blender.h"

#include "core/blending/disk_stream_image.h"
#include "core/projection/virtual_camera.h"
#include "core/sourceimage/pano_image.h"

#include <cstring>

namespace orx::OxRenderer {

Blender::Blender(std::vector<PanoImage*>& list, std::vector<_TmpImgFile>* files, _map_section s, int type, int w,
                 int h, bool f, int, std::string)
    : images(&list), tmpFiles(files), section(s), width(w), height(h), projectionType(type), flag(f)
{
}

Blender::~Blender()
{
    delete[] rendered;
}

bool Blender::renderMultiRow(bool, _disk_pyramid_level*, tInterpolationMode, LayerImages*, int, unsigned,
                             ColorManagement*, bool (*)(_TmpImgFile, BaseImage*), void (*)(int, int), int (*)())
{
    return false;
}

long long Blender::memoryNeeded()
{
    return 0;
}

void Blender::resetRenderedFlags()
{
    delete[] rendered;
    // Nulled before the allocation: if new throws, the destructor must not free the old array
    // again.
    rendered = nullptr;
    const size_t n = images->size();
    rendered = new bool[n ? n : 1];
    std::memset(rendered, 0, n ? n : 1);
    notRendered = int(n);
}

double Blender::overlapTolerance() const
{
    const double span = section.yawMax - section.yawMin;
    if (width <= 0 || span == 0.0)
        return 0.0;
    // 3600 pixels over 360 degrees are 10 per degree, so the tolerance is 1.6 degrees.
    return 16.0 / (width / span);
}

void Blender::fillRenderPipeline(std::vector<_ImgNFile>* batch, bool nonOverlapping, int maxCount)
{
    batch->clear();
    if (!rendered)
        return;
    const size_t n = images->size();
    const auto entry = [&](size_t i) {
        _ImgNFile e;
        e.image = (*images)[i];
        if (tmpFiles && i < tmpFiles->size())
            e.file = (*tmpFiles)[i];
        e.index = int(i);
        return e;
    };
    if (nonOverlapping) {
        const double tolerance = overlapTolerance();
        std::vector<BaseImage*> placed;
        for (size_t i = 0; i < n; ++i) {
            if (rendered[i])
                continue;
            // Compared only with this batch's photographs; one skipped here keeps its flag clear
            // and is tried again in a later call.
            if (VirtualCamera::hasOverlaps((*images)[i], placed, tolerance))
                continue;
            batch->push_back(entry(i));
            placed.push_back((*images)[i]);
            rendered[i] = true;
            --notRendered;
            if (maxCount >= 0 && int(batch->size()) >= (maxCount == 0 ? 1 : maxCount))
                break;
        }
        if (!batch->empty())
            return;
    }
    // Taking one photograph even without an overlap-free choice means that repeated calls finish:
    // a batch is empty only when no unrendered photograph is left.
    for (size_t i = 0; i < n; ++i)
        if (!rendered[i]) {
            batch->push_back(entry(i));
            rendered[i] = true;
            --notRendered;
            return;
        }
}

unsigned char* getDSLine(void* image, int y)
{
    // The cast is unchecked, so image must have been passed as a DiskStreamImage pointer.
    return static_cast<DiskStreamImage*>(image)->getLine(y, false);
}

void unlockDSLine(void* image, int y)
{
    static_cast<DiskStreamImage*>(image)->unlockLine(y);
}

} // namespace orx::OxRenderer
