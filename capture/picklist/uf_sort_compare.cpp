// The entry comparison of the pick-list sort: status entries last, better
// scores first, then object by object along the sort order (streets by
// their elements in the country's item order, other objects level by level
// and tag by tag, premises and PO boxes by their own comparison).
#include <cstring>
#include <string_view>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_sort.h"
#include "kt_countrydata.h"
#include "kt_format.h"
#include "kt_string.h"

namespace kt::capture {

// The next level of an object in ascending level number (storage order
// among equal numbers), empty slots skipped: *cursor starts at 0 and moves
// past the level given; NULL when none is left. A scan per step keeps the
// comparison free of allocation; objects hold few levels.
const LLDLevel *NextLevelByNumber(const LLDObject *object, uint64_t *cursor) {
    if (object == nullptr || object->pptLevel == nullptr) return nullptr;
    const LLDLevel *best = nullptr;
    uint64_t bestKey = UINT64_MAX;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level == nullptr) continue;
        // The level number fills the high half and the slot the low half, so one comparison orders
        // by both. Level numbers 3, 1, 3 in slots 0, 1, 2 are given out as slots 1, 0, 2.
        uint64_t key = uint64_t{level->wLevelNum} << 32 | l;
        if (key >= *cursor && key < bestKey) {
            best = level;
            bestKey = key;
        }
    }
    // The cursor moves just past the key returned, so a later slot with the same level number is
    // still found. At the end it stays put, and further calls keep returning NULL.
    if (best != nullptr) *cursor = bestKey + 1;
    return best;
}

