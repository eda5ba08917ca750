// XMP panorama properties: the packet byte for byte, parsing with damaged and
// hostile input, and the round trip through TIFF and JPEG files into an
// imported one-image project.
#include "tests/core/document/doc_test_util.h"
#include "tests/core/document/xmp_fixtures.h"

#include "core/document/xmp_namespace.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace orx;
using namespace orx::test;

namespace {

// The three escaped bytes are the UTF-8 byte order mark that an XMP packet header carries in its
// begin attribute. Expected packets and hand-made ones both start with this text.
const std::string kBegin = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
const std::string kEnd = "<?xpacket end=\"w\"?>";
const std::string kNs = kOrvixXmpNamespaceUri;

// Fills with spaces so that body, padding and trailer make 1024 bytes: a body of 500 and the
// 19-byte trailer get 505 spaces. Body and trailer together must not exceed 1024, or the unsigned
// subtraction wraps round and the string constructor throws.
std::string padded(const std::string& body)
{
    return body + std::string(1024 - body.size() - kEnd.size(), ' ') + kEnd;
}

// The value of attribute name="..." in a packet, "" when absent.
std::string attribute(const std::string& xmp, const std::string& name)
{
    // The equals sign and quote belong to the search text, so a name that merely begins a longer
    // attribute name does not match. The first match in the packet wins.
    const std::string mark = name + "=\"";
    const size_t a = xmp.find(mark);
    if (a == std::string::npos)
        return {};
    const size_t b = xmp.find('"', a + mark.size());
    // Without a closing quote b is npos, and substr then returns everything up to the end of the
    // packet.
    return xmp.substr(a + mark.size(), b - a - mark.size());
}

// A compact packet around a properties text, as a file would carry it.
std::string packetWith(const std::string& properties)
{
    // The text goes in unescaped, so a double quote inside it would end the attribute early; cases
    // with quoted values use the element form instead. The rdf and OrvixXMP prefixes are left
    // undeclared, which the parser has to accept.
    return kBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description OrvixXMP:properties=\"" +
           properties + "\" /></rdf:RDF></x:xmpmeta>" + kEnd;
}

// What readAndApplyXMPProperties may change.
struct State {
    // Held as raw bytes, so a change to any field within the stored part of the config shows up
    // without naming the field here.
    std::array<unsigned char, kPanoConfigStoredBytes> stored{};
    double minTilt = 0, maxTilt = 0;
    bool srcIsPano = false;
    static State of(PanoramaBase& d)
    {
        State s;
        std::memcpy(s.stored.data(), d.config(), kPanoConfigStoredBytes);
        s.minTilt = d.minTilt();
        s.maxTilt = d.maxTilt();
        s.srcIsPano = d.IsSrcPano();
        return s;
    }
    bool operator==(const State& o) const
    {
        // The tilts are compared exactly, without a tolerance, because a refused packet must leave
        // them as they were. A NaN tilt would make a state unequal even to itself.
        return stored == o.stored && minTilt == o.minTilt && maxTilt == o.maxTilt && srcIsPano == o.srcIsPano;
    }
};

// Common ground for the tests that write packets, parse them and read them back from files. Each
// test gets a fresh instance, so documents and files do not leak from one test into the next.
class Xmp : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so missing format modules are
        // reported once and not as a string of failed image writes.
        ASSERT_TRUE(bindFormats()) << "format modules of the build not found";
        // The directory has to exist before its path is given to the host in the next step.
        std::filesystem::create_directory(dir.path() / "pano_temp");
        installHost((dir.path() / "pano_temp").string() + "/", 0x77, nullptr);
    }
    // A writer document with the given angles.
    static void describe(PanoramaBase& d, double hfov, double minT, double maxT)
    {
        // Packets take their pan and tilt text from these document values, while the photo-sphere
        // sizes come from the arguments of createXMPPanoProperties. Tests that compare both must
        // keep the two in step.
        d.config()->hfov = hfov;
        d.setMinMaxTilt(minT, maxT);
    }
    // A one-image project of the file at path, marked as an imported panorama
    // as the panorama import does before it reads the properties.
    static bool importInto(PanoramaBase& d, const std::string& path)
    {
        std::vector<std::string> paths{path};
        // Exactly one image is required, because readAndApplyXMPProperties refuses a project with
        // none or with two.
        if (!d.loadImages(&paths, false, nullptr, -1) || d.imageCount() != 1)
            return false;
        // Preliminary values that an accepted packet replaces. The round trip expects other angles
        // in most of its cases, so values left over from here would be noticed.
        d.setSrcIsPano(true, 180.0, 0.5);
        return true;
    }
    TempDir dir;
};

