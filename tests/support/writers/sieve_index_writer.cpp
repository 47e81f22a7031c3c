// Writes drill-down indexes behind dictionary blocks; the layout is in the
// header.
#include "support/writers/sieve_index_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <strings.h>

#include "support/writers/bit_writer.h"

namespace kt::test {
namespace {

// Collects a key tree, bitmaps, tables and an optional extension tree, and lays them out behind a
// dictionary block. Nodes and table entries are referred to by index until AppendTo turns them
// into byte offsets. AppendTo writes the key tree, link info, bitmap areas, tables, keys and
// extension in that order, records the positions in layout_ and patches the block's header last.
// Forward references are solved by sizing nodes with zero references first and writing them again
// with the real ones. Table entries must be added before the bitmaps over them, unless a bitmap
// brings its own end gap.
constexpr uint32_t kSieveMaxText = 159;
// The shared length lives in the low six bits of the flags byte, below 0x40 and 0x80, so 63 is the
// most it can hold.
constexpr uint32_t kSieveMaxShared = 63;
constexpr uint8_t kSieveFlagExtra = 0x40;
constexpr uint8_t kSieveFlagLast = 0x80;

void SieveAppendU32(std::vector<uint8_t> &out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void SievePutU32(std::vector<uint8_t> &out, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

void SievePutU16(std::vector<uint8_t> &out, uint32_t at, uint16_t value) {
    out.at(at) = static_cast<uint8_t>(value);
    out.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void SieveAppend(std::vector<uint8_t> &out, const std::vector<uint8_t> &bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The limit keeps bit 31 clear in the sizes and offsets passed through here.
uint32_t SieveU32Size(size_t size) {
    if (size > 0x7FFFFFFFu) throw std::invalid_argument("SieveIndexWriter: index too large");
    return static_cast<uint32_t>(size);
}

// The order of keys: SieveOrderKey first (a search gives up on a node at
// the first key whose order key is above the typed text's), then, among
// texts of one order key, their bytes ignoring case.
bool SieveKeyLess(const std::string &a, const std::string &b) {
    const std::string left = SieveOrderKey(a), right = SieveOrderKey(b);
    if (left != right) return left < right;
    // Reached only when the order keys are equal, as for "ST MARY" and "ST. MARY", which differ
    // only in characters the order key drops.
    return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Compares exact bytes, unlike the sort order, because a reader copies the shared characters from
// the neighbouring key: "Hill" and "HIGH" share 1, not 2.
uint32_t SieveSharedLength(const std::string &a, const std::string &b) {
    uint32_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n] && n < kSieveMaxShared) ++n;
    return n;
}

// One record: u8 length, u8 flags, the fields given, the text's own bytes.
void SieveAppendRecord(std::vector<uint8_t> &out, const std::string &text, uint32_t shared, uint8_t flags,
                       const std::vector<uint32_t> &fields) {
    if (text.size() > kSieveMaxText) throw std::invalid_argument("SieveIndexWriter: key longer than 159");
    // The length byte counts itself and the flags. HILL sharing 2 characters with HIGH and
    // carrying one field gives 2 + 4 + 2 = 8. With 159 characters and two fields it is 169, which
    // still fits a byte. shared must not exceed the text's size.
    const size_t length = 2 + 4 * fields.size() + (text.size() - shared);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(flags | shared));
    for (uint32_t field : fields) SieveAppendU32(out, field);
    out.insert(out.end(), text.begin() + shared, text.end());
}

// A value in the first scheme record whose range holds it.
void SievePutSchemeValue(BitWriter &bits, const std::vector<SieveSchemeRecord> &scheme, uint64_t value) {
    for (const SieveSchemeRecord &record : scheme) {
        if (value < record.base) continue;
        const uint64_t rest = value - record.base;
        // Shifting a 64-bit value by 64 is undefined, so the width is tested first. Where ranges
        // overlap, the order of the records decides: with 8 extra bits at base 0 ahead of 32 extra
        // bits at base 0, 28 takes the first and 300 the second.
        if (record.extraBits < 64 && (rest >> record.extraBits) != 0) continue;
        bits.Put(record.code, record.codeBits);
        bits.Put(rest, record.extraBits);
        return;
    }
    throw std::invalid_argument("SieveIndexWriter: no scheme record holds the value");
}

}  // namespace

// Maps each byte through a table built on the first call and drops those of class 0, such as
// blanks and punctuation: "St. Mary" gives "STMARY". Two texts with the same result count as equal
// until SieveKeyLess breaks the tie.
std::string SieveOrderKey(const std::string &text) {
    static const std::array<uint8_t, 256> kClasses = [] {
        std::array<uint8_t, 256> classes{};  // 0: not compared
        for (int c = '0'; c <= '9'; ++c) classes[c] = static_cast<uint8_t>(c);
        for (int c = 'A'; c <= 'Z'; ++c) classes[c] = classes[c + 32] = static_cast<uint8_t>(c);
        // Accented Windows-1252 letters and their base letters.
        const std::pair<const char *, char> accented[] = {
            {"\xC0\xC1\xC2\xC3\xC4\xC5\xE0\xE1\xE2\xE3\xE4\xE5", 'A'},
            {"\xC7\xE7", 'C'},
            {"\xC8\xC9\xCA\xCB\xE8\xE9\xEA\xEB", 'E'},
            {"\xCC\xCD\xCE\xCF\xEC\xED\xEE\xEF", 'I'},
            {"\xD1\xF1", 'N'},
            {"\xD2\xD3\xD4\xD5\xD6\xD8\xF2\xF3\xF4\xF5\xF6\xF8", 'O'},
            {"\xDF", 'S'},
            {"\xD9\xDA\xDB\xDC\xF9\xFA\xFB\xFC", 'U'},
            {"\xDD\xFD\xFF", 'Y'},
            // Letters of their own, in upper and lower case.
            {"\x8C\x9C", '\x8C'},
            {"\x9F", '\x9F'},
            {"\xC6\xE6", '\xC6'},
            {"\xD0\xF0", '\xD0'},
            {"\xDE\xFE", '\xDE'},
        };
        // Letters with a class of their own sort after Z, since std::string compares its
        // characters as unsigned bytes.
        for (const auto &[letters, base] : accented) {
            for (const char *p = letters; *p != 0; ++p) classes[static_cast<uint8_t>(*p)] = static_cast<uint8_t>(base);
        }
        return classes;
    }();
    std::string key;
    for (char c : text) {
        const uint8_t cls = kClasses[static_cast<uint8_t>(c)];
        if (cls != 0) key += static_cast<char>(cls);
    }
    return key;
}

// Tries lengths from minBytes upwards and writes the first that fits, high byte first. Each length
// starts counting where the shorter one ends, so 200 does not fit one byte and becomes 200 - 128 =
// 72 in two: 40 48. For the same reason minBytes cannot pad a small number; 5 with minBytes 2
// throws.
std::vector<uint8_t> SieveCompressedNumber(uint64_t value, uint32_t minBytes) {
    // first byte 1xxxxxxx, 01xxxxxx, 001xxxxx, 0001xxxx, 0000xxxx: 1 to 5 bytes
    static constexpr uint64_t kBase[5] = {0, 128, 16512, 2113664, 270549120};
    static constexpr uint64_t kTag[4] = {0x80, 0x4000, 0x200000, 0x10000000};
    for (uint32_t bytes = std::max<uint32_t>(minBytes, 1); bytes <= 5; ++bytes) {
        // Longer forms have higher bases still, so no later length could hold the value either.
        if (value < kBase[bytes - 1]) break;
        const uint64_t rest = value - kBase[bytes - 1];
        std::vector<uint8_t> out;
        if (bytes == 5) {
            // The five-byte form has a zero lead byte and 32 payload bits, which sets the upper
            // limit of 270549120 + 0xFFFFFFFF.
            if (rest > 0xFFFFFFFFu) break;
            out.push_back(0);
            for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(rest >> (8 * i)));
            return out;
        }
        const uint32_t payloadBits = 7 * bytes;
        if ((rest >> payloadBits) != 0) continue;
        const uint64_t coded = kTag[bytes - 1] | rest;
        for (int i = static_cast<int>(bytes) - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(coded >> (8 * i)));
        return out;
    }
    throw std::invalid_argument("SieveCompressedNumber: value does not fit");
}

// Takes (main, additional) references and stores the differences from the pair before, starting at
// 0. (28, 7) and (66, 20) become additional 7, main 28, then additional 13, main 38. The closing
// pair with both differences 0 ends the list. A reference lower than its predecessor throws, as a
// difference cannot be negative.
std::vector<SieveExtPair> SieveExtPairsFor(const std::vector<std::pair<uint32_t, uint32_t>> &mainToAdditional) {
    std::vector<SieveExtPair> pairs;
    uint32_t main = 0, additional = 0;
    for (const auto &[m, a] : mainToAdditional) {
        if (m < main || a < additional) throw std::invalid_argument("SieveExtPairsFor: references not ascending");
        pairs.push_back({a - additional, m - main, kSieveExtNoChild});
        main = m;
        additional = a;
    }
    pairs.push_back({0, 0, kSieveExtNoChild});
    return pairs;
}

// The returned index is what a parent record's child field must hold. Node 0 is the root, because
// AppendTo places nodes in index order and takes the first one's start as the root.
uint32_t SieveIndexWriter::AddNode(std::vector<SieveKeySpec> ascending) {
    nodes_.push_back(std::move(ascending));
    return static_cast<uint32_t>(nodes_.size() - 1);
}

// Builds the tree breadth first. A node's share of the sorted keys is cut into at most capacity
// parts; the first key of each part becomes a record and the rest go to its child. Seven keys with
// capacity 3 give records 0, 2 and 4 with children {1}, {3} and {5, 6}. A record's key thus sorts
// no later than those below it, which sort no later than the next record. The root made here is
// node 0 only if no node was added before.
void SieveIndexWriter::AddKeys(std::vector<SieveKeySpec> keys, uint16_t capacity) {
    if (capacity == 0) throw std::invalid_argument("SieveIndexWriter: node capacity 0");
    std::stable_sort(keys.begin(), keys.end(),
                     [](const SieveKeySpec &a, const SieveKeySpec &b) { return SieveKeyLess(a.text, b.text); });
    capacity_ = capacity;
    std::deque<std::pair<uint32_t, std::vector<SieveKeySpec>>> pending;
    // An empty key list still produces one node without records; parts is then 0 and the division
    // below is not reached.
    pending.emplace_back(AddNode({}), std::move(keys));
    while (!pending.empty()) {
        auto [node, share] = std::move(pending.front());
        pending.pop_front();
        const size_t parts = std::min<size_t>(capacity, share.size());
        // The records are gathered locally and stored by index afterwards, since AddNode may
        // reallocate nodes_ in the meantime.
        std::vector<SieveKeySpec> records;
        size_t from = 0;
        for (size_t part = 0; part < parts; ++part) {
            const size_t to = share.size() * (part + 1) / parts;
            SieveKeySpec record = share[from];
            // A child set by the caller is discarded; the tree's shape comes from the split alone.
            record.child = -1;
            if (to - from > 1) {
                record.child = static_cast<int>(AddNode({}));
                pending.emplace_back(record.child, std::vector<SieveKeySpec>(share.begin() + from + 1, share.begin() + to));
            }
            records.push_back(std::move(record));
            from = to;
        }
        nodes_[node] = std::move(records);
    }
}

// Returns the byte position inside this kind's area, the value a link refers to. The bitmap is
// encoded at once, with an end gap based on the current number of table entries, and that number
// is kept for AppendTo to check. SIZE_MAX marks a bitmap with its own end gap, which needs no
// check.
uint32_t SieveIndexWriter::AddBitmap(uint32_t kind, SieveBitmapSpec bitmap) {
    if (kind > kSievePoBox) throw std::invalid_argument("SieveIndexWriter: bitmap kind");
    const uint32_t position = bitmapBytes_[kind];
    bitmaps_[kind].push_back(EncodeBitmap(kind, bitmap));
    bitmapTableCounts_[kind].push_back(bitmap.endGap ? SIZE_MAX : entries_[kind].size());
    bitmapBytes_[kind] += SieveU32Size(bitmaps_[kind].back().size());
    return position;
}

uint32_t SieveIndexWriter::AddEntry(uint32_t kind, SieveEntrySpec entry) {
    if (kind > kSievePoBox) throw std::invalid_argument("SieveIndexWriter: table kind");
    entries_[kind].push_back(std::move(entry));
    return static_cast<uint32_t>(entries_[kind].size() - 1);
}

// Entries are stored as gaps between one-based numbers, starting from 1. {1, 3} over four table
// entries gives 1, 2 and an end gap of 1, which moves the running number from 4 to 5, one past the
// last entry: 81 82 81.
std::vector<uint8_t> SieveIndexWriter::EncodeBitmap(uint32_t kind, const SieveBitmapSpec &bitmap) const {
    std::vector<uint8_t> out;
    uint64_t running = 1;
    for (uint32_t entry : bitmap.entries) {
        if (entry + 1ull < running) throw std::invalid_argument("SieveIndexWriter: bitmap entries not ascending");
        SieveAppend(out, SieveCompressedNumber(entry + 1ull - running));
        running = entry + 1ull;
    }
    const uint64_t count = entries_[kind].size();
    // The min keeps the subtraction from wrapping below zero when an entry lies beyond the table.
    SieveAppend(out, SieveCompressedNumber(bitmap.endGap ? *bitmap.endGap : count + 1 - std::min(running, count + 1)));
    out.push_back(bitmap.markByte);
    // Only mark byte 2 is followed by a list. Its positions index bitmap.entries, not the table:
    // marking entry 3 of {1, 3} means position 1.
    if (bitmap.markByte == 2) {
        uint64_t position = 0;
        for (uint32_t marked : bitmap.markedPositions) {
            // position also starts at 0, so the second condition must let a first marked position
            // of 0 pass.
            if (marked < position || (marked == position && position != 0))
                throw std::invalid_argument("SieveIndexWriter: marked positions not ascending");
            SieveAppend(out, SieveCompressedNumber(marked - position));
            position = marked;
        }
        const uint64_t length = bitmap.entries.size();
        SieveAppend(out, SieveCompressedNumber(bitmap.markEndGap ? *bitmap.markEndGap
                                                                 : length - std::min(position, length)));
    }
    return out;
}

// The PO box area changes the record's shape: with it a link has a third reference and its objects
// are bare positions; without it each object also has a count and, if that is not 0, an offset and
// a length. One link with one object of count 2 takes 1 + 8 + 1 + 4 + 1 + 8 = 23 bytes.
std::vector<uint8_t> SieveIndexWriter::EncodeLinkInfo(const SieveKeySpec &key) const {
    std::vector<uint8_t> out = SieveCompressedNumber(key.links.size());
    for (const SieveLinkSpec &link : key.links) {
        SieveAppendU32(out, link.street);
        SieveAppendU32(out, link.org);
        if (poBoxArea_) SieveAppendU32(out, link.poBox);
        SieveAppend(out, SieveCompressedNumber(link.refs.size()));
        for (const SieveObjectRefSpec &ref : link.refs) {
            SieveAppendU32(out, ref.position);
            if (poBoxArea_) continue;
            SieveAppend(out, SieveCompressedNumber(ref.count));
            if (ref.count == 0) continue;
            SieveAppendU32(out, ref.offset);
            SieveAppendU32(out, ref.length);
        }
    }
    return out;
}

// Writes both scheme tables, main first, and then the nodes. extension_ must be set. The root
// stored in layout_ counts from the block's start, but child offsets inside nodes count from the
// start of this area.
std::vector<uint8_t> SieveIndexWriter::EncodeExtension(uint32_t areaOffset) {
    const SieveExtensionSpec &ext = *extension_;
    std::vector<uint8_t> out;
    for (const auto *scheme : {&ext.mainScheme, &ext.additionalScheme}) {
        SieveAppendU32(out, SieveU32Size(scheme->size()));
        for (const SieveSchemeRecord &record : *scheme) {
            out.push_back(record.codeBits);
            SieveAppendU32(out, record.code);
            SieveAppendU32(out, record.extraBits);
            SieveAppendU32(out, record.base);
        }
    }
    layout_.extensionRoot = areaOffset + SieveU32Size(out.size());
    // Node sizes do not depend on child offsets (always 32 bits), so a first
    // pass with zero offsets places every node.
    auto encodeNode = [&](const std::vector<SieveExtPair> &pairs, const std::vector<uint32_t> &starts) {
        BitWriter bits;
        for (const SieveExtPair &pair : pairs) {
            SievePutSchemeValue(bits, ext.additionalScheme, pair.additionalDelta);
            if (pair.child == kSieveExtNoChild) {
                SievePutSchemeValue(bits, ext.mainScheme, pair.mainDelta);
                continue;
            }
            // Bit 31 of the main difference tells that a 32-bit child offset follows, so the main
            // scheme needs a record reaching that far; otherwise SievePutSchemeValue throws.
            SievePutSchemeValue(bits, ext.mainScheme, pair.mainDelta | 0x80000000ull);
            if (pair.child == kSieveExtChildNone) {
                bits.Put(kSieveNone, 32);
            } else {
                bits.Put(starts.empty() ? 0 : starts.at(static_cast<size_t>(pair.child)), 32);
            }
        }
        std::vector<uint8_t> bytes = bits.Bytes();
        // With a fixed node size, shorter nodes are filled with zeros and longer ones are refused.
        if (ext.nodeSize != 0) {
            if (bytes.size() > ext.nodeSize) throw std::invalid_argument("SieveIndexWriter: extension node too large");
            bytes.resize(ext.nodeSize, 0);
        }
        return bytes;
    };
    std::vector<uint32_t> starts;
    uint32_t at = SieveU32Size(out.size());
    for (const auto &node : ext.nodes) {
        starts.push_back(at);
        at += SieveU32Size(encodeNode(node, {}).size());
    }
    for (const auto &node : ext.nodes) SieveAppend(out, encodeNode(node, starts));
    return out;
}

std::vector<uint8_t> SieveIndexWriter::AppendTo(const DictionaryWriter &dictionary) {
    // An end gap was computed from the table size when its bitmap was added; entries added later
    // would leave it short of the table's end.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        for (size_t count : bitmapTableCounts_[kind]) {
            if (count != SIZE_MAX && count != entries_[kind].size())
                throw std::invalid_argument("SieveIndexWriter: table entries added after a bitmap over them");
        }
    }
    std::vector<uint8_t> out = dictionary.Build();
    // The header fields patched at the end reach up to byte 61 and must already exist in the
    // block.
    if (out.size() < 256) throw std::invalid_argument("SieveIndexWriter: dictionary block without header");
    layout_ = Layout{};
    layout_.root = SieveU32Size(out.size());
    // The base is read from the dictionary's own header. The last byte is widened before the shift
    // so that a set top bit does not land in the sign of an int.
    layout_.linkBase = static_cast<uint32_t>(out[16] | out[17] << 8 | out[18] << 16 | static_cast<uint32_t>(out[19]) << 24);

