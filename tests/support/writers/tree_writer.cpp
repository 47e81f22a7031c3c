// The tree file writer: object layout to a fixed point of offsets and header
// sizes, and the encoding of headers and contents through the prefix codes
// of bit_writer.h (spelt out as bit strings, not taken from the reader's
// tables, so that the reader is checked against an independent encoding).
#include "support/writers/tree_writer.h"

#include <stdexcept>
#include <string>

#include "kt_lld.h"
#include "support/writers/tag_stream_items.h"

namespace kt::test {
namespace {

// An index no node has: it ends the sibling chains and marks the root's missing parent.
constexpr uint32_t kNone = 0xffffffffu;
constexpr uint64_t kLastChild = tree_codes::kLastChild;
// Bound on the layout loop in Build(), which throws when the offsets are still changing after this
// many rounds.
constexpr int kMaxLayoutRounds = 64;

[[noreturn]] void Misuse(const std::string &what) { throw std::logic_error("TreeWriter: " + what); }

void PutWordRef(BitWriter &bits, const WordRef &ref) { tree_codes::Word(bits, ref.kind, ref.payload); }

}  // namespace

// What few objects carry, kept apart so that a tree of a million premises
// stays small.
struct TreeWriter::Extra {
    std::vector<StreamItem> descriptors;
    // Set apart from box and boxWord because their default values could also have been given on
    // purpose.
    bool hasPoBox = false;
    uint32_t box = 0;
    TreeWord boxWord;
    std::unique_ptr<RangeContents> range;
    bool rawContents = false;
    BitWriter contents;
    std::vector<uint8_t> ancillary;
};

// Nodes link to each other by index into nodes_: firstChild and nextSibling walk the children in
// the order they were added, and lastChild lets Child() append without walking the chain. The
// layout fields hold results only once Build() has run.
struct TreeWriter::NodeData {
    uint32_t code = 0;
    uint32_t parent = kNone;
    uint32_t firstChild = kNone;
    uint32_t lastChild = kNone;
    uint32_t nextSibling = kNone;
    uint32_t nextTag = 0;
    bool rawStream = false;
    bool explicitLastNext = false;
    std::vector<StreamItem> items;  // tag items, or the whole stream when raw
    std::unique_ptr<Extra> extra;
    // Layout.
    uint64_t contentBits = 0;
    // Bytes from the start of the tree; the root stays at 0.
    uint64_t position = 0;
    // Whole bytes of header and contents together, without the ancillary bytes.
    uint64_t size = 0;
    // Distance back to the parent's first byte.
    uint64_t enc = 0;
    // Bytes taken by the node's descendants, or kLastChild when no sibling follows.
    uint64_t next = 0;
    uint64_t childrenLength = 0;
    // The node's size, its ancillary bytes and childrenLength: what the next sibling's position
    // advances by.
    uint64_t subtree = 0;

