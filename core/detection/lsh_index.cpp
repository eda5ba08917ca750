#include "core/detection/lsh_index.h"

#include "core/detection/descriptor_matching.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace orx::OxMatching {

namespace {
uint64_t word(const uint8_t* d, int w)
{
    uint64_t v;
    std::memcpy(&v, d + 8 * w, 8); // little-endian words
    return v;
}
} // namespace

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
    occupancy_.assign((keyCount_ + 63) / 64, 0);
}

uint32_t LshTable::key(const uint8_t* d) const
{
    uint32_t k = 0;
    int n = 0;
    for (std::size_t w = 0; w < mask_.size(); ++w) {
        uint64_t m = mask_[w];
        const uint64_t v = word(d, static_cast<int>(w));
        while (m) {
            const int b = std::countr_zero(m);
            if ((v >> b) & 1u)
                k |= 1u << n;
            ++n;
            m &= m - 1;
        }
    }
    return k;
}

void LshTable::add(const std::vector<std::pair<uint32_t, const uint8_t*>>& data)
{
    for (const auto& [index, desc] : data)
        buckets_[key(desc)].push_back(index);
    for (const auto& [k, list] : buckets_)
        occupancy_[k >> 6] |= 1ull << (k & 63);
}

const std::vector<uint32_t>* LshTable::bucket(uint32_t key) const
{
    auto it = buckets_.find(key);
    return it == buckets_.end() ? nullptr : &it->second;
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
    for (int i = 0; i < count; ++i)
        std::memcpy(&descriptors_[static_cast<std::size_t>(i) * bytes], data[i]->binaryDescriptor, bytes);
    fillXorMask(0, keySize, probeLevel, masks_);
    buildIndex();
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
    }
}

void MPLSH::findkNN(const OxDetection::Feature* q, int maxDistance, int* idx, int* dist, int k) const
{
    if (k <= 0)
        return;
    int worst = dist[0];
    for (const LshTable& table : tables_) {
        const uint32_t key = table.key(q->binaryDescriptor);
        for (uint32_t mask : masks_) {
            const uint32_t probe = key ^ mask;
            if (!table.occupied(probe))
                continue;
            const std::vector<uint32_t>* list = table.bucket(probe);
            if (!list)
                continue;
            for (uint32_t i : *list) {
                if (features_[i]->imageIndex == q->imageIndex)
                    continue;
                const int h = hamming(q->binaryDescriptor, &descriptors_[static_cast<std::size_t>(i) * bytes_], bytes_);
                if (h > maxDistance || h > worst)
                    continue;
                bool present = false;
                for (int s = 0; s < k; ++s)
                    if (idx[s] == static_cast<int>(i))
                        present = true;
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

void MPLSHMatcher::findkNN(OxDetection::Feature* const* data, int n, OxDetection::Feature* const* queries, int m,
                           int k, int limit)
{
    if (n <= 0 || m <= 0)
        return;
    MPLSH index(data, n, 32, 12, 20, 2);
    const int kk = k == 1 ? 2 : k + 2;
    std::vector<int> idx(kk), dist(kk);
    for (int qi = 0; qi < m; ++qi) {
        OxDetection::Feature* q = queries[qi];
        std::fill(idx.begin(), idx.end(), -1);
        std::fill(dist.begin(), dist.end(), 257);
        index.findkNN(q, limit, idx.data(), dist.data(), kk);
        for (int s = 0; s < kk; ++s)
            if (idx[s] >= 0 && dist[s] < limit && data[idx[s]]->imageIndex != q->imageIndex)
                FeatureMatch::insertFeature(data[idx[s]], dist[s], q->neighbours, 4);
    }
}

} // namespace orx::OxMatching
