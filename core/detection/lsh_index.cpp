/*
 * Finds near neighbours among binary descriptors by Hamming distance without comparing every pair.
 * When the index is built, each table cuts a key out of every descriptor and packs the data
 * indices by key, and the probe masks are regrouped by the occupancy word they fall in. A search
 * turns a query's key into a list of bucket ranks and runs those buckets' entries through the
 * query's k slots. Slots and worst distance pass from table to table, so the table order affects
 * which of several equally distant candidates stay. The matcher spreads this over the pool and
 * feeds the neighbour lists after the last table.
 */
#include "core/detection/lsh_index.h"

#include "core/detection/descriptor_matching.h"
#include "core/image/thread_pool.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>

// ThreadSanitizer builds go without the clones: their resolvers run while the
// loader relocates the program, before the sanitizer's runtime is set up.
#ifdef ORX_NO_TARGET_CLONES
#define ORX_TARGET_CLONES(...)
#else
// The compiler emits one copy of the function per listed target and the loader picks one for the
// CPU, so std::popcount becomes a single instruction where popcnt exists and the program still
// runs where it does not.
#define ORX_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

namespace orx::OxMatching {


// Chooses the key bits and leaves the table empty. Keys are handled as uint32_t and the occupancy
// set takes 2^keySize bits, so keySize must stay small: 20 gives 16384 words, or 128 KiB per
// table.
LshTable::LshTable(int bytes, int keySize, int offset, bool randomFlag)
    : keyCount_(1ull << keySize), keySize_(keySize), mask_((bytes + 7) / 8, 0)
{
    const int bits = 8 * bytes;
    std::vector<int> list(bits);
    std::iota(list.begin(), list.end(), 0);
    if (randomFlag) {
        // The shuffle draws on std::rand's global state, so the chosen bits depend on the seed and
        // on earlier calls elsewhere.
        for (int j = 1; j < bits; ++j)
            std::swap(list[j], list[std::rand() % (j + 1)]);
    } else {
        // The window may wrap: with 256 bits, offset 250 and keySize 20 it covers bits 250 to 255
        // and 0 to 13. The mask forgets the list order, so key bit 0 is then descriptor bit 0 and
        // key bit 14 is descriptor bit 250.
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
    // A window may start up to 7 bits into its first byte, and 7 + 24 = 31 bits still fit one
    // 32-bit load. The test below also keeps that load inside the descriptor; a window failing
    // either test leaves firstBit_ at -1, and key() gathers bit by bit.
    bool consecutive = n > 0 && n <= 24;
    for (int i = 1; i < n && consecutive; ++i)
        consecutive = keyBits_[i] == keyBits_[0] + i;
    // One 32-bit load then covers the key.
    if (consecutive && keyBits_[0] / 8 + 4 <= bytes && keyBits_[0] % 8 + n <= 32)
        firstBit_ = keyBits_[0];
    occupancy_.assign((keyCount_ + 63) / 64, 0);
    // One element more than there are words, so that the last one holds the total number of
    // present keys.
    rankBase_.assign(occupancy_.size() + 1, 0);
    offsets_.assign(1, 0);
}

// Each call rebuilds the whole table from all entries so far, so one call with all the data costs
// far less than many small ones. The descriptor pointers are read here for the key and not kept.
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
    // Example for keys 5, 70, 5 with indices 0, 1, 2: bit 5 of word 0 and bit 6 of word 1 are set,
    // rankBase_ starts 0, 1, 2, key 5 has rank 0 and key 70 rank 1, offsets_ becomes 0, 2, 3 and
    // indices_ becomes 0, 2, 1.
    std::fill(occupancy_.begin(), occupancy_.end(), 0);
    for (const auto& e : entries_)
        occupancy_[e.first >> 6] |= 1ull << (e.first & 63);
    for (std::size_t w = 0; w < occupancy_.size(); ++w)
        rankBase_[w + 1] = rankBase_[w] + static_cast<uint32_t>(std::popcount(occupancy_[w]));
    const uint32_t buckets = rankBase_.back();
    offsets_.assign(buckets + 1, 0);
    // Valid for present keys only: an absent key would get the rank of the next present one.
    auto rank = [&](uint32_t key) {
        const uint64_t below = occupancy_[key >> 6] & ((1ull << (key & 63)) - 1);
        return rankBase_[key >> 6] + static_cast<uint32_t>(std::popcount(below));
    };
    // Counting one place to the right makes the running sum below yield each bucket's start, with
    // the end of the last bucket in the final element.
    for (const auto& e : entries_)
        ++offsets_[rank(e.first) + 1];
    for (uint32_t b = 0; b < buckets; ++b)
        offsets_[b + 1] += offsets_[b];
    indices_.resize(entries_.size());
    // The write cursors are a copy, because offsets_ must still hold the bucket starts afterwards.
    std::vector<uint32_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (const auto& e : entries_)
        indices_[fill[rank(e.first)]++] = e.second;
}

// Appends key, then key with up to level further bits set among its low n bits. The recursion sets
// only bits below i, so each combination appears once. For n = 3 and level 2 the order is 0, 4, 6,
// 5, 2, 3, 1; for n = 20 and level 2 there are 1 + 20 + 190 = 211 masks.
void MPLSH::fillXorMask(uint32_t key, int n, int level, std::vector<uint32_t>& out)
{
    out.push_back(key);
    if (level == 0)
        return;
    for (int i = n - 1; i >= 0; --i)
        fillXorMask(key | (1u << i), i, level - 1, out);
}

// Counts eight bytes at a time and the remainder singly. memcpy lets both pointers have any
// alignment, and byte order does not matter to a bit count.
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

// The order of steps matters: buildIndex reads the copied descriptors and images, and groupMasks
// needs the finished masks_. Each feature must provide at least bytes descriptor bytes.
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

// With 20-bit keys and two flips the 211 masks fall into 1 + 14 + 91 = 106 groups, by how many
// flips lie in the upper 14 bits. They share three low sets, of 22, 7 and 1 members, so the
// pattern table stays at 3 * 64 words.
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
        // The position is stored in 16 bits, which limits the number of masks to 65536. Slots for
        // low parts outside the group stay 0 and are not read, since the patterns admit only the
        // group's own low parts.
        probePositions_[g->positions + (masks_[m] & 63)] = static_cast<uint16_t>(m);
    }
    for (ProbeGroup& g : groups_) {
        std::vector<uint32_t> lows;
        for (std::size_t m = 0; m < masks_.size(); ++m)
            if ((masks_[m] >> 6) == g.wordXor)
                lows.push_back(masks_[m] & 63);
        // Sorted so that equal sets compare equal in whatever order their masks were generated.
        std::sort(lows.begin(), lows.end());
        auto it = std::find(lowSets.begin(), lowSets.end(), lows);
        g.lowSet = static_cast<uint32_t>(it - lowSets.begin());
        if (it == lowSets.end())
            lowSets.push_back(lows);
    }
    // The pattern of a low set for a key with low part l: the bits l ^ low.
    lowSetCount_ = static_cast<int>(lowSets.size());
    lowPatterns_.assign(lowSets.size() * 64, 0);
    for (std::size_t s = 0; s < lowSets.size(); ++s)
        for (uint32_t l = 0; l < 64; ++l)
            for (uint32_t low : lowSets[s])
                lowPatterns_[l * lowSets.size() + s] |= 1ull << (l ^ low);
}

