// Builds dictionary index files (.mvx/.mvb) for tests, benchmarks and the
// fuzz seeds: the header with its dictionaries (flags, object codes,
// templates, qualifiers with their trie and map, character map,
// preprocessing entries, word trie geometry), the data-record index
// sections, the optional data-area ends and OLT tables, the tries built
// level by level from word lists, and the data records as raw bytes in
// their data areas; Write adds the data set's Date as the tail block.
//
// Layout written (integers little-endian; packed numbers and trie
// characters big-endian bit streams):
//   header:  u32 L, u8 D, D dictionaries, u32 A, u32 reserved,
//            u32 largest record, u16 S, S sections
//            [12 x u32 area ends, per dictionary u32 m + m {object, level,
//            item}]                                   -- positions 0..L-1
//   dictionary: u32 flags, u8 n, n object codes, u16 t, t texts NUL,
//            u32 Q [u32 length, u32 node count, u16 node size, 256-byte
//            map, u32 count, count x {standard NUL, input NUL, u8 flags}],
//            256-byte map, u16 P, P x {u32 id, u32 length, bytes}, u32 T,
//            u16 N, N x u32 level size, u16 node size, u16 payload length
//   section: u8 key, u16 B, u32 record position, u32 continuation,
//            B x {u32 position, u32 first value, u32 value count}
//   then per dictionary its qualifier trie and its word trie, each stored
//   level by level, root first, breadth first; then from A the data areas
//   0..11, each holding its records in the order they were added.
//
// A trie node: head (bit 7 word end, bits 0-6 child count n), payload when
// bit 7, for n = 1 the chain head (bit 7 continues, bits 0-6 length - 1),
// the characters (alphabet indexes of b bits, MSB first, last byte padded),
// for a chain ending in a word its chain-end payload, then the child
// numbers: the first relative to the end of the node, each further one to
// the previous child.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kt_base.h"

