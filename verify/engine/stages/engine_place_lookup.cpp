// The place lookup: the place table, the token's place information (data
// groups and selected groups), the result handler that fills it while the
// place index is searched, and the resolution of the input's place (unique
// place, shared place, postcode pairing).
#include "verify/engine/stages/engine_place_lookup.h"

#include <cstring>
#include <initializer_list>

#include "kt_general.h"
#include "kt_string.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_lld.h"
#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/stages/engine_dictionary.h"
#include "verify/engine/engine_input_helpers.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/engine_country_hooks.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/reply/engine_partial_match.h"
#include "verify/engine/settings/engine_script.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_text.h"

namespace kt::engine {

namespace {

constexpr uint8_t kPlaceObject = KT_OBJ_PLACE;        // 6
constexpr uint8_t kPostcodeObject = KT_OBJ_POSTCODE;  // 4
constexpr uint64_t kPlaceLevelFlag = 64;               // the place partial-match array
constexpr uint64_t kPlaceFoundOrResolved = kPlaceLookupN | kPlaceLookupE;
// Fixed bounds of the resolution: tokens sharing a place, positions and pairs kept.
constexpr uint32_t kPlaceShareTokens = 10;
constexpr uint32_t kPlaceKeptPositions = 32;

constexpr PlaceLookupElement L(uint8_t level, uint8_t item) { return {kPlaceObject, level, item}; }
constexpr PlaceLookupElement C(uint8_t level, uint8_t item) { return {kPostcodeObject, level, item}; }

const PlaceLookupRow kPlaceLookupTable[] = {
    {kCountryAus, 2, 2, 1,
     {{2, 0, 5, {L(0, 0), L(0, 1), L(1, 0), L(1, 1), C(0, 0)}}, {}, {2, 0, 2, {L(1, 2), C(0, 1)}}}},
    {kCountryFrx, 4, 4, kPlaceLookupNoLevel,
     {{2, 0, 7, {L(0, 0), L(1, 0), L(2, 0), L(1, 1), L(1, 2), L(1, 3), C(0, 0)}}, {}, {}}},
    {kCountryGbr, 3, 2, kPlaceLookupNoLevel,
     {{1, 0, 4, {L(0, 0), L(0, 1), L(1, 0), L(2, 0)}}, {1, 0, 1, {L(2, 1)}}, {}}},
    {kCountryDeu, 3, 1, 1, {{1, 0, 4, {L(1, 0), L(2, 0), L(0, 0), C(0, 0)}}, {}, {}}},
    {kCountryUsa, 4, 4, 2, {{1, 0, 6, {L(0, 0), L(0, 1), L(1, 0), L(2, 0), L(3, 0), C(0, 0)}}, {}, {}}},
};

// Grows a pointer array of count entries by one slot; false when the
// allocator gives nothing (array unchanged).
template <typename T>
bool PlaceGrowArray(T **array, uint32_t count) {
    auto *grown = static_cast<T *>(_AllocFixed(0, sizeof(T) * (uint64_t{count} + 1)));
    if (grown == nullptr) return false;
    if (count != 0) std::memcpy(grown, *array, sizeof(T) * count);
    KTFreeFixed(*array);
    *array = grown;
    return true;
}

// Entries of a group are {start, end} pairs (no number or extra words here).
uint64_t PlaceEntryStart(const MVSPlaceList &group, uint64_t entry) { return group.pqwEntries[entry * 2]; }
uint64_t PlaceEntryEnd(const MVSPlaceList &group, uint64_t entry) { return group.pqwEntries[entry * 2 + 1]; }

// Same ObjectCode, level, entry count, layout and start positions.
bool PlaceGroupsEqual(const MVSPlaceList &a, const MVSPlaceList &b) {
    if (a.byObject != b.byObject || a.byLevel != b.byLevel || a.qwCount != b.qwCount || a.dwNumber != b.dwNumber ||
        a.dwExtra != b.dwExtra)
        return false;
    for (uint64_t e = 0; e < a.qwCount; ++e)
        if (PlaceEntryStart(a, e) != PlaceEntryStart(b, e)) return false;
    return true;
}

bool PlaceEntryInside(uint64_t outerStart, uint64_t outerEnd, uint64_t innerStart, uint64_t innerEnd) {
    return outerStart < innerStart && outerEnd >= innerEnd;
}

// Some entry of inner lies inside some entry of outer.
bool PlaceGroupInside(const MVSPlaceList &outer, const MVSPlaceList &inner) {
    for (uint64_t o = 0; o < outer.qwCount; ++o)
        for (uint64_t i = 0; i < inner.qwCount; ++i)
            if (PlaceEntryInside(PlaceEntryStart(outer, o), PlaceEntryEnd(outer, o), PlaceEntryStart(inner, i),
                                 PlaceEntryEnd(inner, i)))
                return true;
    return false;
}

void PlaceResolve(PlaceLookupInfo &info) { info.flags = (info.flags & ~kPlaceLookupN) | kPlaceLookupE; }

StatusCode PlaceAddPosition(EngineInstance *instance, uint64_t position) {
    if (instance->settings.country == kCountryAus) {
        uint32_t outFlags = 0;
        return AusAddDIDPosition(instance, nullptr, kPlaceLevelFlag, position, &outFlags);
    }
    return AddToPartialMatchArray(instance, kPlaceLevelFlag, position, 0);
}

uint32_t PlaceSeveral(const EngineInstance *instance) { return instance->settings.country == kCountryUsa ? 1 : 0; }

// Appends the entry to the info's group of this ObjectCode and level
// (unless that group already has an entry with this start), or appends a
// new group holding it. 0 or -1001.
StatusCode PlaceAddEntry(PlaceLookupInfo &info, uint8_t objectCode, uint8_t level, uint64_t start, uint64_t end) {
    MVSPlaceList *group = MatchesDataInfo(&info, objectCode, level);
    if (group == nullptr) {
        if (!PlaceGrowArray(&info.dataGroups, info.dataGroupCount))
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV : reallocating data info array", 1);
        // The PL keyword and the conflict rules read the element of each group.
        if (!PlaceGrowArray(&info.groups, info.groupCount))
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV : reallocating data info array", 1);
        group = static_cast<MVSPlaceList *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(MVSPlaceList)));
        if (group == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV : allocating data info", 1);
        group->byObject = objectCode;
        group->byLevel = level;
        info.dataGroups[info.dataGroupCount++] = group;
        info.groups[info.groupCount++] = PlaceLookupGroup{objectCode, level, 0, nullptr};
    } else {
        for (uint64_t e = 0; e < group->qwCount; ++e)
            if (PlaceEntryStart(*group, e) == start) return KT_OK;
    }
    auto *entries = static_cast<uint64_t *>(_AllocFixed(0, sizeof(uint64_t) * 2 * (group->qwCount + 1)));
    if (entries == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV : allocating data info", 1);
    if (group->qwCount != 0) std::memcpy(entries, group->pqwEntries, sizeof(uint64_t) * 2 * group->qwCount);
    entries[group->qwCount * 2] = start;
    entries[group->qwCount * 2 + 1] = end;
    KTFreeFixed(group->pqwEntries);
    group->pqwEntries = entries;
    ++group->qwCount;
    return KT_OK;
}

// ---- Unique place ---------------------------------------------------------

StatusCode PlaceUnique(EngineInstance *instance, const PlaceLookupRow &row, bool *found) {
    EngineTokenArray &tokens = instance->input.address;
    const bool usa = instance->settings.country == kCountryUsa;
    uint32_t places = 0, shallow = 0, postcodes = 0;
    EngineToken *placeToken = nullptr;
    EngineToken *postcodeToken = nullptr;
    MVSPlaceList *placeGroup = nullptr;
    MVSPlaceList *postcodeGroup = nullptr;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        PlaceLookupInfo &info = tokens.records[t].placeLookup;
        for (uint32_t g = 0; g < info.dataGroupCount; ++g) {
            MVSPlaceList *group = info.dataGroups[g];
            if (group->byObject == kPlaceObject) {
                ++places;
                if (group->byLevel < row.uniqueLevelLimit) {
                    ++shallow;
                    placeToken = &tokens.records[t];
                    placeGroup = group;
                }
            } else if (usa && group->byObject == kPostcodeObject) {
                ++postcodes;
                postcodeToken = &tokens.records[t];
                postcodeGroup = group;
            }
        }
    }
    *found = places == 1 || (usa && postcodes == 1 && places == 0);
    if (places == 1 && shallow == 1) {
        PlaceResolve(placeToken->placeLookup);
        StatusCode status = StoreDataGroup(&placeToken->placeLookup, placeGroup, PlaceSeveral(instance));
        for (uint64_t e = 0; status == KT_OK && e < placeGroup->qwCount; ++e)
            status = PlaceAddPosition(instance, PlaceEntryStart(*placeGroup, e));
        if (status != KT_OK) return status;
    }
    if (usa && postcodes == 1 && places == 0)
        return StoreDataGroup(&postcodeToken->placeLookup, postcodeGroup, PlaceSeveral(instance));
    return KT_OK;
}

// ---- Shared place ---------------------------------------------------------

StatusCode PlaceShared(EngineInstance *instance, const PlaceLookupRow &row) {
    EngineTokenArray &tokens = instance->input.address;
    const bool usa = instance->settings.country == kCountryUsa;
    const uint32_t several = PlaceSeveral(instance);
    for (uint32_t i = 0; i + 2 <= row.placeLevels; ++i) {
        uint32_t collected[kPlaceShareTokens];
        uint32_t collectedCount = 0;
        MVSPlaceList *outer = nullptr;
        bool differs = false;
        for (uint32_t t = 0; t < tokens.count && !differs; ++t) {
            PlaceLookupInfo &info = tokens.records[t].placeLookup;
            if ((info.flags & kPlaceFoundOrResolved) == 0) continue;
            MVSPlaceList *group = MatchesDataInfo(&info, kPlaceObject, i);
            if (group == nullptr) continue;
            if (collectedCount == kPlaceShareTokens || (outer != nullptr && !PlaceGroupsEqual(*outer, *group))) {
                differs = true;
                break;
            }
            if (outer == nullptr) outer = group;
            collected[collectedCount++] = t;
        }
        if (differs || collectedCount == 0) continue;

        const MVSPlaceList *earlier = nullptr;  // the first found token's group of the last resolved level
        EngineToken *earlierToken = nullptr;
        for (uint32_t k = i + 1; k < row.placeLevels; ++k) {
            uint32_t found[kPlaceShareTokens];
            uint32_t foundCount = 0;
            uint64_t positions[kPlaceKeptPositions];
            uint32_t positionCount = 0;
            bool keepPositions = true;
            MVSPlaceList *first = nullptr;
            for (uint32_t t = 0; t < tokens.count && foundCount < kPlaceShareTokens; ++t) {
                bool inCollection = false;
                for (uint32_t c = 0; c < collectedCount; ++c) inCollection |= collected[c] == t;
                PlaceLookupInfo &info = tokens.records[t].placeLookup;
                if (inCollection || (info.flags & kPlaceFoundOrResolved) == 0) continue;
                MVSPlaceList *group = MatchesDataInfo(&info, kPlaceObject, k);
                if (group == nullptr || !PlaceGroupInside(*outer, *group)) continue;
                found[foundCount++] = t;
                if (first == nullptr) {
                    first = group;
                    for (uint64_t o = 0; o < outer->qwCount; ++o)
                        for (uint64_t e = 0; e < group->qwCount && positionCount < kPlaceKeptPositions; ++e)
                            if (PlaceEntryInside(PlaceEntryStart(*outer, o), PlaceEntryEnd(*outer, o),
                                                 PlaceEntryStart(*group, e), PlaceEntryEnd(*group, e)))
                                positions[positionCount++] = PlaceEntryStart(*group, e);
                } else if (!PlaceGroupsEqual(*first, *group)) {
                    keepPositions = false;
                }
            }
            if (foundCount == 0) continue;
            for (uint32_t c = 0; c < collectedCount; ++c) {
                PlaceLookupInfo &info = tokens.records[collected[c]].placeLookup;
                PlaceResolve(info);
                const StatusCode status = StoreDataGroup(&info, MatchesDataInfo(&info, kPlaceObject, i), several);
                if (status != KT_OK) return status;
            }
            if (!keepPositions || positionCount == 0) continue;
            if (!usa && earlierToken != nullptr) {
                // No group at the earlier level counts as no containment.
                earlier = MatchesDataInfo(&earlierToken->placeLookup, kPlaceObject, k - 1);
                if (earlier == nullptr || !PlaceGroupInside(*earlier, *first)) continue;
            }
            for (uint32_t f = 0; f < foundCount; ++f) {
                PlaceLookupInfo &info = tokens.records[found[f]].placeLookup;
                PlaceResolve(info);
                const StatusCode status = StoreDataGroup(&info, MatchesDataInfo(&info, kPlaceObject, k), several);
                if (status != KT_OK) return status;
            }
            for (uint32_t p = 0; p < positionCount; ++p) {
                const StatusCode status = PlaceAddPosition(instance, positions[p]);
                if (status != KT_OK) return status;
            }
            earlierToken = &tokens.records[found[0]];
        }
    }
    return KT_OK;
}

// ---- Postcode pairing -----------------------------------------------------

struct PlacePair {
    uint64_t place;
    uint64_t postcode;
};

// The first tag text of the last level of the LLD's last object with the code.
const char *PlaceTagText(const LLD *lld, uint32_t objectCode) {
    const char *text = nullptr;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != objectCode || object->wLevelCount == 0) continue;
        const LLDLevel *level = object->pptLevel[object->wLevelCount - 1];
        if (level != nullptr && level->wTagCount != 0 && level->ptTag[0].sTagData != nullptr)
            text = level->ptTag[0].sTagData;
    }
    return text;
}

