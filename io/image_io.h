#pragma once
// ImageIO: the one registry of image formats over the format modules. It binds
// the modules from the folder "io" beside the program, gives every format an
// integer id (dense from 0, the formats module's first), fills the open and
// save filters, decides which formats may hold an output of a given size, and
// loads and saves through the shared format record. GUI thread only: the
// record, the EXIF pointer and the progress values are process-wide, so no two
// operations may overlap.

#include "io/format_record.h"
#include "io/image_io_host.h"

#include <QString>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class QWidget;

namespace orx {

class ExifInfo;
class PanoImage;
class PanoramaBase;

// Result of a load or information read; zeroed at the start of every read.
struct _PreviewStruct {
    int width;
    int height;
    int resX;        // 16.16 dots per inch
    int resY;
    int bitDepth;    // 64 or 0; a RAW format: 24 or 48
    int moduleValue1;
    int moduleValue2;
    int formatId;
    // Laid out like RawImageSettings; defaults set only by LoadImgRow.
    int raw16Bit;
    int rawCameraWB;
    int rawAutoWB;
    float rawBrightness;
    int rawColorProfile;
    int reserved[3];
};

// A line source: rows of 4 (8-bit) or 8 (16-bit) bytes a pixel, B, G, R, T.
struct _SimpleImage {
    int width;
    int height;
    int bytesPerPixel;
    void* context;
    unsigned char* (*getLine)(void* context, int row);
    void (*releaseLine)(void* context, int row);
};

// Where a load puts its pixels and the file's ICC profile: the line procedure's
// context and the image's ICC fields (the loader stores a palloc block there).
struct LoadTarget {
    void* context = nullptr;
    int* iccLength = nullptr;
    unsigned char** iccData = nullptr;
};

} // namespace orx

struct viewerIOStruct {
    int openIndex = 0;
    int saveIndex = -1;
    orx::FormatEntryProc entry = nullptr;
    std::string filter;
    // The module's optional IOSetWorkerThreads, told the pool's size before
    // every save (tellPoolSize).
    void (*setWorkers)(int count) = nullptr;
    void tellPoolSize() const;
};

class ImageIO {
public:
    // File names of the two modules inside the folder "io".
    static constexpr const char* kFormatsModule = "orxformats.so";
    static constexpr const char* kRawModule = "orxraw.so";

    ImageIO(orx::FileFilterTarget* saveDialog, orx::FileFilterTarget* openDialog, orx::ImageIOHost host);
    ~ImageIO();
    ImageIO(const ImageIO&) = delete;
    ImageIO& operator=(const ImageIO&) = delete;

    // Binds one module and registers its formats with ids from firstId; answers
    // how many it registered (0 when it cannot be loaded or lacks "IOEntry").
    int AddFormat(int firstId, const std::wstring& modulePath);

    int formatCount() const { return count_; }
    int tiffId = -1;
    int jpegId = -1;
    int psdId = -1;
    int psbId = -1;
    int bigTiffId = -1;

    // Modules that could not be loaded and required formats that are missing,
    // each with its reason, in the order met.
    const std::vector<std::wstring>& problems() const { return problems_; }
    // False when a required format is missing; missingFormats() then names
    // them and the module folder. The registry itself never ends the process.
    bool ready() const { return missingFormats_.empty(); }
    const std::wstring& missingFormats() const { return missingFormats_; }
    // The text of the last failed save (also handed to the host's error end,
    // which has then told the user); empty until a save fails or after
    // clearLastError.
    const std::wstring& lastError() const { return lastError_; }
    void clearLastError() { lastError_.clear(); }

    // How the last load or header read through the loaders ended: read; no
    // loader knew the file; a loader knew its format but could not read it
    // (damaged or cut short); or the header named more pixels than the loader
    // decodes (width and height then hold that size).
    enum class LoadOutcome { Read, NotRecognised, Damaged, TooLarge };
    struct LoadReport {
        LoadOutcome outcome = LoadOutcome::NotRecognised;
        int width = 0;
        int height = 0;
    };
    const LoadReport& lastLoad() const { return lastLoad_; }

