// Appends a drill-down index (SieveIndex) to a dictionary block for tests,
// benchmarks and fuzz seeds: the key tree of stage-one keys, their link
// info, the street / organisation / PO box bitmaps, the three tables of
// second-stage entries with their keys, and for an additional index the two
// scheme tables with its extension index.
//
// Layout appended behind DictionaryWriter::Build()'s block (offsets from the
// block's start; integers little-endian; CompressedNumbers and extension
// nodes big-endian):
//   block end (header 0, the dictionary's size, left as it is): key tree
//        nodes, node 0 the root, then the other nodes in their order. A node
//        stores its records highest key first; a record is u8 length, u8
//        flags (bits 0-5 characters shared with the next record, at most
//        63; bit 6 child offset follows; bit 7 last record), u32 link-info
//        reference, [u32 child node offset from the root], own text bytes.
//   link info: per key in ascending key order (SieveOrderKey), at the
//        key's reference counted from header 16 (the dictionary's own field,
//        left as it is): CN links, per link u32 street, u32 organisation,
//        [u32 PO box when the PO box area is on] bitmap positions, CN
//        references, per reference u32 data position, and without PO box
//        area CN count [u32 offset, u32 length when the count is not 0].
//   bitmap areas (header 20, 24, 28; 28 is 0 without PO box area): per kind
//        its bitmaps in the order added, a bitmap's position counted from
//        its area: CN gaps from running entry 1, CN end gap, mark byte
//        [second gap list from position 0, CN end gap when the byte is 2].
//   tables (header 32; counts at 42, 46, 50): per kind 8-byte entries {u32
//        key offset | bit 31 main-index key | 0xffffffff no key, u32 data
//        position}.
//   keys: per table, runs of consecutive entries whose keys share leading
//        characters with the entry before (at most F entries a run), each
//        run stored highest first and front coded towards its first key
//        (shared count 0): u8 length, u8
//        flags (bit 6: u32 extra value follows), [u32 extra], own bytes.
//   scheme area (header 58, only with an extension index): u32 n, n x 13
//        bytes {u8 code bits, u32 code, u32 extra bits, u32 base} for main
//        deltas, the same for additional deltas, then the extension nodes
//        (root first; child offsets counted from header 58): bit streams of
//        pairs {additional delta, main delta [| bit 31, u32 child offset]}.
// Header 36 and 38 take the node capacity F and the depth D (u16).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/writers/dictionary_writer.h"

