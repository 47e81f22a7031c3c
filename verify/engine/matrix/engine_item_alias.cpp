// The item comparison's outer layer: the retention list that remembers a
// comparison per token, level, tag, instance and excluded words, and the
// walk over the aliases of a tag text.
#include <cstring>
#include <new>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_form_align.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_compare_memo.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/matrix/engine_item_support.h"
#include "verify/engine/matrix/engine_retention_index.h"
#include "verify/engine/matrix/engine_retention_store.h"
#include "verify/engine/matching/engine_range_match.h"

namespace kt::engine {
namespace {

constexpr char kAliasSeparator = 5;
constexpr char kAliasSecondKind = 11;
constexpr char kSubItemSeparator = 17;
constexpr uint32_t kPoBoxObjectCode = 5;
constexpr uint32_t kStreetObjectCode = 3;
constexpr uint32_t kPlaceObjectCode = 6;

bool AliasEndsText(char c) { return c == 0 || c == kAliasSeparator || c == kAliasSecondKind; }

// Form blocks grow in steps so that a run of slightly longer texts does not
// reallocate each time.
constexpr uint32_t kAliasFormStep = 64;

// Makes room for one data form per character of the text compared, and at
// least for a whole alias or formatted range template (255 characters);
// the form builder stops at the block's capacity in any case.
StatusCode AliasReserveForms(EngineInstance *instance, size_t textLength) {
    uint64_t need = textLength + 1;
    if (need < kItemAliasSize) need = kItemAliasSize;
    if (instance->itemFormCapacity >= need) return KT_OK;
    uint64_t room = (need + kAliasFormStep - 1) / kAliasFormStep * kAliasFormStep;
    auto *grown = static_cast<DataForm *>(_ReAllocFixed(instance->itemForms, 0, room * sizeof(DataForm)));
    if (grown == nullptr) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating equivalence block", 1);
        return KT_ERR_NO_MEMORY;
    }
    instance->itemForms = grown;
    instance->itemFormCapacity = static_cast<uint32_t>(room);
    return KT_OK;
}

// The alias of the second kind of an FRX item that is passed over.
bool AliasFrxSkipped(const ItemCompareContext &context, const char *source) {
    if (context.instance->settings.country != kCountryFrx || context.secondKind == 0) return false;
    if (context.objectCode == kStreetObjectCode) {
        for (const char *p = source; !AliasEndsText(*p); ++p) {
            if (*p == kSubItemSeparator) return false;
        }
        return true;
    }
    if (context.objectCode == kPlaceObjectCode && context.level == 0 && context.tag == 0) {
        auto first = static_cast<unsigned char>(context.aliasText[0]);
        auto second = static_cast<unsigned char>(first != 0 ? context.aliasText[1] : 0);
        return (gabyAsciiAttr[gachAsciiCodePage[first]] & KT_ATTR_DIGIT) != 0 &&
               (gabyAsciiAttr[gachAsciiCodePage[second]] & KT_ATTR_LETTER) != 0;
    }
    return false;
}

// Takes the private-alias flags of a listed element; false when the element
// is not listed (the alias is then never compared).
bool AliasPrivateFlags(const EngineInstance *instance, const OLT &element, uint32_t *flags) {
    const ElementArray &listed = instance->scoring.scorePrivateAliases;
    int64_t index = ItemElementIndex(listed, element);
    if (index < 0) return false;
    *flags = instance->scoring.scorePrivateAliasFlags != nullptr ? instance->scoring.scorePrivateAliasFlags[index] : 0;
    return true;
}

// Compares every alias of the item with the token (the cell is cleared
// first and holds the best result afterwards).
constexpr uint32_t kAliasModeOnlyAliases = 0x1;
constexpr uint32_t kAliasModeOnlyMain = 0x2;

bool AliasModeApplies(const EngineInstance *instance, uint32_t objectCode) {
    return instance->aliasMode != 0 && objectCode < 64 && ((instance->aliasModeMask >> objectCode) & 1) != 0;
}

StatusCode ComparePerAlias(ItemCompareContext &context) {
    EngineInstance *instance = context.instance;
    DataItem *item = context.item;
    std::memset(context.cell, 0, sizeof(MatrixCell));
    item->rangeMatchText[0] = 0;
    const bool rangeItem = item->rangeItem != nullptr;
    context.poBox = item->objectCode == kPoBoxObjectCode ? 1 : 0;
    const char *text = item->text != nullptr ? item->text : "";
    StatusCode status = AliasReserveForms(instance, std::strlen(text));
    if (status != KT_OK) return status;
    if (instance->alignScratch == nullptr) {
        instance->alignScratch = CreateAlignScratch();
        if (instance->alignScratch == nullptr) {
            _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating equivalence block", 1);
            return KT_ERR_NO_MEMORY;
        }
    }
    const OLT element{context.objectCode, context.level, context.tag};
    const bool combined = context.objectCode < 64 && (instance->scoring.scoreCombined >> context.objectCode & 1) != 0;
    const bool startsWithAlias = *text == kAliasSeparator || *text == kAliasSecondKind;
    bool separatorPassed = false;
    uint32_t aliasCount = 0;
    const char *position = text;
    for (bool first = true; status == KT_OK && (first || *position != 0); first = false) {
        uint32_t secondKind = 0;
        const char *source = position;
        if (*source == kAliasSeparator || *source == kAliasSecondKind) ++source;
        position = NextAlias(context.aliasText, position, kItemAliasSize, item->instance, &aliasCount, &secondKind);
        if (aliasCount > 0) separatorPassed = true;
        context.aliasNumber = aliasCount;
        context.secondKind = secondKind;
        context.privateFlags = 0;
        if (AliasModeApplies(instance, item->objectCode)) {
            if ((instance->aliasMode & kAliasModeOnlyAliases) != 0 && aliasCount == 0) continue;
            if ((instance->aliasMode & kAliasModeOnlyMain) != 0 && aliasCount > 0) break;
        }
        if (AliasFrxSkipped(context, source)) continue;
        bool cut = false;
        if (!combined) {
            if (char *sep = std::strchr(context.aliasText, kSubItemSeparator)) {
                *sep = 0;
                cut = true;
            }
        }
        if (context.poBox != 0) KTStrStrip(context.aliasText, context.aliasText);
        if (separatorPassed) context.matchFlags |= kItemMatchFlagAlias;
        if (rangeItem && !cut) {
            status = CompareRangeItem(&context);
            continue;
        }
        if ((context.aliasText[0] == 0 && context.poBox == 0) ||
            (secondKind != 0 && !AliasPrivateFlags(instance, element, &context.privateFlags))) {
            if (!separatorPassed) context.cell->nothingToCompare = 1;
            continue;
        }
        status = CompareItemText(&context, context.aliasText);
    }
    if (status == KT_OK && startsWithAlias && (context.cell->coverage == 0 || context.cell->coverage == 3)) {
        context.cell->nothingToCompare = 1;
    }
    return status;
}

// Adds the comparison's entry to the retention list in the next free block
// of the instance's store (the list keeps the block by pointer). While the
// hashed index answers for the list (indexed) the entry goes last, where
// the list's order is that of the blocks, and the index finds it: keeping
// the list sorted would move half of it at each entry for a binary search
// that the index makes needless. Otherwise the list is kept sorted: insertAt
// is the look-up's place, good while the list still holds entriesAtFind
// entries; otherwise the place is looked up again, and an entry already
// there stays as it is. The order never changes an answer: a look-up that
// misses in a list out of order only makes the comparison again.
//
// Once the store's bound is reached the memo forgets what it holds and
// begins again: the comparisons met most again are those of the items
// every record below the street being scanned shares (its street, place
// and postcode), and they come back with that street's next record, where
// a memo that stopped growing would make them again for every record. With
// the index, the list keeps its full count and the new entries are written
// over its blocks in turn (the index knowing only those written since it
// restarted), so the list's room is not given back and taken again; without
// it, the list is emptied. Forgetting changes no answer: an entry only
// saves making its comparison again, with the same result (the rescoring
// empties the list for that reason too), and every block always holds a
// whole entry whose result is that of its own key. 0 or -1001 (no block or
// no room in the list).
StatusCode RememberComparison(EngineInstance *instance, HLIST retention, const ScoreRetentionEntry &entry,
                              uint64_t insertAt, uint64_t entriesAtFind, bool indexed) {
    uint64_t entries = 0;
    if (KTListEntries(retention, &entries) != KT_OK) return KT_ERR_NO_MEMORY;
    RetentionStore *store = &instance->compare.retentionStore;
    if (RetentionHasRoom(entries)) {
        store->lapNext = 0;
    } else if (indexed && entries == entriesAtFind) {
        const uint32_t next = store->lapNext;
        if (next == 0) RestartRetentionIndex(store, entries);
        ScoreRetentionEntry *block = RetentionBlock(store, next);
        if (block == nullptr) return KT_ERR_NO_MEMORY;
        *block = entry;
        RelearnRetained(store, next);
        store->lapNext = next + 1 < entries ? next + 1 : 0;
        return KT_OK;
    } else {
        if (KTListReset(retention) != KT_OK) return KT_ERR_NO_MEMORY;
        entries = 0;
        insertAt = 0;
        indexed = false;
    }
    if (indexed) {
        insertAt = entries;
    } else if (entries != entriesAtFind) {
        int found = 0;
        if (KTListFind(retention, &entry, &insertAt, &found) != KT_OK) return KT_ERR_NO_MEMORY;
        if (found != 0) return KT_OK;
    }
    ScoreRetentionEntry *block = RetentionBlock(&instance->compare.retentionStore, entries);
    if (block == nullptr) return KT_ERR_NO_MEMORY;
    *block = entry;
    if (_ListInsert(retention, insertAt, &block) != KT_OK) return KT_ERR_NO_MEMORY;
    // The index was in line with the list before this entry (the list grew
    // by it alone); otherwise the next look-up brings it in line.
    if (indexed && entries == entriesAtFind) IndexRetained(&instance->compare.retentionStore, entries);
    return KT_OK;
}

// A remembered comparison's result, as the comparison itself gave it, goes
// to the cell and the item; the item keeps its own text.
StatusCode RetainedResult(const ScoreRetentionEntry &held, DataItem *item, MatrixCell *cell,
                          uint32_t *ambiguousRange) {
    *cell = held.cell;
    char *text = item->text;
    std::memcpy(reinterpret_cast<uint8_t *>(item) + kItemStateOffset, held.itemState, kItemStateSize);
    item->text = text;
    cell->reusedMark = 1;
    if (ambiguousRange != nullptr && *ambiguousRange == 0) *ambiguousRange = held.ambiguousRange;
    return static_cast<StatusCode>(static_cast<int64_t>(held.status));
}

CompareMemoKey MemoKeyOf(const EngineInstance *instance, CompareMemo *memo, const EngineToken *tokens,
                         uint64_t tokenIndex, const DataItem &item, const uint32_t *ambiguousRange) {
    CompareMemoKey key{};
    key.tokens = tokens;
    key.tokenIndex = tokenIndex;
    key.tokenPrint = memo->TokenPrint(tokens, tokenIndex);
    key.objectCode = item.objectCode;
    key.level = item.levelNumber;
    key.tag = item.tagNumber;
    key.instance = item.instance;
    key.excludedStart = item.excludedStart;
    key.excludedEnd = item.excludedEnd;
    key.ambiguousBefore = ambiguousRange == nullptr ? 2 : *ambiguousRange;
    key.aliasMode = uint64_t{instance->aliasMode} << 32 ^ instance->aliasModeMask;
    key.text = item.text != nullptr ? item.text : "";
    return key;
}

}  // namespace

