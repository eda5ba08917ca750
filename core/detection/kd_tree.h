#pragma once
// kd-tree over the 64-float descriptors of one matching run, searched
// best-bin-first under a leaf budget (Beis & Lowe 1997). Axes are split in
// order of descending variance; the median is found by randomised quickselect.
// The tree borrows the features; built on one thread, then read-only, so
// searches may run in parallel (each with its own list).
//
// Searches run on a compact copy made when building: the nodes in preorder
// (a left child follows its parent) and the leaves' descriptors and image
// indices in leaf order, contiguous, so a query touches neither the node
// objects nor the features until it offers a leaf to its list.

#include "core/detection/feature.h"

#include <vector>

namespace orx::OxMatching {

struct KDTreeNode {
    double split = 0.0;
    int32_t axis = 0;
    KDTreeNode* parent = nullptr;
    KDTreeNode* left = nullptr;
    KDTreeNode* right = nullptr;
    OxDetection::Feature* feature = nullptr; // leaves only
    int32_t index = -1; // in the compact copy: node index, or ~(leaf position) for a leaf
};

struct _pnode {
    KDTreeNode* node;
    double priority;
};

// Smallest priority taken first; equal priorities come out in push order.
// A binary heap keyed by (priority, push number): the same order as a sorted
// array, at logarithmic cost per push.
class minPriorityNodeQueue {
public:
    explicit minPriorityNodeQueue(int capacity) { heap_.reserve(capacity > 0 ? capacity : 1); }
    void push(KDTreeNode* node, double priority);
    bool empty() const { return heap_.empty(); }
    std::size_t size() const { return heap_.size(); }
    _pnode pop();

private:
    struct Entry {
        _pnode e;
        uint64_t order;
    };
    static bool later(const Entry& a, const Entry& b)
    {
        return a.e.priority > b.e.priority || (a.e.priority == b.e.priority && a.order > b.order);
    }
    std::vector<Entry> heap_;
    uint64_t pushed_ = 0;
};

class KDTree {
public:
    // Reorders features in place.
    KDTree(OxDetection::Feature** features, int count, int dimensions);
    ~KDTree();
    KDTree(const KDTree&) = delete;
    KDTree& operator=(const KDTree&) = delete;

    // Offers the leaves' features (other images than ownImage) to list[0..k)
    // with insertFeature; the caller presets every distance to 1000000.
    // Returns the number of leaves reached (at most leafBudget, except a
    // lone leaf as root).
    int findkNN_BBF(const OxDetection::Feature* query, KDTreeNode* start, OxDetection::_NNInfo* list, int k,
                    int ownImage, double distanceLimit, int leafBudget) const;
    // The same search from the root for m queries, each in its own image
    // (imageIndex) and with its own list; they are interleaved to hide
    // memory latency, and every list ends as with the single form.
    void findkNN_BBF(OxDetection::Feature* const* queries, int m, OxDetection::_NNInfo* const* lists, int k,
                     double distanceLimit, int leafBudget) const;
    KDTreeNode* root() const { return root_; }

    static float descriptorDistance(const OxDetection::Feature* a, const OxDetection::Feature* b);

    // Compact internal node: split, axis and the two children, each the
    // index of an internal node or, for a leaf, ~(its leaf position).
    struct FlatNode {
        float split;
        int32_t axis;
        int32_t left;
        int32_t right;
    };

private:
    struct AxisRecord {
        double variance;
        int32_t axis;
    };
    void initVariances(OxDetection::Feature** f, int n);
    KDTreeNode* populateTree(OxDetection::Feature** f, int n, int depth, KDTreeNode* parent);
    void depopulateTree(KDTreeNode* node);

    int dims_;
    std::vector<AxisRecord> axes_;
    KDTreeNode* root_ = nullptr;
    OxDetection::Feature** base_ = nullptr; // the reordered array while building
    std::vector<OxDetection::Feature*> scratch_;
    std::vector<FlatNode> nodes_;
    std::vector<float> leafDescriptors_; // 64 floats per leaf, leaf order
    std::vector<int32_t> leafImages_;
    std::vector<OxDetection::Feature*> leafFeatures_;
};

} // namespace orx::OxMatching
