// The decoders against a drill-down index worked out by hand byte by byte
// (a wordless dictionary block: header 0, 12 and 16 at 256), read the three
// ways a reader meets a block: from a whole memory image, positionally from
// the file, and from an image that stops at the dictionary's own part (the
// index bytes then come from the file).
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drilldown/svi_internal.h"
#include "kt_sieve.h"
#include "support/kernel_fixture.h"
#include "support/writers/sieve_golden.h"

namespace {

using namespace kt::svi;

using kt::test::SieveGoldenExtensionBlock;
using kt::test::SieveGoldenMainBlock;

// The value decides which SviBlock fields get set: kImage sets only image and imageSize, kFile
// only handle and base, and kHeaderImageThenFile all four. The tests expect the same numbers under
// each value.
enum class GoldenSource { kImage, kFile, kHeaderImageThenFile };

// Owns the file copy of a block and the context over it.
class GoldenBlockSource {
public:
    // The bytes are copied into bytes_ because the tests pass a temporary, while block_.image has
    // to stay valid for the whole test.
    GoldenBlockSource(const std::vector<uint8_t> &bytes, GoldenSource source) : bytes_(bytes) {
        if (source != GoldenSource::kImage) {
            // A prefix before the block shows that reads add the block's base.
            const std::vector<uint8_t> prefix(100, 0xEE);
            std::ofstream out(kName, std::ios::binary);
            out.write(reinterpret_cast<const char *>(prefix.data()), prefix.size());
            out.write(reinterpret_cast<const char *>(bytes_.data()), bytes_.size());
            // Closing flushes the stream, so the descriptor opened next sees the complete block.
            out.close();
            handle_ = ::open(kName, O_RDONLY);
            block_.handle = handle_;
            // Block offset 0 lies at file byte 100, so the main block's key root at 256 is file
            // byte 356.
            block_.base = prefix.size();
        }
        if (source == GoldenSource::kImage) {
            block_.image = bytes_.data();
            block_.imageSize = bytes_.size();
        } else if (source == GoldenSource::kHeaderImageThenFile) {
            block_.image = bytes_.data();
            // Only bytes 0 to 255 count as being in memory. The main block's key root and link
            // info start at 256, so reading them has to go through the handle.
            block_.imageSize = 256;
        }
    }
    // In kImage mode handle_ stays -1, and there is neither a descriptor to close nor a file to
    // remove.
    ~GoldenBlockSource() {
        if (handle_ >= 0) {
            ::close(handle_);
            std::remove(kName);
        }
    }
    // The block borrows the image pointer and the descriptor from this object. The tests therefore
    // declare the source before the context, so that it is destroyed after it.
    const SviBlock &Block() const { return block_; }

private:
    static constexpr const char *kName = "golden_sieve_block.tpx";
    std::vector<uint8_t> bytes_;
    SviBlock block_;
    int handle_ = -1;
};

// KernelTest already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring that base a second time.
class SviGoldenBlockTest : public kt::test::KernelTest, public ::testing::WithParamInterface<GoldenSource> {};

TEST_P(SviGoldenBlockTest, MainIndexDecodesAsWorkedOut) {
    GoldenBlockSource source(SieveGoldenMainBlock(), GetParam());
    SieveIndexContext context;
    context.block = source.Block();
    ASSERT_EQ(ReadIndexFields(&context, false), KT_OK);
    EXPECT_EQ(context.header.keyRoot, 256u);
    EXPECT_EQ(context.header.linkInfo, 256u);
    EXPECT_EQ(context.header.capacity, 3u);
    EXPECT_EQ(context.header.depth, 1u);
    EXPECT_EQ(context.header.tables[0], 355u);
    EXPECT_EQ(context.header.tables[1], 387u);
    EXPECT_EQ(context.header.tables[2], 395u);

    // Keys: front coding completed backwards, link-info references kept.
    ASSERT_EQ(ReadKeyNode(&context, 0, context.header.keyRoot), KT_OK);
    const SviWalkLevel &level = context.levels[0];
    ASSERT_EQ(level.count, 3u);
    const char *texts[] = {"KING", "HILL", "HIGH"};
    const uint32_t refs[] = {66, 43, 28};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(level.records[i].text, texts[i]);
        EXPECT_EQ(level.records[i].linkRef, refs[i]);
    }
    // The last mark sits on HIGH, the smallest key and the final record of the run.
    EXPECT_TRUE(level.records[2].last);

