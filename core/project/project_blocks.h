#pragma once
// The blocks that both project layouts share: image masks, fisheye crop
// circles, graphics layers and hotspots. Each pair writes and reads its block
// at the stream position the layout gives.
//
// The writers report a failure through the stream's error state (a layer or
// bitmap path that does not fit its 1024-byte field fails the save). The
// readers set the stream's fail bit on damage: a short read, a count or
// length that runs past the end of the file, a negative length, a mask whose
// size is not positive or cannot be allocated. A layout reader that finds
// fail() set after a block reports the file as damaged (code 5); what was read
// before the damage stays in the document. GUI thread only.

#include "core/project/pano_header.h"

#include <cstddef>
#include <cstdint>
#include <fstream>

namespace orx {

class PanoramaBase;

// File sizes of the fixed records.
inline constexpr std::size_t kLayerRecordSize = 1128;
inline constexpr std::size_t kHotspotRecordSize = 4488;   // versions 13 and later
inline constexpr std::size_t kHotspotRecordSizeV4 = 1136; // versions up to 4
inline constexpr std::size_t kHotspotRecordSizeV12 = 1144; // versions 5 to 12
// A hotspot count above this is taken as no hotspots.
inline constexpr int32_t kMaxStoredHotspots = 1023;

// Masks, one entry per image for the first count images: int32 L (0: no
// enabled mask), then, when L > 0, int32 width, int32 height and L bytes of
// run-length code (orx::rleCompress) of the mask's rows. Reading enables the
// masks it restores, disables the others, and finally applies every enabled
// mask to its image's transparency.
void writeMasks(std::ofstream* out, PanoramaBase* doc, int count);
void readMasks(std::ifstream* in, PanoramaBase* doc, int count);

// Crop circles, three doubles per image (centre x, centre y, radius).
void writeFisheyeCrops(std::ofstream* out, PanoramaBase* doc, int count);
void readFisheyeCrops(std::ifstream* in, PanoramaBase* doc, int count);

// Graphics layers: int32 count, then one 1128-byte record per layer. Picture
// paths are stored relative to projectPath; on reading they are found again
// through ProjectFile::checkExistence with ProjectFile::altImagePath (the user
// may be asked). A layer whose picture is not found or does not load is dropped.
void saveLayerImages(std::ofstream* out, PanoramaBase* doc, const char* projectPath);
void loadLayerImages(std::ifstream* in, pano_header* header, PanoramaBase* doc);

// Hotspots: int32 count, then one record per hotspot (its size by the file's
// version), a free-form outline's points after its record. Records of types
// outside 0..13 are dropped; bitmaps (type 6) are found again like layer
// pictures and left out when missing, unreadable or larger than 512 x 512.
void saveHotspots(std::ofstream* out, PanoramaBase* doc, const char* projectPath);
void loadHotspots(std::ifstream* in, pano_header* header, PanoramaBase* doc);

} // namespace orx
