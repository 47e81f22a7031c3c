// The premise comparison of the pick-list sort (premises and PO boxes):
// each entry's levels of the object and its house-number range, level by
// level (the level form) or by how many levels carry text (the level-count
// form the country may choose).
#include <string>

#include "capture/picklist/uf_picklist.h"
#include "capture/picklist/uf_sort.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_string.h"

namespace kt::capture {

namespace {

// The description of an entry's range for the comparison.
struct PremRange {
    bool present = false;
    uint32_t level = 0;
    // Sum of the item's own tag number and that of its first tag, so it can be compared directly
    // with the wTagNum of a real level's tag.
    uint32_t tagNum = 0;
    // Borrowed from the buffer handed to PremDescribe, and set whenever present is true; the text
    // itself may still be empty.
    const kt::String *text = nullptr;
    // True only when the text came from psMatch rather than from the item's number or letter; both
    // forms use it to break ties.
    bool explicitText = false;
    uint32_t objType = 0;
};

// One entry's view for a single comparison. The object's levels and the range are kept apart
// because the range acts as one extra level that the object does not hold.
struct PremSide {
    const PicklistItem *entry;
    const LLDObject *object;  // may be NULL
    PremRange range;
};

// Fills out from the range chain, or leaves it not present when no item is of the wanted code. The
// caller must keep text alive and unshared while out is in use, since out points into it.
void PremDescribe(const LLD *lld, uint32_t code, kt::String &text, PremRange *out) {
    *out = PremRange();
    const RangeItem *chain = FindRange(lld);
    bool ofCode = false;
    for (const RangeItem *i = chain; i != nullptr; i = i->ptNext)
        if (i->wObjType == code) ofCode = true;
    if (!ofCode) return;
    // The item described is the first premise or PO box item in the chain, not necessarily one of
    // the wanted code, which is why its type is recorded in objType.
    const RangeItem *item = chain;
    while (item != nullptr && item->wObjType != KT_OBJ_PREMISE && item->wObjType != KT_OBJ_POBOX) item = item->ptNext;
    if (item == nullptr) return;
    out->present = true;
    out->level = item->wLevelNum;
    out->objType = item->wObjType;
    out->tagNum = item->wTagNumber;
    text.clear();
    if (item->ptTag != nullptr && item->wTagCount > 0) {
        out->tagNum += item->ptTag[0].wTagNum;
        if (item->ptTag[0].sTagData != nullptr) text += item->ptTag[0].sTagData;
    }
    // A match text replaces the item's number or letter, and either one follows the first tag's
    // text: tag text "B" with number 12 gives "B12".
    if (item->psMatch != nullptr) {
        text += item->psMatch;
        out->explicitText = true;
    } else if (item->bIsNumeric) {
        text += std::to_string(item->dwNum);
    } else {
        text += KT_RANGE_ITEM_LETTER(item);
    }
    out->text = &text;
}

// An entry's range can be present and still have empty text; the level form then leaves it out of
// the count and the merge.
bool PremHasText(const PremRange &r) { return r.present && r.text != nullptr && !r.text->empty(); }

// Gives 0 for a missing object or level array, so loops bounded by it may index pptLevel without
// testing the array. Single entries can still be null.
uint32_t PremLevels(const LLDObject *o) { return o != nullptr && o->pptLevel != nullptr ? o->wLevelCount : 0; }

bool PremBothAddresses(const PremSide &a, const PremSide &b) {
    return a.entry->pvFormattedAddress != nullptr && b.entry->pvFormattedAddress != nullptr;
}

// Both ranges must be present, as their texts are dereferenced unchecked. Each text is compared
// from the start its own level and tag get from the country's sort rules.
int PremRangeTexts(SortContext &ctx, const PremRange &ra, const PremRange &rb, uint32_t code) {
    const char *ta = ra.text->c_str();
    const char *tb = rb.text->c_str();
    size_t sa = ElementSortStart(ctx.session, code, ra.level, ra.tagNum, ta);
    size_t sb = ElementSortStart(ctx.session, code, rb.level, rb.tagNum, tb);
    return CompareTagTexts(ctx.session, ctx.locale, ta, tb, code, sa, sb);
}

// A range against a level: negative puts the range's entry first.
int PremRangeVsLevel(SortContext &ctx, const PremSide &rs, const PremSide &ls, const LLDLevel *level,
                     uint32_t code) {
    const PremRange &r = rs.range;
    // The lower level number sorts later, as in the level form: a range at level 2 against a level
    // numbered 1 gives -1, so the range's entry comes first.
    if (level->wLevelNum != r.level) return level->wLevelNum < r.level ? -1 : 1;
    // Tracks the smallest tag number seen, for the case where no single tag decides. The initial
    // value doubles as the sign that the level has no tags, which counts as equal.
    uint32_t lowest = 0xffffffffu;
    for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t) {
        const LLDTag &tag = level->ptTag[t];
        if (tag.wTagNum < lowest) lowest = tag.wTagNum;
        int result = code == KT_OBJ_POBOX ? ComparePOBoxTypes(ctx, r.tagNum, tag.wTagNum) : 0;
        if (result == 0 && tag.wTagNum == r.tagNum) {
            // Visibility can be weighed only when both entries have a formatted address; the entry
            // that shows the element then goes first, before any text is compared.
            if (PremBothAddresses(rs, ls)) {
                bool vr = IsVisibleElement(rs.entry->pvFormattedAddress, code, r.level, r.tagNum) != 0;
                bool vl = IsVisibleElement(ls.entry->pvFormattedAddress, code, level->wLevelNum, tag.wTagNum) != 0;
                if (vr != vl) return vr ? -1 : 1;
            }
            const char *text = tag.sTagData != nullptr ? tag.sTagData : "";
            const char *x = r.text->c_str();
            size_t sr = ElementSortStart(ctx.session, code, r.level, r.tagNum, x);
            // The range's level and tag serve for the level's text too, because both numbers are
            // known to be equal at this point.
            size_t sl = ElementSortStart(ctx.session, code, r.level, r.tagNum, text);
            result = CompareTagTexts(ctx.session, ctx.locale, x, text, code, sr, sl);
        }
        if (result != 0) return result;
    }
    if (lowest == 0xffffffffu) return 0;
    // The lower tag number sorts first: a range of tag 2 against a level with tags 1 and 3 gives
    // 1, putting the range's entry second.
    if (lowest != r.tagNum) return lowest < r.tagNum ? 1 : -1;
    // With the same lowest tag and equal text, a level carrying further tags sorts after the
    // range, which stands for a single tag.
    return level->wTagCount > 1 ? -1 : 0;
}

// Two ranges at the same level.
int PremRangeVsRange(SortContext &ctx, const PremSide &a, const PremSide &b, uint32_t code) {
    int r = code == KT_OBJ_POBOX ? ComparePOBoxTypes(ctx, a.range.tagNum, b.range.tagNum) : 0;
    if (r != 0) return r;
    if (a.range.tagNum == b.range.tagNum) return PremRangeTexts(ctx, a.range, b.range, code);
    // Ranges of different tags are ordered by tag number unless both addresses exist and one of
    // them does not show its element; the pair then counts as equal here and later tests decide.
    if (PremBothAddresses(a, b) &&
        !(IsVisibleElement(a.entry->pvFormattedAddress, code, a.range.level, a.range.tagNum) &&
          IsVisibleElement(b.entry->pvFormattedAddress, code, b.range.level, b.range.tagNum)))
        return 0;
    return a.range.tagNum < b.range.tagNum ? -1 : 1;
}

// Merges each entry's levels with its range in ascending level number and compares the two
// sequences step by step. The first difference wins; emptiness, length and the kind of range
// settle what is left.
int PremLevelForm(SortContext &ctx, const PremSide &a, const PremSide &b, uint32_t code) {
    uint32_t na = PremLevels(a.object), nb = PremLevels(b.object);
    // A range with text counts as one more level, so an object of two levels with such a range has
    // three.
    uint32_t ca = na + (PremHasText(a.range) ? 1 : 0);
    uint32_t cb = nb + (PremHasText(b.range) ? 1 : 0);
    uint64_t cursorA = 0, cursorB = 0;  // levels taken in ascending level number
    // Marking a range without text as used from the outset keeps it from ever being taken in the
    // merge.
    bool usedA = !PremHasText(a.range), usedB = !PremHasText(b.range);
    uint32_t rounds = ca < cb ? ca : cb;
    for (uint32_t k = 0; k < rounds; ++k) {
        // The lookups advance copies, so a level that is only looked at stays available. The real
        // cursor moves on only when that level is compared; otherwise a range taken in its place
        // would make the level be skipped.
        uint64_t nextA = cursorA, nextB = cursorB;
        const LLDLevel *la = NextLevelByNumber(a.object, &nextA);
        const LLDLevel *lb = NextLevelByNumber(b.object, &nextB);
        // The test is strict, so a range with the same number as the next level waits: levels 0
        // and 1 with a range at 1 are taken as level 0, level 1, range.
        bool rangeA = !usedA && (la == nullptr || a.range.level < la->wLevelNum);
        bool rangeB = !usedB && (lb == nullptr || b.range.level < lb->wLevelNum);
        int r = 0;
        if (rangeA && rangeB) {
            if (a.range.level == b.range.level) r = PremRangeVsRange(ctx, a, b, code);
            else r = a.range.level < b.range.level ? 1 : -1;
            usedA = usedB = true;
        } else if (rangeA) {
            if (lb == nullptr) break;
            r = PremRangeVsLevel(ctx, a, b, lb, code);
            usedA = true;
            cursorB = nextB;
        } else if (rangeB) {
            if (la == nullptr) break;
            // The helper answers from the range's side, which is b here, so the sign is turned to
            // give the answer for a.
            r = -PremRangeVsLevel(ctx, b, a, la, code);
            usedB = true;
            cursorA = nextA;
        } else {
            if (la == nullptr || lb == nullptr) break;
            if (la->wLevelNum == lb->wLevelNum) r = CompareLevelTags(ctx, a.entry, b.entry, code, la, lb, true);
            else r = la->wLevelNum < lb->wLevelNum ? 1 : -1;
            cursorA = nextA;
            cursorB = nextB;
        }
        if (r != 0) return r;
    }
    // Reached when the shared steps are equal. An entry with neither object nor range goes first,
    // then the one with fewer levels.
    bool emptyA = a.object == nullptr && !a.range.present;
    bool emptyB = b.object == nullptr && !b.range.present;
    if (emptyA != emptyB) return emptyA ? -1 : 1;
    if (ca != cb) return ca < cb ? -1 : 1;
    // With equal counts, a range built from a number or letter sorts after an entry that has no
    // range at all.
    bool vagueA = a.range.present && !a.range.explicitText;
    bool vagueB = b.range.present && !b.range.explicitText;
    if (vagueA && !b.range.present) return 1;
    if (vagueB && !a.range.present) return -1;
    return 0;
}

// A level counts once however many of its tags carry text, hence the break; a range with text adds
// one.
uint32_t PremLevelsWithText(const PremSide &s) {
    uint32_t n = PremHasText(s.range) ? 1 : 0;
    for (uint32_t l = 0; l < PremLevels(s.object); ++l) {
        const LLDLevel *level = s.object->pptLevel[l];
        for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
            const char *text = level->ptTag[t].sTagData;
            if (text != nullptr && text[0] != '\0') {
                ++n;
                break;
            }
        }
    }
    return n;
}

