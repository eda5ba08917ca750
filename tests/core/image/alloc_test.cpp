/*
 * Checks the edge cases of the allocation wrappers (zero, negative and null arguments) and the
 * arithmetic of rectangle union and 4x4 matrix products.
 */
#include "core/image/alloc.h"
#include "core/image/geometry.h"

#include <gtest/gtest.h>


namespace {

TEST(Alloc, ZeroSizeGivesNullAndReallocReleases)
{
    EXPECT_EQ(orx::talloc(0), nullptr);
    unsigned char* p = orx::talloc(16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(orx::trealloc(p, 0), nullptr); // p released, nothing new
    // Unlike talloc(0), a zero count must still give a pointer here, and it has to be freed.
    uint32_t* u = orx::tuintAlloc(0);
    EXPECT_NE(u, nullptr);
    orx::tfree(nullptr);
    orx::tfree(u);
    EXPECT_EQ(orx::palloc(-5), nullptr);

    uint32_t* words = orx::tuintAlloc(1000);
    for (uint32_t i = 0; i < 1000; ++i)
        words[i] = i;
    words = orx::tuintRealloc(words, 2000);
    words[1999] = 7;
    orx::tfree(words);
}

TEST(Geometry, RectUnionAndMatrixProduct)
{
    orx::_trect a{10, 10, 20, 20}, b{5, 15, 25, 18};
    orx::trectOR(&a, &b);
    EXPECT_EQ(a.left, 5);
    EXPECT_EQ(a.top, 10);
    EXPECT_EQ(a.right, 25);
    EXPECT_EQ(a.bottom, 20);

    orx::tmatrix4x4 s, t;
    for (int i = 0; i < 4; ++i) {
        s(i, i) = 2.0;
        t(i, i) = 1.0;
    }
    s(3, 3) = 1.0; // scale x, y, z only
    t(0, 3) = 5.0; // translation in x
    orx::tmatrix4x4 st = s * t;
    // s * t scales the translation as well, 2 * 5 = 10; t * s leaves it at 5.
    EXPECT_DOUBLE_EQ(st(0, 3), 10.0);
    EXPECT_DOUBLE_EQ(st(1, 1), 2.0);
    orx::tmatrix4x4 ts = t * s;
    EXPECT_DOUBLE_EQ(ts(0, 3), 5.0);
}

} // namespace