TEST_F(Xmp, DocumentModeWritesNoPacket)
{
    PanoramaBase doc(L"p", 1);
    describe(doc, 90, -10, 10);
    // Asserted, since the empty results below prove something only if the mode was really
    // switched. The angles are ordinary ones and cannot be the reason for an empty packet.
    ASSERT_TRUE(doc.setPanoMode(kPanoDocument));
    EXPECT_TRUE(doc.createXMPPanoProperties(true, true, 10, 10, 90, -10, 10, 0).empty());
    EXPECT_TRUE(doc.createXMPPanoProperties(false, false, 10, 10, 90, -10, 10, 0).empty());
}

TEST_F(Xmp, CompactPacketByteForByte)
{
    PanoramaBase doc(L"p", 1);
    describe(doc, 360, -30, 45);
    // Pan is written as a range from 0 to the document's hfov, and each number has four decimals,
    // so 360 becomes 360.0000. This form contains no line breaks.
    const std::string body = kBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">" +
                             "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                             "<rdf:Description rdf:about=\"\" xmlns:OrvixXMP=\"" + kNs +
                             "\" OrvixXMP:properties=\"-minpan 0.0000 -maxpan 360.0000 -mintilt -30.0000 "
                             "-maxtilt 45.0000 -projection cylindrical\" />" +
                             "</rdf:RDF></x:xmpmeta>";
    // Cylindrical gets the compact form even when the photo-sphere properties are asked for.
    for (bool withGPano : {false, true}) {
        // The first flag asks for the photo-sphere properties and the second selects spherical,
        // which is false in both passes.
        const std::string xmp = doc.createXMPPanoProperties(withGPano, false, 8000, 1500, 360, -30, 45, 0);
        EXPECT_EQ(xmp, padded(body)) << withGPano;
        EXPECT_EQ(xmp.size(), 1024u);
    }
    // Spherical without the photo-sphere properties: compact too, with the word spherical.
    const std::string sph = doc.createXMPPanoProperties(false, true, 8000, 1500, 360, -30, 45, 0);
    EXPECT_EQ(sph.size(), 1024u);
    EXPECT_NE(sph.find("-projection spherical\" />"), std::string::npos);
    EXPECT_EQ(sph.find("GPano"), std::string::npos);
}

TEST_F(Xmp, FullPacketByteForByte)
{
    PanoramaBase doc(L"p", 1);
    describe(doc, 360, -45, 45);
    // The sizes follow from the arguments: 2000 rows cover 90 of 180 degrees, so the full height
    // is 4000, and the lower limit of -45 puts the crop at 4000 * 45 / 180 = 1000. The width
    // already covers 360 degrees and stays 8000.
    const std::string body =
        kBegin + "\n" +
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">\n"
        "  <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "    <rdf:Description rdf:about=\"\"\n"
        "      xmlns:OrvixXMP=\"" + kNs + "\"\n"
        "      xmlns:GPano=\"http://ns.google.com/photos/1.0/panorama/\"\n"
        "    OrvixXMP:properties=\"-minpan 0.0000 -maxpan 360.0000 -mintilt -45.0000 -maxtilt 45.0000 "
        "-projection spherical\"\n"
        "    GPano:ProjectionType=\"equirectangular\"\n"
        "    GPano:UsePanoramaViewer=\"True\"\n"
        "    GPano:StitchingSoftware=\"Orravix 2\"\n"
        "    GPano:CroppedAreaImageWidthPixels=\"8000\"\n"
        "    GPano:CroppedAreaImageHeightPixels=\"2000\"\n"
        "    GPano:FullPanoWidthPixels=\"8000\"\n"
        "    GPano:FullPanoHeightPixels=\"4000\"\n"
        "    GPano:CroppedAreaLeftPixels=\"0\"\n"
        "    GPano:CroppedAreaTopPixels=\"1000\"\n"
        "    GPano:PoseHeadingDegrees=\"0.0\"/>\n"
        "  </rdf:RDF>\n"
        "</x:xmpmeta>";
    const std::string xmp = doc.createXMPPanoProperties(true, true, 8000, 2000, 360, -45, 45, 0);
    EXPECT_EQ(xmp, padded(body));
    EXPECT_EQ(xmp.size(), 1024u);
}