// Alias n of a tag text (aliases separated by byte 5 or 11) into out; false
// when the text has fewer aliases.
bool PlaceAlias(const char *text, uint32_t n, char *out, size_t size) {
    const char *start = text;
    for (uint32_t a = 0; a < n; ++a) {
        while (*start != '\0' && *start != 5 && *start != 11) ++start;
        if (*start == '\0') return false;
        ++start;
    }
    size_t length = 0;
    while (start[length] != '\0' && start[length] != 5 && start[length] != 11) ++length;
    if (length >= size) length = size - 1;
    std::memcpy(out, start, length);
    out[length] = '\0';
    return true;
}

// The tag text of the objectCode at the position, copied into out.
StatusCode PlaceReadText(EngineInstance *instance, uint64_t position, uint32_t objectCode, char *out, size_t size) {
    out[0] = '\0';
    StatusCode status = PositionLLData(instance->sources.store, nullptr, position);
    LLD *lld = nullptr;
    if (status == KT_OK) status = GlueReadLLData(instance->sources.store, &lld, 0);
    if (status != KT_OK) return status;
    const char *text = PlaceTagText(lld, objectCode);
    if (text != nullptr) {
        std::strncpy(out, text, size - 1);
        out[size - 1] = '\0';
    }
    return KT_OK;
}

