// Classifier passes that narrow the candidate elements of unclassified
// blocks: by the class of a neighbouring classified block, by what mapped
// blocks already are, by the country's item order; and the collection of
// the elements that the match's LLD holds.
#include <cstring>
#include <initializer_list>

#include "kt_lld.h"
#include "kt_vrh_lld.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"

namespace kt::engine {

namespace {

using FrxPruneMask = uint32_t;  // bit c: class c (0..24)

// c must be below 32, the width of the mask; FrxPruneHas checks this before it shifts.
constexpr FrxPruneMask FrxPruneBit(uint32_t c) { return FrxPruneMask{1} << c; }
// Holds the general class together with its instances 0 to 2, so a candidate is matched whether or
// not it has been expanded.
constexpr FrxPruneMask kFrxPruneStreets =
    FrxPruneBit(kClassS11) | FrxPruneBit(kClassS11i0) | FrxPruneBit(kClassS11i1) | FrxPruneBit(kClassS11i2);
constexpr FrxPruneMask kFrxPruneL42s =
    FrxPruneBit(kClassL42) | FrxPruneBit(kClassL42i0) | FrxPruneBit(kClassL42i1) | FrxPruneBit(kClassL42i2);
constexpr FrxPruneMask kFrxPrunePremises = FrxPruneBit(kClassP11) | FrxPruneBit(kClassP12);
// L31 and C11 are left out on purpose: FrxPruneByNeighbour adds them where a rule needs them.
constexpr FrxPruneMask kFrxPruneCommune = FrxPruneBit(kClassL21) | FrxPruneBit(kClassL22) |
                                          FrxPruneBit(kClassL23) | FrxPruneBit(kClassL24) | FrxPruneBit(kClassL11);

// Most remembered empty tags of one LLD.
constexpr uint32_t kFrxPruneEmptyTags = 32;
// Candidates one block may hold.
constexpr uint32_t kFrxPruneCandidateLimit = kTextBlockCandidates;

bool FrxPruneHas(FrxPruneMask mask, uint32_t c) { return c < 32 && (mask & FrxPruneBit(c)) != 0; }

// Replaces every street candidate and every L42 candidate without an
// instance by its instances 0, 1 and 2, appended at the end of the list.
void FrxPruneExpandSubItems(const EngineInstance *instance, TextBlock &block) {
    if (block.candidateCount > kFrxPruneCandidateLimit) block.candidateCount = kFrxPruneCandidateLimit;
    // remaining counts the original candidates only, so the appended ones are not visited. After a
    // replacement the list closes up and the next candidate already lies at visited.
    uint32_t visited = 0;
    uint32_t remaining = block.candidateCount;
    while (remaining-- > 0) {
        const BlockElement candidate = block.candidates[visited];
        const bool street = candidate.objectCode == kFrxObjectStreet;
        // An instance up to 5 counts as already given, and such a candidate stays as it is.
        if (candidate.instance <= 5 || (!street && !FRXIsL42(candidate))) {
            ++visited;
            continue;
        }
        // Three free places are needed before the old candidate is taken out. When they are
        // lacking, the work stops: earlier replacements stay and later candidates remain
        // unexpanded.
        if (block.candidateCount + 3 > kFrxPruneCandidateLimit) {
            EngineTrace(instance, 2, "WARNING: Too many OLTIs in block while classifying unmapped text\n\n");
            return;
        }
        // A street candidate becomes S11 whatever level and tag it had before.
        const BlockElement base = street ? kElementS11 : kElementL42;
        for (uint32_t n = 0; n < 3; ++n) {
            block.candidates[block.candidateCount] = base;
            block.candidates[block.candidateCount].instance = n;
            ++block.candidateCount;
        }
        // Closes the gap left by the replaced candidate. From S11 without instance and P11, the
        // list grows to 5 and ends as P11 and S11 with instances 0, 1 and 2, a count of 4.
        std::memmove(&block.candidates[visited], &block.candidates[visited + 1],
                     (block.candidateCount - visited - 1) * sizeof(BlockElement));
        --block.candidateCount;
    }
}

// Removes every candidate whose class is in `keep` (removeValue 1) or not
// in it (removeValue 0).
void FrxPruneRemoveByMask(TextBlock &block, FrxPruneMask mask, uint32_t removeValue) {
    // Runs backwards because a removal shifts the candidates behind it.
    for (uint32_t k = block.candidateCount; k-- > 0;) {
        const uint32_t value = FrxPruneHas(mask, FRXElementClassOf(block.candidates[k])) ? 1 : 0;
        if (value == removeValue) FRXRemoveCandidate(block, k);
    }
}

// Narrows one block by the class c of a classified block; before is true when the narrowed block
// stands in front of that one. removeValue 1 drops the classes in the mask and 0 drops those
// outside it. Pairs without a branch of their own keep the defaults and lose P11 and P12.
void FrxPruneByNeighbour(const EngineInstance *instance, TextBlock &block, uint32_t c, bool before) {
    FrxPruneMask mask = kFrxPrunePremises;
    uint32_t removeValue = 1;
    bool expand = false;
    if (before && c == kClassP11) {
        mask = kFrxPruneStreets;
        removeValue = 0;
    } else if (before && FrxPruneHas(kFrxPruneStreets, c)) {
        // An empty mask with removeValue 0 drops every candidate, so a block in front of a
        // classified street is left with none.
        mask = 0;
        removeValue = 0;
        expand = true;
    } else if (before && FrxPruneHas(kFrxPruneL42s, c)) {
        mask = kFrxPruneStreets;
        removeValue = 0;
        expand = true;
    } else if (!before && FrxPruneHas(kFrxPruneStreets, c)) {
        // After a street, neither another street nor a premise nor an L42 may follow; other
        // candidates stay.
        mask = kFrxPruneStreets | kFrxPrunePremises | kFrxPruneL42s;
        expand = true;
    } else if (!before && FrxPruneHas(kFrxPruneL42s, c)) {
        mask = kFrxPruneL42s | kFrxPrunePremises;
        expand = true;
    } else if (!before && (c == kClassB || c == kClassL31 || c == kClassC11)) {
        // After these classes only commune candidates are kept, with L31 added when c is C11 or B
        // but not when it is L31 itself.
        mask = kFrxPruneCommune;
        if (c == kClassC11 || c == kClassB) mask |= FrxPruneBit(kClassL31);
        removeValue = 0;
        if (c == kClassC11) {
            block.hasElement = 1;
            block.classOnly = 0;
        }
    } else if (before && c == kClassB) {
        mask = FrxPruneBit(kClassC11) | kFrxPruneCommune | FrxPruneBit(kClassB) | kFrxPrunePremises | kFrxPruneL42s;
    }
    // Expansion has to come before removal, since the new instances are judged by the mask as
    // well.
    if (expand) FrxPruneExpandSubItems(instance, block);
    FrxPruneRemoveByMask(block, mask, removeValue);
}

ItemOrderRecord FrxPruneOrderRecord(const BlockElement &element) {
    return ItemOrderRecord{element.objectCode, element.level, element.tag, element.instance, 0};
}

// The item-order position of the element, or -1 when it is not there.
int64_t FrxPruneOrderPosition(EngineInstance *instance, const BlockElement &element) {
    const ItemOrderRecord record = FrxPruneOrderRecord(element);
    uint32_t index = 0;
    int32_t found = 0;
    FindInItemOrder(instance, &record, &index, &found);
    // The result is signed so that -1 can mean absent, while 0 remains the first position.
    return found ? static_cast<int64_t>(index) : -1;
}

void FrxPruneMark(uint32_t *table, const BlockElement &element) {
    FRXMarkElementUsed(FRXElementClassOf(element), table);
}

}  // namespace

// Keeps general and numbered classes in step. Marking S11 marks its three instances; marking S11i1
// marks S11 but not S11i0 or S11i2. L42 works the same way. The table needs kClassNone + 1
// entries, as kClassNone itself can be marked.
void FRXMarkElementUsed(uint32_t c, uint32_t *table) {
    if (table == nullptr || c > kClassNone) return;
    table[c] = 1;
    if (c == kClassS11) table[kClassS11i0] = table[kClassS11i1] = table[kClassS11i2] = 1;
    else if (FrxPruneHas(kFrxPruneStreets, c)) table[kClassS11] = 1;
    if (c == kClassL42) table[kClassL42i0] = table[kClassL42i1] = table[kClassL42i2] = 1;
    else if (FrxPruneHas(kFrxPruneL42s, c)) table[kClassL42] = 1;
}

// Each block classified with a real element narrows the unclassified blocks on both sides, however
// far away they are. The effects add up, and classified blocks are never changed, so the anchors
// stay the same throughout.
StatusCode FRXPruneCandidatesByOrder(FRXClassifyContext &ctx) {
    for (uint32_t i = 0; i < ctx.Count(); ++i) {
        const TextBlock &anchor = ctx.Block(i);
        if (!anchor.classified || anchor.classOnly) continue;
        const uint32_t c = FRXPassFirstClass(anchor);
        if (c == kClassNone) continue;
        for (uint32_t j = 0; j < ctx.Count(); ++j) {
            TextBlock &block = ctx.Block(j);
            if (j == i || block.classified || !block.candidatesValid) continue;
            FrxPruneByNeighbour(ctx.instance, block, c, j < i);
        }
    }
    return KT_OK;
}

// Takes elements already held by mapped blocks away from the unmapped ones. Bit 1 of mode spares
// street candidates and bit 2 premise candidates, so mode 3 spares both; L42 candidates are spared
// in every mode.
StatusCode FRXRemoveUsedCandidates(FRXClassifyContext &ctx, uint32_t mode) {
    for (uint32_t m = 0; m < ctx.Count(); ++m) {
        if (!ctx.Block(m).mapped) continue;
        const BlockElement *used = FRXPassFirstElement(ctx.Block(m));
        if (used == nullptr) continue;
        const BlockElement element = *used;
        for (uint32_t b = 0; b < ctx.Count(); ++b) {
            TextBlock &block = ctx.Block(b);
            if (block.mapped || !block.candidatesValid) continue;
            for (uint32_t k = block.candidateCount; k-- > 0;) {
                const BlockElement &candidate = block.candidates[k];
                if (FRXIsL42(candidate)) continue;
                if ((mode & 1) != 0 && candidate.objectCode == kFrxObjectStreet) continue;
                if ((mode & 2) != 0 && candidate.objectCode == kFrxObjectPremise) continue;
                if (FRXElementsMatch(candidate, element)) FRXRemoveCandidate(block, k);
            }
        }
    }
    return KT_OK;
}

// Anchors are blocks with one candidate that has a place in the item order. Candidates of the
// blocks between two anchors must lie between the anchors' positions. The values -1 and orderEnd
// act as anchors before the first block and after the last.
StatusCode FRXPruneByItemOrder(FRXClassifyContext &ctx) {
    const int64_t orderEnd = ctx.instance != nullptr ? static_cast<int64_t>(ctx.instance->settings.itemOrderCount) : 0;
    int64_t fromBlock = -1;
    int64_t fromPosition = -1;
    while (fromBlock < static_cast<int64_t>(ctx.Count())) {
        // The next anchor: one candidate, found in the item order.
        int64_t toBlock = fromBlock + 1;
        int64_t toPosition = orderEnd;
        for (; toBlock < static_cast<int64_t>(ctx.Count()); ++toBlock) {
            const TextBlock &block = ctx.Block(static_cast<uint32_t>(toBlock));
            if (!block.candidatesValid || block.candidateCount != 1) continue;
            const int64_t position = FrxPruneOrderPosition(ctx.instance, block.candidates[0]);
            if (position >= 0) {
                toPosition = position;
                break;
            }
        }
        // The anchors may stand in the text against the item order, so the limits are sorted:
        // anchors at 7 and 4 allow 4 to 7.
        const int64_t lo = fromPosition < toPosition ? fromPosition : toPosition;
        const int64_t hi = fromPosition < toPosition ? toPosition : fromPosition;
        for (int64_t k = fromBlock + 1; k < toBlock; ++k) {
            TextBlock &block = ctx.Block(static_cast<uint32_t>(k));
            if (!block.candidatesValid) continue;
            for (uint32_t c = block.candidateCount; c-- > 0;) {
                const int64_t position = FrxPruneOrderPosition(ctx.instance, block.candidates[c]);
                // The limits are included: between anchors at 2 and 5, positions 2 to 5 stay and 1
                // and 6 go. Candidates without a position in the order are kept.
                if (position >= 0 && (position < lo || position > hi)) FRXRemoveCandidate(block, c);
            }
        }
        // The search moves on past the window, so a block narrowed to one candidate just now does
        // not serve as an anchor in this run.
        fromBlock = toBlock;
        fromPosition = toPosition;
    }
    return KT_OK;
}

// Marks in ctx.elementUse the class of each element that holds data, then removes empty tags from
// the LLD. The table must exist and is not cleared here, so earlier marks remain.
StatusCode FRXCollectElementUse(FRXClassifyContext &ctx) {
    uint32_t *use = ctx.elementUse;
    const LLD *lld = ctx.lld;
    OLT empty[kFrxPruneEmptyTags];
    uint32_t emptyCount = 0;
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            if (object->wObjectCode == KT_OBJ_RANGE) {
                // Range items form a linked list whose first node is embedded in the range itself;
                // the tag number is computed from each node.
                for (const RangeItem *node = level->ptRange != nullptr ? &level->ptRange->tFirst : nullptr;
                     node != nullptr; node = node->ptNext)
                    FrxPruneMark(use, BlockElement{node->wObjType, node->wLevelNum, CalcRangeTagNum(node),
                                                   kBlockNoInstance});
                continue;
            }
            for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                const char *text = tag.sTagData != nullptr ? tag.sTagData : "";
                // Tags whose text begins with byte 5 or 11 are neither marked as used nor removed.
                if (text[0] == 5 || text[0] == 11) continue;
                if (IsEmptyTagPart(text)) {
                    // Only noted here, because removing a tag would change the arrays being
                    // walked. After 32 notes, further empty tags simply stay in the LLD.
                    if (emptyCount < kFrxPruneEmptyTags)
                        empty[emptyCount++] = OLT{object->wObjectCode, level->wLevelNum, tag.wTagNum};
                    continue;
                }
                FrxPruneMark(use, BlockElement{object->wObjectCode, level->wLevelNum, tag.wTagNum, kBlockNoInstance});
            }
        }
    }
    // Either L21 or L22 is enough to mark the whole group as used, including kClassNone.
    if (use[kClassL21] || use[kClassL22]) {
        for (uint32_t c : {kClassC11, kClassL11, kClassL21, kClassL22, kClassL23, kClassL24, kClassNone}) use[c] = 1;
    }
    // Runs after the walk is finished, when no pointer into the LLD's levels or tags is needed any
    // more.
    for (uint32_t k = 0; k < emptyCount; ++k) KTLL2_RemoveElement(ctx.lld, &empty[k]);
    return KT_OK;
}

}  // namespace kt::engine
