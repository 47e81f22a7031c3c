// The dictionary index writer of the tests (see mvs_index_writer.h).
#include "support/writers/mvs_index_writer.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>

#include "kernel/strings/kt_bytes.h"
#include "support/writers/bit_writer.h"
#include "support/writers/datafile_writer.h"

namespace kt::test {

// Sets map[first..last] to consecutive bytes from `to`: with 'a', 'c', 'A', the entry of 'b'
// becomes 'B'. The counter is wider than a byte so that a range ending at 0xFF still ends; when
// first is above last nothing is written.
void MvsMapRange(MvsMap &map, uint8_t first, uint8_t last, uint8_t to) {
    for (uint32_t b = first; b <= last; ++b) map[b] = static_cast<uint8_t>(to + (b - first));
}

// The alphabet is the set of bytes that map to themselves, in ascending order. A byte's place in
// this list, not its code, is what the trie nodes store, so changing a map renumbers the
// characters of the whole trie.
std::vector<uint8_t> MvsAlphabet(const MvsMap &map) {
    std::vector<uint8_t> alphabet;
    for (uint32_t j = 0; j < map.size(); ++j) {
        if (map[j] == j) alphabet.push_back(static_cast<uint8_t>(j));
    }
    return alphabet;
}

// Least number of bits that can tell alphabetSize indexes apart: 4 gives 2, 5 gives 3. An alphabet
// of 0 or 1 bytes gives 0, and characters then take no room in a node.
uint32_t MvsBitWidth(size_t alphabetSize) {
    uint32_t bits = 0;
    while ((size_t{1} << bits) < alphabetSize) ++bits;
    return bits;
}

std::vector<uint8_t> MvsU32(uint32_t value) {
    std::vector<uint8_t> bytes;
    ByteWriter(bytes).PutU32(value);
    return bytes;
}

// Writes a number whose length is told by the highest set bit of its first byte. 300 is 0x012C and
// needs two bytes: 0x01 0x2C with marker 0x40 gives 0x41 0x2C. With minBytes 3 the same value
// becomes 0x20 0x01 0x2C.
std::vector<uint8_t> MvsPackedNumber(uint32_t value, uint32_t minBytes) {
    if (value > 0x7FFFFFFFu) throw std::invalid_argument("MvsPackedNumber: value above 0x7FFFFFFF");
    uint32_t length = value < 0x80u ? 1 : value < 0x4000u ? 2 : value < 0x200000u ? 3 : value < 0x10000000u ? 4 : 5;
    // minBytes can only lengthen the number, never cut it, and a request above 5 counts as 5.
    length = std::max(length, std::min(minBytes, 5u));
    std::vector<uint8_t> bytes;
    // The five-byte form has a zero first byte: with no marker bit in it, it can't be taken for a
    // shorter form.
    if (length == 5) {
        bytes = {0x00, static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
        return bytes;
    }
    // Lengths 1 to 4: the marker bit 0x80 >> (length - 1), then the value
    // big-endian in the remaining bits.
    const uint8_t marker = static_cast<uint8_t>(0x80u >> (length - 1));
    for (uint32_t i = 0; i < length; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * (length - 1 - i))));
    // The length chosen above leaves the marker bit and the bits over it clear in the value, so
    // the OR can't change the number.
    bytes[0] |= marker;
    return bytes;
}

