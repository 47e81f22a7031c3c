// The names plugin as the reader drives it: "NAMES" .ovd files written to a
// temporary directory, opened and evaluated through KTWD2Api. The
// hand-worked block, the walk of person lists (skip and limit, string
// references, damaged strings) and the records and blocks it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/fixed_plugin_fixture.h"
#include "support/writers/ovd_names_block_writer.h"
#include "support/writers/ovd_writer.h"

namespace {

using kt::test::NamesRefSpec;
using NamesTexts = std::vector<std::vector<std::string>>;

// The hand-worked block at file offset 0x100: one list without subpremise,
// one surname SMITH (frequent string 0), forename JOHN (direct offset 12,
// width 8) with initial P (index 15).
//   tree offset 0x100 + 16 + 4 * 1 + 26 = 0x12E; strings offset 0x12E + 4.
//   tree bits: 1 (no subpremise) | 1 0000000000 (frequent 0) | 01 00001100
//   (direct 12) | 0 01111 (initial 15) | 1 1 1 (ends forenames, surnames,
//   the list) | 0 padding = 11000000 00000100 00110000 11111110.
//   strings: SMITH at 0, one fragment (7 + 5 = 12 bytes, position 0, last);
//   JOHN at 12, a fragment at position 2 with "HN" (7 + 2 = 9 bytes), then
//   one at position 0 with "JO", 11-byte header and last (0xC0; 13 bytes).
const std::vector<uint8_t> kNamesGoldenBlock = {
    0x2E, 0x01, 0x00, 0x00,                                    // tree offset
    0x32, 0x01, 0x00, 0x00,                                    // strings offset
    0x08, 0x00, 0x00, 0x00,                                    // direct width 8
    0x01, 0x00, 0x00, 0x00,                                    // one frequent string
    0x00, 0x00, 0x00, 0x00,                                    //   at offset 0
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M',
    'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W', 'X', 'Y', 'Z',  // initial letters
    0xC0, 0x04, 0x30, 0xFE,                                    // tree
    0x0C, 0x80, 0, 0, 0, 0, 0, 'S', 'M', 'I', 'T', 'H',        // SMITH
    0x09, 0x02, 0, 0, 0, 0, 0, 'H', 'N',                       // JOHN: position 2
    0x0D, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'J', 'O',           //   position 0, long header, last
};

class NamesPluginEntry : public kt::test::FixedPluginTest {};

TEST_F(NamesPluginEntry, GoldenBlockListsItsPerson) {
    kt::test::NamesStringArea strings;
    ASSERT_EQ(strings.Add("SMITH"), 0u);
    ASSERT_EQ(strings.Add({{2, "HN", false, false}, {0, "JO", true, true}}), 12u);
    kt::test::NamesBlockSpec spec;
    spec.directWidth = 8;
    spec.frequent = {0};
    kt::test::BitWriter tree;
    kt::test::PutNamesList(tree, {{std::nullopt, {{NamesRefSpec::Frequent(0), {{NamesRefSpec::Direct(12), 15}}}}}}, 8);
    spec.tree = tree.Bytes();
    spec.strings = strings.Bytes();
    EXPECT_EQ(kt::test::NamesBlock(spec, 0x100), kNamesGoldenBlock);

    // The block lands where the writer puts it; the record is bit offset 0.
    RawBlock([](uint32_t at) {
        std::vector<uint8_t> block = kNamesGoldenBlock;
        const uint32_t tree = at + 46, strings = at + 50;
        for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(tree >> (8 * i));
        for (int i = 0; i < 4; ++i) block[4 + i] = static_cast<uint8_t>(strings >> (8 * i));
        return block;
    });
    ASSERT_EQ(OpenSet("names", "NAMESX", {kt::test::OvdBits(0, 32)}), KT_OK);
    EXPECT_STREQ(definition_->psCode, "NAMESX");
    EXPECT_STREQ(definition_->psName, "File name");
    const char *const names[] = {"Subpremise", "Surname", "Forename", "Initial", "Title", "Initials"};
    ASSERT_EQ(definition_->qwFieldCount, 6u);
    for (uint64_t f = 0; f < 6; ++f) {
        EXPECT_STREQ(definition_->ptFields[f].psCode, names[f]);
        EXPECT_EQ(definition_->ptFields[f].qwLength, 256u);
        EXPECT_EQ(definition_->ptFields[f].qwFlags, 0u);
        EXPECT_STREQ(definition_->ptFields[f].psFormat, "");
    }
    const kt::test::FixedPluginResult result = Evaluate(1);
    EXPECT_EQ(result.status, KT_OK);
    EXPECT_EQ(result.items, (NamesTexts{{"", "SMITH", "JOHN", "P", "JP"}}));
    EXPECT_EQ(result.fields,
              (NamesTexts{{"Subpremise", "Surname", "Forename", "Initial", "Initials"}}));
}

// A block of several lists, each record the bit offset of one list.
class NamesPluginWalk : public NamesPluginEntry {
protected:
    void SetUp() override {
        NamesPluginEntry::SetUp();
        kt::test::NamesStringArea strings;
        const uint32_t smith = strings.Add("SMITH"), jones = strings.Add("JONES");
        const uint32_t flat1 = strings.Add("FLAT 1"), flat2 = strings.Add("FLAT 2");
        const uint32_t john = strings.Add("JOHN"), mary = strings.Add("MARY"), peter = strings.Add("PETER");
        const uint32_t ann = strings.Add("ANN"), bob = strings.Add("BOB");
        // Damaged: "JO" cannot fill positions 0 to 3 before "N"; a string
        // that ends at position 2; a first fragment past 255 characters.
        const uint32_t shortFill = strings.Add({{4, "N", false, false}, {0, "JO", false, true}});
        const uint32_t unfinished = strings.Add({{2, "HN", false, true}});
        const uint32_t tooLong = strings.Add({{63, std::string(200, 'X'), true, true}});
        // Not damaged: an empty fragment at the position of the one before.
        const uint32_t emptyMiddle = strings.Add({{2, "HN", false, false}, {2, "", false, false}, {0, "JO", false, true}});
        const auto direct = [](uint32_t offset) { return NamesRefSpec::Direct(offset); };
        const NamesRefSpec smithRef = NamesRefSpec::Frequent(0), jonesRef = NamesRefSpec::Frequent(1);

        kt::test::NamesBlockSpec spec;
        spec.frequent = {smith, jones};
        kt::test::BitWriter tree;
        // Five persons without subpremise.
        records_.push_back(tree.BitCount());
        kt::test::PutNamesList(tree,
                               {{std::nullopt,
                                 {{smithRef, {{direct(john), 15}, {direct(mary), -1}, {direct(peter), 0}}},
                                  {jonesRef, {{direct(ann), -1}, {direct(bob), 1}}}}}},
                               16);
        // Subpremises and the references that keep texts.
        records_.push_back(tree.BitCount());
        kt::test::PutNamesList(
            tree,
            {{direct(flat1),
              {{smithRef, {{direct(john), -1}, {NamesRefSpec::None(), -1}, {NamesRefSpec::Previous(), -1}}}}},
             {direct(flat2), {{NamesRefSpec::None(), {{direct(mary), -1}}}}},
             {NamesRefSpec::Previous(), {{jonesRef, {{direct(ann), -1}}}}}},
            16);
        // Damaged strings.
        records_.push_back(tree.BitCount());
        kt::test::PutNamesList(tree,
                               {{std::nullopt,
                                 {{smithRef, {{direct(john), -1}}},
                                  {direct(shortFill), {{direct(shortFill), -1}, {direct(tooLong), 2}}},
                                  {direct(unfinished), {{direct(john), -1}}},
                                  {smithRef, {{direct(emptyMiddle), -1}}}}}},
                               16);
        // Refused: an initial index of 26, a frequent string past the table.
        records_.push_back(tree.BitCount());
        kt::test::PutNamesList(tree, {{std::nullopt, {{smithRef, {{direct(john), 25}, {direct(ann), 26}}}}}}, 16);
        records_.push_back(tree.BitCount());
        kt::test::PutNamesList(tree, {{std::nullopt, {{NamesRefSpec::Frequent(2), {{direct(john), -1}}}}}}, 16);
        // A list cut off by the end of the tree: 12 bits of its direct
        // reference are missing, more than the padding holds.
        records_.push_back(tree.BitCount());
        tree.PutCode("1 1 0000000000 01 0000");
        records_.push_back(tree.ByteCount() * 8);  // the first bit past the tree
        spec.tree = tree.Bytes();
        spec.strings = strings.Bytes();
        RawBlock([spec](uint32_t at) { return kt::test::NamesBlock(spec, at); });
        std::vector<std::string> bits;
        for (uint64_t record : records_) bits.push_back(kt::test::OvdBits(record, 32));
        bits.push_back(kt::test::OvdBits(0, 31));
        ASSERT_EQ(OpenSet("walk", "NAMES", bits), KT_OK);
    }

