/*
 * Turns a least-squares step into a symbolic part done once per pattern and numeric parts repeated
 * for new values. analyse must run first: it lists which products make up each matrix entry, picks
 * the elimination order and lays out the factor. assemble then fills slotValue_ by walking those
 * lists, with no searching. solveDamped reads the values through a permuted column view and
 * rewrites just the factor and scratch vectors, so several damping values can be tried on one
 * assembly. Those scratch vectors are members, so two solves on one object must not overlap.
 */
#include "core/registration/solver/sparse_normal.h"

#include "core/image/thread_pool.h"
#include "core/registration/solver/sparse_lm.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace orx::OxRegistration {

namespace {

// Minimum-degree elimination order of a graph of weighted nodes (Tinney and
// Walker 1967, on the explicit elimination graph): the degree is the weight
// of the live neighbours, ties go to the lowest index so the order is
// reproducible. adjacency is consumed.
std::vector<int> minimumDegreeOrder(std::vector<std::vector<int>>& adjacency, const std::vector<int>& weight)
{
    const int count = int(adjacency.size());
    std::vector<char> live(size_t(count), 1);
    std::vector<int64_t> degree(size_t(count), 0);
    std::vector<int> mark(size_t(count), -1);
    auto recount = [&](int g) {
        int64_t d = 0;
        for (int u : adjacency[size_t(g)])
            d += weight[size_t(u)];
        degree[size_t(g)] = d;
    };
    for (int g = 0; g < count; ++g)
        recount(g);
    std::vector<int> order;
    order.reserve(size_t(count));
    // Each step scans all nodes, so the cost is at least quadratic in the node count; grouping
    // parameters beforehand keeps that count small.
    for (int step = 0; step < count; ++step) {
        int pick = -1;
        for (int g = 0; g < count; ++g)
            if (live[size_t(g)] && (pick < 0 || degree[size_t(g)] < degree[size_t(pick)]))
                pick = g;
        live[size_t(pick)] = 0;
        order.push_back(pick);
        const std::vector<int> clique = adjacency[size_t(pick)];
        // The neighbours of the eliminated node become one clique.
        for (int u : clique) {
            std::vector<int>& adj = adjacency[size_t(u)];
            // mark[v] == u means v is already a neighbour of u. Marks left by an earlier step do
            // no harm: a list loses only eliminated nodes, and those no longer turn up in a
            // clique.
            for (int v : adj)
                mark[size_t(v)] = u;
            adj.erase(std::remove(adj.begin(), adj.end(), pick), adj.end());
            for (int v : clique)
                if (v != u && mark[size_t(v)] != u)
                    adj.push_back(v);
            // Only the neighbours of the eliminated node change degree, so no other node needs a
            // recount. On a path 0-1-2 of unit weights, eliminating 0 drops node 1 from degree 2
            // to 1, and 1 then wins the tie with 2.
            recount(u);
        }
        adjacency[size_t(pick)].clear();
        adjacency[size_t(pick)].shrink_to_fit();
    }
    return order;
}

} // namespace

