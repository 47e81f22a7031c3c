// Helpers the GBR set writers share (engine_gbr_bulk_set.h,
// engine_gbr_real_set.h): the order of the drill-down index's street table
// and the 31-bit positions its references hold. No GoogleTest here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/writers/sieve_index_writer.h"

namespace kt::test {

// The indexes of streets in the street table's order (the order a step's
// search meets them, SieveOrderKey of each name; streets of one key keep
// their order). Streets is any list whose elements have a name.
template <typename Streets>
std::vector<uint32_t> GbrStreetTableOrder(const Streets &streets) {
    std::vector<uint32_t> order(streets.size());
    std::vector<std::string> keys(streets.size());
    for (uint32_t s = 0; s < order.size(); ++s) {
        order[s] = s;
        keys[s] = SieveOrderKey(streets[s].name);
    }
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    return order;
}

// A tree position as the index's references hold it; throws
// std::invalid_argument past 31 bits (writer names the set in the message).
inline uint32_t GbrIndexPosition(uint64_t position, const char *writer) {
    if (position > 0x7FFFFFFFu) throw std::invalid_argument(std::string(writer) + ": tree position past 31 bits");
    return static_cast<uint32_t>(position);
}

}  // namespace kt::test
