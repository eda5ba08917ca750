#pragma once
// The project file: saving a document to one binary "oxp" file and loading it
// back, the probes the user interface calls without loading (is it a
// project, is it multi-row, its embedded thumbnail) and the path helpers that
// store image paths relative to the project on save and find the images
// again on load.
//
// Paths are UTF-8. Everything runs on the GUI thread; the statics below hand
// data to callbacks and are not guarded, so one save or load runs at a time.

#include "core/image/geometry.h"
#include "core/image/image_records.h"
#include "core/project/detail/project_body.h"
#include "core/project/pano_header.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace orx {

class PanoramaBase;
class PanoramaMultiRow;

// Size of the caller's buffers for a stored image name and a missing path.
inline constexpr int kProjectPathBufferSize = 1024;

// Limits of the embedded thumbnail: pixels and the JPEG block's byte length.
inline constexpr int kProjectThumbWidth = 280;
inline constexpr int kProjectThumbHeight = 56;
inline constexpr int kProjectThumbMaxBytes = 65535;

// Result codes of loadProject and of the layout readers.
enum : int {
    kLoadOk = 0,
    kLoadCannotOpen = 1,
    kLoadNotAProject = 2,
    kLoadImageMissing = 3,
    kLoadImagesFailed = 4,
    kLoadDamaged = 5,
    kLoadCancelled = 6,
    kLoadImageSizeChanged = 9,
};

class ProjectFile {
public:
    ProjectFile() = delete;

    // 1 on success, 0 on failure (null document, file not writable, an image
    // without its full-size image, a write error). On success the document is
    // marked as having a project file and as unmodified.
    static int saveProject(const char* path, PanoramaBase* doc);
    // The cause of the last failed saveProject as the system states it (for
    // instance "No space left on device"); empty when it is not known or the
    // last save succeeded.
    static const std::string& lastSaveError() { return lastSaveError_; }
    // One of the kLoad* codes. A multi-row file needs a PanoramaMultiRow
    // (isMultirow tells which to create); any other document gives code 5.
    // saveLevel (may be null) receives header byte 5.
    // missingPath (kProjectPathBufferSize bytes, may be null) receives the
    // missing image's path with code 3. altFolder (may be null or empty) is a
    // folder to look for images in that are not where the file says.
    static int loadProject(const char* path, PanoramaBase* doc, int* saveLevel, char* missingPath,
                           const char* altFolder);

    // The file opens, begins with the magic and its version is below 32.
    static bool isProject(const char* path);
    // The file opens, begins with the magic and has option bit B3 (any version).
    static bool isMultirow(const char* path);
    // The embedded JPEG thumbnail in a block from orx::palloc, which the caller
    // frees with orx::pfree; its byte length goes to *length. Null (length
    // untouched) when the file has none, is not a project or is cut short.
    static unsigned char* getProjectThumb(const char* path, int* length);
    // Writes the thumbnail block: int32 length, then that many JPEG bytes;
    // length 0 when the document has no size, nothing was rendered or the
    // JPEG could not be made (callback slots 17 and 18).
    static void embedThumbnail(std::ofstream* out, PanoramaBase* doc);
    // The thumbnail size of a W x H panorama (working pixels): at most 280 x 56,
    // aspect kept, no side 0. False when W or H is 0 or less.
    static bool thumbSize(int panoWidth, int panoHeight, int* w, int* h);

    // The header a writer starts from: magic, version 31, save level, options;
    // the image count (bytes 12..15) is the layout writer's.
    static pano_header makeHeader(PanoramaBase* doc);
    // 3 rendered, with hotspots or an edited result; 2 exposure corrected;
    // 1 projection block valid; else 0.
    static int saveLevelOf(PanoramaBase* doc);

    // The layout writers and readers, dispatched by pano mode and option bit
    // B3. The readers own the stream and delete it on every path.
    static int saveSingleRow(const char* path, PanoramaBase* doc, pano_header* header);
    static int saveMultiRow(const char* path, PanoramaMultiRow* doc, pano_header* header);
    static int loadSingleRow(std::ifstream* in, pano_header* header, PanoramaBase* doc, int* saveLevel,
                             char* missingPath, const char* altFolder);
    static int loadMultiRow(std::ifstream* in, const char* path, pano_header* header, PanoramaMultiRow* doc,
                            int* saveLevel, char* missingPath, const char* altFolder);

    // The name under which imagePath is stored in a project at projectPath:
    // the bare file name when the image lies in the project's own folder
    // (compared exactly: file names are case-sensitive here), else the whole
    // path. out holds kProjectPathBufferSize bytes; a name that does not fit
    // leaves out empty and answers false (the save must then fail).
    static bool getImgFileName(const char* projectPath, const char* imagePath, char* out);
    // Puts the current directory in front of every name without a "/".
    static void expandPath(std::vector<std::string>& names);
    // The path under which the file opens: as given (backslashes turned into
    // "/"), else in altFolder, else, when ask is set, in the folders the user
    // names through callback slot 31 (the one that works becomes
    // altImagePath). Empty when it is not found.
    static std::string checkExistence(std::string path, std::string altFolder, bool ask);
    // Frees every non-null element with free() and empties the list.
    static void clear_datavec(std::vector<char*>* list);
    // Row y of the thumbnail buffer while embedThumbnail runs; null outside it.
    static unsigned char* getThumbScanline(int y);

    // The thumbnail renderer: draws the document into w x h 32-bit pixels whose
    // rows come from getLine(user, y). Set once at start-up to the preview
    // renderer's renderThumb; while it is null embedThumbnail writes no
    // thumbnail (length 0).
    using ThumbRenderProc = void (*)(PanoramaBase* doc, _trect* rect, void* user,
                                     unsigned char* (*getLine)(void* user, int y), int w, int h, int bufferWidth,
                                     int bufferHeight);
    static ThumbRenderProc thumbRenderer;

    // The stitch a single-row load hands the stored alignment to (the
    // document's Stitch unless replaced): the 360-degree flag, whether the
    // closing image exists already, one tile block per overlap (int32 count,
    // then 24-byte tile records, clamped to the right image), one pair of
    // int32 blend start and end per overlap (null when none are stored) and
    // whether the new aligner runs. The lists are the reader's and live for
    // the call only.
    using StitchProc = bool (*)(PanoramaBase* doc, bool is360, bool fromProject, std::vector<char*>* tileRecords,
                                std::vector<char*>* blendRanges, bool newAligner);
    static StitchProc stitchRunner;
    // The checker the multi-row parser walks the matched pairs with.
    static detail::PairsWalker pairsWalker();

    // The thumbnail buffer while embedThumbnail runs (null otherwise).
    static int thumbwidth;
    static int thumbheight;
    static uint32_t* thumbdata;
    // The alternative image folder of the current load.
    static std::string altImagePath;
    static std::string lastSaveError_;
};

// Row y of a thumbnail buffer whose rows are thumb_width 4-byte pixels.
unsigned char* thumbLine(void* buffer, int y);
extern int thumb_width;

// What a reader collects before it calls the document's loadImages: stored
// names, stored pixel sizes (width, height) and RAW settings, one per image.
extern std::vector<std::string> s_names;
extern std::vector<tpoint> s_dimensions;
extern std::vector<RawImageSettings> s_raws;
// The n-th collected name or RAW settings; null when n is outside the list.
const char* imgFilenameProc(int n);
RawImageSettings* rawSettingsProc(int n);

// True when path names a file (not a folder) that opens for reading.
bool FileExists(const char* path);

} // namespace orx
