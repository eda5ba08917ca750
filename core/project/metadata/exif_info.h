#pragma once
// EXIF data of one source photograph: the tags a format module reported (in
// the order of first insertion; number, name, value text and six raw words)
// and the raw EXIF block of the source file.
//
// Raw block layout: bytes 0-1 hold the block's length L (big-endian, counted
// from the block's start), bytes 2-7 are not examined, the TIFF header starts
// at byte 8 and every TIFF offset counts from there. The block is allocated
// with palloc by whoever fills it and released with pfree by the container.
//
// Getters return bool and fill caller-provided outputs; a missing tag is no
// error. Make/model and the two focal lengths are cached at their first
// lookup and never invalidated: later tag changes do not alter the answers.
// GUI thread only.

#include "core/image/alloc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orx {

struct _exif_tag_info {
    int id = 0;
    std::string name;  // display name as the loader gives it
    std::string value; // value as text, formatted by the loader
    // Numeric form: a rational takes two words (numerator, denominator), up to
    // three rationals; an integer sits in raw[0]; a one-letter reference tag
    // keeps its letter and a zero byte at the start of raw[0].
    unsigned raw[6] = {};
};

class ExifInfo {
public:
    // Tag numbers used by the system.
    static constexpr int kTagGpsLatitudeRef = 1;
    static constexpr int kTagGpsLatitude = 2;
    static constexpr int kTagGpsLongitudeRef = 3;
    static constexpr int kTagGpsLongitude = 4;
    static constexpr int kTagGpsAltitudeRef = 5;
    static constexpr int kTagGpsAltitude = 6;
    static constexpr int kTagGpsImgDirectionRef = 16;
    static constexpr int kTagGpsImgDirection = 17;
    static constexpr int kTagMake = 271;
    static constexpr int kTagModel = 272;
    static constexpr int kTagOrientation = 274;
    static constexpr int kTagSoftware = 305;
    static constexpr int kTagExposureTime = 33434;
    static constexpr int kTagFNumber = 33437;
    static constexpr int kTagISOSpeedRatings = 34855;
    static constexpr int kTagDateTimeOriginal = 36867;
    static constexpr int kTagFocalLength = 37386;
    static constexpr int kTagFocalLength35 = 41989;

    // The program's name as written into the Software tag of saved images.
    static constexpr const char* kSoftwareName = "Orravix 2.6.7";
    static constexpr const char* kSoftwareShortName = "Orvix 2";

    ExifInfo() = default;
    // Deep copy: the tags, the caches and a new copy of the raw block.
    ExifInfo(const ExifInfo& o);
    ExifInfo& operator=(const ExifInfo& o);
    virtual ~ExifInfo();

    // Releases the raw block; the tag list stays.
    void freeExifDataBlob();

    // Replaces value text and raw words of the tag with this id (its name and
    // place stay) or appends a new tag. raw: six words or null (zeros).
    void addExifTag(int id, const char* name, const char* value, const unsigned* raw);
    // Removes the first tag with this id; false when there is none.
    bool removeExifTag(int id);

    // Value text (with its zero) into buffer and the six raw words into raw
    // (may be null). Tag 305 always answers the program's name and leaves raw
    // alone. False for a null buffer, length <= 0, a missing tag or a text
    // that does not fit (length >= buffer length).
    bool getExifTag(int id, char* buffer, int length, unsigned* raw) const;

    bool getExifMakeModel(std::string* make, std::string* model) const;
    bool getFocalLength(double* focal) const;
    bool get35mmFilmFocalLength(double* focal) const;
    bool getCreationDate(std::string& date) const;
    bool getOrientation(int* orientation) const;
    bool getfNumber(double& value, std::string& text) const;
    bool getISO(double& value, std::string& text) const;
    bool getExposureTime(double& seconds, std::string& text) const;

    // GPS readings: three rationals (six words) and a two-byte reference.
    bool getLatitude(unsigned* rationals, char* ref) const;
    bool getLongitude(unsigned* rationals, char* ref) const;
    // One rational (two words); ref 0 above, 1 below sea level.
    bool getAltitude(unsigned* rational, unsigned char* ref) const;
    bool getDirection(unsigned* rational) const;

    // Rewrites the Software entry inside the raw block in place before a save.
    void adjustSoftwareName();
    // The worker: tiff is the TIFF header inside a block of blockLength bytes
    // counted from the block's start (tiff = block + 8). Every read and the
    // write stay inside the block; a damaged or looping structure is left
    // unchanged. True when the entry was rewritten.
    static bool adjust_software_name(unsigned char* tiff, unsigned blockLength, const char* shortName,
                                     const char* longName);

    // Number of tags (the format record's count-of-tags answer).
    int tagCount() const { return int(tagList.size()); }
    // Length of the raw block from its first two bytes; 0 without one.
    int rawBlockLength() const { return rawBlock ? (rawBlock[0] << 8 | rawBlock[1]) : 0; }
    // No tag and no raw block.
    bool empty() const { return tagList.empty() && !rawBlock; }

    std::vector<_exif_tag_info> tagList;
    unsigned char* rawBlock = nullptr; // palloc'ed, owned

private:
    const _exif_tag_info* find(int id) const;

    mutable bool makeLooked_ = false, makeValid_ = false;
    mutable std::string make_, model_;
    mutable bool focalLooked_ = false, focalValid_ = false;
    mutable double focal_ = 0.0;
    mutable bool focal35Looked_ = false, focal35Valid_ = false;
    mutable double focal35_ = 0.0;
};

// Zero-fills fieldLength bytes at data + offset and copies at most
// fieldLength - 1 characters of text there; fields shorter than 5 bytes are
// left alone. The caller guarantees the field lies inside data.
void write_ascii(const char* text, int fieldLength, int offset, unsigned char* data, bool);

} // namespace orx
