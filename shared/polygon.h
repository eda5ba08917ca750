#pragma once
// Outline of a hotspot: a singly linked list of vertices with 1-based access.
// The polygon owns the vertices linked into it; a vertex taken out by a
// remove operation belongs to the caller again.

#include <cstdint>

namespace orx {

struct tVertex {
    double x = 0.0;
    double y = 0.0;
    tVertex* next = nullptr;

    tVertex(double x, double y) : x(x), y(y) {}
};

class tPolygon {
public:
    tVertex* head = nullptr;
    tVertex* tail = nullptr;
    int32_t count = 0;

    tPolygon() = default;
    // Deep copy of other's vertices in order; null gives an empty polygon.
    explicit tPolygon(tPolygon* other);
    tPolygon(const tPolygon&) = delete;
    tPolygon& operator=(const tPolygon&) = delete;
    ~tPolygon();

    int length() const { return count; }
    // Vertex n (1-based) or null outside 1..count.
    tVertex* nth(int n) const;
    // Links v after the tail; v->next is left as it is.
    bool append(tVertex* v);
    // Makes v vertex k + 1 for 0 <= k <= count; false (nothing changed) otherwise.
    bool insert(tVertex* v, int k);
    // Unlinks vertex n and returns it; null outside 1..count.
    tVertex* remove(int n);
    // Unlinks v when it is in this polygon.
    bool remove(tVertex* v);
};

} // namespace orx
