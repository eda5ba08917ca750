#pragma once
// The panorama document: one project in memory. It owns its source images in
// three parallel lists (entry i of each belongs to source image i):
//   - working copies, scaled by the preview scale (owned),
//   - full-size originals, whose pixels normally live only in a temporary file
//     (owned; the list is empty for a multi-row document),
//   - 8-bit thumbnails fitting 128 x 128 (owned),
// together with the settings block, the workflow status, the crop corners, the
// result image and the companions (hot spots, edit backup, colour management).
//
// Temporary files: all names begin with the per-user temporary folder of the
// host (slot 21), "pan" and "<pid hex>_<id>_<address hex>"; each file is created
// exclusively (never over an existing file or a link) with mode 0600, and the
// document deletes every file it created.
//
// Angles in degrees, sizes in working pixels unless stated. GUI thread only.
// Operations whose work belongs to the stitch, render and multi-row stages are
// declared here and answer "not done" for this document.

#include "core/document/config/pano_config.h"
#include "core/image/geometry.h"
#include "core/image/image_records.h"
#include "core/project/metadata/location_information.h"
#include "io/format_record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orx {

class BaseImage;
class ColorManagement;
class EditBackup;
class ExifInfo;
class FeatureStore;
class Hotspots;
class LayerImages;
class Overlap;
class PanoImage;
struct _SimpleImage;
namespace OxRenderer {
struct _disk_pyramid_level;
}

// Pano modes.
enum : int32_t { kPanoSingleRow = 0, kPanoDocument = 1, kPanoOneShot = 2, kPanoMultiRow = 3 };

// Projection codes handed to the renderers.
enum : int32_t { kTransformCylindrical = 2, kTransformSpherical = 4, kTransformPlanar = 512 };

class PanoramaBase {
public:
    struct _exif_model_info {
        std::string dbMake, dbModel;     // as the camera database names them
        std::string exifMake, exifModel; // as the first image's EXIF gives them
    };

    PanoramaBase(std::wstring name, int id);
    PanoramaBase(const PanoramaBase&) = delete;
    PanoramaBase& operator=(const PanoramaBase&) = delete;

