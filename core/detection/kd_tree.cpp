#include "core/detection/kd_tree.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/dhip_descriptor.h"
#include "core/detection/registration_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace orx::OxMatching {

void minPriorityNodeQueue::push(KDTreeNode* node, double priority)
{
    heap_.push_back({_pnode{node, priority}, pushed_++});
    std::push_heap(heap_.begin(), heap_.end(), later);
}

_pnode minPriorityNodeQueue::pop()
{
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const _pnode e = heap_.back().e;
    heap_.pop_back();
    return e;
}

float KDTree::descriptorDistance(const OxDetection::Feature* a, const OxDetection::Feature* b)
{
    return OxDetection::descriptorDistance64(a->vectorDescriptor, b->vectorDescriptor);
}

KDTree::KDTree(OxDetection::Feature** features, int count, int dimensions) : dims_(dimensions)
{
    if (count < 1 || dims_ < 1)
        return;
    initVariances(features, count);
    base_ = features;
    scratch_.reserve(count);
    nodes_.reserve(static_cast<std::size_t>(count));
    root_ = populateTree(features, count, 0, nullptr);
    base_ = nullptr;
    scratch_ = {};
    constexpr int L = OxDetection::Feature::kVectorLength;
    leafDescriptors_.resize(static_cast<std::size_t>(count) * L);
    leafImages_.resize(count);
    leafFeatures_.assign(features, features + count);
    for (int i = 0; i < count; ++i) {
        std::memcpy(&leafDescriptors_[static_cast<std::size_t>(i) * L], features[i]->vectorDescriptor,
                    L * sizeof(float));
        leafImages_[i] = features[i]->imageIndex;
    }
}

KDTree::~KDTree() { depopulateTree(root_); }

void KDTree::depopulateTree(KDTreeNode* node)
{
    // Iterative: a degenerate tree must not exhaust the stack.
    std::vector<KDTreeNode*> stack;
    if (node)
        stack.push_back(node);
    while (!stack.empty()) {
        KDTreeNode* n = stack.back();
        stack.pop_back();
        if (n->left)
            stack.push_back(n->left);
        if (n->right)
            stack.push_back(n->right);
        delete n;
    }
}

void KDTree::initVariances(OxDetection::Feature** f, int n)
{
    // Feature by feature rather than axis by axis (one pass over the
    // descriptors each); every axis still sums its features in order.
    std::vector<double> mean(dims_, 0.0), var(dims_, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < dims_; ++i)
            mean[i] += f[j]->vectorDescriptor[i];
    for (int i = 0; i < dims_; ++i)
        mean[i] /= n;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < dims_; ++i) {
            const double d = f[j]->vectorDescriptor[i] - mean[i];
            var[i] += d * d;
        }
    axes_.resize(dims_);
    for (int i = 0; i < dims_; ++i)
        axes_[i] = {var[i] / n, i};
    std::stable_sort(axes_.begin(), axes_.end(),
                     [](const AxisRecord& a, const AxisRecord& b) { return a.variance > b.variance; });
}

namespace {
// Stable three-way partition around the pivot at offset p: smaller
// components first, then the pivot, then the rest, each in former order.
// The smaller ones are compacted in place; hi is scratch of n entries.
int randomizedPartition(OxDetection::Feature** f, int n, int axis, std::minstd_rand& rng,
                        OxDetection::Feature** hi)
{
    const int p = static_cast<int>(rng() % static_cast<unsigned>(n));
    OxDetection::Feature* pivot = f[p];
    const float v = pivot->vectorDescriptor[axis];
    int k = 0, h = 0;
    for (int i = 0; i < n; ++i) {
        if (i == p)
            continue;
        OxDetection::Feature* x = f[i];
        if (x->vectorDescriptor[axis] < v)
            f[k++] = x;
        else
            hi[h++] = x;
    }
    const int at = k;
    f[k++] = pivot;
    std::copy(hi, hi + h, f + k);
    return at;
}

void randomizedSelect(OxDetection::Feature** f, int n, int rank, int axis, std::minstd_rand& rng,
                      OxDetection::Feature** hi)
{
    while (n > 1) {
        const int q = randomizedPartition(f, n, axis, rng, hi);
        if (q == rank)
            return;
        if (rank < q) {
            n = q;
        } else {
            f += q + 1;
            rank -= q + 1;
            n -= q + 1;
        }
    }
}
} // namespace