namespace {

constexpr uint64_t kSortMatchedOrgBit = KT_UF_ITEM_MATCHED_ORG;  // bit 1 of the drill-down engine
constexpr size_t kSortPOBoxNameSize = 160;
constexpr size_t kSortAliasCompareSize = 256;

bool SortHas(const PicklistItem *e, uint64_t flag) { return (e->dwFlags & flag) != 0; }

// The entry with the flag comes last (positive when only a has it).
int SortFlagLast(const PicklistItem *a, const PicklistItem *b, uint64_t flag) {
    // Gives 0 when both or neither entry has the flag. Callers negate the result to put flagged
    // entries first.
    return static_cast<int>(SortHas(a, flag)) - static_cast<int>(SortHas(b, flag));
}

bool SortSieveMode3(const SortContext &ctx) { return ctx.session != nullptr && ctx.session->dwSVMode == 3; }

// Stricter than SortSieveMode3: the drill-down engine must also be the current one. CompareEntries
// uses the looser test for its score exception, so the two are not interchangeable.
bool SortOnSieve(const SortContext &ctx) {
    return SortSieveMode3(ctx) && ctx.session->dwCurrentEngineID == KT_UF_ENGINE_SIEVE;
}

// A sort may run without a session, so every user of the country data has to cope with null here.
CountryData *SortCountry(const SortContext &ctx) { return ctx.session != nullptr ? ctx.session->hCDF : nullptr; }

const LLDLevel *SortFindLevel(const LLDObject *object, uint32_t levelNum) {
    if (object == nullptr || object->pptLevel == nullptr) return nullptr;
    for (uint32_t l = 0; l < object->wLevelCount; ++l) {
        const LLDLevel *level = object->pptLevel[l];
        if (level != nullptr && level->wLevelNum == levelNum) return level;
    }
    return nullptr;
}

const LLDTag *SortFindTag(const LLDLevel *level, uint32_t tagNum) {
    if (level == nullptr || level->ptTag == nullptr) return nullptr;
    for (uint32_t t = 0; t < level->wTagCount; ++t)
        if (level->ptTag[t].wTagNum == tagNum) return &level->ptTag[t];
    return nullptr;
}

bool SortVisible(const PicklistItem *e, uint32_t object, uint32_t level, uint32_t item) {
    return IsVisibleElement(e->pvFormattedAddress, object, level, item) != 0;
}

// The view points into text and is not NUL-terminated. With "Main", mark 5, "Alt1", mark 11,
// "Alt2", index 1 gives "Alt1" and index 2 gives "Alt2".
std::string_view SortWordAt(const char *text, uint32_t index) {
    // index 0: the main text; n: the n-th word after it between marks.
    size_t pos = 0;
    for (uint32_t i = 0;; ++i) {
        size_t end = pos;
        while (!SortTextEnds(text[end])) ++end;
        if (i == index) return std::string_view(text + pos, end - pos);
        // Running out of words gives a view with null data, which SortAliasRank tells apart from a
        // word that is present but empty.
        if (text[end] == '\0') return std::string_view();
        pos = end + 1;
    }
}

// Ranks how a tag was matched: 0 for its main text or an alias that equals it, 0xffff for no
// match, otherwise a real rank, usually the match number.
uint32_t SortAliasRank(const LLDTag *tag, size_t start, const Locale *locale, bool *hasAlias) {
    *hasAlias = true;
    if (tag->wMatchNum == KT_LLD_UNMATCHED) return 0xffff;
    const char *text = tag->sTagData != nullptr ? tag->sTagData : "";
    // A match on the main text loses rank 0 when a sort rule skips its beginning; it then ranks 1,
    // like a first alias.
    if (tag->wMatchNum == 0) return start == 0 ? 0 : 1;
    std::string_view main = SortWordAt(text, 0);
    std::string_view alias = SortWordAt(text, tag->wMatchNum);
    if (alias.data() == nullptr) return tag->wMatchNum;
    // The main text is compared as it sorts, without its skipped beginning. With main "The Grove",
    // start 4 and alias "Grove" the two are equal and the rank is 0. The start is clamped because
    // remove_prefix must not go past the end.
    main.remove_prefix(start < main.size() ? start : main.size());
    if (main == alias) return 0;
    // The locale comparison takes terminated strings, so both words are copied to local buffers. A
    // word of 256 bytes or more does not fit with its NUL; the looser comparison is then skipped
    // and the match number stands.
    if (main.size() < kSortAliasCompareSize && alias.size() < kSortAliasCompareSize) {
        char m[kSortAliasCompareSize];
        char a[kSortAliasCompareSize];
        std::memcpy(m, main.data(), main.size());
        m[main.size()] = '\0';
        std::memcpy(a, alias.data(), alias.size());
        a[alias.size()] = '\0';
        if (KTLocaleStringCompare(locale, KT_LOCALE_CMP_NO_LEVEL1, m, a, KT_STR_WHOLE) == 0) return 0;
    }
    return tag->wMatchNum;
}

// Compares two tags in falling priority: alias rank when resorting, then visibility when asked
// for, then the texts.
int SortTagCompare(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code, uint32_t levelNum,
                   const LLDTag *ta, uint32_t levelB, const LLDTag *tb, bool visibility) {
    const char *textA = ta->sTagData != nullptr ? ta->sTagData : "";
    const char *textB = tb->sTagData != nullptr ? tb->sTagData : "";
    size_t startA = ElementSortStart(ctx.session, code, levelNum, ta->wTagNum, textA);
    // Both texts use the sort rule of a's element. The callers in this file pair tags of equal
    // number, so one rule suits both.
    size_t startB = ElementSortStart(ctx.session, code, levelNum, ta->wTagNum, textB);
    if (ctx.resort) {
        int r = CompareAliasRank(ta, startA, tb, startB, ctx.locale);
        if (r != 0) return r;
    }
    // Visibility can decide only if both entries have a formatted address; the one showing its
    // element then goes first.
    if (visibility && a->pvFormattedAddress != nullptr && b->pvFormattedAddress != nullptr) {
        bool va = SortVisible(a, code, levelNum, ta->wTagNum);
        bool vb = SortVisible(b, code, levelB, tb->wTagNum);
        if (va != vb) return va ? -1 : 1;
    }
    return CompareTagTexts(ctx.session, ctx.locale, textA, textB, code, startA, startB);
}

// Levels that count for the level-by-level comparison: laid out by the
// country and holding a tag that is not an empty alias.
bool SortLevelCounts(const SortContext &ctx, uint32_t code, const LLDLevel *level) {
    if (level == nullptr) return false;
    CountryData *cdf = SortCountry(ctx);
    // Without country data there is no layout to test against, and the tags alone decide whether
    // the level counts.
    if (cdf != nullptr) {
        uint32_t position = 0;
        if (!KTCDF_IsInDefaultItemOrder(cdf, code, level->wLevelNum, KT_CDF_NONE, &position, 1)) return false;
    }
    if (level->ptTag == nullptr) return false;
    for (uint32_t t = 0; t < level->wTagCount; ++t) {
        const LLDTag &tag = level->ptTag[t];
        // An empty alias is an unmatched tag whose text starts with mark 5, that is, with nothing
        // before its aliases. One tag of another kind is enough for the level to count, even a tag
        // with a null text.
        bool emptyAlias = tag.sTagData != nullptr && tag.sTagData[0] == kSortMark5 && tag.wMatchNum == KT_LLD_UNMATCHED;
        if (!emptyAlias) return true;
    }
    return false;
}

// The order key of an element: its number, then its storage place among
// equal numbers. Below UINT64_MAX since a place is below its count.
uint64_t SortOrderKey(uint32_t number, uint32_t place) { return uint64_t{number} << 32 | place; }

// The next tag of a level in ascending tag number (see NextLevelByNumber).
const LLDTag *SortNextTagByNumber(const LLDLevel *level, uint64_t *cursor) {
    if (level == nullptr || level->ptTag == nullptr) return nullptr;
    const LLDTag *best = nullptr;
    uint64_t bestKey = UINT64_MAX;
    for (uint32_t t = 0; t < level->wTagCount; ++t) {
        uint64_t key = SortOrderKey(level->ptTag[t].wTagNum, t);
        if (key >= *cursor && key < bestKey) {
            best = &level->ptTag[t];
            bestKey = key;
        }
    }
    if (best != nullptr) *cursor = bestKey + 1;
    return best;
}

// The next counted level in ascending level number; NULL when none is left.
const LLDLevel *SortNextCounted(const SortContext &ctx, uint32_t code, const LLDObject *o, uint64_t *cursor) {
    // The cursor also moves past the levels rejected here, so the loop ends once the object's
    // levels are used up.
    while (const LLDLevel *level = NextLevelByNumber(o, cursor)) {
        if (SortLevelCounts(ctx, code, level)) return level;
    }
    return nullptr;
}

// Organisations compare by one tag, the one the country prefers for the level of a, rather than by
// every tag.
int SortPreferredTag(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, const LLDLevel *la,
                     const LLDLevel *lb) {
    uint32_t level = la->wLevelNum;
    uint32_t item = 0;
    if (CountryData *cdf = SortCountry(ctx)) {
        item = KTCDF_GetPreferredTag(cdf, &level, KT_OBJ_ORGANISATION);
        // When the country names no preferred tag, tag 0 is used, as it is without country data.
        if (item == KT_CDF_NONE) item = 0;
    }
    const LLDTag *ta = SortFindTag(la, item);
    const LLDTag *tb = SortFindTag(lb, item);
    if (ta != nullptr && tb != nullptr)
        return SortTagCompare(ctx, a, b, KT_OBJ_ORGANISATION, la->wLevelNum, ta, lb->wLevelNum, tb, false);
    // If either level lacks the preferred tag, all tags are compared in turn, again without regard
    // to visibility.
    return CompareLevelTags(ctx, a, b, KT_OBJ_ORGANISATION, la, lb, false);
}

// Walks the counted levels of both objects in step. Each object has its own cursor, so levels are
// paired by their place in ascending order and may differ in number.
int SortLevelByLevel(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code,
                     const LLDObject *oa, const LLDObject *ob) {
    uint64_t ia = 0, ib = 0;
    while (true) {
        const LLDLevel *la = SortNextCounted(ctx, code, oa, &ia);
        const LLDLevel *lb = SortNextCounted(ctx, code, ob, &ib);
        if (la == nullptr || lb == nullptr) {
            if (la == lb) return 0;
            return la != nullptr ? 1 : -1;  // more counted levels last
        }
        // The higher level number goes first: if a's next counted level is 1 and b's is 2, the
        // result is 1 and b precedes a.
        if (la->wLevelNum != lb->wLevelNum) return la->wLevelNum < lb->wLevelNum ? 1 : -1;
        int r = code == KT_OBJ_ORGANISATION ? SortPreferredTag(ctx, a, b, la, lb)
                                            : CompareLevelTags(ctx, a, b, code, la, lb, true);
        if (r != 0) return r;
    }
}

// The tag of the street element (level, item) of an entry, counting only
// elements visible in its formatted address when it has one.
const LLDTag *SortStreetTag(const PicklistItem *e, const LLDObject *street, const FormatOrderEntry &el) {
    if (e->pvFormattedAddress != nullptr && !SortVisible(e, KT_OBJ_STREET, el.dwLevel, el.dwItem)) return nullptr;
    return SortFindTag(SortFindLevel(street, el.dwLevel), el.dwItem);
}

// Goes through the country's item order and compares the street elements of both entries pair by
// pair until one pair differs.
int SortStreets(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, const LLDObject *sa,
                const LLDObject *sb) {
    const FormatOrderEntry *order = nullptr;
    uint32_t count = 0;
    if (CountryData *cdf = SortCountry(ctx)) count = KTFormat_GetDefaultItemOrder(cdf, &order);
    const LLDTag *ta = nullptr;
    const LLDTag *tb = nullptr;
    for (uint32_t k = 0; order != nullptr && k < count; ++k) {
        const FormatOrderEntry &el = order[k];
        if (el.dwObject != KT_OBJ_STREET) continue;
        // A tag found for one entry is held until the other entry has one too, so a pair may come
        // from different elements. If a has only the first street element and b only the second,
        // those two are compared.
        if (ta == nullptr) ta = SortStreetTag(a, sa, el);
        if (tb == nullptr) tb = SortStreetTag(b, sb, el);
        if (ta == nullptr || tb == nullptr) continue;
        const char *textA = ta->sTagData != nullptr ? ta->sTagData : "";
        const char *textB = tb->sTagData != nullptr ? tb->sTagData : "";
        size_t startA = ElementSortStart(ctx.session, KT_OBJ_STREET, el.dwLevel, el.dwItem, textA);
        size_t startB = ElementSortStart(ctx.session, KT_OBJ_STREET, el.dwLevel, el.dwItem, textB);
        int r = ctx.resort ? CompareAliasRank(ta, startA, tb, startB, ctx.locale) : 0;
        if (r == 0) r = CompareTagTexts(ctx.session, ctx.locale, textA, textB, KT_OBJ_STREET, startA, startB);
        if (r != 0) return r;
        // Clearing both makes the next pair start with later elements. A tag still waiting for a
        // partner when the order ends decides nothing.
        ta = tb = nullptr;
    }
    // Reached when all pairs tie or no item order is available. The entry with fewer level slots
    // goes first; empty slots are included in this count.
    if (sa->wLevelCount != sb->wLevelCount) return sa->wLevelCount < sb->wLevelCount ? -1 : 1;
    return 0;
}

int SortObjects(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code) {
    const LLDObject *oa = FindObjectType(a->ptData, code);
    const LLDObject *ob = FindObjectType(b->ptData, code);
    if (oa == nullptr || ob == nullptr) {
        // At least one pointer is null here, so equal pointers mean that neither entry has the
        // object.
        if (oa == ob) return 0;
        return oa == nullptr ? -1 : 1;  // an entry without the object first
    }
    if (code == KT_OBJ_STREET) return SortStreets(ctx, a, b, oa, ob);
    return SortLevelByLevel(ctx, a, b, code, oa, ob);
}

// The first street element of the item order visible in the dummy's
// address: the real entry's tag there, or NULL.
const LLDTag *SortDummyStreetTag(SortContext &ctx, const PicklistItem *dummy, const PicklistItem *real,
                                 uint32_t *level, uint32_t *item) {
    const FormatOrderEntry *order = nullptr;
    uint32_t count = 0;
    if (CountryData *cdf = SortCountry(ctx)) count = KTFormat_GetDefaultItemOrder(cdf, &order);
    const LLDObject *street = FindObjectType(real->ptData, KT_OBJ_STREET);
    for (uint32_t k = 0; order != nullptr && k < count; ++k) {
        const FormatOrderEntry &el = order[k];
        if (el.dwObject != KT_OBJ_STREET || !SortVisible(dummy, KT_OBJ_STREET, el.dwLevel, el.dwItem)) continue;
        *level = el.dwLevel;
        *item = el.dwItem;
        // The search ends at the first element visible in the dummy even if the real entry has no
        // such tag. NULL then comes with *level and *item filled in; if nothing is visible they
        // keep the caller's values.
        return SortFindTag(SortFindLevel(street, el.dwLevel), el.dwItem);
    }
    return nullptr;
}

// The dummy PO box comparison from the dummy's side: negative puts the dummy first.
int SortDummyPOBox(SortContext &ctx, const PicklistItem *dummy, const PicklistItem *real, uint32_t code) {
    // This test and the alias tests below run for every object code, not just streets. They can
    // therefore put the dummy first at the very first code of the order, for instance at the place
    // in the root order.
    if (SortOnSieve(ctx) && SortHas(real, kSortMatchedOrgBit)) return -1;
    const LLDObject *street = FindObjectType(real->ptData, KT_OBJ_STREET);
    if (code == KT_OBJ_STREET && street == nullptr) return -1;
    uint32_t level = 0, item = 0;
    const LLDTag *tag = SortDummyStreetTag(ctx, dummy, real, &level, &item);
    if (tag != nullptr) {
        if (ctx.resort && tag->wMatchNum == KT_LLD_UNMATCHED) return -1;
        int isPublic = 0, isPrivate = 0;
        PublicOrPrivateAliasMatch(tag, &isPublic, &isPrivate);
        if (isPrivate) return -1;
    }
    if (code == KT_OBJ_STREET) {
        // With no tag at the dummy's visible element, the first tag of the street's first level
        // slot stands in, and its own level and number select the sort rule.
        if (tag == nullptr && street != nullptr && street->wLevelCount > 0 && street->pptLevel[0] != nullptr &&
            street->pptLevel[0]->wTagCount > 0) {
            level = street->pptLevel[0]->wLevelNum;
            tag = &street->pptLevel[0]->ptTag[0];
            item = tag->wTagNum;
        }
        // No street text to compare is a tie, which leaves the decision to the next code of the
        // order.
        if (tag == nullptr) return 0;
        const char *text = tag->sTagData != nullptr ? tag->sTagData : "";
        size_t start = ElementSortStart(ctx.session, KT_OBJ_STREET, level, item, text);
        // The first byte of a non-empty sPicklist is left out of the comparison; an empty one is
        // used as it is, so the pointer never passes its NUL.
        const char *dummyText = dummy->sPicklist[0] != '\0' ? dummy->sPicklist + 1 : dummy->sPicklist;
        // The dummy's offset is 0, so the beginning skipped in the real text cannot break a tie:
        // CompareTagTexts looks at skipped beginnings only when both offsets are above 0.
        return CompareTagTexts(ctx.session, ctx.locale, dummyText, text, KT_OBJ_STREET, 0, start);
    }
    // For other codes the dummy goes after a real entry that has the object and ties with one that
    // lacks it.
    return FindObjectType(real->ptData, code) != nullptr ? 1 : 0;
}

int SortByCode(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code) {
    bool dummyA = SortHas(a, KT_UF_ITEM_DUMMY_PO_BOX);
    bool dummyB = SortHas(b, KT_UF_ITEM_DUMMY_PO_BOX);
    if (dummyA || dummyB) {
        if (dummyA && dummyB) return 0;
        // SortDummyPOBox answers from the dummy's side, so the result is negated when the dummy is
        // b. Two dummies tie for every code.
        return dummyA ? SortDummyPOBox(ctx, a, b, code) : -SortDummyPOBox(ctx, b, a, code);
    }
    if (SortOnSieve(ctx) && (code == KT_OBJ_STREET || code == KT_OBJ_ORGANISATION) &&
        (SortHas(a, kSortMatchedOrgBit) || SortHas(b, kSortMatchedOrgBit)) && IsStage2Picklist(ctx.session)) {
        bool oa = SortHas(a, kSortMatchedOrgBit);
        bool ob = SortHas(b, kSortMatchedOrgBit);
        // Two entries with matched organisations are ordered by organisation first, even for the
        // street code; only a tie goes on to the comparison for the code itself.
        if (oa && ob) {
            int r = SortObjects(ctx, a, b, KT_OBJ_ORGANISATION);
            if (r != 0) return r;
        } else {
            // With the bit on a alone, the street code gives 1 and a goes last, while the
            // organisation code gives -1 and a goes first. Whichever code comes earlier in the
            // order therefore decides.
            int last = oa ? 1 : -1;  // a has it: a last for streets
            return code == KT_OBJ_STREET ? last : -last;
        }
    }
    if (code == KT_OBJ_PREMISE || code == KT_OBJ_POBOX) return ComparePremises(ctx, a, b, code);
    return SortObjects(ctx, a, b, code);
}

}  // namespace