    // Loading.
    bool LoadImgRow(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width, int height,
                    bool deliver, orx::_PreviewStruct* preview, int batchPos, int batchSize,
                    orx::ExifTagStore* exif, bool sixteenBit, const orx::RawImageSettings* raw);
    bool PreviewInfo(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width, int height,
                     bool deliver, orx::_PreviewStruct* preview, orx::ExifTagStore* exif);
    bool tryPreview(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width, int height,
                    bool deliver, int formatId, bool sixteenBit, const orx::RawImageSettings* raw);
    bool MetaDataInfo(const char* file, orx::_PreviewStruct* preview, orx::ExifTagStore* exif);
    // The image forms: the line procedure's context is the target image (for
    // instance io_panoimg_line, which stores into its rows), the file's ICC
    // profile replaces the target's and its EXIF tags and raw block go to exif.
    bool LoadImgRow(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                    bool deliver, orx::_PreviewStruct* preview, int batchPos, int batchSize, orx::ExifInfo* exif,
                    bool sixteenBit, const orx::RawImageSettings* raw);
    bool PreviewInfo(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                     bool deliver, orx::_PreviewStruct* preview, orx::ExifInfo* exif);
    bool tryPreview(const char* file, orx::FormatLineProc line, orx::PanoImage* target, int width, int height,
                    bool deliver, int formatId, bool sixteenBit, const orx::RawImageSettings* raw);
    // Without target and container (a bare null would fit both forms).
    bool LoadImgRow(const char* file, orx::FormatLineProc line, std::nullptr_t, int width, int height, bool deliver,
                    orx::_PreviewStruct* preview, int batchPos, int batchSize, std::nullptr_t, bool sixteenBit,
                    const orx::RawImageSettings* raw)
    {
        return LoadImgRow(file, line, static_cast<orx::LoadTarget*>(nullptr), width, height, deliver, preview,
                          batchPos, batchSize, static_cast<orx::ExifTagStore*>(nullptr), sixteenBit, raw);
    }
    bool PreviewInfo(const char* file, orx::FormatLineProc line, std::nullptr_t, int width, int height, bool deliver,
                     orx::_PreviewStruct* preview, std::nullptr_t)
    {
        return PreviewInfo(file, line, static_cast<orx::LoadTarget*>(nullptr), width, height, deliver, preview,
                           static_cast<orx::ExifTagStore*>(nullptr));
    }
    bool tryPreview(const char* file, orx::FormatLineProc line, std::nullptr_t, int width, int height, bool deliver,
                    int formatId, bool sixteenBit, const orx::RawImageSettings* raw)
    {
        return tryPreview(file, line, static_cast<orx::LoadTarget*>(nullptr), width, height, deliver, formatId,
                          sixteenBit, raw);
    }
    std::string readXMPData(const char* file);
    bool tryXMPRead(const char* file, int formatId, char* buffer, int size);

    // Saving from line sources.
    bool saveAsTIFF(orx::_SimpleImage* source, const char* file, unsigned char* icc, int iccLength);
    bool saveAsPSD(orx::_SimpleImage* source, const char* file, bool, orx::FormatLayerProc nextLayer,
                   unsigned char* icc, int iccLength);
    bool saveAsMultipleTIFF(int width, int height, bool sixteenBit, const char* file, bool,
                            orx::FormatLayerProc nextLayer, unsigned char* icc, int iccLength);
    // Saves a line source in any format (the line-source form of save).
    bool saveLines(orx::_SimpleImage* source, orx::ExifTagStore* exif, const char* file, int formatId,
                   const char* xmp, unsigned char* icc, int iccLength, double dpi = 72.0);
    // Saving a source image: its rows are the source lines, its resolution the
    // file's. save embeds the given profile (none for null bytes) and writes
    // the container's EXIF block and the XMP packet; saveAsJPEG converts every
    // line through the transform and embeds no profile; saveAsTIFF (image)
    // embeds the image's own profile. The image itself is left unchanged.
    bool save(orx::PanoImage* image, orx::ExifInfo* exif, const char* file, int formatId, const char* xmp,
              unsigned char* icc, int iccLength);
    bool saveAsJPEG(orx::PanoImage* image, const char* file, void* colorTransform);
    bool saveAsTIFF(orx::PanoImage* image, const char* file);
    // Renders the document straight into the format (the document's
    // Render2Disk calls the entry point with selector 4 when the file name is
    // not empty, then hands the render to viewer). Written only when the
    // render succeeded and, with a file name, the format reported success.
    // The document's entry-point and result parameters are untyped; it calls
    // the entry as an orx::FormatEntryProc with a uint64_t result slot.
    bool saveDiskRenderImgAndFlash(orx::PanoramaBase* document, orx::ExifInfo* exif, const std::wstring& file,
                                   int formatId, void (*viewer)(void*, int));
    unsigned char* writeJPG2Mem(unsigned char* pixels, int width, int height, int* size);
    void freeJPGMem(unsigned char* block);