TEST_F(Xmp, PhotoSphereSizes)
{
    PanoramaBase doc(L"p", 1);
    describe(doc, 90, -20, 10);
    // In the first case 3000 columns for 90 degrees give a full width of 12000, and 1000 rows for
    // 30 degrees give a full height of 6000. The top is 6000 * (90 - 20) / 180 = 2333.3, cut to
    // 2333. In the third, 1000 * 360 / 400 would be 900 and is raised to the output width of 1000.
    struct Case {
        int w, h;
        double hfov, minT, maxT, heading;
        // Kept as text, because the rounding is part of what is checked. The double nearest to
        // -5.05 is slightly closer to zero, so one decimal gives -5.0 and not -5.1.
        const char *fullW, *fullH, *top, *headingText;
    } cases[] = {
        {3000, 1000, 90, -20, 10, 12.34, "12000", "6000", "2333", "12.3"},
        {8000, 4000, 360, -90, 90, -5.05, "8000", "4000", "0", "-5.0"},
        // A wider angle than the sphere never shrinks the full size below the output.
        {1000, 500, 400, -45, 45, 0, "1000", "1000", "250", "0.0"},
        // Broken angles: the output is its own full size, nothing overflows.
        {640, 480, 0, 10, 10, 0, "640", "480", "266", "0.0"},
        {640, 480, std::nan(""), std::nan(""), 10, 0, "640", "480", "0", "0.0"},
        {640, 480, 1e-300, -90, -90 + 1e-7, 0, "2147483647", "2147483647", "0", "0.0"},
    };
    for (const Case& c : cases) {
        // The same document serves all cases and only the arguments vary. Sizes that would leave
        // the int range stop at 2147483647, as the case with an angle of 1e-300 shows.
        const std::string xmp = doc.createXMPPanoProperties(true, true, c.w, c.h, c.hfov, c.minT, c.maxT, c.heading);
        EXPECT_EQ(attribute(xmp, "GPano:CroppedAreaImageWidthPixels"), std::to_string(c.w));
        EXPECT_EQ(attribute(xmp, "GPano:CroppedAreaImageHeightPixels"), std::to_string(c.h));
        EXPECT_EQ(attribute(xmp, "GPano:FullPanoWidthPixels"), c.fullW) << c.w << "x" << c.h;
        EXPECT_EQ(attribute(xmp, "GPano:FullPanoHeightPixels"), c.fullH) << c.w << "x" << c.h;
        EXPECT_EQ(attribute(xmp, "GPano:CroppedAreaTopPixels"), c.top) << c.w << "x" << c.h;
        EXPECT_EQ(attribute(xmp, "GPano:PoseHeadingDegrees"), c.headingText);
        // The properties text follows the document, not the arguments.
        EXPECT_EQ(attribute(xmp, "OrvixXMP:properties"),
                  "-minpan 0.0000 -maxpan 90.0000 -mintilt -20.0000 -maxtilt 10.0000 -projection spherical");
    }
}

TEST_F(Xmp, PacketLongerThanThePaddingGetsNone)
{
    PanoramaBase doc(L"p", 1);
    // With four decimals each of these values takes over 300 characters. Three of them plus the
    // surrounding markup go past 1024 bytes, which leaves no room for padding.
    describe(doc, 1e300, -1e300, 1e300);
    const std::string xmp = doc.createXMPPanoProperties(false, false, 10, 10, 1, -1, 1, 0);
    EXPECT_GT(xmp.size(), 1024u);
    // The trailer must still close the packet, and the text must not be cut to fit the usual size.
    EXPECT_EQ(xmp.substr(xmp.size() - kEnd.size()), kEnd);
    EXPECT_EQ(xmp.find("  "), std::string::npos); // no padding run anywhere
    // Only the leading digits are compared, because 1e300 has no exact double and its later digits
    // are not zeros.
    EXPECT_NE(xmp.find("-minpan 0.0000 -maxpan 1000000000"), std::string::npos);
    EXPECT_NE(xmp.find(".0000 -mintilt -1000000000"), std::string::npos);
}

