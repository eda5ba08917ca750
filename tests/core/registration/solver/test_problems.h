#pragma once
// Synthetic least-squares problems with known minima for the solver tests.

#include <cmath>
#include <functional>
#include <vector>

namespace orx::test {

// One recorded call of the evaluation callback.
struct EvalCall {
    std::vector<double> p;
    int previousIndex;
    int changedIndex;
    const int* ranges;
    double cost;  // sum of squares of the written residuals (full calls only)
};

// A problem given by a residual function; ranges null means "all residuals".
struct Problem {
    int m = 0;
    int n = 0;
    std::function<void(const double* p, double* f, const int* ranges)> residuals;
    std::vector<std::vector<int>> rangeStore;  // residual ranges per parameter, if sparse
    std::vector<int*> rangePtrs;
    std::vector<EvalCall> calls;
    bool record = true;

    int** ranges()
    {
        rangePtrs.clear();
        for (auto& r : rangeStore)
            rangePtrs.push_back(r.data());
        return rangeStore.empty() ? nullptr : rangePtrs.data();
    }

    static void slm_evaluate_test(int n, double* p, int m, double* f, void* data, int prev,
                                  int changed, int* ranges)
    {
        auto* self = static_cast<Problem*>(data);
        self->residuals(p, f, ranges);
        if (!self->record)
            return;
        double cost = 0.0;
        if (!ranges)
            for (int i = 0; i < m; ++i)
                cost += f[i] * f[i];
        self->calls.push_back({std::vector<double>(p, p + n), prev, changed, ranges, cost});
    }

    double cost(const double* p)
    {
        std::vector<double> f(m);
        residuals(p, f.data(), nullptr);
        double c = 0.0;
        for (double v : f)
            c += v * v;
        return c;
    }
};

// Calls body(r) for every residual r listed in ranges, or for all when null.
inline void forEachResidual(int m, const int* ranges, const std::function<void(int)>& body)
{
    if (!ranges) {
        for (int r = 0; r < m; ++r)
            body(r);
        return;
    }
    for (int c = 0; c < ranges[0]; ++c)
        for (int r = ranges[1 + 2 * c]; r < ranges[1 + 2 * c] + ranges[2 + 2 * c]; ++r)
            body(r);
}

// Turns an ascending list of residual indices into the range format.
inline std::vector<int> makeRanges(const std::vector<int>& rows)
{
    std::vector<int> out{0};
    for (size_t i = 0; i < rows.size();) {
        size_t j = i + 1;
        while (j < rows.size() && rows[j] == rows[j - 1] + 1)
            ++j;
        out.push_back(rows[i]);
        out.push_back(static_cast<int>(j - i));
        ++out[0];
        i = j;
    }
    out.push_back(-1);
    return out;
}

// K blocks of y = a exp(-b x) + c, each with its own samples, coupled by the
// known differences of neighbouring offsets: c_k - c_(k+1) = d_k.
// Parameters 3k..3k+2 = (a_k, b_k, c_k); residuals k S .. k S + S - 1 for
// the samples of block k, then K - 1 coupling residuals.
struct CurveBlocks {
    int K;
    int S;
    std::vector<double> truth;
    std::vector<double> xs;

    CurveBlocks(int blocks, int samples) : K(blocks), S(samples)
    {
        for (int k = 0; k < K; ++k) {
            truth.push_back(1.0 + 0.3 * k);
            truth.push_back(0.5 + 0.1 * (k % 4));
            truth.push_back(0.2 * std::sin(k + 1.0));
        }
        for (int s = 0; s < S; ++s)
            xs.push_back(4.0 * s / (S - 1));
    }

    double sample(int k, int s) const
    {
        return truth[3 * k] * std::exp(-truth[3 * k + 1] * xs[s]) + truth[3 * k + 2];
    }

    double residual(const double* p, int r) const
    {
        if (r < K * S) {
            const int k = r / S, s = r % S;
            return p[3 * k] * std::exp(-p[3 * k + 1] * xs[s]) + p[3 * k + 2] - sample(k, s);
        }
        const int k = r - K * S;
        return (p[3 * k + 2] - p[3 * k + 5]) - (truth[3 * k + 2] - truth[3 * k + 5]);
    }

    // d residual r / d parameter i.
    double derivative(const double* p, int r, int i) const
    {
        if (r < K * S) {
            const int k = r / S, s = r % S;
            if (i / 3 != k)
                return 0.0;
            const double e = std::exp(-p[3 * k + 1] * xs[s]);
            switch (i % 3) {
            case 0: return e;
            case 1: return -p[3 * k] * xs[s] * e;
            default: return 1.0;
            }
        }
        const int k = r - K * S;
        if (i == 3 * k + 2)
            return 1.0;
        if (i == 3 * k + 5)
            return -1.0;
        return 0.0;
    }

    Problem problem(bool sparse) const
    {
        Problem pr;
        pr.m = K * S + (K - 1);
        pr.n = 3 * K;
        const int m = pr.m;
        pr.residuals = [this, m](const double* p, double* f, const int* ranges) {
            forEachResidual(m, ranges, [&](int r) { f[r] = residual(p, r); });
        };
        if (sparse) {
            for (int i = 0; i < pr.n; ++i) {
                const int k = i / 3;
                std::vector<int> rows;
                for (int s = 0; s < S; ++s)
                    rows.push_back(k * S + s);
                if (i % 3 == 2) {
                    if (k > 0)
                        rows.push_back(K * S + k - 1);
                    if (k < K - 1)
                        rows.push_back(K * S + k);
                }
                pr.rangeStore.push_back(makeRanges(rows));
            }
        }
        return pr;
    }

    std::vector<double> start() const
    {
        std::vector<double> p;
        for (int k = 0; k < K; ++k) {
            p.push_back(1.0);
            p.push_back(0.3);
            p.push_back(0.0);
        }
        return p;
    }
};

} // namespace orx::test
