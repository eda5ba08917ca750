#pragma once
// The hot-spot list of a document (linked areas of the web viewer). The
// document only creates, copies, clears and deletes it; the editing code
// fills it.

#include <memory>
#include <vector>

namespace orx {

struct Hotspot {
    int kind = 0;
    double x = 0.0, y = 0.0, w = 0.0, h = 0.0;
};

class Hotspots {
public:
    Hotspots() = default;
    // Deep copy of other (empty for null).
    explicit Hotspots(const Hotspots* other)
    {
        if (other)
            items = other->items;
    }
    void clear() { items.clear(); }
    bool empty() const { return items.empty(); }

    std::vector<Hotspot> items;
};

} // namespace orx
