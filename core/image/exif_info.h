#pragma once
// EXIF data of a source file, reduced to what the source image reads: the
// tag values by number. The full container (raw block, make and model,
// dates, GPS) is built with the project-file code and replaces this one.

#include <cstdint>
#include <map>

namespace orx {

class ExifInfo {
public:
    static constexpr uint16_t kTagOrientation = 274;

    ExifInfo() = default;
    virtual ~ExifInfo() = default;

    void setTag(uint16_t tag, int64_t value) { tags_[tag] = value; }
    void removeTag(uint16_t tag) { tags_.erase(tag); }
    bool empty() const { return tags_.empty(); }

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

private:
    std::map<uint16_t, int64_t> tags_;
};

} // namespace orx
