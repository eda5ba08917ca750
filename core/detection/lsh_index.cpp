#include "core/detection/lsh_index.h"

#include "core/detection/descriptor_matching.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace orx::OxMatching {


LshTable::LshTable(int bytes, int keySize, int offset, bool randomFlag)
    : keyCount_(1ull << keySize), keySize_(keySize), mask_((bytes + 7) / 8, 0)
{
    const int bits = 8 * bytes;
    std::vector<int> list(bits);
    std::iota(list.begin(), list.end(), 0);
    if (randomFlag) {
        for (int j = 1; j < bits; ++j)
            std::swap(list[j], list[std::rand() % (j + 1)]);
    } else {
        std::rotate(list.begin(), list.begin() + (offset % bits), list.end());
    }
    for (int i = 0; i < keySize && i < bits; ++i)
        mask_[list[i] / 64] |= 1ull << (list[i] % 64);
    // Key bit n is the n-th set mask bit, walking the words from the first
    // and each word from its lowest bit.
    for (std::size_t w = 0; w < mask_.size(); ++w)
        for (uint64_t m = mask_[w]; m; m &= m - 1)
            keyBits_.push_back(static_cast<uint16_t>(64 * w + std::countr_zero(m)));
    const int n = static_cast<int>(keyBits_.size());
    bool consecutive = n > 0 && n <= 24;
    for (int i = 1; i < n && consecutive; ++i)
        consecutive = keyBits_[i] == keyBits_[0] + i;
    // One 32-bit load then covers the key.
    if (consecutive && keyBits_[0] / 8 + 4 <= bytes && keyBits_[0] % 8 + n <= 32)
        firstBit_ = keyBits_[0];
    occupancy_.assign((keyCount_ + 63) / 64, 0);
    rankBase_.assign(occupancy_.size() + 1, 0);
    offsets_.assign(1, 0);
}

void LshTable::add(const std::vector<std::pair<uint32_t, const uint8_t*>>& data)
{
    entries_.reserve(entries_.size() + data.size());
    for (const auto& [index, desc] : data)
        entries_.push_back({key(desc), index});
    rebuild();
}

// Counting sort of the entries by key into one index array; a stable sort,
// so every bucket keeps its insertion order.
void LshTable::rebuild()
{
    std::fill(occupancy_.begin(), occupancy_.end(), 0);
    for (const auto& e : entries_)
        occupancy_[e.first >> 6] |= 1ull << (e.first & 63);
    for (std::size_t w = 0; w < occupancy_.size(); ++w)
        rankBase_[w + 1] = rankBase_[w] + static_cast<uint32_t>(std::popcount(occupancy_[w]));
    const uint32_t buckets = rankBase_.back();
    offsets_.assign(buckets + 1, 0);
    auto rank = [&](uint32_t key) {
        const uint64_t below = occupancy_[key >> 6] & ((1ull << (key & 63)) - 1);
        return rankBase_[key >> 6] + static_cast<uint32_t>(std::popcount(below));
    };
    for (const auto& e : entries_)
        ++offsets_[rank(e.first) + 1];
    for (uint32_t b = 0; b < buckets; ++b)
        offsets_[b + 1] += offsets_[b];
    indices_.resize(entries_.size());
    std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (const auto& e : entries_)
        indices_[fill[rank(e.first)]++] = e.second;
}

void MPLSH::fillXorMask(uint32_t key, int n, int level, std::vector<uint32_t>& out)
{
    out.push_back(key);
    if (level == 0)
        return;
    for (int i = n - 1; i >= 0; --i)
        fillXorMask(key | (1u << i), i, level - 1, out);
}

int MPLSH::hamming(const uint8_t* a, const uint8_t* b, int bytes)
{
    int h = 0;
    int i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        h += std::popcount(x ^ y);
    }
    for (; i < bytes; ++i)
        h += std::popcount(static_cast<unsigned>(a[i] ^ b[i]));
    return h;
}

MPLSH::MPLSH(OxDetection::Feature* const* data, int count, int bytes, int tables, int keySize, int probeLevel)
    : bytes_(bytes), count_(count), features_(data), tableCount_(tables), keySize_(keySize), probeLevel_(probeLevel)
{
    descriptors_.resize(static_cast<std::size_t>(count) * bytes);
    images_.resize(count);
    for (int i = 0; i < count; ++i) {
        std::memcpy(&descriptors_[static_cast<std::size_t>(i) * bytes], data[i]->binaryDescriptor, bytes);
        images_[i] = data[i]->imageIndex;
    }
    fillXorMask(0, keySize, probeLevel, masks_);
    groupMasks();
    buildIndex();
}

