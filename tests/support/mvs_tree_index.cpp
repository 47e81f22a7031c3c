// The pieces of a dictionary index over a written tree (mvs_tree_index.h).
#include "support/mvs_tree_index.h"

#include <algorithm>
#include <stdexcept>

namespace kt::test {

namespace {

uint32_t MvsTreePosition(uint64_t position) {
    if (position > 0x7fffffffu) throw std::invalid_argument("MvsTreeRecord: position past 31 bits");
    return static_cast<uint32_t>(position);
}

void MvsTreeAppend(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

}  // namespace

MvsMap MvsTreeIndexMap() {
    MvsMap map{};
    MvsMapByte(map, 0x01, 0x01);
    MvsMapRange(map, 'A', 'Z', 'A');
    MvsMapRange(map, 'a', 'z', 'A');
    MvsMapRange(map, '0', '9', '0');
    return map;
}

std::string MvsTreeTrieText(std::string_view words) {
    std::string text(words);
    std::replace(text.begin(), text.end(), ' ', '\x01');
    return text;
}

std::vector<uint8_t> MvsTreeRecord(uint8_t object, uint8_t level, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    // Ascending starts keep start - previous from wrapping below zero.
    std::sort(ranges.begin(), ranges.end());
    // Object 2 at level 3 gives 0x40 | 0x10 | 0x03 = 0x53; a level above 7 would run into the
    // object's bits.
    std::vector<uint8_t> record = {1, static_cast<uint8_t>(0x40u | (object << 3) | level)};
    MvsTreeAppend(record, MvsPackedNumber(static_cast<uint32_t>(ranges.size())));
    uint64_t previous = 0;
    for (const auto &[start, end] : ranges) {
        if (end <= start) throw std::invalid_argument("MvsTreeRecord: empty range");
        // Distances run from the previous start, not its end: {10,15} and {30,32} are written as
        // 10, 5, 20, 2.
        MvsTreeAppend(record, MvsPackedNumber(MvsTreePosition(start - previous)));
        MvsTreeAppend(record, MvsPackedNumber(MvsTreePosition(end - start)));
        previous = start;
    }
    return record;
}

}  // namespace kt::test