    // ---- Virtual interface, in the system's order.
    virtual bool RestoreStarted();
    virtual bool RestoreGAligned();
    virtual bool RestoreGAligned(int index);
    virtual bool RestoreExposureCorrected();
    virtual bool RestoreCropped();
    virtual void SwapOutFullsize(int index);
    virtual void SwapInFullsize(int index);
    virtual bool selectAll();
    virtual bool deselectAll();
    virtual bool selectImages(std::vector<int>& indices);
    // Reads one file (UTF-8 path) into a new image of its size; null on failure.
    virtual PanoImage* loadImage(std::string path, int index, int count, bool autoRotate,
                                 RawImageSettings* (*rawSource)(int), int n);
    virtual ~PanoramaBase();
    // Takes ownership of image (it becomes the full-size original or is
    // deleted); answers the working image, or null when nothing was inserted
    // (the image is then deleted and the lists are unchanged).
    virtual PanoImage* insertImage(PanoImage* image, int position, bool autoRotate, int limit, bool applyProfile,
                                   bool takeLocation);
    virtual PanoImage* addImage(PanoImage* image, bool autoRotate, int limit, bool applyProfile, bool takeLocation);
    virtual int replaceImage(PanoImage* image, int index, bool applyProfile, std::vector<int>& overlaps);
    virtual uint64_t SizeUpdate();
    virtual bool CalcCrop(bool);
    virtual int getDisplayMode() { return 0; }
    virtual bool EditMode(int mode, int index);
    virtual bool EditOV(int index);
    virtual bool loadImages(std::vector<std::string>* paths, bool autoRotate, RawImageSettings* (*rawSource)(int),
                            int limit);
    virtual int replaceImages(std::vector<std::string>* paths);
    // A render-to-files run over the rendered result (status 12): one layer
    // per working image on the result's canvas, handed out line by line
    // through layerRecord (may be null). False, with no run open, without a
    // result image. One run at a time, GUI thread.
    virtual bool InitRenderToFiles(_SimpleImage* layerRecord, int* widthOut, int* heightOut, bool out16,
                                   bool invertMask);
    // Renders layer index into the run's layer level; false outside a run
    // or when the photograph could not be reloaded (the layer is empty).
    virtual bool RenderToFile(int index, _SimpleImage* layerRecord);
    // Ends the run and rebuilds the result image.
    virtual void ExitRenderToFiles();
    // How many layers a render-to-files run hands out (indices 0 to n - 1
    // of RenderToFile): one a working image.
    virtual int renderLayerCount() const { return imageCount(); }
    // A render scale (at most 1.0) that keeps the cropped output without its
    // border rows at or below 100 megapixels.
    virtual double proposeCropScale();
    // Size of the output a render of the crop produces, in output pixels: the
    // height includes border rows above and below (border each). mapping (may
    // be null) gets width, height and the corners top-left, top-right,
    // bottom-left, bottom-right in full-size pixels. False, with all 0, when
    // no crop is set.
    virtual bool CalcCroppedSize(int* width, int* height, int* border, _mapping* mapping);
    // Result codes of the renders: 0 done, 1 not enough memory, 2 not enough
    // temporary disk space, 3 cancelled, 4 a photograph could not be read back.
    virtual int RenderDiskImage(OxRenderer::_disk_pyramid_level* level, bool toResult);
    // Renders the crop into the result image (status 12). Nonzero ("true")
    // when done or cancelled (no result, status 10); 0 without a crop or on
    // a failure, which is reported. lastRenderCode() gives the code.
    virtual int Render();
    // Renders the crop straight into a format writer (entry called with
    // selector 4 and record), then hands the level to finish. Nonzero when
    // written; 0 without a crop, on a failure (reported) or on a cancel
    // (nothing written, finish not called).
    virtual int Render2Disk(FormatEntryProc entry, void* record, uint64_t* result,
                            void (*finish)(void*, int));
    virtual bool CalcFOV();
    // The single-row stitch chain; true on success. tileRecords and
    // blendRanges (one entry per overlap, caller-owned) come from a project
    // file, else null. A failure or a cancel rolls the document back (Reset:
    // status 1, the images as they were, no temporary file of the run left);
    // wasCancelled() then tells the two apart.
    bool Stitch(bool is360, bool fromProject, std::vector<char*>* tileRecords,
                std::vector<char*>* blendRanges, bool newAligner);
    // Crops working image 0 (and thumbnail 0) to the crop quadrilateral;
    // false, with image and thumbnail unchanged, when no crop is set or the
    // crop could not be applied.
    bool SingleCrop(bool showProgress, bool recordHistory, bool alsoThumbnail);
    virtual void Reset();
    // Both rebuild the 8-bit single-row exposure table of every working
    // image (UpdateImgLUTsOld); the index is not used.
    virtual void UpdateImgLUTs(int index);
    virtual void UpdateImgLUTs();
    virtual bool Exchange(int a, int b);
    virtual bool DeleteSelected();
    // The XMP packet written into output images (1024 bytes unless the values
    // need more): the document's horizontal angle and tilt range in the
    // program's own namespace and, when withGPano and spherical, the
    // photo-sphere properties of a width x height output. Empty in pano mode 1.
    virtual std::string createXMPPanoProperties(bool withGPano, bool spherical, int width, int height, double hfov,
                                                double minTilt, double maxTilt, double heading);
    // Reads the properties back from an XMP text: pan range clamped to 0..360,
    // tilts to -90..90, projection 0 spherical or 1 cylindrical. True, with the
    // outputs set, only when all five are present and every number is finite;
    // the outputs are untouched otherwise.
    virtual bool parseXMPPanoProperties(std::string xmp, double* minPan, double* maxPan, double* minTilt,
                                        double* maxTilt, int* projection);

