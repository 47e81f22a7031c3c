// The tag stream cursor over streams that the tree writer wrote: every item
// comes back as the writer's records give it (separator, word reference as
// the writer resolved it, descriptor bits, the tag number worked out by
// hand), decoded from the object's bytes and replayed from a pass's held
// items alike; and damaged streams (cut short, a descriptor cut, a word code
// of no row, a start past the bytes, a replay past its held items) give
// the corruption status. Each object's bytes are copied into a buffer of
// exactly their size, so that a read past them is caught by ASan.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "datastore/tree/store_tag_cursor.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_lld.h"
#include "kt_status_store.h"
#include "support/writers/bit_writer.h"
#include "support/writers/dictionary_writer.h"
#include "support/writers/tree_writer.h"

namespace {

using kt::store::CacheObject;
using kt::store::TagStreamCursor;
using kt::store::TagStreamEntry;
using kt::store::TagStreamItems;
using kt::test::BitWriter;
using kt::test::DictionaryWriter;
using kt::test::StreamItem;
using kt::test::TreeWord;
using kt::test::TreeWriter;

constexpr uint32_t kCursorNone = 0xffff;

// Damage noted by the corruption funnel while a test runs.
int gCursorCorruptions = 0;
void CountCursorCorruption(StatusCode, const char *) { ++gCursorCorruptions; }

// One item of a case: word text ("" with separator 3: a skip; "~" the empty
// word; "@" + text a direct word; "#" a descriptor of code 1, level 2, size
// 300), its separator, and the tag number it belongs to, worked by hand.
struct CursorCaseItem {
    std::string text;
    uint32_t separator;
    uint32_t tag;
};

struct CursorCase {
    const char *what;
    std::vector<CursorCaseItem> items;
};

constexpr uint8_t kCursorDescriptorCode = 1;
constexpr uint8_t kCursorDescriptorLevel = 2;
constexpr uint16_t kCursorDescriptorSize = 300;

StreamItem CursorItemFor(TreeWriter &tree, const CursorCaseItem &item) {
    if (item.separator == 3) return StreamItem::Skip();
    if (item.text == "~") return StreamItem::Word(TreeWord::Empty(), item.separator);
    if (item.text == "#") {
        return StreamItem::Descriptor(kCursorDescriptorCode, kCursorDescriptorLevel, kCursorDescriptorSize, item.separator);
    }
    if (item.text[0] == '@') return StreamItem::Word(tree.DirectWord(item.text.substr(1)), item.separator);
    return StreamItem::Word(tree.Word(item.text), item.separator);
}

// The bytes of one written object in a buffer of exactly their size, and a
// CacheObject over them with its contents' first bit.
struct CursorObject {
    std::unique_ptr<uint8_t[]> bytes;
    CacheObject object;

    CursorObject(const std::vector<uint8_t> &tree, uint64_t position, uint64_t size) : bytes(new uint8_t[size]) {
        std::copy(tree.begin() + static_cast<std::ptrdiff_t>(position),
                  tree.begin() + static_cast<std::ptrdiff_t>(position + size), bytes.get());
        object.pbyData = bytes.get();
        object.qwDataAvail = size;
        object.qwPos = position;
        kt::BitCursor header{bytes.get(), size, 0};
        kt::store::HeaderFields fields;
        EXPECT_TRUE(kt::store::DecodeHeaderFields(header, &fields));
        object.qwHeaderBits = header.bit;
    }
};

// What a walk gave: the items up to the one that ends the stream or the
// first failure, and that failure (0 when the stream ended).
struct CursorWalk {
    std::vector<TagStreamEntry> items;
    StatusCode status = KT_OK;
};

// Walks the stream of object (replaying held when given) for at most limit
// items (a stream without an end item ends at the bytes' end, well within
// it).
CursorWalk CursorWalkStream(const CacheObject *object, const BitPattern *words, const TagStreamItems *held = nullptr,
                            size_t limit = 1000) {
    kt::BitCursor bits = kt::store::ContentCursor(object);
    TagStreamCursor cursor = held != nullptr ? TagStreamCursor(bits, words, *held) : TagStreamCursor(bits, words);
    CursorWalk walk;
    for (size_t i = 0; i < limit; ++i) {
        TagStreamEntry entry;
        walk.status = cursor.Next(&entry);
        if (walk.status != KT_OK) return walk;
        walk.items.push_back(entry);
        if (entry.EndsStream()) return walk;
    }
    ADD_FAILURE() << "no end after " << limit << " items";
    return walk;
}

std::string CursorShow(const TagStreamEntry &e) {
    return "kind " + std::to_string(e.kind) + " sep " + std::to_string(e.separator) + " payload " +
           std::to_string(e.payload) + " descriptor " + std::to_string(e.descriptor) + " tag " +
           std::to_string(e.tagNumber) + " previous " + std::to_string(e.previous);
}

class StoreTagCursor : public ::testing::Test {
protected:
    // Writes one object per stream below a street and builds the data set.
    void Build(const std::vector<std::vector<StreamItem>> &streams) {
        auto street = tree_.Root().Child(KT_OBJ_STREET).Tag(0, {"S"});
        for (const auto &items : streams) nodes_.push_back(street.Child(KT_OBJ_PLACE).Stream(items));
        treeBytes_ = tree_.Build();
        dict_.Build();
    }
    // An object written with contents as given.
    TreeWriter::Node RawChild(const BitWriter &bits) {
        return tree_.Root().Child(KT_OBJ_STREET).Tag(0, {"T"}).Child(KT_OBJ_PLACE).Contents(bits);
    }
    CursorObject Bytes(const TreeWriter::Node &node, uint64_t cut = 0) const {
        return CursorObject(treeBytes_, node.Position(), node.Size() - cut);
    }