// Only rank 0 against a real rank decides. Ranks 0 and 2 give -1; ranks 1 and 3 tie, and an
// unmatched tag (0xffff) ties with any rank.
int CompareAliasRank(const LLDTag *a, size_t startA, const LLDTag *b, size_t startB, const Locale *locale) {
    bool dummy = false;
    uint32_t ra = SortAliasRank(a, startA, locale, &dummy);
    uint32_t rb = SortAliasRank(b, startB, locale, &dummy);
    bool realA = ra != 0 && ra != 0xffff;
    bool realB = rb != 0 && rb != 0xffff;
    if (ra == 0 && realB) return -1;
    if (rb == 0 && realA) return 1;
    return 0;
}

int ComparePOBoxTypes(SortContext &ctx, uint32_t typeA, uint32_t typeB) {
    CountryData *cdf = SortCountry(ctx);
    if (cdf == nullptr) return 0;
    char nameA[kSortPOBoxNameSize] = {};
    char nameB[kSortPOBoxNameSize] = {};
    int alias = 0;
    // A name that cannot be read gives a tie, and CompareLevelTags then falls back to the type
    // numbers.
    if (KTCDF_GetPOBoxInfo(cdf, typeA, nameA, sizeof nameA, &alias) != 0) return 0;
    if (KTCDF_GetPOBoxInfo(cdf, typeB, nameB, sizeof nameB, &alias) != 0) return 0;
    if (ctx.locale == nullptr) return KTStrICmpAnsi(nameA, nameB);
    return KTLocaleStringCompare(ctx.locale, 0, nameA, nameB, KT_STR_WHOLE);
}

