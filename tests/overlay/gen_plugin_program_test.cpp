// The generic plugin's field program: what a valid program is, how it is
// checked against the language entry, and the field descriptions it gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/overlay/gen_plugin_fixture.h"

namespace {

using kt::test::GenProgramWriter;

// Takes field programs through parsing, checking against a language entry and field description,
// and compares the descriptions with decoded values. Tests of the parser alone call
// ParseGenProgram on raw bytes and own the program they get; the others use the fixture's Load,
// which replaces program_, structure_ and lang_ on each call. Much of what is expected rests on
// one rule: each row has its own column counter, starting at 0, and instructions on that row take
// columns from it in program order.
class GenProgramRead : public kt::test::GenPluginTest {};

// Each case breaks one rule. Opcodes 0 and 14 come with a row and an end byte, so only the opcode
// can be at fault, and {3, 0, 3, 0} is two whole instructions that lack nothing but the 0xFF.
TEST_F(GenProgramRead, InvalidProgramsAreRefused) {
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"opcode 0", {0, 0, 0xFF}},
        {"opcode 14", {14, 0, 0xFF}},
        {"no end byte", {3, 0, 3, 0}},
        {"empty", {}},
        {"row cut off", {3}},
        {"column cut off", {1, 0}},
        {"alphabet without NUL", {5, 0, 'A', 'B'}},
        {"date format without NUL", {8, 0, 'd'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        kt::overlay::GenProgram program;
        EXPECT_EQ(kt::overlay::ParseGenProgram(c.bytes, &program), KT_ERR_WD2_NO_PLUGIN_DATA);
        // A failed parse has to leave the program empty, since callers such as this loop do not
        // free it.
        EXPECT_EQ(program.instructions, nullptr);
        EXPECT_EQ(program.count, 0u);
    }
}

TEST_F(GenProgramRead, ProgramEndsAtItsEndByte) {
    // 0xFF as a row or operand byte does not end the program.
    const std::vector<uint8_t> bytes =
        GenProgramWriter().Padded(1, 0xFF).Alphabet(0, "XY").Pair(1).ImputeNext(0).End().Raw({1, 2, 3}).Bytes();
    kt::overlay::GenProgram program;
    ASSERT_EQ(kt::overlay::ParseGenProgram(bytes, &program), KT_OK);
    // Four instructions and four fields only happen to agree: Pair gives two fields and ImputeNext
    // none.
    EXPECT_EQ(program.count, 4u);
    EXPECT_EQ(program.fieldCount, 4u);
    // Padded is opcode, row and operand; Alphabet is opcode, row, two letters and a NUL; Pair and
    // ImputeNext are opcode and row; the end byte is the last. The three raw bytes after it are
    // not counted, which matters because Load looks for the table structure at this offset.
    EXPECT_EQ(program.size, 3u + 5u + 2u + 2u + 1u);
    EXPECT_EQ(program.instructions[0].operand, 0xFF);
    EXPECT_EQ(std::string(program.instructions[1].text, program.instructions[1].textLength), "XY");
    // Two letters need four codes: 0 for the end, 1 and 2 for the letters, and 3 for a code text.
    EXPECT_EQ(program.instructions[1].alphabetBits, 2);
    kt::overlay::FreeGenProgram(&program);
}

// The sample tables have columns 0 to 15. Eight pairs on a row use them all, so one more Number
// would need column 16. Seven pairs and a Number reach column 14, and the next pair would need 15
// and 16. A leading ImputeClear uses up column 0 and pushes the last Number from 15 to 16.
// CodeText and RegisterText name their column outright, so there 15 is the highest allowed.
TEST_F(GenProgramRead, RowsAndColumnsMustExist) {
    const struct {
        const char *name;
        GenProgramWriter program;
        StatusCode status;
    } cases[] = {
        {"row without table", GenProgramWriter().Number(2), KT_ERR_WD2_NO_PLUGIN_DATA},
        {"flag opcode on any row", GenProgramWriter().ImputeSet(200).Number(0), KT_OK},
        {"last naming column", GenProgramWriter().Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0),
         KT_OK},
        {"naming column past the table",
         GenProgramWriter().Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Number(0),
         KT_ERR_WD2_NO_PLUGIN_DATA},
        {"second column of a pair past the table",
         GenProgramWriter().Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Pair(0).Number(0).Pair(0),
         KT_ERR_WD2_NO_PLUGIN_DATA},
        {"flag opcodes take columns", GenProgramWriter().ImputeClear(1).Pair(1).Pair(1).Pair(1).Pair(1).Pair(1)
                                          .Pair(1).Pair(1).Number(1).Number(1),
         KT_ERR_WD2_NO_PLUGIN_DATA},
        {"the same without the flag opcode", GenProgramWriter().Pair(1).Pair(1).Pair(1).Pair(1).Pair(1).Pair(1)
                                                 .Pair(1).Number(1).Number(1),
         KT_OK},
        {"code text column", GenProgramWriter().CodeText(0, 16), KT_ERR_WD2_NO_PLUGIN_DATA},
        {"register column", GenProgramWriter().RegisterText(1, 16), KT_ERR_WD2_NO_PLUGIN_DATA},
        {"code text last column", GenProgramWriter().CodeText(0, 15).RegisterText(1, 15), KT_OK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and End() adds to the writer, so each program is finished on a copy.
        GenProgramWriter program = c.program;
        EXPECT_EQ(Load(program.End().Bytes()), c.status);
    }
    // No language entry at all.
    EXPECT_EQ(Load(GenProgramWriter().Number(0).End().Bytes(), {}), KT_ERR_WD2_NO_PLUGIN_DATA);
}

// Row 0 gives columns 0 and 3 to its two ImputeNext, leaving 1, 2, 4 and 5 for values; row 1 gives
// 0 to ImputeSet and 4 to ImputeClear. ImputeNext puts flags 3 on the next value alone, while
// ImputeSet puts 1 on every value until ImputeClear. Lengths are 10 plus the column number, so a
// miscounted column shows in both code and length.
TEST_F(GenProgramRead, DescribesFieldsWithFlagsTakenFirst) {
    ASSERT_EQ(Load(GenProgramWriter()
                       .ImputeNext(0).Number(0).Number(0)
                       .ImputeSet(1).Date(1, "dd.mm.yyyy").Pair(1).ImputeClear(1).Bytes(1)
                       .ImputeNext(0).Pair(0)
                       .End()
                       .Bytes()),
              KT_OK);
    OverlayDataField *fields = nullptr;
    ASSERT_EQ(kt::overlay::DescribeGenFields(program_, *lang_, &fields), KT_OK);
    ASSERT_EQ(program_.fieldCount, 8u);
    struct Expected {
        const char *code;
        uint64_t length;
        uint64_t flags;
        const char *format;
    };
    const Expected expected[] = {
        {"T0C1", 11, 3, ""},                        // [12, V1, V2]: V1 with 3,
        {"T0C2", 12, 0, ""},                        // V2 with 0
        {"T1C1", 11, 1 | 0x1000000, "dd.mm.yyyy"},  // date field
        {"T1C2", 12, 1, ""},                        // a pair: two columns
        {"T1C3", 13, 1, ""},
        {"T1C5", 15, 0, ""},                        // 13 took column 4
        {"T0C4", 14, 3, ""},                        // a marked pair: the first value only
        {"T0C5", 15, 0, ""},
    };
    for (uint64_t i = 0; i < program_.fieldCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(fields[i].psCode, expected[i].code);
        EXPECT_EQ(fields[i].qwLength, expected[i].length);
        EXPECT_EQ(fields[i].qwFlags, expected[i].flags);
        EXPECT_STREQ(fields[i].psFormat, expected[i].format);
    }
    // The caller owns the array, and freeing it needs the count from program_, so this has to come
    // before another Load.
    kt::overlay::FreeGenFields(fields, program_.fieldCount);
}

TEST_F(GenProgramRead, DescriptionAndEvaluationAgreeOnFlags) {
    // Each value's flags when every mark's bits are 1 equal its field's.
    ASSERT_EQ(Load(GenProgramWriter().ImputeNext(0).Number(0).Number(0).ImputeSet(0).Number(0).ImputeNext(0)
                       .Pair(0).ImputeClear(0).Number(0).End().Bytes()),
              KT_OK);
    OverlayDataField *fields = nullptr;
    ASSERT_EQ(kt::overlay::DescribeGenFields(program_, *lang_, &fields), KT_OK);
    kt::test::GenRecordWriter record;
    // ImputeNext and ImputeSet each read 2 mark bits from the record. ImputeClear reads none, so
    // Number(6) follows the pair directly.
    record.Bits(1, 2).Number(1).Number(2).Bits(1, 2).Number(3).Bits(1, 2).Pair(false, 15, 4, false, 15, 5).Number(6);
    const kt::test::GenDecoded decoded = Decode(record);
    ASSERT_EQ(decoded.status, KT_OK);
    ASSERT_EQ(decoded.values.size(), program_.fieldCount);
    for (uint64_t i = 0; i < program_.fieldCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(decoded.values[i].second, fields[i].qwFlags);
    }
    kt::overlay::FreeGenFields(fields, program_.fieldCount);
}

}  // namespace
