// The drill-down client's result stack: pushing an entry (it takes the
// instance's step position, mode, threshold and request text), popping one
// with everything it owns, and growing an entry's blocks.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "capture/sieve/usv_results.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture::sieve {
namespace {

// The first n characters of text (never past its end), blanks cut at both ends.
void UsvStackSetUnused(char (&field)[kUsvUnusedSize], const char *text, uint64_t n) {
    // Terminated first, so that a null text leaves an empty field.
    field[0] = '\0';
    if (text == nullptr) return;
    // The limit counts leading blanks, because they are cut only afterwards: with n = 5, "  ab cd"
    // is first cut to "  ab " and then stored as "ab".
    const size_t limit = static_cast<size_t>(std::min<uint64_t>(n, kUsvUnusedSize - 1));
    std::string_view used(text, strnlen(text, limit));
    while (!used.empty() && used.front() == ' ') used.remove_prefix(1);
    while (!used.empty() && used.back() == ' ') used.remove_suffix(1);
    std::memcpy(field, used.data(), used.size());
    field[used.size()] = '\0';
}

}  // namespace

void CopyCut(char *field, size_t size, const char *text) {
    if (size == 0) return;
    // At most size - 1 characters are read, which leaves room for the NUL: "abcdef" into a field
    // of 4 gives "abc". A null text gives an empty field.
    const size_t length = text == nullptr ? 0 : strnlen(text, size - 1);
    if (length != 0) std::memcpy(field, text, length);
    field[length] = '\0';
}

// The pointer goes into the stack array, so it must be fetched again after a PushEntry, which may
// move the array.
SieveResultEntry *TopEntry(SieveClientInstance &instance) {
    if (instance.iRefStack < 0 || instance.ptResultStack == nullptr) return nullptr;
    return &instance.ptResultStack[instance.iRefStack];
}

void FreeBlocks(SieveMatchBlock *blocks, uint64_t count) {
    if (blocks == nullptr) return;
    for (uint64_t n = 0; n < count; ++n) {
        // What a block owns is freed before the array, since these pointers are stored in the
        // array itself.
        KTLL2_DestroyData(&blocks[n].ptData);
        KTFreeFixed(blocks[n].pdwDataObject);
        KTFreeFixed(blocks[n].pdwDataSecond);
    }
    KTFreeFixed(blocks);
}

// Takes over the blocks and elements in made whether it succeeds or fails, and blanks made both
// times, so the caller must not free them afterwards.
StatusCode PushEntry(SieveClientInstance &instance, SieveNewEntry &made) {
    // iRefStack is the index of the top, -1 when empty. With 8 slots and iRefStack 7 the next
    // index would be 8, so the array doubles to 16.
    if (instance.iRefStack + 1 >= instance.iRefAlloc) {
        const int32_t grown = instance.iRefAlloc == 0 ? kUsvInitialStackSize : instance.iRefAlloc * 2;
        auto *stack = static_cast<SieveResultEntry *>(
            _ReAllocFixed(instance.ptResultStack, KT_ALLOC_ZERO, sizeof(SieveResultEntry) * static_cast<uint64_t>(grown)));
        // The new pointer is kept in a local until it is checked, so a failed growth leaves the
        // instance's pointer and slot count unchanged.
        if (stack == nullptr) {
            FreeBlocks(made.ptMatchBlock, made.dwMatchCount);
            KTFreeFixed(made.ptMatchedAtSV1);
            made = SieveNewEntry{};
            return _ErrorSignal(KT_ERR_NO_MEMORY, "Allocating reference stack", 1);
        }
        instance.ptResultStack = stack;
        instance.iRefAlloc = grown;
    }
    const int32_t index = instance.iRefStack + 1;
    SieveResultEntry &entry = instance.ptResultStack[index];
    entry = SieveResultEntry{};
    entry.wStage = made.wStage;
    // The step position is read from the instance, so a caller must set iStep and dwOffset before
    // the push, as UsvStepInto does.
    entry.iStep = instance.iStep;
    entry.dwSteppedFrom = instance.dwOffset;
    entry.dwMode = instance.dwInternalMode;
    entry.ptMatchBlock = made.ptMatchBlock;
    entry.dwFlags = made.dwFlags;
    entry.dwMatchCount = made.dwMatchCount;
    entry.dwActualMatches = made.dwActualMatches;
    entry.dwThreshold = instance.dwThreshold;
    entry.ptMatchedAtSV1 = made.ptMatchedAtSV1;
    entry.dwMatchedAtSV1Count = made.dwMatchedAtSV1Count;
    CopyCut(entry.sSearch, sizeof entry.sSearch, instance.psSearch);
    UsvStackSetUnused(entry.sUnused, instance.psSearch, made.dwConsumed);
    if (index > 0) {
        const SieveResultEntry &below = instance.ptResultStack[index - 1];
        // An entry above a faked one at the same stage counts as faked too; a change of stage ends
        // this. UsvStepResend may set the mark anew after the push.
        entry.bFakedStepIn = below.wStage == entry.wStage && below.bFakedStepIn != 0 ? 1 : 0;
    }
    instance.iRefStack = index;
    made = SieveNewEntry{};
    return KT_OK;
}

void PopEntry(SieveClientInstance &instance) {
    SieveResultEntry *entry = TopEntry(instance);
    if (entry == nullptr) return;
    FreeBlocks(entry->ptMatchBlock, entry->dwMatchCount);
    KTFreeFixed(entry->ptMatchedAtSV1);
    *entry = SieveResultEntry{};
    // Only the stack goes back: wStage, dwOffset and the internal mode of the instance keep their
    // values.
    --instance.iRefStack;
}

void FreeResultStack(SieveClientInstance &instance) {
    while (instance.iRefStack >= 0) PopEntry(instance);
    KTFreeFixed(instance.ptResultStack);
    instance.ptResultStack = nullptr;
    instance.iRefStack = -1;
    // With no slots and a null array, the next PushEntry starts again at kUsvInitialStackSize.
    instance.iRefAlloc = 0;
}

// The array may move, so block pointers taken earlier are stale afterwards. dwActualMatches is not
// raised: an appended entry is held in the list but is not a match.
SieveMatchBlock *AppendBlock(SieveResultEntry &entry) {
    auto *blocks = static_cast<SieveMatchBlock *>(
        _ReAllocFixed(entry.ptMatchBlock, KT_ALLOC_ZERO, sizeof(SieveMatchBlock) * (entry.dwMatchCount + 1)));
    if (blocks == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "allocating informational match", 1);
        return nullptr;
    }
    entry.ptMatchBlock = blocks;
    // The old count is the new block's index: with 5 blocks the new one is number 5, and the count
    // then becomes 6.
    SieveMatchBlock &block = blocks[entry.dwMatchCount];
    block = SieveMatchBlock{};
    ++entry.dwMatchCount;
    return &block;
}

}  // namespace kt::capture::sieve