namespace kt::test {

inline constexpr uint32_t kSieveNone = 0xFFFFFFFFu;
inline constexpr uint32_t kSieveDirectMark = 0x80000000u;
inline constexpr uint32_t kSieveStreet = 0, kSieveOrg = 1, kSievePoBox = 2;

// The order in which a search meets keys: a text's letters and digits with
// case and accents folded (the accented Windows-1252 letters to their base
// letter; the upper and lower case of the ligatures OE and AE, of eth and of
// thorn each to one class of their own), every other byte left out. Keys of
// a tree node and the entries of a table that a step searches ascend in this
// order: "NEW MILTON" comes after "NEWENT", "ST IVES" after "ST10".
std::string SieveOrderKey(const std::string &text);

// One CompressedNumber, in its shortest form or at least minBytes long (5
// is the 5-byte form). Throws std::invalid_argument when it does not fit.
std::vector<uint8_t> SieveCompressedNumber(uint64_t value, uint32_t minBytes = 1);

struct SieveObjectRefSpec {
    uint32_t position = 0;  // bit 31: the direct mark
    uint32_t count = 0;     // written only without PO box area
    uint32_t offset = 0;    // written only when count is not 0
    uint32_t length = 0;
};

struct SieveLinkSpec {
    uint32_t street = kSieveNone;  // bitmap positions from AddBitmap
    uint32_t org = kSieveNone;
    uint32_t poBox = kSieveNone;   // written only with PO box area
    std::vector<SieveObjectRefSpec> refs;
};

// A stage-one key (a record of a key-tree node). Texts beginning with the
// byte 0x01 only structure the tree.
struct SieveKeySpec {
    std::string text;
    std::vector<SieveLinkSpec> links;
    int child = -1;  // node number, -1 none (explicit nodes only)
};

// A second-stage entry of a table.
struct SieveEntrySpec {
    std::optional<std::string> key = std::nullopt;         // none: key offset 0xffffffff
    uint32_t position = 0;
    std::optional<uint32_t> extra = std::nullopt;          // flag bit 6 and the u32 extra value
    std::optional<uint32_t> mainKeyOffset = std::nullopt;  // key in the main index: offset | bit 31 instead of a key
};

struct SieveBitmapSpec {
    std::vector<uint32_t> entries;            // ascending entry numbers of the kind's table
    uint8_t markByte = 1;                     // 1 all, 2 the positions below, other: none
    std::vector<uint32_t> markedPositions;    // ascending positions in entries (mark byte 2)
    std::optional<uint32_t> endGap = std::nullopt;      // default: the smallest gap past the table
    std::optional<uint32_t> markEndGap = std::nullopt;  // default: the smallest gap past the list
};

struct SieveSchemeRecord {
    uint8_t codeBits = 0;
    uint32_t code = 0;
    uint32_t extraBits = 0;
    uint32_t base = 0;
};

inline constexpr int kSieveExtNoChild = -1;     // a plain pair
inline constexpr int kSieveExtChildNone = -2;   // bit 31 with child offset 0xffffffff

struct SieveExtPair {
    uint32_t additionalDelta = 0;
    uint32_t mainDelta = 0;
    int child = kSieveExtNoChild;  // or a node number
};

struct SieveExtensionSpec {
    std::vector<SieveSchemeRecord> mainScheme;        // first table
    std::vector<SieveSchemeRecord> additionalScheme;  // second table
    std::vector<std::vector<SieveExtPair>> nodes;     // node 0 the root
    uint32_t nodeSize = 0;                            // pad each node to this many bytes; 0: none
};

// The root node of a flat extension index mapping main link-info references
// to additional ones (both ascending): the deltas from (0, 0) to each pair
// and the closing pair (0, 0).
std::vector<SieveExtPair> SieveExtPairsFor(const std::vector<std::pair<uint32_t, uint32_t>> &mainToAdditional);

class SieveIndexWriter {
public:
    // Where AppendTo put things (offsets from the block's start).
    struct Layout {
        uint32_t root = 0;
        uint32_t linkBase = 0;  // header 16
        uint32_t linkInfo = 0;
        uint32_t bitmapAreas[3] = {0, 0, 0};
        uint32_t tables = 0;
        uint32_t keys = 0;
        uint32_t schemeArea = 0;
        uint32_t extensionRoot = 0;
        uint32_t end = 0;
        std::vector<uint32_t> nodeOffsets;
        std::map<std::string, uint32_t> linkRefs;        // key text -> link-info reference
        std::vector<uint32_t> entryKeyOffsets[3];        // per table entry, as written
    };

    // An explicit key-tree node, records in ascending key order; gives its
    // number (0 is the root).
    uint32_t AddNode(std::vector<SieveKeySpec> ascending);
    // A balanced tree from keys (sorted here by SieveOrderKey, texts of
    // equal order key case-insensitively): a node takes up to capacity
    // records, each the first of an equal share of its keys, the rest of the
    // share going to its child; nodes breadth first.
    void AddKeys(std::vector<SieveKeySpec> keys, uint16_t capacity);
    void SetNodeCapacity(uint16_t capacity) { capacity_ = capacity; }  // default: the largest node
    void SetDepth(uint16_t depth) { depth_ = depth; }                  // default: the tree's levels
    void SetPoBoxArea(bool on) { poBoxArea_ = on; }

    // Gives the bitmap's position within its kind's area. Add the kind's
    // table entries first: the default end gap is taken from their count.
    uint32_t AddBitmap(uint32_t kind, SieveBitmapSpec bitmap);
    // Gives the entry's number within its table.
    uint32_t AddEntry(uint32_t kind, SieveEntrySpec entry);
    void SetExtension(SieveExtensionSpec extension) { extension_ = std::move(extension); }

    // The dictionary's block with the index behind it and its header fields
    // set. Throws std::invalid_argument on specs the format cannot hold.
    std::vector<uint8_t> AppendTo(const DictionaryWriter &dictionary);
    const Layout &LastLayout() const { return layout_; }

private:
    std::vector<uint8_t> EncodeBitmap(uint32_t kind, const SieveBitmapSpec &bitmap) const;
    std::vector<uint8_t> EncodeLinkInfo(const SieveKeySpec &key) const;
    std::vector<uint8_t> EncodeExtension(uint32_t areaOffset);

    std::vector<std::vector<SieveKeySpec>> nodes_;
    std::optional<uint16_t> capacity_;
    std::optional<uint16_t> depth_;
    bool poBoxArea_ = false;
    std::vector<std::vector<uint8_t>> bitmaps_[3];
    std::vector<size_t> bitmapTableCounts_[3];  // table size each default end gap was made for
    uint32_t bitmapBytes_[3] = {0, 0, 0};
    std::vector<SieveEntrySpec> entries_[3];
    std::optional<SieveExtensionSpec> extension_;
    Layout layout_;
};

}  // namespace kt::test
