#include "core/project/metadata/exif_info.h"

#include "core/image/alloc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>
#include <unordered_set>

namespace orx {

namespace {

void copyRaw(unsigned* to, const unsigned* from)
{
    if (from)
        std::memcpy(to, from, 6 * sizeof(unsigned));
    else
        std::memset(to, 0, 6 * sizeof(unsigned));
}

// The environment's default locale; the classic one when the environment
// names a locale the library does not know.
std::locale environmentLocale()
{
    try {
        return std::locale("");
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

} // namespace

ExifInfo::ExifInfo(const ExifInfo& o)
{
    *this = o;
}

ExifInfo& ExifInfo::operator=(const ExifInfo& o)
{
    if (this == &o)
        return *this;
    tagList = o.tagList;
    makeLooked_ = o.makeLooked_;
    makeValid_ = o.makeValid_;
    make_ = o.make_;
    model_ = o.model_;
    focalLooked_ = o.focalLooked_;
    focalValid_ = o.focalValid_;
    focal_ = o.focal_;
    focal35Looked_ = o.focal35Looked_;
    focal35Valid_ = o.focal35Valid_;
    focal35_ = o.focal35_;
    freeExifDataBlob();
    const int n = o.rawBlockLength();
    if (n >= 2) {
        rawBlock = palloc(n);
        std::memcpy(rawBlock, o.rawBlock, size_t(n));
    }
    return *this;
}

ExifInfo::~ExifInfo()
{
    freeExifDataBlob();
}

void ExifInfo::freeExifDataBlob()
{
    if (rawBlock)
        pfree(rawBlock);
    rawBlock = nullptr;
}

const _exif_tag_info* ExifInfo::find(int id) const
{
    for (const _exif_tag_info& t : tagList)
        if (t.id == id)
            return &t;
    return nullptr;
}

void ExifInfo::addExifTag(int id, const char* name, const char* value, const unsigned* raw)
{
    for (_exif_tag_info& t : tagList)
        if (t.id == id) {
            t.value = value ? value : "";
            copyRaw(t.raw, raw);
            return;
        }
    _exif_tag_info t;
    t.id = id;
    t.name = name ? name : "";
    t.value = value ? value : "";
    copyRaw(t.raw, raw);
    tagList.push_back(std::move(t));
}

bool ExifInfo::removeExifTag(int id)
{
    for (auto it = tagList.begin(); it != tagList.end(); ++it)
        if (it->id == id) {
            tagList.erase(it);
            return true;
        }
    return false;
}

bool ExifInfo::getExifTag(int id, char* buffer, int length, unsigned* raw) const
{
    if (!buffer || length <= 0)
        return false;
    if (id == kTagSoftware) {
        const size_t n = std::strlen(kSoftwareName);
        if (n >= size_t(length))
            return false;
        std::memcpy(buffer, kSoftwareName, n + 1);
        return true;
    }
    const _exif_tag_info* t = find(id);
    if (!t || t->value.size() >= size_t(length))
        return false;
    std::memcpy(buffer, t->value.c_str(), t->value.size() + 1);
    if (raw)
        std::memcpy(raw, t->raw, sizeof t->raw);
    return true;
}

bool ExifInfo::getExifMakeModel(std::string* make, std::string* model) const
{
    if (!make || !model)
        return false;
    if (makeLooked_) {
        if (!makeValid_)
            return false;
        *make = make_;
        *model = model_;
        return true;
    }
    bool haveMake = false, haveModel = false;
    for (const _exif_tag_info& t : tagList) {
        if (t.id == kTagMake) {
            *make = make_ = t.value;
            haveMake = true;
        } else if (t.id == kTagModel) {
            *model = model_ = t.value;
            haveModel = true;
        }
        if (haveMake && haveModel) {
            makeLooked_ = makeValid_ = true;
            return true;
        }
    }
    makeLooked_ = true;
    makeValid_ = false;
    make_.clear();
    model_.clear();
    return false;
}

bool ExifInfo::getFocalLength(double* focal) const
{
    if (!focal)
        return false;
    if (!focalLooked_) {
        focalLooked_ = true;
        focalValid_ = false;
        focal_ = 0.0;
        for (const _exif_tag_info& t : tagList)
            if (t.id == kTagFocalLength && t.raw[0] != 0 && t.raw[1] != 0) {
                focal_ = double(t.raw[0]) / double(t.raw[1]);
                focalValid_ = true;
                break;
            }
    }
    if (!focalValid_)
        return false;
    *focal = focal_;
    return true;
}

bool ExifInfo::get35mmFilmFocalLength(double* focal) const
{
    if (!focal)
        return false;
    if (!focal35Looked_) {
        focal35Looked_ = true;
        focal35Valid_ = false;
        focal35_ = 0.0;
        for (const _exif_tag_info& t : tagList)
            if (t.id == kTagFocalLength35 && t.raw[0] != 0) {
                focal35_ = double(t.raw[0]);
                focal35Valid_ = true;
                break;
            }
    }
    if (!focal35Valid_)
        return false;
    *focal = focal35_;
    return true;
}

bool ExifInfo::getCreationDate(std::string& date) const
{
    const _exif_tag_info* t = find(kTagDateTimeOriginal);
    if (!t)
        return false;
    date = t->value;
    return true;
}

bool ExifInfo::getOrientation(int* orientation) const
{
    if (!orientation)
        return false;
    const _exif_tag_info* t = find(kTagOrientation);
    if (!t)
        return false;
    // The format modules of this system write the bare number ("6"); other
    // loaders put one leading character before it, which is skipped.
    const std::string& v = t->value;
    if (!v.empty() && v[0] >= '0' && v[0] <= '9')
        *orientation = std::atoi(v.c_str());
    else if (v.size() > 1)
        *orientation = std::atoi(v.c_str() + 1);
    return true;
}

bool ExifInfo::getfNumber(double& value, std::string& text) const
{
    value = 0.0;
    const _exif_tag_info* t = find(kTagFNumber);
    if (!t || t->raw[0] == 0 || t->raw[1] == 0)
        return false;
    value = double(t->raw[0]) / double(t->raw[1]);
    std::ostringstream s;
    s.imbue(environmentLocale());
    s.precision(2);
    s << value;
    text = "f / " + s.str();
    return true;
}

bool ExifInfo::getISO(double& value, std::string& text) const
{
    value = 0.0;
    for (const _exif_tag_info& t : tagList)
        if (t.id == kTagISOSpeedRatings && t.raw[0] != 0) {
            value = double(t.raw[0]);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%u", t.raw[0]);
            text = buf;
            return true;
        }
    return false;
}

bool ExifInfo::getExposureTime(double& seconds, std::string& text) const
{
    seconds = 0.0;
    const _exif_tag_info* t = find(kTagExposureTime);
    if (!t)
        return false;
    seconds = std::atof(t->value.c_str());
    const unsigned n = t->raw[0], d = t->raw[1];
    if (n == 0 || d == 0)
        return false;
    seconds = double(n) / double(d);
    const float q = float(d) / float(n);
    char buf[48];
    if (uint64_t(d) >= 10 * uint64_t(n)) {
        std::snprintf(buf, sizeof buf, "1/%d s", int(q + 0.5f));
    } else if (d > n) {
        const unsigned whole = d / n;
        if (q == float(whole))
            std::snprintf(buf, sizeof buf, "1/%u s", whole);
        else
            std::snprintf(buf, sizeof buf, "1/%.1f s", double(q));
    } else {
        std::snprintf(buf, sizeof buf, "%.2f s", double(float(n) / float(d)));
    }
    text = buf;
    return true;
}

// A GPS coordinate: its three rationals and the hemisphere letter.
static bool gpsCoordinate(const _exif_tag_info* v, const _exif_tag_info* r, unsigned* rationals, char* ref)
{
    if (!v || !r || !rationals || !ref)
        return false;
    std::memcpy(rationals, v->raw, sizeof v->raw);
    ref[0] = r->value.empty() ? '\0' : r->value[0];
    ref[1] = '\0';
    return true;
}

bool ExifInfo::getLatitude(unsigned* rationals, char* ref) const
{
    return gpsCoordinate(find(kTagGpsLatitude), find(kTagGpsLatitudeRef), rationals, ref);
}

bool ExifInfo::getLongitude(unsigned* rationals, char* ref) const
{
    return gpsCoordinate(find(kTagGpsLongitude), find(kTagGpsLongitudeRef), rationals, ref);
}

bool ExifInfo::getAltitude(unsigned* rational, unsigned char* ref) const
{
    const _exif_tag_info* v = find(kTagGpsAltitude);
    const _exif_tag_info* r = find(kTagGpsAltitudeRef);
    if (!v || !r || !rational || !ref)
        return false;
    rational[0] = v->raw[0];
    rational[1] = v->raw[1];
    *ref = static_cast<unsigned char>(r->raw[0]);
    return true;
}

bool ExifInfo::getDirection(unsigned* rational) const
{
    const _exif_tag_info* v = find(kTagGpsImgDirection);
    if (!v || !rational)
        return false;
    rational[0] = v->raw[0];
    rational[1] = v->raw[1];
    return true;
}

void ExifInfo::adjustSoftwareName()
{
    if (!rawBlock)
        return;
    const unsigned length = unsigned(rawBlockLength());
    if (length <= 11)
        return;
    adjust_software_name(rawBlock + 8, length, kSoftwareShortName, kSoftwareName);
}

bool ExifInfo::adjust_software_name(unsigned char* tiff, unsigned blockLength, const char* shortName,
                                    const char* longName)
{
    if (!tiff || !shortName || !longName || blockLength < 8 + 8)
        return false;
    // All offsets count from the TIFF header; the TIFF data ends with the block.
    const uint64_t size = blockLength - 8;
    const unsigned char* t = tiff;
    bool little;
    uint64_t ifd;
    if (t[0] == 'I' && t[1] == 'I') {
        if (t[2] != 42 || t[3] != 0 || t[6] != 0 || t[7] != 0)
            return false;
        little = true;
        ifd = uint64_t(t[4]) + 256u * t[5];
    } else if (t[0] == 'M' && t[1] == 'M') {
        if (t[2] != 0 || t[3] != 42 || t[4] != 0 || t[5] != 0)
            return false;
        little = false;
        ifd = 256u * uint64_t(t[6]) + t[7];
    } else {
        return false;
    }
    auto u16 = [&](uint64_t o) {
        return little ? unsigned(t[o] | t[o + 1] << 8) : unsigned(t[o] << 8 | t[o + 1]);
    };
    auto u32 = [&](uint64_t o) {
        return little ? uint32_t(t[o]) | uint32_t(t[o + 1]) << 8 | uint32_t(t[o + 2]) << 16 |
                            uint32_t(t[o + 3]) << 24
                      : uint32_t(t[o]) << 24 | uint32_t(t[o + 1]) << 16 | uint32_t(t[o + 2]) << 8 |
                            uint32_t(t[o + 3]);
    };

    // Each IFD is visited once, so a chain that leads back ends the walk.
    std::unordered_set<uint64_t> visited;
    while (ifd != 0) {
        if (ifd + 2 > size || !visited.insert(ifd).second)
            return false;
        const unsigned count = u16(ifd);
        if (count == 0)
            return false;
        for (unsigned k = 0; k < count; ++k) {
            const uint64_t e = ifd + 2 + 12 * uint64_t(k);
            if (e + 12 > size)
                return false;
            if (u16(e) != 0x0131)
                continue;
            const unsigned type = u16(e + 2);
            const uint64_t n = u32(e + 4), v = u32(e + 8);
            const size_t shortLen = std::strlen(shortName), longLen = std::strlen(longName);
            if (type != 2 || n <= shortLen + 1 || e > 0xFFFE || n < 5 || v + n > size)
                return false;
            const char* name = n > longLen + 1 ? longName : shortName;
            unsigned char* field = tiff + v;
            std::memset(field, 0, size_t(n));
            std::memcpy(field, name, std::min<size_t>(std::strlen(name), size_t(n - 1)));
            return true;
        }
        const uint64_t next = ifd + 2 + 12 * uint64_t(count);
        if (next + 4 > size)
            return false;
        ifd = u32(next);
    }
    return false;
}

void write_ascii(const char* text, int fieldLength, int offset, unsigned char* data, bool)
{
    if (!text || !data || fieldLength < 5 || offset < 0)
        return;
    std::memset(data + offset, 0, size_t(fieldLength));
    std::memcpy(data + offset, text, std::min<size_t>(std::strlen(text), size_t(fieldLength - 1)));
}

} // namespace orx
