// The textbook Levenshtein distance over bytes (unit costs, full matrix):
// the reference that tests and benchmarks hold the engine's edit distance
// against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace kt::test {

inline uint32_t ReferenceLevenshtein(const std::string &a, const std::string &b) {
    std::vector<std::vector<uint32_t>> d(a.size() + 1, std::vector<uint32_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<uint32_t>(i);
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<uint32_t>(j);
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1u : 0u)});
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace kt::test