    // Key tree: node sizes do not depend on the references (always 4 bytes),
    // so nodes are placed first and written once the link info is placed.
    auto nodeBytes = [&](const std::vector<SieveKeySpec> &ascending, const std::vector<uint32_t> &refs,
                         const std::vector<uint32_t> &nodeStarts) {
        std::vector<uint8_t> bytes;
        // Records run from the highest key to the lowest, each sharing characters with the next
        // lower key, which follows it in the bytes. For HIGH, HILL and KING this writes KING
        // whole, HILL as "LL" with 2 shared, and HIGH whole with the last flag. Keys must be
        // ascending in the node.
        for (size_t i = ascending.size(); i-- > 0;) {
            const SieveKeySpec &key = ascending[i];
            const uint32_t shared = i > 0 ? SieveSharedLength(key.text, ascending[i - 1].text) : 0;
            uint8_t flags = i == 0 ? kSieveFlagLast : 0;
            std::vector<uint32_t> fields{refs.empty() ? 0 : refs[i]};
            if (key.child >= 0) {
                flags |= kSieveFlagExtra;
                // Child references count from the root node, not from the block's start.
                fields.push_back(nodeStarts.empty() ? 0 : nodeStarts.at(static_cast<size_t>(key.child)) - layout_.root);
            }
            SieveAppendRecord(bytes, key.text, shared, flags, fields);
        }
        return bytes;
    };
    uint32_t at = layout_.root;
    uint16_t widest = 0;
    for (const auto &node : nodes_) {
        layout_.nodeOffsets.push_back(at);
        at += SieveU32Size(nodeBytes(node, {}, {}).size());
        widest = std::max<uint16_t>(widest, static_cast<uint16_t>(node.size()));
    }

