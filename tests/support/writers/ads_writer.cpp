// The additional data set writer's objects: the fluent API, the child-set
// table made from the objects' paths, and the encoding of one object (its
// gatNextBits header rows, code and tag stream). Codes are spelt out as bit
// strings (bit_writer.h), never taken from the reader.
#include "support/writers/ads_writer.h"

#include <algorithm>
#include <map>
#include <string>

#include "kt_lld.h"
#include "support/writers/ads_writer_parts.h"
#include "support/writers/tag_stream_items.h"

namespace kt::test {
namespace {

using ads_layout::kLastChild;
using ads_layout::kNone;
using ads_layout::Misuse;

// Stands in the level field of the ancillary descriptor made in WriteStream. Level stops at 7, so
// no object's own level can equal it.
constexpr uint8_t kAnyLevel = 255;

// The header row of a next offset (gatNextBits rows 0 to 5).
void PutNext(BitWriter &bits, uint64_t next) {
    // The marker is tested before the ranges: taken as a plain number, 0xffffffff lies past the
    // 31-bit row and would end in Misuse.
    if (next == kLastChild) {
        bits.PutCode("00");
    } else if (next == 0) {
        bits.PutCode("01");
    } else if (next == 2) {
        // 2 has a short row of its own, but 1 has none: a children area of exactly one byte falls
        // through to Misuse.
        bits.PutCode("10");
    } else if (next >= 3 && next < 67) {
        // Each longer row stores the distance from its first value, so the ranges join without
        // overlap: 3 to 66 in 6 bits, 67 to 16450 in 14. A next offset of 100 becomes 1101 and
        // then 33.
        bits.PutCode("1100", next - 3, 6);
    } else if (next >= 67 && next < 16451) {
        bits.PutCode("1101", next - 67, 14);
    } else if (next >= 16451 && next - 16451 < (1ull << 31)) {
        bits.PutCode("1110", next - 16451, 31);
    } else {
        Misuse("next offset " + std::to_string(next) + " has no header row");
    }
}

// The bits PutNext will write, prefix and payload together: 2, 4 + 6, 4 + 14 or 4 + 31. Layout
// sizes objects with this before anything is written, so a changed row must be changed in both
// functions.
uint32_t NextBits(uint64_t next) {
    if (next == kLastChild || next == 0 || next == 2) return 2;
    if (next < 67) return 10;
    return next < 16451 ? 18 : 35;
}

// The smallest width whose 2^width values cover count: 1 needs 0 bits, 2 needs 1, 5 needs 3.
uint32_t WidthFor(size_t count) {
    uint32_t width = 0;
    while ((size_t{1} << width) < count) ++width;
    return width;
}

}  // namespace

AdsWriter::AdsWriter(DictionaryWriter &mainDictionary) : main_(mainDictionary) {
    // Fields are prefix length, prefix, payload bits and base. The third row starts at bit 31,
    // which marks an entry with a child block: a flagged delta of 500 is 0x800001f4, too large for
    // the first two rows, and goes out as 110 and 500 in 16 bits.
    positionRows_ = {{1, 0b0, 8, 0}, {2, 0b10, 16, 0}, {3, 0b110, 16, 0x80000000u}, {3, 0b111, 32, 0}};
    offsetRows_ = {{1, 0b0, 8, 0}, {2, 0b10, 16, 256}, {2, 0b11, 32, 0}};
    const char text[] = "Test additional data set";
    headerBlock_.assign(text, text + sizeof text);  // with its terminator
    headerBlock_.push_back(0xa5);
}

// Defined here and not in the header, because destroying the vector of NodeData needs the complete
// type.
AdsWriter::~AdsWriter() = default;

// The reference lasts only until nodes_ grows. Handles therefore keep an index and call At afresh.
AdsWriter::NodeData &AdsWriter::At(uint32_t index) { return nodes_[index]; }
const AdsWriter::NodeData &AdsWriter::At(uint32_t index) const { return nodes_[index]; }

AdsWriter::Node AdsWriter::NewBlock(std::optional<TreeWriter::Node> object, uint64_t position) {
    const auto index = static_cast<uint32_t>(nodes_.size());
    nodes_.emplace_back();
    nodes_.back().block = true;
    nodes_.back().mainObject = object;
    nodes_.back().mainPosition = position;
    return Node(this, index);
}

AdsWriter::Node AdsWriter::Below(const TreeWriter::Node &object) { return NewBlock(object, 0); }
AdsWriter::Node AdsWriter::Below(uint64_t position) { return NewBlock(std::nullopt, position); }

TreeWord AdsWriter::Word(std::string_view text) { return {TreeWord::Form::Entry, dictionary_.AddWord(text), {}}; }

// The word is added to the main dictionary, and its record offset becomes an index entry of the
// set's own dictionary with bit 31 set: offset 0x120 gives 0x80000120. The offset must stay below
// 0x80000000, or the flag can't be told from it.
TreeWord AdsWriter::MainWord(std::string_view text) {
    const uint32_t offset = main_.RecordOffset(main_.AddWord(text));
    return {TreeWord::Form::Entry, dictionary_.AddIndexEntry(0x80000000u | offset), {}};
}

// Row order matters, as PutDelta takes the first row that holds a value. With child blocks in use,
// the position rows must also hold values with bit 31 set.
void AdsWriter::SetDeltaTables(std::vector<DeltaRowSpec> positions, std::vector<DeltaRowSpec> offsets) {
    positionRows_ = std::move(positions);
    offsetRows_ = std::move(offsets);
}

void AdsWriter::SetChildSets(std::vector<ChildSetSpec> entries) {
    childSets_ = std::move(entries);
    // A flag of its own, so that an empty table given by the caller also counts and isn't replaced
    // by a generated one.
    explicitChildSets_ = true;
}

AdsWriter::Node AdsWriter::Node::Child(uint32_t code) const {
    // Codes above 16 bits are refused because the child-set table stores each code in 16.
    if (code == KT_OBJ_ROOT || code > 0xffff) Misuse("object code " + std::to_string(code) + " in a set");
    const auto index = static_cast<uint32_t>(writer_->nodes_.size());
    writer_->nodes_.emplace_back();
    writer_->At(index).code = code;
    writer_->At(index).parent = index_;
    writer_->At(index_).children.push_back(index);
    return Node(writer_, index);
}

AdsWriter::Node AdsWriter::Node::Tag(uint32_t number, std::initializer_list<std::string_view> words,
                                     Join join) const {
    std::vector<TreeWord> refs;
    for (std::string_view word : words) refs.push_back(writer_->Word(word));
    return Tag(number, refs, join);
}

AdsWriter::Node AdsWriter::Node::Tag(uint32_t number, const std::vector<TreeWord> &words, Join join) const {
    NodeData &node = writer_->At(index_);
    // A block only groups its top-level objects. WriteObject is never called for it, so its tags
    // would be lost.
    if (node.block) Misuse("tags given to a block");
    AppendTagItems(node.items, node.nextTag, number, words, join, "AdsWriter");
    return *this;
}

AdsWriter::Node AdsWriter::Node::EmptyTag(uint32_t number) const {
    return Tag(number, std::vector<TreeWord>{TreeWord::Empty()});
}

AdsWriter::Node AdsWriter::Node::Level(uint32_t level) const {
    if (level > 7) Misuse("a level above 7");
    // A negative level means that none is written, which keeps level 0 distinct: it has a header
    // row without payload.
    writer_->At(index_).level = static_cast<int32_t>(level);
    return *this;
}

AdsWriter::Node AdsWriter::Node::ExplicitCode() const {
    if (writer_->At(index_).code > 0xff) Misuse("an explicit code above 255");
    writer_->At(index_).explicitCode = true;
    return *this;
}

AdsWriter::Node AdsWriter::Node::Ancillary(std::vector<uint8_t> bytes) const {
    if (bytes.size() > 0xffff) Misuse("more ancillary bytes than a descriptor holds");
    writer_->At(index_).ancillary = std::move(bytes);
    return *this;
}

AdsWriter::Node AdsWriter::Node::Contents(BitWriter bits) const {
    // The flag, not the length of the bits, decides that a tag stream is left out, so empty
    // contents are possible too.
    writer_->At(index_).rawContents = true;
    writer_->At(index_).contents = std::move(bits);
    return *this;
}

AdsWriter::Node AdsWriter::Node::ExplicitLastNext() const {
    writer_->At(index_).explicitLastNext = true;
    return *this;
}

uint64_t AdsWriter::Node::Local() const { return writer_->At(index_).local; }
uint64_t AdsWriter::Node::Size() const { return writer_->At(index_).size; }
uint64_t AdsWriter::Node::NextOffset() const { return writer_->At(index_).next; }

void AdsWriter::MakeChildSets() {
    auto pathOf = [this](uint32_t index) {
        std::vector<uint16_t> path;
        // Walks up to the block and puts each code in front, so the path runs from the outermost
        // object inwards. A top-level object has an empty path.
        for (uint32_t up = At(index).parent; !At(up).block; up = At(up).parent) {
            path.insert(path.begin(), static_cast<uint16_t>(At(up).code));
        }
        return path;
    };
    if (!explicitChildSets_) {
        // The map sorts by path, so this list keeps the order in which the paths were first met.
        std::vector<std::vector<uint16_t>> paths;
        std::map<std::vector<uint16_t>, std::vector<uint16_t>> codes;
        for (uint32_t i = 0; i < nodes_.size(); ++i) {
            // An object with an explicit code gets no entry, yet its code still appears in the
            // paths of its descendants.
            if (At(i).block || At(i).explicitCode) continue;
            const std::vector<uint16_t> path = pathOf(i);
            auto &list = codes[path];
            if (list.empty()) paths.push_back(path);
            if (std::find(list.begin(), list.end(), At(i).code) == list.end()) list.push_back(At(i).code);
        }
        childSets_.clear();
        for (const auto &path : paths) {
            const auto &list = codes[path];
            for (size_t v = 0; v < list.size(); ++v) {
                // Three distinct codes on a path get width 2 and values 0, 1 and 2. A lone code
                // gets width 0, so its selector takes no bits.
                ChildSetSpec entry{static_cast<uint16_t>(WidthFor(list.size())), static_cast<uint16_t>(v), path};
                entry.values.push_back(list[v]);
                childSets_.push_back(entry);
            }
        }
    }
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
        NodeData &node = At(i);
        if (node.block || node.explicitCode) continue;
        const std::vector<uint16_t> path = pathOf(i);
        const ChildSetSpec *width = nullptr;
        const ChildSetSpec *match = nullptr;
        for (const ChildSetSpec &entry : childSets_) {
            const bool onPath = entry.values.size() == path.size() + 1 &&
                                std::equal(path.begin(), path.end(), entry.values.begin());
            if (!onPath) continue;
            // The width comes from the first entry on the path and the value from the first entry
            // that also has the code. A given table with mixed widths on one path thus writes
            // every selector in the width of the first.
            if (width == nullptr) width = &entry;
            if (match == nullptr && entry.values.back() == node.code) match = &entry;
        }
        if (match == nullptr) Misuse("no child-set entry gives code " + std::to_string(node.code));
        node.selectorWidth = width->width;
        node.selector = match->value;
    }
}