    // ---- Accessors (no range checks unless stated).
    std::vector<PanoImage*>* getImages() { return &images_; }
    std::vector<PanoImage*>* getFullsizeImages() { return &fullsize_; }
    int imageCount() const { return int(images_.size()); }
    int fullsizeImageCount() const { return int(fullsize_.size()); }
    int thumbnailImageCount() const { return int(thumbnails_.size()); }
    int currentIndex() const { return currentIndex_; }
    void setCurrentIndex(int i) { currentIndex_ = i; }
    int getStatus() const { return status_; }
    void setStatus(int s) { status_ = s; }
    bool wasRenderedBefore() const { return renderedBefore_; }
    void setRenderedBefore(bool b) { renderedBefore_ = b; }
    bool alignChanged() const { return alignChanged_; }
    void setAlignChanged(bool b);
    bool IsSrcPano() const { return srcIsPano_; }
    // Field of view (degrees) and horizon (0..1) of an imported panorama.
    double srcPanoAngle() const { return importAngle_; }
    double srcPanoHorizon() const { return importHorizon_; }
    // The import dialog's own entries; unlike setSrcIsPano they leave the
    // 360-degree flag alone.
    void setSrcPanoAngle(double angle) { importAngle_ = angle; }
    void setSrcPanoHorizon(double horizon) { importHorizon_ = horizon; }
    void Enable16BitMode(bool on) { sixteenBit_ = on; }
    bool is16BitMode() const { return sixteenBit_; }
    int getPanoMode() const { return panoMode_; }
    // False without change when status > 2 or mode is outside 0..3.
    bool setPanoMode(int mode);
    int getTransformType() const;
    bool isModified() const { return modified_; }
    bool usesLegacyAligner() const { return legacyAligner_; }
    void setLegacyAligner(bool on) { legacyAligner_ = on; }
    void setModified(bool m) { modified_ = m; }
    // The project's path (a new project: the window's title).
    const std::wstring& name() const { return name_; }
    void setName(std::wstring name) { name_ = std::move(name); }
    // The output format last saved with; -1 before the first save.
    int saveFormatId() const { return saveFormatId_; }
    void setSaveFormatId(int id) { saveFormatId_ = id; }
    int id() const { return id_; }
    // Distinct for every document the process creates; never reused, unlike
    // its address.
    uint64_t serial() const { return serial_; }
    double previewScale() const { return previewScale_; }
    _panoconfig* config() { return &config_; }
    const _panoconfig* config() const { return &config_; }
    ColorManagement* colorManagement() { return cm_; }
    Hotspots* hotspots() { return hotspots_; }
    LayerImages* layers() { return layers_; }
    // Takes ownership of layers, deleting the current ones.
    void replaceLayers(LayerImages* layers);
    EditBackup* editBackup() { return editBackup_; }
    LocationInformation& location() { return location_; }
    const _exif_model_info& modelInfo() const { return modelInfo_; }
    double exifFocalLength() const { return exifFocal_; }
    double exifFocalLength35() const { return exifFocal35_; }
    int panoWidth() const { return panoWidth_; }
    int panoHeight() const { return panoHeight_; }
    int editMode() const { return editMode_; }
    _cornerstruct& cropCorners() { return crop_; }
    // The most pixels a render into memory may give (with the vertical
    // margins); a larger one is refused before any work, as not enough
    // memory. Larger results go to disk (Render2Disk).
    static constexpr long long kMemoryRenderPixels = 400'000'000;
    static long long memoryRenderPixelLimit() { return memoryRenderPixelLimit_; }
    // For harnesses that must keep each run short; 0 or less restores the default.
    static void setMemoryRenderPixelLimit(long long pixels);
    PanoImage* resultImage() { return result_; }
    double minTilt() const { return minTilt_; }
    double maxTilt() const { return maxTilt_; }
    // Tilt range of an imported panorama as the import dialog states it.
    void setMinMaxTilt(double lo, double hi)
    {
        minTilt_ = lo;
        maxTilt_ = hi;
    }
    std::vector<_TmpImgFile>* startedTmpFiles() { return &startedFiles_; }
    std::vector<_TmpImgFile>* alignedTmpFiles() { return &alignedFiles_; }
    bool isMultiRow() const { return panoMode_ == kPanoMultiRow; }
    int overlapCount() const { return int(overlaps_.size()); }
    // Overlap i (images i and i + 1); null outside the list or for an empty entry.
    Overlap* overlap(int i) { return i >= 0 && i < overlapCount() ? overlaps_[size_t(i)] : nullptr; }
    // The neighbour pairs' overlaps (entries may be null); read by the overlays.
    Overlap* overlapAt(int i) const { return i >= 0 && i < int(overlaps_.size()) ? overlaps_[size_t(i)] : nullptr; }

