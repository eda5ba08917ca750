#pragma once
// Multi-probe LSH over 32-byte binary descriptors (Lv et al. 2007): 12 tables
// keyed by 20 descriptor bits each; a query probes its own key and every key
// within two bit flips. An occupancy bitset answers most probes with one bit
// test. Everything runs on the calling thread.

#include "core/detection/feature.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace orx::OxMatching {

class LshTable {
public:
    // Bits offset .. offset + keySize - 1 (wrapping) of the descriptor form
    // the key; with randomFlag the bit list is shuffled instead.
    LshTable(int bytesPerDescriptor, int keySize, int bitOffset, bool randomFlag);
    void add(const std::vector<std::pair<uint32_t, const uint8_t*>>& data);
    uint32_t key(const uint8_t* descriptor) const;
    bool occupied(uint32_t key) const { return (occupancy_[key >> 6] >> (key & 63)) & 1u; }
    const std::vector<uint32_t>* bucket(uint32_t key) const;

private:
    std::unordered_map<uint32_t, std::vector<uint32_t>> buckets_;
    std::vector<uint64_t> occupancy_;
    uint64_t keyCount_;
    int keySize_;
    std::vector<uint64_t> mask_;
};

class MPLSH {
public:
    MPLSH(OxDetection::Feature* const* data, int count, int bytes, int tables, int keySize, int probeLevel);
    // Updates k slots (index, distance) preset by the caller.
    void findkNN(const OxDetection::Feature* query, int maxDistance, int* indices, int* distances, int k) const;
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
};

class MPLSHMatcher {
public:
    // Every query's neighbour list gets its nearest data features of other
    // images with a Hamming distance below limit.
    void findkNN(OxDetection::Feature* const* data, int n, OxDetection::Feature* const* queries, int m, int k,
                 int limit);
};

} // namespace orx::OxMatching
