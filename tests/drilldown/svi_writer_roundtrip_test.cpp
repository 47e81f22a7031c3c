// The decoders over indexes built by the fixture writer: a key tree of two
// levels with a child offset, the link and table forms of an index with a
// PO box bitmap area, and an extension index whose answer lies in a child
// node.
#include <vector>

#include <gtest/gtest.h>

#include "drilldown/svi_internal.h"
#include "kt_sieve.h"
#include "support/writers/dictionary_writer.h"
#include "support/kernel_fixture.h"
#include "support/writers/sieve_index_writer.h"

namespace {

using namespace kt::svi;

// Each test describes an index to a fixture writer, keeps the bytes that AppendTo returns in
// block_ and decodes them through a context from Open. Expected values come from what the writer
// was told or, for references it chose itself, from LastLayout. The context only points into
// block_, so block_ must be filled before Open and left unchanged while the context is in use.
class SviWriterRoundTripTest : public kt::test::KernelTest {
protected:
    // A context over the block, its header fields read.
    SieveIndexContext Open(bool additional) {
        SieveIndexContext context;
        context.block.image = block_.data();
        context.block.imageSize = block_.size();
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and this
        // method returns the context.
        EXPECT_EQ(ReadIndexFields(&context, additional), KT_OK);
        return context;
    }
    std::vector<uint8_t> block_;
};

// Three keys do not fit a node of capacity 2, so the tree gets a second level. Added as C, A, B,
// they are read back as B and A in the root and C in the child below B.
TEST_F(SviWriterRoundTripTest, TwoLevelKeyTree) {
    kt::test::SieveIndexWriter writer;
    writer.AddKeys({{"C", {}}, {"A", {}}, {"B", {}}}, 2);
    kt::test::DictionaryWriter dictionary;
    block_ = writer.AppendTo(dictionary);
    SieveIndexContext context = Open(false);
    EXPECT_EQ(context.header.capacity, 2u);
    EXPECT_EQ(context.header.depth, 2u);
    ASSERT_EQ(ReadKeyNode(&context, 0, context.header.keyRoot), KT_OK);
    ASSERT_EQ(context.levels[0].count, 2u);
    const StageKeyRecord &b = context.levels[0].records[0];
    EXPECT_STREQ(b.text, "B");
    ASSERT_TRUE(b.hasExtra);
    EXPECT_STREQ(context.levels[0].records[1].text, "A");
    // B's extra value is an offset from the root node, not a position in itself, so it is added to
    // keyRoot. Widening first keeps the sum from wrapping at 32 bits.
    ASSERT_EQ(ReadKeyNode(&context, 1, uint64_t{context.header.keyRoot} + b.extra), KT_OK);
    ASSERT_EQ(context.levels[1].count, 1u);
    EXPECT_STREQ(context.levels[1].records[0].text, "C");
    EXPECT_EQ(context.levels[1].records[0].linkRef, writer.LastLayout().linkRefs.at("C"));
}

// Follows one PO box through the index: key X leads to link info, that to bitmap 0, and table
// entry 0 to the position 0x7000 and the key text.
TEST_F(SviWriterRoundTripTest, PoBoxAreaLinksAndTable) {
    kt::test::SieveIndexWriter writer;
    writer.SetPoBoxArea(true);
    writer.AddEntry(kt::test::kSievePoBox, {"PO BOX 1", 0x7000});
    writer.AddBitmap(kt::test::kSievePoBox, {{0}, 1, {}, std::nullopt, std::nullopt});
    writer.AddNode({{"X", {{kt::test::kSieveNone, kt::test::kSieveNone, 0, {{0x10, 5, 1, 1}}}}}});
    kt::test::DictionaryWriter dictionary;
    block_ = writer.AppendTo(dictionary);
    SieveIndexContext context = Open(false);

    StageOneKey key = {};
    key.qwLinkInfo = writer.LastLayout().linkRefs.at("X");
    StageLinkInfo *records = nullptr;
    uint32_t count = 0, capacity = 0;
    ASSERT_EQ(ReadLinkInfo(context, &key, &records, &count, &capacity), KT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].qwPoBoxBitmap, 0u);
    EXPECT_EQ(records[0].qwStreetBitmap, KT_SVI_NONE);
    ASSERT_EQ(records[0].dwRefCount, 1u);
    // With a PO box area no count, offset or length is stored.
    EXPECT_EQ(records[0].ptRefs[0].qwDataPosition, 0x10u);
    EXPECT_EQ(records[0].ptRefs[0].qwCount, 0u);
    // The records were handed out by ReadLinkInfo and are released here, after the last look at
    // them.
    DestroyStageLinkInfo(records, count);

    BitmapSlot slot;
    ASSERT_EQ(DecodeBitmap(context, kSviPoBox, 0, &slot), KT_OK);
    ASSERT_EQ(slot.entries.size(), 1u);
    EXPECT_EQ(slot.entries[0].mark, 1);
    uint32_t keyOffset = 0;
    uint64_t position = 0;
    ASSERT_EQ(ReadTableEntry(context, kSviPoBox, 0, &keyOffset, &position), KT_OK);
    EXPECT_EQ(position, 0x7000u);
    char text[kSviKeyText];
    uint32_t extra = 0;
    bool hasExtra = false;
    // The table entry holds no text, only the offset of its key, so the text takes this second
    // read.
    ASSERT_EQ(ReadSingleKey(context, keyOffset, text, &extra, &hasExtra), KT_OK);
    EXPECT_STREQ(text, "PO BOX 1");
}

TEST_F(SviWriterRoundTripTest, ExtensionAnswerInChildNode) {
    kt::test::SieveIndexWriter writer;
    kt::test::SieveExtensionSpec extension;
    extension.mainScheme = {{1, 0, 8, 0}, {1, 1, 32, 0}};
    extension.additionalScheme = {{1, 0, 8, 0}};
    // Root: (0, 10 with child node 1), closing pair; child: (5, 3), closing pair.
    extension.nodes = {{{0, 10, 1}, {0, 0}}, {{5, 3}, {0, 0}}};
    writer.SetExtension(extension);
    kt::test::DictionaryWriter dictionary;
    block_ = writer.AppendTo(dictionary);
    SieveIndexContext context = Open(true);
    // Here 1 means found and 0 not found. Target 3 is the second value of the child's pair (5, 3)
    // and its answer 5 the first; 10 gives 0 from the root pair. 13 is not found, so the child's 3
    // is not added to the root's 10.
    struct {
        uint32_t target;
        StatusCode found;
        uint32_t answer;
    } const rows[] = {{3, 1, 5}, {0, 1, 0}, {10, 1, 0}, {5, 0, 0}, {13, 0, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        // 99 is none of the expected answers, so an answer that was never written cannot pass for
        // 0.
        uint32_t answer = 99;
        EXPECT_EQ(SearchExtensionIndex(&context, row.target, &answer), row.found);
        if (row.found == 1) {
            EXPECT_EQ(answer, row.answer);
        }
    }
}

}  // namespace
