// Decoding one record of a generic Overlay set: the program's instructions
// read the record's bits (most significant bit first, never past their
// count, the bits themselves left untouched) and give the values' texts.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {

// Runs a checked field program over one record, turning bits into value texts that go to a sink.
// Each instruction clears the shared scratch text, reads its bits, appends characters and emits a
// value, while the imputation instructions just change flags for later values. The same run works
// without a sink to count the values, so reading bits must never depend on whether a sink is
// present. A failed text allocation is remembered in the scratch text and reported when the value
// is emitted.
void GenText::Append(std::string_view text) {
    if (failed || text.empty()) return;
    // The extra byte is for the NUL that is kept behind the text.
    const uint64_t need = length + text.size() + 1;
    if (need > capacity) {
        // Doubling keeps the number of reallocations low: with capacity 64 and a need of 200 the
        // buffer grows to 256.
        uint64_t grown = capacity < 64 ? 64 : capacity;
        while (grown < need) grown *= 2;
        char *bigger = static_cast<char *>(_ReAllocFixed(data, 0, grown));
        if (bigger == nullptr) {
            // The function returns nothing, so the failure is recorded here and Emit turns it into
            // KT_ERR_NO_MEMORY. The pointer, length and capacity keep their old values.
            failed = true;
            return;
        }
        data = bigger;
        capacity = grown;
    }
    std::memcpy(data + length, text.data(), text.size());
    length += text.size();
    data[length] = '\0';
}

void GenText::Free() {
    KTFreeFixed(data);
    *this = GenText{};
}

// Reads n bits as one number, high bit first. When n is above 64 or more than the record has left,
// it gives false with a value of 0 and the cursor unmoved.
bool GenBits::Read(uint32_t n, uint64_t *value) {
    *value = 0;
    if (n > 64 || n > bitCount_ - cursor_.bit) return false;
    uint64_t result = 0;
    while (n > 0) {
        // ReadBits delivers into 32 bits, so a longer read is joined from parts: 60 bits come as
        // 32 and then 28.
        const uint32_t take = n > 32 ? 32 : n;
        uint32_t part = 0;
        if (!ReadBits(cursor_, take, &part)) return false;
        result = (result << take) | part;
        n -= take;
    }
    *value = result;
    return true;
}

// Reads a number of variable length, whose prefix selects the payload size. Prefix 1 has 7 bits
// for 0 to 127, 01 has 14 bits for 128 to 16511, and 001 has 21 bits for 16512 to 2113663. Each
// range starts where the one before ends, so a small number has one short form. Prefix 0001 means
// no number and 0000 is followed by 60 plain bits. For example, 01 and then 00000000000101 gives 5
// + 128 = 133.
bool ReadGenNumber(GenBits &bits, uint64_t *value) {
    // The prefix: up to four bits, the first 1 ends it.
    uint32_t zeros = 0;
    uint64_t bit = 0;
    // Four zeros end the prefix without a closing 1, so the next bit already belongs to the
    // payload.
    while (zeros < 4) {
        if (!bits.Read(1, &bit)) return false;
        if (bit == 1) break;
        ++zeros;
    }
    uint64_t payload = 0;
    switch (zeros) {
        case 0: if (!bits.Read(7, &payload)) return false; *value = payload; return true;
        case 1: if (!bits.Read(14, &payload)) return false; *value = payload + 128; return true;
        case 2: if (!bits.Read(21, &payload)) return false; *value = payload + 16512; return true;
        case 3: *value = kGenNoNumber; return true;
        default: if (!bits.Read(60, &payload)) return false; *value = payload; return true;
    }
}

namespace {

constexpr char kNumericCharacters[] = "0123456789-., ";  // codes 1 to 14 of opcode 6
// The highest value of four bits; with 0 as the end and 1 to 14 as characters, no code is left
// undefined.
constexpr uint32_t kNumericWord = 15;

// The state of one record's run: registers, the scratch text, the bits.
class RecordRun {
public:
    // The bit reader is taken by value, so a run advances its own copy. Program, language entry
    // and scratch text are borrowed and must outlive the run.
    RecordRun(const GenProgram &program, const LangEntry &lang, GenBits bits, GenValueSink *sink, GenText &text)
        : program_(program), lang_(lang), bits_(bits), sink_(sink), text_(text) {}