// Pairs the tags of both levels in ascending tag number, up to the shorter count. With tags 0, 1
// against 0, 2, the first pair compares by text and the second by number, putting a first.
int CompareLevelTags(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code,
                     const LLDLevel *la, const LLDLevel *lb, bool visibility) {
    uint32_t na = la->ptTag != nullptr ? la->wTagCount : 0;
    uint32_t nb = lb->ptTag != nullptr ? lb->wTagCount : 0;
    uint32_t n = na < nb ? na : nb;
    bool bothAddresses = visibility && a->pvFormattedAddress != nullptr && b->pvFormattedAddress != nullptr;
    uint64_t cursorA = 0, cursorB = 0;
    for (uint32_t t = 0; t < n; ++t) {
        const LLDTag *ta = SortNextTagByNumber(la, &cursorA);
        const LLDTag *tb = SortNextTagByNumber(lb, &cursorB);
        if (ta == nullptr || tb == nullptr) break;
        int r = 0;
        // For PO boxes the tag number is the type number, so the type names are compared before
        // numbers or texts.
        if (code == KT_OBJ_POBOX) r = ComparePOBoxTypes(ctx, ta->wTagNum, tb->wTagNum);
        if (r == 0) {
            if (ta->wTagNum == tb->wTagNum) {
                // Texts are compared only under equal tag numbers; otherwise the lower number goes
                // first. If visibility matters and both entries have addresses, differing numbers
                // count only when both elements are visible, else the pair is a tie.
                r = SortTagCompare(ctx, a, b, code, la->wLevelNum, ta, lb->wLevelNum, tb, visibility);
            } else if (!bothAddresses || (SortVisible(a, code, la->wLevelNum, ta->wTagNum) &&
                                          SortVisible(b, code, lb->wLevelNum, tb->wTagNum))) {
                r = ta->wTagNum < tb->wTagNum ? -1 : 1;
            }
        }
        if (r != 0) return r;
    }
    // For premises, leftover tags count: the level with fewer tags goes first. Other objects tie
    // here.
    if (code == KT_OBJ_PREMISE && na != nb) return na < nb ? -1 : 1;
    return 0;
}

