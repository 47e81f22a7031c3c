// Block operations of the French classifier: growing, splitting, deleting,
// joining and trimming blocks of the instance's array, and setting or
// testing their classes and candidates. Blocks are fixed-size records moved
// within one array; nothing here allocates except a growth of the array.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace kt::engine {

namespace {

// The cast keeps bytes above 127 from becoming a negative table index.
bool FrxBlocksIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }

// The length is capped at kTextBlockTextSize - 1, so even a text without a terminator gives an
// offset inside the array.
uint32_t FrxBlocksTextLength(const TextBlock &block) {
    return static_cast<uint32_t>(strnlen(block.text, kTextBlockTextSize - 1));
}

}  // namespace

// lastChar is inclusive: five characters starting at 10 end at 14, and an empty text ends one
// before firstChar.
void FRXSetLastChar(TextBlock &block) {
    block.text[kTextBlockTextSize - 1] = '\0';
    block.lastChar = block.firstChar + FrxBlocksTextLength(block) - 1;
}

// The array grows in steps of kTextBlockGrowStep until neededFree blocks fit behind the count. It
// may move, so block references taken before the call must be fetched again. On failure the array
// pointer and capacity in ctx are not updated.
StatusCode FRXGrowBlocks(FRXClassifyContext &ctx, uint32_t neededFree) {
    // The sums run in 64 bits so that count plus neededFree cannot wrap.
    uint64_t grown = *ctx.capacity;
    while (static_cast<uint64_t>(*ctx.count) + neededFree > grown) grown += kTextBlockGrowStep;
    if (grown == *ctx.capacity) return KT_OK;
    // The capacity is stored in 32 bits, so a larger one is handled like a failed allocation.
    void *block = grown <= UINT32_MAX ? _ReAllocFixed(*ctx.blocks, KT_ALLOC_ZERO, grown * sizeof(TextBlock)) : nullptr;
    if (block == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating additional space for classified text blocks", 1);
    *ctx.blocks = static_cast<TextBlock *>(block);
    *ctx.capacity = static_cast<uint32_t>(grown);
    return KT_OK;
}

// Block i keeps the characters before offset and a new block i + 1 takes the rest. "RUE PARIS" at
// 20 to 28, split at 4, gives "RUE " at 20 to 23 and "PARIS" at 24 to 28. Indexes held by the
// caller need FRXAdjustAfterSplit afterwards.
StatusCode FRXSplitBlock(FRXClassifyContext &ctx, uint32_t i, uint32_t offset) {
    if (i >= *ctx.count) return KT_OK;
    const StatusCode status = FRXGrowBlocks(ctx, 1);
    if (status != KT_OK) return status;
    // Read only after the growth, which may have moved the array.
    TextBlock *blocks = *ctx.blocks;
    // The move starts at i itself, so the tail begins as a full copy of the block and inherits its
    // lastChar, class and candidates.
    std::memmove(&blocks[i + 1], &blocks[i], (*ctx.count - i) * sizeof(TextBlock));
    ++*ctx.count;
    TextBlock &head = blocks[i];
    TextBlock &tail = blocks[i + 1];
    const uint32_t length = FrxBlocksTextLength(head);
    // An offset past the end is cut to the length and leaves an empty tail.
    if (offset > length) offset = length;
    std::memmove(tail.text, head.text + offset, length - offset + 1);
    tail.firstChar = head.firstChar + offset;
    tail.replacementOffset = 0;
    head.text[offset] = '\0';
    head.lastChar = head.firstChar + offset - 1;
    // The replacement offset stays within the shortened text.
    if (offset == 0)
        head.replacementOffset = 0;
    else if (head.replacementOffset > offset - 1)
        head.replacementOffset = offset - 1;
    // Both halves come from one line, so neither is alone on it any more.
    head.aloneOnLine = 0;
    tail.aloneOnLine = 0;
    return KT_OK;
}

// Follows a split for an index and a position within that block. An index on block i always moves
// to the tail: with offset 4, position 6 becomes 2, while position 3, which lay in the head,
// becomes 0. Later indexes go up by one and earlier ones stay.
void FRXAdjustAfterSplit(uint32_t i, uint32_t offset, uint32_t *index, uint32_t *pos) {
    if (index == nullptr) return;
    if (*index == i) {
        *index = i + 1;
        if (pos != nullptr) *pos = *pos > offset ? *pos - offset : 0;
    } else if (*index > i) {
        ++*index;
    }
}

void FRXDeleteBlock(FRXClassifyContext &ctx, uint32_t i) {
    if (i >= *ctx.count) return;
    TextBlock *blocks = *ctx.blocks;
    std::memmove(&blocks[i], &blocks[i + 1], (*ctx.count - i - 1) * sizeof(TextBlock));
    --*ctx.count;
    // The slot behind the new count would otherwise still hold a copy of the last block.
    std::memset(static_cast<void *>(&blocks[*ctx.count]), 0, sizeof(TextBlock));
}

// Only the text of block i changes; its positions and classification stay as they were. A joined
// text that is too long is cut to the text size.
void FRXJoinWithNextBlock(FRXClassifyContext &ctx, uint32_t i) {
    if (i + 1 >= *ctx.count) return;
    TextBlock &block = ctx.Block(i);
    KTStrCatMax(block.text, " ", kTextBlockTextSize);
    KTStrCatMax(block.text, ctx.Block(i + 1).text, kTextBlockTextSize);
    block.text[kTextBlockTextSize - 1] = '\0';
    FRXDeleteBlock(ctx, i + 1);
}

// Trimming moves the positions with the text: "  RUE " at 10 becomes "RUE" at 12 to 14. An
// all-blank text becomes empty, because the backward scan stops at lead.
void FRXTrimBlock(TextBlock &block) {
    block.text[kTextBlockTextSize - 1] = '\0';
    uint32_t lead = 0;
    while (block.text[lead] != '\0' && FrxBlocksIsSpace(block.text[lead])) ++lead;
    uint32_t length = FrxBlocksTextLength(block);
    while (length > lead && FrxBlocksIsSpace(block.text[length - 1])) --length;
    std::memmove(block.text, block.text + lead, length - lead);
    block.text[length - lead] = '\0';
    block.firstChar += lead;
    FRXSetLastChar(block);
}

// "007" becomes "7" and "000" becomes empty. firstChar and lastChar are not touched and still
// cover the zeros.
void FRXStripLeadingZeros(TextBlock &block) {
    uint32_t zeros = 0;
    while (block.text[zeros] == '0') ++zeros;
    std::memmove(block.text, block.text + zeros, FrxBlocksTextLength(block) - zeros + 1);
}

void FRXSetBlockElement(TextBlock &block, const BlockElement &element) {
    block.classified = 1;
    block.classOnly = 0;
    block.hasElement = 1;
    block.candidatesValid = 1;
    block.candidateCount = 1;
    block.candidates[0] = element;
}

// The old candidates stay in the array, so readers must test candidatesValid before using them.
void FRXSetBlockKeywordClass(TextBlock &block, uint32_t klass) {
    block.classified = 1;
    block.classOnly = 1;
    block.hasElement = 0;
    block.candidatesValid = 0;
    block.afnorLine = klass;
}

// After a removal the block counts as classified when one candidate is left for an element block,
// or none for a class-only block.
void FRXRemoveCandidate(TextBlock &block, uint32_t k) {
    if (block.candidateCount > kTextBlockCandidates) block.candidateCount = kTextBlockCandidates;
    if (k >= block.candidateCount) return;
    std::memmove(&block.candidates[k], &block.candidates[k + 1], (block.candidateCount - k - 1) * sizeof(BlockElement));
    --block.candidateCount;
    block.classified = ((block.hasElement != 0 && block.candidateCount == 1) ||
                        (block.classOnly != 0 && block.candidateCount == 0))
                           ? 1u
                           : 0u;
    if (block.candidateCount == 0) {
        block.candidatesValid = 0;
        // classified was computed from the old classOnly, so a block that becomes class-only here
        // stays unclassified.
        if (block.hasElement == 0) block.classOnly = 1;
    }
}

// Every candidate must be a street or L42; a valid but empty list passes this test. A block that
// is not mapped must also have streetOrL42Token at 0.
uint32_t FRXAllStreetLike(const TextBlock &block) {
    if (block.candidatesValid == 0) return 0;
    const uint32_t n = block.candidateCount < kTextBlockCandidates ? block.candidateCount : kTextBlockCandidates;
    for (uint32_t k = 0; k < n; ++k)
        if (block.candidates[k].objectCode != 3 && FRXIsL42(block.candidates[k]) == 0) return 0;
    return block.mapped != 0 || block.streetOrL42Token == 0 ? 1u : 0u;
}

// The order of the tests decides: the block's own mapping wins, then a mapping elsewhere rules the
// element out, and only then do the candidates count. One matching candidate is enough.
uint32_t FRXBlockMayBe(const FRXClassifyContext &ctx, uint32_t n, const BlockElement &element, uint32_t mode) {
    if (n >= ctx.Count()) return 0;
    const TextBlock &block = ctx.Block(n);
    if (block.mapped != 0 && FRXElementsMatch(block.candidates[0], element) != 0) return 1;
    // Bit 0 of mode skips the test for another block already mapped to the element.
    if ((mode & 1) == 0) {
        for (uint32_t i = 0; i < ctx.Count(); ++i)
            if (i != n && ctx.Block(i).mapped != 0 && FRXElementsMatch(ctx.Block(i).candidates[0], element) != 0)
                return 0;
    }
    // Without valid candidates the block could still be anything, unless it is class-only.
    if (block.candidatesValid == 0) return block.classOnly == 0 ? 1u : 0u;
    const uint32_t count = block.candidateCount < kTextBlockCandidates ? block.candidateCount : kTextBlockCandidates;
    for (uint32_t k = 0; k < count; ++k)
        if (FRXElementsMatch(block.candidates[k], element) != 0) return 1;
    return 0;
}

uint32_t FRXIsExcludedL11(const EngineInstance *instance, const BlockElement &element) {
    const FrxRuleState *frx = FrxStateOf(instance);
    return frx != nullptr && frx->l11Flag != 0 && element.objectCode == 6 && element.level == 0 &&
                   element.tag == 0
               ? 1u
               : 0u;
}

uint32_t FRXIsPlaceCandidate(const EngineInstance *instance, const BlockElement &element) {
    return element.objectCode == 6 && FRXIsExcludedL11(instance, element) == 0 ? 1u : 0u;
}

// The fuzzy list, with its own distances, is scanned only when the first list finds nothing. The
// index and length of a hit are dropped.
uint32_t FRXIsStreetDescriptor(const EngineInstance *instance, const char *text) {
    if (instance == nullptr || text == nullptr) return 0;
    const EngineWordSettings &words = instance->words;
    uint32_t index = 0, length = 0;
    if (ScanResources(words.streetDescPost.count, words.streetDescPost.words, text, 0, &index, &length, 0) != 0)
        return 1;
    return ScanResourcesFuzzy(words.streetDescFuzzy.list.count, words.streetDescFuzzy.list.words,
                              words.streetDescFuzzy.distances, text, &index, &length) != 0
               ? 1u
               : 0u;
}

}  // namespace kt::engine
