#pragma once
// Multi-probe LSH over 32-byte binary descriptors (Lv et al. 2007): 12 tables
// keyed by 20 descriptor bits each; a query probes its own key and every key
// within two bit flips. An occupancy bitset answers most probes with one bit
// test; the present keys' buckets lie in one array per table, found by the
// rank of the key's bit in the occupancy set.
//
// Recall: a data descriptor that differs from the query in d bits, placed at
// random, is found unless every table's 20 key bits hold three or more of
// them: practically always up to d = 40 (99.99 %), 97.6 % at d = 50, 81 % at
// d = 60 and 51 % at d = 70 (bits 229 .. 255 lie in no key).
//
// The index copies the descriptors and the features' image indices when it
// is built and is read-only afterwards, so queries may run on several threads.

#include "core/detection/feature.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace orx::OxMatching {

class LshTable {
public:
    // Bits offset .. offset + keySize - 1 (wrapping) of the descriptor form
    // the key; with randomFlag the bit list is shuffled instead.
    LshTable(int bytesPerDescriptor, int keySize, int bitOffset, bool randomFlag);
    // Appends every data index to the bucket of its key, in the given order
    // (after those of earlier calls).
    void add(const std::vector<std::pair<uint32_t, const uint8_t*>>& data);
    uint32_t key(const uint8_t* descriptor) const;
    bool occupied(uint32_t key) const { return (occupancy_[key >> 6] >> (key & 63)) & 1u; }
    // The data indices of a key in insertion order; empty when absent.
    std::pair<const uint32_t*, const uint32_t*> bucket(uint32_t key) const;
    // Every bucket's indices, one after the other (bucket ranges point in here).
    const std::vector<uint32_t>& bucketEntries() const { return indices_; }
    // The raw layout for the probe loop: occupancy words, the number of
    // present keys below each word, and bucket b's range in bucketEntries()
    // as bucketOffsets()[b] .. bucketOffsets()[b + 1].
    const uint64_t* occupancyWords() const { return occupancy_.data(); }
    const uint32_t* rankBases() const { return rankBase_.data(); }
    const uint32_t* bucketOffsets() const { return offsets_.data(); }

private:
    void rebuild();

    std::vector<uint64_t> occupancy_;
    uint64_t keyCount_;
    int keySize_;
    std::vector<uint64_t> mask_;
    std::vector<uint16_t> keyBits_; // descriptor bit of key bit n
    int firstBit_ = -1;             // keyBits_ consecutive from here, else -1
    std::vector<std::pair<uint32_t, uint32_t>> entries_; // (key, index) in insertion order
    std::vector<uint32_t> rankBase_;  // present keys below each occupancy word
    std::vector<uint32_t> offsets_;   // bucket b is indices_[offsets_[b] .. offsets_[b + 1])
    std::vector<uint32_t> indices_;
};

// Inline: the probe loop calls both for every probe.
inline uint32_t LshTable::key(const uint8_t* d) const
{
    const int n = static_cast<int>(keyBits_.size());
    if (firstBit_ >= 0) {
        uint32_t v;
        std::memcpy(&v, d + firstBit_ / 8, 4);
        return (v >> (firstBit_ % 8)) & ((1u << n) - 1u);
    }
    uint32_t k = 0;
    for (int i = 0; i < n; ++i) {
        const int b = keyBits_[i];
        if ((d[b / 8] >> (b % 8)) & 1u)
            k |= 1u << i;
    }
    return k;
}

inline std::pair<const uint32_t*, const uint32_t*> LshTable::bucket(uint32_t key) const
{
    if (key >= keyCount_ || !occupied(key))
        return {nullptr, nullptr};
    const uint64_t below = occupancy_[key >> 6] & ((1ull << (key & 63)) - 1);
    const uint32_t b = rankBase_[key >> 6] + static_cast<uint32_t>(std::popcount(below));
    return {indices_.data() + offsets_[b], indices_.data() + offsets_[b + 1]};
}

class MPLSH {
public:
    MPLSH(OxDetection::Feature* const* data, int count, int bytes, int tables, int keySize, int probeLevel);
    // Updates k slots (index, distance) preset by the caller. Safe to call
    // from several threads at once (both forms).
    void findkNN(const OxDetection::Feature* query, int maxDistance, int* indices, int* distances, int k) const;
    // The same for m queries at once, with k slots per query one after the
    // other (query j at j * k): every query sees the same candidates in the
    // same order as alone, but the tables are taken one at a time over all
    // queries, in the order of their keys there: queries with one key share
    // their candidate list, and like keys probe the same buckets while these
    // are in cache.
    void findkNN(const OxDetection::Feature* const* queries, int m, int maxDistance, int* indices, int* distances,
                 int k) const;
    // The batch form in its two steps, for callers that spread a table's
    // queries over threads: the m queries as (key << 32 | position) in key
    // order for table t, then the search of table t for order[from .. to).
    // Run the tables in order; worst[j] starts as query j's slot 0 distance.
    void sortByKey(int t, const OxDetection::Feature* const* queries, int m, uint64_t* order) const;
    void searchTable(int t, const OxDetection::Feature* const* queries, const uint64_t* order, int from, int to,
                     int maxDistance, int* indices, int* distances, int k, int* worst) const;
    int tableCount() const { return tableCount_; }
    int probeMaskCount() const { return static_cast<int>(masks_.size()); }
    const std::vector<uint32_t>& probeMasks() const { return masks_; }
    static int hamming(const uint8_t* a, const uint8_t* b, int bytes);
    static void fillXorMask(uint32_t key, int n, int level, std::vector<uint32_t>& out);

private:
    void buildIndex();
    std::vector<uint8_t> descriptors_;
    int bytes_;
    int count_;
    OxDetection::Feature* const* features_;
    int tableCount_;
    int keySize_;
    int probeLevel_;
    std::vector<LshTable> tables_;
    std::vector<uint32_t> masks_;
    std::vector<int32_t> images_; // the data features' image indices

public:
    // A bucket entry's data index with its image index: the probe loop skips
    // the query's own image with the index it loads anyway.
    struct BucketEntry {
        uint32_t index;
        int32_t image;
    };
    // The probe masks grouped by their bits above the lowest six, which pick
    // the occupancy word: one word load answers every probe of a group. For
    // each group, the word offset (XOR on the key's word), its set of low
    // parts and, per low part, the mask's position in the probe order.
    struct ProbeGroup {
        uint32_t wordXor;
        uint32_t lowSet;
        uint32_t positions; // into probePositions_, 64 entries
    };

private:
    void groupMasks();
    std::vector<std::vector<BucketEntry>> entries_; // per table, in bucket order
    std::vector<ProbeGroup> groups_;
    std::vector<uint64_t> lowPatterns_; // per low set, 64 patterns (by the key's low six bits)
    std::vector<uint16_t> probePositions_;
    int lowSetCount_ = 0;
};

class MPLSHMatcher {
public:
    // Every query's neighbour list gets its nearest data features of other
    // images with a Hamming distance below limit. The queries run on the
    // worker pool (maxThreads: -1 for the whole pool, 1 serially); each
    // writes only its own list, so the result does not depend on the threads.
    void findkNN(OxDetection::Feature* const* data, int n, OxDetection::Feature* const* queries, int m, int k,
                 int limit, int maxThreads = -1);
};

} // namespace orx::OxMatching
