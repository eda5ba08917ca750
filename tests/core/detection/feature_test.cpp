/*
 * Checks what a new feature holds, how it is copied and how lists of features are copied and
 * released. A feature owns its descriptor arrays, so a copy needs arrays of its own, while
 * neighbour links go on pointing at the same features. The list functions are tested on top of
 * that.
 */
#include "core/detection/feature.h"

#include <gtest/gtest.h>

namespace {

using orx::OxDetection::Feature;

TEST(Feature, NewFeatureDefaults)
{
    Feature f;
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.vectorDescriptor, nullptr);
    EXPECT_EQ(f.binaryDescriptor, nullptr);
    EXPECT_FLOAT_EQ(f.weight, 0.5f);
    for (const auto& n : f.neighbours) {
        EXPECT_EQ(n.neighbour, nullptr);
        EXPECT_EQ(n.imageIndex, -1);
    }
}

TEST(Feature, CopyIsDeepForDescriptorsAndShallowForNeighbours)
{
    Feature other;
    Feature src;
    src.level = 4;
    src.x = 10.5f;
    src.y = -3.25f;
    src.scale = 3.2f;
    src.strength = 77.0f;
    src.angle = 1.0f;
    src.mark = 2;
    // Set to a non-zero value so that the copy's 0 shows the key was left out.
    src.cellKey = 0x00050003;
    src.weight = 0.06f;
    src.imageIndex = 3;
    // The feature takes over this array; nothing in the test frees it.
    src.vectorDescriptor = new float[64];
    for (int i = 0; i < 64; ++i)
        src.vectorDescriptor[i] = static_cast<float>(i);
    src.neighbours[1] = {&other, 7, 0.25, 0.5};

    Feature copy(&src);
    EXPECT_EQ(copy.level, 4);
    EXPECT_FLOAT_EQ(copy.x, 10.5f);
    EXPECT_FLOAT_EQ(copy.y, -3.25f);
    EXPECT_FLOAT_EQ(copy.scale, 3.2f);
    EXPECT_FLOAT_EQ(copy.strength, 77.0f);
    EXPECT_FLOAT_EQ(copy.angle, 1.0f);
    EXPECT_EQ(copy.mark, 2);
    EXPECT_EQ(copy.cellKey, 0); // not copied
    EXPECT_FLOAT_EQ(copy.weight, 0.06f);
    EXPECT_EQ(copy.imageIndex, 3);
    EXPECT_EQ(copy.neighbours[1].neighbour, &other);
    EXPECT_EQ(copy.neighbours[1].imageIndex, 7);
    EXPECT_DOUBLE_EQ(copy.neighbours[1].distance, 0.25);
    EXPECT_DOUBLE_EQ(copy.neighbours[1].ratio, 0.5);
    EXPECT_EQ(copy.binaryDescriptor, nullptr);
    ASSERT_NE(copy.vectorDescriptor, nullptr);
    ASSERT_NE(copy.vectorDescriptor, src.vectorDescriptor);
    // Writing through the copy shows that the arrays are separate in content, not just in address.
    copy.vectorDescriptor[5] = -1.0f;
    EXPECT_FLOAT_EQ(src.vectorDescriptor[5], 5.0f);

    Feature bin;
    bin.kind = 1;
    bin.binaryDescriptor = new uint8_t[32]();
    // The last byte is the only one set, so a copy that stops short would show.
    bin.binaryDescriptor[31] = 0x81;
    Feature binCopy(&bin);
    EXPECT_EQ(binCopy.kind, 1);
    EXPECT_EQ(binCopy.vectorDescriptor, nullptr);
    ASSERT_NE(binCopy.binaryDescriptor, bin.binaryDescriptor);
    EXPECT_EQ(binCopy.binaryDescriptor[31], 0x81);

    // Without descriptors there is nothing to duplicate, and both pointers must stay null.
    Feature bare;
    Feature bareCopy(&bare);
    EXPECT_EQ(bareCopy.vectorDescriptor, nullptr);
    EXPECT_EQ(bareCopy.binaryDescriptor, nullptr);
}

TEST(FeatureList, CopyAndClear)
{
    std::vector<Feature*> src, dst;
    // An empty source must give an empty result.
    orx::OxDetection::copyFeaturesVector(dst, src);
    EXPECT_TRUE(dst.empty());

    for (int i = 0; i < 3; ++i) {
        auto* f = new Feature();
        f->x = static_cast<float>(i);
        f->vectorDescriptor = new float[64]();
        src.push_back(f);
    }
    orx::OxDetection::copyFeaturesVector(dst, src);
    ASSERT_EQ(dst.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // The list copy makes new features, so each list can be released on its own.
        EXPECT_NE(dst[i], src[i]);
        EXPECT_FLOAT_EQ(dst[i]->x, static_cast<float>(i));
        EXPECT_NE(dst[i]->vectorDescriptor, src[i]->vectorDescriptor);
    }
    // Null entries are skipped when releasing (run under the sanitizers for leaks).
    dst.insert(dst.begin() + 1, nullptr);
    dst.push_back(nullptr);
    orx::OxDetection::clearFeatures(dst);
    EXPECT_TRUE(dst.empty());
    // The source is released after the copy, so an array shared between them would be freed twice
    // here.
    orx::OxDetection::clearFeatures(src);
    EXPECT_TRUE(src.empty());
}

} // namespace
