#pragma once
// The two members of the hotspot handler that the tool window's hotspot
// panel writes: the type (0..13) of the hotspot the next press creates
// (-1 none), and whether the user is still choosing a new hotspot's type
// from the panel's menu (1) or not (0). GUI thread only.

namespace orx {

struct HotspotPlacement {
    int pendingType = -1;
    int shapeChoice = 0;
};

} // namespace orx