    uint64_t AncillaryLength() const { return extra ? extra->ancillary.size() : 0; }
};

TreeWriter::TreeWriter(DictionaryWriter &dictionary) : dictionary_(dictionary) {
    nodes_.emplace_back();
    nodes_[0].code = KT_OBJ_ROOT;
}

TreeWriter::~TreeWriter() = default;

TreeWriter::Node TreeWriter::Root() { return Node(this, 0); }

TreeWriter::NodeData &TreeWriter::At(uint32_t index) { return nodes_[index]; }
const TreeWriter::NodeData &TreeWriter::At(uint32_t index) const { return nodes_[index]; }

// Allocates on first use, so code that only reads tests node.extra instead of calling this.
TreeWriter::Extra &TreeWriter::ExtraOf(uint32_t index) {
    NodeData &node = At(index);
    if (!node.extra) node.extra = std::make_unique<Extra>();
    return *node.extra;
}

// The text enters the dictionary at once, but its reference is worked out only when the word is
// written.
TreeWord TreeWriter::Word(std::string_view text) { return {TreeWord::Form::Entry, dictionary_.AddWord(text), {}}; }

TreeWord TreeWriter::DirectWord(std::string_view text) {
    return {TreeWord::Form::Direct, dictionary_.AddWord(text), {}};
}

WordRef TreeWriter::Resolve(const TreeWord &word) const { return ResolveTreeWord(dictionary_, word); }

TreeWriter::Node TreeWriter::Node::Child(uint32_t code) const {
    // Codes are checked here, while missing tags, box or range contents show up only in
    // WriteContents() during Build().
    if (code > KT_OBJ_ROOT) Misuse("object code above 10");
    const auto index = static_cast<uint32_t>(tree_->nodes_.size());
    tree_->nodes_.emplace_back();
    NodeData &child = tree_->At(index);
    child.code = code;
    child.parent = index_;
    NodeData &parent = tree_->At(index_);
    if (parent.lastChild == kNone) {
        parent.firstChild = index;
    } else {
        tree_->At(parent.lastChild).nextSibling = index;
    }
    parent.lastChild = index;
    return Node(tree_, index);
}

// Adds each text to the dictionary in turn, then goes through the overload below, which does the
// checks.
TreeWriter::Node TreeWriter::Node::Tag(uint32_t number, std::initializer_list<std::string_view> words,
                                       Join join) const {
    std::vector<TreeWord> refs;
    refs.reserve(words.size());
    for (std::string_view word : words) refs.push_back(tree_->Word(word));
    return Tag(number, refs, join);
}

TreeWriter::Node TreeWriter::Node::Tag(uint32_t number, const std::vector<TreeWord> &words, Join join) const {
    NodeData &node = tree_->At(index_);
    // The separators of a stream given whole are written as they stand, so tags mixed into it
    // would not get the joining and ending that AppendTagItems and MarkStreamEnd give.
    if (node.rawStream) Misuse("tags added to a node with a stream of its own");
    AppendTagItems(node.items, node.nextTag, number, words, join, "TreeWriter");
    return *this;
}

TreeWriter::Node TreeWriter::Node::EmptyTag(uint32_t number) const {
    // The explicit vector type picks the overload for resolved words; the tag still holds one word
    // item, as a tag with no words is a misuse.
    return Tag(number, std::vector<TreeWord>{TreeWord::Empty()});
}

TreeWriter::Node TreeWriter::Node::Descriptor(uint8_t code, uint8_t level, uint16_t size) const {
    // Kept apart from the tag items, so descriptors come first in the stream whether they were
    // added before or after the tags.
    tree_->ExtraOf(index_).descriptors.push_back(StreamItem::Descriptor(code, level, size));
    return *this;
}

// Replaces the tags and descriptors given so far. A Descriptor() call made afterwards still puts
// its item in front of this stream.
TreeWriter::Node TreeWriter::Node::Stream(std::vector<StreamItem> items) const {
    NodeData &node = tree_->At(index_);
    node.rawStream = true;
    if (node.extra) node.extra->descriptors.clear();
    node.items = std::move(items);
    return *this;
}

TreeWriter::Node TreeWriter::Node::PoBox(uint32_t number, TreeWord word) const {
    Extra &extra = tree_->ExtraOf(index_);
    extra.hasPoBox = true;
    extra.box = number;
    extra.boxWord = word;
    return *this;
}

TreeWriter::Node TreeWriter::Node::PoBox(uint32_t number, std::string_view word) const {
    return PoBox(number, tree_->Word(word));
}

TreeWriter::Node TreeWriter::Node::Range(RangeContents contents) const {
    tree_->ExtraOf(index_).range = std::make_unique<RangeContents>(std::move(contents));
    return *this;
}

TreeWriter::Node TreeWriter::Node::Contents(BitWriter bits) const {
    Extra &extra = tree_->ExtraOf(index_);
    extra.rawContents = true;
    extra.contents = std::move(bits);
    return *this;
}

TreeWriter::Node TreeWriter::Node::AncillaryBytes(std::vector<uint8_t> bytes) const {
    tree_->ExtraOf(index_).ancillary = std::move(bytes);
    return *this;
}

TreeWriter::Node TreeWriter::Node::ExplicitLastNext() const {
    tree_->At(index_).explicitLastNext = true;
    return *this;
}

uint64_t TreeWriter::Node::Position() const { return tree_->At(index_).position; }
uint64_t TreeWriter::Node::Size() const { return tree_->At(index_).size; }
uint64_t TreeWriter::Node::EncOffset() const { return tree_->At(index_).enc; }
uint64_t TreeWriter::Node::NextOffset() const { return tree_->At(index_).next; }

void TreeWriter::WriteWord(const TreeWord &word, BitWriter &bits) const { PutWordRef(bits, Resolve(word)); }

void TreeWriter::WriteStream(const NodeData &node, BitWriter &bits) const {
    // Works on a copy, because MarkStreamEnd changes a separator: the node's own items stay as
    // they were, so Build() can write them twice and more tags can be added later.
    std::vector<StreamItem> items;
    if (node.extra) items = node.extra->descriptors;
    items.insert(items.end(), node.items.begin(), node.items.end());
    // The last word (or, without words, the last descriptor) ends the stream.
    if (!node.rawStream && !MarkStreamEnd(items)) Misuse("object code " + std::to_string(node.code) + " without tags");
    WriteStreamItems(items, dictionary_, bits);
}

void TreeWriter::WriteRange(const RangeContents &range, BitWriter &bits) const {
    if (range.items.empty()) Misuse("a range without items");
    // Only type 0 writes a bit after each item saying whether another follows, so the other types
    // could not show where a second item starts.
    if (range.type != 0 && range.items.size() != 1) Misuse("a range of type 1 or above takes one item");
    tree_codes::RangeType(bits, range.type);
    bits.Put(range.childFlag ? 1 : 0, 1);
    tree_codes::MemberCount(bits, range.memberCount);
    bool narrow = true;
    for (size_t i = 0; i < range.items.size(); ++i) {
        const RangeItemContents &item = range.items[i];
        narrow = narrow && item.tagNumber <= 1;
        bits.Put(item.indexType, 2);
        WriteWord(item.start, bits);
        tree_codes::Step(bits, item.stepCode, item.step);
        if (range.type == 0) {
            // Three items give the bits 1, 1, 0.
            bits.Put(i + 1 < range.items.size() ? 1 : 0, 1);
        } else if (range.type == 1) {
            // No count is written for the fractions; they go out exactly as listed.
            for (uint32_t fraction : item.fractions) tree_codes::Fraction(bits, fraction);
        } else if (range.type == 2) {
            WriteWord(item.startSuffix, bits);
            WriteWord(item.endSuffix, bits);
        }
    }
    // A width set in the range wins. Otherwise one bit per number is enough when all are 0 or 1:
    // numbers 0, 1, 1 take the flag 1 and three bits, numbers 0, 2 take the flag 0 and eight bits.
    const uint32_t width = range.tagNumberBits != 0 ? range.tagNumberBits : narrow ? 1 : 4;
    if (width != 1 && width != 4) Misuse("tag numbers of a range take 1 or 4 bits");
    bits.Put(width == 1 ? 1 : 0, 1);
    // The tag numbers stand together behind the last item, since their common width depends on all
    // of them.
    for (const RangeItemContents &item : range.items) bits.Put(item.tagNumber, width);
}

void TreeWriter::WriteContents(const NodeData &node, BitWriter &bits) const {
    const Extra *extra = node.extra.get();
    // Raw contents replace whatever the object code would call for, and skip its checks as well.
    if (extra != nullptr && extra->rawContents) {
        bits.Append(extra->contents);
        return;
    }
    const bool hasPoBox = extra != nullptr && extra->hasPoBox;
    const bool hasRange = extra != nullptr && extra->range;
    switch (node.code) {
        case KT_OBJ_NULL:
        case KT_OBJ_ROOT:
            if (!node.items.empty() || (extra != nullptr && !extra->descriptors.empty()) || hasPoBox || hasRange) {
                Misuse("contents given to a null or root object");
            }
            return;
        case KT_OBJ_POBOX:
            if (!hasPoBox) Misuse("a PO box without box number and word");
            tree_codes::BoxNumber(bits, extra->box);
            WriteWord(extra->boxWord, bits);
            return;
        case KT_OBJ_RANGE:
            if (!hasRange) Misuse("a range without its contents");
            WriteRange(*extra->range, bits);
            return;
        default:
            // Every other code needs at least one tag or descriptor, or a stream of its own;
            // WriteStream throws otherwise.
            WriteStream(node, bits);
            return;
    }
}

// Gives the order in which objects stand in the file: each parent before its children, each
// child's whole subtree before the next child. An explicit stack keeps deep trees off the call
// stack.
std::vector<uint32_t> TreeWriter::PreOrder() const {
    std::vector<uint32_t> order;
    order.reserve(nodes_.size());
    std::vector<uint32_t> stack{0};
    std::vector<uint32_t> children;
    while (!stack.empty()) {
        const uint32_t index = stack.back();
        stack.pop_back();
        order.push_back(index);
        children.clear();
        for (uint32_t child = At(index).firstChild; child != kNone; child = At(child).nextSibling) {
            children.push_back(child);
        }
        // Pushed in reverse so that the first child is popped first: children 1, 2, 3 go on as 3,
        // 2, 1.
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    return order;
}

std::vector<uint8_t> TreeWriter::Build() {
    const std::vector<uint32_t> order = PreOrder();
    for (NodeData &node : nodes_) {
        BitWriter bits;
        WriteContents(node, bits);
        node.contentBits = bits.BitCount();
        // Clearing the offsets lets a repeated Build() start its layout afresh after nodes were
        // added.
        node.enc = 0;
        node.next = node.nextSibling == kNone && !node.explicitLastNext ? kLastChild : 0;
    }
    // The root has no sibling, and the rounds below set offsets for children only, so this value
    // stays, even after ExplicitLastNext() on the root.
    nodes_[0].next = kLastChild;

    // Offsets only grow from round to round (and the code lengths with
    // them), so the layout settles after a few rounds.
    bool settled = false;
    for (int round = 0; round < kMaxLayoutRounds && !settled; ++round) {
        for (NodeData &node : nodes_) node.childrenLength = 0;
        // Backwards through the pre-order, children come before their parent, so childrenLength is
        // complete when a node adds it to its subtree.
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            NodeData &node = At(*it);
            const uint64_t bits = tree_codes::ObjectCodeLength(node.code) + tree_codes::EncLength(node.enc) +
                                  tree_codes::NextLength(node.next) + node.contentBits;
            // Rounds up to whole bytes, as each object starts on a byte boundary: 13 bits take 2
            // bytes, 16 bits also 2.
            node.size = (bits + 7) / 8;
            node.subtree = node.size + node.AncillaryLength() + node.childrenLength;
            if (node.parent != kNone) At(node.parent).childrenLength += node.subtree;
        }
        settled = true;
        // Forwards, a parent's position is final for this round before its children are placed
        // behind its own bytes and ancillary bytes.
        for (uint32_t index : order) {
            const NodeData &node = At(index);
            uint64_t at = node.position + node.size + node.AncillaryLength();
            for (uint32_t child = node.firstChild; child != kNone; child = At(child).nextSibling) {
                NodeData &sub = At(child);
                sub.position = at;
                at += sub.subtree;
                const uint64_t enc = sub.position - node.position;
                const bool last = sub.nextSibling == kNone && !sub.explicitLastNext;
                // With size 6, ancillary 2 and 20 bytes of descendants, next is 20 and the
                // following sibling starts 28 bytes after this object.
                const uint64_t next = last ? kLastChild : sub.childrenLength;
                // Compares with the offsets the sizes of this round were computed from. Only when
                // none changed do sizes and positions agree, so one difference calls for another
                // round.
                settled = settled && enc == sub.enc && next == sub.next;
                sub.enc = enc;
                sub.next = next;
            }
        }
    }
    if (!settled) Misuse("layout does not settle");

    std::vector<uint8_t> out;
    out.reserve(nodes_[0].subtree);
    BitWriter bits;
    for (uint32_t index : order) {
        const NodeData &node = At(index);
        // Objects are appended in the order they were laid out, so the bytes so far must end
        // exactly where this one begins.
        if (out.size() != node.position) Misuse("layout and bytes disagree");
        // A fresh writer per object brings the next one to a byte boundary.
        bits = BitWriter();
        tree_codes::ObjectCode(bits, node.code);
        tree_codes::Enc(bits, node.enc);
        tree_codes::Next(bits, node.next);
        WriteContents(node, bits);
        // The contents are encoded a second time here, and this catches any difference from the
        // length measured at the start.
        if (bits.ByteCount() != node.size) Misuse("object size and bytes disagree");
        out.insert(out.end(), bits.Bytes().begin(), bits.Bytes().end());
        if (node.extra) out.insert(out.end(), node.extra->ancillary.begin(), node.extra->ancillary.end());
    }
    treeSize_ = out.size();
    // The size is known only now, so the dictionary has this tree's size only after Build() has
    // run.
    dictionary_.SetTreeSize(static_cast<uint32_t>(treeSize_));
    return out;
}

}  // namespace kt::test