    DictionaryWriter dict_;
    TreeWriter tree_{dict_};
    std::vector<TreeWriter::Node> nodes_;
    std::vector<uint8_t> treeBytes_;
};

const CursorCase kCursorCases[] = {
    {"one word", {{"LONDON", 0, 0}}},
    {"two words joined by 5", {{"HIGH", 2, 0}, {"STREET", 0, 0}}},
    {"two words joined by 11", {{"HIGH", 4, 0}, {"STREET", 0, 0}}},
    {"two tags", {{"A", 1, 0}, {"B", 0, 1}}},
    {"skips before the first tag", {{"", 3, 0}, {"", 3, 1}, {"A", 0, 2}}},
    {"tags 0 and 3", {{"A", 1, 0}, {"", 3, 1}, {"", 3, 2}, {"B", 0, 3}}},
    {"mixed joins over two tags", {{"A", 2, 0}, {"B", 4, 0}, {"C", 1, 0}, {"D", 0, 1}}},
    {"the empty word", {{"~", 1, 0}, {"A", 2, 1}, {"~", 0, 1}}},
    {"a direct word", {{"@DIRECT", 1, 0}, {"X", 0, 1}}},
    {"descriptors first", {{"#", 1, 0}, {"#", 1, 0}, {"A", 0, 0}}},
    {"descriptors between joined words", {{"#", 1, 0}, {"A", 2, 0}, {"#", 4, 0}, {"B", 0, 0}}},
    {"a descriptor ends the stream", {{"A", 1, 0}, {"B", 1, 1}, {"#", 0, 2}}},
    {"only a descriptor", {{"#", 0, 0}}},
};

// What the writer's records say item i of c is, its reference resolved by
// the writer.
TagStreamEntry CursorExpected(const TreeWriter &tree, const std::vector<StreamItem> &written, const CursorCase &c,
                        size_t i) {
    TagStreamEntry e{};
    const StreamItem &item = written[i];
    e.separator = item.separator;
    e.tagNumber = c.items[i].tag;
    switch (item.type) {
        case StreamItem::Type::Skip:
            e.kind = kt::store::kKindEmptyWord;
            break;
        case StreamItem::Type::Word: {
            const kt::test::WordRef ref = tree.Resolve(item.word);
            e.kind = ref.kind;
            e.payload = ref.payload;
            break;
        }
        case StreamItem::Type::Descriptor:
            e.kind = kt::store::kKindAncillary;
            e.descriptor = static_cast<uint32_t>(item.code) << 24 | static_cast<uint32_t>(item.level) << 16 | item.size;
            break;
    }
    e.previous = kCursorNone;
    for (size_t j = i; j-- > 0;) {
        if (written[j].type != StreamItem::Type::Descriptor) {
            e.previous = written[j].separator;
            break;
        }
    }
    return e;
}

void CursorExpectItems(const CursorWalk &walk, const TreeWriter &tree, const std::vector<StreamItem> &written,
                 const CursorCase &c) {
    EXPECT_EQ(walk.status, KT_OK);
    ASSERT_EQ(walk.items.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(CursorShow(walk.items[i]), CursorShow(CursorExpected(tree, written, c, i))) << "item " << i;
    }
}

TEST_F(StoreTagCursor, EveryItemComesBackAsWrittenDecodedOrReplayed) {
    std::vector<std::vector<StreamItem>> streams;
    for (const CursorCase &c : kCursorCases) {
        std::vector<StreamItem> items;
        for (const CursorCaseItem &item : c.items) items.push_back(CursorItemFor(tree_, item));
        streams.push_back(items);
    }
    Build(streams);
    const BitPattern *words = kt::store::WordTable(nullptr);
    for (size_t n = 0; n < std::size(kCursorCases); ++n) {
        const CursorCase &c = kCursorCases[n];
        SCOPED_TRACE(c.what);
        CursorObject bytes = Bytes(nodes_[n]);
        const CursorWalk decoded = CursorWalkStream(&bytes.object, words);
        CursorExpectItems(decoded, tree_, streams[n], c);
        // The stream's bits end in its object's last byte.
        EXPECT_EQ(bytes.object.qwDataAvail, nodes_[n].Size());

        // A pass that records the items, and the replay of what it held.
        auto held = std::make_unique<TagStreamItems>();
        kt::store::TagStreamRecorder recorder(held.get());
        for (const TagStreamEntry &entry : decoded.items) recorder.Add(entry);
        recorder.Hold(&bytes.object, bytes.object.qwPos, bytes.object.pbyData);
        uint32_t tags = 0;
        for (const CursorCaseItem &item : c.items) tags += item.text != "#" && (item.separator == 0 || item.separator == 1);
        EXPECT_EQ(held->dwTags, tags);
        EXPECT_TRUE(held->bWhole);
        CursorExpectItems(CursorWalkStream(&bytes.object, words, held.get()), tree_, streams[n], c);
    }
}

// A stream written through the tree writer's tags, as the data sets are:
// descriptors first, tags in number order with the numbers passed over as
// skips, the last word ending the stream.
TEST_F(StoreTagCursor, TagsWrittenByNumberComeBackWithTheirNumbers) {
    auto node = tree_.Root()
                    .Child(KT_OBJ_STREET)
                    .Descriptor(KT_OBJ_PREMISE, 255, 4)
                    .Tag(0, {"OLD", "ROAD"})
                    .Tag(3, {"EAST"}, kt::test::Join::Byte11)
                    .EmptyTag(5);
    const TreeWord old = tree_.Word("OLD"), road = tree_.Word("ROAD"), east = tree_.Word("EAST");
    treeBytes_ = tree_.Build();
    dict_.Build();
    const auto ref = [&](const TreeWord &w) { return tree_.Resolve(w); };
    struct Want {
        uint32_t kind, separator, payload, descriptor, tag, previous;
    };
    const Want want[] = {
        {8, 1, 0, uint32_t{KT_OBJ_PREMISE} << 24 | 255u << 16 | 4u, 0, kCursorNone},
        {ref(old).kind, 2, ref(old).payload, 0, 0, kCursorNone},
        {ref(road).kind, 1, ref(road).payload, 0, 0, 2},
        {6, 3, 0, 0, 1, 1},
        {6, 3, 0, 0, 2, 3},
        {ref(east).kind, 1, ref(east).payload, 0, 3, 3},
        {6, 3, 0, 0, 4, 1},
        {6, 0, 0, 0, 5, 3},
    };
    CursorObject bytes = Bytes(node);
    const CursorWalk walk = CursorWalkStream(&bytes.object, kt::store::WordTable(nullptr));
    EXPECT_EQ(walk.status, KT_OK);
    ASSERT_EQ(walk.items.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        TagStreamEntry e{};
        e.kind = want[i].kind;
        e.separator = want[i].separator;
        e.payload = want[i].payload;
        e.descriptor = want[i].descriptor;
        e.tagNumber = want[i].tag;
        e.previous = want[i].previous;
        EXPECT_EQ(CursorShow(walk.items[i]), CursorShow(e)) << "item " << i;
    }
}

// Every cut of a stream's object short of its last byte fails with the
// corruption status, after the items that lie whole before the cut.
TEST_F(StoreTagCursor, StreamsCutShortAreCorrupt) {
    std::vector<std::vector<StreamItem>> streams;
    for (const CursorCase &c : kCursorCases) {
        std::vector<StreamItem> items;
        for (const CursorCaseItem &item : c.items) items.push_back(CursorItemFor(tree_, item));
        streams.push_back(items);
    }
    Build(streams);
    const BitPattern *words = kt::store::WordTable(nullptr);
    for (size_t n = 0; n < std::size(kCursorCases); ++n) {
        const uint64_t size = nodes_[n].Size();
        CursorObject whole = Bytes(nodes_[n]);
        const CursorWalk full = CursorWalkStream(&whole.object, words);
        const uint64_t contents = (whole.object.qwHeaderBits + 7) / 8;
        for (uint64_t cut = 1; cut < size && size - cut >= contents; ++cut) {
            SCOPED_TRACE(std::string(kCursorCases[n].what) + ", " + std::to_string(cut) + " bytes cut");
            CursorObject bytes = Bytes(nodes_[n], cut);
            const CursorWalk walk = CursorWalkStream(&bytes.object, words);
            EXPECT_EQ(walk.status, KT_ERR_LL2_INCONSISTENT);
            ASSERT_LT(walk.items.size(), full.items.size());
            for (size_t i = 0; i < walk.items.size(); ++i) EXPECT_EQ(CursorShow(walk.items[i]), CursorShow(full.items[i]));
        }
    }
}

struct CursorDamage {
    const char *what;
    size_t whole;  // items that decode before the damage
};

// Streams damaged in one place, written bit by bit, each given the
// corruption status (through the corruption funnel) after the items before
// the damage.
TEST_F(StoreTagCursor, DamagedStreamsAreCorrupt) {
    namespace codes = kt::test::tree_codes;
    std::vector<TreeWriter::Node> nodes;
    std::vector<CursorDamage> cases;
    {
        // A descriptor whose 32 bits are cut at 20 (the object ends there).
        BitWriter bits;
        codes::Separator(bits, 1);
        codes::Word(bits, 0, 5);
        codes::Separator(bits, 0);
        codes::Word(bits, 8, 0);
        bits.Put(0xabcde, 20);
        nodes.push_back(RawChild(bits));
        cases.push_back({"descriptor bits cut", 1});
    }
    {
        // A word code of no row of the entry row 0 ("0100").
        BitWriter bits;
        codes::Separator(bits, 2);
        codes::Word(bits, 1, 77);
        codes::Separator(bits, 0);
        bits.PutCode("0100");
        bits.Put(0xffffffff, 32);
        nodes.push_back(RawChild(bits));
        cases.push_back({"word code of no row", 1});
    }
    {
        // No item ends the stream: the walk runs into the end of the bytes.
        BitWriter bits;
        for (int i = 0; i < 3; ++i) {
            codes::Separator(bits, 1);
            codes::Word(bits, 0, static_cast<uint32_t>(i));
        }
        nodes.push_back(RawChild(bits));
        cases.push_back({"no end item", 3});
    }
    treeBytes_ = tree_.Build();
    dict_.Build();
    for (size_t n = 0; n < nodes.size(); ++n) {
        SCOPED_TRACE(cases[n].what);
        CursorObject bytes = Bytes(nodes[n]);
        gCursorCorruptions = 0;
        const kt::DataCorruptObserver before = kt::SetDataCorruptObserver(CountCursorCorruption);
        const CursorWalk walk = CursorWalkStream(&bytes.object, kt::store::WordTable(nullptr));
        kt::SetDataCorruptObserver(before);
        EXPECT_EQ(walk.status, KT_ERR_LL2_INCONSISTENT);
        EXPECT_EQ(gCursorCorruptions, 1) << "the damage passes through the corruption funnel once";
        EXPECT_GE(walk.items.size(), cases[n].whole);
        for (const TagStreamEntry &e : walk.items) EXPECT_FALSE(e.EndsStream()) << CursorShow(e);
    }
}

// A start past the object's bytes, and a replay that would go past the
// items held, give the corruption status without reading.
TEST_F(StoreTagCursor, StartPastTheBytesAndReplayPastTheHeldItemsAreCorrupt) {
    Build({{StreamItem::Word(tree_.Word("A"), 1), StreamItem::Word(tree_.Word("B"), 2),
            StreamItem::Word(tree_.Word("C"), 0)}});
    const BitPattern *words = kt::store::WordTable(nullptr);
    CursorObject bytes = Bytes(nodes_[0]);
    for (const uint64_t past : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{64}, ~uint64_t{0} / 2}) {
        SCOPED_TRACE(past);
        CacheObject object = bytes.object;
        object.qwHeaderBits = object.qwDataAvail * 8 + past;
        const CursorWalk walk = CursorWalkStream(&object, words);
        EXPECT_EQ(walk.status, KT_ERR_LL2_INCONSISTENT);
        EXPECT_TRUE(walk.items.empty());
    }

    const CursorWalk full = CursorWalkStream(&bytes.object, words);
    ASSERT_EQ(full.items.size(), 3u);
    for (uint32_t count = 0; count < 3; ++count) {
        SCOPED_TRACE(count);
        auto held = std::make_unique<TagStreamItems>();
        kt::store::TagStreamRecorder recorder(held.get());
        for (uint32_t i = 0; i < count; ++i) recorder.Add(full.items[i]);
        recorder.Hold(&bytes.object, bytes.object.qwPos, bytes.object.pbyData);
        ASSERT_TRUE(held->bWhole);
        const CursorWalk walk = CursorWalkStream(&bytes.object, words, held.get());
        EXPECT_EQ(walk.status, KT_ERR_LL2_INCONSISTENT);
        EXPECT_EQ(walk.items.size(), count);
    }
}

}  // namespace
