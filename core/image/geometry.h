#pragma once
// Plain geometry records shared by the whole core. Stored whole in project
// files and handed across module boundaries, so keep the layouts.

#include <cstdint>

namespace orx {

// Integer rectangle; right and bottom are as the caller uses them (callers
// differ on inclusive or exclusive ends).
struct _trect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct tpoint {
    int32_t x = 0;
    int32_t y = 0;
};

struct _tpointd {
    double x = 0.0;
    double y = 0.0;
};

struct tP3D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct tP4D {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;
};

// Row-major 4x4 matrix: element (r, c) at m[4 r + c]; applied to column vectors.
struct tmatrix4x4 {
    double m[16] = {};

    double& operator()(int r, int c) { return m[4 * r + c]; }
    double operator()(int r, int c) const { return m[4 * r + c]; }

    // this x other; neither operand changes.
    tmatrix4x4 operator*(tmatrix4x4 other) const;
};

// Yaw and pitch range in degrees (full sphere: 0, 360, -90, 90). Document
// projects use the same record for coordinates on the document plane.
struct _map_section {
    double yawMin = 0.0;
    double yawMax = 0.0;
    double pitchMin = 0.0;
    double pitchMax = 0.0;
};

// Widens a to the union of a and b.
void trectOR(_trect* a, _trect* b);

} // namespace orx
