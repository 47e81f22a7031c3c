// Helpers shared by the stage-script parsers (engine_stages*.cpp): owners
// for expression trees and kernel blocks, the failure signals, the cutting
// of a script text into its ';'-separated entries and the freeing of what
// one stage's lists hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_memory.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_script.h"

namespace kt::engine::stage_support {

// A script text is read up to this many characters.
inline constexpr size_t kStageTextMax = 2047;

struct ExprTreeFree {
    void operator()(ExprNode *root) const { DestroyExprTree(root); }
};
using OwnedExprTree = std::unique_ptr<ExprNode, ExprTreeFree>;

struct KernelBlockFree {
    void operator()(void *block) const { KTFreeFixed(block); }
};
template <class T>
using OwnedBlock = std::unique_ptr<T, KernelBlockFree>;

// A cleared kernel block of n records (n > 0); none when memory runs out.
template <class T>
OwnedBlock<T> AllocRecords(size_t n) {
    return OwnedBlock<T>(static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(T) * n)));
}

// -1000 "VOV: Invalid stage index" unless stage < kMaxStages, else 0.
StatusCode CheckStageIndex(uint32_t stage);
// Signals the status with the detail at level 1 and gives it back.
StatusCode SignalSyntax(const char *detail);
StatusCode SignalNoMemory(const char *detail);

// The text as the parsers read it: none as empty, cut to kStageTextMax.
std::string_view ScriptText(const char *text);
// The ';'-separated parts of the text (an empty text is one empty part).
kt::Vector<std::string_view> SplitEntries(std::string_view text);
// Whether the text is exactly word, ignoring case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word);
// One or two decimal digits making up the whole text: true and the value.
bool ReadSmallNumber(std::string_view text, uint32_t *value);

// Parses one expression given as a view (copied to make it terminated).
StatusCode ParseExpression(EngineInstance *instance, std::string_view text, uint32_t stage, OwnedExprTree *root);

// Free what a stage's lists hold and clear their fields.
void FreeStageFilters(StageScripts *scripts);
void FreeStageEditRules(StageScripts *scripts);
void FreeExprList(ExprNode ***list, uint32_t *count);

}  // namespace kt::engine::stage_support