// Works in stages that feed each other: residual-to-parameter lists, slots with their overlaps,
// work runs, parameter groups and their order, the permuted triangle, then the tree and the layout
// of L. ranges[i] holds a run count followed by (first residual, length) pairs, with the runs
// ascending.
void SparseNormalEquations::analyse(int n, int m, int* const* ranges)
{
    n_ = n;
    // Offsets of every run inside its column's values.
    std::vector<int> runStart(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        runStart[size_t(i) + 1] = runStart[size_t(i)] + ranges[i][0];
    // A column's values are stored without gaps, so a run starts where the lengths before it end.
    // For {2, 0,3, 10,4} the runs cover residuals 0..2 and 10..13 and their offsets are 0 and 3.
    std::vector<int> runOffset(size_t(runStart[size_t(n)]), 0);
    for (int i = 0; i < n; ++i) {
        int off = 0;
        for (int c = 0; c < ranges[i][0]; ++c) {
            runOffset[size_t(runStart[size_t(i)] + c)] = off;
            off += ranges[i][2 + 2 * c];
        }
    }

    // The parameters of every residual (the transposed pattern).
    std::vector<int> rowStart(size_t(m) + 1, 0);
    // Counts go one place to the right, so that the running sum below turns rowStart[r] into the
    // first position of residual r.
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < ranges[i][0]; ++c)
            for (int r = ranges[i][1 + 2 * c], e = r + ranges[i][2 + 2 * c]; r < e; ++r)
                ++rowStart[size_t(r) + 1];
    for (int r = 0; r < m; ++r)
        rowStart[size_t(r) + 1] += rowStart[size_t(r)];
    std::vector<int> rowParams(static_cast<size_t>(rowStart[size_t(m)]));
    {
        std::vector<int> next(rowStart.begin(), rowStart.end() - 1);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < ranges[i][0]; ++c)
                for (int r = ranges[i][1 + 2 * c], e = r + ranges[i][2 + 2 * c]; r < e; ++r)
                    rowParams[size_t(next[size_t(r)]++)] = i;
    }

    // Slots: every pair i <= j with a common residual, and every diagonal.
    slotI_.clear();
    slotJ_.clear();
    overlapBegin_.assign(1, 0);
    overlaps_.clear();
    diagSlot_.assign(size_t(n), -1);
    std::vector<int> mark(size_t(n), -1), partners;
    for (int i = 0; i < n; ++i) {
        // Starting with i itself gives every parameter a diagonal slot, even one without
        // residuals. solveDamped needs that entry to have a place to read the diagonal from.
        partners.assign(1, i);
        mark[size_t(i)] = i;
        for (int c = 0; c < ranges[i][0]; ++c)
            for (int r = ranges[i][1 + 2 * c], e = r + ranges[i][2 + 2 * c]; r < e; ++r)
                for (int q = rowStart[size_t(r)]; q < rowStart[size_t(r) + 1]; ++q) {
                    const int j = rowParams[size_t(q)];
                    if (j > i && mark[size_t(j)] != i) {
                        mark[size_t(j)] = i;
                        partners.push_back(j);
                    }
                }
        std::sort(partners.begin(), partners.end());
        const int* ri = ranges[i];
        for (int j : partners) {
            const int* rj = ranges[j];
            if (j == i)
                diagSlot_[size_t(i)] = int(slotI_.size());
            slotI_.push_back(i);
            slotJ_.push_back(j);
            // The common residuals in ascending order, as runs inside both columns.
            int a = 0, b = 0;
            // Walks both run lists like a merge, moving on the run that ends first, so both must
            // be ascending. Residuals 5..9 against 8..13 give s = 8 and t = 10: length 2, 3 values
            // into the first run and 0 into the second. The first run ends sooner, so a advances.
            while (a < ri[0] && b < rj[0]) {
                const int as = ri[1 + 2 * a], ae = as + ri[2 + 2 * a];
                const int bs = rj[1 + 2 * b], be = bs + rj[2 + 2 * b];
                const int s = std::max(as, bs), t = std::min(ae, be);
                if (s < t)
                    overlaps_.push_back({runOffset[size_t(runStart[size_t(i)] + a)] + (s - as),
                                         runOffset[size_t(runStart[size_t(j)] + b)] + (s - bs), t - s});
                if (ae < be)
                    ++a;
                else
                    ++b;
            }
            // Pushed for every slot, also one without overlaps, so overlapBegin_ stays one longer
            // than the slot list and s + 1 is a valid index.
            overlapBegin_.push_back(int(overlaps_.size()));
        }
    }
    slotValue_.assign(slotI_.size(), 0.0);
    // Runs of slots of about kAssembleWork products each, for the pool.
    assembleStart_.assign(1, 0);
    int64_t work = 0;
    for (size_t s = 0; s < slotI_.size(); ++s) {
        for (int o = overlapBegin_[s]; o < overlapBegin_[s + 1]; ++o)
            work += overlaps_[size_t(o)].length;
        // A run closes after the slot that reaches the limit, so slots are not split and a run can
        // exceed it. Slots of 40000, 30000 and 10 products give one run of 70000 and a last run of
        // 10.
        if (work >= kAssembleWork) {
            assembleStart_.push_back(int(s + 1));
            work = 0;
        }
    }
    if (assembleStart_.back() != int(slotI_.size()))
        assembleStart_.push_back(int(slotI_.size()));

    // Groups of parameters with the same residuals are ordered as one node.
    std::vector<int> group(size_t(n), 0), weight;
    {
        std::map<std::vector<int>, int> seen;
        for (int i = 0; i < n; ++i) {
            // The key spans the run count, all pairs and one int after them, so ranges[i] must
            // hold at least 2 + 2 * count ints. Parameters share a group only when all of these
            // are equal.
            std::vector<int> key(ranges[i], ranges[i] + 2 + 2 * ranges[i][0]);
            auto it = seen.emplace(std::move(key), int(weight.size())).first;
            // An index equal to the current size means the key was just inserted, so groups are
            // numbered by first appearance.
            if (it->second == int(weight.size()))
                weight.push_back(0);
            group[size_t(i)] = it->second;
            ++weight[size_t(it->second)];
        }
    }
    const int groups = int(weight.size());
    std::vector<std::vector<int>> adjacency(static_cast<size_t>(groups));
    {
        std::vector<int> seenBy(size_t(groups), -1);
        std::vector<std::vector<int>> members(static_cast<size_t>(groups));
        for (int i = 0; i < n; ++i)
            members[size_t(group[size_t(i)])].push_back(i);
        // Members of a group share their partners, so the first one suffices.
        for (int g = 0; g < groups; ++g) {
            const int i = members[size_t(g)].front();
            // Marking the group as seen by itself keeps it out of its own neighbour list, which
            // minimumDegreeOrder relies on.
            seenBy[size_t(g)] = g;
            for (int c = 0; c < ranges[i][0]; ++c)
                for (int r = ranges[i][1 + 2 * c], e = r + ranges[i][2 + 2 * c]; r < e; ++r)
                    for (int q = rowStart[size_t(r)]; q < rowStart[size_t(r) + 1]; ++q) {
                        const int h = group[size_t(rowParams[size_t(q)])];
                        if (seenBy[size_t(h)] != g) {
                            seenBy[size_t(h)] = g;
                            adjacency[size_t(g)].push_back(h);
                        }
                    }
        }
        const std::vector<int> order = minimumDegreeOrder(adjacency, weight);
        perm_.clear();
        // Members of a group take consecutive positions in ascending parameter order.
        for (int g : order)
            perm_.insert(perm_.end(), members[size_t(g)].begin(), members[size_t(g)].end());
    }
    inv_.assign(size_t(n), 0);
    for (int k = 0; k < n; ++k)
        inv_[size_t(perm_[size_t(k)])] = k;

    // The permuted upper triangle by columns.
    const int slots = int(slotI_.size());
    cStart_.assign(size_t(n) + 1, 0);
    // After reordering, either parameter of a slot may come later; the later position is the
    // column and the earlier one the row. A slot whose parameters sit at positions 7 and 3 goes to
    // column 7, row 3.
    for (int s = 0; s < slots; ++s)
        ++cStart_[size_t(std::max(inv_[size_t(slotI_[size_t(s)])], inv_[size_t(slotJ_[size_t(s)])])) + 1];
    for (int k = 0; k < n; ++k)
        cStart_[size_t(k) + 1] += cStart_[size_t(k)];
    cRow_.assign(size_t(slots), 0);
    cSlot_.assign(size_t(slots), 0);
    {
        std::vector<int> next(cStart_.begin(), cStart_.end() - 1);
        for (int s = 0; s < slots; ++s) {
            const int a = inv_[size_t(slotI_[size_t(s)])], b = inv_[size_t(slotJ_[size_t(s)])];
            const int col = std::max(a, b);
            cRow_[size_t(next[size_t(col)])] = std::min(a, b);
            cSlot_[size_t(next[size_t(col)]++)] = s;
        }
    }

    // Elimination tree (Liu 1986, with path compression) and the pattern of
    // every row of L as its reach in the tree.
    std::vector<int> parent(size_t(n), -1), ancestor(size_t(n), -1);
    // For each entry above the diagonal, climbs from its row to the root of the subtree built so
    // far and hangs that root under k. Pointing the visited ancestors straight at k shortens later
    // climbs; parent keeps the true tree.
    for (int k = 0; k < n; ++k)
        for (int e = cStart_[size_t(k)]; e < cStart_[size_t(k) + 1]; ++e)
            for (int i = cRow_[size_t(e)]; i != -1 && i < k;) {
                const int up = ancestor[size_t(i)];
                ancestor[size_t(i)] = k;
                if (up == -1)
                    parent[size_t(i)] = k;
                i = up;
            }
    rowStart_.assign(size_t(n) + 1, 0);
    rowCols_.clear();
    std::vector<int> count(size_t(n), 0);
    std::fill(mark.begin(), mark.end(), -1);
    for (int k = 0; k < n; ++k) {
        // Marking k first stops each climb at the diagonal, so rowCols_ holds only columns left of
        // it.
        mark[size_t(k)] = k;
        const size_t first = rowCols_.size();
        for (int e = cStart_[size_t(k)]; e < cStart_[size_t(k) + 1]; ++e)
            for (int i = cRow_[size_t(e)]; i != -1 && mark[size_t(i)] != k; i = parent[size_t(i)]) {
                mark[size_t(i)] = k;
                rowCols_.push_back(i);
                ++count[size_t(i)];
            }
        // Ascending order is required by solveDamped: column j updates only later columns of the
        // row, so each value is final when its turn comes.
        std::sort(rowCols_.begin() + long(first), rowCols_.end());
        rowStart_[size_t(k) + 1] = int(rowCols_.size());
    }
    lStart_.assign(size_t(n) + 1, 0);
    // One place for the diagonal plus one for each later row whose pattern contains j.
    for (int j = 0; j < n; ++j)
        lStart_[size_t(j) + 1] = lStart_[size_t(j)] + 1 + count[size_t(j)];
    lIdx_.assign(size_t(lStart_[size_t(n)]), 0);
    lVal_.assign(size_t(lStart_[size_t(n)]), 0.0);
    fill_.assign(size_t(n), 0);
    // work_ starts at zero and solveDamped returns it to zero, which lets each row scatter its
    // entries without clearing the vector first.
    work_.assign(size_t(n), 0.0);
    y_.assign(size_t(n), 0.0);
}