void MPLSH::groupMasks()
{
    // Groups in the order of their first mask, so that the hits of a query
    // come out nearly in probe order.
    std::vector<std::vector<uint32_t>> lowSets; // distinct sets of low parts
    for (std::size_t m = 0; m < masks_.size(); ++m) {
        const uint32_t upper = masks_[m] >> 6;
        auto g = std::find_if(groups_.begin(), groups_.end(), [&](const ProbeGroup& x) { return x.wordXor == upper; });
        if (g == groups_.end()) {
            groups_.push_back({upper, 0, static_cast<uint32_t>(probePositions_.size())});
            probePositions_.resize(probePositions_.size() + 64, 0);
            g = groups_.end() - 1;
        }
        probePositions_[g->positions + (masks_[m] & 63)] = static_cast<uint16_t>(m);
    }
    for (ProbeGroup& g : groups_) {
        std::vector<uint32_t> lows;
        for (std::size_t m = 0; m < masks_.size(); ++m)
            if ((masks_[m] >> 6) == g.wordXor)
                lows.push_back(masks_[m] & 63);
        std::sort(lows.begin(), lows.end());
        auto it = std::find(lowSets.begin(), lowSets.end(), lows);
        g.lowSet = static_cast<uint32_t>(it - lowSets.begin());
        if (it == lowSets.end())
            lowSets.push_back(lows);
    }
    // The pattern of a low set for a key with low part l: the bits l ^ low.
    lowPatterns_.assign(lowSets.size() * 64, 0);
    for (std::size_t s = 0; s < lowSets.size(); ++s)
        for (uint32_t l = 0; l < 64; ++l)
            for (uint32_t low : lowSets[s])
                lowPatterns_[s * 64 + l] |= 1ull << (l ^ low);
}

void MPLSH::buildIndex()
{
    const int step = (8 * bytes_ - keySize_) / tableCount_;
    std::vector<std::pair<uint32_t, const uint8_t*>> data(count_);
    for (int i = 0; i < count_; ++i)
        data[i] = {static_cast<uint32_t>(i), &descriptors_[static_cast<std::size_t>(i) * bytes_]};
    tables_.reserve(tableCount_);
    for (int t = 0; t < tableCount_; ++t) {
        tables_.emplace_back(bytes_, keySize_, step * t, false);
        tables_.back().add(data);
        const std::vector<uint32_t>& indices = tables_.back().bucketEntries();
        entries_.emplace_back(indices.size());
        for (std::size_t e = 0; e < indices.size(); ++e)
            entries_.back()[e] = {indices[e], images_[indices[e]]};
    }
}

namespace {
struct ProbeLayout {
    const MPLSH::ProbeGroup* groups;
    int groupCount;
    int probeCount;
    const uint64_t* lowPatterns;
    const uint16_t* positions;
};

// The probes of one table for one query; slots and worst carry from table to
// table. Every group's occupancy word is loaded once and its present probes
// picked out at once; the hits are then taken in probe order, so the
// candidates come in the same order as probing mask by mask. Built with the
// population-count instruction as well as without it.
using Entry = MPLSH::BucketEntry;

__attribute__((target_clones("popcnt", "default"))) void probeTable(const LshTable& table, const ProbeLayout& layout,
                                                                     const Entry* entries, const uint8_t* descriptors,
                                                                     int bytes, const uint8_t* qd, int qImage,
                                                                     int maxDistance, int* idx, int* dist, int k,
                                                                     int& worst, uint64_t* hitWords, uint32_t* ranks)
{
    const bool four = bytes == 32;
    uint64_t q[4] = {0, 0, 0, 0};
    if (four)
        std::memcpy(q, qd, 32);
    const uint32_t key = table.key(qd);
    const uint32_t word = key >> 6, low = key & 63;
    const uint64_t* occupancy = table.occupancyWords();
    const uint32_t* rankBase = table.rankBases();
    const uint32_t* offsets = table.bucketOffsets();
    // The present probes marked by their position in the probe order, each
    // with its bucket rank; then taken by position.
    const int words = (layout.probeCount + 63) / 64;
    for (int i = 0; i < words; ++i)
        hitWords[i] = 0;
    for (int g = 0; g < layout.groupCount; ++g) {
        const MPLSH::ProbeGroup& pg = layout.groups[g];
        const uint32_t w = word ^ pg.wordXor;
        const uint64_t bits = occupancy[w];
        uint64_t present = bits & layout.lowPatterns[pg.lowSet * 64 + low];
        while (present) {
            const uint32_t b = static_cast<uint32_t>(std::countr_zero(present));
            present &= present - 1;
            const uint32_t position = layout.positions[pg.positions + (b ^ low)];
            hitWords[position >> 6] |= 1ull << (position & 63);
            ranks[position] = rankBase[w] + static_cast<uint32_t>(std::popcount(bits & ((1ull << b) - 1)));
        }
    }
    for (int hw = 0; hw < words; ++hw) {
        for (uint64_t pending = hitWords[hw]; pending; pending &= pending - 1) {
            const uint32_t rank = ranks[64 * hw + std::countr_zero(pending)];
            const Entry* last = entries + offsets[rank + 1];
            for (const Entry* it = entries + offsets[rank]; it != last; ++it) {
                if (it->image == qImage)
                    continue;
                const uint32_t i = it->index;
                const uint8_t* d = descriptors + static_cast<std::size_t>(i) * bytes;
                int h;
                if (four) {
                    uint64_t w[4];
                    std::memcpy(w, d, 32);
                    h = std::popcount(q[0] ^ w[0]) + std::popcount(q[1] ^ w[1]) + std::popcount(q[2] ^ w[2]) +
                        std::popcount(q[3] ^ w[3]);
                } else {
                    h = MPLSH::hamming(qd, d, bytes);
                }
                if (h > maxDistance || h > worst)
                    continue;
                bool present = false;
                for (int s = 0; s < k; ++s)
                    present |= idx[s] == static_cast<int>(i);
                if (present)
                    continue;
                int slot = 0;
                for (int s = 1; s < k; ++s)
                    if (dist[s] >= dist[slot])
                        slot = s;
                idx[slot] = static_cast<int>(i);
                dist[slot] = h;
                worst = *std::max_element(dist, dist + k);
            }
        }
    }
}
} // namespace

