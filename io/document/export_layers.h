#pragma once
// The layered exports of a rendered panorama: every source image projected
// into the panorama's output frame (the document's render-to-files run), as
// the pages of one multipage TIFF, as a numbered series of TIFF files, or as
// the layers of one Photoshop file whose composite is the stitched panorama.
//
// Depth: 16 bits a channel when the document's first source image has 8
// bytes a pixel, else 8. The working ICC profile of the document is
// embedded when it has colour management. The globals below hold the state
// of one export; GUI thread only, one export at a time, not cancellable.
// A false result has already been reported by the registry's save error
// box (the caller adds its own message).

#include "io/format_record.h"
#include "io/image_io.h"

#include <functional>
#include <string>

namespace orx {

class PanoramaBase;

class ExportLayers {
public:
    explicit ExportLayers(PanoramaBase* document);
    ~ExportLayers() {}

    // One page a source image; the writer's result. `file` is UTF-8.
    bool exportAsMultilayerTIFF(const char* file);
    // name01.tif, name02.tif, ... beside `file` (its extension replaced).
    // False when any file could not be written, when none was written, or
    // when the numbered names do not fit the name buffer (nothing is then
    // rendered); every file that could not be written has been reported.
    bool exportAsMultiTIFFs(const std::wstring& file);
    // One layer a source image over the stitched panorama; the writer's
    // result. `file` is UTF-8.
    bool exportAsPSD(const char* file);

    static PanoramaBase* pano;
    // Closes the progress window the export opened (set by the shell; the
    // window is opened through the host's progress slots).
    static std::function<void()> closeProgress;
};

// The layer list of the multipage TIFF. After the last image it answers no
// more layers and starts again at image 0.
void NextMultilayerImg(_FormatLayerRecord* layer);
// The layer list of the Photoshop writer, walked in passes: pass 0 blank
// layers (the writer counts), passes 1 and 2 the rendered images, pass 3
// the stitched panorama, later passes blank layers. The run ends after
// pass 2.
void NextMultilayerPSD(_FormatLayerRecord* layer);
// The per-image writer of the series.
void renderMultipleTIFFCallback(_SimpleImage* image, unsigned char* icc, int iccLength);
// A blank row of the Photoshop export (all bytes 0).
unsigned char* efakeGetLine(void* context, int row);
// Row `row` of the document's result image in the depth of the export; a
// blank row outside it.
unsigned char* fakeGetStitchedLine(void* context, int row);

// The name of series file `number` (from 1) for the chosen name: the text
// after the last dot of the file's name and that dot removed (a name whose
// only dot is its first character keeps it), then the number with at least
// two digits and ".tif". Empty when it does not fit 1,024 wide characters
// with its terminating zero.
std::wstring seriesFileName(const std::wstring& chosen, int number);

// State of the running export.
extern PanoramaBase* cur_pano;
extern int cur_layer;
extern int cur_num_imgs;
extern int cur_round;
extern bool cur_exit;
extern int cur_width;
extern int cur_height;
extern unsigned char* exp_fakeline;
extern std::wstring renderFilename;
extern int renderFileNum;
// Set when a source image could not be rendered or a series file could not
// be written during the running export.
extern bool cur_failed;

} // namespace orx