    // ---- Image list, order and selection.
    PanoImage* image(int i) { return images_[size_t(i)]; }
    PanoImage* thumbnail(int i) { return thumbnails_[size_t(i)]; }
    PanoImage* fullsizeImage(int i);
    void setSrcIsPano(bool isPano, double angle, double horizon);
    int count16BitImages() const;
    uint32_t getPixelCount() const;
    int proposeSaveFormatID(bool sixteenBit);
    void setSingleSelected(int index);
    void getSelected(std::vector<int>& out) const;
    int SelCount() const;
    int GetSelected(int n) const;
    bool MoveTo(int from, int to);
    bool InsertSelectedAt(int pos);
    void moveLeft();
    void moveRight();
    bool ReverseOrder(bool selectedOnly);
    void deleteAllMasks();

    // ---- Loading.
    void sortReplaceImages(std::vector<std::string>* paths);
    static PanoImage* createThumbnail(PanoImage* image);
    void showImageFormatError(const std::string& path);
    void setImageLoadProgressStatus(const std::string& path, bool analyse);
    static std::wstring ExtractFileNameW(const std::string& path);
    static std::string ExtractFileNameA(const std::string& path);

    // ---- Field of view, focal length, camera.
    bool CalcFovSrcPano();
    // The angle the aligned row covers at the focal length in use (as
    // CalcFOV reckons it, before the closing of a full turn), and that of its
    // widest photograph; 0 when there is no row.
    double rowAngle(double* widestPhotograph);
    // True, and said, when the row covers more than a full turn.
    bool coversMoreThanATurn(bool flat);
    void getMinMaxTilt(double* minTilt, double* maxTilt);
    void getMinMaxTiltSrcPano(double* minTilt, double* maxTilt);
    static double hfovFromFocalLength(double fl, double sw, double sh, BaseImage* img, int lensType);
    static double hfovToFocalLength(double hfov, double sw, double sh, BaseImage* img, int lensType);
    static double dfovFromFocalLength(double fl, double sw, double sh, BaseImage* img, int lensType);
    static double dfovToFocalLength(double dfov, double sw, double sh, BaseImage* img, int lensType);
    static bool getExifFocalLength(double& fl, double& fl35, PanoImage* img);
    void checkDigicam();
    bool checkForEqualFocalLengths();
    static void checkAndApplyColorProfile(BaseImage* img, bool takeAsInput, bool first, ColorManagement* cm);
    void checkAndApplyLocation(PanoImage* img);
    static double getAngle(_tpointd a, _tpointd b);

    // ---- Temporary files, swapping, reloading, resizing.
    _TmpImgFile fullsizeTmpFile(int i) { return fullsizeFiles_[size_t(i)]; }
    // The common start of this document's temporary file names.
    std::string tmpPrefix() const;
    static bool DelTmpFiles(std::vector<_TmpImgFile>* list);
    // The scratch files of resizing and of the one-image crop; both carry the
    // process id so that two running programs never share them.
    static std::string resizeTmpPath();
    static std::string cropTmpPath();
    bool ReloadOriginals();
    void convertTo32();
    void convertTo64();
    bool ResizeAll(double fx, double fy);
    bool ResizePanorama(int w, int h);
    bool backupHotspots();
    bool restoreHotspots();

    // ---- XMP panorama properties (packet layout in panorama_xmp.cpp).
    // Configures a one-image project as an imported panorama from the
    // properties stored in the image file at path (UTF-8). False when the file
    // carries none, the values are damaged or out of range, the document does
    // not hold exactly one image, or the recomputed tilt range differs from the
    // stored one by 2 degrees or more; the document is then left as it was.
    bool readAndApplyXMPProperties(std::string path);
    // Appends the blank-separated tokens of text; blanks inside double quotes
    // do not separate, and a token loses one double quote at each end.
    static void split_args(std::vector<std::string>* out, std::string text);

    // ---- Crop rectangle edges.
    // Moves one edge of the (possibly rotated) crop rectangle q by d working
    // pixels along its normal: edge 0 left, 1 right, 2 top, 3 bottom; the
    // other edges keep their lines. When the moved edge crosses its opposite,
    // the corners are swapped back into order: 1 left and right swapped, 2 top
    // and bottom swapped, else 0. A vertical top edge is first nudged by one
    // pixel (stored in q).
    static int MoveCropLine(double d, int edge, _cornerstruct* q);
    static double det(double a, double b, double c, double d) { return a * d - b * c; }