    // Link info, keys in ascending order across the tree.
    layout_.linkInfo = at;
    // References are unsigned distances from linkBase, so a base beyond the link info would wrap.
    // With base 256 and link info at 284, the first reference is 28.
    if (layout_.linkInfo < layout_.linkBase) throw std::invalid_argument("SieveIndexWriter: header 16 past the tree");
    std::vector<std::pair<uint32_t, uint32_t>> order;  // node, record
    for (uint32_t n = 0; n < nodes_.size(); ++n) {
        for (uint32_t r = 0; r < nodes_[n].size(); ++r) order.emplace_back(n, r);
    }
    // Node order is not key order once there are children, so the records are sorted across the
    // whole tree. Equal keys stay in node order.
    std::stable_sort(order.begin(), order.end(), [&](const auto &a, const auto &b) {
        return SieveKeyLess(nodes_[a.first][a.second].text, nodes_[b.first][b.second].text);
    });
    std::vector<std::vector<uint32_t>> refs(nodes_.size());
    for (uint32_t n = 0; n < nodes_.size(); ++n) refs[n].resize(nodes_[n].size());
    std::vector<uint8_t> linkInfo;
    for (const auto &[n, r] : order) {
        refs[n][r] = layout_.linkInfo + SieveU32Size(linkInfo.size()) - layout_.linkBase;
        // For keys with the same text, the map keeps the reference of the last one.
        layout_.linkRefs[nodes_[n][r].text] = refs[n][r];
        SieveAppend(linkInfo, EncodeLinkInfo(nodes_[n][r]));
    }
    // The second pass yields the same sizes as the first, so the offsets already handed out stay
    // valid.
    for (uint32_t n = 0; n < nodes_.size(); ++n) SieveAppend(out, nodeBytes(nodes_[n], refs[n], layout_.nodeOffsets));
    SieveAppend(out, linkInfo);