int CompareEntries(SortContext &ctx, const PicklistItem *a, const PicklistItem *b) {
    ++ctx.comparisons;
    int r = SortFlagLast(a, b, KT_UF_ITEM_INFORMATIONAL);
    if (r == 0) r = SortFlagLast(a, b, KT_UF_ITEM_ERROR_MESSAGE);
    // The negated tests put the flagged entry first, unlike the two above. The sequence matters:
    // an informational entry goes last even if it is also a dummy.
    if (r == 0) r = -SortFlagLast(a, b, KT_UF_ITEM_DUMMY);
    if (r == 0) r = -SortFlagLast(a, b, KT_UF_ITEM_NO_STREET);
    if (r == 0) {
        // A person entry goes last only if it is also marked as bottom; either flag alone has no
        // effect here.
        bool pa = SortHas(a, KT_UF_ITEM_PERSON) && SortHas(a, KT_UF_ITEM_BOTTOM);
        bool pb = SortHas(b, KT_UF_ITEM_PERSON) && SortHas(b, KT_UF_ITEM_BOTTOM);
        r = static_cast<int>(pa) - static_cast<int>(pb);
    }
    if (r != 0) return r;
    // In mode 3, when just one entry has a matched organisation, score and the resort flags are
    // passed over and the object order decides. Otherwise scores of 90 and 70 settle it at once,
    // the 90 first.
    bool sieveOrgCase = SortSieveMode3(ctx) && SortHas(a, kSortMatchedOrgBit) != SortHas(b, kSortMatchedOrgBit);
    if (!sieveOrgCase && a->wScore != b->wScore) return a->wScore > b->wScore ? -1 : 1;
    if (ctx.resort && !sieveOrgCase) {
        r = SortFlagLast(a, b, KT_UF_ITEM_BORDERING_LOCALITY);
        if (r == 0) r = SortFlagLast(a, b, KT_UF_ITEM_ALIAS_MATCH);
        if (r != 0) return r;
    }
    // The first code that tells the entries apart ends the loop. With an empty order the result
    // stays 0, and BuildInsertionIndex keeps such entries in input order.
    for (uint32_t k = 0; k < ctx.orderCount && r == 0; ++k) r = SortByCode(ctx, a, b, ctx.order[k]);
    return r;
}

}  // namespace kt::capture
