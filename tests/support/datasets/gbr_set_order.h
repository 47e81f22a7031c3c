// Helpers the GBR set writers share (engine_gbr_bulk_set.h,
// engine_gbr_real_set.h): the order of the drill-down index's street table
// and the 31-bit positions its references hold. No GoogleTest here.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kt::test {

// A text in the street table's order: only letters and digits count.
inline std::string GbrStreetOrderKey(const std::string &text) {
    std::string key;
    for (char c : text)
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key += c;
    return key;
}

// A tree position as the index's references hold it; throws
// std::invalid_argument past 31 bits (writer names the set in the message).
inline uint32_t GbrIndexPosition(uint64_t position, const char *writer) {
    if (position > 0x7FFFFFFFu) throw std::invalid_argument(std::string(writer) + ": tree position past 31 bits");
    return static_cast<uint32_t>(position);
}

}  // namespace kt::test