    StatusCode Run(uint64_t *valueCount) {
        for (uint32_t i = 0; i < program_.count; ++i) {
            const StatusCode status = Instruction(program_.instructions[i]);
            if (status != KT_OK) return status;
        }
        // A record that is too long is refused just like one that is too short; leftover bits mean
        // that program and record do not match.
        if (bits_.Position() != bits_.BitCount()) {
            return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record bits left over");
        }
        *valueCount = values_;
        return KT_OK;
    }

private:
    // The code table of (row, column); the program was checked against the
    // language entry, so both exist.
    const LangColumn &Table(uint8_t row, uint32_t column) const {
        return lang_.ptTables[row].ptColumns[column];
    }
    // Appends entry index of a code table; none gives nothing.
    StatusCode AppendEntry(const LangColumn &table, uint64_t index) {
        // An absent number is valid and leaves the text as it is; the value is still emitted by
        // the caller.
        if (index == kGenNoNumber) return KT_OK;
        // Checked without a sink too, so the counting pass finds a bad index before an item is
        // allocated.
        if (index >= table.dwTextCount) {
            return kt::DataCorrupt(KT_ERR_WD2_PAST_PLUGIN_DATA, "text index past the table");
        }
        if (sink_ != nullptr && table.ppsTexts[index] != nullptr) text_.Append(table.ppsTexts[index]);
        return KT_OK;
    }
    void AppendNumber(uint64_t number, int width) {
        if (sink_ == nullptr) return;
        char digits[300];
        // The width is a minimum: 42 with width 5 gives "00042", with width 0 "42", and longer
        // numbers are not cut.
        std::snprintf(digits, sizeof digits, "%0*" PRIu64, width, number);
        text_.Append(digits);
    }
    bool Read(uint32_t n, uint64_t *value) { return bits_.Read(n, value); }
    bool Number(uint64_t *value) { return ReadGenNumber(bits_, value); }

    // Gives one value (its text is text_) with the flags taken before it.
    StatusCode Emit() {
        // Taken before the one-value marking is removed, so this value still carries the marking
        // and the next one does not.
        const uint64_t flags = word_;
        if ((word_ & kGenFlagOneValue) != 0) word_ &= ~(kGenFlagOneValue | kGenFlagImputed);
        ++values_;
        if (sink_ == nullptr) return KT_OK;
        // Failures of the earlier appends surface here, before a shortened text can reach the
        // sink.
        if (text_.failed) return KT_ERR_NO_MEMORY;
        // The view points into the scratch buffer, which the next instruction reuses, so a sink
        // must copy what it wants to keep.
        return sink_->Value(text_.View(), flags);
    }