namespace kt::test {

using MvsMap = std::array<uint8_t, 256>;

// Map helpers: bytes first..last map to to, to + 1, ...; one byte to one.
void MvsMapRange(MvsMap &map, uint8_t first, uint8_t last, uint8_t to);
inline void MvsMapByte(MvsMap &map, uint8_t from, uint8_t to) { map[from] = to; }
// The alphabet of a map (the bytes j whose entry is j, ascending) and the
// bits per stored character (0 for an alphabet of one or none).
std::vector<uint8_t> MvsAlphabet(const MvsMap &map);
uint32_t MvsBitWidth(size_t alphabetSize);

// The bytes of a u32, little-endian (payloads of qualifier tries).
std::vector<uint8_t> MvsU32(uint32_t value);
// One packed number in its shortest form, or at least minBytes long (5 is
// the 5-byte form). Throws std::invalid_argument above 0x7FFFFFFF.
std::vector<uint8_t> MvsPackedNumber(uint32_t value, uint32_t minBytes = 1);

// One word of a trie: its trie characters (bytes of the trie's alphabet;
// 0x01 separates the words of a multi-word entry) and its payload: the u32
// offset from A of data record `record` when record >= 0, followed by
// `payload`, padded with zero bytes to the trie's payload length.
struct MvsWord {
    std::string text;
    int record = -1;
    std::vector<uint8_t> payload;
};

struct MvsTrieSpec {
    std::vector<MvsWord> words;
    uint32_t maxChain = 128;      // longest chain of one node (1..128)
    uint32_t minNumberBytes = 1;  // 1: shortest child numbers; 5: the 5-byte form
    // Hand-made levels used instead of the words (malformed tries); the
    // node count and node size then come from the overrides below.
    std::vector<std::vector<uint8_t>> rawLevels;
    std::optional<uint32_t> nodeCount;  // written instead of the counted one
    std::optional<uint16_t> nodeSize;   // written instead of the largest node
};

struct MvsQualifier {
    std::string standard;
    std::string input;
    uint8_t flags = 0;
};

struct MvsPreprocessingEntry {
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
};

struct MvsOlt {
    uint8_t object = 0;
    uint8_t level = 0;
    uint8_t item = 0;
};

struct MvsDictionarySpec {
    uint32_t flags = 0;
    std::vector<uint8_t> objectCodes;
    std::vector<std::string> templates;
    // Q != 0 when set: the qualifier trie (payload length 4, words carry the
    // u32 index of their first qualifier: MvsU32), its map and qualifiers.
    bool hasQualifiers = false;
    MvsMap qualifierMap{};
    MvsTrieSpec qualifierTrie;
    std::vector<MvsQualifier> qualifiers;
    MvsMap map{};
    std::vector<MvsPreprocessingEntry> preprocessing;
    MvsTrieSpec trie;
    uint16_t payloadLength = 4;
    std::vector<MvsOlt> olt;  // written when the header carries area ends
};

// A file position: the position of data record `record` plus offset, or
// the offset alone when record < 0.
struct MvsPos {
    int record = -1;
    uint32_t offset = 0;
};

struct MvsBlock {
    MvsPos position;
    uint32_t firstValue = 0;
    uint32_t valueCount = 0;
};

struct MvsSection {
    uint8_t key = 0;
    MvsPos record;
    MvsPos continuation;
    std::vector<MvsBlock> blocks;
};

// Where a trie and its fields lie in the built bytes (for tests that
// check positions or patch single fields).
struct MvsTrieLayout {
    uint32_t start = 0;  // file position of the root
    uint32_t end = 0;    // just after the last level
    uint32_t nodeCount = 0;
    uint32_t nodeSize = 0;                // largest node
    std::vector<uint32_t> levelSizes;
    std::vector<uint32_t> nodePositions;  // breadth first, root first
};

struct MvsDictionaryLayout {
    size_t info = 0;                // start of its dictionary record
    size_t qualifierStartField = 0; // field Q
    size_t qualifierLengthField = 0, qualifierNodeCountField = 0, qualifierNodeSizeField = 0;  // 0 without Q
    size_t mapField = 0;            // the word trie's 256-byte map
    size_t trieStartField = 0;      // field T
    size_t levelCountField = 0;     // field N
    size_t levelSizesField = 0;     // first level size
    size_t nodeSizeField = 0;
    size_t payloadLengthField = 0;
    MvsTrieLayout qualifierTrie;
    MvsTrieLayout trie;
};

struct MvsIndexLayout {
    uint32_t headerLength = 0;  // L
    size_t dataBaseField = 0;
    size_t largestRecordField = 0;
    size_t sectionCountField = 0;
    size_t areaEndsField = 0;   // 0 when the header ends after the sections
    size_t oltField = 0;        // 0 likewise
    uint32_t dataBase = 0;      // A
    std::array<uint32_t, 12> areaEnds{};
    std::vector<MvsDictionaryLayout> dictionaries;
    std::vector<uint32_t> recordPositions;  // by record id
    size_t size = 0;
};

struct MvsIndexImage {
    std::vector<uint8_t> bytes;
    MvsIndexLayout layout;
};

class MvsIndexWriter {
public:
    // Adds a dictionary; gives its number.
    uint32_t AddDictionary(MvsDictionarySpec dictionary);
    MvsDictionarySpec &Dictionary(uint32_t number) { return dictionaries_.at(number); }
    // Adds a data record of bytes to data area `area` (object code 0-11);
    // gives its id for MvsWord::record and MvsPos.
    int AddRecord(uint32_t area, std::vector<uint8_t> bytes);
    void AddSection(MvsSection section) { sections_.push_back(std::move(section)); }
    // The header ends after the sections: no area ends and no OLT tables.
    void OmitAreaEnds() { areaEnds_ = false; }
    // Written instead of the computed values (bad-input tests).
    void SetAreaEnds(const std::array<uint32_t, 12> &ends) { areaEndsOverride_ = ends; }
    void SetLargestRecord(uint32_t length) { largestOverride_ = length; }
    void SetReserved(uint32_t value) { reserved_ = value; }

    // The index bytes with where everything lies. Throws
    // std::invalid_argument for words outside their alphabet, payloads
    // longer than the payload length, branches of more than 127 children
    // and unknown record ids.
    MvsIndexImage Build() const;
    std::vector<uint8_t> Bytes() const { return Build().bytes; }
    // Bytes() as a data file ending in the tail block "[Data]\nDate=<date>".
    StatusCode Write(const std::string &path, std::string_view date) const;

private:
    std::vector<MvsDictionarySpec> dictionaries_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records_;
    std::vector<MvsSection> sections_;
    bool areaEnds_ = true;
    std::optional<std::array<uint32_t, 12>> areaEndsOverride_;
    std::optional<uint32_t> largestOverride_;
    uint32_t reserved_ = 0;
};

// The small index of the writer's golden vector (419 bytes): one
// dictionary, flags 0, object code 3, no templates or qualifiers; map
// 'A'-'C' and 'a'-'c' to 'A'-'C', '-' to a blank, else 0 (alphabet {0x00,
// A, B, C}, 2 bits); words AB, ABC, AC, B with their records in area 3;
// OLT {3, 0, 0}.
MvsIndexWriter MvsGoldenWriter();

// Writes bytes as a data file ending in the tail block with the Date
// (hand-made or patched index bytes).
StatusCode WriteMvsIndexFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string_view date);

}  // namespace kt::test
