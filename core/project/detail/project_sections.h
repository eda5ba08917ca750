#pragma once
// What the single-row and multi-row layouts share: the settings section and
// the rendered panorama's history (writing, and applying a parsed body to a
// document), the GPS record, the whole-file read and the load's host calls.
// GUI thread only.

#include "core/project/detail/project_body.h"

#include <fstream>
#include <string>
#include <vector>

namespace orx {
class LocationInformation;
class PanoramaBase;
class PanoImage;
} // namespace orx

namespace orx::detail {

// The whole file behind in (positioned anywhere); false when it cannot be
// read or is larger than a project can be (2 GiB).
bool readWholeFile(std::ifstream* in, std::vector<char>* out);

// The GPS record of the layout. Values out of range (latitude beyond 90,
// longitude beyond 180, non-finite or huge altitude and direction) leave
// their group not set.
void gpsToRecord(const LocationInformation& loc, uint8_t* record);
void gpsFromRecord(const uint8_t* record, LocationInformation* loc);

// Section 1 (thumbnail included). The multi-row layout writes its legacy
// blocks as zeros.
void writeSettings(std::ofstream* out, PanoramaBase* doc, bool multiRow);
// The flag block of the document (byte 0 bits; all else zero).
void flagBlock(PanoramaBase* doc, uint8_t* block);
// Applies section 1 of a parsed body (both layouts).
void applySettings(PanoramaBase* doc, const ProjectBody& body);

// 5.2 of the document's rendered panorama (count 0 without one).
void writeResultHistory(std::ofstream* out, PanoramaBase* doc);
// Replays 5.2 on the rendered panorama. An effect that the effects module
// does not offer, or whose parameter length differs, is skipped with a
// message. The load's code: kLoadOk; kLoadCancelled when cancelled, also
// within a resize; kLoadImagesFailed, after a message of its own, when a
// resize fails (the temporary folder is full).
int replayResultHistory(PanoramaBase* doc, const ProjectBody& body);

// The host's cancel flag (callback slot 39).
bool loadCancelled();
// The pixel size of the file an image was read from.
tpoint filePixelSize(PanoImage* img);
// The pixel size in each file's header (read with its RAW settings, as the
// load reads it) against the stored size, before any file is decoded: false
// at the first that differs. A header that cannot be read is no difference.
bool headerSizesMatch(const std::vector<std::string>& names, const std::vector<tpoint>& sizes,
                      const std::vector<RawImageSettings>& raws);
// Stored names for the images of a document; false when one does not fit.
bool storedNames(const char* projectPath, std::vector<PanoImage*>& images, int n, std::vector<std::string>* out);

} // namespace orx::detail
