#include "core/detection/kd_tree.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/dhip_descriptor.h"
#include "core/detection/registration_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

// ThreadSanitizer builds go without the clones: their resolvers run while the
// loader relocates the program, before the sanitizer's runtime is set up.
#ifdef ORX_NO_TARGET_CLONES
#define ORX_TARGET_CLONES(...)
#else
#define ORX_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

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
// A queue entry as one integer: the bits of the f64 priority (a distance,
// never negative, so its bits order as the value does), then the push
// number, which breaks ties in push order, then the node. Push numbers are
// unique, so entries compare as (priority, push number).
using QueueEntry = unsigned __int128;

__attribute__((always_inline)) inline QueueEntry queueEntry(double priority, uint32_t order, int32_t node)
{
    uint64_t bits;
    std::memcpy(&bits, &priority, sizeof bits);
    return (QueueEntry(bits) << 64) | (QueueEntry(order) << 32) | static_cast<uint32_t>(node);
}

__attribute__((always_inline)) inline int32_t nodeOf(QueueEntry e) { return static_cast<int32_t>(uint32_t(e)); }

// Four-way min-heap: half the levels of a binary one, and the smallest of
// four children found without branches. A strict total order, so it takes the
// entries in exactly the order of a sorted queue. Helpers are forced inline
// so that they are built for the instruction set of the clone that calls them.
constexpr std::size_t kBoundFactor = 4;

struct NodeHeap {
    // Plain storage: the hot path is inlined into each clone of the search.
    std::unique_ptr<QueueEntry[]> store;
    std::size_t n = 0, capacity = 0;

    __attribute__((noinline, cold)) void grow()
    {
        const std::size_t c = 2 * capacity + 256;
        std::unique_ptr<QueueEntry[]> bigger(new QueueEntry[c]);
        std::copy(store.get(), store.get() + n, bigger.get());
        store = std::move(bigger);
        capacity = c;
    }

    bool empty() const { return n == 0; }
    void clear() { n = 0; }

    __attribute__((always_inline)) void push(QueueEntry e)
    {
        if (n == capacity) [[unlikely]]
            grow();
        QueueEntry* a = store.get();
        std::size_t i = n++;
        while (i > 0) {
            const std::size_t p = (i - 1) / 4;
            if (a[p] < e)
                break;
            a[i] = a[p];
            i = p;
        }
        a[i] = e;
    }

    // Puts e at the hole i and lets it sink below smaller children.
    __attribute__((always_inline)) static void sink(QueueEntry* a, std::size_t n, std::size_t i, QueueEntry e)
    {
        for (;;) {
            const std::size_t c = 4 * i + 1;
            if (c >= n)
                break;
            std::size_t m = c;
            if (c + 3 < n) {
                const std::size_t m01 = a[c + 1] < a[c] ? c + 1 : c;
                const std::size_t m23 = a[c + 3] < a[c + 2] ? c + 3 : c + 2;
                m = a[m23] < a[m01] ? m23 : m01;
            } else {
                for (std::size_t j = c + 1; j < n; ++j)
                    if (a[j] < a[m])
                        m = j;
            }
            if (e < a[m])
                break;
            a[i] = a[m];
            i = m;
        }
        a[i] = e;
    }

    __attribute__((always_inline)) int32_t top() const { return nodeOf(store[0]); }

    // Removes the smallest entry and adds e in one pass from the root: the
    // entries pushed while descending are mostly small and settle high up.
    __attribute__((always_inline)) void replaceTop(QueueEntry e) { sink(store.get(), n, 0, e); }

    __attribute__((always_inline)) int32_t pop()
    {
        QueueEntry* a = store.get();
        const int32_t top = nodeOf(a[0]);
        const QueueEntry last = a[--n];
        if (n > 0)
            sink(a, n, 0, last);
        return top;
    }

