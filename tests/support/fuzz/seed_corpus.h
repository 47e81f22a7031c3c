// Replays the seed corpus of a fuzz target (fuzz/corpus/<name>/ in the
// source tree) through the target's driver: each seed whole, prefixes of it
// and copies of it with one byte inverted at a time. The driver says whether
// every invariant held; a failure names the seed file and the cut or byte.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/file_io_support.h"

namespace kt::test {

// A fuzz driver: true when every invariant held for the input.
using SeedDriver = std::function<bool(const uint8_t *data, size_t size)>;

struct CorpusSeed {
    std::filesystem::path path;
    std::vector<uint8_t> bytes;
};

inline std::filesystem::path SeedCorpusDir(const char *name) {
    return std::filesystem::path(KT_TEST_SOURCE_DIR) / "fuzz" / "corpus" / name;
}

// Every file of the corpus directory with its bytes.
inline std::vector<CorpusSeed> ReadSeedCorpus(const char *name) {
    std::vector<CorpusSeed> seeds;
    for (const auto &entry : std::filesystem::directory_iterator(SeedCorpusDir(name))) {
        const std::string bytes = FileBytes(entry.path().string());
        seeds.push_back({entry.path(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    return seeds;
}

// Drives the whole seed, then its prefixes of length 0, cutStep,
// 2 * cutStep, ... and copies with byte 0, damageStep, 2 * damageStep, ...
// inverted. A step of 0 leaves that form out.
inline void ReplaySeed(const CorpusSeed &seed, const SeedDriver &driver, size_t cutStep, size_t damageStep) {
    const std::vector<uint8_t> &input = seed.bytes;
    EXPECT_TRUE(driver(input.data(), input.size())) << seed.path;
    if (cutStep > 0) {
        for (size_t cut = 0; cut < input.size(); cut += cutStep) {
            EXPECT_TRUE(driver(input.data(), cut)) << seed.path << " cut " << cut;
        }
    }
    if (damageStep > 0) {
        for (size_t i = 0; i < input.size(); i += damageStep) {
            std::vector<uint8_t> damaged = input;
            damaged[i] = static_cast<uint8_t>(~damaged[i]);
            EXPECT_TRUE(driver(damaged.data(), damaged.size())) << seed.path << " byte " << i;
        }
    }
}

// ReplaySeed for every seed of the corpus; returns the number of seeds.
inline size_t ReplaySeedCorpus(const char *name, const SeedDriver &driver, size_t cutStep, size_t damageStep) {
    const std::vector<CorpusSeed> seeds = ReadSeedCorpus(name);
    for (const CorpusSeed &seed : seeds) ReplaySeed(seed, driver, cutStep, damageStep);
    return seeds.size();
}

}  // namespace kt::test
