// The generic plugin's field program: reading it from the data block,
// checking it against the language entry in use, and describing the set's
// fields from it.
#include <cstring>

#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "kernel/log/kt_data_corrupt.h"
#include "overlay/plugins/ovd_plugin_gen_internal.h"

namespace kt::overlay {
namespace {

// The bits needed to write value (at least 1).
uint8_t BitWidth(uint64_t value) {
    // 0 and 1 both give 1; 4 gives 3, since 4 >> 2 is 1 and 4 >> 3 is 0. The limit of 64 is tested
    // before the shift, which would be undefined from that width on.
    uint8_t width = 1;
    while (width < 64 && (value >> width) != 0) ++width;
    return width;
}

// Reads one instruction at pos; false when it is not valid or runs past
// the block. pos moves past it.
bool ReadInstruction(std::span<const uint8_t> block, uint64_t &pos, GenInstruction *out) {
    // The caller must pass pos inside the block; WalkProgram's loop condition sees to that.
    const uint8_t opcode = block[pos];
    if (opcode == 0 || opcode > kGenImputeClear) return false;
    // Flag opcodes carry a row byte as well, so two bytes are the least for an instruction.
    if (block.size() - pos < 2) return false;
    GenInstruction instruction;
    instruction.opcode = opcode;
    instruction.row = block[pos + 1];
    uint64_t next = pos + 2;
    switch (opcode) {
        case kGenCodeText:
        case kGenPadded:
        case kGenRegisterText:
            if (next >= block.size()) return false;
            instruction.operand = block[next++];
            break;
        case kGenAlphabet:
        case kGenDate: {
            // The search stops at the block's end. When the row byte was the last one, it covers 0
            // bytes and finds nothing, so the instruction counts as cut short.
            const void *nul = std::memchr(block.data() + next, 0, block.size() - next);
            if (nul == nullptr) return false;
            const uint64_t length = static_cast<const uint8_t *>(nul) - (block.data() + next);
            if (length >= UINT32_MAX) return false;
            // Points into the block without a copy, so the block must outlive the parsed program.
            instruction.text = reinterpret_cast<const char *>(block.data() + next);
            instruction.textLength = static_cast<uint32_t>(length);
            next += length + 1;
            if (opcode == kGenAlphabet) {
                // 26 letters give BitWidth(27), 5 bits; 31 letters give BitWidth(32), 6 bits.
                instruction.alphabetBits = BitWidth(length + 1);
                if (instruction.alphabetBits > 32) return false;
            }
            break;
        }
        default:
            break;
    }
    *out = instruction;
    // Moved only on success; next is then at most the block's size.
    pos = next;
    return true;
}

// Walks the program; counts instructions and fields, and stores them when
// out is given. False for a program that is not valid.
bool WalkProgram(std::span<const uint8_t> block, GenInstruction *out, uint32_t *count, uint64_t *fields,
                 uint64_t *size) {
    uint64_t pos = 0;
    uint32_t n = 0;
    uint64_t f = 0;
    while (pos < block.size()) {
        // Tested only where an instruction would start, so a 0xFF serving as a row or operand does
        // not end the program.
        if (block[pos] == kGenEnd) {
            *count = n;
            *fields = f;
            *size = pos + 1;
            return true;
        }
        GenInstruction instruction;
        if (!ReadInstruction(block, pos, &instruction) || n == UINT32_MAX) return false;
        if (out != nullptr) out[n] = instruction;
        ++n;
        // Bytes 1,0,0 then 10,1 then 13,0 then 0xFF give 3 instructions, 1 + 2 + 0 = 3 fields and
        // a size of 8.
        if (!IsGenFlagOpcode(instruction.opcode)) f += instruction.opcode == kGenPair ? 2 : 1;
    }
    return false;  // no end byte
}

// Null stands for a row or a column out of range. CheckGenProgram uses that as its test, which
// lets DescribeGenFields use the result without one.
const LangColumn *Column(const LangEntry &lang, uint8_t row, uint32_t column) {
    if (row >= lang.dwTableCount) return nullptr;
    const LangTable &table = lang.ptTables[row];
    return column < table.dwColumnCount ? &table.ptColumns[column] : nullptr;
}

char *CopyText(const char *text, uint64_t length) {
    char *copy = static_cast<char *>(_AllocFixed(0, length + 1));
    if (copy == nullptr) return nullptr;
    // An empty text may come with a null pointer, which memcpy must not be given.
    if (length != 0) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// The flag word as describing and evaluating both take it before an
// instruction: the word as it stands, then a one-value marking ends.
uint64_t TakeFlags(uint64_t &word) {
    const uint64_t taken = word;
    // Both bits go together, so a one-value mark also ends a standing mark that opcode 11 had set
    // before it.
    if ((word & kGenFlagOneValue) != 0) word &= ~(kGenFlagOneValue | kGenFlagImputed);
    return taken;
}

}  // namespace

// Walks the block twice, first to validate and count, then to fill an array of exactly that count.
// The program is filled in last, so each failure leaves it empty.
StatusCode ParseGenProgram(std::span<const uint8_t> block, GenProgram *program) {
    *program = GenProgram{};
    uint32_t count = 0;
    uint64_t fields = 0;
    uint64_t size = 0;
    if (!WalkProgram(block, nullptr, &count, &fields, &size)) {
        return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "decoding program");
    }
    GenInstruction *instructions = nullptr;
    // A block that starts with the end byte is a valid program of size 1 without instructions.
    if (count != 0) {
        instructions = static_cast<GenInstruction *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(GenInstruction) * count));
        if (instructions == nullptr) return KT_ERR_NO_MEMORY;
        // The first walk accepted these same bytes, so this one stores exactly count instructions
        // and its result needs no test.
        WalkProgram(block, instructions, &count, &fields, &size);
    }
    program->instructions = instructions;
    program->count = count;
    program->fieldCount = fields;
    program->size = size;
    return KT_OK;
}