const char *NextAlias(char *destination, const char *position, uint32_t size, uint32_t instanceNumber,
                      uint32_t *aliasCount, uint32_t *secondKind) {
    if (*position == kAliasSeparator || *position == kAliasSecondKind) {
        ++*aliasCount;
        if (*position == kAliasSecondKind) *secondKind = 1;
        ++position;
    }
    for (uint32_t passed = 0; passed < instanceNumber && !AliasEndsText(*position); ++position) {
        if (*position == kSubItemSeparator) ++passed;
    }
    uint32_t used = 0;
    while (!AliasEndsText(*position)) {
        if (size > 0 && used + 1 < size) destination[used++] = *position;
        ++position;  // a text longer than the destination is cut; the walk still ends at its separator
    }
    if (size > 0) destination[used] = 0;
    return position;
}

void ReleaseItemCompareScratch(EngineInstance *instance) {
    KTFreeFixed(instance->itemForms);
    instance->itemForms = nullptr;
    instance->itemFormCapacity = 0;
    DestroyAlignScratch(instance->alignScratch);
    instance->alignScratch = nullptr;
}

int CanSkipScoreChar(const EngineInstance *instance, unsigned char c) {
    const EngineScoringSettings &scoring = instance->scoring;
    if (c == 0) return 0;
    uint32_t length = scoring.scoreSkipCharsLength;
    if (length >= kScoreSkipCharsSize) length = kScoreSkipCharsSize - 1;
    return std::memchr(scoring.scoreSkipChars, c, length) != nullptr ? 1 : 0;
}