// Bordering lookup: whether some alias of the place at the pair's place
// position is near the place token's text while the postcode's alias of
// the same number is near the postcode token's text.
StatusCode PlaceConfirmPair(EngineInstance *instance, const PlaceLookupKindEntry &kind, const PlacePair &pair,
                            const EngineToken &placeToken, const EngineToken &postcodeToken, bool *confirmed) {
    *confirmed = false;
    char placeText[512], postcodeText[512];
    StatusCode status = PlaceReadText(instance, pair.place, kPlaceObject, placeText, sizeof placeText);
    if (status == KT_OK) status = PlaceReadText(instance, pair.postcode, kPostcodeObject, postcodeText, sizeof postcodeText);
    if (status != KT_OK) return status;
    const uint32_t certified = instance->settings.certified;
    char input[kEngineTextSize];
    std::memcpy(input, placeToken.dictSearchText, sizeof input);
    input[sizeof input - 1] = '\0';
    KTStrUpper(input, input);
    StandardiseAUSLocality(certified, input);
    char alias[kEngineTextSize], code[kEngineTextSize];
    for (uint32_t n = 0; PlaceAlias(placeText, n, alias, sizeof alias); ++n) {
        KTStrUpper(alias, alias);
        StandardiseAUSLocality(certified, alias);
        if (AUSLocalityED(alias, input, kOwnLength, kOwnLength) > kind.placeEdits) continue;
        if (!PlaceAlias(postcodeText, n, code, sizeof code)) continue;
        if (StandardED(code, postcodeToken.dictSearchText, kOwnLength, kOwnLength) <= kind.postcodeEdits) {
            *confirmed = true;
            return KT_OK;
        }
    }
    return KT_OK;
}