namespace {

// A plain character trie of the words, children by alphabet index.
struct MvsCharNode {
    // The map's order matters: a branch lists its characters and children by ascending alphabet
    // index because Encode walks this map.
    std::map<uint32_t, std::unique_ptr<MvsCharNode>> children;
    const MvsWord *word = nullptr;  // the word ending here, or null
};

// One stored node, in breadth-first order.
struct MvsEncNode {
    const MvsWord *word = nullptr;       // word-end payload (head bit 7)
    // For a leaf or a chain this value itself goes into the low bits of the head byte; a branch
    // writes its number of characters there instead.
    uint32_t kind = 0;                   // 0 leaf, 1 chain, 2 branch
    // A branch has one character per child, in the order of `children`; a chain has the run of
    // characters that leads to its single child or to chainWord.
    std::vector<uint32_t> characters;    // alphabet indexes
    // Set only when the chain ends at a word that nothing continues. Such a chain has no child,
    // and the word gets no node of its own.
    const MvsWord *chainWord = nullptr;  // chain ending in a word
    std::vector<size_t> children;        // indexes into the node list
    uint32_t depth = 0;
    // Runs parallel to `children`. Measure settles these lengths, and Bytes must write each number
    // in exactly this many bytes.
    std::vector<uint32_t> numberBytes;   // length of each child number
};

using MvsPayloadOf = std::function<std::vector<uint8_t>(const MvsWord &)>;

// A trie encoded into nodes; the bytes do not depend on where the trie
// lies (child numbers are relative), only the payload values do.
class MvsEncodedTrie {
public:
    // Builds a temporary character trie, flattens it with Encode, then fixes all node sizes with
    // Measure. The spec is kept by reference and the nodes point at its words, so the spec must
    // outlive this object and its word list must not change.
    MvsEncodedTrie(const MvsTrieSpec &spec, const MvsMap &map, uint32_t payloadLength)
        : spec_(spec), payloadLength_(payloadLength) {
        // Raw levels stand in for the whole trie: no nodes are made, and LevelSizes and Bytes take
        // the given bytes instead.
        if (!spec.rawLevels.empty()) return;
        const std::vector<uint8_t> alphabet = MvsAlphabet(map);
        bits_ = MvsBitWidth(alphabet.size());
        if (spec.words.empty()) return;
        // A chain stores its length minus one in seven bits beside the continuation flag, hence at
        // most 128 characters.
        if (spec.maxChain < 1 || spec.maxChain > 128) throw std::invalid_argument("MvsTrieSpec: maxChain not 1..128");
        MvsCharNode root;
        for (const MvsWord &word : spec.words) {
            MvsCharNode *node = &root;
            for (char c : word.text) {
                // Words are not passed through the map. They must already consist of mapped bytes,
                // so a text with 'a' is refused when the map turns 'a' into 'A'.
                const auto found = std::find(alphabet.begin(), alphabet.end(), static_cast<uint8_t>(c));
                if (found == alphabet.end()) throw std::invalid_argument("MvsWord: character outside the alphabet");
                const uint32_t index = static_cast<uint32_t>(found - alphabet.begin());
                std::unique_ptr<MvsCharNode> &child = node->children[index];
                if (!child) child = std::make_unique<MvsCharNode>();
                node = child.get();
            }
            // An empty text marks the root itself. Of two words with the same text the later one
            // takes the node.
            node->word = &word;
        }
        Encode(root);
        Measure();
    }