    std::vector<uint64_t> records_;
};

TEST_F(NamesPluginWalk, SkipAndLimitChooseThePersons) {
    const NamesTexts all = {{"", "SMITH", "JOHN", "P", "JP"},
                            {"", "SMITH", "MARY", "M"},
                            {"", "SMITH", "PETER", "A", "PA"},
                            {"", "JONES", "ANN", "A"},
                            {"", "JONES", "BOB", "B", "BB"}};
    const struct {
        uint64_t skip, limit;
        NamesTexts persons;
    } cases[] = {
        {0, 0xFFFFFFFF, all},
        {2, 3, {all[2], all[3], all[4]}},
        {1, 2, {all[1], all[2]}},
        {4, 3, {all[4]}},
        {5, 1, {}},
        {0, 1, {all[0]}},
        {0, 0, all},  // a limit of 0 sets none
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.skip << " limit " << c.limit);
        const kt::test::FixedPluginResult result = Evaluate(1, c.limit, c.skip);
        EXPECT_EQ(result.status, KT_OK);
        EXPECT_EQ(result.items, c.persons);
    }
}

TEST_F(NamesPluginWalk, ReferencesKeepOrReadTheirTexts) {
    const kt::test::FixedPluginResult result = Evaluate(2);
    EXPECT_EQ(result.status, KT_OK);
    // No new forename is empty; the previous reference reads JOHN again; no
    // new surname and the previous subpremise reference keep their texts.
    EXPECT_EQ(result.items, (NamesTexts{{"FLAT 1", "SMITH", "JOHN", "J"},
                                        {"FLAT 1", "SMITH", "", ""},
                                        {"FLAT 1", "SMITH", "JOHN", "J"},
                                        {"FLAT 2", "SMITH", "MARY", "M"},
                                        {"FLAT 2", "JONES", "ANN", "A"}}));
}

