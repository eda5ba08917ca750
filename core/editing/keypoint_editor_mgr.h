#pragma once
// The editable working copy of a multi-row document's matched image pairs
// for the control-point editor. The model owns deep copies of the pairs; an
// edge is an index into them. Nothing reaches the document until the
// editor writes the copies back with copyPairs, so a cancelled editor
// leaves the document's alignment data untouched. Every operation that
// moves, adds or removes a point or a pair sets `modified`; selecting and
// focusing do not. Indices are the caller's to keep valid except where a
// result says otherwise. Positions are pixels of the pair's image sizes
// (the full-size images). GUI thread only.

#include <cstdint>
#include <vector>

namespace orx {

class PanoramaMultiRow;

namespace OxMatching {
class MatchingImgPair;
}

struct _kp_edge_info {
    int32_t edge = -1;
    int32_t imgA = -1;
    int32_t imgB = -1;
    int32_t count = 0;
    double error = -1.0;
    OxMatching::MatchingImgPair* pair = nullptr;
};

struct _kp_key_info {
    int32_t edge = -1;
    int32_t point = -1;
    double xA = 0, yA = 0, xB = 0, yB = 0;
    double error = -1.0;
    int32_t focused = 0;
    int32_t selected = 0;
    int32_t imgA = -1;
    int32_t imgB = -1;
};

class KeypointEditorMgr {
public:
    // Copies the document's pairs.
    explicit KeypointEditorMgr(PanoramaMultiRow* document);
    ~KeypointEditorMgr();
    KeypointEditorMgr(const KeypointEditorMgr&) = delete;
    KeypointEditorMgr& operator=(const KeypointEditorMgr&) = delete;

    int numEdges() const { return int(pairs.size()); }
    void getEdgeInfo(_kp_edge_info* info) const;
    int numKeypoints(int edge) const;
    void getKeypointInfo(_kp_key_info* info) const;
    void setKeypointPosition(_kp_key_info* info);
    void setKeypointSelected(_kp_key_info* info);
    void setKeypointFocused(_kp_key_info* info);
    // The pair of imgA and imgB (either order), created when there is none.
    int addEdge(_kp_edge_info* info);
    // 1, or 0 for an edge outside the list.
    int removeEdgeIdx(_kp_edge_info* info);
    // A point between images imgA and imgB at (xA, yA) and (xB, yB), in the
    // pair's image order; returns its edge.
    int addKeypoint(_kp_key_info* info, bool selected, bool focused);
    int removeKeypoint(_kp_key_info* info);
    // Deletes pairs without points or joining an image with itself; how many.
    int removeInsufficientEdges();
    // Replaces dst's pairs by deep copies of src's and rebuilds the
    // document's connected image sets.
    void copyPairs(std::vector<OxMatching::MatchingImgPair*>* src, std::vector<OxMatching::MatchingImgPair*>* dst);
    static void clearList(std::vector<OxMatching::MatchingImgPair*>* list);

    PanoramaMultiRow* document;
    std::vector<OxMatching::MatchingImgPair*> pairs; // owned
    bool modified = false;
};

} // namespace orx