    size_t NodeCount() const { return spec_.rawLevels.empty() ? nodes_.size() : 0; }
    // The override changes only the number reported in the header; the nodes and their positions
    // stay as they are.
    uint32_t WrittenNodeCount() const {
        return spec_.nodeCount ? *spec_.nodeCount : static_cast<uint32_t>(NodeCount());
    }
    uint32_t LargestNode() const {
        uint32_t largest = 0;
        for (uint32_t size : sizes_) largest = std::max(largest, size);
        return largest;
    }
    uint16_t WrittenNodeSize() const { return spec_.nodeSize ? *spec_.nodeSize : static_cast<uint16_t>(LargestNode()); }
    // Sums the node sizes by depth. Since nodes_ is in level order, each level is one unbroken run
    // of bytes and the sizes follow one another from the trie's start.
    std::vector<uint32_t> LevelSizes() const {
        if (!spec_.rawLevels.empty()) {
            std::vector<uint32_t> sizes;
            for (const auto &level : spec_.rawLevels) sizes.push_back(static_cast<uint32_t>(level.size()));
            return sizes;
        }
        std::vector<uint32_t> sizes;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].depth >= sizes.size()) sizes.resize(nodes_[i].depth + 1, 0);
            sizes[nodes_[i].depth] += sizes_[i];
        }
        return sizes;
    }
    uint32_t Size() const {
        uint32_t total = 0;
        for (uint32_t size : LevelSizes()) total += size;
        return total;
    }

    // Only the positions depend on `start`; counts and sizes are the same for any start. Build
    // relies on this when it calls Layout(0) first, just to learn the number of levels.
    MvsTrieLayout Layout(uint32_t start) const {
        MvsTrieLayout layout;
        layout.start = start;
        layout.end = start + Size();
        layout.nodeCount = WrittenNodeCount();
        layout.nodeSize = WrittenNodeSize();
        layout.levelSizes = LevelSizes();
        uint32_t position = start;
        for (size_t i = 0; i < NodeCount(); ++i) {
            layout.nodePositions.push_back(position);
            position += sizes_[i];
        }
        return layout;
    }

    // Writes the nodes in list order, each as head byte, own payload, chain length byte, packed
    // characters, chain word payload and child numbers. FixedSize and Measure count the same
    // parts, so a change to the node format must be made in all three.
    std::vector<uint8_t> Bytes(const MvsPayloadOf &payloadOf) const {
        std::vector<uint8_t> bytes;
        if (!spec_.rawLevels.empty()) {
            for (const auto &level : spec_.rawLevels) bytes.insert(bytes.end(), level.begin(), level.end());
            return bytes;
        }
        const std::vector<uint32_t> offsets = Offsets();
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const MvsEncNode &node = nodes_[i];
            // A branch has 2 to 127 children, so its count can't be mistaken for leaf 0 or chain
            // 1, and bit 7 stays free for the word-end flag.
            const uint32_t n = node.kind == 2 ? static_cast<uint32_t>(node.characters.size()) : node.kind;
            bytes.push_back(static_cast<uint8_t>((node.word != nullptr ? 0x80u : 0u) | n));
            if (node.word != nullptr) Append(bytes, Payload(*node.word, payloadOf));
            if (node.kind == 1) {
                // The high bit tells that a child number follows the characters. A chain of three
                // characters gives 0x82 if it goes on to a child and 0x02 if it ends in chainWord.
                const uint32_t continues = node.children.empty() ? 0u : 0x80u;
                bytes.push_back(static_cast<uint8_t>(continues | (node.characters.size() - 1)));
            }
            // Each node gets a bit writer of its own, so its characters start on a byte boundary,
            // and the last byte is counted whole in FixedSize.
            BitWriter characters;
            for (uint32_t c : node.characters) characters.Put(c, bits_);
            Append(bytes, characters.Bytes());
            if (node.chainWord != nullptr) Append(bytes, Payload(*node.chainWord, payloadOf));
            // The first child number counts from the end of this node, each later one from the
            // start of the child before. For a node ending at 6 with children at 6 and 10 the
            // numbers are 0 and 4. Level order keeps the differences from going negative.
            uint32_t from = offsets[i] + sizes_[i];
            for (size_t k = 0; k < node.children.size(); ++k) {
                const uint32_t to = offsets[node.children[k]];
                Append(bytes, MvsPackedNumber(to - from, node.numberBytes[k]));
                from = to;
            }
            // The header's positions and level sizes were computed from sizes_, so a node of
            // another length would shift everything behind it.
            if (bytes.size() != offsets[i] + sizes_[i]) throw std::logic_error("MvsEncodedTrie: node size mismatch");
        }
        return bytes;
    }