KDTreeNode* KDTree::populateTree(OxDetection::Feature** f, int n, int depth, KDTreeNode* parent)
{
    if (n < 1)
        return nullptr;
    auto* node = new KDTreeNode;
    node->parent = parent;
    node->axis = axes_[depth % dims_].axis;
    if (n == 1) {
        node->feature = f[0];
        node->index = ~static_cast<int32_t>(f - base_);
        return node;
    }
    node->index = static_cast<int32_t>(nodes_.size());
    nodes_.push_back({});
    // A generator of our own in place of the process-wide one, so building
    // never disturbs (or is disturbed by) other users of rand().
    std::minstd_rand rng(static_cast<unsigned>(n + node->axis + 12345678));
    const int half = n / 2;
    if (scratch_.size() < static_cast<std::size_t>(n))
        scratch_.resize(n);
    randomizedSelect(f, n, half, node->axis, rng, scratch_.data());
    const float split = f[half]->vectorDescriptor[node->axis];
    node->split = split;
    node->left = populateTree(f, half, depth + 1, node);
    node->right = populateTree(f + half, n - half, depth + 1, node);
    nodes_[node->index] = {split, node->axis, node->left->index, node->right->index};
    return node;
}

namespace {
struct QueueEntry {
    double priority;
    uint32_t order;
    int32_t node;
};
// Heap order of the node queue: smallest priority first, ties in push order.
// Helpers of the search are forced inline so that they are built for the
// instruction set of the clone that calls them.
struct TakenLater {
    __attribute__((always_inline)) bool operator()(const QueueEntry& a, const QueueEntry& b) const
    {
        return a.priority > b.priority || (a.priority == b.priority && a.order > b.order);
    }
};

struct FlatSearch {
    const KDTree::FlatNode* nodes;
    const float* descriptors;
    const int32_t* images;
    OxDetection::Feature* const* features;
};

// Best-bin-first over the compact copy; the same visiting order as the node
// queue's, so the same leaves are reached. Built for AVX2 as well as the
// base instruction set; the distance gives the same value on both.
__attribute__((target_clones("avx2", "default"))) int searchFlat(const FlatSearch& t, const float* q, int32_t start,
                                                                  OxDetection::_NNInfo* list, int k, int ownImage,
                                                                  double distanceLimit, double ratioLimit,
                                                                  int leafBudget, std::vector<QueueEntry>& heap)
{
    constexpr int L = OxDetection::Feature::kVectorLength;
    auto offer = [&](int32_t leaf) __attribute__((always_inline)) {
        if (t.images[leaf] != ownImage)
            insertNeighbour(t.features[leaf], t.images[leaf],
                            OxDetection::descriptorDistance64(q, t.descriptors + std::size_t(leaf) * L), list, k);
    };
    if (start < 0) {
        offer(~start);
        return 1;
    }
    heap.clear();
    uint32_t order = 0;
    auto push = [&](int32_t node, double priority) __attribute__((always_inline)) {
        heap.push_back({priority, order++, node});
        std::push_heap(heap.begin(), heap.end(), TakenLater());
    };
    push(start, std::fabs(q[t.nodes[start].axis] - double(t.nodes[start].split)));
    int leaves = 0;
    while (!heap.empty()) {
        // At most `remaining` more entries will be taken, each the smallest
        // at its time: an entry with `remaining` smaller ones in the queue is
        // never taken, so the queue keeps only the `remaining` smallest. This
        // bounds its size without changing the order of the entries taken.
        const std::size_t remaining = static_cast<std::size_t>(std::max(1, leafBudget - leaves));
        if (heap.size() > 2 * remaining + 64) {
            std::nth_element(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(remaining), heap.end(),
                             [](const QueueEntry& a, const QueueEntry& b) { return TakenLater()(b, a); });
            heap.resize(remaining);
            std::make_heap(heap.begin(), heap.end(), TakenLater());
        }
        std::pop_heap(heap.begin(), heap.end(), TakenLater());
        int32_t node = heap.back().node;
        heap.pop_back();
        double worst = 0;
        for (int i = 0; i < k; ++i)
            worst = std::max(worst, list[i].distance);
        const double r = std::min(distanceLimit, worst / ratioLimit);
        while (node >= 0) {
            const KDTree::FlatNode& nd = t.nodes[node];
            const double v = q[nd.axis];
            const double s = nd.split;
            // Which side is near is a coin toss; selected without a branch.
            const bool left = s >= v;
            const int32_t near = left ? nd.left : nd.right;
            const int32_t far = left ? nd.right : nd.left;
            const bool reach = left ? v + r > s : s >= v - r;
            if (reach)
                push(far, std::fabs(v - s));
            node = near;
        }
        offer(~node);
        if (++leaves >= leafBudget)
            break;
    }
    return leaves;
}
} // namespace

int KDTree::findkNN_BBF(const OxDetection::Feature* q, KDTreeNode* start, OxDetection::_NNInfo* list, int k,
                        int ownImage, double distanceLimit, int leafBudget) const
{
    if (!start)
        start = root_;
    if (!start)
        return 0;
    // One queue per thread, kept between queries.
    thread_local std::vector<QueueEntry> heap;
    const FlatSearch t{nodes_.data(), leafDescriptors_.data(), leafImages_.data(), leafFeatures_.data()};
    return searchFlat(t, q->vectorDescriptor, start->index, list, k, ownImage, distanceLimit,
                      ::GlobalRegConfig.floatRatioLimit, leafBudget, heap);
}

} // namespace orx::OxMatching
