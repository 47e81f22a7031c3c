// The forms of the last data text cut (see engine_equiv_memo.h).
#include "verify/engine/equiv/engine_equiv_memo.h"

#include <cstring>

#include "kt_memory.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

namespace {

// Earlier cuts of short texts, by a hash of text and flags: a scan below
// many streets meets one town, building or street name again and again,
// between cuts of other texts. A slot is good while it carries the memo's
// stamp; a new stamp (the store changed) empties them all.
constexpr uint32_t kMemoSlots = 64;
constexpr uint32_t kMemoSlotForms = 48;
constexpr uint32_t kMemoSlotTextSize = 63;

struct EquivMemoSlot {
    uint32_t stamp;  // 0: never filled
    uint32_t flags;
    uint32_t formCount;
    uint32_t totalLetters;
    uint32_t countedLetters;
    char text[kMemoSlotTextSize + 1];
    DataForm forms[kMemoSlotForms];
};

}  // namespace

struct EquivTextMemo {
    bool kept;                     // a cut is kept
    uint32_t flags;                // the builder's flags of the cut
    char text[kEquivMemoTextSize + 1];
    uint32_t formCount;
    uint32_t totalLetters;
    uint32_t countedLetters;
    DataForm forms[kEquivMemoTextSize];  // a cut that splits nothing has at most one form per character
    uint32_t stamp;                // the stamp of the slots in use, from 1
    EquivMemoSlot slots[kMemoSlots];
};

namespace {

uint32_t MemoSlotIndex(const char *text, size_t length, uint32_t flags) {
    uint64_t hash = 0xCBF29CE484222325ull ^ flags;
    for (size_t k = 0; k < length; ++k) hash = (hash ^ static_cast<unsigned char>(text[k])) * 0x100000001B3ull;
    hash ^= hash >> 29;
    return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> 58) % kMemoSlots;
}

// A character the look-up may read as part of a number.
bool MemoNumberChar(const EngineInstance *instance, unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    const uint32_t translated = EquivTranslate(instance, c);
    return translated >= '0' && translated <= '9';
}

}  // namespace

bool EquivRecallCut(const EngineInstance *instance, const char *text, uint32_t flags, EquivCut *cut) {
    const EquivTextMemo *memo = instance->equiv.textMemo;
    if (memo == nullptr) return false;
    if (memo->kept && memo->flags == flags && std::strncmp(memo->text, text, sizeof memo->text) == 0) {
        *cut = EquivCut{memo->forms, memo->formCount, memo->totalLetters, memo->countedLetters};
        return true;
    }
    const size_t length = strnlen(text, kMemoSlotTextSize + 1);
    if (length > kMemoSlotTextSize) return false;
    const EquivMemoSlot &slot = memo->slots[MemoSlotIndex(text, length, flags)];
    if (slot.stamp != memo->stamp || slot.flags != flags || std::memcmp(slot.text, text, length + 1) != 0)
        return false;
    *cut = EquivCut{slot.forms, slot.formCount, slot.totalLetters, slot.countedLetters};
    return true;
}

void EquivKeepCut(EngineInstance *instance, const char *text, uint32_t flags, const EquivCut &cut) {
    EquivTextMemo *memo = instance->equiv.textMemo;
    if (memo != nullptr) memo->kept = false;
    const size_t length = strnlen(text, kEquivMemoTextSize + 1);
    if (length > kEquivMemoTextSize || cut.formCount > kEquivMemoTextSize) return;
    for (size_t k = 0; k < length; ++k)
        if (MemoNumberChar(instance, static_cast<unsigned char>(text[k]))) return;
    if (memo == nullptr) {
        memo = static_cast<EquivTextMemo *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(EquivTextMemo)));
        if (memo == nullptr) return;
        memo->stamp = 1;
        instance->equiv.textMemo = memo;
    }
    std::memcpy(memo->text, text, length + 1);
    std::memcpy(memo->forms, cut.forms, cut.formCount * sizeof(DataForm));
    memo->flags = flags;
    memo->formCount = cut.formCount;
    memo->totalLetters = cut.totalLetters;
    memo->countedLetters = cut.countedLetters;
    memo->kept = true;
    if (length > kMemoSlotTextSize || cut.formCount > kMemoSlotForms) return;
    EquivMemoSlot &slot = memo->slots[MemoSlotIndex(text, length, flags)];
    std::memcpy(slot.text, text, length + 1);
    std::memcpy(slot.forms, cut.forms, cut.formCount * sizeof(DataForm));
    slot.flags = flags;
    slot.formCount = cut.formCount;
    slot.totalLetters = cut.totalLetters;
    slot.countedLetters = cut.countedLetters;
    slot.stamp = memo->stamp;
}

void EquivMemoForget(EngineInstance *instance) {
    EquivTextMemo *memo = instance->equiv.textMemo;
    if (memo == nullptr) return;
    memo->kept = false;
    if (++memo->stamp == 0) {
        for (EquivMemoSlot &slot : memo->slots) slot.stamp = 0;
        memo->stamp = 1;
    }
}

void EquivMemoDestroy(EquivTextMemo *memo) { KTFreeFixed(memo); }

}  // namespace kt::engine