TEST_F(NamesPluginWalk, DamagedStringsGiveNoNewText) {
    const kt::test::FixedPluginResult result = Evaluate(3);
    EXPECT_EQ(result.status, KT_OK);
    // A surname that gives no text stays SMITH, a forename becomes empty; a
    // string that ends before position 0 is the empty text; an empty
    // fragment in the middle of a string is read past.
    EXPECT_EQ(result.items, (NamesTexts{{"", "SMITH", "JOHN", "J"},
                                        {"", "SMITH", "", ""},
                                        {"", "SMITH", "", "C", "C"},
                                        {"", "", "JOHN", "J"},
                                        {"", "SMITH", "JOHN", "J"}}));
}

TEST_F(NamesPluginWalk, RefusedRecordsLeaveNoItems) {
    const struct {
        const char *name;
        uint64_t position;
        StatusCode status;
    } cases[] = {
        {"initial index 26", 4, KT_ERR_WD2_EMPTY_ENTRY},
        {"frequent string past the table", 5, KT_ERR_WD2_PAST_PLUGIN_DATA},
        {"list past the end of the tree", 6, KT_ERR_WD2_PAST_PLUGIN_DATA},
        {"record past the tree", 7, KT_ERR_WD2_PAST_PLUGIN_DATA},
        {"31 record bits", 8, KT_ERR_WD2_EMPTY_ENTRY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const kt::test::FixedPluginResult result = Evaluate(c.position);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.items.empty());
    }
    // The set still answers a good record afterwards.
    EXPECT_EQ(Evaluate(1, 1).items.size(), 1u);
}

TEST_F(NamesPluginEntry, BlocksItCannotUse) {
    const struct {
        const char *name;
        std::function<std::vector<uint8_t>(uint32_t)> block;
        StatusCode status;
    } cases[] = {
        {"no block", nullptr, KT_ERR_WD2_NO_PLUGIN_DATA},
        {"table past the file",
         [](uint32_t at) {
             kt::test::NamesBlockSpec spec;
             spec.frequent = {0, 0};
             std::vector<uint8_t> block = kt::test::NamesBlock(spec, at);
             block[15] = 1;  // 2 + 2^24 frequent strings
             return block;
         },
         KT_ERR_WD2_NO_PLUGIN_DATA},
        {"direct width 33",
         [](uint32_t at) {
             kt::test::NamesBlockSpec spec;
             spec.directWidth = 33;
             return kt::test::NamesBlock(spec, at);
         },
         KT_ERR_WD2_NO_PLUGIN_DATA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.block) {
            RawBlock(c.block);
        } else {
            NoBlock();
        }
        ASSERT_EQ(OpenSet("bad", "NAMES", {kt::test::OvdBits(0, 32)}), KT_OK);
        const kt::test::FixedPluginResult result = Evaluate(1);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.items.empty());
    }
}

}  // namespace