    // At most `remaining` more entries will be taken, each the smallest at
    // its time: an entry with `remaining` smaller ones in the queue is never
    // taken, so the queue keeps only the `remaining` smallest. This bounds
    // its size without changing the order of the entries taken.
    __attribute__((always_inline)) void bound(std::size_t remaining)
    {
        if (n <= kBoundFactor * remaining + 64)
            return;
        QueueEntry* a = store.get();
        std::nth_element(a, a + remaining, a + n);
        n = remaining;
        for (std::size_t i = n / 4 + 1; i-- > 0;)
            sink(a, n, i, a[i]);
    }
};

struct FlatSearch {
    const KDTree::FlatNode* nodes;
    const float* descriptors;
    const int32_t* images;
    OxDetection::Feature* const* features;
};

// Best-bin-first over the compact copy, for m queries at once: they are
// stepped in turn, one leaf each. A step finds its leaf and prefetches the
// leaf's descriptor, which the query's next step measures, so the memory
// latency of one query is hidden behind the others' descents. Each query runs
// exactly as alone (its own queue, list and leaf count) and in the visiting
// order of the node queue, so the same leaves are reached. Built for AVX2 as
// well as the base instruction set; the distance gives the same value on both.
constexpr int kInterleaved = 4;

ORX_TARGET_CLONES("avx2", "default") void searchFlat(const FlatSearch& t, const float* const* queries,
                                                      OxDetection::_NNInfo* const* lists,
                                                      const int* ownImages, int m, int k, int32_t start,
                                                      double distanceLimit, double ratioLimit,
                                                      int leafBudget, NodeHeap* heaps, int* leavesOut)
{
    constexpr int L = OxDetection::Feature::kVectorLength;
    struct Lane {
        int query = -1;
        int leaves = 0;
        int32_t pending = -1; // the leaf found and not yet measured
        uint32_t order = 0;
    };
    Lane lanes[kInterleaved];
    int next = 0, active = 0;
    auto begin = [&](int i) __attribute__((always_inline)) {
        Lane& lane = lanes[i];
        lane = Lane{};
        if (next >= m)
            return;
        lane.query = next++;
        ++active;
        NodeHeap& heap = heaps[i];
        heap.clear();
        const float* q = queries[lane.query];
        heap.push(queueEntry(std::fabs(q[t.nodes[start].axis] - double(t.nodes[start].split)), lane.order++, start));
    };
    for (int i = 0; i < kInterleaved; ++i)
        begin(i);
    typedef float lanes8 __attribute__((vector_size(32)));
    float squares[kInterleaved][L];
    float sums[kInterleaved];
    while (active > 0) {
        // The pending leaves' distances first, all lanes together: the
        // squares eight components at a time, then the lanes' sums in
        // component order side by side, as independent chains.
        for (int i = 0; i < kInterleaved; ++i) {
            const float* q = lanes[i].pending >= 0 ? queries[lanes[i].query] : queries[0];
            const float* c = lanes[i].pending >= 0 ? t.descriptors + std::size_t(lanes[i].pending) * L : q;
            for (int j = 0; j < L; j += 8) {
                lanes8 x, y;
                std::memcpy(&x, q + j, sizeof x);
                std::memcpy(&y, c + j, sizeof y);
                const lanes8 d = x - y;
                const lanes8 sq = d * d;
                std::memcpy(&squares[i][j], &sq, sizeof sq);
            }
        }
        float s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        static_assert(kInterleaved == 4);
        for (int j = 0; j < L; ++j) {
            s0 += squares[0][j];
            s1 += squares[1][j];
            s2 += squares[2][j];
            s3 += squares[3][j];
        }
        sums[0] = s0;
        sums[1] = s1;
        sums[2] = s2;
        sums[3] = s3;
        for (int i = 0; i < kInterleaved; ++i) {
            Lane& lane = lanes[i];
            if (lane.query < 0)
                continue;
            const float* q = queries[lane.query];
            OxDetection::_NNInfo* list = lists[lane.query];
            NodeHeap& heap = heaps[i];
            bool finished = heap.empty() && lane.pending < 0;
            if (lane.pending >= 0) {
                const int32_t leaf = lane.pending;
                lane.pending = -1;
                if (t.images[leaf] != ownImages[lane.query])
                    insertNeighbour(t.features[leaf], t.images[leaf], std::sqrt(sums[i]), list, k);
                finished = ++lane.leaves >= leafBudget || heap.empty();
            }
            if (finished) {
                if (leavesOut)
                    leavesOut[lane.query] = lane.leaves;
                --active;
                begin(i);
                continue;
            }
            heap.bound(static_cast<std::size_t>(std::max(1, leafBudget - lane.leaves)));
            // The taken entry leaves the queue with the first push of the
            // descent, or at its end when it pushes nothing.
            int32_t node = heap.top();
            bool taken = true;
            double worst = 0;
            for (int j = 0; j < k; ++j)
                worst = std::max(worst, list[j].distance);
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
                if (reach) {
                    const QueueEntry e = queueEntry(std::fabs(v - s), lane.order++, far);
                    if (taken)
                        heap.replaceTop(e);
                    else
                        heap.push(e);
                    taken = false;
                }
                node = near;
            }
            if (taken)
                heap.pop();
            lane.pending = ~node;
            const char* d = reinterpret_cast<const char*>(t.descriptors + std::size_t(lane.pending) * L);
            for (int line = 0; line < L * int(sizeof(float)); line += 64)
                __builtin_prefetch(d + line);
        }
    }
}
} // namespace

