/*
 * Copies and frees features together with the descriptor arrays they own. The list functions build
 * on the copying constructor and the destructor, so a copied list can be cleared without touching
 * the source list.
 */
#include "core/detection/feature.h"

#include <algorithm>

namespace orx::OxDetection {

Feature::Feature(Feature* other)
{
    if (!other)
        return;
    kind = other->kind;
    // Each array is tested on its own, whatever kind says, so a copy has exactly the arrays its
    // source had.
    if (other->vectorDescriptor) {
        vectorDescriptor = new float[kVectorLength];
        std::copy_n(other->vectorDescriptor, kVectorLength, vectorDescriptor);
    }
    if (other->binaryDescriptor) {
        binaryDescriptor = new uint8_t[kBinaryLength];
        std::copy_n(other->binaryDescriptor, kBinaryLength, binaryDescriptor);
    }
    level = other->level;
    x = other->x;
    y = other->y;
    scale = other->scale;
    strength = other->strength;
    angle = other->angle;
    mark = other->mark;
    weight = other->weight;
    imageIndex = other->imageIndex;
    for (int i = 0; i < 4; ++i)
        neighbours[i] = other->neighbours[i];
}

Feature::~Feature()
{
    delete[] vectorDescriptor;
    delete[] binaryDescriptor;
}

void copyFeaturesVector(std::vector<Feature*>& dst, std::vector<Feature*>& src)
{
    dst.resize(src.size());
    // Null slots stay null, which keeps indices equal in both lists.
    for (size_t i = 0; i < src.size(); ++i)
        dst[i] = src[i] ? new Feature(src[i]) : nullptr;
}

void clearFeatures(std::vector<Feature*>& features)
{
    for (Feature* f : features)
        delete f;
    features.clear();
}

} // namespace orx::OxDetection