    // Format queries.
    bool ShowOptions(int id, QWidget* parent);
    bool hasOptions(int id);
    bool isSaver(int id);
    bool isLoader(int id);
    std::string getFilter(int id);
    std::string getFileFormatName(int id);
    // A format module's name (or the description of its filter, which starts
    // with it) in the program's language; other texts come back unchanged.
    static QString displayName(const std::string& moduleText);
    bool Multilayer(int id);
    bool isRaw(int id);

    // Size rules and filters.
    bool isFormatQualified(int id, int width, int height, int pixelSize);
    bool checkForLimitedOutputFormats(int width, int height, int pixelSize);
    static void checkFileFormatLimits(int width, int height, int pixelSize, bool* bytesOver, bool* bytesOver2,
                                      bool* sideOver30000, bool* sideOver65500);
    void SetupSaveFilter(int width, int height, int pixelSize);
    void SetupSaveFilter(bool bytesOver, bool bytesOver2, bool sideOver30000, bool sideOver65500);
    int saveIndexToID(int position);
    int saveIndexToID(int width, int height, int pixelSize, int position);
    int saveIndex(int width, int height, int pixelSize, int id);
    // Image forms: the image's width, height and bytes per pixel (4 or 8).
    bool checkForLimitedOutputFormats(orx::PanoImage* image);
    void SetupSaveFilter(orx::PanoImage* image);
    int saveIndexToID(orx::PanoImage* image, int position);
    int saveIndex(orx::PanoImage* image, int id);
    // Document forms (library orx_io_document): the document's cropped output,
    // its height less twice the vertical margin, 3 or 6 bytes a pixel by the
    // 16-bit choice; saveIndex takes the document's own 16-bit setting.
    bool isFormatQualified(int id, orx::PanoramaBase* document, bool sixteenBit);
    bool checkForLimitedOutputFormats(orx::PanoramaBase* document, bool sixteenBit);
    void SetupSaveFilter(orx::PanoramaBase* document, bool sixteenBit);
    int saveIndexToID(orx::PanoramaBase* document, int position, bool sixteenBit);
    int saveIndex(orx::PanoramaBase* document, int id);
    // False when the folder of path is known to have less free space than the
    // document's uncompressed output needs; true when it cannot be told.
    bool checkForDriveCapacity(orx::PanoramaBase* document, const std::wstring& path);
    // The embedded thumbnail of a project file (library orx_io_document),
    // decoded by the JPEG format and copied centred into field, 280 x 56
    // four-byte pixels (B, G, R, T; pixels around the thumbnail are left as
    // they are). preview (may be null) is zeroed and gets the thumbnail's
    // width, height and the JPEG format id. False when the file has no
    // thumbnail or it does not decode to at most 280 x 56.
    bool ProjectPreview(const char* projectFile, uint32_t* field, orx::_PreviewStruct* preview);
    int loadIndexToID(int openPosition);
    int loadIndex(int id);
    bool checkForDriveCapacity(const std::wstring& path) { return true; }
    bool isFATDrive(const std::wstring& path) { return false; }