StatusCode PlacePostcodePairing(EngineInstance *instance, const PlaceLookupRow &row, uint32_t kind) {
    EngineTokenArray &tokens = instance->input.address;
    const bool aus = instance->settings.country == kCountryAus;
    EngineToken *postcodeToken = nullptr;
    EngineToken *placeToken = nullptr;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        if ((tokens.records[t].placeLookup.flags & kPlaceLookupPostcode) != 0) {
            postcodeToken = &tokens.records[t];
            break;
        }
    }
    if (postcodeToken == nullptr || row.postcodePairLevel == kPlaceLookupNoLevel) return KT_OK;
    MVSPlaceList *postcodes = MatchesDataInfo(&postcodeToken->placeLookup, kPostcodeObject, 0);
    if (postcodes == nullptr) return KT_OK;
    MVSPlaceList *places = nullptr;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        PlaceLookupInfo &info = tokens.records[t].placeLookup;
        if ((info.flags & kPlaceFoundOrResolved) == 0) continue;
        MVSPlaceList *group = MatchesDataInfo(&info, kPlaceObject, row.postcodePairLevel);
        if (group == nullptr) continue;
        if (placeToken != nullptr) return KT_OK;  // two candidate place tokens: no pairing
        placeToken = &tokens.records[t];
        places = group;
    }
    if (placeToken == nullptr) return KT_OK;

    PlacePair pairs[kPlaceKeptPositions];
    uint32_t pairCount = 0;
    bool placeInPostcode = false, postcodeInPlace = false;
    auto collect = [&](const MVSPlaceList &outer, const MVSPlaceList &inner, bool innerIsPlace) {
        bool any = false;
        for (uint64_t o = 0; o < outer.qwCount; ++o)
            for (uint64_t i = 0; i < inner.qwCount && pairCount < kPlaceKeptPositions; ++i) {
                if (!PlaceEntryInside(PlaceEntryStart(outer, o), PlaceEntryEnd(outer, o), PlaceEntryStart(inner, i),
                                      PlaceEntryEnd(inner, i)))
                    continue;
                pairs[pairCount++] = innerIsPlace ? PlacePair{PlaceEntryStart(inner, i), PlaceEntryStart(outer, o)}
                                                  : PlacePair{PlaceEntryStart(outer, o), PlaceEntryStart(inner, i)};
                any = true;
            }
        return any;
    };
    if (aus) placeInPostcode = collect(*postcodes, *places, true);
    postcodeInPlace = collect(*places, *postcodes, false);
    if (pairCount == 0) return KT_OK;

    const uint32_t several = PlaceSeveral(instance);
    PlaceResolve(placeToken->placeLookup);
    StatusCode status = StoreDataGroup(&placeToken->placeLookup, places, several);
    if (status != KT_OK || !aus) return status;

    postcodeToken->placeLookup.flags = (postcodeToken->placeLookup.flags & ~kPlaceLookupPostcode) | kPlaceLookupPostcodeResolved;
    status = StoreDataGroup(&postcodeToken->placeLookup, postcodes, several);
    for (uint32_t p = 0; status == KT_OK && placeInPostcode && p < pairCount; ++p)
        status = PlaceAddPosition(instance, pairs[p].place);
    for (uint32_t p = 0; status == KT_OK && postcodeInPlace && p < pairCount; ++p)
        status = PlaceAddPosition(instance, pairs[p].postcode);
    if (status != KT_OK || kind != kPlaceLookupBlKind) return status;

    bool confirmed = false;
    for (uint32_t p = 0; p < pairCount && !confirmed; ++p) {
        status = PlaceConfirmPair(instance, row.kinds[kind], pairs[p], *placeToken, *postcodeToken, &confirmed);
        if (status != KT_OK) return status;
    }
    if (confirmed) {
        instance->placeLookupState.borderingConfirmed = 1;
        return KT_OK;
    }
    postcodeToken->placeLookup.flags &= ~kPlaceLookupPostcodeResolved;
    placeToken->placeLookup.flags &= ~kPlaceLookupE;
    for (PlaceLookupInfo *info : {&postcodeToken->placeLookup, &placeToken->placeLookup}) {
        KTFreeFixed(info->selected);
        info->selected = nullptr;
        info->selectedCount = 0;
    }
    return KT_OK;
}