    StatusCode Instruction(const GenInstruction &in) {
        text_.Clear();
        uint64_t v = 0;
        switch (in.opcode) {
            case kGenImputeSet:
                // The one-value marking of an opcode 12 ends before any
                // instruction, as it does before a value.
                EndOneValue();
                if (!Read(2, &v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                // Only 1 turns the marking on; 0, 2 and 3 turn it off. It then holds for the
                // following values until another instruction changes it.
                if (v == 1) {
                    word_ |= kGenFlagImputed;
                } else {
                    word_ &= ~kGenFlagImputed;
                }
                return KT_OK;
            case kGenImputeNext:
                EndOneValue();
                if (!Read(2, &v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                // The other three codes add no marking, and an imputed flag set by kGenImputeSet
                // stays in force.
                if (v == 1) word_ |= kGenFlagOneValue | kGenFlagImputed;
                return KT_OK;
            case kGenImputeClear:
                EndOneValue();
                word_ &= ~kGenFlagImputed;
                return KT_OK;
            case kGenCodeText: {
                if (!Read(2, &v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                const StatusCode status = AppendEntry(Table(in.row, in.operand), v);
                return status != KT_OK ? status : Emit();
            }
            case kGenPadded:
                if (!Number(&v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                // An absent number gives an empty value rather than none, so the values stay in
                // step with the fields.
                if (v != kGenNoNumber) AppendNumber(v, in.operand);
                return Emit();
            case kGenNumber:
                if (!Number(&v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                AppendNumber(v, 0);
                return Emit();
            case kGenRegisterText: {
                // The first instruction for a row reads its number from the record; later ones for
                // that row reuse it and consume no bits. One stored index can thus pick texts from
                // several columns, and the program's order decides where its bits lie.
                if (!marked_[in.row]) {
                    if (!Number(&registers_[in.row])) {
                        return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                    }
                    marked_[in.row] = true;
                }
                const StatusCode status = AppendEntry(Table(in.row, in.operand), registers_[in.row]);
                return status != KT_OK ? status : Emit();
            }
            case kGenAlphabet: {
                const StatusCode status = Alphabet(in);
                return status != KT_OK ? status : Emit();
            }
            case kGenNumeric: {
                const StatusCode status = Numeric(in);
                return status != KT_OK ? status : Emit();
            }
            case kGenBytes:
                for (;;) {
                    if (!Read(8, &v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                    // The zero byte ends the text; it is consumed but not stored.
                    if (v == 0) break;
                    if (sink_ != nullptr) text_.Append(static_cast<char>(v));
                }
                return Emit();
            case kGenDate: {
                uint64_t year = 0, month = 0, day = 0;
                if (!Read(13, &year) || !Read(4, &month) || !Read(5, &day)) {
                    return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                }
                // Day 0 stands for no date and gives an empty text, though its 22 bits are
                // consumed all the same. Year 2024, month 3 and day 7 give "20240307".
                if (day != 0 && sink_ != nullptr) {
                    char date[32];
                    std::snprintf(date, sizeof date, "%04" PRIu64 "%02" PRIu64 "%02" PRIu64, year, month, day);
                    text_.Append(date);
                }
                return Emit();
            }
            case kGenTime: {
                if (!Read(17, &v)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                if (sink_ != nullptr) {
                    // Each minute has 61 places, the last meaning that no seconds are given, so an
                    // hour has 60 * 61 = 3660. The number 34785 is 9 * 3660 + 30 * 61 + 15 and
                    // prints "09:30:15"; 34830 leaves 60 and prints "09:30".
                    const uint64_t hours = v / 3660, minutes = (v % 3660) / 61, seconds = (v % 3660) % 61;
                    char time[48];
                    if (seconds == 60) {
                        std::snprintf(time, sizeof time, "%02" PRIu64 ":%02" PRIu64, hours, minutes);
                    } else {
                        std::snprintf(time, sizeof time, "%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, hours, minutes,
                                      seconds);
                    }
                    text_.Append(time);
                }
                return Emit();
            }
            case kGenPair:
                return Pair();
            default:
                // A checked program holds no other opcode.
                return KT_ERR_WD2_NO_PLUGIN_DATA;
        }
    }

    void EndOneValue() {
        if ((word_ & kGenFlagOneValue) != 0) word_ &= ~(kGenFlagOneValue | kGenFlagImputed);
    }

    // Appends characters and whole words until code 0. With a textLength of 26, codes 1 to 26 pick
    // text[0] to text[25], 27 announces a word number for column 0 of the row's table, and 28 or
    // more is refused.
    StatusCode Alphabet(const GenInstruction &in) {
        const uint64_t wordCode = static_cast<uint64_t>(in.textLength) + 1;
        for (;;) {
            uint64_t code = 0;
            if (!Read(in.alphabetBits, &code)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
            if (code == 0) return KT_OK;
            if (code < wordCode) {
                if (sink_ != nullptr) text_.Append(in.text[code - 1]);
            } else if (code == wordCode) {
                uint64_t index = 0;
                if (!Number(&index)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                const StatusCode status = AppendEntry(Table(in.row, 0), index);
                if (status != KT_OK) return status;
            } else {
                return kt::DataCorrupt(KT_ERR_WD2_PAST_PLUGIN_DATA, "text index past the table");
            }
        }
    }

    // Works like Alphabet with fixed 4-bit codes: 4, 2, 12, 6, 0 gives "31.5". Code 15 is followed
    // by a word number.
    StatusCode Numeric(const GenInstruction &in) {
        for (;;) {
            uint64_t code = 0;
            if (!Read(4, &code)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
            if (code == 0) return KT_OK;
            if (code < kNumericWord) {
                if (sink_ != nullptr) text_.Append(kNumericCharacters[code - 1]);
            } else {
                uint64_t index = 0;
                if (!Number(&index)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
                const StatusCode status = AppendEntry(Table(in.row, 0), index);
                if (status != KT_OK) return status;
            }
        }
    }

    // One 68-bit number of a pair: sign bit, 4 bits point position, 63 bits
    // magnitude.
    void AppendPairNumber(const uint8_t bits[68]) {
        uint64_t point = 0, magnitude = 0;
        for (int i = 1; i < 5; ++i) point = (point << 1) | bits[i];
        for (int i = 5; i < 68; ++i) magnitude = (magnitude << 1) | bits[i];
        // A 63-bit magnitude has at most 19 digits, so the buffer holds it with its NUL.
        char digits[24];
        const int count = std::snprintf(digits, sizeof digits, "%" PRIu64, magnitude);
        if (bits[0] != 0) text_.Append('-');
        // Point 15 means none. The second test also keeps the split inside the digits, as the
        // lengths below are count minus point. Magnitude 1512345 with point 2 gives "15.12345".
        if (point == 15 || point > static_cast<uint64_t>(count)) {
            text_.Append(std::string_view(digits, count));
            return;
        }
        text_.Append(std::string_view(digits, point));
        text_.Append('.');
        text_.Append(std::string_view(digits + point, count - point));
    }

    // Opcode 10: 136 bits, alternately the bits of two 68-bit numbers.
    StatusCode Pair() {
        uint8_t first[68], second[68];
        // The whole pair is read before the first value is emitted, so a record cut inside it
        // yields neither value.
        for (int i = 0; i < 68; ++i) {
            uint64_t two = 0;
            if (!Read(2, &two)) return kt::DataCorrupt(KT_ERR_WD2_EMPTY_ENTRY, "record cut short");
            first[i] = static_cast<uint8_t>(two >> 1);
            second[i] = static_cast<uint8_t>(two & 1);
        }
        if (sink_ != nullptr) AppendPairNumber(first);
        // One instruction gives two values here, and a one-value marking covers just the first.
        StatusCode status = Emit();
        if (status != KT_OK) return status;
        // Instruction clears the text once on entry, so without this the second value would begin
        // with the first one's digits.
        text_.Clear();
        if (sink_ != nullptr) AppendPairNumber(second);
        return Emit();
    }

    const GenProgram &program_;
    const LangEntry &lang_;
    GenBits bits_;
    GenValueSink *sink_;
    GenText &text_;
    // Flags for the coming values; they carry over from one instruction to the next within a run.
    uint64_t word_ = 0;
    uint64_t values_ = 0;
    uint64_t registers_[256] = {};
    // Tells whether the row's register has been read in this run, since the stored number itself
    // may be 0.
    bool marked_[256] = {};
};

}  // namespace

// A null sink makes this a counting run that still checks the record's length and indexes. The
// count stays 0 on failure. Registers and flags start fresh on each call, so a counting run and a
// filling run over the same record take the same path.
StatusCode DecodeGenRecord(const GenProgram &program, const LangEntry &lang, const uint8_t *bits,
                           uint64_t bitCount, GenValueSink *sink, GenText &text, uint64_t *valueCount) {
    *valueCount = 0;
    RecordRun run(program, lang, GenBits(bits, bitCount), sink, text);
    return run.Run(valueCount);
}

}  // namespace kt::overlay
