#pragma once
// Fixtures of the project-file tests: hand-built project files of any
// version, a document whose protected state the tests set, and a host table
// whose JPEG and alternative-folder slots the test controls.

#include "app/shell/host/pano_interface.h"
#include "core/document/panorama_base.h"
#include "core/project/pano_header.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace orx::test {

inline std::string headerBytes(uint8_t version, uint8_t optionsA = kOptAAlways, uint8_t optionsB = 0,
                               const char* magic = "OXPF")
{
    pano_header h{};
    std::memcpy(h.magic, magic, 4);
    h.version = version;
    h.optionsA = optionsA;
    h.optionsB = optionsB;
    return std::string(reinterpret_cast<const char*>(&h), sizeof h);
}

// The settings blocks that precede the thumbnail in a file of this version,
// as zero bytes of their sizes.
inline size_t settingsBytes(uint8_t version, bool multiRow)
{
    size_t n = 0;
    if ((version >= 24 && multiRow) || version >= 27)
        n += 256;
    if (version >= 30)
        n += 107;
    if (version >= 11)
        n += 8 + 16;
    if (version >= 7)
        n += 20;
    if (version >= 8)
        n += 36;
    if (version >= 9)
        n += 76;
    if (version >= 17)
        n += 12;
    return n;
}

inline std::string int32Bytes(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// Header, settings blocks, thumbnail block of the given length field and
// payload, then a tail that stands for the rest of the body.
inline std::string projectBytes(uint8_t version, uint8_t optionsB, int32_t lengthField, const std::string& payload,
                                const std::string& tail = std::string(64, '\x5a'))
{
    std::string s = headerBytes(version, kOptAAlways, optionsB);
    s += std::string(settingsBytes(version, (optionsB & kOptBMultiRow) != 0), '\0');
    s += int32Bytes(lengthField) + payload + tail;
    return s;
}

// A document whose size, status and flags the tests set directly.
class TestDoc : public PanoramaBase {
public:
    TestDoc() : PanoramaBase(L"test", 1) {}
    void setPanoSize(int w, int h)
    {
        panoWidth_ = w;
        panoHeight_ = h;
    }
    void setStatusRaw(int s) { status_ = s; }
    void setModeRaw(int m) { panoMode_ = m; }
    void setSourcePano(bool b) { srcIsPano_ = b; }
    void setLegacyAligner(bool b) { legacyAligner_ = b; }
    void setResult(PanoImage* p) { result_ = p; }
};

// The host table with every slot empty except those a test sets; installed
// for the lifetime of the object.
class HostTable {
public:
    HostTable()
    {
        previous_ = PanoInterface;
        std::memset(&table_, 0, sizeof table_);
        PanoInterface = &table_;
    }
    ~HostTable() { PanoInterface = previous_; }
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;
    _PanoInterface* operator->() { return &table_; }

private:
    _PanoInterface table_;
    _PanoInterface* previous_;
};

} // namespace orx::test