private:
    static void Append(std::vector<uint8_t> &bytes, const std::vector<uint8_t> &more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
    }

    // Pads short payloads with zeros, since FixedSize counts payloadLength_ bytes for each payload
    // whatever the word holds.
    std::vector<uint8_t> Payload(const MvsWord &word, const MvsPayloadOf &payloadOf) const {
        std::vector<uint8_t> payload = payloadOf(word);
        if (payload.size() > payloadLength_) throw std::invalid_argument("MvsWord: payload longer than the payload length");
        payload.resize(payloadLength_, 0);
        return payload;
    }

    // Breadth first from the root: node i's children get the next free
    // indexes, so the list is in level order.
    void Encode(const MvsCharNode &root) {
        // Serves as a queue that is never popped: entry i yields node i. Entries are read by index
        // because adding children may reallocate the vector.
        std::vector<std::pair<const MvsCharNode *, uint32_t>> pending{{&root, 0}};
        for (size_t i = 0; i < pending.size(); ++i) {
            const MvsCharNode *x = pending[i].first;
            MvsEncNode node;
            node.word = x->word;
            node.depth = pending[i].second;
            auto addChild = [&](const MvsCharNode *child) {
                // The size before the append is the index the child will have in nodes_, as the
                // two lists run in the same order.
                node.children.push_back(pending.size());
                pending.emplace_back(child, node.depth + 1);
            };
            if (x->children.size() >= 2) {
                if (x->children.size() > 127) throw std::invalid_argument("MvsTrieSpec: branch of more than 127 children");
                node.kind = 2;
                for (const auto &[index, child] : x->children) {
                    node.characters.push_back(index);
                    addChild(child.get());
                }
            } else if (x->children.size() == 1) {
                // A chain runs on while its nodes have one child and no word
                // end, up to maxChain characters.
                node.kind = 1;
                // The first step needs no test, since x has exactly one child; a word ending at x
                // itself is already in node.word. The loop stops after a step that reaches a word
                // end, a fork, a leaf or maxChain.
                const MvsCharNode *y = x;
                do {
                    const auto &only = *y->children.begin();
                    node.characters.push_back(only.first);
                    y = only.second.get();
                } while (node.characters.size() < spec_.maxChain && y->children.size() == 1 && y->word == nullptr);
                // A leaf is always a word end, so its payload moves into the chain. Otherwise y
                // needs its own node. With AB, ABC, AC and B, the node for AB holds its payload
                // and a chain of C that ends in ABC, and the whole trie takes five nodes.
                if (y->children.empty()) {
                    node.chainWord = y->word;
                } else {
                    addChild(y);
                }
            }
            nodes_.push_back(std::move(node));
        }
    }

    // Size of a node without its child numbers. Characters are rounded up to whole bytes: three
    // characters of 2 bits take one byte, so a chain of them with no word takes 3 bytes in all.
    uint32_t FixedSize(const MvsEncNode &node) const {
        uint32_t size = 1;
        if (node.word != nullptr) size += payloadLength_;
        if (node.kind == 1) size += 1;
        size += static_cast<uint32_t>((node.characters.size() * bits_ + 7) / 8);
        if (node.chainWord != nullptr) size += payloadLength_;
        return size;
    }

    // Offsets from the start of the trie, as running sums of sizes_; they hold only for the sizes
    // of the current Measure pass.
    std::vector<uint32_t> Offsets() const {
        std::vector<uint32_t> offsets(nodes_.size());
        uint32_t offset = 0;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            offsets[i] = offset;
            offset += sizes_[i];
        }
        return offsets;
    }

    // Child numbers grow with the nodes between, and the nodes grow with
    // their numbers: start every number at its least length and lengthen
    // until nothing changes (lengths only grow, so this ends).
    void Measure() {
        // Even a distance of 0 takes one byte. A larger minNumberBytes makes numbers longer than
        // they need to be.
        for (MvsEncNode &node : nodes_) node.numberBytes.assign(node.children.size(), std::max(1u, spec_.minNumberBytes));
        // One change can cause another: a distance of 127 fits one byte, but if a node in between
        // grows by a byte it becomes 128 and needs two. Each pass therefore recomputes all sizes
        // and offsets, and the last pass, which changes nothing, leaves sizes_ in step with
        // numberBytes.
        for (bool changed = true; changed;) {
            sizes_.clear();
            for (const MvsEncNode &node : nodes_) {
                uint32_t size = FixedSize(node);
                for (uint32_t length : node.numberBytes) size += length;
                sizes_.push_back(size);
            }
            const std::vector<uint32_t> offsets = Offsets();
            changed = false;
            for (size_t i = 0; i < nodes_.size(); ++i) {
                uint32_t from = offsets[i] + sizes_[i];
                for (size_t k = 0; k < nodes_[i].children.size(); ++k) {
                    const uint32_t to = offsets[nodes_[i].children[k]];
                    const uint32_t length = static_cast<uint32_t>(MvsPackedNumber(to - from).size());
                    // A number that would now fit fewer bytes keeps its length; Bytes hands that
                    // length to MvsPackedNumber as the minimum, which pads the number to it.
                    if (length > nodes_[i].numberBytes[k]) {
                        nodes_[i].numberBytes[k] = length;
                        changed = true;
                    }
                    from = to;
                }
            }
        }
    }

    const MvsTrieSpec &spec_;
    uint32_t payloadLength_ = 0;
    uint32_t bits_ = 0;
    std::vector<MvsEncNode> nodes_;
    std::vector<uint32_t> sizes_;
};

