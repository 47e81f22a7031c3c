// The TableStructure: its serialised form (a golden vector worked out by
// hand), damaged and cut-off forms, and the choice of a language entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kt_memory.h"
#include "tests/overlay/gen_plugin_fixture.h"

namespace {

// One language "E" with set name "S", one table "T" with one column
// (first 1, second 2, field length 5, name "N") whose code table is
// {"a", ""}.
const std::vector<uint8_t> kGenTableGolden = {
    0x01, 0x00,              // language count 1
    'E',  0x00, 'S', 0x00,   // language, set name
    0x01, 0x00,              // table count 1
    'T',  0x00,              // table name
    0x01, 0x00,              // column count 1
    0x01, 0x00, 0x02, 0x00, 0x05, 0x00,  // first, second, field length
    'N',  0x00,              // column name
    0x02, 0x00,              // text count 2
    'a',  0x00, 0x00,        // "a", ""
};

// The same structure as the golden bytes, in the order of the writer's spec: the length and texts
// come before first and second (1 and 2), whereas the bytes hold first, second, length, name and
// then texts.
std::vector<kt::test::GenLangSpec> GenTableGoldenSpec() {
    return {{"E", "S", {{"T", {{"N", 5, {"a", ""}, 1, 2}}}}}};
}

// Counts the library's live allocations, so that a test can compare before and after a call and
// notice a partly built structure that was not freed.
uint64_t GenTableLiveBlocks() {
    MemUsage usage{};
    KTMemUsage(&usage);
    return usage.qwDataCount;
}

class GenTableStructure : public kt::test::KernelTest {};

// Other tests build their input with this writer. Holding it to bytes worked out by hand keeps a
// mistake shared by writer and reader from passing unnoticed.
TEST_F(GenTableStructure, WriterMatchesTheGoldenBytes) {
    EXPECT_EQ(kt::test::WriteTableStructure(GenTableGoldenSpec()), kGenTableGolden);
}

TEST_F(GenTableStructure, ReadsTheGoldenBytes) {
    TableStructure structure{};
    ASSERT_EQ(CreateTableStructure(kGenTableGolden.data(), kGenTableGolden.size(), &structure), KT_OK);
    ASSERT_EQ(structure.dwLangCount, 1u);
    const LangEntry &lang = structure.ptLangs[0];
    EXPECT_STREQ(lang.psLanguage, "E");
    EXPECT_STREQ(lang.psSetName, "S");
    ASSERT_EQ(lang.dwTableCount, 1u);
    EXPECT_STREQ(lang.ptTables[0].psName, "T");
    ASSERT_EQ(lang.ptTables[0].dwColumnCount, 1u);
    const LangColumn &column = lang.ptTables[0].ptColumns[0];
    EXPECT_EQ(column.dwFirst, 1u);
    EXPECT_EQ(column.dwSecond, 2u);
    EXPECT_EQ(column.dwFieldLength, 5u);
    EXPECT_STREQ(column.psName, "N");
    ASSERT_EQ(column.dwTextCount, 2u);
    EXPECT_STREQ(column.ppsTexts[0], "a");
    EXPECT_STREQ(column.ppsTexts[1], "");
    // Destroying returns its argument and resets the structure to empty, so it can be filled
    // again; null is accepted and comes back as null.
    EXPECT_EQ(DestroyTableStructure(&structure), &structure);
    EXPECT_EQ(structure.dwLangCount, 0u);
    EXPECT_EQ(structure.ptLangs, nullptr);
    EXPECT_EQ(DestroyTableStructure(nullptr), nullptr);
}

// Tries every proper prefix of the 25 golden bytes, so the input ends inside each count, number
// and string in turn. At 24 bytes only the NUL of the empty second text is missing, and that must
// be refused too.
TEST_F(GenTableStructure, CutOffBytesGiveAStatusAndLeaveNothing) {
    const uint64_t before = GenTableLiveBlocks();
    for (size_t size = 0; size < kGenTableGolden.size(); ++size) {
        SCOPED_TRACE(size);
        TableStructure structure{};
        EXPECT_EQ(CreateTableStructure(kGenTableGolden.data(), size, &structure), KT_ERR_WD2_NO_PLUGIN_DATA);
        EXPECT_EQ(structure.dwLangCount, 0u);
        EXPECT_EQ(structure.ptLangs, nullptr);
        // Whatever was allocated for the parts read before the cut has to be freed again by the
        // failing call itself, since the test does not destroy the structure.
        EXPECT_EQ(GenTableLiveBlocks(), before);
    }
}

// Each input keeps the outer counts at 1 and places 0xFF 0xFF one level deeper than the input
// before it, so the reader gets as far as that level before it must refuse.
TEST_F(GenTableStructure, CountsLargerThanTheBytesAreRefused) {
    // 65535 languages, tables, columns or texts in a few bytes: refused
    // before anything of that size is allocated.
    const std::vector<std::vector<uint8_t>> inputs = {
        {0xFF, 0xFF, 'E', 0, 'S', 0, 0, 0},
        {0x01, 0x00, 'E', 0, 'S', 0, 0xFF, 0xFF, 'T', 0, 0, 0},
        {0x01, 0x00, 'E', 0, 'S', 0, 0x01, 0x00, 'T', 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 'N', 0, 0, 0},
        {0x01, 0x00, 'E', 0, 'S', 0, 0x01, 0x00, 'T', 0, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 'N', 0, 0xFF, 0xFF, 'a', 0},
    };
    for (const auto &input : inputs) {
        TableStructure structure{};
        EXPECT_EQ(CreateTableStructure(input.data(), input.size(), &structure), KT_ERR_WD2_NO_PLUGIN_DATA);
        EXPECT_EQ(structure.ptLangs, nullptr);
    }
}

TEST_F(GenTableStructure, FindLangEntryChoosesByExactName) {
    // The entry looked for by name is not the first, because a name that is not found falls back
    // to entry 0 and would otherwise look like a match. "049" appears twice to show that the
    // earlier one wins.
    const std::vector<uint8_t> bytes =
        kt::test::WriteTableStructure({{"044", "English set", {}}, {"049", "German set", {}}, {"049", "Second", {}}});
    TableStructure structure{};
    ASSERT_EQ(CreateTableStructure(bytes.data(), bytes.size(), &structure), KT_OK);
    EXPECT_EQ(FindLangEntry("049", &structure), &structure.ptLangs[1]);
    EXPECT_EQ(FindLangEntry("044", &structure), &structure.ptLangs[0]);
    // A prefix is not a match, so "04" gets the fallback, as a null name does.
    EXPECT_EQ(FindLangEntry("04", &structure), &structure.ptLangs[0]);
    EXPECT_EQ(FindLangEntry(nullptr, &structure), &structure.ptLangs[0]);
    EXPECT_EQ(FindLangEntry("049", nullptr), nullptr);
    DestroyTableStructure(&structure);
    // A destroyed structure has no first entry to fall back on, so the answer is null, as it is
    // for a null structure.
    EXPECT_EQ(FindLangEntry("049", &structure), nullptr);

    // "ENG" comes second, so finding "upper" proves a case-sensitive match. "Eng" equals neither
    // name and falls back to the first entry, "lower".
    const std::vector<uint8_t> cased = kt::test::WriteTableStructure({{"eng", "lower", {}}, {"ENG", "upper", {}}});
    ASSERT_EQ(CreateTableStructure(cased.data(), cased.size(), &structure), KT_OK);
    EXPECT_STREQ(FindLangEntry("ENG", &structure)->psSetName, "upper");
    EXPECT_STREQ(FindLangEntry("Eng", &structure)->psSetName, "lower");
    DestroyTableStructure(&structure);
}

}  // namespace