    // Links: HIGH, HILL (count, offset, length), KING (references sorted
    // without the direct mark, the mark kept).
    StageOneKey keys[3] = {};
    // The index is reversed to get ascending keys: i = 0 takes refs[2] = 28 (HIGH), i = 1 takes 43
    // (HILL) and i = 2 takes 66 (KING).
    for (uint32_t i = 0; i < 3; ++i) keys[i].qwLinkInfo = refs[2 - i];  // HIGH, HILL, KING
    StageLinkInfo *records = nullptr;
    uint32_t count = 0, capacity = 0;
    // Each call appends one record to the same array, growing it through count and capacity. The
    // records point back at their keys, so keys must outlive them.
    for (const StageOneKey &key : keys) ASSERT_EQ(ReadLinkInfo(context, &key, &records, &count, &capacity), KT_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(records[0].ptKey, &keys[0]);
    // Zero is a real bitmap reference, decoded further down as {0, 2}; absence is KT_SVI_NONE.
    EXPECT_EQ(records[0].qwStreetBitmap, 0u);
    EXPECT_EQ(records[0].qwOrgBitmap, KT_SVI_NONE);
    EXPECT_EQ(records[0].qwPoBoxBitmap, 0u);
    ASSERT_EQ(records[0].dwRefCount, 1u);
    EXPECT_EQ(records[0].ptRefs[0].qwDataPosition, 0x1000u);
    ASSERT_EQ(records[1].dwRefCount, 1u);
    EXPECT_EQ(records[1].qwStreetBitmap, 4u);
    EXPECT_EQ(records[1].ptRefs[0].qwDataPosition, 0x2000u);
    EXPECT_EQ(records[1].ptRefs[0].qwCount, 2u);
    EXPECT_EQ(records[1].ptRefs[0].qwOffset, 0x30u);
    EXPECT_EQ(records[1].ptRefs[0].qwLength, 0x10u);
    EXPECT_EQ(records[2].qwStreetBitmap, KT_SVI_NONE);
    EXPECT_EQ(records[2].qwOrgBitmap, 0u);
    ASSERT_EQ(records[2].dwRefCount, 2u);
    EXPECT_EQ(records[2].ptRefs[0].qwDataPosition, 0x2800u);
    // Without the mark in bit 31 this is 0x3000, which sorts after 0x2800.
    EXPECT_EQ(records[2].ptRefs[1].qwDataPosition, 0x80003000u);
    // Releases the array that the ReadLinkInfo calls grew, once its last record has been checked;
    // the keys themselves are on the stack.
    DestroyStageLinkInfo(records, count);

    // Bitmaps: {0, 2} all marked; {1, 3} with the mark on 3; organisation {0}.
    BitmapSlot slot;
    ASSERT_EQ(DecodeBitmap(context, kSviStreet, 0, &slot), KT_OK);
    ASSERT_EQ(slot.entries.size(), 2u);
    EXPECT_EQ(slot.entries[0].entry, 0u);
    EXPECT_EQ(slot.entries[1].entry, 2u);
    EXPECT_EQ(slot.entries[0].mark + slot.entries[1].mark, 2);
    ASSERT_EQ(DecodeBitmap(context, kSviStreet, 4, &slot), KT_OK);
    ASSERT_EQ(slot.entries.size(), 2u);
    EXPECT_EQ(slot.entries[0].entry, 1u);
    EXPECT_EQ(slot.entries[0].mark, 0);
    EXPECT_EQ(slot.entries[1].entry, 3u);
    EXPECT_EQ(slot.entries[1].mark, 1);
    // Reference 0 gave {0, 2} for streets and gives {0} here, so a reference has meaning only
    // together with its kind.
    ASSERT_EQ(DecodeBitmap(context, kSviOrganisation, 0, &slot), KT_OK);
    ASSERT_EQ(slot.entries.size(), 1u);
    EXPECT_EQ(slot.entries[0].entry, 0u);

    // Tables and their keys.
    struct {
        uint32_t kind, n;
        uint64_t position;
        const char *key;  // nullptr: no key
    } const entries[] = {{0, 0, 0x5000, "ABBEY RD"}, {0, 1, 0x5100, "BANK ST"}, {0, 2, 0x5200, "BRIDGE ST"},
                         {0, 3, 0x5300, nullptr},     {1, 0, 0x6000, "POST OFFICE"}};
    for (const auto &row : entries) {
        SCOPED_TRACE(row.n);
        uint32_t keyOffset = 0;
        uint64_t position = 0;
        ASSERT_EQ(ReadTableEntry(context, row.kind, row.n, &keyOffset, &position), KT_OK);
        EXPECT_EQ(position, row.position);
        // An entry without a key still reads successfully and has a position (0x5300). Its key
        // offset is a sentinel and must not be passed to ReadSingleKey.
        if (row.key == nullptr) {
            EXPECT_EQ(keyOffset, KT_SVI_NONE);
            continue;
        }
        char text[kSviKeyText];
        uint32_t extra = 0;
        // Starts as true so that the check below passes only if ReadSingleKey itself writes false.
        bool hasExtra = true;
        ASSERT_EQ(ReadSingleKey(context, keyOffset, text, &extra, &hasExtra), KT_OK);
        EXPECT_STREQ(text, row.key);
        EXPECT_FALSE(hasExtra);
    }
}

TEST_P(SviGoldenBlockTest, ExtensionIndexAnswersOnlyStoredReferences) {
    GoldenBlockSource source(SieveGoldenExtensionBlock(), GetParam());
    SieveIndexContext context;
    context.block = source.Block();
    // The second argument selects the extension layout, which fills schemes and extensionRoot; the
    // main block is read with false.
    ASSERT_EQ(ReadIndexFields(&context, true), KT_OK);
    ASSERT_EQ(context.schemes[0].size(), 2u);
    ASSERT_EQ(context.schemes[1].size(), 1u);
    EXPECT_EQ(context.schemes[0][1].extraBits, 32u);
    EXPECT_EQ(context.extensionRoot, 47u);
    struct {
        uint32_t target;
        StatusCode found;
        uint32_t answer;
    } const rows[] = {{28, 1, 7}, {66, 1, 20}, {43, 0, 0}, {100, 0, 0}, {0, 1, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.target);
        uint32_t answer = 0;
        EXPECT_EQ(SearchExtensionIndex(&context, row.target, &answer), row.found);
        // After a miss the answer is not compared; only the returned 0 matters.
        if (row.found == 1) {
            EXPECT_EQ(answer, row.answer);
        }
    }
}

// Two tests over three sources make six cases, all held to the same hand-worked numbers.
INSTANTIATE_TEST_SUITE_P(Sources, SviGoldenBlockTest,
                         ::testing::Values(GoldenSource::kImage, GoldenSource::kFile,
                                           GoldenSource::kHeaderImageThenFile));

}  // namespace