namespace {

// Shared input of the pooled work items. Indices below slotRuns stand for runs of slots, the rest
// for blocks of gradient columns; f and g stay null when only the matrix is wanted.
struct AssembleJob {
    SparseNormalEquations* self;
    const tmatrix_sparse_ccs* J;
    const double* f = nullptr; // with g: J^T f as well
    double* g = nullptr;
    int slotRuns = 0;
};

// Columns of J^T f per pool index after the slot runs.
constexpr int kGradientColumns = 64;

void gradientColumns(const tmatrix_sparse_ccs& J, const double* f, double* g, int from, int to)
{
    SparseLM::JTf_sparse(&J, f, g, from, to);
}

} // namespace

// Maps one pool index to its work. With slotRuns = 5, run 7 is the third gradient block, columns
// 128 up to 192 or ncols if that is smaller. Different indices write different slots or gradient
// entries, so no locking is needed.
void SparseNormalEquations::assembleRun(int run, void* data)
{
    const auto* job = static_cast<const AssembleJob*>(data);
    SparseNormalEquations& self = *job->self;
    if (run >= job->slotRuns) {
        const int c = (run - job->slotRuns) * kGradientColumns;
        gradientColumns(*job->J, job->f, job->g, c, std::min(job->J->ncols, c + kGradientColumns));
        return;
    }
    self.assembleSlots(*job->J, self.assembleStart_[size_t(run)], self.assembleStart_[size_t(run) + 1]);
}

