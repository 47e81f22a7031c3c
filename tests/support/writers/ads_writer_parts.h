// Pieces shared by the two halves of the additional data set writer: the
// record of one object or block, one index entry, and the constants of the
// file's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/writers/ads_writer.h"

namespace kt::test {
namespace ads_layout {

constexpr uint32_t kNone = 0xffffffffu;
constexpr uint64_t kLastChild = tree_codes::kLastChild;
constexpr uint64_t kNoChildBlock = 0xffffffffull;

[[noreturn]] inline void Misuse(const std::string &what) { throw std::logic_error("AdsWriter: " + what); }

}  // namespace ads_layout

struct AdsWriter::NodeData {
    bool block = false;
    std::optional<TreeWriter::Node> mainObject;  // a block's main-tree object, or
    uint64_t mainPosition = 0;                   // its position given as a number
    uint32_t code = 0;
    uint32_t parent = ads_layout::kNone;
    std::vector<uint32_t> children;
    int32_t level = -1;
    bool explicitCode = false;
    bool explicitLastNext = false;
    uint32_t nextTag = 0;
    std::vector<StreamItem> items;
    std::vector<uint8_t> ancillary;
    bool rawContents = false;
    BitWriter contents;
    uint32_t selectorWidth = 0;
    uint32_t selector = 0;
    // Layout.
    uint64_t contentBits = 0;
    uint64_t size = 0;
    uint64_t next = 0;
    uint64_t childrenLength = 0;
    uint64_t local = 0;
    uint64_t end = 0;  // blocks: the end of their objects

    bool IsLastChild(const std::vector<NodeData> &nodes) const {
        return parent != ads_layout::kNone && nodes[parent].children.back() == static_cast<uint32_t>(this - nodes.data());
    }
    uint64_t MainPosition() const { return mainObject ? mainObject->Position() : mainPosition; }
};

// One index entry: its deltas and, with a child block, the block's offset.
struct AdsWriter::Entry {
    uint64_t h = 0;
    uint64_t g = 0;
    bool child = false;
    uint64_t childOffset = ads_layout::kNoChildBlock;
    uint64_t p = 0;  // keys, for grouping
    uint64_t o = 0;
    int64_t group = -1;  // the child block of a group, by number
};

}  // namespace kt::test