StatusCode PerformItemMatch(EngineInstance *instance, DataItem *item, uint64_t tokenIndex, uint64_t cellIndex,
                            uint32_t *ambiguousRange, EngineToken *tokens, MatrixCell *cells) {
    MatrixCell *cell = &cells[cellIndex];
    // Only the key is set here (the list compares nothing else); the rest
    // comes from the list on a hit, or from the comparison before it is added.
    ScoreRetentionEntry entry;
    entry.tokenIndex = tokenIndex;
    entry.dataPosition = item->level != nullptr ? item->level->dwPos : 0;
    entry.tagNumber = item->tagNumber;
    entry.instance = item->instance;
    entry.excludedStart = item->excludedStart;
    entry.excludedEnd = item->excludedEnd;
    HLIST retention = instance->compare.scoreRetention;
    // Where a new entry goes: the look-up's place while the list still holds
    // as many entries as then (the comparison itself never touches the list).
    uint64_t insertAt = 0;
    uint64_t entriesAtFind = 0;
    // Whether the hashed index answers for the list: then the list is not
    // searched at all (a new entry goes last).
    bool indexed = false;
    if (retention != nullptr) {
        StatusCode status = KTListEntries(retention, &entriesAtFind);
        if (status != KT_OK) return status;
        RetentionStore *store = &instance->compare.retentionStore;
        indexed = SyncRetentionIndex(store, entriesAtFind);
        if (indexed) {
            if (const ScoreRetentionEntry *held = FindRetained(store, entry)) {
                return RetainedResult(*held, item, cell, ambiguousRange);
            }
        }
    }
    if (retention != nullptr && !indexed) {
        int found = 0;
        StatusCode status = KTListFind(retention, &entry, &insertAt, &found);
        if (status != KT_OK) return status;
        if (found != 0) {
            // Read in place: the remembered result goes straight to the cell and the item.
            const auto *held = static_cast<const ScoreRetentionEntry *>(KTListLock(retention, insertAt));
            if (held == nullptr) {
                status = KTListGet(retention, insertAt, &entry);
                if (status != KT_OK) return status;
                held = &entry;
            }
            status = RetainedResult(*held, item, cell, ambiguousRange);
            if (held != &entry) KTListUnLock(retention, insertAt);
            return status;
        }
    }
    // The same text compared at another position gives the same outcome
    // (range items read their node's range and are always compared).
    CompareMemo *memo = retention != nullptr && item->rangeItem == nullptr ? instance->compare.compareMemo : nullptr;
    if (memo != nullptr && !memo->InScope()) memo = nullptr;
    CompareMemoKey memoKey{};
    uint8_t stateBefore[kItemStateSize];
    const CompareMemoOutcome *held = nullptr;
    if (memo != nullptr) {
        memo->Sync(entriesAtFind);
        memoKey = MemoKeyOf(instance, memo, tokens, tokenIndex, *item, ambiguousRange);
        CompareMemoItemState(*item, stateBefore);
        held = memo->Find(memoKey, stateBefore);
    }
    StatusCode status = KT_OK;
    if (held != nullptr) {
        status = held->status;
        *cell = held->cell;
        char *text = item->text;
        std::memcpy(reinterpret_cast<uint8_t *>(item) + kItemStateOffset, held->itemState, kItemStateSize);
        item->text = text;
        if (ambiguousRange != nullptr) *ambiguousRange = held->ambiguousAfter;
    } else {
        ItemCompareContext context{};
        context.instance = instance;
        context.token = &tokens[tokenIndex];
        context.tokenIndex = tokenIndex;
        context.cell = cell;
        context.item = item;
        context.objectCode = item->objectCode;
        context.level = item->levelNumber;
        context.tag = item->tagNumber;
        context.ambiguousRange = ambiguousRange;
        status = ComparePerAlias(context);
        cell->reusedMark = 0;
        if (memo != nullptr && status == KT_OK) {
            CompareMemoOutcome outcome;
            outcome.status = status;
            outcome.ambiguousAfter = ambiguousRange != nullptr ? *ambiguousRange : 0;
            outcome.cell = *cell;
            CompareMemoItemState(*item, outcome.itemState);
            memo->Add(memoKey, stateBefore, outcome);
        }
    }
    if (status != KT_OK || retention == nullptr) return status;
    entry.status = static_cast<uint64_t>(static_cast<int64_t>(status));
    entry.ambiguousRange = ambiguousRange != nullptr ? *ambiguousRange : 0;
    entry.cell = *cell;
    std::memcpy(entry.itemState, reinterpret_cast<const uint8_t *>(item) + kItemStateOffset, kItemStateSize);
    if (RememberComparison(instance, retention, entry, insertAt, entriesAtFind, indexed) != KT_OK) {
        _ErrorSignal(KT_ERR_NO_MEMORY, "Unable to add retention to list", 0);
        return KT_ERR_NO_MEMORY;
    }
    return status;
}

}  // namespace kt::engine
