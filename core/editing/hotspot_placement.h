#pragma once
// The two members of the hotspot handler that the tool window's hotspot
// panel writes: the type (0..13) of the hotspot the next press creates
// (-1 none), and whether the user is still choosing a new hotspot's type
// from the panel's menu (1) or not (0). While a new hotspot waits for its
// press the whole application shows the cross cursor; the placement owns
// that override, so it goes with the placement whichever way the wait ends.
// GUI thread only.

#include <QCursor>
#include <QGuiApplication>

namespace orx {

struct HotspotPlacement {
    int pendingType = -1;
    int shapeChoice = 0;

    HotspotPlacement() = default;
    HotspotPlacement(const HotspotPlacement&) = delete;
    HotspotPlacement& operator=(const HotspotPlacement&) = delete;
    ~HotspotPlacement() { hideCross(); }

    // Shows the cross cursor once, however often it is asked for.
    void showCross()
    {
        if (crossShown_)
            return;
        QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
        crossShown_ = true;
    }
    void hideCross()
    {
        if (!crossShown_)
            return;
        crossShown_ = false;
        if (qGuiApp) // a handler may outlive the application at exit
            QGuiApplication::restoreOverrideCursor();
    }
    // No new hotspot waits any more.
    void clearPending()
    {
        pendingType = -1;
        hideCross();
    }
    bool crossShown() const { return crossShown_; }

private:
    bool crossShown_ = false;
};

} // namespace orx