void AdsWriter::WriteStream(const NodeData &node, BitWriter &bits) const {
    std::vector<StreamItem> items;
    if (!node.ancillary.empty()) {
        // The descriptor goes ahead of the tags. The items are collected in a copy, because each
        // stream is made twice, once to measure it and once to write it.
        items.push_back(StreamItem::Descriptor(static_cast<uint8_t>(node.code), kAnyLevel,
                                               static_cast<uint16_t>(node.ancillary.size())));
    }
    items.insert(items.end(), node.items.begin(), node.items.end());
    if (!MarkStreamEnd(items)) Misuse("object code " + std::to_string(node.code) + " without tags");
    WriteStreamItems(items, dictionary_, bits);
}

// Must count what WriteObject puts ahead of the contents. Level 3, an explicit code and next
// offset 0 give 9 + 14 + 2 = 25 bits. The result changes with node.next, which is why Layout works
// in rounds.
uint64_t AdsWriter::HeaderBits(const NodeData &node) const {
    const uint64_t level = node.level < 0 ? 0 : node.level == 0 ? 6 : 9;
    const uint64_t code = node.explicitCode ? 6 + 8 : node.selectorWidth;
    return level + code + NextBits(node.next);
}

void AdsWriter::WriteObject(const NodeData &node, BitWriter &bits) const {
    if (node.level == 0) bits.PutCode("111111");
    if (node.level > 0) bits.PutCode("111110", static_cast<uint64_t>(node.level), 3);
    // Only announces the explicit code; the 8 bits themselves follow the next offset, in the place
    // of the selector.
    if (node.explicitCode) bits.PutCode("111100");
    PutNext(bits, node.next);
    if (node.explicitCode) {
        bits.Put(node.code, 8);
    } else {
        bits.Put(node.selector, node.selectorWidth);
    }
    // Raw contents and null objects have no tag stream, so no descriptor could give the number of
    // ancillary bytes.
    if ((node.rawContents || node.code == KT_OBJ_NULL) && !node.ancillary.empty()) {
        Misuse("ancillary bytes without a tag stream to announce them");
    }
    // Tested before the object code, so that a range or PO box with Contents is accepted. A null
    // object ends after its header.
    if (node.rawContents) {
        bits.Append(node.contents);
    } else if (node.code == KT_OBJ_RANGE || node.code == KT_OBJ_POBOX) {
        Misuse("a range or PO box in a set needs Contents");
    } else if (node.code != KT_OBJ_NULL) {
        WriteStream(node, bits);
    }
}


}  // namespace kt::test
