#pragma once
// EXIF data of a source file: the tags a format module reported (number,
// name, text and six raw words), the values with a meaning of their own
// (orientation, capture date, make and model, focal lengths, GPS position),
// and the raw EXIF block the module filled (bytes 0-1: big-endian length of
// the whole block, TIFF structure from byte 8), which a saver writes back
// unchanged. The raw block is allocated with palloc and freed with pfree by
// the container.

#include "core/image/alloc.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orx {

struct _exif_tag_info {
    int tag = 0;
    std::string name;
    std::string text;
    unsigned raw[6] = {};
};

class ExifInfo {
public:
    static constexpr uint16_t kTagMake = 271;
    static constexpr uint16_t kTagModel = 272;
    static constexpr uint16_t kTagOrientation = 274;
    static constexpr uint16_t kTagDateTimeOriginal = 36867;
    static constexpr uint16_t kTagFocalLength = 37386;
    static constexpr uint16_t kTagFocalLength35 = 41989;

    ExifInfo() = default;
    ExifInfo(const ExifInfo& o) { *this = o; }
    ExifInfo& operator=(const ExifInfo& o)
    {
        if (this == &o)
            return *this;
        tagList = o.tagList;
        tags_ = o.tags_;
        texts_ = o.texts_;
        values_ = o.values_;
        gps_ = o.gps_;
        lat_ = o.lat_;
        lon_ = o.lon_;
        gpsParts_ = o.gpsParts_;
        copyBlock(o.rawBlock);
        return *this;
    }
    virtual ~ExifInfo() { pfree(rawBlock); }

    void setTag(uint16_t tag, int64_t value) { tags_[tag] = value; }
    void setText(uint16_t tag, std::string text) { texts_[tag] = std::move(text); }
    // A real value (rationals: numerator / denominator).
    void setValue(uint16_t tag, double value) { values_[tag] = value; }
    void removeTag(uint16_t tag)
    {
        tags_.erase(tag);
        texts_.erase(tag);
        values_.erase(tag);
    }
    bool empty() const
    {
        return tags_.empty() && texts_.empty() && values_.empty() && !gps_ && tagList.empty() && !rawBlock;
    }

    // Tag 274; false when absent.
    bool getOrientation(int* value) const
    {
        auto it = tags_.find(kTagOrientation);
        if (it == tags_.end())
            return false;
        if (value)
            *value = int(it->second);
        return true;
    }
    // Tag 36867 as text ("yyyy:MM:dd HH:mm:ss"); false when absent.
    bool getCreationDate(std::string& out) const { return text(kTagDateTimeOriginal, &out); }
    // Tags 271 and 272; an absent tag gives an empty string.
    void getExifMakeModel(std::string* make, std::string* model) const
    {
        if (make && !text(kTagMake, make))
            make->clear();
        if (model && !text(kTagModel, model))
            model->clear();
    }
    // Tag 37386 in mm; false when absent.
    bool getFocalLength(double* out) const { return value(kTagFocalLength, out); }
    // Tag 41989 in mm; false when absent or 0.
    bool get35mmFilmFocalLength(double* out) const
    {
        double v = 0.0;
        if (!value(kTagFocalLength35, &v) || v == 0.0)
            return false;
        if (out)
            *out = v;
        return true;
    }

    // GPS position in degrees (north and east positive).
    void setGPS(double latitude, double longitude)
    {
        gps_ = true;
        lat_ = latitude;
        lon_ = longitude;
    }
    bool getGPS(double* latitude, double* longitude) const
    {
        if (!gps_)
            return false;
        *latitude = lat_;
        *longitude = lon_;
        return true;
    }