// Stays on the calling thread when there are fewer than four runs or a single core. J must have
// the column layout that analyse was given, because the stored offsets are applied unchecked.
void SparseNormalEquations::assemble(const tmatrix_sparse_ccs& J)
{
    const int runs = int(assembleStart_.size()) - 1;
    // Every slot is summed alone, so the split cannot change a value.
    if (runs < 4 || FuncThread::numberOfCores() < 2) {
        assembleSlots(J, 0, int(slotI_.size()));
        return;
    }
    AssembleJob job{this, &J};
    job.slotRuns = runs;
    multiThreadedLoop(assembleRun, &job, sizeof job, 0, runs, nullptr, 0, 1, 1, 0);
}

void SparseNormalEquations::assemble(const tmatrix_sparse_ccs& J, const double* f, double* g)
{
    const int runs = int(assembleStart_.size()) - 1;
    if (runs < 4 || FuncThread::numberOfCores() < 2) {
        assembleSlots(J, 0, int(slotI_.size()));
        gradientColumns(J, f, g, 0, J.ncols);
        return;
    }
    // Every slot and every gradient entry is summed alone by one index, so
    // the split cannot change a value.
    AssembleJob job{this, &J, f, g, runs};
    // Rounds up so that a partial last block is still computed: 130 columns give 3 blocks, the
    // last one with 2 columns.
    const int gradientRuns = (J.ncols + kGradientColumns - 1) / kGradientColumns;
    multiThreadedLoop(assembleRun, &job, sizeof job, 0, runs + gradientRuns, nullptr, 0, 1, 1, 0);
}

