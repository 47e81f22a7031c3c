// Writes tree files for tests and benchmarks: bit-packed objects with their
// headers (object code, encapsulating offset, next offset), contents (tag
// streams of dictionary word references, range and PO box contents) and
// ancillary bytes, laid out in tree order.
//
// Use:
//   kt::test::DictionaryWriter dict;
//   kt::test::TreeWriter tree(dict);
//   auto place = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"});
//   auto street = place.Child(KT_OBJ_STREET).Tag(0, {"HIGH", "STREET"});  // joined by the byte 5
//   street.Child(KT_OBJ_PREMISE).EmptyTag(0);
//   kt::test::RangeContents range;                     // a range of one item "12A" ...
//   range.items.push_back({});
//   range.items[0].start = tree.Word("12A");
//   street.Child(KT_OBJ_RANGE).Range(range).Child(KT_OBJ_PREMISE).Tag(0, {"FLAT"});  // ... and its sub-object
//   street.Child(KT_OBJ_POBOX).PoBox(7, "BOX");
//   place.Descriptor(KT_OBJ_PREMISE, 255, 4);          // premises below carry 4 ancillary bytes,
//   premise.AncillaryBytes({1, 2, 3, 4});              // which each premise is given explicitly
//   std::vector<uint8_t> treeBytes = tree.Build();     // sets the dictionary's tree size
//   std::vector<uint8_t> dictBytes = dict.Build();
//   uint64_t at = street.Position();
//
// A tag stream is written as the object's descriptors (index kind 8,
// separator 1), then its tags in tag-number order: the words of a tag joined
// by separator 2 or 4, its last word with separator 1, tag numbers passed
// over as separator-3 items; the stream's last word (or, without words, its
// last descriptor) gets separator 0. Stream() writes any stream as given.
//
// Words given as text are added to the dictionary when the tag is added;
// their references are resolved in Build, so every word of the data set
// (tree and anything else) must be in the dictionary before Build, and the
// dictionary is built after it.
//
// Layout: each object is its header and contents padded to a byte, then the
// ancillary bytes given for it, then its children, each with its subtree.
// The next offset of an object is the length of its children area (0 for
// none); the last child of a parent gets 0xffffffff unless
// ExplicitLastNext() asks for its real length; the root is written with an
// encapsulating offset of 0 and a next offset of 0xffffffff. Offsets and
// header sizes depend on each other: Build iterates to the fixed point.
//
// Word references in tag streams, PO boxes and range contents all use the
// dictionary's entry row (DictionaryWriter::RefFor).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"

namespace kt::test {

class TreeWriter;

// A word reference, resolved to its index kind and payload in Build.
struct TreeWord {
    enum class Form : uint8_t { Entry, Direct, Empty, Raw };
    Form form = Form::Empty;
    uint32_t entry = 0;  // Entry and Direct: the dictionary entry
    WordRef raw;         // Raw: written as given (any kind 0 to 8)

    static TreeWord Empty() { return {}; }
    static TreeWord Raw(uint32_t kind, uint32_t payload) { return {Form::Raw, 0, WordRef{kind, payload}}; }
};

// One item of a tag stream written as given (Node::Stream).
struct StreamItem {
    enum class Type : uint8_t { Word, Skip, Descriptor };
    Type type = Type::Word;
    uint8_t separator = 0;  // gatTagBits code of a word or descriptor item: 0, 1, 2 or 4
    uint8_t code = 0;       // descriptor: ObjectCode, level, size in bytes
    uint8_t level = 0;
    uint16_t size = 0;
    TreeWord word;