    // A tag as a format module reports it: added to the tag list or replacing
    // the one with the same number, and read into the values above. Numbers
    // below 256 are those of the GPS directory. raw: six words or null.
    void addExifTag(int tag, const char* name, const char* text, const unsigned* raw)
    {
        _exif_tag_info* t = find(tag);
        if (!t) {
            tagList.emplace_back();
            t = &tagList.back();
            t->tag = tag;
        }
        t->name = name ? name : "";
        t->text = text ? text : "";
        if (raw)
            std::memcpy(t->raw, raw, sizeof t->raw);
        else
            std::memset(t->raw, 0, sizeof t->raw);
        if (tag < 0 || tag > 0xFFFF)
            return;
        const auto n = uint16_t(tag);
        if (n < 256) {
            gpsTag(n, t->text.c_str(), t->raw);
            return;
        }
        switch (n) {
        case kTagMake:
        case kTagModel:
        case kTagDateTimeOriginal: setText(n, t->text); break;
        case kTagFocalLength:
            if (t->raw[1] != 0)
                setValue(n, double(t->raw[0]) / double(t->raw[1]));
            break;
        default: setTag(n, int64_t(t->raw[0])); break;
        }
    }

    // Text into buffer (NUL-terminated) and the six raw words; false for a
    // null buffer, length <= 0, a missing tag or a text that does not fit.
    bool getExifTag(int tag, char* buffer, int length, unsigned* raw) const
    {
        const _exif_tag_info* t = find(tag);
        if (!buffer || length <= 0 || !t || t->text.size() + 1 > size_t(length))
            return false;
        std::memcpy(buffer, t->text.c_str(), t->text.size() + 1);
        if (raw)
            std::memcpy(raw, t->raw, sizeof t->raw);
        return true;
    }
    int tagCount() const { return int(tagList.size()); }

    // Length of the raw block from its first two bytes; 0 without one.
    int rawBlockLength() const { return rawBlock ? (rawBlock[0] << 8 | rawBlock[1]) : 0; }

    std::vector<_exif_tag_info> tagList;
    unsigned char* rawBlock = nullptr; // palloc'ed, owned

private:
    struct GpsParts {
        char latRef = 'N', lonRef = 'E';
        double lat = 0.0, lon = 0.0;
        bool haveLat = false, haveLon = false;
    };

    const _exif_tag_info* find(int tag) const
    {
        for (const _exif_tag_info& t : tagList)
            if (t.tag == tag)
                return &t;
        return nullptr;
    }
    _exif_tag_info* find(int tag) { return const_cast<_exif_tag_info*>(std::as_const(*this).find(tag)); }

    // Degrees, minutes, seconds as three rationals.
    static double dms(const unsigned* r)
    {
        double v = 0.0, scale = 1.0;
        for (int i = 0; i < 3; ++i, scale *= 60.0)
            if (r[i * 2 + 1] != 0)
                v += double(r[i * 2]) / double(r[i * 2 + 1]) / scale;
        return v;
    }
    void gpsTag(uint16_t tag, const char* text, const unsigned* raw)
    {
        GpsParts& g = gpsParts_;
        switch (tag) {
        case 1: g.latRef = *text ? text[0] : 'N'; break;
        case 2: g.lat = dms(raw); g.haveLat = true; break;
        case 3: g.lonRef = *text ? text[0] : 'E'; break;
        case 4: g.lon = dms(raw); g.haveLon = true; break;
        default: return;
        }
        if (g.haveLat && g.haveLon)
            setGPS(g.latRef == 'S' ? -g.lat : g.lat, g.lonRef == 'W' ? -g.lon : g.lon);
    }
    void copyBlock(const unsigned char* block)
    {
        pfree(rawBlock);
        rawBlock = nullptr;
        if (!block)
            return;
        const int n = block[0] << 8 | block[1];
        if (n < 2)
            return;
        rawBlock = palloc(n);
        std::memcpy(rawBlock, block, size_t(n));
    }
    bool text(uint16_t tag, std::string* out) const
    {
        auto it = texts_.find(tag);
        if (it == texts_.end())
            return false;
        *out = it->second;
        return true;
    }
    bool value(uint16_t tag, double* out) const
    {
        auto it = values_.find(tag);
        if (it != values_.end()) {
            if (out)
                *out = it->second;
            return true;
        }
        auto jt = tags_.find(tag);
        if (jt == tags_.end())
            return false;
        if (out)
            *out = double(jt->second);
        return true;
    }

    std::map<uint16_t, int64_t> tags_;
    std::map<uint16_t, std::string> texts_;
    std::map<uint16_t, double> values_;
    bool gps_ = false;
    double lat_ = 0.0, lon_ = 0.0;
    GpsParts gpsParts_;
};

} // namespace orx