// Recomputes slots from .. to - 1 from scratch and writes nothing else, so disjoint ranges may run
// at the same time. A slot without overlaps becomes 0.
void SparseNormalEquations::assembleSlots(const tmatrix_sparse_ccs& J, int from, int to)
{
    for (int s = from; s < to; ++s) {
        const double* a = J.values + J.colStart[slotI_[size_t(s)]];
        const double* b = J.values + J.colStart[slotJ_[size_t(s)]];
        double sum = 0.0;
        for (int o = overlapBegin_[size_t(s)]; o < overlapBegin_[size_t(s) + 1]; ++o) {
            const Overlap& ov = overlaps_[size_t(o)];
            for (int t = 0; t < ov.length; ++t)
                sum += a[ov.offA + t] * b[ov.offB + t];
        }
        slotValue_[size_t(s)] = sum;
    }
}

// A NaN on the diagonal is passed over, since std::max(r, NaN) keeps r; allFinite is the check
// that reports it.
double SparseNormalEquations::maxDiagonal() const
{
    double r = -std::numeric_limits<double>::infinity();
    for (int s : diagSlot_)
        r = std::max(r, slotValue_[size_t(s)]);
    return n_ > 0 ? r : 0.0;
}

// Also catches a bad Jacobian value: each value inside the ranges is squared into its own column's
// diagonal slot, so an infinity or NaN shows up there.
bool SparseNormalEquations::allFinite() const
{
    for (double v : slotValue_)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Takes parameter indices in original numbering and searches one permuted column linearly, so it
// suits single lookups rather than loops over the matrix.
double SparseNormalEquations::at(int i, int j) const
{
    // Slots are stored with i <= j only, and the match below compares both indices exactly.
    if (i > j)
        std::swap(i, j);
    const int col = std::max(inv_[size_t(i)], inv_[size_t(j)]);
    for (int e = cStart_[size_t(col)]; e < cStart_[size_t(col) + 1]; ++e) {
        const int s = cSlot_[size_t(e)];
        if (slotI_[size_t(s)] == i && slotJ_[size_t(s)] == j)
            return slotValue_[size_t(s)];
    }
    return 0.0;
}

// out must have room for n * n values. Pairs without a slot keep the zero written first, and each
// slot is written on both sides of the diagonal.
void SparseNormalEquations::toDense(double* out) const
{
    const size_t n = size_t(n_);
    std::fill(out, out + n * n, 0.0);
    for (size_t s = 0; s < slotValue_.size(); ++s) {
        out[size_t(slotI_[s]) * n + size_t(slotJ_[s])] = slotValue_[s];
        out[size_t(slotJ_[s]) * n + size_t(slotI_[s])] = slotValue_[s];
    }
}

// Factors the permuted matrix plus mu on the diagonal, then solves forward and backward in y_. The
// assembled values stay as they are, so a failed call can be repeated with a larger mu. b is read
// completely before x is written, so both may be the same array.
bool SparseNormalEquations::solveDamped(double mu, const double* b, double* x)
{
    const int n = n_;
    // Up-looking factorisation: row k of L solves the rows above it.
    for (int j = 0; j < n; ++j)
        fill_[size_t(j)] = lStart_[size_t(j)] + 1;
    // For the matrix 4 2 / 2 5 with mu = 0 in unchanged order, row 0 gives sqrt(4) = 2. Row 1
    // gives 2 / 2 = 1 left of the diagonal and sqrt(5 - 1) = 2 on it.
    for (int k = 0; k < n; ++k) {
        for (int e = cStart_[size_t(k)]; e < cStart_[size_t(k) + 1]; ++e)
            work_[size_t(cRow_[size_t(e)])] = slotValue_[size_t(cSlot_[size_t(e)])];
        // The damping enters here and not in slotValue_, which keeps the assembled matrix free of
        // any earlier mu.
        double d = work_[size_t(k)] + mu;
        work_[size_t(k)] = 0.0;
        for (int q = rowStart_[size_t(k)]; q < rowStart_[size_t(k) + 1]; ++q) {
            const int j = rowCols_[size_t(q)];
            const double lkj = work_[size_t(j)] / lVal_[size_t(lStart_[size_t(j)])];
            work_[size_t(j)] = 0.0;
            // fill_[j] ends the part of column j written so far, which holds rows below k only;
            // row k's own entry is appended after this update.
            for (int p = lStart_[size_t(j)] + 1; p < fill_[size_t(j)]; ++p)
                work_[size_t(lIdx_[size_t(p)])] -= lVal_[size_t(p)] * lkj;
            d -= lkj * lkj;
            lIdx_[size_t(fill_[size_t(j)])] = k;
            lVal_[size_t(fill_[size_t(j)]++)] = lkj;
        }
        // Every entry touched above lies in row k's pattern and is cleared.
        if (!(d > 0.0))
            return false;
        // The test above also rejects a NaN pivot, so the root stored here is positive and can be
        // divided by in later rows and in both solves.
        lIdx_[size_t(lStart_[size_t(k)])] = k;
        lVal_[size_t(lStart_[size_t(k)])] = std::sqrt(d);
    }
    // b is in parameter order while L is in elimination order, so the right side is permuted on
    // the way in and the result on the way out.
    for (int k = 0; k < n; ++k)
        y_[size_t(k)] = b[perm_[size_t(k)]];
    // Forward solve with L by columns: once y_[j] is final, its share is taken from all later
    // rows.
    for (int j = 0; j < n; ++j) {
        y_[size_t(j)] /= lVal_[size_t(lStart_[size_t(j)])];
        for (int p = lStart_[size_t(j)] + 1; p < lStart_[size_t(j) + 1]; ++p)
            y_[size_t(lIdx_[size_t(p)])] -= lVal_[size_t(p)] * y_[size_t(j)];
    }
    // Backward solve with the transpose of L: column j of L serves as row j of the transpose, so
    // the same storage is read without building a second one.
    for (int j = n - 1; j >= 0; --j) {
        double s = y_[size_t(j)];
        for (int p = lStart_[size_t(j)] + 1; p < lStart_[size_t(j) + 1]; ++p)
            s -= lVal_[size_t(p)] * y_[size_t(lIdx_[size_t(p)])];
        y_[size_t(j)] = s / lVal_[size_t(lStart_[size_t(j)])];
    }
    // Checked before the first write to x, so the caller's previous solution survives a failure.
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(y_[size_t(k)]))
            return false;
    for (int k = 0; k < n; ++k)
        x[perm_[size_t(k)]] = y_[size_t(k)];
    return true;
}

} // namespace orx::OxRegistration