    // ---- Single-row stitch steps (panorama_stitch.cpp).
    // Saves the working images as the started temporary files; status 2.
    bool StartStitch();
    // Offsets to the left neighbour from the positions a project file gave
    // the images (untrimmed, in the widths the global alignment warped them to).
    void offsetsFromPositions();
    // Saves working image i as prefix + i + ".bmp" (32 bits with
    // transparency when keepTransparency) and appends its record; false when
    // an image is missing or a write failed (the loop goes on).
    bool TempSaveAll(const std::string& prefix, std::vector<_TmpImgFile>* list, bool keepTransparency);
    // Both halves of every overlap as prefix + i + "_l.bmp" / "_r.bmp".
    bool TempSaveAllOverlaps(const std::string& prefix, std::vector<_TmpImgFile>* list, bool keepTransparency);
    // Rewrites file index of list from image; false for a null image or a
    // failed write. index must lie inside the list.
    bool replaceTempFile(PanoImage* image, std::vector<_TmpImgFile>* list, int index, bool keepTransparency);
    bool CreateAllOverlaps();
    // Limits the overlap of pair i to about half an image; false when it
    // already is at most half.
    bool MaxOverlapCheck(int i);
    bool MaxOverlapCheck();
    bool DetailsNBlend(std::vector<char*>* tileRecords, std::vector<char*>* blendRanges);
    bool AlignDetailsAll(std::vector<char*>* tileRecords, std::vector<char*>* blendRanges);
    static bool AlignDetails(std::vector<PanoImage*>* images, std::vector<Overlap*>* overlaps, int i,
                             char* rawTiles, int* blendStart, int* blendEnd, _panoconfig* cfg);
    static void align_details_loop(int i, void* record);
    static void warp_loop(int i, void* record);
    bool WarpNBlendAll(bool unused);
    bool WarpNBlend(int i, bool flag);
    void DeleteAllOverlaps();
    std::vector<Overlap*>* getOverlaps() { return &overlaps_; }
    // The last Stitch, Render or Render2Disk ended by a cancel.
    bool wasCancelled() const { return cancelled_; }
    // The first temporary file that could not be written since the last
    // loadImages or Stitch began (a full or small temporary folder), as the
    // message the document reported for it: the file and the system's
    // reason. Empty when every write went through. Such a failure ends the
    // load (no further photograph is taken) and fails the stitch.
    const std::wstring& tempWriteFailure() const { return tempWriteFailure_; }

    // ---- Single-row crop (panorama_crop.cpp).
    bool CalcCrop360();
    // Turns the crop towards (x, y) by dragging corner code 4 top-left,
    // 5 bottom-left, 6 top-right, 7 bottom-right; at most 67.5 degrees.
    void RotateCropPts(int corner, int x, int y);
    static _tpointd rotatePoint(_tpointd p, _tpointd centre, double angle);
    // Crops image (and thumbnail) by corners through the one-image crop;
    // false when the crop failed.
    bool SingleCrop(PanoImage* image, PanoImage* thumbnail, _fixedcornerstruct* corners);
    static const double max_crop_angle; // one degree, radians

    // ---- Rendering (panorama_render.cpp).
    int RenderSingleRow(OxRenderer::_disk_pyramid_level* level, _mapping* mapping, int progressStart,
                        int progressEnd, bool wrap, int border, int unused, int mode, bool toResult);
    // Every layer of a run (renderLayerCount) through writer; true also when
    // there is no rendered result (nothing is written then).
    bool RenderToFiles(void (*writer)(_SimpleImage*, unsigned char*, int), bool out16);
    int lastRenderCode() const { return lastRenderCode_; }
    bool isRenderValid() const { return renderValid_; }
    int seamShift() const { return seamShift_; }
    void setSeamShift(int s) { seamShift_ = s; }
    const _mapping& renderMapping() const { return renderMapping_; }
    int renderBorder() const { return renderBorder_; }

    // ---- Restore points of the single-row workflow (panorama_restore.cpp).
    // Each moves the status back to its stage even when a reload failed;
    // false then tells that an image could not be reloaded (it is left
    // transparent). The pair forms open pair i (images i and i + 1).
    bool RestoreLAligned();
    bool RestoreLAligned(int index);
    bool RestoreBlended(bool keepStatus);
    bool RestoreBlended(int index);

