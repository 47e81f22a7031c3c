// The forms of the last data text cut (see engine_equiv_memo.h).
#include "verify/engine/equiv/engine_equiv_memo.h"

#include <cstring>

#include "kt_memory.h"
#include "verify/engine/equiv/engine_equiv_node.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

struct EquivTextMemo {
    bool kept;                     // a cut is kept
    uint32_t flags;                // the builder's flags of the cut
    char text[kEquivMemoTextSize + 1];
    uint32_t formCount;
    uint32_t totalLetters;
    uint32_t countedLetters;
    DataForm forms[kEquivMemoTextSize];  // a cut that splits nothing has at most one form per character
};

namespace {

// A character the look-up may read as part of a number.
bool MemoNumberChar(const EngineInstance *instance, unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    const uint32_t translated = EquivTranslate(instance, c);
    return translated >= '0' && translated <= '9';
}

}  // namespace

bool EquivRecallCut(const EngineInstance *instance, const char *text, uint32_t flags, EquivCut *cut) {
    const EquivTextMemo *memo = instance->equiv.textMemo;
    if (memo == nullptr || !memo->kept || memo->flags != flags ||
        std::strncmp(memo->text, text, sizeof memo->text) != 0)
        return false;
    *cut = EquivCut{memo->forms, memo->formCount, memo->totalLetters, memo->countedLetters};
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
        instance->equiv.textMemo = memo;
    }
    std::memcpy(memo->text, text, length + 1);
    std::memcpy(memo->forms, cut.forms, cut.formCount * sizeof(DataForm));
    memo->flags = flags;
    memo->formCount = cut.formCount;
    memo->totalLetters = cut.totalLetters;
    memo->countedLetters = cut.countedLetters;
    memo->kept = true;
}

void EquivMemoForget(EngineInstance *instance) {
    if (instance->equiv.textMemo != nullptr) instance->equiv.textMemo->kept = false;
}

void EquivMemoDestroy(EquivTextMemo *memo) { KTFreeFixed(memo); }

}  // namespace kt::engine