// Qualifier tries have a fixed payload length, unlike word tries, which take theirs from the
// dictionary and state it in the header.
constexpr uint32_t kMvsQualifierPayload = 4;

}  // namespace

uint32_t MvsIndexWriter::AddDictionary(MvsDictionarySpec dictionary) {
    dictionaries_.push_back(std::move(dictionary));
    return static_cast<uint32_t>(dictionaries_.size() - 1);
}

// Gives the index by which MvsWord and MvsPos refer to the record. Records may be added in any
// order of areas; Build groups them by area and keeps the order of adding within each.
int MvsIndexWriter::AddRecord(uint32_t area, std::vector<uint8_t> bytes) {
    if (area >= 12) throw std::invalid_argument("MvsIndexWriter: data area above 11");
    records_.emplace_back(area, std::move(bytes));
    return static_cast<int>(records_.size() - 1);
}

// Encodes the tries first, because their sizes decide where the data areas lie, then measures the
// header, places tries and records, writes the header again with the real positions, and only then
// fills in the payloads.
MvsIndexImage MvsIndexWriter::Build() const {
    std::vector<MvsEncodedTrie> qualifierTries;
    std::vector<MvsEncodedTrie> wordTries;
    qualifierTries.reserve(dictionaries_.size());
    wordTries.reserve(dictionaries_.size());
    for (const MvsDictionarySpec &d : dictionaries_) {
        // Both tries are built for every dictionary so that the lists share its index;
        // hasQualifiers decides later whether the qualifier trie is placed and written.
        qualifierTries.emplace_back(d.qualifierTrie, d.qualifierMap, kMvsQualifierPayload);
        wordTries.emplace_back(d.trie, d.map, d.payloadLength);
    }

    MvsIndexImage image;
    MvsIndexLayout &layout = image.layout;
    layout.dictionaries.resize(dictionaries_.size());

    // The header is written twice: its length does not depend on the
    // positions it holds, which are known once the first pass gave L.
    auto writeHeader = [&](std::vector<uint8_t> &bytes) {
        bytes.clear();
        ByteWriter out(bytes);
        out.PutU32(layout.headerLength);
        out.PutU8(static_cast<uint8_t>(dictionaries_.size()));
        for (size_t i = 0; i < dictionaries_.size(); ++i) {
            const MvsDictionarySpec &d = dictionaries_[i];
            MvsDictionaryLayout &dl = layout.dictionaries[i];
            // The header opens the image, so the writer's size at this point is also the field's
            // position in the image. Tests can use these positions to find and change single
            // fields.
            dl.info = out.Size();
            out.PutU32(d.flags);
            out.PutU8(static_cast<uint8_t>(d.objectCodes.size()));
            out.PutBytes(d.objectCodes.data(), d.objectCodes.size());
            out.PutU16(static_cast<uint16_t>(d.templates.size()));
            for (const std::string &text : d.templates) out.PutCString(text);
            dl.qualifierStartField = out.Size();
            // A start of 0 stands for no qualifier trie, and the length, counts, map and qualifier
            // list are then left out altogether.
            out.PutU32(d.hasQualifiers ? dl.qualifierTrie.start : 0);
            if (d.hasQualifiers) {
                dl.qualifierLengthField = out.Size();
                out.PutU32(dl.qualifierTrie.end - dl.qualifierTrie.start);
                dl.qualifierNodeCountField = out.Size();
                out.PutU32(dl.qualifierTrie.nodeCount);
                dl.qualifierNodeSizeField = out.Size();
                out.PutU16(static_cast<uint16_t>(dl.qualifierTrie.nodeSize));
                out.PutBytes(d.qualifierMap.data(), d.qualifierMap.size());
                out.PutU32(static_cast<uint32_t>(d.qualifiers.size()));
                for (const MvsQualifier &q : d.qualifiers) {
                    out.PutCString(q.standard);
                    out.PutCString(q.input);
                    out.PutU8(q.flags);
                }
            }
            dl.mapField = out.Size();
            out.PutBytes(d.map.data(), d.map.size());
            out.PutU16(static_cast<uint16_t>(d.preprocessing.size()));
            for (const MvsPreprocessingEntry &entry : d.preprocessing) {
                out.PutU32(entry.id);
                out.PutU32(static_cast<uint32_t>(entry.bytes.size()));
                out.PutBytes(entry.bytes.data(), entry.bytes.size());
            }
            dl.trieStartField = out.Size();
            out.PutU32(dl.trie.start);
            dl.levelCountField = out.Size();
            out.PutU16(static_cast<uint16_t>(dl.trie.levelSizes.size()));
            dl.levelSizesField = out.Size();
            for (uint32_t size : dl.trie.levelSizes) out.PutU32(size);
            dl.nodeSizeField = out.Size();
            out.PutU16(static_cast<uint16_t>(dl.trie.nodeSize));
            dl.payloadLengthField = out.Size();
            out.PutU16(d.payloadLength);
        }
        layout.dataBaseField = out.Size();
        out.PutU32(layout.dataBase);
        out.PutU32(reserved_);
        layout.largestRecordField = out.Size();
        uint32_t largest = 0;
        for (const auto &record : records_) largest = std::max(largest, static_cast<uint32_t>(record.second.size()));
        out.PutU32(largestOverride_ ? *largestOverride_ : largest);
        layout.sectionCountField = out.Size();
        out.PutU16(static_cast<uint16_t>(sections_.size()));
        // Turns a record reference into a position in the image. A negative record means the
        // offset is written as it is, which lets a test give any position.
        auto position = [&](const MvsPos &pos) -> uint32_t {
            if (pos.record < 0) return pos.offset;
            if (static_cast<size_t>(pos.record) >= layout.recordPositions.size()) {
                // First pass: record positions are not known yet.
                if (static_cast<size_t>(pos.record) >= records_.size()) throw std::invalid_argument("MvsPos: unknown record");
                // The placeholder has the same width as the real position, so the header's length
                // comes out right.
                return 0;
            }
            return layout.recordPositions[pos.record] + pos.offset;
        };
        for (const MvsSection &section : sections_) {
            out.PutU8(section.key);
            out.PutU16(static_cast<uint16_t>(section.blocks.size()));
            out.PutU32(position(section.record));
            out.PutU32(position(section.continuation));
            for (const MvsBlock &block : section.blocks) {
                out.PutU32(position(block.position));
                out.PutU32(block.firstValue);
                out.PutU32(block.valueCount);
            }
        }
        layout.areaEndsField = 0;
        layout.oltField = 0;
        // The area ends and the olt entries are written together or not at all; without them both
        // field positions stay 0.
        if (areaEnds_) {
            layout.areaEndsField = out.Size();
            for (uint32_t end : areaEndsOverride_ ? *areaEndsOverride_ : layout.areaEnds) out.PutU32(end);
            layout.oltField = out.Size();
            for (const MvsDictionarySpec &d : dictionaries_) {
                out.PutU32(static_cast<uint32_t>(d.olt.size()));
                for (const MvsOlt &olt : d.olt) {
                    out.PutU8(olt.object);
                    out.PutU8(olt.level);
                    out.PutU8(olt.item);
                }
            }
        }
    };

    // The level counts of the tries size the header: lay them out once
    // before the first pass.
    for (size_t i = 0; i < dictionaries_.size(); ++i) {
        layout.dictionaries[i].qualifierTrie = qualifierTries[i].Layout(0);
        layout.dictionaries[i].trie = wordTries[i].Layout(0);
    }
    std::vector<uint8_t> header;
    writeHeader(header);
    // From here on the header's length is fixed: nothing that changes the number or width of its
    // fields may be altered before the second pass.
    layout.headerLength = static_cast<uint32_t>(header.size());

    // Tries after the header, each dictionary's qualifier trie before its
    // word trie; then the data areas.
    uint32_t position = layout.headerLength;
    for (size_t i = 0; i < dictionaries_.size(); ++i) {
        MvsDictionaryLayout &dl = layout.dictionaries[i];
        if (dictionaries_[i].hasQualifiers) {
            dl.qualifierTrie = qualifierTries[i].Layout(position);
            position = dl.qualifierTrie.end;
        }
        dl.trie = wordTries[i].Layout(position);
        position = dl.trie.end;
    }
    layout.dataBase = position;
    // Runs on through all areas without a reset, so area ends count from dataBase, while
    // recordPositions are positions in the whole image.
    uint32_t areaOffset = 0;
    layout.recordPositions.assign(records_.size(), 0);
    for (uint32_t area = 0; area < 12; ++area) {
        for (size_t r = 0; r < records_.size(); ++r) {
            if (records_[r].first != area) continue;
            layout.recordPositions[r] = layout.dataBase + areaOffset;
            areaOffset += static_cast<uint32_t>(records_[r].second.size());
        }
        // An area without records gets the same end as the one before. With the golden writer's 24
        // bytes, all in area 3, the ends of areas 0 to 2 are 0 and those of areas 3 to 11 are 24.
        layout.areaEnds[area] = areaOffset;
    }
    writeHeader(header);

    // Must run after the records are placed. A word's record is stored relative to dataBase,
    // followed by the word's own payload bytes; with a negative record only those bytes remain.
    auto payloadOf = [&](const MvsWord &word) {
        std::vector<uint8_t> payload;
        if (word.record >= 0) {
            if (static_cast<size_t>(word.record) >= records_.size()) throw std::invalid_argument("MvsWord: unknown record");
            payload = MvsU32(layout.recordPositions[word.record] - layout.dataBase);
        }
        payload.insert(payload.end(), word.payload.begin(), word.payload.end());
        return payload;
    };
    std::vector<uint8_t> &bytes = image.bytes;
    // The parts must be appended in the order in which positions were given out above: header,
    // each dictionary's qualifier and word trie, then the records.
    bytes = header;
    for (size_t i = 0; i < dictionaries_.size(); ++i) {
        if (dictionaries_[i].hasQualifiers) {
            const std::vector<uint8_t> trie = qualifierTries[i].Bytes(payloadOf);
            bytes.insert(bytes.end(), trie.begin(), trie.end());
        }
        const std::vector<uint8_t> trie = wordTries[i].Bytes(payloadOf);
        bytes.insert(bytes.end(), trie.begin(), trie.end());
    }
    // Repeats the walk that set recordPositions, by area and then by order of adding; a different
    // order here would make the positions point at the wrong records.
    for (uint32_t area = 0; area < 12; ++area) {
        for (const auto &record : records_) {
            if (record.first == area) bytes.insert(bytes.end(), record.second.begin(), record.second.end());
        }
    }
    layout.size = bytes.size();
    return image;
}

