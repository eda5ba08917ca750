#pragma once
// Row kernels of the disk pyramid filters, on raw row pointers: the column
// and row passes of the expansion, the row sums and the column combine of
// the reduction, and the merge of opaque pixels. One plain set and, where the
// processor has AVX2, the same code compiled for it; both give the same bytes
// (integer arithmetic only), so the choice is made once at run time.

#include <cstddef>
#include <cstdint>

namespace orx::OxRenderer::detail {

// Horizontal 5-tap sums of one fine row, one entry per coarse column, kept
// as planes so that the column combine streams.
struct ReduceSums {
    int32_t* t;    // transparency sum, all taps
    int32_t* c[3]; // colour sums, taps with data
    int32_t* v;    // weight of the taps with data
};

struct PyramidRowKernels {
    // Expansion, vertical pass over coarse columns cx0 .. cx0 + n - 1 (all
    // inside the level): ny rows (null: outside) with weights wy; writes the
    // sums of entries 0 .. n - 1 of cs[0..2] and cv.
    void (*expandColumns)(const int16_t* const* rows, const unsigned char* const* alphas, const int* wy, int ny,
                          int cx0, int n, int32_t* const* cs, int32_t* cv);
    // Expansion, horizontal pass over fine columns left .. right - 1, from the
    // column sums of coarse columns from u0; [mode][fullSupport]. Mode 0
    // subtracts, 1 adds (clamped to 0 .. 32767), 2 replaces (clamped).
    void (*expandRow[3][2])(int16_t* fc, const unsigned char* fa, const int32_t* const* cs, const int32_t* cv,
                            int left, int right, int u0);
    // Reduction: sums of coarse columns i in [i0, i1) whose five fine taps
    // 2 (X0 + i) - 2 .. + 2 lie inside the row (alpha null: all data).
    void (*reduceRowSums)(const int16_t* col, const unsigned char* al, int X0, int i0, int i1, ReduceSums out);
    // Reduction: combine of the five rows' sums (all present, weights 1 4 6 4
    // 1) into coarse pixels X0 .. X0 + n - 1 of dst / dstT (dstT may be null).
    void (*reduceCombine5)(const ReduceSums* rows, int n, int16_t* dst, unsigned char* dstT, int X0,
                           bool binaryAlpha);
    // One-byte reduction of coarse pixels X in [X0, X1) whose taps 2X - 2 ..
    // 2X + 2 lie inside the rows: five fine rows (null: outside), 255 no
    // data (left out when dataOnly, else 254). S and V hold scratch for the
    // fine columns 2 X0 - 2 .. 2 X1 + 1.
    void (*alphaReduce)(const unsigned char* const* rows, int X0, int X1, bool dataOnly, int32_t* S, int32_t* V,
                        unsigned char* dst);
    // Hard expansion of a mask row: fine x in [x0, x1) from coarse columns
    // x / 2 and x / 2 + 1 (both inside) of row a, and of row b when not null
    // (odd fine rows): 255 where the mean of the taps exceeds 127, else 0.
    void (*expandMaskRow)(const unsigned char* a, const unsigned char* b, int x0, int x1, unsigned char* dst);
    // The merge of pixels x0 .. x1 - 1 that needs no floating point: both
    // opaque with an undrawn mask value (mask null: 255), or only the batch
    // with data. Marks the other pixels with data on both sides in
    // general[x - x0] (left unchanged for the caller) and returns their count.
    int (*mergeSimple)(int16_t* dst, const int16_t* src, unsigned char* dstT, const unsigned char* srcT,
                       const unsigned char* mask, int x0, int x1, bool dither, unsigned char* general);
};

const PyramidRowKernels& plainRowKernels();
// Null where the build or the processor has no AVX2.
const PyramidRowKernels* avx2RowKernels();
// The set in use: AVX2 when available, else plain.
const PyramidRowKernels& rowKernels();
// Makes k the set in use (null: back to the choice above); for tests.
void selectRowKernels(const PyramidRowKernels* k);
// At least n ints of scratch memory of the calling thread, valid until its
// next call on that thread.
int32_t* rowScratch(size_t n);

} // namespace orx::OxRenderer::detail
