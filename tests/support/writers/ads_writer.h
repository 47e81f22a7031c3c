// Writes additional data set files for tests: the header, the header block,
// both delta tables, the block index (optionally with child blocks), the
// child-set table, the objects with their gatNextBits headers, tag streams
// and ancillary bytes, and the set's dictionary inside the file or for a
// file of its own, optionally carrying the set's drill-down index.
//
// Use:
//   kt::test::DictionaryWriter dict;                    // the main data set
//   kt::test::TreeWriter tree(dict);
//   auto street = tree.Root().Child(KT_OBJ_PLACE).Tag(0, {"LONDON"}).Child(KT_OBJ_STREET).Tag(0, {"HIGH"});
//   kt::test::AdsWriter ads(dict);
//   auto person = ads.Below(street).Child(KT_OBJ_PERSON).Level(0).Tag(0, {"SMITH"});  // a block below street
//   person.Child(kt::store::kObjAncillary).ExplicitCode().Tag(0, {ads.MainWord("HIGH")});
//   ... tree.Build(), dict.Build() (WriteDataSet), then:
//   std::vector<uint8_t> file = ads.Build();            // needs the tree's positions
//   uint64_t at = treeSize + person.Local();            // its position for the first set opened
//
// Layout produced: header (30 bytes) | header block | position delta table
// | offset delta table | top index block | child index blocks | child-set
// table | data area | the dictionary block when embedded. Header offset 20
// always holds the end of the data area; offset 16 the dictionary's offset
// when embedded, else 0.
//
// Blocks are laid out in the order of the main-tree positions they hang
// below (blocks below one position in the order Below made them), each
// block's objects in tree order: an object's header and contents padded to
// a byte, its ancillary bytes, its children. The next offset of an object
// is the length of its children area (0 for none); a last child (the last
// top-level object of a block too) gets 0xffffffff unless
// ExplicitLastNext() asks for its real length.
//
// Index entries: a leading entry without a block (child block 0xffffffff)
// moves the keys to the first block's position when that is not 0; then one
// entry per block, whose deltas lead to the next block's keys, the last
// with both deltas 0. With a fanout of n, the top block holds one entry per
// group of n such entries, each with a child block holding the group.
//
// Object codes come from a child-set table made from the objects: per path
// of enclosing codes within a block, the distinct child codes in the order
// met, selected by their index in as few bits as they need. SetChildSets
// replaces it; ExplicitCode() writes a code in 8 bits instead.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/tree_writer.h"

namespace kt::test {

class SieveIndexWriter;

// A row of a delta compression table as the file holds it: the prefix
// right-aligned in prefixLength bits, then payloadBits of payload; the value
// is base + payload.
struct DeltaRowSpec {
    uint8_t prefixLength = 0;
    uint32_t prefix = 0;
    uint32_t payloadBits = 0;
    uint32_t base = 0;
};

// A child-set table entry: selector width and value, then the path codes
// and the child's code.
struct ChildSetSpec {
    uint16_t width = 0;
    uint16_t value = 0;
    std::vector<uint16_t> values;
};

class AdsWriter {
public:
    // A handle of one object (or of a block, whose Child adds the block's
    // top-level objects); valid while the writer lives.
    class Node {
    public:
        Node Child(uint32_t code) const;
        // Tags of words of the set's dictionary given as text, or of words
        // made with Word / MainWord. Tags go in ascending tag-number order.
        Node Tag(uint32_t number, std::initializer_list<std::string_view> words, Join join = Join::Byte5) const;
        Node Tag(uint32_t number, const std::vector<TreeWord> &words, Join join = Join::Byte5) const;
        Node EmptyTag(uint32_t number) const;
        // The object's level within the set (header row 7 for 0, row 8 up to 7).
        Node Level(uint32_t level) const;
        // The object code written in 8 bits behind header row 6.
        Node ExplicitCode() const;
        // Ancillary bytes behind the object, announced by a descriptor
        // (its code, level 255, the byte count) in its tag stream.
        Node Ancillary(std::vector<uint8_t> bytes) const;
        // Contents written as given instead of a tag stream.
        Node Contents(BitWriter bits) const;
        Node ExplicitLastNext() const;

        // After Build: the local offset in the data area, the size (header
        // and contents) and the next offset written.
        uint64_t Local() const;
        uint64_t Size() const;
        uint64_t NextOffset() const;

