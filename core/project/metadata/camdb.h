#pragma once
// The camera database: for each camera model the names it writes into EXIF,
// its real focal-length range and its 35 mm equivalent range or crop factor.
// Kept in the text file "camdb.dat", once in the program folder (built in)
// and once in the per-user folder; one process-wide instance, Digicams.
//
// File format: 8-bit text, one camera a line ended by a line feed, every
// field followed by a TAB: make, model, EXIF make, EXIF model, focal minimum,
// focal maximum, 35 mm minimum, 35 mm maximum, crop factor, use-crop-factor
// flag (0 or 1), then one empty field. Numbers use the C notation whatever
// the process locale. Cameras are identified by EXIF make and model,
// compared exactly. GUI thread only.

#include <fstream>
#include <string>
#include <vector>

namespace orx {

struct _digicam {
    std::string make;      // display name of the maker
    std::string model;     // display name of the model
    std::string exifMake;  // EXIF tag 271
    std::string exifModel; // EXIF tag 272
    double focalMin = 0.0, focalMax = 0.0;     // the lens's real range, mm
    double focal35Min = 0.0, focal35Max = 0.0; // 35 mm equivalent range, mm
    double cropFactor = 0.0;
    bool useCropFactor = false; // the crop factor, not the 35 mm range, converts

    // Empty makes sort last; within one make, empty models sort last;
    // otherwise by make, then model (byte-wise).
    bool operator<(const _digicam& b) const;
    // Flag clear, equal 35 mm minimum and maximum.
    bool isFixedLens() const { return !useCropFactor && focal35Min == focal35Max; }
};

class CamDB {
public:
    CamDB() = default;
    // Reads the built-in file, then the user file; missing or damaged files
    // leave what was read before them.
    CamDB(const char* builtInPath, const char* userPath);
    ~CamDB() = default;

    // Appends the file's valid cameras not yet listed (the first entry of a
    // camera wins), then sorts and clears the lookup cache. 1 on a hard read
    // error (list neither sorted nor cache cleared), else 0; a file that
    // cannot be opened reads as empty.
    // Files above kMaxFileBytes are refused (1, nothing read); at most
    // kMaxLines lines are read. Linear in the lines read.
    int readDB(const char* path);
    static constexpr long long kMaxFileBytes = 16ll << 20;
    static constexpr int kMaxLines = 200000;
    // One line into camera; false at the end of the file (an unfinished last
    // line is dropped). Sets *invalid to 1 for an unusable line.
    bool readnextCam(std::ifstream* in, int* invalid, _digicam* camera);
    void sortDB();

    // Index of the first camera with this EXIF make and model; -1 when either
    // is empty or there is none.
    int getDigicam(std::string exifMake, std::string exifModel) const;
    // The first matching camera's display make and model.
    bool getMakeModel(std::string exifMake, std::string exifModel, std::string* make, std::string* model) const;
    // 35 mm equivalent of *focal (mm, 0 = unknown); for a fixed-lens camera
    // with *focal 0 also sets *focal to its focal length.
    bool get35mmFL(std::string exifMake, std::string exifModel, double* focal, double* focal35);

    // Validates and stores one camera (overwriting the one with the same EXIF
    // make and model), then sorts.
    bool setDigicam(_digicam* camera);
    std::vector<_digicam> getCopy() const { return cams; }
    // A new database with the source's paths and a copy of its list.
    static CamDB* copyCamDB(CamDB* source);
    // Writes the list to path + "2", then renames that file over path (an
    // atomic replacement). On any failure the new file is removed and path
    // stays as it was; false.
    bool saveDB(std::string path);
    // Replaces the list, sorts it and saves it to both paths.
    void setCams(std::vector<_digicam>* list);

    bool cacheValid = false;
    _digicam cache; // camera of the last successful get35mmFL
    std::vector<_digicam> cams;
    std::string builtInPath, userPath;
};

// The process-wide camera database; created at start-up, null before.
extern CamDB* Digicams;

} // namespace orx
