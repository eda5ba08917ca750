#pragma once
// The normal equations J^T J of a Jacobian whose column patterns are given
// as residual ranges (format of sparse_lm.h), kept sparse, and their damped
// solve by a sparse Cholesky factorisation (up-looking, George and Liu 1981)
// under a minimum-degree ordering of the parameter groups that share one
// pattern (a camera's three angles, the shared lens parameters).
//
// Every entry (i, j) of J^T J is summed over its common residuals in
// ascending order, the same sum as the dense product, so the matrix equals
// the dense one bit for bit; only the solve rounds differently.
//
// Thread safety: one object serves one minimisation; nothing is shared.
// A large assembly runs on the worker pool.

#include <cstdint>
#include <vector>

namespace orx::OxRegistration {

struct tmatrix_sparse_ccs;

class SparseNormalEquations {
public:
    // Builds the pattern, the ordering and the symbolic factorisation for n
    // parameters over m residuals. The ranges must be valid (sparse_lm.h);
    // they are read here only. Throws std::bad_alloc when memory runs out.
    void analyse(int n, int m, int* const* ranges);

    // J^T J from a Jacobian laid out column by column along the same ranges.
    void assemble(const tmatrix_sparse_ccs& J);
    // The same, and g = J^T f (one sum per column in row order, as
    // SparseLM::JTf_sparse) in the same pass over the pool.
    void assemble(const tmatrix_sparse_ccs& J, const double* f, double* g);

    int size() const { return n_; }
    double maxDiagonal() const;  // 0 for n == 0
    bool allFinite() const;
    // Entry (i, j) (0 outside the pattern).
    double at(int i, int j) const;
    // The full n x n matrix, row-major.
    void toDense(double* out) const;

    // Solves (J^T J + mu I) x = b. False when the damped matrix is not
    // positive definite or x is not finite; x is unchanged then.
    bool solveDamped(double mu, const double* b, double* x);

    // Stored entries of the upper triangle and of the factor (for figures).
    int64_t matrixEntries() const { return int64_t(slotValue_.size()); }
    int64_t factorEntries() const { return int64_t(lIdx_.size()); }

private:
    // Products per work item of a pooled assembly: a fork and join of the
    // pool costs tens of microseconds, 64k products about as much again.
    static constexpr int64_t kAssembleWork = 65536;
    static void assembleRun(int run, void* data);
    void assembleSlots(const tmatrix_sparse_ccs& J, int from, int to);

    struct Overlap {
        int offA, offB, length;  // positions in the two columns' values
    };

    int n_ = 0;
    // Upper-triangle entries (slots) in original numbering: slot s joins
    // parameters slotI_[s] <= slotJ_[s]; its sum runs over overlaps
    // overlapBegin_[s] .. overlapBegin_[s + 1].
    std::vector<int> slotI_, slotJ_, overlapBegin_, diagSlot_;
    std::vector<Overlap> overlaps_;
    std::vector<double> slotValue_;
    // Slot runs of the pooled assembly: run r is assembleStart_[r] .. [r + 1].
    std::vector<int> assembleStart_;

    // Ordering: perm_[k] is the parameter in position k, inv_ its inverse.
    std::vector<int> perm_, inv_;
    // The permuted upper triangle by columns: column k lists its rows <= k
    // and their slots.
    std::vector<int> cStart_, cRow_, cSlot_;
    // Factor L by columns (diagonal first, rows ascending) and the pattern
    // of every row of L left of the diagonal, ascending.
    std::vector<int> lStart_, lIdx_, rowStart_, rowCols_;
    std::vector<double> lVal_, work_, y_;
    std::vector<int> fill_;
};

} // namespace orx::OxRegistration
