// Decoding records of a generic Overlay set: each opcode's bits and texts,
// the imputed marks, the exact record length and indexes past the code
// tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/overlay/gen_plugin_fixture.h"

namespace {

using kt::test::GenProgramWriter;
using kt::test::GenRecordWriter;

// One row of the opcode table: program adds the instructions, record writes the bits they read,
// and texts holds the expected values in order. Rows leave out End because the loop adds it, and
// each row gets fresh writers, so no row depends on another.
struct GenDecodeCase {
    const char *name;
    std::function<void(GenProgramWriter &)> program;
    std::function<void(GenRecordWriter &)> record;
    std::vector<std::string> texts;
};

class GenDecode : public kt::test::GenPluginTest {};

// A record carries no opcodes, so each record callback has to write its fields in the order and
// width in which its program reads them. Absent values differ by opcode: 60 seconds leaves the
// seconds off, day 0 and a missing padded or register number give an empty text, but a missing
// plain number gives 4294967295.
TEST_F(GenDecode, EachOpcodeGivesItsText) {
    // The 14-bit form of a number holds the value less 128, so it starts at 128 and its top is
    // 16383 + 128 = 16511; 16512 needs the next form. In a pair the second argument places the
    // point: 2 turns 12345 into 12.345, 5 puts the point at the end, and 6 on the single digit 1
    // leaves it off, as 15 does for 987.
    const GenDecodeCase cases[] = {
        {"time without seconds", [](auto &p) { p.Time(0); }, [](auto &r) { r.Time(7, 5, 60); }, {"07:05"}},
        {"time with seconds", [](auto &p) { p.Time(0); }, [](auto &r) { r.Time(7, 5, 59); }, {"07:05:59"}},
        {"date day 0", [](auto &p) { p.Date(0, "dd/mm/yyyy"); }, [](auto &r) { r.Date(2003, 1, 0); }, {""}},
        {"date", [](auto &p) { p.Date(0, "dd/mm/yyyy"); }, [](auto &r) { r.Date(2003, 1, 9); }, {"20030109"}},
        {"padded", [](auto &p) { p.Padded(0, 5); }, [](auto &r) { r.Code("1 0000011"); }, {"00003"}},
        {"padded none", [](auto &p) { p.Padded(0, 5); }, [](auto &r) { r.Code("0001"); }, {""}},
        {"padded 60 bits", [](auto &p) { p.Padded(0, 5); }, [](auto &r) { r.Number60(1152921504606846975ull); },
         {"1152921504606846975"}},
        {"number none", [](auto &p) { p.Number(0); }, [](auto &r) { r.NoNumber(); }, {"4294967295"}},
        {"number forms", [](auto &p) { p.Number(0).Number(0).Number(0).Number(0); },
         [](auto &r) { r.Number(127).Number(128).Number(16512).Number(16512 + (1u << 21)); },
         {"127", "128", "16512", "2113664"}},
        {"number 14-bit top", [](auto &p) { p.Number(0); }, [](auto &r) { r.Code("01").Bits(16383, 14); },
         {"16511"}},
        {"code text", [](auto &p) { p.CodeText(1, 4); }, [](auto &r) { r.Bits(2, 2); }, {"T1C4/2"}},
        {"register read once per record",
         [](auto &p) { p.RegisterText(1, 2).RegisterText(1, 3).RegisterText(0, 1); },
         [](auto &r) { r.Number(3).Number(1); }, {"T1C2/3", "T1C3/3", "T0C1/1"}},
        {"register none", [](auto &p) { p.RegisterText(0, 0); }, [](auto &r) { r.NoNumber(); }, {""}},
        {"alphabet", [](auto &p) { p.Alphabet(1, "AB"); },
         [](auto &r) { r.Bits(1, 2).Bits(2, 2).Bits(3, 2).Number(1).Bits(1, 2).Bits(0, 2); }, {"ABT1C0/1A"}},
        {"alphabet empty", [](auto &p) { p.Alphabet(0, ""); }, [](auto &r) { r.Bits(1, 1).Number(2).Bits(0, 1); },
         {"T0C0/2"}},
        {"numeric", [](auto &p) { p.Numeric(0); },
         [](auto &r) {
             // A digit is stored one higher than its value (2 is 1, 10 is 9, 1 is 0), and 11 to 14
             // are minus, point, comma and blank.
             for (uint32_t code : {2u, 10u, 11u, 12u, 13u, 14u, 1u}) r.Bits(code, 4);
             // Code 15 switches to a whole word: the number after it picks the text, here T0C0/3.
             // Code 0 ends the value and has to be written, since no length is stored.
             r.Bits(15, 4).Number(3).Bits(0, 4);
         },
         {"19-., 0T0C0/3"}},
        {"bytes", [](auto &p) { p.Bytes(0); }, [](auto &r) { r.Text8("Hi there"); }, {"Hi there"}},
        {"pair", [](auto &p) { p.Pair(0); }, [](auto &r) { r.Pair(false, 2, 12345, true, 15, 987); },
         {"12.345", "-987"}},
        {"pair point at and past the end", [](auto &p) { p.Pair(0); },
         [](auto &r) { r.Pair(false, 5, 12345, true, 6, 1); }, {"12345.", "-1"}},
        {"pair point 0 and largest", [](auto &p) { p.Pair(0); },
         [](auto &r) { r.Pair(false, 0, 7, false, 15, (1ull << 63) - 1); }, {".7", "9223372036854775807"}},
    };
    for (const GenDecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        GenProgramWriter program;
        c.program(program);
        // A failed load ends the whole test, so later rows do not run; a wrong text only marks its
        // own row.
        ASSERT_EQ(Load(program.End().Bytes()), KT_OK);
        GenRecordWriter record;
        c.record(record);
        const kt::test::GenDecoded decoded = Decode(record);
        ASSERT_EQ(decoded.status, KT_OK);
        EXPECT_EQ(decoded.texts(), c.texts);
    }
}

TEST_F(GenDecode, ImputedMarks) {
    // 12 with bits 1 marks only the next value; 11 with bits 1 marks every
    // value up to a 13 or an 11 with other bits; 12 with other bits nothing.
    ASSERT_EQ(Load(GenProgramWriter()
                       .ImputeNext(0).Number(0).Number(0)
                       .ImputeSet(0).Number(0).Number(0).ImputeClear(0).Number(0)
                       .ImputeSet(0).Number(0).ImputeSet(0).Number(0)
                       .ImputeNext(0).Number(0)
                       .End()
                       .Bytes()),
              KT_OK);
    GenRecordWriter record;
    // The two bits belong to ImputeNext: value 1 gets flags 3, and the mark is gone by value 2.
    record.Bits(1, 2).Number(1).Number(2);
    // ImputeSet gives 3 and 4 flags 1. ImputeClear reads no bits, so nothing is written for it
    // between 4 and 5.
    record.Bits(1, 2).Number(3).Number(4).Number(5);
    // The second ImputeSet reads 2 instead of 1, which ends the marking before 7.
    record.Bits(1, 2).Number(6).Bits(2, 2).Number(7);
    record.Bits(2, 2).Number(8);
    const kt::test::GenDecoded decoded = Decode(record);
    ASSERT_EQ(decoded.status, KT_OK);
    const std::vector<std::pair<std::string, uint64_t>> expected = {
        {"1", 3}, {"2", 0}, {"3", 1}, {"4", 1}, {"5", 0}, {"6", 1}, {"7", 0}, {"8", 0}};
    EXPECT_EQ(decoded.values, expected);
}

TEST_F(GenDecode, ImputeNextEndsAtTheNextInstructionAsAtAValue) {
    // A 12 followed by a 12 with other bits: the first marking has ended
    // before the second runs, so the value is not marked.
    ASSERT_EQ(Load(GenProgramWriter().ImputeNext(0).ImputeNext(0).Number(0).End().Bytes()), KT_OK);
    GenRecordWriter record;
    // The first ImputeNext reads 1 and the second 0. A mark carried over the second instruction
    // would give 9 the flags 3 instead of 0.
    record.Bits(1, 2).Bits(0, 2).Number(9);
    const kt::test::GenDecoded decoded = Decode(record);
    ASSERT_EQ(decoded.status, KT_OK);
    EXPECT_EQ(decoded.values, (std::vector<std::pair<std::string, uint64_t>>{{"9", 0}}));
}

TEST_F(GenDecode, RecordMustEndWhereTheProgramEnds) {
    ASSERT_EQ(Load(GenProgramWriter().Date(0, "").Number(0).End().Bytes()), KT_OK);
    GenRecordWriter record;
    record.Date(2003, 1, 9).Number(5);
    ASSERT_EQ(Decode(record).status, KT_OK);
    GenRecordWriter longer = record;
    // One bit too many is refused even when it is 0, so a record cannot be filled up with zero
    // bits.
    longer.Bits(0, 1);
    EXPECT_EQ(Decode(longer).status, KT_ERR_WD2_EMPTY_ENTRY);
    // The bytes stay the same and only the bit count drops by one: the count, not the byte vector,
    // decides where the record ends.
    EXPECT_EQ(DecodeBits(record.Bytes(), record.BitCount() - 1).status, KT_ERR_WD2_EMPTY_ENTRY);
    EXPECT_EQ(DecodeBits({}, 0).status, KT_ERR_WD2_EMPTY_ENTRY);
    // A program without value instructions fits only an empty record.
    ASSERT_EQ(Load(GenProgramWriter().ImputeClear(0).End().Bytes()), KT_OK);
    EXPECT_EQ(DecodeBits({}, 0).status, KT_OK);
    EXPECT_EQ(DecodeBits({0x00}, 1).status, KT_ERR_WD2_EMPTY_ENTRY);
}

TEST_F(GenDecode, IndexesPastTheCodeTablesAreRefused) {
    std::vector<kt::test::GenLangSpec> langs = kt::test::GenSampleLangs();
    // Leaves index 0 as the only valid one in this column, so the 1 in the code text row is past
    // its end although it fits the two bits.
    langs[0].tables[0].columns[1].texts = {"only"};
    // 1 << 40 cut to 32 bits would be 0, a valid index, so that row passes only if the index is
    // compared at full width. With the alphabet A, code 0 ends the text, 1 is A and 2 starts a
    // word, which leaves the 2-bit code 3 without a meaning.
    struct {
        const char *name;
        GenProgramWriter program;
        GenRecordWriter record;
    } cases[] = {
        {"code text", GenProgramWriter().CodeText(0, 1), GenRecordWriter().Bits(1, 2)},
        {"register", GenProgramWriter().RegisterText(0, 2), GenRecordWriter().Number(4)},
        {"register 60 bits", GenProgramWriter().RegisterText(0, 2), GenRecordWriter().Number60(1ull << 40)},
        {"alphabet code", GenProgramWriter().Alphabet(0, "A"), GenRecordWriter().Bits(3, 2)},
        {"alphabet word", GenProgramWriter().Alphabet(0, "A"), GenRecordWriter().Bits(2, 2).Number(4).Bits(0, 2)},
        {"numeric word", GenProgramWriter().Numeric(0), GenRecordWriter().Bits(15, 4).Number(4).Bits(0, 4)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The programs themselves load, because the bad index sits in the record and shows only
        // while decoding.
        ASSERT_EQ(Load(c.program.End().Bytes(), langs), KT_OK);
        EXPECT_EQ(Decode(c.record).status, KT_ERR_WD2_PAST_PLUGIN_DATA);
    }
}

TEST_F(GenDecode, RecordBitsAreLeftUntouched) {
    ASSERT_EQ(Load(GenProgramWriter().Padded(0, 3).Number(0).End().Bytes()), KT_OK);
    GenRecordWriter record;
    record.Number60(123456789012345ull).Number60(42);
    const std::vector<uint8_t> before = record.Bytes();
    const kt::test::GenDecoded decoded = Decode(record);
    ASSERT_EQ(decoded.status, KT_OK);
    // The width of Padded is a minimum: with 3, the 15-digit number still comes out whole.
    EXPECT_EQ(decoded.texts(), (std::vector<std::string>{"123456789012345", "42"}));
    EXPECT_EQ(record.Bytes(), before);
}

}  // namespace