    static StreamItem Word(TreeWord word, uint32_t separator) {
        return {Type::Word, static_cast<uint8_t>(separator), 0, 0, 0, word};
    }
    static StreamItem Skip() { return {Type::Skip, 3, 0, 0, 0, {}}; }
    static StreamItem Descriptor(uint8_t code, uint8_t level, uint16_t size, uint32_t separator = 1) {
        return {Type::Descriptor, static_cast<uint8_t>(separator), code, level, size, {}};
    }
};

// How the words of one tag are joined: separator 2 (byte 5) or 4 (byte 11).
enum class Join : uint8_t { Byte5, Byte11 };

struct RangeItemContents {
    uint32_t indexType = 0;  // 2 bits
    TreeWord start;          // start word, e.g. "12", "12A", "3\x12" "Block 12"
    uint32_t stepCode = 0;   // gatStepBits code: 0 and 1 by the item's kind, 2 and 3 with step
    uint32_t step = 0;
    std::array<uint32_t, 4> fractions{};  // type 1: start numerator, denominator, end numerator, denominator
    TreeWord startSuffix;                 // type 2
    TreeWord endSuffix;
    uint32_t tagNumber = 0;
};

struct RangeContents {
    uint32_t type = 0;  // 0 plain (any number of items), 1 fractions, 2 suffixes (one item); up to 16
    bool childFlag = false;
    uint32_t memberCount = 1;
    uint32_t tagNumberBits = 0;  // 1 or 4; 0 takes 1 when every tag number is 0 or 1, else 4
    std::vector<RangeItemContents> items;
};

class TreeWriter {
public:
    // A handle of one object of the tree; stays valid while the writer lives.
    class Node {
    public:
        // Appends a child (after the ones added before) and gives it.
        Node Child(uint32_t code) const;
        // Adds a tag of words given as text (each added to the dictionary),
        // joined as join says. Tags go in ascending tag-number order; the
        // numbers passed over are written as separator-3 items.
        Node Tag(uint32_t number, std::initializer_list<std::string_view> words, Join join = Join::Byte5) const;
        Node Tag(uint32_t number, const std::vector<TreeWord> &words, Join join = Join::Byte5) const;
        // A tag whose one word is the empty word (index kind 6).
        Node EmptyTag(uint32_t number) const;
        // An ancillary descriptor item (index kind 8), written before the words.
        Node Descriptor(uint8_t code, uint8_t level, uint16_t size) const;
        // The whole tag stream as given: replaces tags and descriptors.
        Node Stream(std::vector<StreamItem> items) const;
        // PO box contents: box number and word.
        Node PoBox(uint32_t number, TreeWord word) const;
        Node PoBox(uint32_t number, std::string_view word) const;
        Node Range(RangeContents contents) const;
        // Contents written as given instead of the ones the code asks for.
        Node Contents(BitWriter bits) const;
        // Bytes written behind the object (the reader computes their count
        // from the ancestors' descriptors; the writer takes them as given).
        Node AncillaryBytes(std::vector<uint8_t> bytes) const;
        // As the last child of its parent, the object's next offset is its
        // real children length instead of 0xffffffff.
        Node ExplicitLastNext() const;

        // After Build: the object's position, its size (header and
        // contents), its encapsulating and next offsets as written.
        uint64_t Position() const;
        uint64_t Size() const;
        uint64_t EncOffset() const;
        uint64_t NextOffset() const;

        uint32_t Index() const { return index_; }

    private:
        friend class TreeWriter;
        Node(TreeWriter *tree, uint32_t index) : tree_(tree), index_(index) {}
        TreeWriter *tree_;
        uint32_t index_;
    };

    explicit TreeWriter(DictionaryWriter &dictionary);
    ~TreeWriter();
    TreeWriter(const TreeWriter &) = delete;
    TreeWriter &operator=(const TreeWriter &) = delete;

    // The root object (code 10), made by the constructor.
    Node Root();

    // Word references: a word added to the dictionary, referenced through
    // its index entry or directly by its record offset (kind 7).
    TreeWord Word(std::string_view text);
    TreeWord DirectWord(std::string_view text);

    // Lays the tree out and writes it; sets the dictionary's tree size.
    std::vector<uint8_t> Build();
    uint64_t TreeSize() const { return treeSize_; }

    // The reference a TreeWord is written as (valid once every word is in
    // the dictionary).
    WordRef Resolve(const TreeWord &word) const;

private:
    struct NodeData;
    struct Extra;
    NodeData &At(uint32_t index);
    const NodeData &At(uint32_t index) const;
    Extra &ExtraOf(uint32_t index);
    void WriteContents(const NodeData &node, BitWriter &bits) const;
    void WriteStream(const NodeData &node, BitWriter &bits) const;
    void WriteRange(const RangeContents &range, BitWriter &bits) const;
    void WriteWord(const TreeWord &word, BitWriter &bits) const;
    std::vector<uint32_t> PreOrder() const;

    DictionaryWriter &dictionary_;
    std::vector<NodeData> nodes_;  // handles hold indexes: nodes may move as the vector grows
    uint64_t treeSize_ = 0;
};

}  // namespace kt::test
