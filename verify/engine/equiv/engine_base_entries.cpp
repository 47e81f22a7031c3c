// Base table entries: the letter position pool of a search and the runs
// the classes keep in it, and the touched-class list that lets the next
// build reset exactly the classes that received entries.
#include <cstdint>
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/engine/equiv/engine_base_table.h"

namespace kt::engine {
namespace {

// Entries the pool grows by, and the room a full class run grows by.
constexpr uint64_t kBaseEntryPoolStep = 256;
constexpr uint64_t kBaseEntryRunStep = 4;
// Places the touched-class list grows by.
constexpr uint32_t kBaseEntryTouchedStep = 96;

// The entry keeps the form's rule number and form number in its two
// reference fields (the item comparison reads them back as numbers).
void BaseEntrySetReferences(BaseEntry &entry, uint64_t ruleNumber, uint64_t formNumber) {
    entry.ruleNumber = ruleNumber;
    entry.formNumber = formNumber;
}

StatusCode BaseEntryTouch(EngineToken *token, uint64_t equivClass) {
    if (token->touchedCount == token->touchedCapacity) {
        const uint32_t capacity = token->touchedCapacity + kBaseEntryTouchedStep;
        auto *grown = static_cast<uint64_t *>(_ReAllocFixed(token->touchedClasses, 0, capacity * sizeof(uint64_t)));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate base table touched classes", 1);
        token->touchedClasses = grown;
        token->touchedCapacity = capacity;
    }
    token->touchedClasses[token->touchedCount++] = equivClass;
    return KT_OK;
}

}  // namespace

StatusCode ReserveLetterPositions(EngineInstance *instance, uint64_t *start, uint64_t count, uint64_t newRoom) {
    EngineInput &input = instance->input;
    uint64_t capacity = input.letterCapacity;
    while (capacity < input.letterUsed + newRoom) capacity += kBaseEntryPoolStep;
    if (capacity != input.letterCapacity) {
        auto *grown = capacity <= UINT64_MAX / sizeof(BaseEntry)
                          ? static_cast<BaseEntry *>(_ReAllocFixed(input.letterPositions, 0, capacity * sizeof(BaseEntry)))
                          : nullptr;
        if (grown == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Failed to allocate base table letter positions", 1);
        input.letterPositions = grown;
        input.letterCapacity = capacity;
    }
    // The old run stays where it is (not reused); only a run inside the
    // used part holds entries worth copying.
    if (count > 0 && *start + count <= input.letterUsed) {
        std::memmove(input.letterPositions + input.letterUsed, input.letterPositions + *start, count * sizeof(BaseEntry));
    }
    *start = input.letterUsed;
    input.letterUsed += newRoom;
    return KT_OK;
}

StatusCode RecordBaseEntry(EngineInstance *instance, EngineToken *token, uint64_t equivClass, uint64_t secondClass,
                           uint32_t reserved, uint64_t ruleNumber, uint32_t weight, uint32_t subForm,
                           uint64_t formNumber, bool alternative) {
    if (equivClass == 0) return KT_OK;
    if (equivClass >= token->classCount) {
        uint64_t count = instance->equiv.classCapacity;
        if (count <= equivClass) count = equivClass + 1;
        const StatusCode status = ReallocateMappings(token, count);
        if (status != KT_OK) return status;
    }
    const auto word = static_cast<uint32_t>(token->wordCount);
    if (word >= kEngineWords) return KT_OK;
    uint64_t &count = token->classCounts[equivClass];
    uint64_t &size = token->classSizes[equivClass];
    if (count >= size) {
        StatusCode status = ReserveLetterPositions(instance, &token->classStarts[equivClass], count, size + kBaseEntryRunStep);
        if (status != KT_OK) return status;
        size += kBaseEntryRunStep;
    }
    if (count == 0) {
        const StatusCode status = BaseEntryTouch(token, equivClass);
        if (status != KT_OK) return status;
    }
    BaseEntry &entry = instance->input.letterPositions[token->classStarts[equivClass] + count];
    entry.word = word;
    entry.subForm = subForm;
    entry.secondClass = secondClass;
    entry.reserved = reserved;
    entry.formIndex = token->formCount[word];
    BaseEntrySetReferences(entry, ruleNumber, formNumber);
    ++count;
    if (subForm == 0 && weight != 0) {
        if (token->formCount[word] < UINT8_MAX) ++token->formCount[word];
        if (!alternative) {
            const uint32_t sum = token->inputWeight[word] + weight;
            token->inputWeight[word] = static_cast<uint8_t>(sum > UINT8_MAX ? UINT8_MAX : sum);
        }
    }
    return KT_OK;
}

}  // namespace kt::engine