TEST_F(Xmp, SplitArgs)
{
    struct Case {
        const char* text;
        // Whitespace separates tokens, and a token that starts with a quote runs to the next quote
        // and loses both. A quote in mid-token stays in the text but still protects the space, so
        // x"y z" remains one token. An empty pair gives an empty token, and an unclosed quote
        // takes the rest.
        std::vector<std::string> tokens;
    } cases[] = {
        {"-minpan 0 -maxpan 360", {"-minpan", "0", "-maxpan", "360"}},
        {"   a    b  ", {"a", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"x\"y z\"", {"x\"y z"}},
        {"\"\" q", {"", "q"}},
        {"a\tb\nc\r\nd", {"a", "b", "c", "d"}},
        {"", {}},
        {"\"open quote never closed", {"open quote never closed"}},
    };
    for (const Case& c : cases) {
        // The entry already in the list shows that split_args appends and does not clear the list
        // first.
        std::vector<std::string> out{"kept"};
        PanoramaBase::split_args(&out, c.text);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(out, expected) << c.text;
    }
    PanoramaBase::split_args(nullptr, "a b"); // no list: nothing happens
}

TEST_F(Xmp, ParseValuesClampedAndChecked)
{
    // A packet is accepted only when all four numbers and a known projection are found, in
    // whatever order. A key takes the next token as its value whatever it looks like, so "-minpan
    // -maxpan 90" tries to read "-maxpan" as a number and fails. In the last case 1000 blanks
    // leave 23 characters, which end at "-m", so the tilts and the projection are missing.
    struct Case {
        std::string xmp;
        bool ok;
        // Expected values after clamping: a pan of 400 becomes 360, a pan of -5 becomes 0 and a
        // tilt of -100 becomes -90. Out-of-range numbers are therefore accepted, while nan,
        // infinite or partly numeric tokens fail the whole packet.
        double minPan, maxPan, minTilt, maxTilt;
        // 0 stands for spherical and 1 for cylindrical.
        int projection;
    } cases[] = {
        {packetWith("-minpan 0 -maxpan 400 -mintilt -100 -maxtilt 10 -projection spherical"), true, 0, 360, -90,
         10, 0},
        {packetWith("-projection cylindrical -maxtilt 45.5 -mintilt -30.25 -maxpan +120 -minpan -5"), true, 0, 120,
         -30.25, 45.5, 1},
        // A key in the last position has no value and is ignored.
        {packetWith("-minpan 0 -maxpan 90 -mintilt -1 -maxtilt 1 -projection spherical -minpan"), true, 0, 90, -1,
         1, 0},
        // Later keys win; an unknown key is skipped.
        {packetWith("-minpan 5 -fov 3 -minpan 1 -maxpan 90 -mintilt -1 -maxtilt 1 -projection spherical"), true, 1,
         90, -1, 1, 0},
        // The element form, quoted values.
        {"<x><OrvixXMP:properties>-minpan \"0\" -maxpan 180 -mintilt -2e1 -maxtilt 20\n -projection "
         "\"cylindrical\"</OrvixXMP:properties></x>",
         true, 0, 180, -20, 20, 1},
        // The element form is found before the attribute form.
        {"<d OrvixXMP:properties=\"-minpan 0 -maxpan 10 -mintilt -1 -maxtilt 1 -projection spherical\"/>"
         "<OrvixXMP:properties>-minpan 0 -maxpan 20 -mintilt -2 -maxtilt 2 -projection "
         "cylindrical</OrvixXMP:properties>",
         true, 0, 20, -2, 2, 1},
        // Missing parts.
        {packetWith("-minpan 0 -maxpan 400 -mintilt -100 -maxtilt 10"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90 -mintilt -10 -maxtilt 10 -projection fisheye"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90 -mintilt -10 -maxtilt 10 -projection"), false, 0, 0, 0, 0, 0},
        {packetWith(""), false, 0, 0, 0, 0, 0},
        {"", false, 0, 0, 0, 0, 0},
        {"<x:xmpmeta>no properties here</x:xmpmeta>", false, 0, 0, 0, 0, 0},
        {"<OrvixXMP:properties>-minpan 0 -maxpan 90 -mintilt -1 -maxtilt 1 -projection spherical", false, 0, 0, 0,
         0, 0},
        {"OrvixXMP:properties=\"-minpan 0 -maxpan 90 -mintilt -1 -maxtilt 1 -projection spherical", false, 0, 0, 0,
         0, 0},
        // Damaged numbers.
        {packetWith("-minpan 0 -maxpan nan -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90 -mintilt -inf -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90 -mintilt -1e999 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90x -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan abc -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan 90,5 -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan 0 -maxpan ++9 -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        {packetWith("-minpan -maxpan 90 -mintilt -10 -maxtilt 10 -projection spherical"), false, 0, 0, 0, 0, 0},
        // Only the first 1023 characters count: what lies beyond is not read.
        {packetWith(std::string(1000, ' ') + "-minpan 0 -maxpan 90 -mintilt -10 -maxtilt 10 -projection spherical"),
         false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        PanoramaBase doc(L"p", 1);
        // No case expects -7, so an output that was written before the parser gave up, or was left
        // unset on success, can be told apart.
        double v[4] = {-7, -7, -7, -7};
        int projection = -7;
        const bool ok = doc.parseXMPPanoProperties(c.xmp, &v[0], &v[1], &v[2], &v[3], &projection);
        // Asserted because the checks below would compare meaningless values if the result were
        // the wrong one.
        ASSERT_EQ(ok, c.ok) << c.xmp;
        if (!ok) {
            // Outputs untouched.
            EXPECT_EQ(v[0], -7);
            EXPECT_EQ(v[3], -7);
            EXPECT_EQ(projection, -7);
            continue;
        }
        EXPECT_DOUBLE_EQ(v[0], c.minPan) << c.xmp;
        EXPECT_DOUBLE_EQ(v[1], c.maxPan) << c.xmp;
        EXPECT_DOUBLE_EQ(v[2], c.minTilt) << c.xmp;
        EXPECT_DOUBLE_EQ(v[3], c.maxTilt) << c.xmp;
        EXPECT_EQ(projection, c.projection) << c.xmp;
    }
}

TEST_F(Xmp, ParseSurvivesHugeText)
{
    PanoramaBase doc(L"p", 1);
    // Left without values because each call below has to fail, and the outputs are not read
    // afterwards.
    double a, b, c, d;
    int p;
    // The element form is needed here: in an attribute the first of the four million quotes would
    // already end the text.
    std::string huge = "<OrvixXMP:properties>" + std::string(4'000'000, '"') + "</OrvixXMP:properties>";
    EXPECT_FALSE(doc.parseXMPPanoProperties(huge, &a, &b, &c, &d, &p));
    // One endless token of digits, with no key in front of it.
    huge = packetWith(std::string(4'000'000, '9'));
    EXPECT_FALSE(doc.parseXMPPanoProperties(huge, &a, &b, &c, &d, &p));
    std::string tokens;
    // Each key is followed by another key where its number should be, so the limited part that is
    // read yields no value.
    for (int i = 0; i < 200'000; ++i)
        tokens += "-minpan ";
    EXPECT_FALSE(doc.parseXMPPanoProperties(packetWith(tokens), &a, &b, &c, &d, &p));
}

// The packet a document writes, saved into a TIFF or JPEG through the format
// modules, configures a fresh project of that file as the panorama it was.
TEST_F(Xmp, RoundTripThroughImageFiles)
{
    // The image sizes have to suit the angles, or the import refuses the packet: 400 columns for
    // 360 degrees make 100 rows 90 degrees high, which matches -45 to 45. Both file types and both
    // packet forms occur.
    struct Case {
        bool jpeg;
        bool spherical;
        bool withGPano;
        int w, h;
        double hfov, minT, maxT;
        // On a sphere this is the share of the height taken by the minimum tilt: 60 of 90 degrees
        // gives 2/3. On a cylinder tangents count: 360 columns for 360 degrees give a radius of
        // 57.3 pixels, 90 rows are 1.5708 radii, and tan 30 / 1.5708 = 0.36755.
        double horizon; // as the import derives it
    } cases[] = {
        {false, true, true, 400, 100, 360, -45, 45, 0.5},
        {true, true, true, 400, 100, 360, -45, 45, 0.5},
        {true, true, false, 200, 100, 180, -60, 30, 2.0 / 3.0},
        {false, true, false, 200, 100, 180, -60, 30, 2.0 / 3.0},
        {true, false, true, 360, 90, 360, -30, 45, 0.3675526},
        {false, false, false, 300, 77, 120, -20, 10, 0.6770766},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.jpeg ? "jpeg " : "tiff ") << c.w << "x" << c.h << " " << c.hfov);
        // Writer and reader are separate documents, so the file is the only way for the angles to
        // get from one to the other.
        PanoramaBase writer(L"w", 1);
        describe(writer, c.hfov, c.minT, c.maxT);
        const std::string xmp =
            writer.createXMPPanoProperties(c.withGPano, c.spherical, c.w, c.h, c.hfov, c.minT, c.maxT, 0);
        // Cases of the same type share a name, and each one writes its file anew before reading
        // it.
        const std::string path = dir.file(std::string("pano") + (c.jpeg ? ".jpg" : ".tif"));
        ASSERT_TRUE(writeImageWithXmp(path, c.w, c.h, c.jpeg, xmp));

        PanoramaBase doc(L"r", 2);
        ASSERT_TRUE(importInto(doc, path));
        // Has to come after importInto, which loads the image that the angles are checked against.
        ASSERT_TRUE(doc.readAndApplyXMPProperties(path));
        EXPECT_TRUE(doc.IsSrcPano());
        EXPECT_EQ(doc.config()->spherical, c.spherical);
        // Only a range of exactly 360 degrees counts as a closed panorama; the cases with 180 and
        // 120 must leave the flag off.
        EXPECT_EQ(doc.config()->full360, c.hfov == 360);
        EXPECT_NEAR(doc.config()->hfov, c.hfov, 1e-9);
        EXPECT_NEAR(doc.config()->horizon, c.horizon, 1e-6);
        EXPECT_NEAR(doc.minTilt(), c.minT, 1e-6);
        // Wider than for the minimum, because a cylinder's height is a whole number of pixels.
        // With 90 rows, 1.5708 - tan 30 leaves 0.9934, or 44.8 degrees instead of 45.
        EXPECT_NEAR(doc.maxTilt(), c.maxT, 0.5);
        EXPECT_EQ(doc.getTransformType(), c.spherical ? kTransformSpherical : kTransformCylindrical);
    }
}

TEST_F(Xmp, DamagedOrForeignPacketsChangeNothing)
{
    // Fits the 400 x 100 image used throughout this test, so each bad case fails through its own
    // defect and not through the image size.
    const std::string good = "-minpan 0 -maxpan 360 -mintilt -45 -maxtilt 45 -projection spherical";
    struct Case {
        const char* what;
        // Some of these are already turned down as text, others parse and are refused only when
        // compared with the image. In both situations the document must stay as it was.
        std::string xmp; // "" writes no packet
    } cases[] = {
        {"no packet", ""},
        {"other metadata only", kBegin + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>" + kEnd},
        {"missing tilt", packetWith("-minpan 0 -maxpan 360 -mintilt -45 -projection spherical")},
        {"not a number", packetWith("-minpan 0 -maxpan NaN -mintilt -45 -maxtilt 45 -projection spherical")},
        {"overflowing number", packetWith("-minpan 0 -maxpan 1e400 -mintilt -45 -maxtilt 45 -projection spherical")},
        {"unknown projection", packetWith("-minpan 0 -maxpan 360 -mintilt -45 -maxtilt 45 -projection planet")},
        {"pan range reversed", packetWith("-minpan 300 -maxpan 10 -mintilt -45 -maxtilt 45 -projection spherical")},
        {"tilt range reversed", packetWith("-minpan 0 -maxpan 360 -mintilt 45 -maxtilt -45 -projection spherical")},
        // Parses, but a 360-degree sphere of 400 x 100 pixels spans 90 degrees, not 20.
        {"does not fit the image", packetWith("-minpan 0 -maxpan 360 -mintilt -10 -maxtilt 10 -projection spherical")},
        {"text beyond the limit", packetWith(std::string(1500, ' ') + good)},
        {"unterminated element", kBegin + "<OrvixXMP:properties>" + good + std::string(200, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file is overwritten for each case, with a new document so that no state carries
        // over.
        const std::string path = dir.file("bad.tif");
        ASSERT_TRUE(writeImageWithXmp(path, 400, 100, false, c.xmp));
        PanoramaBase doc(L"r", 2);
        ASSERT_TRUE(importInto(doc, path));
        // Set before the snapshot, so that this change is not mistaken for one made by the call
        // under test.
        doc.config()->vfov = 33;
        // Taken after the import, which itself alters the document, so that the comparison covers
        // the reading of the properties alone.
        const State before = State::of(doc);
        EXPECT_FALSE(doc.readAndApplyXMPProperties(path));
        EXPECT_TRUE(State::of(doc) == before);
    }
    // The same file with a sound packet is accepted (the fixture is not at fault).
    const std::string path = dir.file("good.tif");
    // Same size and format as in the loop, with only the packet exchanged.
    ASSERT_TRUE(writeImageWithXmp(path, 400, 100, false, packetWith(good)));
    PanoramaBase doc(L"r", 2);
    ASSERT_TRUE(importInto(doc, path));
    EXPECT_TRUE(doc.readAndApplyXMPProperties(path));
}

TEST_F(Xmp, OnlyAOneImageProjectTakesTheProperties)
{
    PanoramaBase writer(L"w", 1);
    describe(writer, 360, -45, 45);
    const std::string path = dir.file("pano.tif");
    // This packet is valid and fits the image, so the refusals below come from the number of
    // images.
    const std::string xmp = writer.createXMPPanoProperties(true, true, 400, 100, 360, -45, 45, 0);
    ASSERT_TRUE(writeImageWithXmp(path, 400, 100, false, xmp));

    // With no image loaded there is nothing the properties could apply to.
    PanoramaBase empty(L"e", 2);
    State before = State::of(empty);
    EXPECT_FALSE(empty.readAndApplyXMPProperties(path));
    EXPECT_TRUE(State::of(empty) == before);

    PanoramaBase two(L"t", 3);
    // Listing one file twice gives two separate images; the count is asserted because the test
    // depends on it.
    std::vector<std::string> paths{path, path};
    ASSERT_TRUE(two.loadImages(&paths, false, nullptr, -1));
    ASSERT_EQ(two.imageCount(), 2);
    // Taken anew for this document and after loading, which may change the config.
    before = State::of(two);
    EXPECT_FALSE(two.readAndApplyXMPProperties(path));
    EXPECT_TRUE(State::of(two) == before);

    PanoramaBase one(L"o", 4);
    ASSERT_TRUE(importInto(one, path));
    // A file that cannot be read gives false, and the same document must still accept the real
    // file afterwards.
    EXPECT_FALSE(one.readAndApplyXMPProperties(dir.file("missing.tif")));
    EXPECT_TRUE(one.readAndApplyXMPProperties(path));
}

// The fuzzer's seeds are packets the parser takes.
TEST(XmpSeeds, EverySeedParses)
{
    // Parsing needs only the text, so this test does without the fixture, its format modules and
    // its host.
    PanoramaBase doc(L"s", 1);
    int seen = 0;
    // The directory comes from a macro set outside this code. If it does not exist, the iterator
    // throws and the test fails.
    for (const auto& entry : std::filesystem::directory_iterator(ORX_XMP_SEEDS)) {
        double minPan = 0, maxPan = 0, minTilt = 0, maxTilt = 0;
        int projection = -1;
        // Not asserted, so one rejected seed does not hide the others, and the file name tells
        // which one it was.
        EXPECT_TRUE(doc.parseXMPPanoProperties(readFile(entry.path().string()), &minPan, &maxPan, &minTilt,
                                               &maxTilt, &projection))
            << entry.path().filename();
        ++seen;
    }
    // Guards against passing on an empty directory, where the loop would check nothing.
    EXPECT_GE(seen, 2);
}

} // namespace