// ---- The searches ----------------------------------------------------------

constexpr uint64_t kPlaceBit = uint64_t{1} << kPlaceObject;
constexpr uint64_t kPostcodeBit = uint64_t{1} << kPostcodeObject;
constexpr uint32_t kPlaceTraceLookup = 0x8;

struct PlaceEdits {
    uint32_t minimum;
    uint32_t maximum;
};

uint32_t PlaceLetters(const char *text) {
    uint32_t letters = 0;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c != '\0'; ++c)
        if ((gabyAsciiAttr[gachAsciiCodePage[*c]] & KT_ATTR_LETTER) != 0) ++letters;
    return letters;
}

// The text of the input's first token that is a postcode alone, or null.
const char *PlaceTypedPostcode(const EngineInstance *instance) {
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < tokens.count && tokens.records != nullptr; ++t)
        if (tokens.records[t].objectBits == kPostcodeBit) return tokens.records[t].text;
    return nullptr;
}

// Whether the input holds a token that is a postcode alone.
bool PlaceInputHasPostcode(const EngineInstance *instance) { return PlaceTypedPostcode(instance) != nullptr; }

// The French certified edit distances by the letters of the text (accents folded).
PlaceEdits PlaceFrenchEdits(const char *text) {
    const uint32_t letters = PlaceLetters(text);
    if (letters > 7) return {2, 2};
    if (letters >= 6) return {1, 2};
    if (letters >= 4) return {0, 1};
    return {0, 0};
}

bool PlaceIsL00(const OLT &item) { return item.wObjectCode == kPlaceObject && item.wLevel == 0 && item.wTag == 0; }

// The edit distances of a token's term; false when the token is not searched.
bool PlaceTokenEdits(const EngineInstance *instance, const EngineToken &token, const PlaceLookupKindEntry &entry,
                     PlaceEdits *edits) {
    *edits = {0, entry.placeEdits};
    if ((token.objectBits & kPlaceBit) == 0) {
        if (token.lineMark != 1 && token.objectBits != kPostcodeBit) return false;
        edits->maximum = entry.postcodeEdits;
        return true;
    }
    const uint32_t country = instance->settings.country;
    if (country == kCountryAus) {
        const bool batchL00 = token.batchCount == 1 && PlaceIsL00(token.batchItems[0]);
        const bool userL00 = token.userBits == kPlaceBit && token.userCount >= 1 && PlaceIsL00(token.userItems[0]) &&
                             std::strlen(token.dictSearchText) < 4;
        if (batchL00 || userL00) edits->maximum = 0;
    } else if (country == kCountryFrx && instance->settings.certified != 0) {
        *edits = PlaceFrenchEdits(token.searchText);
        // A commune typed with three letters (LYN, NIC, GPA) is most often
        // one of four letters with a letter left out or two swapped; with a
        // postcode typed beside it, which the match is checked against, it
        // is allowed that one edit.
        if (edits->maximum == 0 && PlaceLetters(token.searchText) == 3 && PlaceInputHasPostcode(instance))
            edits->maximum = 1;
    }
    return true;
}

// One search of the place index for the token with text (cleaned here).
StatusCode PlaceSearchTerm(EngineInstance *instance, uint32_t tokenIndex, const char *text, const uint8_t *filter,
                           PlaceEdits edits, const uint64_t *deadline) {
    char termText[kEngineTextSize];
    KTStrCpyMax(termText, text, sizeof termText);
    CleanPlace(instance->settings.country, termText);
    MVSTerm term{};
    term.pszText = termText;
    term.pbyFilter = filter;
    term.dwEditDistance = edits.minimum;
    term.dwMaxEditDistance = edits.maximum;
    // A French commune of four or five letters is allowed one edit; two
    // neighbouring letters typed the other way round (PRAIS, NACNY) are
    // as near as one letter replaced, as they are in street words.
    if (instance->settings.country == kCountryFrx) term.qwFlags |= KT_MVS_TERM_SWAPS;
    EngineToken &token = instance->input.address.records[tokenIndex];
    instance->dictionary.resultMode = kDictionaryResultPlace;
    instance->dictionary.searchToken = tokenIndex;
    instance->placeLookupState.filling = &token.placeLookup;
    instance->placeLookupState.token = tokenIndex;
    const StatusCode status = SearchMVS(instance, instance->dictionary.placeIndex, &term, 1, 0, deadline);
    instance->placeLookupState.filling = nullptr;
    return status;
}

// France: the part of the search text after "BOURG" and the prepositions
// that follow it; none when nothing remains.
const char *PlaceAfterBourg(const EngineInstance *instance, const char *text) {
    const char *at = std::strstr(text, "BOURG");
    if (at == nullptr) return nullptr;
    at += 5;
    const ResourceWordList &prepositions = instance->words.frenchPrepositionForms;
    for (;;) {
        while (*at != '\0' && (gabyAsciiAttr[static_cast<unsigned char>(*at)] & KT_ATTR_SPACE) != 0) ++at;
        uint32_t index = 0, length = 0;
        if (*at == '\0' || prepositions.count == 0 ||
            ScanResourcesEx(prepositions.count, prepositions.words, at, 0, &index, &length, 0, 1) == 0 || length == 0)
            break;
        at += length;
    }
    return *at != '\0' ? at : nullptr;
}

