#pragma once
// One interest point, carried from the detectors through descriptor matching
// into the control points of image pairs.
//
// A feature owns its descriptor arrays (new[] of 64 floats, new[] of 32
// bytes); a feature list owns its features. Neighbour pointers are weak: they
// point into other images' lists and are valid only while those lists stay
// unchanged.

#include <cstdint>
#include <vector>

namespace orx::OxDetection {

class Feature;

struct _NNInfo {
    Feature* neighbour = nullptr; // null marks an empty entry
    int32_t imageIndex = -1;      // the neighbour's image; -1 when empty
    double distance = 0.0;        // Euclidean (vector) or Hamming (binary)
    double ratio = 0.0;           // to the next-best candidate of that image; 0 until known
};

class Feature {
public:
    static constexpr int kVectorLength = 64;
    static constexpr int kBinaryLength = 32;

    Feature() = default;
    // Deep copy of the descriptors; neighbour entries are copied as they are
    // (still pointing at the source's neighbours). cellKey is not copied.
    explicit Feature(Feature* other);
    ~Feature();
    Feature(const Feature&) = delete;
    Feature& operator=(const Feature&) = delete;

    int32_t level = 0;      // DHIP scale index 0..16; WORB pyramid level 0..15
    float x = 0.0f;         // column in full-size image pixels
    float y = 0.0f;         // row in full-size image pixels
    float scale = 0.0f;     // size in detection-image pixels
    float strength = 0.0f;  // detector response
    float angle = 0.0f;     // orientation in radians, -pi..pi
    uint8_t mark = 0;       // scratch mark (thinning, guided matching)
    int32_t cellKey = 0;    // scratch key of the grid thinning
    int32_t kind = 0;       // 0 vector descriptor, 1 binary descriptor
    float* vectorDescriptor = nullptr;    // 64 floats, L2-normalised, or null
    uint8_t* binaryDescriptor = nullptr;  // 32 bytes (256 bits), or null
    float weight = 0.5f;    // matching weight
    int32_t imageIndex = 0; // the feature's own image, written when matching starts
    _NNInfo neighbours[4];
};


// dst takes a new copy of every feature of src, slot by slot. dst is expected
// empty; features it still held are not released.
void copyFeaturesVector(std::vector<Feature*>& dst, std::vector<Feature*>& src);

// Releases every feature (null entries skipped) and empties the list.
void clearFeatures(std::vector<Feature*>& features);

} // namespace orx::OxDetection