    // Bitmap areas, tables, keys.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        layout_.bitmapAreas[kind] = SieveU32Size(out.size());
        if (kind == kSievePoBox && !poBoxArea_) {
            if (!bitmaps_[kind].empty()) throw std::invalid_argument("SieveIndexWriter: PO box bitmap without area");
            // Offset 0 stands for a missing area; an area that is enabled but empty still gets its
            // position.
            layout_.bitmapAreas[kind] = 0;
        }
        for (const auto &bitmap : bitmaps_[kind]) SieveAppend(out, bitmap);
    }
    layout_.tables = SieveU32Size(out.size());
    // A table entry is two 32-bit values, key offset and position. The total size gives the start
    // of the keys before either part is written: tables at 355 with five entries put the keys at
    // 395.
    const size_t tableBytes = 8 * (entries_[0].size() + entries_[1].size() + entries_[2].size());
    layout_.keys = SieveU32Size(out.size() + tableBytes);
    std::vector<uint8_t> keys;
    std::vector<uint8_t> tables;
    const size_t runLimit = std::max<size_t>(capacity_ ? *capacity_ : widest, 1);
    for (uint32_t kind = 0; kind < 3; ++kind) {
        const auto &entries = entries_[kind];
        auto hasKey = [&](size_t i) { return entries[i].key.has_value() && !entries[i].mainKeyOffset; };
        std::vector<uint32_t> &keyOffsets = layout_.entryKeyOffsets[kind];
        keyOffsets.assign(entries.size(), kSieveNone);
        for (size_t first = 0; first < entries.size();) {
            // The key's text lies elsewhere, so only its marked offset goes into the table. An
            // entry with neither an offset nor a text keeps kSieveNone.
            if (entries[first].mainKeyOffset) keyOffsets[first] = *entries[first].mainKeyOffset | kSieveDirectMark;
            if (!hasKey(first)) {
                ++first;
                continue;
            }
            // A run: following keyed entries sharing characters with the one
            // before, at most F of them (a reader completes a key in a buffer
            // of F records).
            size_t last = first;
            while (last + 1 < entries.size() && last + 1 - first < runLimit && hasKey(last + 1) &&
                   SieveSharedLength(*entries[last + 1].key, *entries[last].key) > 0) {
                ++last;
            }
            // A run is written backwards, as in a key node, so that the key whose characters are
            // shared follows. BANK ST and BRIDGE ST are stored as "RIDGE ST" with 1 shared, then
            // "BANK ST"; the table itself keeps the entries' order.
            for (size_t i = last + 1; i-- > first;) {
                const std::string &text = *entries[i].key;
                const uint32_t shared = i > first ? SieveSharedLength(text, *entries[i - 1].key) : 0;
                std::vector<uint32_t> fields;
                if (entries[i].extra) fields.push_back(*entries[i].extra);
                keyOffsets[i] = layout_.keys + SieveU32Size(keys.size());
                SieveAppendRecord(keys, text, shared, entries[i].extra ? kSieveFlagExtra : 0, fields);
            }
            first = last + 1;
        }
        for (size_t i = 0; i < entries.size(); ++i) {
            SieveAppendU32(tables, keyOffsets[i]);
            SieveAppendU32(tables, entries[i].position);
        }
    }
    SieveAppend(out, tables);
    SieveAppend(out, keys);

    if (extension_) {
        layout_.schemeArea = SieveU32Size(out.size());
        SieveAppend(out, EncodeExtension(layout_.schemeArea));
    }
    layout_.end = SieveU32Size(out.size());

    uint16_t depth = 0;
    if (!nodes_.empty()) {
        // Levels below the root, by a walk over the child links.
        std::vector<uint16_t> level(nodes_.size(), 0);
        // The root counts as level 1. One pass is enough because it relies on parents having lower
        // indexes than their children, which is how AddKeys numbers them.
        level[0] = 1;
        for (uint32_t n = 0; n < nodes_.size(); ++n) {
            for (const SieveKeySpec &key : nodes_[n]) {
                if (key.child >= 0) level.at(static_cast<size_t>(key.child)) = static_cast<uint16_t>(level[n] + 1);
            }
        }
        depth = *std::max_element(level.begin(), level.end());
    }
    // The header is patched last because the offsets are known only now. A set capacity_ or depth_
    // takes precedence over the widest node and the depth measured above.
    SievePutU32(out, 20, layout_.bitmapAreas[0]);
    SievePutU32(out, 24, layout_.bitmapAreas[1]);
    SievePutU32(out, 28, layout_.bitmapAreas[2]);
    SievePutU32(out, 32, layout_.tables);
    SievePutU16(out, 36, capacity_ ? *capacity_ : widest);
    SievePutU16(out, 38, depth_ ? *depth_ : depth);
    SievePutU32(out, 42, SieveU32Size(entries_[0].size()));
    SievePutU32(out, 46, SieveU32Size(entries_[1].size()));
    SievePutU32(out, 50, SieveU32Size(entries_[2].size()));
    SievePutU32(out, 58, layout_.schemeArea);
    return out;
}

}  // namespace kt::test
