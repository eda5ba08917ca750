#include "core/detection/kd_tree.h"

#include "core/detection/descriptor_matching.h"
#include "core/detection/registration_config.h"

#include <algorithm>
#include <cmath>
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
    float sum = 0.0f;
    for (int i = 0; i < OxDetection::Feature::kVectorLength; ++i) {
        const float d = a->vectorDescriptor[i] - b->vectorDescriptor[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

KDTree::KDTree(OxDetection::Feature** features, int count, int dimensions) : dims_(dimensions)
{
    if (count < 1 || dims_ < 1)
        return;
    initVariances(features, count);
    root_ = populateTree(features, count, 0, nullptr);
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
    axes_.resize(dims_);
    for (int i = 0; i < dims_; ++i) {
        double mean = 0;
        for (int j = 0; j < n; ++j)
            mean += f[j]->vectorDescriptor[i];
        mean /= n;
        double var = 0;
        for (int j = 0; j < n; ++j) {
            const double d = f[j]->vectorDescriptor[i] - mean;
            var += d * d;
        }
        axes_[i] = {var / n, i};
    }
    std::stable_sort(axes_.begin(), axes_.end(),
                     [](const AxisRecord& a, const AxisRecord& b) { return a.variance > b.variance; });
}

namespace {
// Stable three-way partition around the pivot at offset p: smaller
// components first, then the pivot, then the rest, each in former order.
int randomizedPartition(OxDetection::Feature** f, int n, int axis, std::minstd_rand& rng)
{
    const int p = static_cast<int>(rng() % static_cast<unsigned>(n));
    OxDetection::Feature* pivot = f[p];
    const float v = pivot->vectorDescriptor[axis];
    std::vector<OxDetection::Feature*> lo, hi;
    for (int i = 0; i < n; ++i) {
        if (i == p)
            continue;
        (f[i]->vectorDescriptor[axis] < v ? lo : hi).push_back(f[i]);
    }
    int k = 0;
    for (auto* x : lo)
        f[k++] = x;
    const int at = k;
    f[k++] = pivot;
    for (auto* x : hi)
        f[k++] = x;
    return at;
}

void randomizedSelect(OxDetection::Feature** f, int n, int rank, int axis, std::minstd_rand& rng)
{
    while (n > 1) {
        const int q = randomizedPartition(f, n, axis, rng);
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
        return node;
    }
    // A generator of our own in place of the process-wide one, so building
    // never disturbs (or is disturbed by) other users of rand().
    std::minstd_rand rng(static_cast<unsigned>(n + node->axis + 12345678));
    const int half = n / 2;
    randomizedSelect(f, n, half, node->axis, rng);
    node->split = f[half]->vectorDescriptor[node->axis];
    node->left = populateTree(f, half, depth + 1, node);
    node->right = populateTree(f + half, n - half, depth + 1, node);
    return node;
}

int KDTree::findkNN_BBF(const OxDetection::Feature* q, KDTreeNode* start, OxDetection::_NNInfo* list, int k,
                        int ownImage, double distanceLimit, int leafBudget) const
{
    if (!start)
        start = root_;
    if (!start)
        return 0;
    auto offer = [&](KDTreeNode* leaf) {
        if (leaf->feature->imageIndex != ownImage)
            FeatureMatch::insertFeature(leaf->feature, descriptorDistance(q, leaf->feature), list, k);
    };
    if (start->feature) {
        offer(start);
        return 1;
    }
    const double ratioLimit = ::GlobalRegConfig.floatRatioLimit;
    minPriorityNodeQueue queue(leafBudget);
    queue.push(start, std::fabs(q->vectorDescriptor[start->axis] - start->split));
    int leaves = 0;
    while (!queue.empty()) {
        KDTreeNode* node = queue.pop().node;
        double worst = 0;
        for (int i = 0; i < k; ++i)
            worst = std::max(worst, list[i].distance);
        const double r = std::min(distanceLimit, worst / ratioLimit);
        while (!node->feature) {
            const double v = q->vectorDescriptor[node->axis];
            const double s = node->split;
            if (s >= v) {
                if (v + r > s && node->right)
                    queue.push(node->right, std::fabs(v - s));
                node = node->left;
            } else {
                if (s >= v - r && node->left)
                    queue.push(node->left, std::fabs(v - s));
                node = node->right;
            }
            if (!node)
                break;
        }
        if (!node)
            continue;
        offer(node);
        if (++leaves >= leafBudget)
            break;
    }
    return leaves;
}

} // namespace orx::OxMatching
