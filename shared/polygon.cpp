/*
 * Keeps a singly linked vertex list consistent while vertices are appended, inserted, removed and
 * copied. Positions count from 1, and head, tail and count change together. Walks are bounded by
 * count as well as by null, because append() leaves the new tail's next as it was.
 */
#include "shared/polygon.h"

namespace orx {

tPolygon::tPolygon(tPolygon* other)
{
    if (!other)
        return;
    tVertex* v = other->head;
    for (int i = 0; i < other->count && v; ++i, v = v->next)
        append(new tVertex(v->x, v->y));
}

tPolygon::~tPolygon()
{
    tVertex* v = head;
    for (int i = 0; i < count && v; ++i) {
        // Read before the delete, as v's memory is gone afterwards.
        tVertex* next = v->next;
        delete v;
        v = next;
    }
}

tVertex* tPolygon::nth(int n) const
{
    if (n < 1 || n > count)
        return nullptr;
    tVertex* v = head;
    for (int i = 1; i < n && v; ++i)
        v = v->next;
    return v;
}

bool tPolygon::append(tVertex* v)
{
    if (!v)
        return false;
    if (!tail)
        head = v;
    else
        tail->next = v;
    tail = v;
    ++count;
    return true;
}

bool tPolygon::insert(tVertex* v, int k)
{
    if (!v || k < 0 || k > count)
        return false;
    if (k == 0) {
        v->next = head;
        head = v;
        if (!tail)
            tail = v;
    } else {
        // Here 1 <= k <= count, so nth() finds a vertex; for k == count it is the tail, which then
        // moves on to v.
        tVertex* prev = nth(k);
        v->next = prev->next;
        prev->next = v;
        if (prev == tail)
            tail = v;
    }
    ++count;
    return true;
}

tVertex* tPolygon::remove(int n)
{
    if (n < 1 || n > count)
        return nullptr;
    tVertex* prev = n > 1 ? nth(n - 1) : nullptr;
    tVertex* v = prev ? prev->next : head;
    if (prev)
        prev->next = v->next;
    else
        head = v->next;
    if (v == tail)
        tail = prev;
    --count;
    // The last vertex may have handed a leftover next link to head, which an empty list must not
    // keep.
    if (count == 0)
        head = tail = nullptr;
    v->next = nullptr;
    return v;
}

bool tPolygon::remove(tVertex* v)
{
    if (!v || count == 0)
        return false;
    int n = 1;
    for (tVertex* p = head; p && n <= count; p = p->next, ++n)
        if (p == v)
            return remove(n) != nullptr;
    return false;
}

} // namespace orx
