#pragma once
// EXIF data of a source file, reduced to what the source image and the
// document read: integer tags and text tags by number, and the few values
// with a meaning of their own (orientation, capture date, make and model,
// focal lengths, GPS position). The full container (raw block, writing) is
// built with the project-file code and replaces this one.

#include <cstdint>
#include <map>
#include <string>

namespace orx {

class ExifInfo {
public:
    static constexpr uint16_t kTagMake = 271;
    static constexpr uint16_t kTagModel = 272;
    static constexpr uint16_t kTagOrientation = 274;
    static constexpr uint16_t kTagDateTimeOriginal = 36867;
    static constexpr uint16_t kTagFocalLength = 37386;
    static constexpr uint16_t kTagFocalLength35 = 41989;

    ExifInfo() = default;
    virtual ~ExifInfo() = default;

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
    bool empty() const { return tags_.empty() && texts_.empty() && values_.empty() && !gps_; }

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

private:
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
};

} // namespace orx
