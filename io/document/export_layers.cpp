/*
 * Exports the source images of a panorama as layers or files by driving two sides at once, the
 * document's render run and the registry's TIFF and Photoshop writers. For the multipage TIFF and
 * the Photoshop file the writer pulls: it calls a NextMultilayer function for each layer and then
 * fetches rows through the function placed in the record. For the series the document pushes,
 * calling renderMultipleTIFFCallback for each image. These callbacks receive no export object, so
 * file-level globals carry the position, frame size and failure flag, and each export sets them
 * before control passes to the writer or renderer.
 */
#include "io/document/export_layers.h"

#include "app/shell/host/host_hooks.h"
#include "core/document/panorama_base.h"
#include "core/image/alloc.h"
#include "core/sourceimage/pano_image.h"
#include "io/color_management.h"
#include "io/detail/wait_cursor.h"

#include <QCoreApplication>

#include <cstring>
#include <new>
#include <vector>

namespace orx {

PanoramaBase* ExportLayers::pano = nullptr;
std::function<void()> ExportLayers::closeProgress;

PanoramaBase* cur_pano = nullptr;
int cur_layer = 0;
int cur_num_imgs = 0;
int cur_round = 0;
// True once the Photoshop export's render run has ended. It keeps ExitRenderToFiles to one call,
// whether the layer list or exportAsPSD gets there first.
bool cur_exit = false;
int cur_width = 0;
int cur_height = 0;
// Allocated and freed by exportAsPSD, null between exports. It is as wide as the panorama at the
// export's depth.
unsigned char* exp_fakeline = nullptr;
std::wstring renderFilename;
int renderFileNum = 0;
bool cur_failed = false;

namespace {

constexpr size_t kNameBuffer = 1024; // wide characters, the terminating zero included

// Depth of the composite rows: the export's, which may differ from the
// result image's when the output depth was chosen apart from the sources.
int exp_bytesPerPixel = 4;
// Holds one converted row of the stitched panorama. The next converted row overwrites it, so a
// returned pointer is good for one row only.
std::vector<unsigned char> stitchedLine;
int seriesWritten = 0;

// Wait cursor and the progress window (cancel disabled) for one export.
class ExportFrame {
public:
    ExportFrame()
    {
        const HostHooks& e = hostHooks();
        if (e.progressShow)
            e.progressShow(0);
        if (e.progressStatus)
            e.progressStatus(QCoreApplication::translate("ExportLayers", "Bilder exportieren").toStdWString());
    }
    ~ExportFrame()
    {
        if (ExportLayers::closeProgress)
            ExportLayers::closeProgress();
    }
    ExportFrame(const ExportFrame&) = delete;
    ExportFrame& operator=(const ExportFrame&) = delete;

private:
    // Set before the progress window opens, restored after it closes.
    detail::WaitCursor cursor_;
};

// The first image alone decides; a document without images exports in 8 bits.
bool exportIn16Bit(PanoramaBase* doc)
{
    return doc->imageCount() > 0 && doc->image(0)->bytesPerPixel == 8;
}

void workingProfile(PanoramaBase* doc, unsigned char** icc, int* length)
{
    *icc = nullptr;
    *length = 0;
    if (doc->colorManagement())
        doc->colorManagement()->getMemoryInputProfile(icc, length);
}

void fillLayer(_FormatLayerRecord* layer, int width, int height, FormatLineProc line, void* context)
{
    // Static because the record keeps the pointer after this function returns.
    static const char empty[] = "";
    layer->name = empty;
    layer->zero08 = layer->zero14 = 0;
    layer->reserved18 = layer->reserved1c = layer->reserved20 = 0;
    layer->reserved28 = 0;
    layer->width = width;
    layer->height = height;
    layer->line = line;
    layer->context = context;
}

// A layer without a row function marks the end of the list. Name and size keep what the record
// held before.
void noMoreLayers(_FormatLayerRecord* layer)
{
    layer->reserved28 = 0;
    layer->line = nullptr;
    layer->context = nullptr;
}

// Renders source image cur_layer into the run's layer; a failure leaves the
// layer empty and marks the export failed.
_SimpleImage renderLayer()
{
    _SimpleImage image{};
    if (!cur_pano->RenderToFile(cur_layer, &image))
        cur_failed = true;
    return image;
}

} // namespace

// The document goes into a static member, so the object constructed last decides what every
// ExportLayers object exports.
ExportLayers::ExportLayers(PanoramaBase* document) { pano = document; }

std::wstring seriesFileName(const std::wstring& chosen, int number)
{
    std::wstring name = chosen;
    // Only the file's own name may lose its extension: a dot in a folder
    // name must not move the series out of the chosen folder.
    const size_t slash = name.find_last_of(L"/\\");
    const size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    const size_t dot = name.rfind(L'.');
    // "a.b/pano" keeps its name because the dot at index 1 lies before nameStart 4, while
    // "a.b/pano.jpg" loses ".jpg" and becomes "a.b/pano03.tif" for number 3.
    if (dot != std::wstring::npos && dot > nameStart)
        name.erase(dot);
    wchar_t digits[16];
    std::swprintf(digits, sizeof digits / sizeof digits[0], L"%02d", number);
    name += digits;
    name += L".tif";
    // At most 1,023 characters pass, which leaves one place for the terminating zero.
    return name.size() < kNameBuffer ? name : std::wstring();
}

bool ExportLayers::exportAsMultilayerTIFF(const char* file)
{
    if (!pano || !Formats)
        return false;
    // Lives to the end of the function, so each return below also closes the progress window and
    // restores the cursor.
    ExportFrame frame;
    const bool out16 = exportIn16Bit(pano);
    int width = 0, height = 0;
    if (!pano->InitRenderToFiles(nullptr, &width, &height, out16, false))
        return false;
    cur_pano = pano;
    cur_layer = 0;
    cur_num_imgs = pano->renderLayerCount();
    cur_failed = false;
    unsigned char* icc;
    int iccLength;
    workingProfile(pano, &icc, &iccLength);
    const bool written =
        Formats->saveAsMultipleTIFF(width, height, out16, file, false, NextMultilayerImg, icc, iccLength);
    pano->ExitRenderToFiles();
    // The writer can succeed although an image failed to render, so both results count.
    return written && !cur_failed;
}

void NextMultilayerImg(_FormatLayerRecord* layer)
{
    if (cur_layer >= cur_num_imgs) {
        noMoreLayers(layer);
        // Rewinding lets the writer walk the list again; a further walk renders every image anew.
        cur_layer = 0;
        return;
    }
    const _SimpleImage image = renderLayer();
    // Advances only after rendering, because renderLayer reads cur_layer.
    ++cur_layer;
    fillLayer(layer, image.width, image.height, image.getLine, image.context);
}

bool ExportLayers::exportAsMultiTIFFs(const std::wstring& file)
{
    if (!pano || !Formats)
        return false;
    renderFileNum = 0;
    seriesWritten = 0;
    cur_failed = false;
    renderFilename = file;
    // The longest number decides whether every name fits.
    if (seriesFileName(file, std::max(pano->renderLayerCount(), 1)).empty())
        return false;
    // Opened after the name check, so a name that is too long is refused without a progress
    // window.
    ExportFrame frame;
    const bool rendered = pano->RenderToFiles(renderMultipleTIFFCallback, exportIn16Bit(pano));
    return rendered && !cur_failed && seriesWritten > 0;
}

void renderMultipleTIFFCallback(_SimpleImage* image, unsigned char* icc, int iccLength)
{
    const std::wstring name = seriesFileName(renderFilename, renderFileNum + 1);
    // Counts failed images too, so a later file keeps the number of its own image and a failure
    // leaves a gap in the series.
    ++renderFileNum;
    if (name.empty() || !Formats) {
        cur_failed = true;
        return;
    }
    const std::string utf8 = WStringToStringFile(name);
    if (Formats->saveAsTIFF(image, utf8.c_str(), icc, iccLength))
        ++seriesWritten;
    else
        cur_failed = true;
}

bool ExportLayers::exportAsPSD(const char* file)
{
    if (!pano || !Formats)
        return false;
    ExportFrame frame;
    const bool out16 = exportIn16Bit(pano);
    _SimpleImage composite{};
    int width = 0, height = 0;
    if (!pano->InitRenderToFiles(&composite, &width, &height, out16, false))
        return false;
    cur_pano = pano;
    cur_layer = 0;
    cur_num_imgs = pano->renderLayerCount();
    cur_round = 0;
    cur_width = width;
    cur_height = height;
    cur_exit = false;
    cur_failed = false;
    // Taken from the composite that InitRenderToFiles has just filled in; the blank row and the
    // conversion buffer below are sized by it.
    exp_bytesPerPixel = composite.bytesPerPixel;
    bool written = false;
    // Running out of memory must not skip the cleanup below, which ends the render run and frees
    // the row buffers.
    try {
        const uint32_t lineBytes = uint32_t(std::max(cur_width, 1)) * uint32_t(exp_bytesPerPixel);
        exp_fakeline = talloc(lineBytes);
        std::memset(exp_fakeline, 0, lineBytes);
        stitchedLine.assign(lineBytes, 0);
        unsigned char* icc;
        int iccLength;
        workingProfile(pano, &icc, &iccLength);
        written = Formats->saveAsPSD(&composite, file, false, NextMultilayerPSD, icc, iccLength);
    } catch (const std::bad_alloc&) {
        written = false;
    }
    // Reached with the run still open when the writer stopped before the end of pass 2.
    if (!cur_exit)
        pano->ExitRenderToFiles();
    cur_exit = true;
    tfree(exp_fakeline);
    exp_fakeline = nullptr;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<unsigned char>().swap(stitchedLine);
    return written && !cur_failed;
}

void NextMultilayerPSD(_FormatLayerRecord* layer)
{
    if (cur_layer >= cur_num_imgs) {
        noMoreLayers(layer);
        cur_layer = 0;
        ++cur_round;
        // The counter has just been raised, so 3 means that passes 0, 1 and 2 are complete. With
        // two images that is the ninth call: three passes of two layers and one end mark each.
        if (cur_round == 3 && !cur_exit) {
            cur_pano->ExitRenderToFiles();
            cur_exit = true;
        }
        return;
    }
    int width = cur_width, height = cur_height;
    FormatLineProc line = efakeGetLine;
    void* context = nullptr;
    // Each image is rendered twice, once in each of these passes. In the other passes the layer
    // keeps the full panorama size set above.
    if ((cur_round == 1 || cur_round == 2) && !cur_exit) {
        const _SimpleImage image = renderLayer();
        width = image.width;
        height = image.height;
        line = image.getLine;
        context = image.context;
    } else if (cur_round == 3) {
        // The render run is over by now; these rows come from the document's result image instead.
        line = fakeGetStitchedLine;
    }
    ++cur_layer;
    fillLayer(layer, width, height, line, context);
}

unsigned char* efakeGetLine(void*, int) { return exp_fakeline; }

unsigned char* fakeGetStitchedLine(void*, int row)
{
    PanoImage* result = cur_pano ? cur_pano->resultImage() : nullptr;
    if (!result || row < 0 || row >= result->height || stitchedLine.empty())
        return exp_fakeline;
    const unsigned char* src = result->rows[row];
    // With equal depths the image's own row is handed out without a copy. The cast only satisfies
    // the callback's return type.
    if (result->bytesPerPixel == exp_bytesPerPixel)
        return const_cast<unsigned char*>(src);
    // The result and the export differ in depth: convert the row, so that
    // the writer never reads past a row of the other depth.
    const int n = std::min(result->width, cur_width);
    if (exp_bytesPerPixel == 8) {
        auto* out = reinterpret_cast<uint16_t*>(stitchedLine.data());
        // Multiplying by 257 repeats the byte in both halves, so 0 stays 0, 1 becomes 257 and 255
        // becomes 65535, the full range.
        for (int i = 0; i < 4 * n; ++i)
            out[i] = uint16_t(src[i] * 257);
    } else {
        const auto* in = reinterpret_cast<const uint16_t*>(src);
        // Keeps the high byte without rounding: 65535 gives 255 and 0x80FF gives 128.
        for (int i = 0; i < 4 * n; ++i)
            stitchedLine[size_t(i)] = uint8_t(in[i] >> 8);
    }
    return stitchedLine.data();
}

} // namespace orx
