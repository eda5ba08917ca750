#pragma once
// EXIF data of a source file: the tags a format module reported (number,
// name, text and six raw words) and the raw EXIF block it filled (bytes 0-1:
// big-endian length of the whole block, TIFF structure from byte 8), which a
// saver writes back unchanged. The raw block is allocated with palloc and
// freed with pfree by the container.

#include "core/image/alloc.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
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
    static constexpr uint16_t kTagOrientation = 274;

    ExifInfo() = default;
    ExifInfo(const ExifInfo& o) : tagList(o.tagList), tags_(o.tags_) { copyBlock(o.rawBlock); }
    ExifInfo& operator=(const ExifInfo& o)
    {
        if (this != &o) {
            tagList = o.tagList;
            tags_ = o.tags_;
            copyBlock(o.rawBlock);
        }
        return *this;
    }
    virtual ~ExifInfo() { pfree(rawBlock); }

    void setTag(uint16_t tag, int64_t value) { tags_[tag] = value; }
    void removeTag(uint16_t tag) { tags_.erase(tag); }
    bool empty() const { return tags_.empty() && tagList.empty() && !rawBlock; }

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

    // Adds the tag or replaces the one with the same number; raw: six words or null.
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
        if (tag >= 0 && tag <= 0xFFFF)
            tags_[uint16_t(tag)] = int64_t(t->raw[0]);
    }

    // Text into buffer (NUL-terminated) and the six raw words; false for a
    // null buffer, length <= 0, a missing tag or a text that does not fit.
    bool getExifTag(int tag, char* buffer, int length, unsigned* raw) const
    {
        const _exif_tag_info* t = const_cast<ExifInfo*>(this)->find(tag);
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
    _exif_tag_info* find(int tag)
    {
        for (_exif_tag_info& t : tagList)
            if (t.tag == tag)
                return &t;
        return nullptr;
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

    std::map<uint16_t, int64_t> tags_;
};

} // namespace orx
