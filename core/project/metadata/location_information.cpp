/*
 * Converts a geotag between three forms: text typed or pasted by the user, numbers in degrees and
 * metres, and the rationals and reference letters of EXIF GPS tags. The setters run the text
 * through parsers and raise the group's modified flag; extractGPSData fills the same fields from a
 * container and lowers it. insertGPSData follows those flags, recomputes a group's rationals
 * through its update method and then adds or removes its tags. Getters and hints format the
 * numbers alone, so the rationals can lag behind them until an update method runs.
 */
#include "core/project/metadata/location_information.h"

#include "core/project/metadata/exif_info.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace orx {

namespace {

constexpr char kDegree = '\xB0';
// Largest value a 32-bit EXIF word can hold. Converting a larger double to unsigned is undefined
// in C++, so values are cut to this before the cast.
constexpr double kMaxWord = 4294967295.0;

std::locale environmentLocale()
{
    try {
        // The empty name asks for the environment's locale and throws when that names one the
        // system does not have. The classic locale then takes its place, so constructing a
        // LocationInformation does not fail for this reason.
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

// Degrees as three EXIF rationals: whole degrees, whole minutes, seconds in
// thousandths (truncated, not rounded).
void encodeDegrees(double value, unsigned* r)
{
    // The sign is dropped here; the caller keeps it as the hemisphere letter. Example: 10.2578125
    // gives 10 degrees, then 0.2578125 * 60 = 15.46875, so 15 minutes, then 0.46875 * 60 * 1000 =
    // 28125, stored as 28125/1000 seconds.
    const double a = std::min(std::fabs(value), kMaxWord);
    const double degrees = std::floor(a);
    const double f = a - degrees;
    const double minutes = std::floor(60.0 * f);
    const double seconds = std::trunc((60.0 * f - minutes) * 60.0 * 1000.0);
    r[0] = unsigned(degrees);
    r[1] = 1;
    // The clamps keep rounding error in the products from yielding 60 minutes, 60 seconds or a
    // negative number, which must not reach the unsigned cast.
    r[2] = unsigned(std::clamp(minutes, 0.0, 59.0));
    r[3] = 1;
    r[4] = unsigned(std::clamp(seconds, 0.0, 59999.0));
    r[5] = 1000;
}

// Repairs the caller's array in place: a zero denominator becomes 1 before the division. The
// result is a magnitude without sign. 10/1, 15/1, 28125/1000 gives 10 + 0.25 + 0.0078125 =
// 10.2578125.
double decodeDegrees(unsigned* r)
{
    for (int i = 1; i < 6; i += 2)
        if (r[i] == 0)
            r[i] = 1;
    return double(r[0]) / r[1] + double(r[2]) / r[3] / 60.0 + double(r[4]) / r[5] / 3600.0;
}

std::string fixed(const std::locale& loc, double v, int decimals)
{
    std::ostringstream s;
    // The locale decides the decimal sign and may also group the digits. The setters read with the
    // same locale, so they understand what the getters print.
    s.imbue(loc);
    s.setf(std::ios::fixed, std::ios::floatfield);
    s.precision(decimals);
    s << v;
    return s.str();
}

// One number from the start of text, in the given locale or the stream's default.
template <class T>
bool readNumber(const std::string& text, const std::locale* loc, T& out)
{
    std::istringstream s(text);
    if (loc)
        s.imbue(*loc);
    T v{};
    // Text after the number is ignored, so a getter's degree sign or " m" does no harm when its
    // text is fed back to a setter. out is written only on success; a number too large for T
    // counts as a failure.
    if (!(s >> v) || !std::isfinite(double(v)))
        return false;
    out = v;
    return true;
}

} // namespace

LocationInformation::MapServices& LocationInformation::mapServices()
{
    // One instance for the whole program, returned by reference: changing a fragment affects the
    // links parsed from then on by every LocationInformation.
    static MapServices services;
    return services;
}

LocationInformation::LocationInformation() : locale(environmentLocale()) {}

double LocationInformation::normaliseDirection(double v)
{
    if (v < 0.0) {
        // Adding or subtracting one half before truncating rounds to the nearest whole degree.
        // fmod keeps the sign of its first operand, hence the 360 added below: -0.6 becomes -1,
        // then 359. In the other branch 400.5 becomes 401, then 41.
        v = std::fmod(std::trunc(v - 0.5), 360.0);
        if (v < 0.0)
            v += 360.0;
    } else if (v > 360.0) {
        v = std::fmod(std::trunc(v + 0.5), 360.0);
    }
    return v;
}

void LocationInformation::updatePositionData()
{
    // An unset or non-finite position leaves the previous rationals and letters as they were.
    if (!positionSet || !std::isfinite(latitude) || !std::isfinite(longitude))
        return;
    encodeDegrees(latitude, latitudeRational);
    encodeDegrees(longitude, longitudeRational);
    // The letters carry the sign that encodeDegrees drops. Zero counts as north and as east.
    latitudeRef[0] = latitude >= 0.0 ? 'N' : 'S';
    latitudeRef[1] = 0;
    longitudeRef[0] = longitude >= 0.0 ? 'E' : 'W';
    longitudeRef[1] = 0;
}

void LocationInformation::updateAltitudeData()
{
    if (!altitudeSet || !std::isfinite(altitude))
        return;
    // The numerator is unsigned, so the sign goes into the reference: -12.34 metres becomes
    // reference 1 and 1234/100.
    altitudeRef = altitude < 0.0 ? 1 : 0;
    // Clamped: a numerator beyond 32 bits has no EXIF form.
    altitudeRational[0] = unsigned(std::min(std::trunc(std::fabs(altitude) * 100.0 + 0.5), kMaxWord));
    altitudeRational[1] = 100;
}

void LocationInformation::updateDirectionData()
{
    if (!directionSet || !std::isfinite(direction))
        return;
    const double d = normaliseDirection(direction);
    // The remainder folds a full turn onto north: 360 gives 36000, stored as 0, and so does
    // 359.999 after rounding. 90.25 is stored as 9025/100.
    directionRational[0] = unsigned(std::trunc(d * 100.0 + 0.5)) % 36000u;
    directionRational[1] = 100;
}

void LocationInformation::insertGPSData(ExifInfo* exif)
{
    if (!exif || !modified())
        return;
    exif->freeExifDataBlob();
    // One scratch area for the raw words of the reference tags and the
    // single rationals, zeroed once.
    unsigned scratch[6] = {};
    // Repeats the removal until the container reports nothing left to remove, so that several tags
    // with the same id all go.
    auto removeAll = [&](int id) {
        while (exif->removeExifTag(id)) {
        }
    };
    if (positionModified) {
        // A modified group that is unset or not finite takes the other branch, where its tags are
        // removed. The modified flags are not lowered here, so a second call writes or removes the
        // same groups again.
        if (positionSet && std::isfinite(latitude) && std::isfinite(longitude)) {
            updatePositionData();
            std::memcpy(scratch, latitudeRef, 2);
            exif->addExifTag(ExifInfo::kTagGpsLatitudeRef, "North or South Latitude", latitudeRef, scratch);
            exif->addExifTag(ExifInfo::kTagGpsLatitude, "Latitude", "", latitudeRational);
            std::memcpy(scratch, longitudeRef, 2);
            exif->addExifTag(ExifInfo::kTagGpsLongitudeRef, "East or West Longitude", longitudeRef, scratch);
            exif->addExifTag(ExifInfo::kTagGpsLongitude, "Longitude", "", longitudeRational);
        } else {
            for (int id : {ExifInfo::kTagGpsLatitudeRef, ExifInfo::kTagGpsLatitude, ExifInfo::kTagGpsLongitudeRef,
                           ExifInfo::kTagGpsLongitude})
                removeAll(id);
        }
    }
    if (altitudeModified) {
        if (altitudeSet && std::isfinite(altitude)) {
            updateAltitudeData();
            scratch[0] = altitudeRef;
            exif->addExifTag(ExifInfo::kTagGpsAltitudeRef, "Altitude reference", "", scratch);
            scratch[0] = altitudeRational[0];
            scratch[1] = altitudeRational[1];
            exif->addExifTag(ExifInfo::kTagGpsAltitude, "Altitude", "", scratch);
        } else {
            removeAll(ExifInfo::kTagGpsAltitudeRef);
            removeAll(ExifInfo::kTagGpsAltitude);
        }
    }
    if (directionModified) {
        if (directionSet && std::isfinite(direction)) {
            updateDirectionData();
            std::memcpy(scratch, "T", 2);
            exif->addExifTag(ExifInfo::kTagGpsImgDirectionRef, "Reference for direction of image", "T", scratch);
            scratch[0] = directionRational[0];
            scratch[1] = directionRational[1];
            exif->addExifTag(ExifInfo::kTagGpsImgDirection, "Direction of image", "", scratch);
        } else {
            removeAll(ExifInfo::kTagGpsImgDirectionRef);
            removeAll(ExifInfo::kTagGpsImgDirection);
        }
    }
}

void LocationInformation::extractGPSData(const ExifInfo* exif)
{
    if (!exif)
        return;
    // Shared by all four reads. Six words are needed for a coordinate; altitude and direction use
    // the first two.
    unsigned r[6];
    char ref[2];
    // Coordinates outside the globe (damaged or hostile tags) are not taken.
    if (exif->getLatitude(r, ref) && std::fabs(decodeDegrees(r)) <= 90.0) {
        // The range test has already run decodeDegrees on r, so the words copied here have no zero
        // denominators. A coordinate that fails the test leaves the stored one untouched.
        std::memcpy(latitudeRational, r, sizeof r);
        std::memcpy(latitudeRef, ref, 2);
        latitude = decodeDegrees(latitudeRational);
        if (ref[0] == 'S')
            latitude = -latitude;
        positionSet = true;
        positionModified = false;
    }
    if (exif->getLongitude(r, ref) && std::fabs(decodeDegrees(r)) <= 180.0) {
        std::memcpy(longitudeRational, r, sizeof r);
        std::memcpy(longitudeRef, ref, 2);
        longitude = decodeDegrees(longitudeRational);
        if (ref[0] == 'W')
            longitude = -longitude;
        positionSet = true;
        positionModified = false;
    }
    unsigned char aref = 0;
    if (exif->getAltitude(r, &aref)) {
        if (r[1] == 0)
            r[1] = 1;
        altitudeRational[0] = r[0];
        altitudeRational[1] = r[1];
        altitudeRef = aref;
        altitude = double(r[0]) / r[1];
        // The rational holds only the magnitude; a nonzero reference makes the altitude negative.
        if (aref != 0)
            altitude = -altitude;
        altitudeSet = true;
        altitudeModified = false;
    }
    if (exif->getDirection(r)) {
        if (r[1] == 0)
            r[1] = 1;
        directionRational[0] = r[0];
        directionRational[1] = r[1];
        // Only the number is folded. The rational keeps the container's value, so 40050/100 stays
        // as it is while direction becomes 41.
        direction = normaliseDirection(double(r[0]) / r[1]);
        directionSet = true;
        directionModified = false;
    }
}

// Blanks out the hemisphere letter, degree sign and quote marks, then reads up to three numbers
// from what remains. 48°30'36" N gives 48 + 30/60 + 36/3600 = 48.51, and S instead of N gives
// -48.51. Only the capital letters of the requested axis count. value is written only on success.
bool LocationInformation::readLLAsSexagesimal(double& value, std::string text, bool useLocale, bool latitude) const
{
    const char positive = latitude ? 'N' : 'E', negative = latitude ? 'S' : 'W';
    char hemisphere = 0;
    int marks = 0;
    bool degreesSeen = false;
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (c == positive || c == negative) {
            hemisphere = c;
            clean += ' ';
        } else if (c == kDegree) {
            degreesSeen = true;
            clean += ' ';
        } else if (c == '"' || c == '\'') {
            if (!degreesSeen)
                return false;
            // A minute mark counts 1 and a second mark 2, so the sum tells which parts are
            // present: 0 for none, 1 for minutes, 3 for minutes and seconds.
            marks += c == '"' ? 2 : 1;
            clean += ' ';
        } else {
            clean += c;
        }
    }
    // Without a hemisphere letter the text is left to the decimal parser. A sum of 2 means seconds
    // without minutes, which is refused.
    if (!hemisphere || marks == 2 || marks > 3)
        return false;
    std::istringstream s(clean);
    if (useLocale)
        s.imbue(locale);
    double degrees = 0.0, minutes = 0.0, seconds = 0.0;
    if (!(s >> degrees))
        return false;
    if (marks == 3) {
        if (!(s >> minutes >> seconds))
            return false;
    } else if (marks == 1) {
        if (!(s >> minutes))
            return false;
    } else if (!(s >> minutes)) {
        minutes = 0.0;
    } else if (!(s >> seconds)) {
        seconds = 0.0;
    }
    const double v = degrees + minutes / 60.0 + seconds / 3600.0;
    if (!std::isfinite(v))
        return false;
    value = hemisphere == negative ? -v : v;
    return true;
}

bool LocationInformation::readLLAsDecimal(double& value, std::string text, bool useLocale) const
{
    return readNumber(text, useLocale ? &locale : nullptr, value);
}

bool LocationInformation::extractSeparatedLL(double& a, double& b, std::string text, char separator) const
{
    std::istringstream s(text);
    double x, y;
    char c;
    // Reads number, separator, number, and ignores whatever follows, such as further link
    // parameters. The stream's default locale is used here, not the member, because links do not
    // follow the user's number format.
    if (!(s >> x >> c >> y) || c != separator || !std::isfinite(x) || !std::isfinite(y))
        return false;
    a = x;
    b = y;
    return true;
}

bool LocationInformation::readLLAsUrl(double& lat, double& lon, std::string text) const
{
    const MapServices& m = mapServices();
    // An empty fragment would be found in every text, so it must not count as a match; emptying it
    // switches that service off.
    auto has = [&](const std::string& f) { return !f.empty() && text.find(f) != std::string::npos; };
    // Keys are tried in this order and the first one present decides. If no valid pair follows it,
    // the link is refused without trying the next key.
    if (has(m.service1))
        for (const char* key : {"ll=", "/@", "q=", "saddr="}) {
            const size_t at = text.find(key);
            if (at != std::string::npos)
                return extractSeparatedLL(lat, lon, text.substr(at + std::strlen(key)), ',');
        }
    if (has(m.service2)) {
        const size_t at = text.find("cp=");
        if (at != std::string::npos)
            return extractSeparatedLL(lat, lon, text.substr(at + 3), '~');
    }
    if (has(m.service3)) {
        const size_t a = text.find("lat="), b = text.find("lon=");
        double x, y;
        // Each number ends at the next character that cannot belong to it, such as "&", so the two
        // parameters may come in either order.
        if (a == std::string::npos || b == std::string::npos || !readNumber(text.substr(a + 4), nullptr, x) ||
            !readNumber(text.substr(b + 4), nullptr, y))
            return false;
        lat = x;
        lon = y;
        return true;
    }
    return false;
}

bool LocationInformation::setCoordinate(std::string text, bool isLatitude)
{
    double& target = isLatitude ? latitude : longitude;
    if (text.empty()) {
        // Only the named coordinate returns to 0, but positionSet covers both, so the whole
        // position counts as cleared.
        target = 0.0;
        positionSet = false;
        positionModified = true;
        return true;
    }
    double v = 0.0;
    // The hemisphere forms must come first: the decimal parser stops after the first number and
    // would read 48°30'36" N as 48. The locale comes before the stream's default so that, with a
    // decimal comma, "48,5" is 48.5 and not 48.
    if (readLLAsSexagesimal(v, text, true, isLatitude) || readLLAsSexagesimal(v, text, false, isLatitude) ||
        readLLAsDecimal(v, text, true) || readLLAsDecimal(v, text, false)) {
        target = v;
    } else {
        double lat, lon;
        // An ordinary link starts with letters, so the number parsers above fail on it and it
        // arrives here. Both members are assigned only after the whole link was parsed.
        if (!readLLAsUrl(lat, lon, text))
            return false;
        latitude = lat;
        longitude = lon;
    }
    positionSet = true;
    positionModified = true;
    return true;
}

bool LocationInformation::setLatitude(std::string text)
{
    return setCoordinate(std::move(text), true);
}

bool LocationInformation::setLongitude(std::string text)
{
    return setCoordinate(std::move(text), false);
}

bool LocationInformation::setAltitude(std::string text)
{
    if (text.empty()) {
        altitude = 0.0;
        altitudeSet = false;
        altitudeModified = true;
        return true;
    }
    // Read as float, so text beyond the range of float is refused although the member is a double.
    float v;
    if (!readNumber(text, &locale, v))
        return false;
    altitude = v;
    altitudeSet = true;
    altitudeModified = true;
    return true;
}

bool LocationInformation::setDirection(std::string text)
{
    if (text.empty()) {
        direction = 0.0;
        directionSet = false;
        directionModified = true;
        return true;
    }
    float v;
    if (!readNumber(text, &locale, v))
        return false;
    // Folded before storing, so getDirection shows the folded value: typing 400.5 shows 41.
    direction = normaliseDirection(v);
    directionSet = true;
    directionModified = true;
    return true;
}

std::string LocationInformation::getLatitude() const
{
    // Setters accept this text again: with no hemisphere letter it goes to the decimal parser,
    // which stops at the degree sign.
    return positionSet ? fixed(locale, latitude, 8) + kDegree : std::string();
}

std::string LocationInformation::getLongitude() const
{
    return positionSet ? fixed(locale, longitude, 8) + kDegree : std::string();
}

std::string LocationInformation::getAltitude() const
{
    return altitudeSet ? fixed(locale, altitude, 2) + " m" : std::string();
}

std::string LocationInformation::getDirection() const
{
    return directionSet ? fixed(locale, direction, 2) + kDegree : std::string();
}

std::string LocationInformation::hint(double value, bool isLatitude) const
{
    if (!positionSet || !std::isfinite(value))
        return std::string();
    // Splits the magnitude into degrees, minutes and seconds; the sign shows only as the letter.
    // Latitude -12.5 gives 12 degrees, 30 minutes, 0 seconds and S.
    const double a = std::fabs(value);
    const double d = std::floor(a);
    double m = (a - d) * 60.0;
    if (m >= 60.0)
        m = 59.99999999;
    m = std::max(m, 0.0);
    const double mm = std::floor(m);
    double s = (m - mm) * 60.0;
    if (s >= 60.0)
        s = 59.99999999;
    s = std::max(s, 0.0);
    std::string out = fixed(locale, d, 0) + kDegree + " " + fixed(locale, mm, 0) + "' " + fixed(locale, s, 2) + "\" ";
    if (isLatitude)
        out += value < 0.0 ? "S " : "N ";
    else
        out += value < 0.0 ? "W " : "E ";
    return out;
}

std::string LocationInformation::getLatitudeHint() const
{
    return hint(latitude, true);
}

std::string LocationInformation::getLongitudeHint() const
{
    return hint(longitude, false);
}

std::string LocationInformation::getDirectionHint() const
{
    if (!directionSet)
        return std::string();
    const double d = direction;
    const char* name;
    // Each sector is 45 degrees wide, centred on its compass point, and includes its lower bound:
    // 22.5 is already north-east. North lies on both sides of the wrap, so it appears first and
    // last.
    if (d < 22.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "Norden");
    else if (d < 67.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "Nordost");
    else if (d < 112.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "Osten");
    else if (d < 157.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "S\u00fcdost");
    else if (d < 202.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "S\u00fcden");
    else if (d < 247.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "S\u00fcdwest");
    else if (d < 292.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "Westen");
    else if (d < 337.5)
        name = QT_TRANSLATE_NOOP("LocationInformation", "Nordwest");
    else
        name = QT_TRANSLATE_NOOP("LocationInformation", "Norden");
    // The macros above only mark the names for translation; the lookup happens here and needs the
    // same context string. The text is converted to Latin-1 like the class's other texts.
    return QCoreApplication::translate("LocationInformation", name).toLatin1().toStdString();
}

} // namespace orx