void FreeGenProgram(GenProgram *program) {
    KTFreeFixed(program->instructions);
    *program = GenProgram{};
}

StatusCode CheckGenProgram(const GenProgram &program, const LangEntry *lang) {
    if (lang == nullptr) return KT_ERR_WD2_NO_PLUGIN_DATA;
    // One counter for each value a row byte can take. With opcodes 3, 13 and 10 on the same row,
    // the number is named by column 0, the flag opcode uses up column 1, and the pair takes
    // columns 2 and 3.
    uint32_t counters[256] = {};
    for (uint32_t i = 0; i < program.count; ++i) {
        const GenInstruction &instruction = program.instructions[i];
        uint32_t &counter = counters[instruction.row];
        if (!IsGenFlagOpcode(instruction.opcode)) {
            if (Column(lang[0], instruction.row, counter) == nullptr) {
                return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "program row without its column");
            }
            if (instruction.opcode == kGenPair) {
                if (Column(lang[0], instruction.row, counter + 1) == nullptr) {
                    return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "program row without its column");
                }
                ++counter;
            }
            // The operand picks a column of the same row for the text itself, independent of the
            // counter that names the field.
            if ((instruction.opcode == kGenCodeText || instruction.opcode == kGenRegisterText) &&
                Column(lang[0], instruction.row, instruction.operand) == nullptr) {
                return kt::DataCorrupt(KT_ERR_WD2_NO_PLUGIN_DATA, "program row without its column");
            }
        }
        // Counters are bounded by the column count that every naming column
        // was checked against, so they cannot wrap.
        if (counter < UINT32_MAX) ++counter;
    }
    return KT_OK;
}

StatusCode DescribeGenFields(const GenProgram &program, const LangEntry &lang, OverlayDataField **fields) {
    *fields = nullptr;
    if (program.fieldCount == 0) return KT_OK;
    OverlayDataField *out =
        static_cast<OverlayDataField *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayDataField) * program.fieldCount));
    if (out == nullptr) return KT_ERR_NO_MEMORY;
    // These must advance just as in CheckGenProgram; otherwise a field gets another column's name,
    // or Column gives null and is dereferenced below.
    uint32_t counters[256] = {};
    uint64_t word = 0;
    uint64_t next = 0;
    for (uint32_t i = 0; i < program.count; ++i) {
        const GenInstruction &instruction = program.instructions[i];
        uint32_t &counter = counters[instruction.row];
        // Taken before flag opcodes too, so a one-value mark directly followed by another flag
        // opcode ends there and reaches no field.
        const uint64_t flags = TakeFlags(word);
        switch (instruction.opcode) {
            case kGenImputeNext: word |= kGenFlagOneValue | kGenFlagImputed; break;
            case kGenImputeSet: word |= kGenFlagImputed; break;
            case kGenImputeClear: word &= ~kGenFlagImputed; break;
            default: {
                const uint32_t values = instruction.opcode == kGenPair ? 2 : 1;
                for (uint32_t v = 0; v < values; ++v) {
                    const LangColumn *column = Column(lang, instruction.row, counter + v);
                    // Stays within the array because WalkProgram counted fieldCount by the same
                    // rule, two for a pair and one for other values.
                    OverlayDataField &field = out[next++];
                    // The second value of a pair takes the word as evaluation
                    // leaves it after the first.
                    field.qwFlags = v == 0 ? flags : TakeFlags(word);
                    field.qwLength = column->dwFieldLength;
                    const char *name = column->psName != nullptr ? column->psName : "";
                    field.psCode = CopyText(name, std::strlen(name));
                    if (instruction.opcode == kGenDate) {
                        field.psFormat = CopyText(instruction.text, instruction.textLength);
                        field.qwFlags |= KT_OVERLAY_FIELD_DATE;
                    } else {
                        // An owned empty text instead of null, so that null below can only mean
                        // that memory ran out.
                        field.psFormat = CopyText("", 0);
                    }
                    if (field.psCode == nullptr || field.psFormat == nullptr) {
                        // The whole count can be passed although later entries are unfilled: the
                        // array was zeroed when allocated.
                        FreeGenFields(out, program.fieldCount);
                        return KT_ERR_NO_MEMORY;
                    }
                }
                if (values == 2) ++counter;
                break;
            }
        }
        // Flag opcodes step the counter as well; a pair has already stepped it once above.
        ++counter;
    }
    *fields = out;
    return KT_OK;
}

// The count must be the fieldCount that the array was allocated with.
void FreeGenFields(OverlayDataField *fields, uint64_t count) {
    if (fields == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        KTFreeFixed(fields[i].psCode);
        KTFreeFixed(fields[i].psFormat);
    }
    KTFreeFixed(fields);
}

}  // namespace kt::overlay
