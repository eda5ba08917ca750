// GPS location: text notations and map links, direction and altitude
// setters, texts and hints, and the EXIF GPS tags written and read back.
#include "core/image/alloc.h"
#include "core/project/metadata/exif_info.h"
#include "core/project/metadata/location_information.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using orx::ExifInfo;
using orx::LocationInformation;

namespace {

// One byte, the degree sign in Latin-1. The parsers and the texts they are compared with use this
// encoding, while UTF-8 would need two bytes.
const std::string deg = "\xB0";

// Returns the first tag with the id, or null. The pointer leads into the container's list and must
// not be used after tags are added or removed.
const orx::_exif_tag_info* tag(const ExifInfo& e, int id)
{
    for (const auto& t : e.tagList)
        if (t.id == id)
            return &t;
    return nullptr;
}

class Location : public ::testing::Test {
protected:
    // mapServices() hands out one list shared by the whole process. The fixture replaces it with
    // made-up host names and puts the saved list back afterwards, so other tests are not affected.
    void SetUp() override
    {
        saved = LocationInformation::mapServices();
        LocationInformation::mapServices() = {"mapone.", "maptwo.", "mapthree."};
    }
    void TearDown() override { LocationInformation::mapServices() = saved; }
    LocationInformation::MapServices saved;
};

TEST_F(Location, SexagesimalAndDecimalNotations)
{
    const double dms = 48.0 + 8.0 / 60 + 12.5 / 3600;
    // The sexagesimal parser insists on a hemisphere letter, so "48.5 N" is its text and "48.5" is
    // not. Minutes and seconds may be left out from the end, but degrees followed directly by
    // seconds are refused. The setter then falls back to the decimal parser, which reads the
    // leading number and stores 48.0. A letter S makes the value negative.
    struct Case {
        std::string text;
        bool sexagesimal; // the sexagesimal parser accepts it
        double value;     // what setLatitude stores
    } cases[] = {
        {"48" + deg + " 8' 12.5\" N", true, dms},
        {"48 8 12.5 N", true, dms},
        {"48" + deg + " 8' N", true, 48.0 + 8.0 / 60},
        {"33" + deg + " 51' 24.48\" S", true, -(33.0 + 51.0 / 60 + 24.48 / 3600)},
        {"48.5 N", true, 48.5},
        {"48.5", false, 48.5},
        {"48" + deg + " 8\" N", false, 48.0},   // two marks
        {"-7.25 xyz", false, -7.25},            // decimal: the rest is ignored
    };
    for (const Case& c : cases) {
        LocationInformation l;
        double v = 0.0;
        EXPECT_EQ(l.readLLAsSexagesimal(v, c.text, false, true), c.sexagesimal) << c.text;
        ASSERT_TRUE(l.setLatitude(c.text)) << c.text;
        EXPECT_NEAR(l.latitude, c.value, 1e-12) << c.text;
        EXPECT_TRUE(l.positionSet);
        EXPECT_TRUE(l.positionModified);
    }
    // An apostrophe before the degree sign is no sexagesimal text; the
    // decimal parser then takes its leading number.
    LocationInformation l;
    double v = 0.0;
    EXPECT_FALSE(l.readLLAsSexagesimal(v, "8' 48" + deg + " N", false, true));
    EXPECT_FALSE(l.readLLAsSexagesimal(v, "8' 48" + deg + " N", true, true));
    // Text no parser reads changes nothing.
    l.latitude = 3.0;
    EXPECT_FALSE(l.setLatitude("north"));
    EXPECT_FALSE(l.setLatitude("'"));
    EXPECT_EQ(l.latitude, 3.0);
    EXPECT_FALSE(l.positionSet);
    EXPECT_FALSE(l.positionModified);
}

TEST_F(Location, HemisphereLettersBelongToTheirCoordinate)
{
    LocationInformation lon;
    ASSERT_TRUE(lon.setLongitude("12" + deg + " 30' W"));
    EXPECT_DOUBLE_EQ(lon.longitude, -12.5);
    LocationInformation lat;
    // W means nothing to a latitude, so the sexagesimal parser declines the text. The decimal
    // parser takes over and reads only the 12, which is why the 30 minutes are gone and the sign
    // stays positive.
    ASSERT_TRUE(lat.setLatitude("12" + deg + " 30' W"));
    EXPECT_DOUBLE_EQ(lat.latitude, 12.0);
    // Empty text clears the position and still counts as an edit.
    ASSERT_TRUE(lon.setLongitude(""));
    EXPECT_EQ(lon.longitude, 0.0);
    EXPECT_FALSE(lon.positionSet);
    EXPECT_TRUE(lon.positionModified);
}

TEST_F(Location, MapLinksSetBothCoordinates)
{
    // The host must contain one of the fixture's names, and each service has its own form: a comma
    // for the first, a tilde for the second and separate lat and lon parameters for the third. A
    // link with the wrong separator or only one coordinate is refused as a whole.
    struct Case {
        std::string link;
        bool ok;
    } cases[] = {
        {"https://www.mapone.example/maps/place/@47.1,11.2,15z", true},
        {"https://mapone.example/?ll=47.1,11.2&z=3", true},
        {"https://mapone.example/?q=47.1,11.2", true},
        {"https://mapone.example/?saddr=47.1,11.2", true},
        {"https://mapone.example/?q=47.1;11.2", false}, // wrong separator decides
        {"https://www.maptwo.example/?cp=47.1~11.2&lvl=5", true},
        {"https://www.maptwo.example/?cp=47.1,11.2", false},
        {"https://www.mapthree.example/?zoom=5&lat=47.1&lon=11.2", true},
        {"https://www.mapthree.example/?lat=47.1", false},
        {"https://elsewhere.example/?ll=47.1,11.2", false},
    };
    for (const Case& c : cases)
        for (bool viaLatitude : {true, false}) {
            LocationInformation l;
            // With both values preset to 1.0, a refused link can be seen to change neither of
            // them. Either setter must fill both coordinates from a good link.
            l.latitude = l.longitude = 1.0;
            const bool ok = viaLatitude ? l.setLatitude(c.link) : l.setLongitude(c.link);
            EXPECT_EQ(ok, c.ok) << c.link;
            EXPECT_DOUBLE_EQ(l.latitude, c.ok ? 47.1 : 1.0) << c.link;
            EXPECT_DOUBLE_EQ(l.longitude, c.ok ? 11.2 : 1.0) << c.link;
            EXPECT_EQ(l.positionSet, c.ok);
        }
}

TEST_F(Location, DirectionAndAltitudeSetters)
{
    // Values from 0 to 360 are kept as they are, including 360 and the fraction of 359.6. Others
    // are reduced to whole degrees and brought into range: 370.4 becomes 10, -370 becomes -10 and
    // then 350, and -720.2 becomes 0. Text without a number keeps the old 5.0 and raises no flag.
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {{"-10", true, 350.0}, {"370.4", true, 10.0}, {"360", true, 360.0}, {"359.6", true, 359.6},
                 {"0", true, 0.0},     {"-370", true, 350.0}, {"-720.2", true, 0.0}, {"abc", false, 5.0}};
    for (const Case& c : cases) {
        LocationInformation l;
        l.direction = 5.0;
        EXPECT_EQ(l.setDirection(c.text), c.ok) << c.text;
        EXPECT_NEAR(l.direction, c.value, 1e-4) << c.text;
        EXPECT_EQ(l.directionSet, c.ok);
        EXPECT_EQ(l.directionModified, c.ok);
    }
    LocationInformation l;
    ASSERT_TRUE(l.setAltitude("-12.5"));
    EXPECT_DOUBLE_EQ(l.altitude, -12.5);
    EXPECT_TRUE(l.altitudeSet);
    // Refused text keeps the old altitude, while empty text is a valid edit that clears it. A
    // cleared value is therefore modified but not set, which the last two checks confirm for the
    // whole object.
    EXPECT_FALSE(l.setAltitude("high"));
    EXPECT_DOUBLE_EQ(l.altitude, -12.5);
    ASSERT_TRUE(l.setAltitude(""));
    EXPECT_FALSE(l.altitudeSet);
    EXPECT_TRUE(l.altitudeModified);
    ASSERT_TRUE(l.setDirection(""));
    EXPECT_FALSE(l.directionSet);
    EXPECT_FALSE(l.valid());
    EXPECT_TRUE(l.modified());
}

TEST_F(Location, TextsAndHints)
{
    LocationInformation l;
    EXPECT_EQ(l.getLatitude(), "");
    EXPECT_EQ(l.getLatitudeHint(), "");
    EXPECT_EQ(l.getAltitude(), "");
    EXPECT_EQ(l.getDirectionHint(), "");
    // The decimal text has eight places: 48 + 8/60 + 12.5/3600 = 48.13680556. The hint turns the
    // sign into a letter, so -12.5 reads 12 degrees 30 minutes W, and it ends with a space.
    ASSERT_TRUE(l.setLatitude("48 8 12.5 N"));
    ASSERT_TRUE(l.setLongitude("-12.5"));
    ASSERT_TRUE(l.setAltitude("123.45"));
    ASSERT_TRUE(l.setDirection("90"));
    EXPECT_EQ(l.getLatitude(), "48.13680556" + deg);
    EXPECT_EQ(l.getLongitude(), "-12.50000000" + deg);
    EXPECT_EQ(l.getAltitude(), "123.45 m");
    EXPECT_EQ(l.getDirection(), "90.00" + deg);
    EXPECT_EQ(l.getLatitudeHint(), "48" + deg + " 8' 12.50\" N ");
    EXPECT_EQ(l.getLongitudeHint(), "12" + deg + " 30' 0.00\" W ");

    // Each name covers 45 degrees around its direction, and the lower limit belongs to the sector:
    // 22.4 is still north and 22.5 is northeast. From 337.5 on it is north again. The literals are
    // split after \xFC because the following "d" would be read as another hex digit.
    struct Case {
        double direction;
        const char* name;
    } cases[] = {{0, "Norden"},          {22.4, "Norden"},     {22.5, "Nordost"},   {90, "Osten"},
                 {135, "S\xFC" "dost"},  {180, "S\xFC" "den"}, {225, "S\xFC" "dwest"}, {270, "Westen"},
                 {315, "Nordwest"},      {337.5, "Norden"},    {360, "Norden"}};
    for (const Case& c : cases) {
        l.direction = c.direction;
        EXPECT_EQ(l.getDirectionHint(), c.name) << c.direction;
    }
}

TEST_F(Location, EncodingTruncatesTheSeconds)
{
    // -33.8568 is 33 degrees and 51.408 minutes, which leaves 24.48 seconds. In floating point
    // this falls just short, so cutting after thousandths gives 24479 and not 24480. The sign goes
    // into the reference, and 0 counts as north.
    struct Case {
        double latitude;
        char ref;
        unsigned words[6];
    } cases[] = {{-33.8568, 'S', {33, 1, 51, 1, 24479, 1000}}, {11.5, 'N', {11, 1, 30, 1, 0, 1000}},
                 {0.0, 'N', {0, 1, 0, 1, 0, 1000}}};
    for (const Case& c : cases) {
        LocationInformation l;
        l.latitude = c.latitude;
        // The opposite sign lets the same words check the longitude: south goes with E, north with
        // W, and 0 gives E. The flags are set by hand because assigning the fields does not raise
        // them, and insertGPSData writes only modified groups.
        l.longitude = -c.latitude;
        l.positionSet = l.positionModified = true;
        ExifInfo e;
        l.insertGPSData(&e);
        const orx::_exif_tag_info* ref = tag(e, 1);
        const orx::_exif_tag_info* val = tag(e, 2);
        ASSERT_TRUE(ref && val);
        EXPECT_EQ(ref->value, std::string(1, c.ref));
        EXPECT_EQ(ref->name, "North or South Latitude");
        EXPECT_EQ(val->value, "");
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(val->raw[i], c.words[i]) << c.latitude << " word " << i;
        ASSERT_TRUE(tag(e, 3));
        EXPECT_EQ(tag(e, 3)->value, c.latitude > 0 ? "W" : "E");
        EXPECT_EQ(tag(e, 4)->raw[0], c.words[0]);
    }
}

TEST_F(Location, ReadingRationalsReplacesZeroDenominators)
{
    ExifInfo e;
    // A denominator of 0 is read as 1, so 30/0 minutes count as 30 and the latitude is 10 + 30/60
    // = 10.5. The longitude is 0 degrees and 90 minutes, or 1.5, and its W makes it negative. In
    // the same way 250/0 becomes 250 m, and reference word 1 places it below sea level.
    const unsigned lat[6] = {10, 1, 30, 0, 0, 1};
    const unsigned lon[6] = {0, 0, 90, 1, 0, 0};
    const unsigned north[6] = {'N'};
    e.addExifTag(2, "Latitude", "", lat);
    e.addExifTag(1, "Ref", "N", north);
    e.addExifTag(4, "Longitude", "", lon);
    e.addExifTag(3, "Ref", "W", nullptr);
    const unsigned alt[6] = {250, 0};
    const unsigned below[6] = {1};
    e.addExifTag(6, "Altitude", "", alt);
    e.addExifTag(5, "Ref", "", below);
    LocationInformation l;
    // Raised beforehand to show that reading clears them: values fresh from the tags are not
    // edits.
    l.positionModified = l.altitudeModified = true;
    l.direction = 7.0;
    l.extractGPSData(&e);
    EXPECT_DOUBLE_EQ(l.latitude, 10.5);
    EXPECT_EQ(l.latitudeRational[3], 1u);
    EXPECT_DOUBLE_EQ(l.longitude, -1.5);
    EXPECT_DOUBLE_EQ(l.altitude, -250.0);
    EXPECT_TRUE(l.positionSet && l.altitudeSet);
    EXPECT_FALSE(l.positionModified || l.altitudeModified);
    // Without a direction tag the direction keeps its value.
    EXPECT_FALSE(l.directionSet);
    EXPECT_EQ(l.direction, 7.0);
}

TEST_F(Location, WrittenTagsReadBackAsTheSameLocation)
{
    LocationInformation a;
    ASSERT_TRUE(a.setLatitude("-33.8568"));
    ASSERT_TRUE(a.setLongitude("151.2153"));
    ASSERT_TRUE(a.setAltitude("-5.25"));
    ASSERT_TRUE(a.setDirection("271.5"));
    ExifInfo e;
    a.insertGPSData(&e);
    ASSERT_EQ(e.tagCount(), 8);
    // The tags are added in ascending order of their ids. Altitude and direction are stored in
    // hundredths, 525/100 and 27150/100, with the sign of the altitude kept in tag 5.
    const int order[] = {1, 2, 3, 4, 5, 6, 16, 17};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(e.tagList[size_t(i)].id, order[i]);
    EXPECT_EQ(tag(e, 16)->value, "T");
    EXPECT_EQ(tag(e, 17)->raw[0], 27150u);
    EXPECT_EQ(tag(e, 17)->raw[1], 100u);
    EXPECT_EQ(tag(e, 6)->raw[0], 525u);
    EXPECT_EQ(tag(e, 5)->raw[0], 1u);
    LocationInformation b;
    b.extractGPSData(&e);
    // Cutting the seconds to thousandths loses less than 1/3,600,000 of a degree, about 2.8e-7,
    // which is within the 1e-6 allowed here.
    EXPECT_NEAR(b.latitude, -33.8568, 1e-6);
    EXPECT_NEAR(b.longitude, 151.2153, 1e-6);
    EXPECT_DOUBLE_EQ(b.altitude, -5.25);
    EXPECT_DOUBLE_EQ(b.direction, 271.5);
    EXPECT_TRUE(b.valid());
    EXPECT_FALSE(b.modified());
}

TEST_F(Location, InsertTouchesOnlyModifiedGroups)
{
    // Builds a container with all eight GPS tags and a raw block. The block is attached last
    // because inserting modified values releases it. Its second byte gives the length of 16, which
    // a copy of the container relies on.
    auto filled = [] {
        ExifInfo e;
        LocationInformation l;
        l.setLatitude("10");
        l.setLongitude("20");
        l.setAltitude("30");
        l.setDirection("40");
        l.insertGPSData(&e);
        e.rawBlock = orx::palloc(16);
        std::memset(e.rawBlock, 0, 16);
        e.rawBlock[1] = 16;
        return e;
    };
    // Nothing modified: the container stays, raw block included.
    ExifInfo e = filled();
    unsigned char* block = e.rawBlock;
    LocationInformation untouched;
    untouched.setAltitude("1");
    // Leaves a value that is set but not modified, as after reading it from tags. Inserting must
    // then do nothing, so even the address of the raw block stays the same.
    untouched.altitudeModified = false;
    untouched.insertGPSData(&e);
    EXPECT_EQ(e.rawBlock, block);
    EXPECT_EQ(e.tagCount(), 8);

    // Only the altitude cleared: its tags go, the others stay, the block is released.
    LocationInformation cleared;
    // Clearing makes the altitude modified but not set, and for that state insertGPSData removes
    // tags 5 and 6. Position and direction are not modified here, so their tags stay even though
    // this object has no values for them.
    ASSERT_TRUE(cleared.setAltitude(""));
    cleared.insertGPSData(&e);
    EXPECT_EQ(e.rawBlock, nullptr);
    EXPECT_EQ(tag(e, 5), nullptr);
    EXPECT_EQ(tag(e, 6), nullptr);
    for (int id : {1, 2, 3, 4, 16, 17})
        EXPECT_NE(tag(e, id), nullptr) << id;
    EXPECT_TRUE(cleared.altitudeModified); // the flags stay
}

TEST_F(Location, RestoredValuesOutOfRangeAreWrittenSafely)
{
    // Values as a project file may restore them, unchecked.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Altitudes are written in hundredths and stop at the largest 32-bit number: 42949672.96 * 100
    // is exactly 2^32, one too many. Directions are brought into range first, so -90 gives 27000
    // and 720.3 gives 0. 359.999 would round to 36000, a full circle, and is written as 0.
    // Infinite values and NaN give no tag.
    struct Case {
        double altitude, direction;
        bool altitudeTags, directionTags;
        unsigned altitudeWord, altitudeRef, directionWord;
    } cases[] = {
        {-1e12, -90.0, true, true, 0xFFFFFFFFu, 1, 27000},
        {1e300, 720.3, true, true, 0xFFFFFFFFu, 0, 0},
        {42949672.96, 359.999, true, true, 0xFFFFFFFFu, 0, 0},
        {nan, inf, false, false, 0, 0, 0},
        {-inf, nan, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        LocationInformation l;
        l.altitude = c.altitude;
        l.direction = c.direction;
        l.altitudeSet = l.altitudeModified = l.directionSet = l.directionModified = true;
        l.latitude = nan;
        l.positionSet = l.positionModified = true;
        ExifInfo e;
        // Old tags are put in first, because a value that cannot be written must also remove what
        // was there. Otherwise the container would keep a position that no longer applies.
        e.addExifTag(2, "Latitude", "", nullptr);
        e.addExifTag(6, "Altitude", "", nullptr);
        e.addExifTag(17, "Direction", "", nullptr);
        l.insertGPSData(&e);
        SCOPED_TRACE(std::to_string(c.altitude) + " " + std::to_string(c.direction));
        EXPECT_EQ(tag(e, 2), nullptr); // a non-finite position is not set
        ASSERT_EQ(tag(e, 6) != nullptr, c.altitudeTags);
        ASSERT_EQ(tag(e, 17) != nullptr, c.directionTags);
        if (c.altitudeTags) {
            EXPECT_EQ(tag(e, 6)->raw[0], c.altitudeWord);
            EXPECT_EQ(tag(e, 5)->raw[0], c.altitudeRef);
        }
        if (c.directionTags) {
            EXPECT_EQ(tag(e, 17)->raw[0], c.directionWord);
            EXPECT_LT(tag(e, 17)->raw[0], 36000u);
        }
    }
}

TEST_F(Location, AssignmentCopiesEverything)
{
    // Only latitude and direction are entered, yet both reference letters must arrive in the copy,
    // including the "W" of a longitude that was never given.
    LocationInformation a;
    ASSERT_TRUE(a.setLatitude("1.5"));
    ASSERT_TRUE(a.setDirection("12"));
    LocationInformation b;
    b = a;
    EXPECT_EQ(b.latitude, 1.5);
    EXPECT_TRUE(b.positionSet && b.directionSet && b.modified());
    EXPECT_EQ(std::string(b.longitudeRef), "W");
    EXPECT_EQ(std::string(b.latitudeRef), "N");
}

} // namespace
