// The generic Overlay plugin's parts as pure functions over views that know
// their end: the field program of a data block, the description of a set's
// fields from it, and the decoding of one record's bits into values. The
// plugin entry (ovd_plugin_gen.cpp) joins them to the reader's set records.
// Folder dependencies: the kernel only.
//
// Field program: instructions, each an opcode byte, a row byte and the
// opcode's operand, ended by the byte 0xFF; the TableStructure follows it.
//   1 column   code-table text n (2 bits) of (row, column)
//   2 width    a variable number, decimal, zero-padded to width
//   3 -        a variable number, decimal
//   4 column   text of (row, column) at the number in register row (read once)
//   5 alphabet (NUL-terminated) letters and code-table words, codes of
//              BitWidth(alphabet length + 1) bits
//   6 -        digits, "-", ".", ",", blank and code-table words (4-bit codes)
//   7 -        8-bit characters up to a 0 byte
//   8 format   (NUL-terminated) a date of 13 + 4 + 5 bits, "" for day 0
//   9 -        a time of 17 bits
//   10 -       two values from 136 interleaved bits
//   11, 12, 13 the imputed mark (2, 2 and 0 bits), no value
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "kernel/strings/kt_bits.h"
#include "kt_overlay_plugins.h"

namespace kt::overlay {

enum GenOpcode : uint8_t {
    kGenCodeText = 1,
    kGenPadded = 2,
    kGenNumber = 3,
    kGenRegisterText = 4,
    kGenAlphabet = 5,
    kGenNumeric = 6,
    kGenBytes = 7,
    kGenDate = 8,
    kGenTime = 9,
    kGenPair = 10,
    kGenImputeSet = 11,
    kGenImputeNext = 12,
    kGenImputeClear = 13,
    kGenEnd = 0xFF,
};

// The variable number that stands for none.
constexpr uint64_t kGenNoNumber = 0xFFFFFFFFull;

// Flag word bits while a program runs: bit 0 imputed, bit 1 this value only.
constexpr uint64_t kGenFlagImputed = KT_OVERLAY_FIELD_IMPUTABLE;
constexpr uint64_t kGenFlagOneValue = KT_OVERLAY_FIELD_IMPUTE_ONE;

struct GenInstruction {
    uint8_t opcode = 0;
    uint8_t row = 0;
    uint8_t operand = 0;       // column (1, 4) or width (2)
    uint8_t alphabetBits = 0;  // code width of opcode 5
    const char *text = nullptr;  // alphabet (5) or date format (8), NUL-terminated in the block
    uint32_t textLength = 0;
};

// A parsed program; instructions allocated with _AllocFixed.
struct GenProgram {
    GenInstruction *instructions = nullptr;
    uint32_t count = 0;
    uint64_t fieldCount = 0;  // value instructions, opcode 10 twice
    uint64_t size = 0;        // bytes of the program with its end byte
};

// True for the three opcodes that only change the imputed mark.
inline bool IsGenFlagOpcode(uint8_t opcode) {
    return opcode == kGenImputeSet || opcode == kGenImputeNext || opcode == kGenImputeClear;
}

// Reads the program at the start of block up to its 0xFF. 0;
// KT_ERR_WD2_NO_PLUGIN_DATA for an opcode 0 or above 13, an instruction cut
// by the block's end or no end byte; -1001. On failure *program is empty.
StatusCode ParseGenProgram(std::span<const uint8_t> block, GenProgram *program);
void FreeGenProgram(GenProgram *program);

// Checks the program against the language entry that names its fields and
// holds its code tables: every row of a value instruction names a table,
// every field's naming column (the table's running counter) and the column
// operand of opcodes 1 and 4 exist. 0 or KT_ERR_WD2_NO_PLUGIN_DATA.
StatusCode CheckGenProgram(const GenProgram &program, const LangEntry *lang);

// Builds the field descriptions of a checked program: name and length from
// the naming column, flags from the flag word taken before each
// instruction, format "" (a date field: its format and the date flag).
// *fields (fieldCount of them, allocated with _AllocFixed) or -1001 with
// nothing left allocated.
StatusCode DescribeGenFields(const GenProgram &program, const LangEntry &lang, OverlayDataField **fields);
void FreeGenFields(OverlayDataField *fields, uint64_t count);

// A growable text, reused across values (allocated with _ReAllocFixed).
struct GenText {
    char *data = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;
    bool failed = false;  // memory ran out on an append

    void Clear() { length = 0; }
    void Append(std::string_view text);
    void Append(char c) { Append(std::string_view(&c, 1)); }
    std::string_view View() const { return {data, static_cast<size_t>(length)}; }
    void Free();
};

// Record bits, most significant bit first, bounded by their bit count.
class GenBits {
public:
    GenBits(const uint8_t *data, uint64_t bitCount) : bitCount_(bitCount) {
        cursor_.data = data;
        cursor_.size = data == nullptr ? 0 : (bitCount + 7) / 8;
    }
    // The next n bits (0 to 64); false, nothing consumed, when fewer remain.
    bool Read(uint32_t n, uint64_t *value);
    uint64_t Position() const { return cursor_.bit; }
    uint64_t BitCount() const { return bitCount_; }

private:
    BitCursor cursor_;
    uint64_t bitCount_;
};

// A variable number: prefix 1 + 7 bits, 01 + 14 (+128), 001 + 21
// (+16512), 0001 none (kGenNoNumber), 0000 + 60 bits. False when the bits
// end inside it.
bool ReadGenNumber(GenBits &bits, uint64_t *value);

// Receives the values of a record in field order; the text is valid only
// during the call. A non-zero status stops the decoding and is its result.
class GenValueSink {
public:
    virtual StatusCode Value(std::string_view text, uint64_t flags) = 0;

protected:
    ~GenValueSink() = default;
};

// Runs a checked program over one record of bitCount bits at bits (read
// only). Without a sink only the bits are walked (the sizing pass). 0 when
// the program ends exactly at the end of the bits, with *valueCount the
// values it gives; KT_ERR_WD2_EMPTY_ENTRY when the bits end early or remain;
// KT_ERR_WD2_PAST_PLUGIN_DATA for a code-table index at or beyond its
// table's text count or an alphabet code above the alphabet; -1001 when
// text grows past memory; a sink's status. text is scratch space.
StatusCode DecodeGenRecord(const GenProgram &program, const LangEntry &lang, const uint8_t *bits,
                           uint64_t bitCount, GenValueSink *sink, GenText &text, uint64_t *valueCount);

// ---- Items that the plugins hand to the reader --------------------------

// One zeroed item with valueCount zeroed values (_AllocFixed); none when
// memory runs out.
OverlayItem *AllocPluginItem(uint64_t valueCount);
// Frees the set's items with their values and texts; the set then has none.
void FreePluginItems(OverlayDataSet *set);

}  // namespace kt::overlay