    const std::wstring& openFilter() const { return openFilter_; }
    const std::wstring& saveFilter() const { return saveFilter_; }

    // The shared record and the statics of the interface.
    static orx::_FormatRecord fRecord;
    static orx::ExifTagStore* Exif_Info;
    static int progress_count;
    static int progress_idx;

    // Record set-ups: save (no image: the line-source forms fill the rest) and load.
    void InitRecord(const char* file, const char* xmp, void* colorTransform);
    // Save set-up with a source image: size, depth, resolution, its rows as the
    // source lines and its profile fields, which stay untouched.
    void InitRecord(orx::PanoImage* image, const char* file, const char* xmp, void* colorTransform);
    void InitPreviewRecord(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width,
                           int height, bool deliver, QWidget* parent);

    // Procedures placed in the record.
    static void setProgress(int done, int total);
    static int NewImageProc();
    static void NewLayerProc(orx::_FormatLayerRecord* layer);
    static void NextLayerProc(orx::_FormatLayerRecord* layer);
    static int AddExifTagProc(int tag, char* name, char* text, unsigned* raw);
    static int GetExifTagProc(int tag, char* buffer, int length, unsigned* raw);
    static int NumExifTagsProc();
    static void CmsBGRALineProc(void* transform, unsigned char* line, int pixels);

private:
    orx::RawImageSettings rawSettings() const;
    void setRawFields(orx::_FormatRecord& r) const;
    bool qualifies(int id, bool bytesOver, bool sideOver30000, bool sideOver65500) const;
    int preferredLoader(const char* file);
    template <class Attempt> bool searchLoaders(const char* file, Attempt attempt);
    // Tries the loaders in search order; on success the id of the one that
    // read the file, else -1. Exceptions of a module count as failure.
    int previewThroughLoaders(const char* file, orx::FormatLineProc line, orx::LoadTarget* target, int width,
                              int height, bool deliver, bool sixteenBit, const orx::RawImageSettings* raw);
    // The plain header fields of the record after a successful read.
    void copyRecordToPreview(orx::_PreviewStruct* preview, int formatId) const;
    uint64_t call(int id, int selector, orx::_FormatRecord* record);
    // Tells the user and keeps the text when !written; with the target's
    // path, the text names the cause (the module's errno, a target that is
    // no regular file).
    bool finishSave(bool written, const char* file = nullptr);
    void requireFormat(const char* name, int* id);

    std::map<int, viewerIOStruct*> formats_;
    orx::FileFilterTarget* openDialog_;
    orx::FileFilterTarget* saveDialog_;
    int nextSaveIndex_ = 1;
    int nextOpenIndex_ = 2;
    int rememberedWidth_ = 0;
    int rememberedHeight_ = 0;
    int rememberedPixelSize_ = 0;
    int count_ = 0;
    orx::ImageIOHost host_;
    std::wstring openFilter_;
    std::wstring saveFilter_;
    std::vector<std::wstring> problems_;
    std::wstring missingFormats_;
    std::wstring lastError_;
    LoadReport lastLoad_;
    int lastCallErrno_ = 0;
};

// The source line procedure of an image save: the row pointer of the image
// (an orx::tbaseImageData), null outside it.
unsigned char* io_panoimg_line(void* image, int row);

// UTF-8 name of the current disk-render target.
extern std::string DiskImageOutputFilenameShort;

// The process-wide registry, created on the main window's first show.
extern ImageIO* Formats;

// Path helpers (UTF-8 at the file-system and module boundaries, wide in the UI).
std::wstring StringToWStringFile(const std::string& utf8);
std::string WStringToStringFile(const std::wstring& wide, bool = false);
std::wstring ExtractFilePath(const std::wstring& path);
std::wstring ExtractFileExt(const std::wstring& path);
std::wstring ChangeFileExt(const std::wstring& path, const std::wstring& newExtWithDot);
// The file of source image n of a document: the full-size image's for a
// multi-row document or one that keeps every full-size image, else the
// working image's; empty for an image the document does not have.
std::wstring GetImageFilePath(orx::PanoramaBase* document, int n);
