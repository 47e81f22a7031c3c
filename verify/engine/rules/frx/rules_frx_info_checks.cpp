// The French checks of a candidate while it is scored: a departement-only
// input item left unmapped beside a commune mapping (commune conflict), an
// unreliable departement mapping, a premise number scored but tied to no
// input (typed twice), a premise suffix without a premise, and a commune
// mapped twice (commune form and CEDEX office form); and the N-token test
// of the match matrix.
#include <algorithm>
#include <cstring>

#include "kt_memory.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/matching/engine_match_unmapped.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/rules/frx/rules_frx_info.h"
#include "verify/engine/rules/frx/rules_frx_state.h"

namespace kt::engine {

namespace {

constexpr uint32_t kFrxCheckTraceBit = 0x2;
constexpr uint64_t kFrxCheckPlaceOnly = 0x40;
constexpr uint32_t kFrxCheckBeefyInterim = 13;

// Standard match block value bytes: no match, matched exactly.
constexpr uint8_t kFrxCheckNotMatched = 1;
constexpr uint8_t kFrxCheckExact = 3;

constexpr MapElement kFrxCheckL11{6, 0, 0, 255};
constexpr MapElement kFrxCheckL21{6, 1, 0, 255};
constexpr MapElement kFrxCheckL22{6, 1, 1, 255};
constexpr MapElement kFrxCheckL23{6, 1, 2, 255};
constexpr MapElement kFrxCheckL24{6, 1, 3, 255};
constexpr MapElement kFrxCheckP12{0, 0, 1, 255};

// The interim score of an element within its category.
uint32_t &FrxCheckScore(MatchRecord *record, MatchCategory category, const MapElement &e) {
    return record->categories.blocks[category].elementScores[e.level * kBlockTags + e.tag];
}

void FrxCheckSubtract(uint32_t *total, uint32_t amount) { *total = *total > amount ? *total - amount : 0; }

// Items of a token that name a departement only: none, or one item of
// level 0 and tag 0.
bool FrxCheckDepartementItems(uint32_t count, const OLT *items) {
    return count == 0 || (count == 1 && items[0].wLevel == 0 && items[0].wTag == 0);
}

StatusCode FrxCheckCommuneConflict(EngineInstance *instance, const MapEntry *map, uint32_t mapCount) {
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; tokens.records != nullptr && t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        if ((token.userBits | token.batchBits) != kFrxCheckPlaceOnly) continue;
        if (!FrxCheckDepartementItems(std::min(token.batchCount, kEngineTokenItems), token.batchItems) ||
            !FrxCheckDepartementItems(std::min(token.userCount, kEngineTokenItems), token.userItems))
            continue;
        bool tokenMapped = false, communeMapped = false;
        MapEntry widest{};
        for (uint32_t i = 0; i < mapCount; ++i) {
            const MapEntry &e = map[i];
            if (e.token == t) tokenMapped = true;
            if (!MapEntryMatches(e, kFrxCheckL21)) continue;
            // Only a strictly wider span replaces the choice: the first of
            // equal ones stays.
            const int64_t width = int64_t{e.last} - e.first, chosen = int64_t{widest.last} - widest.first;
            if (width > chosen) widest = e;
            communeMapped = true;
        }
        if (tokenMapped || !communeMapped) return KT_OK;
        FrxRuleState *frx = FrxStateOf(instance);
        if (frx == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating additional space for commune conflict list.", 1);
        frx->communeConflictSeen = 1;
        return FRXAddCommuneConflict(instance, widest.token, static_cast<uint32_t>(widest.first),
                                     static_cast<uint32_t>(widest.last));
    }
    return KT_OK;
}

// Removes an element's mappings and marks it unmatched in the block.
void FrxCheckUnmap(MapEntry *map, uint32_t *mapCount, uint8_t *standard, const MapElement &e) {
    DeleteMapEntry(map, mapCount, e);
    standard[RuleStandardIndex(e.objectCode, e.level, e.tag, 0)] = 1;
}

void FrxCheckDepartement(EngineInstance *instance, MatchRecord *record, uint8_t *standard, MapEntry *map,
                         uint32_t *mapCount) {
    if (CheckUnmappedPrefix(instance, map, *mapCount, kFrxCheckL11) == 0 &&
        CheckUnmappedSuffix(kFrxCheckBeefyInterim, instance, map, *mapCount, kFrxCheckL11) == 0)
        return;
    FrxCheckUnmap(map, mapCount, standard, kFrxCheckL11);
    FrxCheckScore(record, kCategoryPlace, kFrxCheckL11) = 0;
    uint32_t &postcodeTotal = record->categories.blocks[kCategoryPostcode].score;
    FrxCheckSubtract(&record->score, postcodeTotal);
    postcodeTotal = 0;
    EngineTrace(instance, kFrxCheckTraceBit, "\nUnreliable departement match - removing score and mapping\n\n");
}

bool FrxCheckIsDigit(char c) { return c >= '0' && c <= '9'; }

// A premise number typed twice (a staircase numbered as the premise above
// the street: BATIMENT D ESCALIER 4, 4 RUE DES PEUPLIERS) is scored at the
// first place it stands and then left unmapped there, as a premise must
// stand before its street; the same number typed at the start of the
// street's component is the premise. When the premise was scored but no
// map entry holds it, and the street's component begins with the
// candidate's premise number where nothing is mapped, the premise is mapped
// there (with the blank after it, as a number typed once is) and marked
// matched exactly. The staircase's line then stays whole, unused.
void FrxCheckPremiseBesideStreet(const EngineInstance *instance, const LLD *lld, MatchRecord *record,
                                 uint8_t *standard, MapEntry *map, uint32_t *mapCount) {
    uint8_t &premiseValue = standard[RuleStandardIndex(KT_OBJ_PREMISE, 0, 0, 0)];
    if (lld == nullptr || map == nullptr || record->categories.blocks[kCategoryPremise].elementScores[0] == 0 ||
        premiseValue != kFrxCheckNotMatched || *mapCount >= instance->settings.maxMapEntries)
        return;
    const EngineTokenArray &tokens = instance->input.address;
    const MapEntry *street = nullptr;
    for (uint32_t i = 0; i < *mapCount; ++i) {
        if (map[i].objectCode == KT_OBJ_PREMISE && map[i].level == 0 && map[i].tag == 0) return;
        if (street == nullptr && map[i].objectCode == KT_OBJ_STREET && map[i].level == 0) street = &map[i];
    }
    if (street == nullptr || tokens.records == nullptr || street->token >= tokens.count) return;
    char premise[kEngineTextSize] = {};
    GetTagText(lld, KT_OBJ_PREMISE, 0, 0, nullptr, premise, sizeof premise, 0);
    const char *text = tokens.records[street->token].text;
    int32_t first = 0;
    while (text[first] == ' ') ++first;
    int32_t end = first;
    while (end < street->first && FrxCheckIsDigit(text[end])) ++end;
    const size_t digits = static_cast<size_t>(end - first);
    if (digits == 0 || digits != std::strlen(premise) || std::strncmp(premise, text + first, digits) != 0 ||
        text[end] != ' ' || end >= street->first)
        return;
    for (uint32_t i = 0; i < *mapCount; ++i)
        if (map[i].token == street->token && map[i].first <= end && first <= map[i].last) return;
    MapEntry entry = *street;
    entry.first = first;
    entry.last = end;
    entry.objectCode = KT_OBJ_PREMISE;
    entry.level = 0;
    entry.tag = 0;
    entry.instance = 0;
    entry.alias = 0;
    entry.matchMode = 0;
    entry.score = record->categories.blocks[kCategoryPremise].elementScores[0];
    entry.firstWord = entry.lastWord = 0;
    entry.firstItem = entry.lastItem = 0;
    entry.variant = 0;
    entry.unmatchedNumber = 0;
    map[(*mapCount)++] = entry;
    SortMap(map, *mapCount, 1);
    premiseValue = static_cast<uint8_t>((premiseValue & ~kValueCodeMask) | kFrxCheckExact);
    EngineTrace(instance, kFrxCheckTraceBit, "\nPremise typed twice - mapped where it begins the street's component\n\n");
}

void FrxCheckPremiseSuffix(EngineInstance *instance, MatchRecord *record, uint8_t *standard, MapEntry *map,
                           uint32_t *mapCount) {
    uint32_t *scores = record->categories.blocks[kCategoryPremise].elementScores;
    const uint32_t suffixScore = scores[1];
    if (scores[0] != 0 || suffixScore == 0) return;
    FrxCheckUnmap(map, mapCount, standard, kFrxCheckP12);
    scores[1] = 0;
    record->categories.blocks[kCategoryPremise].score = 0;
    if (record->categories.streetAdded != 0) FrxCheckSubtract(&record->score, suffixScore);
    EngineTrace(instance, kFrxCheckTraceBit,
                "\nPremise suffix match without premise match - removing score and mapping\n\n");
}

void FrxCheckDuplicateCommune(EngineInstance *instance, MatchRecord *record, uint8_t *standard, MapEntry *map,
                              uint32_t *mapCount) {
    const MapElement *worse = nullptr;
    const auto pick = [&](const MapElement &commune, const MapElement &cedex) {
        const uint32_t a = FrxCheckScore(record, kCategoryPlace, commune);
        const uint32_t b = FrxCheckScore(record, kCategoryPlace, cedex);
        if (a == 0 || b == 0) return false;
        worse = a < b ? &commune : &cedex;
        return true;
    };
    if (!pick(kFrxCheckL21, kFrxCheckL23) && !pick(kFrxCheckL22, kFrxCheckL24)) return;
    uint32_t &score = FrxCheckScore(record, kCategoryPlace, *worse);
    FrxCheckUnmap(map, mapCount, standard, *worse);
    FrxCheckSubtract(&record->categories.blocks[kCategoryPlace].score, score);
    FrxCheckSubtract(&record->score, score);
    score = 0;
    EngineTrace(instance, kFrxCheckTraceBit,
                "\nDuplicate mappings to commune and CEDEX office - removing worse match from scores and map\n\n");
}

}  // namespace

StatusCode FRXAddCommuneConflict(EngineInstance *instance, uint32_t token, uint32_t first, uint32_t last) {
    FrxRuleState *frx = FrxStateOf(instance);
    if (frx == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating additional space for commune conflict list.", 1);
    uint32_t &count = frx->communeConflictCount;
    CommuneConflict *list = frx->communeConflicts;
    for (uint32_t i = 0; list != nullptr && i < count; ++i)
        if (list[i].token == token && list[i].first == first && list[i].last == last) return KT_OK;
    if (list == nullptr || count >= frx->communeConflictCapacity) {
        const uint64_t grown = uint64_t{count} + 1;
        auto *made = static_cast<CommuneConflict *>(_ReAllocFixed(list, 0, grown * sizeof(CommuneConflict)));
        if (made == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Allocating additional space for commune conflict list.", 1);
        frx->communeConflicts = list = made;
        frx->communeConflictCapacity = static_cast<uint32_t>(grown);
    }
    list[count++] = CommuneConflict{token, first, last};
    return KT_OK;
}

StatusCode FRXMatchChecks(EngineInstance *instance, LLD *lld, MatchRecord *record, uint8_t *standardBlock,
                          MapEntry *map, uint32_t *mapCount) {
    if (instance == nullptr || record == nullptr || standardBlock == nullptr || mapCount == nullptr ||
        (map == nullptr && *mapCount != 0))
        return KT_OK;
    const StatusCode status = FrxCheckCommuneConflict(instance, map, *mapCount);
    if (status != KT_OK) return status;
    record->frx.hasL22 = lld != nullptr && ElementExists(lld, 0, 6, 1, 1, 0) != 0 ? 1u : 0u;
    FrxCheckDepartement(instance, record, standardBlock, map, mapCount);
    FrxCheckPremiseBesideStreet(instance, lld, record, standardBlock, map, mapCount);
    FrxCheckPremiseSuffix(instance, record, standardBlock, map, mapCount);
    FrxCheckDuplicateCommune(instance, record, standardBlock, map, mapCount);
    return KT_OK;
}

uint32_t IsNToken(const EngineToken &token) {
    if ((token.batchBits & kFrxCheckPlaceOnly) == 0) return 0;
    const uint32_t n = std::min(token.batchCount, kEngineTokenItems);
    for (uint32_t i = 0; i < n; ++i) {
        const OLT &item = token.batchItems[i];
        if (item.wObjectCode == 6 && ((item.wLevel == 1 && item.wTag == 5) || (item.wLevel == 3 && item.wTag == 1)))
            return 1;
    }
    return 0;
}

}  // namespace kt::engine