    private:
        friend class AdsWriter;
        Node(AdsWriter *writer, uint32_t index) : writer_(writer), index_(index) {}
        AdsWriter *writer_;
        uint32_t index_;
    };

    struct BlockInfo {
        uint64_t parent;  // main-tree position
        uint64_t start;   // local offsets [start, end)
        uint64_t end;
    };

    // mainDictionary receives the words that MainWord adds.
    explicit AdsWriter(DictionaryWriter &mainDictionary);
    ~AdsWriter();
    AdsWriter(const AdsWriter &) = delete;
    AdsWriter &operator=(const AdsWriter &) = delete;

    // A new block hanging below a main-tree object (its position is read in
    // Build) or below a position given as a number.
    Node Below(const TreeWriter::Node &object);
    Node Below(uint64_t position);

    // A word of the set's own dictionary, and a word of the main dictionary
    // referenced through a set index entry with bit 31 set.
    TreeWord Word(std::string_view text);
    TreeWord MainWord(std::string_view text);
    DictionaryWriter &Dictionary() { return dictionary_; }

    void SetFlags(uint16_t flags) { flags_ = flags; }
    // The ancillary flag is set when an object has ancillary bytes; this
    // sets it without any.
    void SetAncillaryFlag(bool on) { ancillary_ = on; }
    void SetKept(uint32_t value) { kept_ = value; }
    void SetHeaderBlock(std::vector<uint8_t> bytes) { headerBlock_ = std::move(bytes); }
    void EmbedDictionary(bool on) { embed_ = on; }
    // Entries per child block; 0 keeps every entry in the top block.
    void SetIndexFanout(uint32_t entries) { fanout_ = entries; }
    void SetDeltaTables(std::vector<DeltaRowSpec> positions, std::vector<DeltaRowSpec> offsets);
    void SetChildSets(std::vector<ChildSetSpec> entries);

    // The file. Every main-tree object named by Below must have its
    // position (the tree built), every main word must be in the main
    // dictionary before that is built.
    std::vector<uint8_t> Build();
    // The set's dictionary block (for name.tpx when not embedded), with the
    // drill-down index of SetSieveIndex appended behind it when one is set.
    std::vector<uint8_t> BuildDictionary() const;
    // An additional drill-down index for the set's dictionary block (offsets
    // from the block's start, its own objects numbered from the main tree's
    // end); null: none. Not owned: it must live until Build and
    // BuildDictionary are done.
    void SetSieveIndex(SieveIndexWriter *index) { sieveIndex_ = index; }

    // After Build.
    const std::vector<BlockInfo> &Blocks() const { return blocks_; }
    uint64_t HeaderBlockEnd() const { return headerEnd_; }
    uint64_t IndexStart() const { return indexStart_; }  // file offset of the top index block
    uint64_t ChildSetOffset() const { return childSetOffset_; }
    uint64_t DataStart() const { return dataStart_; }
    uint64_t DataLength() const { return dataLength_; }

private:
    struct NodeData;
    struct Entry;
    NodeData &At(uint32_t index);
    const NodeData &At(uint32_t index) const;
    Node NewBlock(std::optional<TreeWriter::Node> object, uint64_t position);
    void MakeChildSets();
    void WriteObject(const NodeData &node, BitWriter &bits) const;
    void WriteStream(const NodeData &node, BitWriter &bits) const;
    uint64_t HeaderBits(const NodeData &node) const;
    void Layout();
    std::vector<uint8_t> IndexBytes();
    std::vector<uint8_t> ChildSetBytes() const;
    std::vector<uint8_t> DataBytes() const;

    DictionaryWriter &main_;
    DictionaryWriter dictionary_;
    std::vector<NodeData> nodes_;
    std::vector<uint32_t> blockOrder_;
    std::vector<ChildSetSpec> childSets_;
    bool explicitChildSets_ = false;
    std::vector<DeltaRowSpec> positionRows_;
    std::vector<DeltaRowSpec> offsetRows_;
    std::vector<uint8_t> headerBlock_;
    uint16_t flags_ = 0;
    bool ancillary_ = false;
    bool embed_ = true;
    uint32_t kept_ = 0;
    uint32_t fanout_ = 0;
    SieveIndexWriter *sieveIndex_ = nullptr;
    std::vector<BlockInfo> blocks_;
    uint64_t headerEnd_ = 0;
    uint64_t indexStart_ = 0;
    uint64_t childSetOffset_ = 0;
    uint64_t dataStart_ = 0;
    uint64_t dataLength_ = 0;
};

}  // namespace kt::test