void MPLSH::findkNN(const OxDetection::Feature* q, int maxDistance, int* idx, int* dist, int k) const
{
    findkNN(&q, 1, maxDistance, idx, dist, k);
}

void MPLSH::findkNN(const OxDetection::Feature* const* queries, int m, int maxDistance, int* idx, int* dist,
                    int k) const
{
    if (k <= 0 || m <= 0)
        return;
    std::vector<int> worst(m);
    for (int j = 0; j < m; ++j)
        worst[j] = dist[static_cast<std::size_t>(j) * k];
    std::vector<uint64_t> hitWords((masks_.size() + 63) / 64);
    std::vector<uint32_t> ranks(masks_.size());
    const ProbeLayout layout{groups_.data(), static_cast<int>(groups_.size()), static_cast<int>(masks_.size()),
                             lowPatterns_.data(), probePositions_.data()};
    // Within a table the queries are independent, so they are taken in the
    // order of their keys there: queries with like keys probe the same
    // buckets one after the other, while these are still in cache.
    std::vector<uint64_t> order(m);
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        for (int j = 0; j < m; ++j)
            order[j] = (uint64_t(tables_[t].key(queries[j]->binaryDescriptor)) << 32) | uint32_t(j);
        std::sort(order.begin(), order.end());
        for (const uint64_t o : order) {
            const int j = static_cast<int>(uint32_t(o));
            probeTable(tables_[t], layout, entries_[t].data(), descriptors_.data(), bytes_,
                       queries[j]->binaryDescriptor, queries[j]->imageIndex, maxDistance,
                       idx + static_cast<std::size_t>(j) * k, dist + static_cast<std::size_t>(j) * k, k, worst[j],
                       hitWords.data(), ranks.data());
        }
    }
}

namespace {
struct MatchRun {
    const MPLSH* index;
    OxDetection::Feature* const* data;
    OxDetection::Feature* const* queries;
    int m, kk, limit;
};
constexpr int kQueriesPerTask = 512;

void matchQueries(int task, void* state)
{
    const MatchRun& r = *static_cast<const MatchRun*>(state);
    const int begin = task * kQueriesPerTask;
    const int count = std::min(r.m, begin + kQueriesPerTask) - begin;
    std::vector<int> idx(static_cast<std::size_t>(count) * r.kk, -1), dist(idx.size(), 257);
    r.index->findkNN(r.queries + begin, count, r.limit, idx.data(), dist.data(), r.kk);
    for (int j = 0; j < count; ++j) {
        OxDetection::Feature* q = r.queries[begin + j];
        const int* qi = &idx[static_cast<std::size_t>(j) * r.kk];
        const int* qd = &dist[static_cast<std::size_t>(j) * r.kk];
        for (int s = 0; s < r.kk; ++s)
            if (qi[s] >= 0 && qd[s] < r.limit && r.data[qi[s]]->imageIndex != q->imageIndex)
                FeatureMatch::insertFeature(r.data[qi[s]], qd[s], q->neighbours, 4);
    }
}
} // namespace

void MPLSHMatcher::findkNN(OxDetection::Feature* const* data, int n, OxDetection::Feature* const* queries, int m,
                           int k, int limit, int maxThreads)
{
    if (n <= 0 || m <= 0)
        return;
    MPLSH index(data, n, 32, 12, 20, 2);
    const int kk = k == 1 ? 2 : k + 2;
    MatchRun run{&index, data, queries, m, kk, limit};
    const int tasks = (m + kQueriesPerTask - 1) / kQueriesPerTask;
    multiThreadedLoop(matchQueries, &run, 0, 0, tasks, nullptr, 0, 0, 1, maxThreads);
}

} // namespace orx::OxMatching
