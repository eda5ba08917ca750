/*
 * Checks a linked vertex list whose positions count from 1. The make helper builds vertices (1,
 * -1) to (n, -n), and xs reads the x values back, so a test can compare the whole order after an
 * insert, a removal or a copy. A removed vertex belongs to the caller again, so the tests delete
 * it or hold it in a unique_ptr.
 */
#include "shared/polygon.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orx {
namespace {

std::vector<double> xs(const tPolygon& p)
{
    std::vector<double> out;
    int n = 0;
    // Stops at a null link or after count vertices, whichever comes first, so a chain with a loop
    // cannot hang the test.
    for (tVertex* v = p.head; v && n < p.count; v = v->next, ++n)
        out.push_back(v->x);
    return out;
}

std::unique_ptr<tPolygon> make(int n)
{
    auto p = std::make_unique<tPolygon>();
    for (int i = 1; i <= n; ++i)
        p->append(new tVertex(i, -i));
    return p;
}

TEST(Polygon, OneBasedAccess)
{
    auto p = make(3);
    EXPECT_EQ(p->length(), 3);
    EXPECT_EQ(p->nth(0), nullptr);
    EXPECT_EQ(p->nth(4), nullptr);
    EXPECT_EQ(p->nth(1), p->head);
    EXPECT_EQ(p->nth(3), p->tail);
    EXPECT_DOUBLE_EQ(p->nth(2)->y, -2);
    EXPECT_EQ(p->tail->next, nullptr);
}

TEST(Polygon, Insert)
{
    tPolygon empty;
    auto* v = new tVertex(9, 9);
    ASSERT_TRUE(empty.insert(v, 0));
    EXPECT_EQ(empty.head, v);
    EXPECT_EQ(empty.tail, v);
    EXPECT_EQ(empty.count, 1);

    auto p = make(3);
    ASSERT_TRUE(p->insert(new tVertex(0, 0), 0));
    EXPECT_EQ(xs(*p), (std::vector<double>{0, 1, 2, 3}));
    ASSERT_TRUE(p->insert(new tVertex(4, 0), p->count)); // like append
    EXPECT_DOUBLE_EQ(p->tail->x, 4);
    // The position is the number of vertices before the new one: 2 puts 1.5 behind 0 and 1.
    ASSERT_TRUE(p->insert(new tVertex(1.5, 0), 2));
    EXPECT_EQ(xs(*p), (std::vector<double>{0, 1, 1.5, 2, 3, 4}));
    // Lives on the stack, so a refused insert must leave it unlinked.
    tVertex stray(7, 7);
    EXPECT_FALSE(p->insert(&stray, p->count + 1));
    EXPECT_FALSE(p->insert(&stray, -1));
    EXPECT_EQ(p->count, 6);
}

TEST(Polygon, RemoveByIndexAndByVertex)
{
    auto p = make(5);
    tVertex* third = p->nth(3);
    ASSERT_TRUE(p->remove(third));
    delete third;
    EXPECT_EQ(p->nth(2)->next, p->nth(3));
    EXPECT_EQ(xs(*p), (std::vector<double>{1, 2, 4, 5}));
    tVertex* tail = p->tail;
    ASSERT_TRUE(p->remove(tail));
    delete tail;
    EXPECT_DOUBLE_EQ(p->tail->x, 4);
    EXPECT_EQ(p->tail->next, nullptr);
    tVertex outsider(0, 0);
    EXPECT_FALSE(p->remove(&outsider));
    // Vertices 1, 2 and 4 are left, so positions 0 and 4 lie just outside the valid 1 to 3.
    EXPECT_EQ(p->remove(0), nullptr);
    EXPECT_EQ(p->remove(4), nullptr);
    std::unique_ptr<tVertex> head(p->remove(1));
    ASSERT_NE(head, nullptr);
    EXPECT_DOUBLE_EQ(p->head->x, 2);
    EXPECT_EQ(p->count, 2);

    auto one = make(1);
    // Taking the last vertex must clear both ends, not just one.
    std::unique_ptr<tVertex> only(one->remove(1));
    EXPECT_EQ(one->head, nullptr);
    EXPECT_EQ(one->tail, nullptr);
    EXPECT_EQ(one->count, 0);
    tPolygon empty;
    EXPECT_FALSE(empty.remove(only.get()));
}

TEST(Polygon, CopyIsIndependent)
{
    auto p = make(4);
    auto copy = std::make_unique<tPolygon>(p.get());
    // The source goes before the checks, so the copy has to stand on vertices of its own.
    p.reset();
    EXPECT_EQ(copy->count, 4);
    EXPECT_EQ(xs(*copy), (std::vector<double>{1, 2, 3, 4}));
    EXPECT_DOUBLE_EQ(copy->tail->y, -4);
}

} // namespace
} // namespace orx
