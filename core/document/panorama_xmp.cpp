// XMP panorama properties: the packet written into output images, and the
// reading of it that lets an imported image of ours describe itself.
//
// Numbers are written and read in the C locale whatever locale the toolkit
// set up, so files stay readable everywhere (to_chars / from_chars).
#include "core/document/panorama_base.h"

#include "core/document/detail/saturate.h"
#include "core/document/xmp_namespace.h"
#include "io/image_io.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace orx {
namespace {

// The packet is padded to this size so that a later writer can edit it in
// place (the usual XMP padding convention).
constexpr size_t kPacketSize = 1024;
// The longest properties text taken from a file.
constexpr size_t kMaxPropertiesText = 1023;

constexpr char kPacketBegin[] = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
constexpr char kPacketEnd[] = "<?xpacket end=\"w\"?>";
constexpr char kRdfNamespace[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kGPanoNamespace[] = "http://ns.google.com/photos/1.0/panorama/";

double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// "%.<decimals>f" in the C locale.
std::string fixed(double v, int decimals)
{
    // 309 integer digits at most for a double, plus sign, point and decimals.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("0");
}

std::string attr(const std::string& name, const std::string& value) { return name + "=\"" + value + "\""; }

std::string ownProperty() { return std::string(kOrvixXmpPrefix) + ":properties"; }

// One side of the full sphere that a side of the output covers: side x span /
// angle, never below the side itself; a zero, negative or broken angle says
// nothing about the full size.
int fullSide(int side, double span, double angle)
{
    if (!(angle > 0.0) || !std::isfinite(angle))
        return side;
    return std::max(side, detail::truncToInt(double(side) * span / angle + 0.5));
}

std::string pad(std::string packet)
{
    const size_t total = packet.size() + sizeof kPacketEnd - 1;
    if (total < kPacketSize)
        packet.append(kPacketSize - total, ' ');
    return packet + kPacketEnd;
}

// A whole token as a finite number; a leading "+" is allowed.
bool parseNumber(const std::string& token, double* out)
{
    const char* b = token.data();
    const char* e = b + token.size();
    if (b != e && *b == '+') {
        ++b;
        if (b != e && (*b == '+' || *b == '-'))
            return false;
    }
    if (b == e)
        return false;
    double v = 0.0;
    const auto r = std::from_chars(b, e, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The properties text of an XMP packet: the element form first, then the
// attribute form; empty when absent, unterminated or empty.
std::string propertiesText(const std::string& xmp)
{
    const std::string open = "<" + ownProperty() + ">";
    const std::string close = "</" + ownProperty() + ">";
    size_t start, end;
    if (const size_t at = xmp.find(open); at != std::string::npos) {
        start = at + open.size();
        end = xmp.find(close, start);
    } else {
        const std::string mark = ownProperty() + "=\"";
        const size_t a = xmp.find(mark);
        if (a == std::string::npos)
            return {};
        start = a + mark.size();
        end = xmp.find('"', start);
    }
    if (end == std::string::npos)
        return {};
    return xmp.substr(start, std::min(end - start, kMaxPropertiesText));
}

} // namespace

std::string PanoramaBase::createXMPPanoProperties(bool withGPano, bool spherical, int width, int height,
                                                  double hfov, double minTilt, double maxTilt, double heading)
{
    if (panoMode_ == kPanoDocument)
        return {};
    const std::string properties = "-minpan " + fixed(0.0, 4) + " -maxpan " + fixed(config_.hfov, 4) +
                                   " -mintilt " + fixed(minTilt_, 4) + " -maxtilt " + fixed(maxTilt_, 4) +
                                   " -projection " + (spherical ? "spherical" : "cylindrical");
    const std::string nsAttr = attr(std::string("xmlns:") + kOrvixXmpPrefix, kOrvixXmpNamespaceUri);
    std::string p;
    if (withGPano && spherical) {
        const int fullW = fullSide(width, 360.0, hfov);
        const int fullH = fullSide(height, 180.0, maxTilt - minTilt);
        const int top = detail::truncToInt((minTilt + 90.0) * double(fullH) / 180.0);
        auto gpano = [](const char* name, const std::string& value) {
            return "    " + attr(std::string("GPano:") + name, value);
        };
        const std::string lines[] = {
            kPacketBegin,
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 5.1.0-jc003\">",
            "  <rdf:RDF " + attr("xmlns:rdf", kRdfNamespace) + ">",
            "    <rdf:Description rdf:about=\"\"",
            "      " + nsAttr,
            "      " + attr("xmlns:GPano", kGPanoNamespace),
            "    " + attr(ownProperty(), properties),
            gpano("ProjectionType", "equirectangular"),
            gpano("UsePanoramaViewer", "True"),
            gpano("StitchingSoftware", "Orravix 2"),
            gpano("CroppedAreaImageWidthPixels", std::to_string(width)),
            gpano("CroppedAreaImageHeightPixels", std::to_string(height)),
            gpano("FullPanoWidthPixels", std::to_string(fullW)),
            gpano("FullPanoHeightPixels", std::to_string(fullH)),
            gpano("CroppedAreaLeftPixels", "0"),
            gpano("CroppedAreaTopPixels", std::to_string(top)),
            gpano("PoseHeadingDegrees", fixed(heading, 1)) + "/>",
            "  </rdf:RDF>",
            "</x:xmpmeta>",
        };
        for (const std::string& line : lines)
            p += (p.empty() ? "" : "\n") + line;
    } else {
        p = kPacketBegin;
        p += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">";
        p += "<rdf:RDF " + attr("xmlns:rdf", kRdfNamespace) + ">";
        p += "<rdf:Description rdf:about=\"\" " + nsAttr + " " + attr(ownProperty(), properties) + " />";
        p += "</rdf:RDF></x:xmpmeta>";
    }
    return pad(std::move(p));
}

void PanoramaBase::split_args(std::vector<std::string>* out, std::string text)
{
    if (!out)
        return;
    std::string token;
    bool quoted = false, open = false;
    auto flush = [&] {
        if (!open)
            return;
        if (!token.empty() && token.front() == '"')
            token.erase(0, 1);
        if (!token.empty() && token.back() == '"')
            token.pop_back();
        out->push_back(token);
        token.clear();
        open = false;
    };
    for (char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && isBlank(c)) {
            flush();
            continue;
        }
        token += c;
        open = true;
    }
    flush();
}

bool PanoramaBase::parseXMPPanoProperties(std::string xmp, double* minPan, double* maxPan, double* minTilt,
                                          double* maxTilt, int* projection)
{
    const std::string text = propertiesText(xmp);
    if (text.empty())
        return false;
    std::vector<std::string> tokens;
    split_args(&tokens, text);

    struct Angle {
        const char* key;
        double lo, hi;
        double value = 0.0;
        bool found = false;
    } angles[] = {{"-minpan", 0.0, 360.0}, {"-maxpan", 0.0, 360.0}, {"-mintilt", -90.0, 90.0},
                  {"-maxtilt", -90.0, 90.0}};
    int proj = -1;
    // A key in the last position has no value and is ignored.
    for (size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string& key = tokens[i];
        if (key == "-projection") {
            const std::string& word = tokens[++i];
            proj = word == "spherical" ? 0 : word == "cylindrical" ? 1 : -1;
            continue;
        }
        for (Angle& a : angles) {
            if (key != a.key)
                continue;
            double v;
            // A value that is not a finite number marks the text as damaged.
            if (!parseNumber(tokens[++i], &v))
                return false;
            a.value = std::clamp(v, a.lo, a.hi);
            a.found = true;
            break;
        }
    }
    if (proj < 0 || !std::all_of(std::begin(angles), std::end(angles), [](const Angle& a) { return a.found; }))
        return false;
    *minPan = angles[0].value;
    *maxPan = angles[1].value;
    *minTilt = angles[2].value;
    *maxTilt = angles[3].value;
    *projection = proj;
    return true;
}

bool PanoramaBase::readAndApplyXMPProperties(std::string path)
{
    if (images_.size() != 1 || !Formats)
        return false;
    const std::string xmp = Formats->readXMPData(path.c_str());
    if (xmp.empty())
        return false;
    double minPan = 0.0, maxPan = 0.0, minT = 0.0, maxT = 0.0;
    int projection = -1;
    if (!parseXMPPanoProperties(xmp, &minPan, &maxPan, &minT, &maxT, &projection))
        return false;
    // The parser is virtual: check the ranges here as well.
    auto inRange = [](double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; };
    if (!inRange(minPan, 0.0, 360.0) || !inRange(maxPan, 0.0, 360.0) || !inRange(minT, -90.0, 90.0) ||
        !inRange(maxT, -90.0, 90.0) || (projection != 0 && projection != 1))
        return false;
    const double a = maxPan - minPan;
    if (a < 0.0 || maxT < minT)
        return false;
    const bool spherical = projection == 0;

    // Horizon: the fraction of the image height above the horizon.
    double h;
    if (spherical && maxT != minT) {
        h = -minT / (maxT - minT);
    } else {
        const uint64_t size = SizeUpdate();
        const double W = double(uint32_t(size)), H = double(uint32_t(size >> 32));
        if (minT == 0.0) {
            h = 0.0;
        } else {
            if (H <= 0.0)
                return false;
            h = std::tan(rad(-minT)) * W / H;
            if (a > 0.0)
                h /= rad(a);
        }
    }
    if (!std::isfinite(h))
        return false;

    // What the import and the field of view overwrite, for a refusal.
    const _panoconfig savedConfig = config_;
    const double savedMin = minTilt_, savedMax = maxTilt_;
    const double savedAngle = importAngle_, savedHorizon = importHorizon_;
    const bool savedSrcIsPano = srcIsPano_;

    if (std::fabs(a - 360.0) < 0.0001)
        config_.full360 = true;
    config_.hfov = a;
    config_.spherical = spherical;
    minTilt_ = minT;
    maxTilt_ = maxT;
    setSrcIsPano(true, a, h);
    CalcFOV();
    if (std::fabs(minTilt_ - minT) < 2.0 && std::fabs(maxTilt_ - maxT) < 2.0)
        return true;

    // The file does not describe this image: leave the document as it was.
    config_ = savedConfig;
    minTilt_ = savedMin;
    maxTilt_ = savedMax;
    importAngle_ = savedAngle;
    importHorizon_ = savedHorizon;
    srcIsPano_ = savedSrcIsPano;
    return false;
}

} // namespace orx