// Searches by wLevelNum, since a level's place in the array need not equal its number. Null means
// the object has no such level.
const LLDLevel *PremLevelNumbered(const LLDObject *o, uint32_t n) {
    for (uint32_t l = 0; l < PremLevels(o); ++l)
        if (o->pptLevel[l] != nullptr && o->pptLevel[l]->wLevelNum == n) return o->pptLevel[l];
    return nullptr;
}

// The PO box type of an entry: its PO box range's tag number, else the
// single tag of a PO box object of one level.
bool PremPOBoxType(const PremSide &s, uint32_t *type) {
    // The range takes precedence over the object, so an entry having both is typed by its range.
    if (s.range.present && s.range.objType == KT_OBJ_POBOX) {
        *type = s.range.tagNum;
        return true;
    }
    const LLDObject *o = s.object;
    if (o == nullptr || o->wObjectCode != KT_OBJ_POBOX || o->wLevelCount != 1 || o->pptLevel == nullptr) return false;
    const LLDLevel *level = o->pptLevel[0];
    if (level == nullptr || level->ptTag == nullptr || level->wTagCount != 1) return false;
    *type = level->ptTag[0].wTagNum;
    return true;
}

// The preferred PO box types the last step-in left: a listed type first,
// two listed types by their place in the list.
int PremPreferredTypes(SortContext &ctx, const PremSide &a, const PremSide &b) {
    uint32_t typeA = 0, typeB = 0;
    if (ctx.session == nullptr || !PremPOBoxType(a, &typeA) || !PremPOBoxType(b, &typeB)) return 0;
    HLIST types = ctx.session->tStepLevelHead.hPreferredPOBoxTypes;
    if (types == nullptr) return 0;
    uint64_t placeA = 0, placeB = 0;
    int foundA = 0, foundB = 0;
    StatusCode status = KTListFind(types, &typeA, &placeA, &foundA);
    if (status == KT_OK) status = KTListFind(types, &typeB, &placeB, &foundB);
    // A failed lookup is reported but counts as no preference, so the sort carries on with the
    // remaining tests.
    if (status != KT_OK) {
        _ErrorSignal(status, "Retrieve preferred PO Box types, ignoring", 0);
        return 0;
    }
    if (foundA && foundB) return placeA == placeB ? 0 : (placeA < placeB ? -1 : 1);
    if (foundA != foundB) return foundA ? -1 : 1;
    return 0;
}

