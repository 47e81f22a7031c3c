// Its file-local names clash with other writers': compiled on its own.
// kt-test: own-unit
// Writes dictionary blocks for tests and benchmarks.
//
// Layout produced (offsets from the block's start, little-endian):
//   0    header, 256 bytes, zero except: u32 block size at 0 (end of the
//        alias area, else of the index), u32 boundary at 4, u32 end of the
//        word records at 12, u32 end of the index at 16, u32 tree size at 54,
//        u32 start of the alias area at 62 (0 without one), and whatever
//        SetHeaderU32/U16 set (those win over the computed fields).
//   256  word records: u8 length (header included), u8 flags (bits 0-5
//        prefix, bit 6 four extra header bytes, bit 7 last record), four zero
//        bytes when the word starts below the boundary, four more zero bytes
//        with bit 6, then the text. A word of its own is one record (two when
//        it does not fit one): its tail first, prefix 0 last. A prefix group
//        is front coding read backwards: the words sorted, the last word's
//        tail first and the first word (prefix 0, bit 7) last; each tail's
//        prefix is the length shared with the word sorted before it (at most
//        63). A group never straddles the boundary: when it would, zero bytes
//        fill up to the boundary first.
//   end of records: the word index, one u32 per entry, the value (bit 31
//        secondary table, else a record offset) exclusive-or kWordIndexMixing.
//   end of index: the alias area when aliases were added: u32 format word,
//        u32 0, the nodes, u32 depth, u32 most records in one node. Alias
//        texts are sorted by collation weight (bytes of weight -1 left out),
//        then by bytes, and split into a balanced tree: a node takes up to
//        the node size of them as records, each record being the first of an
//        equal share of its texts, the rest of its share going to its child.
//        Records are stored largest first and front-coded towards the last
//        one (prefix 0), so that the reader, walking a node from its last
//        record, always holds a record's full text. Nodes are placed breadth
//        first, the root at data offset 0.
#include "support/writers/dictionary_writer.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <stdexcept>
#include <unordered_set>

#include "datastore/words/store_dictionary.h"