// The most words a French commune line may hold beside its commune and
// still be looked up by the commune's words alone (PESSAC CHEZ MOI).
constexpr size_t kPlaceStrayWords = 3;

// The blank-separated words of a text, at most kEngineTextSize / 2 + 1 of
// them; false when the text holds more.
struct PlaceWord {
    const char *at;
    size_t size;
};
struct PlaceWords {
    PlaceWord words[kEngineTextSize / 2 + 1];
    size_t count = 0;
};
bool PlaceSplitWords(const char *text, PlaceWords &out) {
    const auto blank = [](char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; };
    out.count = 0;
    for (const char *c = text; *c != '\0';) {
        while (*c != '\0' && blank(*c)) ++c;
        if (*c == '\0') break;
        const char *start = c;
        while (*c != '\0' && !blank(*c)) ++c;
        if (out.count == sizeof out.words / sizeof out.words[0]) return false;
        out.words[out.count++] = {start, static_cast<size_t>(c - start)};
    }
    return true;
}

// Words first..last (inclusive) of the text, with the blanks between them,
// written to run; false when they do not fit.
bool PlaceWordRun(const PlaceWords &words, size_t first, size_t last, char (&run)[kEngineTextSize]) {
    const auto length = static_cast<size_t>(words.words[last].at + words.words[last].size - words.words[first].at);
    if (length >= sizeof run) return false;
    std::memcpy(run, words.words[first].at, length);
    run[length] = '\0';
    return true;
}

// France: the first half of a commune name typed twice (VALENCE VALENCE,
// SAINT DENIS SAINT DENIS) written to half; false when the text's words are
// not one run of words repeated. The name once is the commune; the repeat
// is left to the reply as unused input.
bool PlaceTypedTwice(const char *text, char (&half)[kEngineTextSize]) {
    PlaceWords split;
    if (!PlaceSplitWords(text, split)) return false;
    const size_t count = split.count;
    if (count < 2 || count % 2 != 0) return false;
    const size_t k = count / 2;
    for (size_t w = 0; w < k; ++w)
        if (split.words[w].size != split.words[k + w].size ||
            std::memcmp(split.words[w].at, split.words[k + w].at, split.words[w].size) != 0)
            return false;
    return PlaceWordRun(split, 0, k - 1, half);
}

// The number of data ranges the searches so far reported for the token.
uint64_t PlaceFeedbackCount(const EngineInstance *instance, uint32_t tokenIndex) {
    const DictionaryState &dictionary = instance->dictionary;
    if (dictionary.feedback == nullptr || tokenIndex >= dictionary.feedbackCount) return 0;
    return dictionary.feedback[tokenIndex].entries != nullptr ? dictionary.feedback[tokenIndex].count : 0;
}

// France: whether a range the token's searches reported from entry `from`
// on lies in the postcode typed alone on the input (the first such token).
// At most kPlaceKeptPositions ranges are read.
StatusCode PlaceFeedbackInTypedPostcode(EngineInstance *instance, uint32_t tokenIndex, uint64_t from,
                                        bool *inside) {
    *inside = false;
    const char *typed = PlaceTypedPostcode(instance);
    const uint64_t count = PlaceFeedbackCount(instance, tokenIndex);
    if (typed == nullptr) return KT_OK;
    for (uint64_t e = from; e < count && e < from + kPlaceKeptPositions && !*inside; ++e) {
        char postcode[kEngineTextSize];
        const uint64_t start = instance->dictionary.feedback[tokenIndex].entries[e].start;
        const StatusCode status = PlaceReadText(instance, start, kPostcodeObject, postcode, sizeof postcode);
        if (status != KT_OK) return status;
        *inside = postcode[0] != '\0' && std::strcmp(postcode, typed) == 0;
    }
    return KT_OK;
}

// France: a commune line of several words that names no commune as a whole
// (PESSAC XYZ, XYZ PESSAC) is most often the commune with a stray word
// before or after it. With a postcode typed alone on the input, the shorter
// runs of its words are looked up (those keeping its first word, longest
// first, then those keeping its last word) until one names a commune of
// that postcode; a run naming only communes elsewhere (SAINT of SAINT LO)
// is forgotten. The words left out come back unused. At most
// kPlaceStrayWords words are left out, so a long line of words that names
// nothing costs a few lookups, not two for each of its words.
StatusCode PlaceSearchWordRuns(EngineInstance *instance, uint32_t tokenIndex, const uint8_t *filter,
                               const PlaceEdits &edits, const uint64_t *deadline) {
    EngineToken &token = instance->input.address.records[tokenIndex];
    PlaceWords split;
    if (!PlaceSplitWords(token.dictSearchText, split) || split.count < 2) return KT_OK;
    const size_t count = split.count;
    bool inside = false;
    for (size_t drop = 1; drop < count && drop <= kPlaceStrayWords && !inside; ++drop)
        for (const bool leading : {true, false}) {
            if (inside) break;
            char run[kEngineTextSize];
            const size_t first = leading ? 0 : drop, last = leading ? count - 1 - drop : count - 1;
            if (!PlaceWordRun(split, first, last, run)) continue;
            const PlaceEdits runEdits = instance->settings.certified != 0 ? PlaceFrenchEdits(run) : edits;
            const uint64_t before = PlaceFeedbackCount(instance, tokenIndex);
            StatusCode status = PlaceSearchTerm(instance, tokenIndex, run, filter, runEdits, deadline);
            if (status == KT_OK) status = PlaceFeedbackInTypedPostcode(instance, tokenIndex, before, &inside);
            if (status != KT_OK) return status;
            if (!inside && PlaceFeedbackCount(instance, tokenIndex) > before)
                instance->dictionary.feedback[tokenIndex].count = before;
        }
    return KT_OK;
}

