// The match map: which input span (token, first and last character) an
// element of a candidate covers. Minimal form; the scoring extends it.
#pragma once

#include <cstdint>

namespace kt::engine {

struct MapEntry {
    uint32_t token;       // input token index
    int32_t first;        // first character in the token's component text
    int32_t last;         // one past the last character, plus one
    uint32_t objectCode;
    uint32_t level;
    uint32_t tag;
    uint32_t instance;    // 255: any
    uint32_t alias;
    uint32_t matchMode;
};

// Sorts the first count entries. Mode 1: stable, by token, then by first
// character. Other modes leave the map as it is.
void SortMap(MapEntry *map, uint32_t count, uint32_t mode);

}  // namespace kt::engine