void MPLSH::buildIndex()
{
    // Spreads the windows evenly over the descriptor. For 32 bytes, 20 bits and 12 tables the step
    // is 236 / 12 = 19, so neighbouring windows share one bit and the last covers bits 209 to 228.
    // tableCount_ must not be 0.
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
// Borrowed view of the index's probe tables for the free functions below; it is valid only while
// the index lives.
struct ProbeLayout {
    const MPLSH::ProbeGroup* groups;
    int groupCount;
    int probeCount;
    int lowSetCount;
    const uint64_t* lowPatterns; // [low part of the key][low set]
    const uint16_t* positions;
};

using Entry = MPLSH::BucketEntry;

// The buckets a key reaches in one table, as bucket ranks in the order of
// probing mask by mask. Every group's occupancy word is loaded once and its
// present probes picked out at once; the hits are marked by their position in
// the probe order, each with its bucket rank, and then taken by position.
// Returns the number of buckets.
ORX_TARGET_CLONES("popcnt", "default") int reachedBuckets(const LshTable& table,
                                                           const ProbeLayout& layout, uint32_t key,
                                                           uint64_t* hitWords, uint32_t* ranks,
                                                           uint32_t* out)
{
    const uint32_t word = key >> 6, low = key & 63;
    const uint64_t* occupancy = table.occupancyWords();
    const uint32_t* rankBase = table.rankBases();
    const uint64_t* patterns = layout.lowPatterns + std::size_t(low) * layout.lowSetCount;
    const int words = (layout.probeCount + 63) / 64;
    for (int i = 0; i < words; ++i)
        hitWords[i] = 0;
    for (int g = 0; g < layout.groupCount; ++g) {
        const MPLSH::ProbeGroup gw = layout.groups[g];
        // XOR with a mask splits cleanly into word and bit. Key 71 is word 1, low part 7; mask 66
        // has word offset 1 and low part 2, so it tests word 0, bit 7 ^ 2 = 5, which is key 71 ^
        // 66 = 5.
        const uint32_t w = word ^ gw.wordXor;
        const uint64_t bits = occupancy[w];
        uint64_t present = bits & patterns[gw.lowSet];
        if (!present) [[likely]]
            continue;
        const uint16_t* positions = layout.positions + gw.positions;
        do {
            const uint32_t b = static_cast<uint32_t>(std::countr_zero(present));
            present &= present - 1;
            // b ^ low undoes the XOR and gives back the mask's low part, which selects its
            // position in the probe order.
            const uint32_t position = positions[b ^ low];
            hitWords[position >> 6] |= 1ull << (position & 63);
            ranks[position] = rankBase[w] + static_cast<uint32_t>(std::popcount(bits & ((1ull << b) - 1)));
        } while (present);
    }
    int n = 0;
    // Ascending bit positions restore the mask-by-mask order. Only marked elements of ranks are
    // read, so leftovers from earlier keys do no harm.
    for (int hw = 0; hw < words; ++hw)
        for (uint64_t pending = hitWords[hw]; pending; pending &= pending - 1)
            out[n++] = ranks[64 * hw + std::countr_zero(pending)];
    return n;
}

// One query's pass over the buckets of one table; slots and worst carry from
// table to table.
ORX_TARGET_CLONES("popcnt", "default") void offerCandidates(const uint32_t* buckets, int count,
                                                             const uint32_t* offsets,
                                                             const Entry* entries,
                                                             const uint8_t* descriptors, int bytes,
                                                             const uint8_t* qd, int qImage,
                                                             int maxDistance, int* idx, int* dist, int k,
                                                             int& worst)
{
    const bool four = bytes == 32;
    uint64_t q[4] = {0, 0, 0, 0};
    if (four)
        std::memcpy(q, qd, 32);
    for (int bi = 0; bi < count; ++bi) {
        const Entry* last = entries + offsets[buckets[bi] + 1];
        for (const Entry* it = entries + offsets[buckets[bi]]; it != last; ++it) {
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
            // A candidate equal to the worst kept distance still goes in, so among ties at that
            // distance a later one displaces an earlier one.
            if (h > maxDistance || h > worst)
                continue;
            // A data index lies in one bucket per table but can turn up again in another table;
            // without this test it would fill several slots of the same query.
            bool present = false;
            for (int s = 0; s < k; ++s)
                present |= idx[s] == static_cast<int>(i);
            if (present)
                continue;
            // Picks the last of the slots with the greatest distance. With distances 10, 40, 40,
            // 12 a new 40 replaces slot 2. The slots are therefore not sorted by distance.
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
} // namespace

void MPLSH::findkNN(const OxDetection::Feature* q, int maxDistance, int* idx, int* dist, int k) const
{
    findkNN(&q, 1, maxDistance, idx, dist, k);
}

// The key sits in the high half, so the sort groups equal keys; the query number below it breaks
// ties and makes the order unique.
void MPLSH::sortByKey(int t, const OxDetection::Feature* const* queries, int m, uint64_t* order) const
{
    for (int j = 0; j < m; ++j)
        order[j] = (uint64_t(tables_[t].key(queries[j]->binaryDescriptor)) << 32) | uint32_t(j);
    std::sort(order, order + m);
}

void MPLSH::searchTable(int t, const OxDetection::Feature* const* queries, const uint64_t* order, int from, int to,
                        int maxDistance, int* idx, int* dist, int k, int* worst) const
{
    // Per-thread buffers, reused between calls to avoid allocation. They are resized each time
    // because another index on the same thread may have a different number of masks.
    thread_local std::vector<uint64_t> hitWords;
    thread_local std::vector<uint32_t> ranks, buckets;
    hitWords.resize((masks_.size() + 63) / 64);
    ranks.resize(masks_.size());
    buckets.resize(masks_.size());
    const ProbeLayout layout{groups_.data(), static_cast<int>(groups_.size()),
                             static_cast<int>(masks_.size()), lowSetCount_, lowPatterns_.data(),
                             probePositions_.data()};
    const LshTable& table = tables_[t];
    int count = 0;
    for (int o = from; o < to; ++o) {
        const uint32_t key = static_cast<uint32_t>(order[o] >> 32);
        // The bucket list is kept while the key repeats. The first query of a range computes its
        // own, since the previous one may belong to another thread's range.
        if (o == from || key != static_cast<uint32_t>(order[o - 1] >> 32))
            count = reachedBuckets(table, layout, key, hitWords.data(), ranks.data(), buckets.data());
        // o runs in key order, but slots and worst are addressed by the original query number j.
        const int j = static_cast<int>(uint32_t(order[o]));
        offerCandidates(buckets.data(), count, table.bucketOffsets(), entries_[t].data(), descriptors_.data(), bytes_,
                        queries[j]->binaryDescriptor, queries[j]->imageIndex, maxDistance,
                        idx + static_cast<std::size_t>(j) * k, dist + static_cast<std::size_t>(j) * k, k, worst[j]);
    }
}

void MPLSH::findkNN(const OxDetection::Feature* const* queries, int m, int maxDistance, int* idx, int* dist,
                    int k) const
{
    if (k <= 0 || m <= 0)
        return;
    // Slot 0 stands for all k slots, so the caller must preset every distance of a query to the
    // same value; a smaller one in slot 0 would turn away candidates that belong in the others.
    std::vector<int> worst(m);
    for (int j = 0; j < m; ++j)
        worst[j] = dist[static_cast<std::size_t>(j) * k];
    std::vector<uint64_t> order(m);
    for (int t = 0; t < tableCount(); ++t) {
        sortByKey(t, queries, m, order.data());
        searchTable(t, queries, order.data(), 0, m, maxDistance, idx, dist, k, worst.data());
    }
}

namespace {
// The matcher takes the tables one after the other over all queries (the
// slots carry from table to table); within a table the queries, in key
// order, are cut into runs for the pool. Every query is searched by one
// run per table and writes only its own slots.
struct MatchRun {
    const MPLSH* index;
    OxDetection::Feature* const* data;
    OxDetection::Feature* const* queries;
    int m, kk, limit;
    int table;
    std::vector<std::vector<uint64_t>> orders; // per table, the queries in key order
    std::vector<int> idx, dist, worst;
    int runs;
};
constexpr int kQueriesPerRun = 512;

void sortTable(int t, void* state)
{
    MatchRun& r = *static_cast<MatchRun*>(state);
    r.orders[t].resize(r.m);
    r.index->sortByKey(t, r.queries, r.m, r.orders[t].data());
}

// For 1300 queries the runs are 0 to 512, 512 to 1024 and 1024 to 1300. They cut the key order,
// which holds each query once, so no two runs write the same slots or worst element.
void searchRun(int run, void* state)
{
    MatchRun& r = *static_cast<MatchRun*>(state);
    const int from = run * kQueriesPerRun;
    const int to = std::min(r.m, from + kQueriesPerRun);
    r.index->searchTable(r.table, r.queries, r.orders[r.table].data(), from, to, r.limit, r.idx.data(),
                         r.dist.data(), r.kk, r.worst.data());
}

// Here the run counts query numbers, not key order. A slot still at -1 was never filled and is
// skipped, and the limit is exclusive, while the search also admits a distance equal to it.
void offerRun(int run, void* state)
{
    const MatchRun& r = *static_cast<const MatchRun*>(state);
    const int to = std::min(r.m, (run + 1) * kQueriesPerRun);
    for (int j = run * kQueriesPerRun; j < to; ++j) {
        OxDetection::Feature* q = r.queries[j];
        const int* qi = &r.idx[static_cast<std::size_t>(j) * r.kk];
        const int* qd = &r.dist[static_cast<std::size_t>(j) * r.kk];
        for (int s = 0; s < r.kk; ++s)
            if (qi[s] >= 0 && qd[s] < r.limit && r.data[qi[s]]->imageIndex != q->imageIndex)
                FeatureMatch::insertFeature(r.data[qi[s]], qd[s], q->neighbours, 4);
    }
}
} // namespace

// Builds a temporary index, sorts the queries for all tables in parallel, searches table by table
// and fills the neighbour lists last. With no data or no queries it returns early and leaves the
// lists untouched.
void MPLSHMatcher::findkNN(OxDetection::Feature* const* data, int n, OxDetection::Feature* const* queries, int m,
                           int k, int limit, int maxThreads)
{
    if (n <= 0 || m <= 0)
        return;
    MPLSH index(data, n, 32, 12, 20, 2);
    MatchRun r;
    r.index = &index;
    r.data = data;
    r.queries = queries;
    r.m = m;
    // Keeps more slots than asked for: 2 for k = 1, otherwise k + 2.
    r.kk = k == 1 ? 2 : k + 2;
    r.limit = limit;
    r.orders.resize(index.tableCount());
    r.idx.assign(static_cast<std::size_t>(m) * r.kk, -1);
    // 257 is one above the greatest distance of 256 bits, so an unfilled slot loses to any real
    // candidate.
    r.dist.assign(r.idx.size(), 257);
    r.worst.assign(m, 257);
    r.runs = (m + kQueriesPerRun - 1) / kQueriesPerRun;
    multiThreadedLoop(sortTable, &r, 0, 0, index.tableCount(), nullptr, 0, 0, 1, maxThreads);
    // r.table is read by the running searches and their slots carry over, so each parallel loop
    // has to finish before the table advances.
    for (r.table = 0; r.table < index.tableCount(); ++r.table)
        multiThreadedLoop(searchRun, &r, 0, 0, r.runs, nullptr, 0, 0, 1, maxThreads);
    multiThreadedLoop(offerRun, &r, 0, 0, r.runs, nullptr, 0, 0, 1, maxThreads);
}

} // namespace orx::OxMatching