// After a successful search of a token: Australian level-0 places join the
// identified input elements, and the search text goes to upper case.
void PlaceAfterSearch(EngineInstance *instance, EngineToken &token) {
    EngineSettings &settings = instance->settings;
    if ((token.placeLookup.flags & kPlaceLookupAusLevel0) != 0 && settings.identifiedElements != nullptr) {
        for (const OLT element : {OLT{kPlaceObject, 0, 0}, OLT{kPlaceObject, 0, 1}}) {
            if (settings.identifiedCount >= settings.itemCount) break;
            AddElement(settings.identifiedElements, &settings.identifiedCount, &element);
        }
    }
    KTStrUpper(token.searchText, token.searchText);
}

StatusCode PlaceSearchTokens(EngineInstance *instance, const PlaceLookupKindEntry &entry, uint32_t kind,
                             const uint64_t *deadline) {
    EngineTokenArray &tokens = instance->input.address;
    const bool frx = instance->settings.country == kCountryFrx;
    OLT elements[kPlaceLookupMaxElements];
    for (uint32_t e = 0; e < entry.count; ++e)
        elements[e] = OLT{entry.elements[e].objectCode, entry.elements[e].level, entry.elements[e].item};
    for (uint32_t t = tokens.count; t-- > 0;) {
        EngineToken &token = tokens.records[t];
        uint8_t filter[1 + 3 * kPlaceLookupMaxElements + 1] = {};
        uint8_t *cursor = filter + 1;
        uint64_t written = 0;
        uint32_t groups = 0;
        ElemToMVS(elements, entry.count, &cursor, kPlaceLookupMaxElements, token.objectBits, &written, &groups);
        filter[0] = static_cast<uint8_t>(groups);
        *cursor = 0;
        const uint64_t lookupMask = written;
        PlaceLookupInfo &info = token.placeLookup;
        if (kind == kPlaceLookupBlKind && (info.flags & 0xf) != 0) {
            bool earlier = false;
            for (uint32_t e = 0; e < entry.count && !earlier; ++e)
                earlier = MatchesDataInfo(&info, entry.elements[e].objectCode, entry.elements[e].level) != nullptr;
            if (earlier) ClearPlaceInfo(&info);
        }
        if ((token.objectBits & lookupMask) == 0 || (info.flags & (kPlaceLookupE | kPlaceLookupPostcodeResolved)) != 0)
            continue;
        PlaceEdits edits{};
        if (!PlaceTokenEdits(instance, token, entry, &edits)) continue;
        const uint8_t *termFilter = groups != 0 ? filter : nullptr;
        StatusCode status = PlaceSearchTerm(instance, t, token.dictSearchText, termFilter, edits, deadline);
        if (status != KT_OK) return status;
        PlaceAfterSearch(instance, token);
        if (!frx || (token.objectBits & kPlaceBit) == 0) continue;
        char half[kEngineTextSize];
        if (info.dataGroupCount == 0 && PlaceTypedTwice(token.dictSearchText, half)) {
            const PlaceEdits halfEdits = instance->settings.certified != 0 ? PlaceFrenchEdits(half) : edits;
            status = PlaceSearchTerm(instance, t, half, termFilter, halfEdits, deadline);
            if (status != KT_OK) return status;
        }
        if (info.dataGroupCount == 0 && PlaceFeedbackCount(instance, t) == 0 && PlaceInputHasPostcode(instance)) {
            status = PlaceSearchWordRuns(instance, t, termFilter, edits, deadline);
            if (status != KT_OK) return status;
        }
        const char *rest = PlaceAfterBourg(instance, token.searchText);
        if (rest == nullptr) continue;
        char second[kEngineTextSize];
        KTStrCpyMax(second, rest, sizeof second);
        status = PlaceSearchTerm(instance, t, second, termFilter, PlaceFrenchEdits(second), deadline);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace

// ---- Public ---------------------------------------------------------------

const PlaceLookupRow *FindPlaceLookupRow(uint32_t country) {
    for (const PlaceLookupRow &row : kPlaceLookupTable)
        if (row.country == country) return &row;
    return nullptr;
}

void ClearPlaceInfo(PlaceLookupInfo *info) {
    if (info == nullptr) return;
    for (uint32_t g = 0; info->dataGroups != nullptr && g < info->dataGroupCount; ++g) {
        if (info->dataGroups[g] == nullptr) continue;
        KTFreeFixed(info->dataGroups[g]->pqwEntries);
        KTFreeFixed(info->dataGroups[g]);
    }
    KTFreeFixed(info->dataGroups);
    for (uint32_t g = 0; info->groups != nullptr && g < info->groupCount; ++g) KTFreeFixed(info->groups[g].positions);
    KTFreeFixed(info->groups);
    KTFreeFixed(info->selected);
    *info = PlaceLookupInfo{};
}

MVSPlaceList *MatchesDataInfo(const PlaceLookupInfo *info, uint32_t objectCode, uint32_t level) {
    if (info == nullptr || info->dataGroups == nullptr) return nullptr;
    for (uint32_t g = 0; g < info->dataGroupCount; ++g) {
        MVSPlaceList *group = info->dataGroups[g];
        if (group != nullptr && group->byObject == static_cast<uint8_t>(objectCode) &&
            group->byLevel == static_cast<uint8_t>(level))
            return group;
    }
    return nullptr;
}

StatusCode StoreDataGroup(PlaceLookupInfo *info, MVSPlaceList *group, uint32_t several) {
    if (info == nullptr || group == nullptr) return KT_OK;
    if (several == 0) {
        if (info->selectedCount == 0 && !PlaceGrowArray(&info->selected, 0))
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Store Data Group Failed", 1);
        info->selected[0] = group;
        info->selectedCount = 1;
        return KT_OK;
    }
    for (uint32_t s = 0; s < info->selectedCount; ++s)
        if (PlaceGroupsEqual(*info->selected[s], *group)) return KT_OK;
    if (!PlaceGrowArray(&info->selected, info->selectedCount))
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Store Data Group Failed", 1);
    info->selected[info->selectedCount++] = group;
    return KT_OK;
}

StatusCode PlaceResultHandler(EngineInstance *instance, const MVSMatchReport *report) {
    if (instance == nullptr || report == nullptr || report->ptInfo == nullptr || report->dwTermCount == 0)
        return KT_OK;
    PlaceLookupInfo *info = instance->placeLookupState.filling;
    if (info == nullptr) return KT_OK;
    const MVSMatchInfo &first = report->ptInfo[0];
    if (first.dwObject == kPostcodeObject) info->flags |= kPlaceLookupPostcode;
    if (first.dwObject == kPlaceObject) {
        info->flags |= kPlaceLookupN;
        if (instance->settings.country == kCountryAus && first.dwLevel == 0) info->flags |= kPlaceLookupAusLevel0;
    }
    if (instance->placeLookupState.kind == kPlaceLookupPnrlKind) info->flags |= kPlaceLookupPnrl;
    if (instance->placeLookupState.kind == kPlaceLookupBlKind) info->flags |= kPlaceLookupBl;
    return PlaceAddEntry(*info, static_cast<uint8_t>(first.dwObject), static_cast<uint8_t>(first.dwLevel),
                         report->qwDataPosition, first.qwEndPosition);
}

StatusCode MorvanePlaceLookup(EngineInstance *instance, uint32_t kind) {
    if (instance == nullptr) return KT_OK;
    if ((gdwTracing & kPlaceTraceLookup) != 0 && instance->log != nullptr)
        WriteLogging(instance->log, "\n--- Place searching\n\n");
    const PlaceLookupRow *row = FindPlaceLookupRow(instance->settings.country);
    if (row == nullptr || kind >= kPlaceLookupKinds || row->kinds[kind].count == 0) return KT_OK;
    if (instance->input.address.records == nullptr || instance->input.address.count == 0) return KT_OK;
    const uint64_t *deadline = nullptr;
    InitMorvaneTimeout(instance, &deadline);
    instance->placeLookupState.kind = kind;
    const StatusCode status = PlaceSearchTokens(instance, row->kinds[kind], kind, deadline);
    if (status != KT_OK) return status;
    return ResolvePlaceLookup(instance, kind);
}

uint64_t PlaceLookupMask(const PlaceLookupKindEntry &entry, uint64_t pattern) {
    uint64_t mask = 0;
    for (uint32_t e = 0; e < entry.count && e < kPlaceLookupMaxElements; ++e) {
        const uint64_t bit = uint64_t{1} << (entry.elements[e].objectCode % 64);
        if ((pattern & bit) != 0) mask |= bit;
    }
    return mask;
}

StatusCode ResolvePlaceLookup(EngineInstance *instance, uint32_t kind) {
    if (instance == nullptr || kind >= kPlaceLookupKinds) return KT_OK;
    const PlaceLookupRow *row = FindPlaceLookupRow(instance->settings.country);
    if (row == nullptr || row->kinds[kind].count == 0 || instance->input.address.count == 0 ||
        instance->input.address.records == nullptr)
        return KT_OK;
    const uint32_t country = instance->settings.country;
    const uint64_t firstMask = PlaceLookupMask(row->kinds[kind], instance->input.address.records[0].objectBits);
    if ((country == kCountryAus || country == kCountryUsa || country == kCountryDeu) &&
        (firstMask & (uint64_t{1} << kPostcodeObject)) != 0)
        return PlacePostcodePairing(instance, *row, kind);
    if (country == kCountryFrx && instance->settings.certified != 0) return NewCheckUniqueAddressForPcode(instance);
    if (kind == kPlaceLookupBlKind) return KT_OK;
    bool found = false;
    const StatusCode status = PlaceUnique(instance, *row, &found);
    if (status != KT_OK || found) return status;
    return PlaceShared(instance, *row);
}

}  // namespace kt::engine