namespace kt::test {
namespace {

constexpr uint32_t kHeaderSize = 256;
constexpr uint32_t kMaxPrefix = 63;
constexpr uint32_t kMaxWord = 255;
constexpr uint32_t kMaxAliasText = 255 - 6;

void PutU32(std::vector<uint8_t> &bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<uint8_t> &bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t CommonPrefix(const std::string &a, const std::string &b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return static_cast<uint32_t>(i);
}

// The weights of a text as bytes, skipped bytes left out: compared as
// strings they order texts as the reader's collation does.
std::string CollationKey(const std::string &text) {
    std::string key;
    key.reserve(text.size());
    for (unsigned char c : text) {
        const int32_t weight = kt::store::AliasWeight(c);
        if (weight >= 0) key.push_back(static_cast<char>(weight));
    }
    return key;
}

struct AliasNode {
    std::vector<uint32_t> texts;     // indexes of sorted texts, ascending
    std::vector<int32_t> children;   // per text, its child node or -1
    uint32_t level = 0;
};

// Builds the node over sorted[lo, hi) and gives its number.
int32_t BuildNode(std::vector<AliasNode> &nodes, uint32_t lo, uint32_t hi, uint32_t nodeSize, uint32_t level) {
    const auto id = static_cast<int32_t>(nodes.size());
    nodes.emplace_back();
    nodes[id].level = level;
    const uint64_t n = hi - lo;
    const uint64_t shares = std::min<uint64_t>(nodeSize, n);
    for (uint64_t j = 0; j < shares; ++j) {
        const auto first = static_cast<uint32_t>(lo + j * n / shares);
        const auto end = static_cast<uint32_t>(lo + (j + 1) * n / shares);
        const int32_t child = end > first + 1 ? BuildNode(nodes, first + 1, end, nodeSize, level + 1) : -1;
        nodes[id].texts.push_back(first);
        nodes[id].children.push_back(child);
    }
    return id;
}

}  // namespace

DictionaryWriter::DictionaryWriter() : header_(kHeaderSize, 0) {}

void DictionaryWriter::SetBoundary(uint32_t boundary) {
    if (!records_.empty()) throw std::logic_error("SetBoundary after the first record");
    boundary_ = boundary;
}

void DictionaryWriter::SetTreeSize(uint32_t treeSize) { PutU32(header_, kt::store::kTpxTreeSize, treeSize); }

void DictionaryWriter::SetHeaderU32(uint32_t offset, uint32_t value) {
    if (offset + 4 > kHeaderSize) throw std::out_of_range("header offset");
    std::vector<uint8_t> bytes;
    AppendU32(bytes, value);
    headerOverrides_.emplace_back(offset, bytes);
}

void DictionaryWriter::SetHeaderU16(uint32_t offset, uint16_t value) {
    if (offset + 2 > kHeaderSize) throw std::out_of_range("header offset");
    headerOverrides_.emplace_back(offset,
                                  std::vector<uint8_t>{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
}

uint32_t DictionaryWriter::NextOffset() const { return kHeaderSize + static_cast<uint32_t>(records_.size()); }

void DictionaryWriter::AppendRecord(const Record &record, bool wordBelowBoundary) {
    const uint32_t header = 2 + (wordBelowBoundary ? 4 : 0) + (record.extraHeader ? 4 : 0);
    if (record.text.size() + header > 255) throw std::length_error("record text too long");
    records_.push_back(static_cast<uint8_t>(header + record.text.size()));
    records_.push_back(static_cast<uint8_t>((record.prefix & 0x3f) | (record.extraHeader ? 0x40 : 0) |
                                            (record.last ? 0x80 : 0)));
    records_.insert(records_.end(), header - 2, 0);
    records_.insert(records_.end(), record.text.begin(), record.text.end());
}

// A tail that fits one record is one record; a longer one (a word of more
// than 249 bytes) is split so that its first record keeps a short prefix.
void DictionaryWriter::AppendWordTail(const std::string &word, uint32_t from, bool wordBelowBoundary,
                                      bool lastOfChain) {
    const auto size = static_cast<uint32_t>(word.size());
    const uint32_t room = 255 - (wordBelowBoundary ? 6 : 2);
    if (size - from <= room) {
        AppendRecord(Record{static_cast<uint8_t>(from), lastOfChain, false, word.substr(from)}, wordBelowBoundary);
        return;
    }
    const uint32_t split = size - room;
    AppendRecord(Record{static_cast<uint8_t>(split), false, false, word.substr(split)}, wordBelowBoundary);
    AppendRecord(Record{static_cast<uint8_t>(from), lastOfChain, false, word.substr(from, split - from)},
                 wordBelowBoundary);
}

uint32_t DictionaryWriter::TailBytes(const std::string &word, uint32_t from, bool wordBelowBoundary) const {
    const uint32_t header = wordBelowBoundary ? 6 : 2;
    const auto text = static_cast<uint32_t>(word.size()) - from;
    return text <= 255 - header ? header + text : 2 * header + text;
}

uint32_t DictionaryWriter::AddWord(std::string_view word) {
    std::string text(word);
    if (auto it = wordEntries_.find(text); it != wordEntries_.end()) return it->second;
    if (text.size() > kMaxWord) throw std::length_error("word longer than 255 bytes");
    const uint32_t offset = NextOffset();
    AppendWordTail(text, 0, offset < boundary_, true);
    const uint32_t entry = AddIndexEntry(offset);
    wordEntries_.emplace(std::move(text), entry);
    return entry;
}

std::vector<uint32_t> DictionaryWriter::AddPrefixGroup(const std::vector<std::string> &words) {
    std::vector<std::string> sorted;
    std::unordered_set<std::string> seen;
    for (const std::string &word : words) {
        if (word.size() > kMaxWord) throw std::length_error("word longer than 255 bytes");
        if (wordEntries_.count(word) == 0 && seen.insert(word).second) sorted.push_back(word);
    }
    std::sort(sorted.begin(), sorted.end());
    std::unordered_map<std::string, uint32_t> offsets;
    if (!sorted.empty()) {
        std::vector<uint32_t> from(sorted.size(), 0);
        for (size_t i = 1; i < sorted.size(); ++i) from[i] = std::min(CommonPrefix(sorted[i], sorted[i - 1]), kMaxPrefix);
        // Every word's first record must lie on the same side of the boundary.
        uint64_t lastStart = NextOffset();
        for (size_t i = sorted.size(); i-- > 1;) lastStart += TailBytes(sorted[i], from[i], true);
        if (NextOffset() < boundary_ && lastStart >= boundary_) records_.resize(boundary_ - kHeaderSize, 0);
        const bool below = NextOffset() < boundary_;
        for (size_t i = sorted.size(); i-- > 0;) {
            offsets[sorted[i]] = NextOffset();
            AppendWordTail(sorted[i], from[i], below, i == 0);
        }
    }
    std::vector<uint32_t> entries;
    for (const std::string &word : words) {
        auto it = wordEntries_.find(word);
        if (it == wordEntries_.end()) {
            it = wordEntries_.emplace(word, AddIndexEntry(offsets.at(word))).first;
        }
        entries.push_back(it->second);
    }
    return entries;
}

uint32_t DictionaryWriter::AddChain(const std::vector<Record> &records) {
    const uint32_t offset = NextOffset();
    for (const Record &record : records) AppendRecord(record, offset < boundary_);
    return offset;
}

uint32_t DictionaryWriter::AddRawBytes(std::string_view bytes) {
    const uint32_t offset = NextOffset();
    records_.insert(records_.end(), bytes.begin(), bytes.end());
    return offset;
}

uint32_t DictionaryWriter::RecordOffset(uint32_t entry) const { return entryOffset_.at(entry); }

uint32_t DictionaryWriter::AddIndexEntry(uint32_t value) {
    index_.push_back(value);
    entryOffset_.push_back(value & 0x7fffffffu);
    return static_cast<uint32_t>(index_.size() - 1);
}

void DictionaryWriter::PadIndexTo(uint32_t count) {
    const uint32_t value = entryOffset_.empty() ? kHeaderSize : entryOffset_.front();
    index_.reserve(count);
    while (index_.size() < count) AddIndexEntry(value);
}

uint32_t DictionaryWriter::EntryCount() const { return static_cast<uint32_t>(index_.size()); }

uint32_t DictionaryWriter::EntryRow() const {
    if (index_.size() <= 66048) return 0;
    if (index_.size() <= 132096) return 2;
    return 4;
}

WordRef DictionaryWriter::RefFor(uint32_t entry) const {
    const uint32_t row = EntryRow();
    const uint32_t shortCount = 512u << (row / 2);
    if (entry < shortCount) return WordRef{row, entry};
    const uint32_t payload = entry - shortCount;
    if (payload >= (1u << (16 + row / 2))) throw std::out_of_range("entry beyond the long codes");
    return WordRef{row + 1, payload};
}

WordRef DictionaryWriter::DirectRef(uint32_t entry) const { return WordRef{7, RecordOffset(entry)}; }

void DictionaryWriter::AddAlias(uint32_t objectCode, uint32_t level, uint32_t tagNumber, std::string_view word,
                                uint32_t flags, std::string_view form) {
    char head[40];
    std::snprintf(head, sizeof head, "%02u%02u%02u", objectCode, level, tagNumber);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", flags);
    std::string text = std::string(head) + std::string(word) + '\x05' + hex + std::string(form);
    if (text.size() > kMaxAliasText) throw std::length_error("alias text longer than 249 bytes");
    aliases_.push_back(std::move(text));
}

void DictionaryWriter::SetAliasNodeSize(uint32_t records) {
    if (records < 2) throw std::invalid_argument("alias nodes hold at least two records");
    aliasNodeSize_ = records;
}

void DictionaryWriter::SetAliasFormatWord(uint32_t value) { aliasFormat_ = value; }

std::vector<uint8_t> DictionaryWriter::BuildAliasArea() const {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(aliases_.size());
    for (const std::string &text : aliases_) keyed.emplace_back(CollationKey(text), text);
    std::sort(keyed.begin(), keyed.end());
    keyed.erase(std::unique(keyed.begin(), keyed.end()), keyed.end());

    std::vector<AliasNode> nodes;
    BuildNode(nodes, 0, static_cast<uint32_t>(keyed.size()), aliasNodeSize_, 0);

    // Breadth-first placement: a node's size depends on its records only.
    std::vector<int32_t> order;
    std::deque<int32_t> queue{0};
    while (!queue.empty()) {
        const int32_t id = queue.front();
        queue.pop_front();
        order.push_back(id);
        for (int32_t child : nodes[id].children) {
            if (child >= 0) queue.push_back(child);
        }
    }
    // Per node, its records largest first with their prefixes.
    struct Stored {
        uint32_t text;
        int32_t child;
        uint32_t prefix;
    };
    std::vector<std::vector<Stored>> stored(nodes.size());
    std::vector<uint32_t> offset(nodes.size(), 0);
    uint32_t at = 0;
    uint32_t depth = 0;
    uint32_t largest = 0;
    for (int32_t id : order) {
        const AliasNode &node = nodes[id];
        std::vector<Stored> &records = stored[id];
        for (size_t j = node.texts.size(); j-- > 0;) records.push_back(Stored{node.texts[j], node.children[j], 0});
        offset[id] = at;
        for (size_t r = 0; r < records.size(); ++r) {
            const std::string &text = keyed[records[r].text].second;
            if (r + 1 < records.size()) {
                records[r].prefix = std::min(CommonPrefix(text, keyed[records[r + 1].text].second), kMaxPrefix);
            }
            at += (records[r].child >= 0 ? 6 : 2) + static_cast<uint32_t>(text.size()) - records[r].prefix;
        }
        depth = std::max(depth, node.level + 1);
        largest = std::max(largest, static_cast<uint32_t>(records.size()));
    }

    std::vector<uint8_t> area;
    AppendU32(area, aliasFormat_);
    AppendU32(area, 0);
    for (int32_t id : order) {
        const std::vector<Stored> &records = stored[id];
        for (size_t r = 0; r < records.size(); ++r) {
            const std::string &text = keyed[records[r].text].second;
            const bool child = records[r].child >= 0;
            const uint32_t length = (child ? 6 : 2) + static_cast<uint32_t>(text.size()) - records[r].prefix;
            area.push_back(static_cast<uint8_t>(length));
            area.push_back(static_cast<uint8_t>(records[r].prefix | (child ? 0x40 : 0) |
                                                (r + 1 == records.size() ? 0x80 : 0)));
            if (child) AppendU32(area, offset[records[r].child]);
            area.insert(area.end(), text.begin() + records[r].prefix, text.end());
        }
    }
    AppendU32(area, depth);
    AppendU32(area, largest);
    return area;
}

std::vector<uint8_t> DictionaryWriter::Build() const {
    std::vector<uint8_t> out = header_;
    const auto wordEnd = static_cast<uint32_t>(kHeaderSize + records_.size());
    const auto indexEnd = static_cast<uint32_t>(wordEnd + 4 * index_.size());
    const std::vector<uint8_t> area = aliases_.empty() ? std::vector<uint8_t>{} : BuildAliasArea();
    PutU32(out, kt::store::kTpxBlockSize, static_cast<uint32_t>(indexEnd + area.size()));
    PutU32(out, kt::store::kTpxBoundary, boundary_);
    PutU32(out, kt::store::kTpxWordEnd, wordEnd);
    PutU32(out, kt::store::kTpxIndexEnd, indexEnd);
    PutU32(out, kt::store::kTpxAliasStart, area.empty() ? 0 : indexEnd);
    for (const auto &[at, bytes] : headerOverrides_) std::copy(bytes.begin(), bytes.end(), out.begin() + at);
    out.reserve(indexEnd + area.size());
    out.insert(out.end(), records_.begin(), records_.end());
    for (uint32_t value : index_) AppendU32(out, value ^ kt::store::kWordIndexMixing);
    out.insert(out.end(), area.begin(), area.end());
    return out;
}

}  // namespace kt::test

namespace kt::test {

LoadedDictionary::LoadedDictionary(const std::vector<uint8_t> &block, Mode mode, uint64_t prefix) {
    std::string bytes(prefix, '\xA5');
    bytes.append(block.begin(), block.end());
    path_ = dir_.WriteFile("dictionary.tpx", bytes);
    fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    table_.qwBase = prefix;
    if (mode == Mode::kFile) {
        status_ = kt::store::SetupMutTable(&table_, fd_);
    } else {
        status_ = kt::store::LoadTpxImage(&table_, fd_, mode == Mode::kImageWhole ? 2 : 1);
    }
}

LoadedDictionary::~LoadedDictionary() {
    kt::store::FreeMutTableBlocks(&table_);
    if (fd_ >= 0) close(fd_);
}

}  // namespace kt::test