// A small index with one dictionary and four words, each with a record in area 3. The records are
// 8, 6, 4 and 6 bytes long, so they start at 0, 8, 14 and 18 from dataBase, and the payload of AC
// begins with 14.
MvsIndexWriter MvsGoldenWriter() {
    MvsIndexWriter writer;
    const int ab = writer.AddRecord(3, {0x01, 0x58, 0x82, 0xE4, 0x94, 0x40, 0xC8, 0x85});
    const int abc = writer.AddRecord(3, {0x01, 0x99, 0x81, 0x41, 0xF4, 0x8D});
    const int ac = writer.AddRecord(3, {0x01, 0x18, 0x81, 0x87});
    const int b = writer.AddRecord(3, {0x01, 0x18, 0x81, 0x21, 0x01, 0x00});
    MvsDictionarySpec dictionary;
    dictionary.objectCodes = {3};
    // 'A' to 'C' map to themselves and so enter the alphabet; 'a' to 'c' only fold onto them,
    // which is why the words below are in capitals.
    MvsMapRange(dictionary.map, 'A', 'C', 'A');
    MvsMapRange(dictionary.map, 'a', 'c', 'A');
    MvsMapByte(dictionary.map, '-', ' ');
    dictionary.trie.words = {{"AB", ab, {}}, {"ABC", abc, {}}, {"AC", ac, {}}, {"B", b, {}}};
    dictionary.olt = {{3, 0, 0}};
    writer.AddDictionary(std::move(dictionary));
    return writer;
}

StatusCode MvsIndexWriter::Write(const std::string &path, std::string_view date) const {
    return WriteMvsIndexFile(path, Bytes(), date);
}

StatusCode WriteMvsIndexFile(const std::string &path, const std::vector<uint8_t> &bytes, std::string_view date) {
    // The view is given its length because the index holds zero bytes, at which a plain C string
    // would end.
    return WriteTailBlockFile(path, std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()),
                              "[Data]\nDate=" + std::string(date) + "\n");
}

}  // namespace kt::test
