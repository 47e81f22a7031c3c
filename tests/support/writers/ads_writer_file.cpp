// The additional data set writer's file: object layout to a fixed point of
// next offsets and header sizes, the block index in one or two levels, the
// child-set table and the assembly of the file.
#include <algorithm>
#include <string>

#include "kt_lld.h"
#include "support/writers/ads_writer.h"
#include "support/writers/ads_writer_parts.h"
#include "support/writers/sieve_index_writer.h"

namespace kt::test {
namespace {

using ads_layout::kLastChild;
using ads_layout::kNoChildBlock;
using ads_layout::Misuse;

// Set in the position delta of an index entry that is followed by a 32-bit child block offset.
constexpr uint64_t kChildFlag = 0x80000000ull;
// Applies to each encoded index block by itself, not to the index as a whole.
constexpr uint64_t kMaxBlockBytes = 1200;
constexpr uint32_t kHeaderSize = 30;
constexpr int kMaxLayoutRounds = 64;

void AppendU16(std::vector<uint8_t> &bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Lowest byte first; bits above 32 are dropped.
void AppendU32(std::vector<uint8_t> &bytes, uint64_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutU32(std::vector<uint8_t> &bytes, size_t offset, uint64_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A value through the first row that holds it; rows before it must not
// take its prefix.
void PutDelta(BitWriter &bits, const std::vector<DeltaRowSpec> &rows, uint64_t value) {
    for (size_t i = 0; i < rows.size(); ++i) {
        const DeltaRowSpec &row = rows[i];
        // A row holds base up to base + 2^payloadBits - 1. The test against base comes first
        // because the unsigned subtraction would wrap: with base 256 and 16 bits, 300 is stored as
        // 44.
        if (value < row.base || value - row.base >= (1ull << row.payloadBits)) continue;
        for (size_t j = 0; j < i; ++j) {
            const DeltaRowSpec &earlier = rows[j];
            // Compares the leading bits of this prefix with the whole earlier one: 010 shifted
            // right by 2 is 0, so a first row with the one-bit prefix 0 would claim it.
            if (earlier.prefixLength <= row.prefixLength &&
                (static_cast<uint64_t>(row.prefix) >> (row.prefixLength - earlier.prefixLength)) == earlier.prefix) {
                Misuse("delta row " + std::to_string(j) + " takes the prefix of row " + std::to_string(i));
            }
        }
        bits.Put(row.prefix, row.prefixLength);
        bits.Put(value - row.base, row.payloadBits);
        return;
    }
    Misuse("no delta row holds " + std::to_string(value));
}

// A 32-bit row count, then 13 bytes for each row.
void AppendTable(std::vector<uint8_t> &bytes, const std::vector<DeltaRowSpec> &rows) {
    AppendU32(bytes, rows.size());
    for (const DeltaRowSpec &row : rows) {
        bytes.push_back(row.prefixLength);
        AppendU32(bytes, row.prefix);
        AppendU32(bytes, row.payloadBits);
        AppendU32(bytes, row.base);
    }
}

}  // namespace

// Fixes the order, sizes, next offsets and local offsets of all objects. It needs the selector
// widths from MakeChildSets, and both IndexBytes and DataBytes rely on its results.
void AdsWriter::Layout() {
    blockOrder_.clear();
    for (uint32_t i = 0; i < nodes_.size(); ++i) {
        if (!At(i).block) continue;
        if (At(i).children.empty()) Misuse("a block without objects");
        blockOrder_.push_back(i);
    }
    // Stable, so blocks below the same position stay in the order they were made.
    std::stable_sort(blockOrder_.begin(), blockOrder_.end(),
                     [this](uint32_t a, uint32_t b) { return At(a).MainPosition() < At(b).MainPosition(); });
    std::vector<uint32_t> order;  // every object, block by block, in tree order
    std::vector<size_t> blockEnds;  // per block, the end of its objects in order
    for (uint32_t block : blockOrder_) {
        // Children are pushed in reverse so that the first is popped first, which puts each object
        // ahead of its descendants. DataBytes repeats this walk and must keep the same order.
        std::vector<uint32_t> stack(At(block).children.rbegin(), At(block).children.rend());
        while (!stack.empty()) {
            const uint32_t index = stack.back();
            stack.pop_back();
            order.push_back(index);
            stack.insert(stack.end(), At(index).children.rbegin(), At(index).children.rend());
        }
        blockEnds.push_back(order.size());
    }
    for (uint32_t index : order) {
        NodeData &node = At(index);
        // A first guess with a two-bit header row for every object; the rounds below correct it.
        node.next = node.IsLastChild(nodes_) && !node.explicitLastNext ? kLastChild : 0;
        BitWriter bits;
        if (node.rawContents) bits.Append(node.contents);
        if (!node.rawContents && node.code != KT_OBJ_NULL) WriteStream(node, bits);
        // Contents don't depend on next offsets, so they are measured once, outside the rounds.
        node.contentBits = bits.BitCount();
    }
    bool settled = false;
    // A header's size depends on its next offset, which depends on the sizes of the children. If a
    // children area grows from 60 to 70 bytes, the row widens from 10 to 18 bits, which can
    // lengthen the areas of the objects above. The loop ends after a round that changes no next
    // offset, so the sizes then fit the offsets.
    for (int round = 0; round < kMaxLayoutRounds && !settled; ++round) {
        for (NodeData &node : nodes_) node.childrenLength = 0;
        // Backwards, every child comes before its parent, so childrenLength is complete when it is
        // added to the parent's.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            NodeData &node = At(*it);
            // Rounds up to whole bytes: 25 header bits and 10 content bits make 5 bytes. Ancillary
            // bytes are counted separately.
            node.size = (HeaderBits(node) + node.contentBits + 7) / 8;
            At(node.parent).childrenLength += node.size + node.ancillary.size() + node.childrenLength;
        }
        settled = true;
        for (uint32_t index : order) {
            NodeData &node = At(index);
            const uint64_t next = node.IsLastChild(nodes_) && !node.explicitLastNext ? kLastChild : node.childrenLength;
            settled = settled && next == node.next;
            node.next = next;
        }
    }
    if (!settled) Misuse("layout does not settle");
    uint64_t at = 0;
    size_t k = 0;
    blocks_.clear();
    for (size_t b = 0; b < blockOrder_.size(); ++b) {
        const uint32_t block = blockOrder_[b];
        At(block).local = at;
        // k runs on from block to block. Each object is followed by its ancillary bytes and then
        // by its children, which come next in order.
        for (; k < blockEnds[b]; ++k) {
            NodeData &node = At(order[k]);
            node.local = at;
            at += node.size + node.ancillary.size();
        }
        At(block).end = at;
        blocks_.push_back(BlockInfo{At(block).MainPosition(), At(block).local, at});
    }
    dataLength_ = at;
}

// Needs blocks_ from Layout, and headerEnd_ and indexStart_ already set by Build, since child
// block offsets are counted from the header block's end.
std::vector<uint8_t> AdsWriter::IndexBytes() {
    std::vector<Entry> entries;
    for (size_t i = 0; i < blocks_.size(); ++i) {
        Entry entry;
        entry.p = blocks_[i].parent;
        entry.o = blocks_[i].start;
        entries.push_back(entry);
    }
    // Deltas lead from each entry to the next of the same list; the last
    // entry of a list has both 0.
    auto link = [](std::vector<Entry> &list) {
        // Blocks at positions 100 and 250 that start at 0 and 40 give the first entry an offset
        // delta of 40 and a position delta of 150. The sort in Layout keeps these differences from
        // going negative.
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            list[i].h = list[i + 1].o - list[i].o;
            list[i].g = list[i + 1].p - list[i].p;
        }
    };
    std::vector<std::vector<Entry>> children;
    std::vector<Entry> top;
    const uint64_t firstParent = blocks_.empty() ? 0 : blocks_.front().parent;
    // Without any block the entry is still written, with a position delta of 0, so the top index
    // block is not empty.
    if (blocks_.empty() || firstParent != 0) {
        Entry skip;
        skip.g = firstParent;
        skip.child = true;
        skip.childOffset = kNoChildBlock;
        top.push_back(skip);
    }
    if (fanout_ == 0) {
        link(entries);
        top.insert(top.end(), entries.begin(), entries.end());
    } else {
        std::vector<Entry> groups;
        // Seven entries with a fanout of 3 make groups of 3, 3 and 1. Deltas within a group stop
        // at its end, while the heads, which carry the keys of their first entries, are linked
        // across the groups.
        for (size_t i = 0; i < entries.size(); i += fanout_) {
            std::vector<Entry> group(entries.begin() + i, entries.begin() + std::min(entries.size(), i + fanout_));
            link(group);
            Entry head;
            head.p = group.front().p;
            head.o = group.front().o;
            head.child = true;
            head.group = static_cast<int64_t>(children.size());
            groups.push_back(head);
            children.push_back(std::move(group));
        }
        link(groups);
        top.insert(top.end(), groups.begin(), groups.end());
    }
    auto encode = [this](const std::vector<Entry> &list) {
        BitWriter bits;
        for (const Entry &entry : list) {
            PutDelta(bits, offsetRows_, entry.h);
            // The flag shares the number with the delta, so a delta must stay below 2^31.
            PutDelta(bits, positionRows_, entry.g | (entry.child ? kChildFlag : 0));
            if (entry.child) bits.Put(entry.childOffset, 32);
        }
        if (bits.ByteCount() > kMaxBlockBytes) Misuse("an index block larger than 1200 bytes");
        return bits.Bytes();
    };
    std::vector<std::vector<uint8_t>> childBytes;
    for (const auto &group : children) childBytes.push_back(encode(group));
    // The top block is encoded here only for its length. Child offsets take 32 bits whatever their
    // value, so filling them in below doesn't change it. With the default tables (56 + 43 bytes)
    // and a top block of 20 bytes, the first child block is at 119.
    uint64_t offset = (indexStart_ - headerEnd_) + encode(top).size();  // from H; offsets take 32 bits
    for (Entry &entry : top) {
        if (entry.group < 0) continue;
        entry.childOffset = offset;
        offset += childBytes[static_cast<size_t>(entry.group)].size();
    }
    std::vector<uint8_t> bytes = encode(top);
    for (const auto &block : childBytes) bytes.insert(bytes.end(), block.begin(), block.end());
    return bytes;
}

// A 32-bit entry count, then for each entry three 16-bit fields and its codes: a path of two codes
// and the child's code make 12 bytes.
std::vector<uint8_t> AdsWriter::ChildSetBytes() const {
    std::vector<uint8_t> bytes;
    AppendU32(bytes, childSets_.size());
    for (const ChildSetSpec &entry : childSets_) {
        AppendU16(bytes, entry.width);
        AppendU16(bytes, entry.value);
        AppendU16(bytes, static_cast<uint32_t>(entry.values.size()));
        for (uint16_t value : entry.values) AppendU16(bytes, value);
    }
    return bytes;
}

std::vector<uint8_t> AdsWriter::DataBytes() const {
    std::vector<uint8_t> bytes;
    for (uint32_t block : blockOrder_) {
        std::vector<uint32_t> stack(At(block).children.rbegin(), At(block).children.rend());
        while (!stack.empty()) {
            const NodeData &node = At(stack.back());
            stack.pop_back();
            // Checks the walk against the offsets from Layout; the index and the handles already
            // rely on them.
            if (bytes.size() != node.local) Misuse("layout and bytes disagree");
            BitWriter bits;
            WriteObject(node, bits);
            // Fails when HeaderBits and WriteObject no longer count the same bits.
            if (bits.ByteCount() != node.size) Misuse("object size and bytes disagree");
            bytes.insert(bytes.end(), bits.Bytes().begin(), bits.Bytes().end());
            bytes.insert(bytes.end(), node.ancillary.begin(), node.ancillary.end());
            stack.insert(stack.end(), node.children.rbegin(), node.children.rend());
        }
    }
    return bytes;
}

std::vector<uint8_t> AdsWriter::BuildDictionary() const {
    return sieveIndex_ != nullptr ? sieveIndex_->AppendTo(dictionary_) : dictionary_.Build();
}

std::vector<uint8_t> AdsWriter::Build() {
    // Child sets come first because selector widths are part of the header sizes that Layout adds
    // up.
    MakeChildSets();
    Layout();
    // Sized at once: an insert into the 30-byte header trips g++ 12's
    // -Warray-bounds in Release builds (benchmarks build this writer too).
    std::vector<uint8_t> file(kHeaderSize + headerBlock_.size(), 0);
    std::copy(headerBlock_.begin(), headerBlock_.end(), file.begin() + kHeaderSize);
    headerEnd_ = file.size();
    AppendTable(file, positionRows_);
    AppendTable(file, offsetRows_);
    // Must be set before IndexBytes, which reads it to place the child blocks.
    indexStart_ = file.size();
    const std::vector<uint8_t> index = IndexBytes();
    file.insert(file.end(), index.begin(), index.end());
    childSetOffset_ = file.size();
    const std::vector<uint8_t> childSets = ChildSetBytes();
    file.insert(file.end(), childSets.begin(), childSets.end());
    dataStart_ = file.size();
    const std::vector<uint8_t> data = DataBytes();
    file.insert(file.end(), data.begin(), data.end());
    // Taken before the dictionary is appended: it is both the end of the data area and the place
    // where an embedded dictionary starts.
    const uint64_t dataEnd = file.size();
    if (embed_) {
        const std::vector<uint8_t> dictionary = BuildDictionary();
        file.insert(file.end(), dictionary.begin(), dictionary.end());
    }
    // The header is filled in last, when all offsets are known. The flags take the final two of
    // its 30 bytes.
    PutU32(file, 0, kept_);
    PutU32(file, 4, headerEnd_);
    PutU32(file, 8, childSetOffset_);
    PutU32(file, 12, dataStart_);
    PutU32(file, 16, embed_ ? dataEnd : 0);
    PutU32(file, 20, dataEnd);
    const bool ancillary =
        ancillary_ || std::any_of(nodes_.begin(), nodes_.end(), [](const NodeData &n) { return !n.ancillary.empty(); });
    PutU32(file, 24, ancillary ? 1 : 0);
    file[28] = static_cast<uint8_t>(flags_);
    file[29] = static_cast<uint8_t>(flags_ >> 8);
    return file;
}

}  // namespace kt::test
