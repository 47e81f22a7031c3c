// The pieces of a dictionary index over a written tree (mvs_tree_index.h).
#include "support/writers/mvs_tree_index.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kt::test {

namespace {

// Checks before the cast, so a value above 0x7fffffff throws instead of losing its high bits.
uint32_t MvsTreePosition(uint64_t position) {
    if (position > 0x7fffffffu) throw std::invalid_argument("MvsTreeRecord: position past 31 bits");
    return static_cast<uint32_t>(position);
}

void MvsTreeAppend(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

}  // namespace

// Bytes not set here stay 0. Lower-case letters map to upper case, so they are not in the alphabet
// themselves: 0x00, 0x01, A-Z and 0-9 make 38 characters, which need 6 bits each.
MvsMap MvsTreeIndexMap() {
    MvsMap map{};
    MvsMapByte(map, 0x01, 0x01);
    MvsMapRange(map, 'A', 'Z', 'A');
    MvsMapRange(map, 'a', 'z', 'A');
    MvsMapRange(map, '0', '9', '0');
    return map;
}

// Replaces each blank singly and leaves case alone, so entries must already be in upper case to
// lie within the alphabet of MvsTreeIndexMap.
std::string MvsTreeTrieText(std::string_view words) {
    std::string text(words);
    std::replace(text.begin(), text.end(), ' ', '\x01');
    return text;
}

std::vector<uint8_t> MvsTreeRecord(uint8_t object, uint8_t level, std::vector<std::pair<uint64_t, uint64_t>> ranges) {
    return MvsTreeRecord(std::vector<MvsTreeGroup>{{object, level, std::move(ranges)}});
}

// Takes the groups by value so that sorting leaves the caller's ranges alone. All group heads come
// first, then the pointers of all groups in the same order. Object 3, level 0 with ranges [10, 15)
// and [30, 42) gives 01 58 02, then the packed numbers 10, 5, 20, 12.
std::vector<uint8_t> MvsTreeRecord(std::vector<MvsTreeGroup> groups) {
    if (groups.empty() || groups.size() > 128) throw std::invalid_argument("MvsTreeRecord: 1 to 128 groups");
    std::vector<uint8_t> record = {static_cast<uint8_t>(groups.size())};
    for (MvsTreeGroup &group : groups) {
        std::sort(group.ranges.begin(), group.ranges.end());
        // Object and level must each be 0 to 7 to stay within their three bits beside the flag.
        record.push_back(static_cast<uint8_t>(0x40u | (group.object << 3) | group.level));
        MvsTreeAppend(record, MvsPackedNumber(static_cast<uint32_t>(group.ranges.size())));
    }
    for (const MvsTreeGroup &group : groups) {
        // Restarts per group, so a group's first delta is its absolute start.
        uint64_t previous = 0;
        for (const auto &[start, end] : group.ranges) {
            // Must precede the subtraction below, which would wrap around in unsigned arithmetic.
            if (end <= start) throw std::invalid_argument("MvsTreeRecord: empty range");
            MvsTreeAppend(record, MvsPackedNumber(MvsTreePosition(start - previous)));
            MvsTreeAppend(record, MvsPackedNumber(MvsTreePosition(end - start)));
            // Deltas run from start to start, not from the previous end, so nested ranges still
            // give deltas of 0 or more.
            previous = start;
        }
    }
    return record;
}

std::vector<std::pair<std::string, std::vector<MvsTreeGroup>>> MvsTreePartialWords(
    const std::vector<std::pair<std::string, MvsTreeGroup>> &entries) {
    // prefix -> (object, level) -> ranges, all in order.
    std::map<std::string, std::map<std::pair<uint8_t, uint8_t>, std::vector<std::pair<uint64_t, uint64_t>>>> prefixes;
    for (const auto &[words, group] : entries) {
        const std::string text = MvsTreeTrieText(words);
        // Cuts after each separator: "HIGH STREET EAST" adds its ranges under "HIGH\x01" and
        // "HIGH\x01STREET\x01". The full text is not added, and an entry of one word adds nothing.
        for (size_t at = text.find('\x01'); at != std::string::npos; at = text.find('\x01', at + 1)) {
            auto &ranges = prefixes[text.substr(0, at + 1)][{group.object, group.level}];
            ranges.insert(ranges.end(), group.ranges.begin(), group.ranges.end());
        }
    }
    std::vector<std::pair<std::string, std::vector<MvsTreeGroup>>> out;
    for (auto &[prefix, groups] : prefixes) {
        std::vector<MvsTreeGroup> record;
        for (auto &[key, ranges] : groups) {
            // Entries sharing a prefix may bring the same range twice; unique drops only
            // neighbours, so the sort has to come first.
            std::sort(ranges.begin(), ranges.end());
            ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
            record.push_back({key.first, key.second, std::move(ranges)});
        }
        out.emplace_back(prefix, std::move(record));
    }
    return out;
}

}  // namespace kt::test