// Tests run from coarse to fine: empty entries first, then preferred PO box types, then the number
// of levels with text, and only then the levels themselves by number.
int PremLevelCountForm(SortContext &ctx, const PremSide &a, const PremSide &b, uint32_t code) {
    int s = ctx.subPremisesToTop ? -1 : 1;
    bool emptyA = a.object == nullptr && !a.range.present;
    bool emptyB = b.object == nullptr && !b.range.present;
    if (emptyA) return emptyB ? 0 : -1;
    if (emptyB) return 1;
    if (int preferred = PremPreferredTypes(ctx, a, b); preferred != 0) return preferred;
    uint32_t ta = PremLevelsWithText(a), tb = PremLevelsWithText(b);
    // Normally fewer levels come first: with 2 against 1, s is 1 and the result is -1 * -1 = 1, so
    // a goes second. With subPremisesToTop, s is -1 and the result becomes -1.
    if (ta != tb) return (ta > tb ? -1 : 1) * -s;
    uint32_t count = PremLevels(a.object) + (PremHasText(a.range) ? 1 : 0);
    for (uint32_t n = 0; n < count; ++n) {
        bool ra = a.range.present && a.range.level == n;
        bool rb = b.range.present && b.range.level == n;
        const LLDLevel *la = PremLevelNumbered(a.object, n);
        const LLDLevel *lb = PremLevelNumbered(b.object, n);
        int r = 0;
        if (ra && rb) {
            // A range with a match text goes before one built from a number or letter, whatever
            // their tags.
            if (a.range.explicitText != b.range.explicitText) r = a.range.explicitText ? -1 : 1;
            else r = PremRangeVsRange(ctx, a, b, code);
        } else if (ra || rb) {
            const PremSide &rs = ra ? a : b;
            const PremSide &ls = ra ? b : a;
            const LLDLevel *other = ra ? lb : la;
            // From here r is seen from the range's side: it wins when the other entry lacks this
            // level, and loses a tie when it has no match text.
            if (other == nullptr) {
                r = -1;
            } else {
                r = PremRangeVsLevel(ctx, rs, ls, other, code);
                if (r == 0 && !rs.range.explicitText) r = 1;
            }
            // Turns the result back to a's side when the range belongs to b.
            if (!ra) r = -r;
        } else if (la != nullptr && lb != nullptr) {
            r = CompareLevelTags(ctx, a.entry, b.entry, code, la, lb, true);
        } else if (la != nullptr || lb != nullptr) {
            r = la != nullptr ? -1 : 1;
        }
        if (r != 0) return r;
    }
    return 0;
}

}  // namespace

// Negative puts a first. The two descriptions need separate buffers, since each keeps a pointer to
// its text; sharing one would make both ranges read as b's.
int ComparePremises(SortContext &ctx, const PicklistItem *a, const PicklistItem *b, uint32_t code) {
    PremSide sa{a, FindObjectType(a->ptData, code), {}};
    PremSide sb{b, FindObjectType(b->ptData, code), {}};
    PremDescribe(a->ptData, code, ctx.rangeText[0], &sa.range);
    PremDescribe(b->ptData, code, ctx.rangeText[1], &sb.range);
    if (sa.object == nullptr && sb.object == nullptr && !sa.range.present && !sb.range.present) return 0;
    CountryData *cdf = ctx.session != nullptr ? ctx.session->hCDF : nullptr;
    // Without a session or country data the level form applies.
    if (cdf != nullptr && KTCDF_SortPremisesByLevelCount(cdf)) return PremLevelCountForm(ctx, sa, sb, code);
    return PremLevelForm(ctx, sa, sb, code);
}

}  // namespace kt::capture
