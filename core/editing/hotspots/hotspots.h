#pragma once
// The hotspot list of a document: linked areas of the web viewer (arrows,
// circles, free-form outlines), bitmaps placed on the panorama and lens-flare
// markers. Positions and sizes are relative to the panorama (0..1 across its
// width and height), so they survive every change of its pixel size; W and H
// in the operations below are the panorama's size in pixels and x, y a
// position in panorama pixels. GUI thread only.
//
// The list owns its records, and every record owns its outline and bitmap.

#include "core/image/geometry.h"
#include "shared/hotspot_record.h"
#include "shared/polygon.h"

#include <cstddef>
#include <cstdint>

namespace orx {

class BaseImage;
class PanoImage;
struct _ImageOrientation;

// Hit test of an embedded bitmap in the view the pointer is in, which the
// hotspot handler may supply (the 2D view's image hit test over window
// positions). Without one, `getHotspotAt` maps the panorama pixel of a
// spherical or cylindrical panorama into the placed bitmap itself; embedded
// bitmaps of other projections are then not hit.
class EmbeddedHitTest {
public:
    virtual ~EmbeddedHitTest() = default;
    // bitmap carries its placement (orientation, planar flag); (x, y) is the
    // panorama pixel. True on a hit, with the position inside the bitmap.
    virtual bool hit(BaseImage* bitmap, const _map_section* section, int x, int y, int viewWidth, int viewHeight,
                     double* outX, double* outY) = 0;
};

class Hotspots {
public:
    // Unit shapes of types 0..4 (points of the unit square, y downwards).
    static _tpointd ArrowUpPoly[7];
    static _tpointd ArrowRightPoly[7];
    static _tpointd ArrowDownPoly[7];
    static _tpointd ArrowLeftPoly[7];
    static _tpointd CirclePoly[64];

    // Rubber-band end of a free-form outline being drawn (relative);
    // x = kNoPendingPoint: none.
    static constexpr double kNoPendingPoint = 2147483647.0;
    _tpointd pendingPoint{kNoPendingPoint, 0.0};
    myHotSpot* first = nullptr;    // creation order = drawing order
    myHotSpot* selected = nullptr; // null: none

    Hotspots();
    // Deep copy (records, outlines, bitmaps) in order, without selection;
    // null gives an empty list.
    explicit Hotspots(Hotspots* other);
    Hotspots(const Hotspots&) = delete;
    Hotspots& operator=(const Hotspots&) = delete;
    ~Hotspots();

    // Creates a record. Type 6 asks the host for a bitmap file (slot 29) and
    // loads it; a refusal, an unreadable file or one larger than 512 pixels
    // gives -1 (the last two with a message). Returns the new index.
    int addHotspot(double x, double y, double w, double h, int type, int fillColour, int lineColour,
                   int transition);
    // Appends a record built elsewhere; the list takes it over. -1 for null.
    int addHotspot(myHotSpot* record);
    int size() const;
    // Record at index from 0; null outside the list.
    myHotSpot* at(int index) const;
    // Unlinks and deletes a record of this list; 1, or 0 for null or a record
    // that is not in the list.
    int deleteHS(myHotSpot* record);
    void clear();

    // A new 64 x 64 star marker of pixel type 2; owned by the caller.
    static PanoImage* createLensFlareSymbol();
    // Types 0..4: a new outline from the unit shape scaled into the box.
    static void createStdPoly(myHotSpot* record);
    // Rebuilds the outline of a type 0..4 record whose type changed.
    void updateShape(myHotSpot* record);
    // x, y, w, h from the outline's bounding box; nothing without an outline.
    void updateDimensions(myHotSpot* record);
    // Relative bounding box of the outline, at least 0.0001 wide and high.
    void getDRect(myHotSpot* record, _trectd* out);
    // Bounding box in panorama pixels; a floating bitmap keeps its pixel size
    // at every zoom (scale = the display's zoom divisor). Unchanged when the
    // record has neither outline nor bitmap.
    void getRect(int W, int H, myHotSpot* record, _trect* out, double scale);
    // Centre in panorama pixels for a record with a bitmap; else unchanged.
    void getCenter(int W, int H, myHotSpot* record, _tpointd* out);
    // Eight handles: corners TL, TR, BR, BL, then middles left, top, right, bottom.
    void getScaledRubberbandPts(int W, int H, myHotSpot* record, tpoint* pts, double scale);
    // Handle 0..7 under (x, y) within tolerance pixels, or -1.
    int selectedPoint(int x, int y, int W, int H, myHotSpot* record, int tolerance);
    // Drags one handle to (x, y); the box stays at least two pixels wide and high.
    void rescale(int x, int y, int W, int H, myHotSpot* record, int handle);
    // Moves by a pixel offset; an embedded bitmap stays inside the panorama.
    void deltaMove(int dx, int dy, int W, int H, myHotSpot* record);

    // Places an embedded bitmap in the panorama (degrees): out receives its
    // yaw, pitch, roll and field of view; the record's x, y are clamped to 0..1.
    static void getOrientation3D(_ImageOrientation* out, myHotSpot* record, _map_section* section,
                                 int projectionType, tpoint size, BaseImage* bitmap);
    // Rotation of an embedded bitmap from a drag (relative positions,
    // aspect = W / H). Unchanged when either point lies on the centre.
    static void rotateEmbeddedHS(double x, double y, double pressX, double pressY, double startRotation,
                                 myHotSpot* record, double aspect);
    // Embedded width from a drag; at most 140 degrees unless planar, at most 1.
    static void scaleEmbeddedHS(double x, double y, double pressX, double pressY, double startWidth,
                                myHotSpot* record, double sectionWidth, bool planar);
    // Topmost record under the panorama pixel (x, y), or null.
    myHotSpot* getHotspotAt(_map_section* section, int projectionType, EmbeddedHitTest* view, int x, int y, int W,
                            int H, int viewWidth, int viewHeight, double scale, double* outX, double* outY);

    // Rotation in degrees brought into [0, 360); non-finite values give 0.
    static float normalizeRotation(double degrees);
    // Copies text into a fixed field of size bytes (zero included); false,
    // and the field unchanged, when it does not fit.
    static bool setText(char* field, std::size_t size, const char* text);

private:
    static void freeRecord(myHotSpot* record);
};

} // namespace orx