    // ---- Edit history replay and rotation (panorama_history.cpp).
    // Replays history on image; scale = working size / size of image (1.0 for
    // a working image). Turns, free rotations, crops, resizes and mirrors are
    // replayed, effect records and unknown types skipped.
    void applyHistory(PanoImage* image, std::vector<char*>* history, double scale);
    // Quarter turn (90, 180, 270 degrees) of the selected or all working
    // images before a stitch; only the turned images lose their masks.
    bool Rotate(int degrees, bool onlySelected);
    // Progress of a turn of several images: total and offset in percent.
    static int rot_all;
    static int rot_pos;
    static void rot_progress(int done, int total);

    // ---- Disk render support (panorama_render_support.cpp).
    // Line procedures over a DiskStreamImage passed as void*.
    static unsigned char* getLineDSImage(void* img, int y);
    static void unlockLineDS(void* img, int y);
    // Rows first .. first + rows - 1 of a rendered level as 4-channel pixels,
    // rotated right by shift columns; into target (allocated at its own size
    // when it holds no pixels) or a new n x rows image. Null without a level
    // or when the target's pixel size does not match sixteen.
    static PanoImage* DiskLevelToPanoImage(OxRenderer::_disk_pyramid_level* level, bool sixteen, int first,
                                           int rows, PanoImage* target, int shift, bool opaque);
    static void expprocfunc_sr(int done, int total);
    static void details_prog(int done, int total);
    // Free bytes of the volume holding path; -1 when it cannot be examined.
    static int64_t freeSpaceOnDrive(const char* path);
    struct TempSpace {
        int needMB = 0;
        int freeMB = 0;
        bool enough = false;
    };
    // The megabyte arithmetic of checkTempDirSpace: blender bytes, working
    // image bytes P and free bytes (negative: none).
    static TempSpace tempSpaceFigures(long long blenderBytes, long long imageBytes, long long freeBytes);
    // Sum of width x height x bytes per pixel over the working images.
    long long workingImageBytes() const;
    // Temporary space a stitch needs against the free space of the
    // temporary folder; drive gets the folder's first character (upper-cased
    // letter). True when the free space exceeds the need.
    bool checkTempDirSpace(int* needMB, int* freeMB, int* drive);

    // ---- Single-row exposure tables (panorama_exposure.cpp).
    // Effective input and output levels and gamma of one image.
    void getSRExposureGamma(PanoImage* img, int& b1, int& w1, int& b2, int& w2, double& g) const;
    void UpdateImgLUTsOld();
    // The 16-bit table (65,536 entries) of working image index.
    void FillImgLUT_16(int index, unsigned short* lut) const;
    // The gamma after the brightness rule of the exposure tables.
    static double brightnessGamma(double g, double c);

    // ---- Single-row exposure correction (panorama_exposure.cpp).
    bool ExposureOld();
    bool Exposure();
    bool ExposureMatchOld();
    bool ExposureCorrectOld();
    bool ExposureCorrectSingle(int index);

protected:
    // Before a fresh single-row stitch: removes the images that share content
    // with none of the others and names them to the user. kRelatedOk to go
    // on (also when none was removed), kRelatedCancelled, kRelatedNone when
    // no two images overlap at all (nothing removed then, with a message).
    enum { kRelatedOk = 0, kRelatedCancelled = 1, kRelatedNone = 2 };
    // With keep, the features found are kept there for the focal estimate.
    // The removed images are handed over to leftOut instead of freed, so
    // that a stitch that does not succeed can put them back.
    struct LeftOutImage {
        int index;               // its place in the list before the removal
        PanoImage* image;
        PanoImage* fullsize;     // null when the list holds none
        _TmpImgFile fullsizeFile;
        PanoImage* thumbnail;    // null when the list holds none
    };
    int leaveOutUnrelatedImages(FeatureStore* keep, std::vector<LeftOutImage>& leftOut);
    // Puts left-out images back in their places, or frees them for good.
    void restoreLeftOutImages(std::vector<LeftOutImage>& leftOut);
    void dropLeftOutImages(std::vector<LeftOutImage>& leftOut);
    // Before a fresh document stitch: names the neighbours that do not
    // overlap side by side (a grid laid as one row), and the multi-row
    // project as the way for a grid. The row is stitched as it stands;
    // false only when cancelled.
    bool tellNeighboursApart();
    // The crop's output mapping, then the blend into level (toResult: for
    // the result image, else for a writer); a render result code.
    int renderCropLevel(OxRenderer::_disk_pyramid_level* level, bool toResult);
    // Draws the graphics layers at their output placement into a blended w x
    // h level (a transparency image beside the colour, or 16-bit colour with
    // its own). section and projection tell what the level shows; flatOnly
    // leaves 3D layers out; wrap draws a second copy of a flat layer across
    // the 360-degree seam. May throw std::bad_alloc.
    void drawLayers(OxRenderer::_disk_pyramid_level* level, _map_section section, int projection, int w, int h,
                    bool flatOnly, bool wrap);
    // Writes the full-size temporary file of image (JPEG byte copy or BMP)
    // under a fresh name that begins with stem; false (nothing left on disk)
    // when it cannot be written completely.
    bool writeFullsizeTmpFile(PanoImage* image, const std::string& stem, _TmpImgFile* out);
    PanoImage* makeWorkingCopy(PanoImage* image);
    void deleteImageAt(int index);
    // Restore helpers (panorama_restore.cpp).
    bool reloadStrip(bool rewarp);
    bool reloadPairHalves(int index, bool keepSize);
    bool cutOverlapsToHalf();
    bool warpAll();
    // Puts back the full lists kept aside by the crop-one-image mode; false
    // when none were kept.
    bool restoreCropOneLists();
    // Images the restores could not reload (left transparent); the edit-mode
    // changes tell the user when the count grew.
    int reloadFailures_ = 0;
    void reportReloadFailures(int before) const;