int KDTree::findkNN_BBF(const OxDetection::Feature* q, KDTreeNode* start, OxDetection::_NNInfo* list, int k,
                        int ownImage, double distanceLimit, int leafBudget) const
{
    if (!start)
        start = root_;
    if (!start)
        return 0;
    if (start->index < 0) { // a lone leaf: offered without a budget
        if (start->feature->imageIndex != ownImage)
            insertNeighbour(start->feature, start->feature->imageIndex,
                            OxDetection::descriptorDistance64(q->vectorDescriptor, start->feature->vectorDescriptor),
                            list, k);
        return 1;
    }
    // One queue per thread, kept between queries.
    thread_local NodeHeap heaps[kInterleaved];
    const FlatSearch t{nodes_.data(), leafDescriptors_.data(), leafImages_.data(), leafFeatures_.data()};
    const float* d = q->vectorDescriptor;
    int leaves = 0;
    searchFlat(t, &d, &list, &ownImage, 1, k, start->index, distanceLimit, ::GlobalRegConfig.floatRatioLimit,
               leafBudget, heaps, &leaves);
    return leaves;
}

void KDTree::findkNN_BBF(OxDetection::Feature* const* queries, int m, OxDetection::_NNInfo* const* lists, int k,
                         double distanceLimit, int leafBudget) const
{
    if (!root_ || m <= 0)
        return;
    if (root_->index < 0) {
        for (int j = 0; j < m; ++j)
            findkNN_BBF(queries[j], nullptr, lists[j], k, queries[j]->imageIndex, distanceLimit, leafBudget);
        return;
    }
    thread_local NodeHeap heaps[kInterleaved];
    thread_local std::vector<const float*> descriptors;
    thread_local std::vector<int> own;
    descriptors.resize(m);
    own.resize(m);
    for (int j = 0; j < m; ++j) {
        descriptors[j] = queries[j]->vectorDescriptor;
        own[j] = queries[j]->imageIndex;
    }
    const FlatSearch t{nodes_.data(), leafDescriptors_.data(), leafImages_.data(), leafFeatures_.data()};
    searchFlat(t, descriptors.data(), lists, own.data(), m, k, root_->index, distanceLimit,
               ::GlobalRegConfig.floatRatioLimit, leafBudget, heaps, nullptr);
}

} // namespace orx::OxMatching

