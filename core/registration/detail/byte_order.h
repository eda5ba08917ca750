/*
 * Converts integers and doubles to and from little-endian bytes by shifting, so the stored form
 * does not depend on the host's byte order.
 */
#pragma once
// Little-endian field access for the records this module stores in project files.

#include <cstdint>
#include <cstring>

namespace orx::OxRegistration::detail {

inline void putUInt64LE(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint64_t getUInt64LE(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

inline void putDoubleLE(uint8_t* p, double d)
{
    uint64_t v;
    // Copying the bits keeps the exact value, NaN included, and avoids an aliasing violation.
    std::memcpy(&v, &d, sizeof v);
    putUInt64LE(p, v);
}

inline double getDoubleLE(const uint8_t* p)
{
    const uint64_t v = getUInt64LE(p);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
}

inline void putInt32LE(uint8_t* p, int32_t v)
{
    // The unsigned form gives two's complement bytes: -2 is stored as FE FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}

inline int32_t getInt32LE(const uint8_t* p)
{
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

} // namespace orx::OxRegistration::detail