    int32_t status_ = 0;
    int32_t reserved0_ = 0;
    int32_t panoMode_ = 0;
    bool sixteenBit_ = false;
    bool srcIsPano_ = false;
    bool renderedBefore_ = false;
    bool alignChanged_ = false;
    double importAngle_ = 180.0;
    double importHorizon_ = 0.5;
    ColorManagement* cm_ = nullptr;
    LocationInformation location_;
    std::vector<PanoImage*> images_;
    std::vector<PanoImage*> fullsize_;
    std::vector<_TmpImgFile> fullsizeFiles_;
    std::vector<PanoImage*> thumbnails_;
    std::vector<PanoImage*> cropSavedImages_;
    std::vector<PanoImage*> cropSavedThumbs_;
    int32_t currentIndex_ = 0;
    double minTilt_ = 0.0;
    double maxTilt_ = 0.0;
    double previewScale_ = 1.0;
    _panoconfig config_;
    std::wstring name_;
    int32_t id_ = 0;
    uint64_t serial_ = 0;
    int32_t saveFormatId_ = -1;
    bool modified_ = false;
    bool legacyAligner_ = false;
    std::vector<_TmpImgFile> startedFiles_;
    std::vector<_TmpImgFile> alignedFiles_;
    _exif_model_info modelInfo_;
    double exifFocal_ = 0.0;
    double exifFocal35_ = 0.0;
    std::vector<Overlap*> overlaps_;
    Hotspots* hotspots_ = nullptr;
    Hotspots* hotspotBackup_ = nullptr;
    LayerImages* layers_ = nullptr; // owned
    EditBackup* editBackup_ = nullptr;
    int32_t editMode_ = 0;
    _cornerstruct crop_;
    bool renderValid_ = false;
    static long long memoryRenderPixelLimit_;
    PanoImage* result_ = nullptr;
    int32_t panoWidth_ = 0;
    int32_t panoHeight_ = 0;
    bool showBands_ = true;
    // Render state: the 360-degree seam shift (working pixels) and the
    // copies taken at the last result render and the last disk render.
    int32_t seamShift_ = 0;
    int32_t lastResultShift_ = 0;
    _cornerstruct lastResultCrop_;
    _cornerstruct lastDiskCrop_;
    int32_t lastDiskShift_ = 0;
    double lastDiskScale_ = 1.0;
    int32_t lastDiskDepth_ = 0;
    bool renderedCrop_ = false;
    _mapping renderMapping_;
    int32_t renderBorder_ = 0;
    int lastRenderCode_ = 0;
    bool cancelled_ = false;
    uint64_t tmpSerial_ = 0; // distinguishes replacement names of one image object
    std::wstring tempWriteFailure_;
    // Keeps the first failed temporary write (error: the errno of the write).
    void noteTempWriteFailure(const std::string& path, int error);
};

// Formats its arguments (at most 2047 characters) for the debug sink of the
// host (slot 32).
void debug_message(const char* format, ...);

} // namespace orx
