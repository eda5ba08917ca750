#pragma once
// Geotag of one panorama: position (latitude and longitude), altitude and
// viewing direction, each group with a "set" and a "modified" flag. Read from
// the first photograph's EXIF GPS tags, edited through text setters that
// accept several notations and map links, shown through text getters and
// hints, and written into the EXIF tags of a saved panorama.
//
// The data members keep their declared order: the project file stores them
// one after the other. Texts are 8-bit; the degree sign is the Latin-1 byte
// 0xB0. Copyable by assignment. GUI thread only.

#include <locale>
#include <string>

namespace orx {

class ExifInfo;

class LocationInformation {
public:
    // Host-name fragments (a service's name followed by a dot) by which the
    // three recognised web map services are told apart in a pasted link.
    // Service 1 carries "ll=", "/@", "q=" or "saddr=" followed by
    // "lat,lon"; service 2 "cp=" followed by "lat~lon"; service 3 "lat=" and
    // "lon=". Settings of the program; the defaults match no real host.
    struct MapServices {
        std::string service1 = "mapservice1.";
        std::string service2 = "mapservice2.";
        std::string service3 = "mapservice3.";
    };
    static MapServices& mapServices();

    LocationInformation();

    // Position, direction or altitude is set.
    bool valid() const { return positionSet || directionSet || altitudeSet; }
    bool modified() const { return positionModified || directionModified || altitudeModified; }

    // Writes the modified groups into the container's GPS tags (removing the
    // tags of a group that was cleared) and releases its raw block; nothing
    // at all unless a group was modified.
    void insertGPSData(ExifInfo* exif);
    // Takes every group the container holds; set, not modified.
    void extractGPSData(const ExifInfo* exif);

    // Text setters: false (nothing changed) for text no parser accepts; an
    // empty text clears the group. A map link given to either coordinate
    // setter sets both coordinates.
    bool setLatitude(std::string text);
    bool setLongitude(std::string text);
    bool setAltitude(std::string text);
    bool setDirection(std::string text);

    // Decimal texts in the locale; empty when the group is not set.
    std::string getLatitude() const;  // 8 decimals and the degree sign
    std::string getLongitude() const;
    std::string getAltitude() const;  // 2 decimals and " m"
    std::string getDirection() const; // 2 decimals and the degree sign
    // Degrees, minutes, seconds and the hemisphere, for display.
    std::string getLatitudeHint() const;
    std::string getLongitudeHint() const;
    // Translated compass name of the direction's sector (Latin-1).
    std::string getDirectionHint() const;

    // Recompute one group's EXIF rationals and references from its value.
    void updatePositionData();
    void updateAltitudeData();
    void updateDirectionData();

    // Parsers behind the setters.
    bool readLLAsSexagesimal(double& value, std::string text, bool useLocale, bool latitude) const;
    bool readLLAsDecimal(double& value, std::string text, bool useLocale) const;
    bool readLLAsUrl(double& lat, double& lon, std::string text) const;
    bool extractSeparatedLL(double& a, double& b, std::string text, char separator) const;

    // Direction as setDirection stores it: below 0 and above 360 folded into
    // 0..360 (rounded to whole degrees), 0 to 360 unchanged.
    static double normaliseDirection(double v);

    std::locale locale;      // number formatting: the environment's default
    double longitude = 0.0;  // degrees, west negative
    double latitude = 0.0;   // degrees, south negative
    double direction = 0.0;  // degrees clockwise from north
    double altitude = 0.0;   // metres, negative below sea level
    unsigned longitudeRational[6] = {0, 1, 0, 1, 0, 1}; // degrees, minutes, seconds
    unsigned latitudeRational[6] = {0, 1, 0, 1, 0, 1};
    char longitudeRef[2] = {'W', 0};
    char latitudeRef[2] = {'N', 0};
    bool positionSet = false, positionModified = false;
    unsigned directionRational[2] = {0, 1};
    bool directionSet = false, directionModified = false;
    unsigned altitudeRational[2] = {0, 1};
    unsigned char altitudeRef = 0; // 0 above, 1 below sea level
    bool altitudeSet = false, altitudeModified = false;

private:
    bool setCoordinate(std::string text, bool latitude);
    std::string hint(double value, bool latitude) const;
};

} // namespace orx
