// The completeness checks of a candidate's map and the interim-text tests
// they are built from.
#include "verify/client/support/vrh_text_chars.h"
#include "verify/engine/matching/engine_element_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "kt_lld.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "kt_vrh_lld.h"
#include "verify/engine/scoring/engine_match_info.h"
#include "verify/engine/engine_word_lists.h"

namespace kt::engine {
namespace {

// Object bitmaps hold bit 1 << code: premise, code 0, is 0x1, and code 4, which is read as the
// postcode further down, is 0x10. These bits are compared with a token's batchBits and userBits
// and with matchedObjects.
constexpr uint64_t kElementsPremiseBit = 0x1;
constexpr uint64_t kElementsPoBoxBit = 0x20;
constexpr uint32_t kElementsStreet = 3;
constexpr uint32_t kElementsPlace = 6;
constexpr uint32_t kElementsPremise = 0;
constexpr uint32_t kElementsLookupFlags = 4096;

// These are bits of the information word handed to SetInfo, a different space from the object bits
// above. The empty-map bit also reports order faults in CheckAllElements.
constexpr uint64_t kElementsUnmappedBit = 0x40000;
constexpr uint64_t kElementsNoPlaceBit = 0x4000000;
constexpr uint64_t kElementsEmptyMapBit = 0x8000000;
// A token's line mark for a well-formed postcode.
constexpr uint32_t kElementsValidPostcode = 1;
constexpr uint64_t kElementsPremiseJunkBit = 0x2000000;

// Gives null for an index past the last token, so callers holding a map entry's token number must
// test the result before reading the text.
const EngineToken *ElementsToken(const EngineInstance *instance, uint32_t token) {
    if (token >= instance->input.address.count || instance->input.address.records == nullptr) return nullptr;
    return &instance->input.address.records[token];
}

// The count is bounded by the array, so a text that fills it without a terminator yields the full
// array size.
int32_t ElementsTextLength(const EngineToken &token) {
    return static_cast<int32_t>(strnlen(token.text, sizeof(token.text)));
}

// Walks the piece form by form; visit returns 1 (holds), 0 (go on). Stops at
// a lookup error.
template <typename Visit>
uint32_t ElementsWalkForms(EngineInstance *instance, uint32_t token, int32_t first, int32_t end, uint32_t mode,
                           Visit visit) {
    // GetEquivalence moves the cursor to the last character of the form it read, and the increment
    // at the end of the loop steps on to the next form. A lookup error ends the walk with 0, the
    // same answer as when no form satisfied the visitor.
    EngineToken *record = &instance->input.address.records[token];
    const char *cursor = record->text + first;
    const char *const stop = record->text + end;
    while (cursor < stop && *cursor != '\0') {
        EquivResult result{};
        const char *start = cursor;
        if (GetEquivalence(instance, record, &cursor, &result, mode, 1, kElementsLookupFlags) != 0) return 0;
        // A cursor moved backwards is put back to the start of the form, so each round advances by
        // at least one character and the loop ends.
        if (cursor < start) cursor = start;
        const int verdict = visit(result, start, cursor);
        if (verdict == 1) return 1;
        ++cursor;
    }
    return 0;
}

// Tokens with a line mark, such as a well-formed postcode, are passed over. In the others one form
// with a class above 1 and its star set is enough.
uint32_t ElementsStarredWord(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    if (instance->input.address.records[token].lineMark != 0) return 0;
    return ElementsWalkForms(instance, token, first, end, 1, [](const EquivResult &r, const char *, const char *) {
        return r.equivClass > 1 && r.star != 0 ? 1 : 0;
    });
}

// Hands back SetInfo's result, which CheckAllElements adds to its running deficit.
uint32_t ElementsSet(EngineInstance *instance, uint64_t *information, uint64_t bit, uint32_t deficit,
                     uint32_t infoType) {
    return SetInfo(instance, information, bit, deficit, infoType);
}

constexpr uint64_t kElementsPostcodeBit = 0x10;
constexpr uint64_t kElementsNumberBeforeBit = 0x800000;
constexpr uint64_t kElementsNumberBetweenBit = 0x1000000;
constexpr uint64_t kElementsLetterBeforeBit = 0x400000;
// An item order record with this instance number fits a map entry of whatever instance;
// ElementsOrderFault relies on it.
constexpr uint32_t kElementsAnyOrderInstance = 0xffff;
constexpr size_t kElementsTextSize = 128;
constexpr size_t kElementsPostcodeSize = 65;

// Looks for a numeric form in the piece. A token that has the postcode bit among its batch or user
// bits is left out, because digits are expected there. Unlike the other tests it walks the forms
// itself, since it uses mode 0 and may have to jump over the rest of a word.
uint32_t ElementsNumberTest(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    const EngineToken &record = instance->input.address.records[token];
    if (((record.batchBits | record.userBits) & kElementsPostcodeBit) != 0) return 0;
    EngineToken *writable = &instance->input.address.records[token];
    const char *cursor = record.text + first;
    const char *const stop = record.text + end;
    while (cursor < stop && *cursor != '\0') {
        EquivResult result{};
        const char *start = cursor;
        if (GetEquivalence(instance, writable, &cursor, &result, 0, 1, kElementsLookupFlags) != 0) return 0;
        if (cursor < start) cursor = start;
        // A tilde form takes its whole word with it: the cursor runs to the last character before
        // a blank or the end of the piece, so digits later in the same word are not reported as a
        // number.
        if (result.equivClass > 1 && result.tilde != 0) {
            while (cursor + 1 < stop && cursor[1] != '\0' && !kt::vrh::VrhIsSpace(cursor[1])) ++cursor;
        } else if (result.numeric != 0) {
            return 1;
        }
        ++cursor;
    }
    return 0;
}

// The bits are compared for equality, not masked: a token that may be a PO box and something else
// as well is still searched for numbers.
uint32_t ElementsNumberTestNoPoBox(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    const EngineToken &record = instance->input.address.records[token];
    if (record.batchBits == kElementsPoBoxBit || record.userBits == kElementsPoBoxBit) return 0;
    return ElementsNumberTest(instance, token, first, end);
}

// The first character of the form must be a letter, so a form that opens with a digit does not
// count as a word here.
uint32_t ElementsLetterWord(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    return ElementsWalkForms(instance, token, first, end, 1, [](const EquivResult &r, const char *start, const char *) {
        return r.equivClass > 1 && r.tilde == 0 && kt::vrh::VrhIsLetter(*start) ? 1 : 0;
    });
}

// The instance is left out on purpose of the comparison: two premise entries with instances 0 and
// 1 are the same element, and ElementsOrderFault then compares their instances itself.
bool ElementsSameElement(const MapEntry &a, const MapEntry &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}

// The entry's last position is inclusive. Both ends are held inside the token's text, and an entry
// whose token does not exist has no digit.
bool ElementsSpanHasDigit(const EngineInstance *instance, const MapEntry &entry) {
    const EngineToken *record = ElementsToken(instance, entry.token);
    if (record == nullptr) return false;
    const int32_t length = ElementsTextLength(*record);
    for (int32_t i = entry.first < 0 ? 0 : entry.first; i <= entry.last && i < length; ++i)
        if (kt::vrh::VrhIsDigit(record->text[i])) return true;
    return false;
}

// A gap that holds only a suffix letter of the number before it.
struct ElementsSuffix {
    // When this is false the other two fields carry no meaning.
    bool found;
    uint8_t letter;
    uint32_t entry;                // the entry the letter belongs to
};

// Examines the gap from character c1 of token t1 up to, but not including, c2 of token t2. In "12B
// HIGH STREET" with 12 mapped at 0 to 1, the gap is "B ": B is taken as the letter, the blank
// after it is accepted, and the entry before owns it. In "12 B HIGH STREET" the gap opens with a
// blank and gives nothing, so a caller that wants to allow this must skip the blanks first.
ElementsSuffix ElementsLoneSuffix(EngineInstance *instance, uint32_t t1, int32_t c1, uint32_t t2, int32_t c2,
                                  uint32_t before, uint32_t after) {
    ElementsSuffix none{false, 0, 0};
    const uint32_t tokens = instance->input.address.count;
    if (tokens == 0) return none;
    if (t2 >= tokens) t2 = tokens - 1;
    bool haveLetter = false;
    ElementsSuffix found{true, 0, 0};
    bool letterEndsStartPiece = false;
    bool followed = false;
    for (uint32_t t = t1; t <= t2; ++t) {
        EngineToken &record = instance->input.address.records[t];
        const int32_t length = ElementsTextLength(record);
        int32_t first = t == t1 ? c1 : 0;
        int32_t end = t == t2 ? c2 : length;
        if (first < 0) first = 0;
        if (end > length) end = length;
        if (end <= first) continue;
        // A set-aside token is treated as if it were not in the gap, so a suffix letter may lie
        // beyond it.
        if (IsSetAsideToken(instance, t) != 0) continue;
        int32_t i = first;
        if (!haveLetter) {
            if (record.batchBits == kElementsPoBoxBit || record.userBits == kElementsPoBoxBit) return none;
            if (!kt::vrh::VrhIsLetter(record.text[first])) return none;
            haveLetter = true;
            found.letter = static_cast<uint8_t>(record.text[first]);
            // A letter in the token where the gap starts belongs to the entry before the gap; one
            // found in a later token belongs to the entry after it.
            found.entry = t == t1 ? before : after;
            const char *rest = record.text + first + 1;
            // A hyphen or range word after the letter settles the matter at once and the rest of
            // the gap is not examined: in "12A-14" the A is accepted although "-14" follows.
            if (first + 1 < end && (*rest == '-' || EquivIsRange(instance, &record, rest) != 0)) return found;
            // Remembers that the letter was the last thing in the start token's piece, which lets
            // it stand without anything after it.
            letterEndsStartPiece = t == t1 && first + 1 == end;
            i = first + 1;
        }
        for (; i < end; ++i) {
            followed = true;
            if (!kt::vrh::VrhIsSpace(record.text[i])) return none;
        }
    }
    if (!haveLetter) return none;
    // A letter in a later token with nothing between it and the next entry is refused, since it is
    // then the start of that entry's word. In the start token the same position is accepted, as in
    // a line that ends with "12B".
    return followed || letterEndsStartPiece ? found : none;
}

// The number of the run of digits that ends at position last of the token.
int32_t ElementsNumberEndingAt(const EngineInstance *instance, uint32_t token, int32_t last) {
    // Only the characters before position last are tested for being digits, so the caller must
    // have checked that last itself holds one. With "112" and last 2 the start moves back to 0. A
    // position outside the text gives 0, which CheckAllElements reports as junk.
    const EngineToken *record = ElementsToken(instance, token);
    if (record == nullptr || last < 0 || last >= ElementsTextLength(*record)) return 0;
    int32_t start = last;
    while (start > 0 && kt::vrh::VrhIsDigit(record->text[start - 1])) --start;
    return StrVal(record->text + start, nullptr);
}

// The raw text of the element's first tag in the candidate, else the
// element's text as FindInData gives it (a range item standing for it).
bool ElementsPresent(const LLD *lld, const ItemOrderRecord &record, bool *aliasOnly) {
    *aliasOnly = false;
    // The first matching tag with text decides. A text that starts with byte 5 sets aliasOnly,
    // which tells ElementsOrderFault that a mismatch against this element is not conclusive.
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != record.objectCode || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum != record.level || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum != record.tag || tag.sTagData == nullptr || tag.sTagData[0] == '\0') continue;
                *aliasOnly = tag.sTagData[0] == 5;
                return true;
            }
        }
    }
    // Reached when no tag holds the element directly. An element found this way counts as present
    // with aliasOnly still false.
    char text[kElementsTextSize];
    return FindInData(lld, record.objectCode, record.level, record.tag, 255, text, sizeof text, 0) != 0 &&
           text[0] != '\0';
}

// Tells whether the entry's element is the second of some permitted out-of-order pair. The pair's
// first element and its text are not looked at here; OddOrder makes that stricter test.
bool ElementsIsLocalSecond(const EngineInstance *instance, const MapEntry &e) {
    for (uint32_t r = 0; r < instance->settings.outOfOrderCount; ++r) {
        const ElementCode &c = instance->settings.outOfOrder[r].second;
        if (c.objectCode == e.objectCode && c.level == e.level && c.tag == e.tag) return true;
    }
    return false;
}
// The counterpart for the first element of a pair, which leads ElementsOrderFault to look one
// entry further along the map.
bool ElementsIsLocalFirst(const EngineInstance *instance, const MapEntry &e) {
    for (uint32_t r = 0; r < instance->settings.outOfOrderCount; ++r) {
        const ElementCode &c = instance->settings.outOfOrder[r].first;
        if (c.objectCode == e.objectCode && c.level == e.level && c.tag == e.tag) return true;
    }
    return false;
}

// 1 when the entry after (d +1) or before (d -1) entry a contradicts the
// item order of the elements the candidate holds.
uint32_t ElementsOrderFault(const EngineInstance *instance, const LLD *lld, const MapEntry *map, uint32_t n,
                            uint32_t a, int d) {
    const MapEntry &ma = map[a];
    // Entries of one element standing next to each other must have strictly rising instances, so 0
    // then 1 is fine while 1 then 0, or the same instance twice, is a fault. This settles the
    // matter before the item order is consulted, whichever direction was asked for.
    if (a > 0 && ElementsSameElement(map[a - 1], ma)) return map[a - 1].instance >= ma.instance ? 1 : 0;
    const EngineSettings &settings = instance->settings;
    if (settings.itemOrder == nullptr) return 0;
    // The position of the first item order record that fits the entry. An element the order does
    // not list, or one without a neighbour on the side asked for, cannot be out of order.
    int64_t start = -1;
    for (uint32_t i = 0; i < settings.itemOrderCount && start < 0; ++i) {
        const ItemOrderRecord &r = settings.itemOrder[i];
        if (r.objectCode == ma.objectCode && r.level == ma.level && r.tag == ma.tag &&
            (r.instance == ma.instance || r.instance == kElementsAnyOrderInstance))
            start = i;
    }
    if (start < 0) return 0;
    const int64_t neighbour = static_cast<int64_t>(a) + d;
    if (neighbour < 0 || neighbour >= static_cast<int64_t>(n)) return 0;
    const MapEntry &next = map[neighbour];
    // Walks the item order away from the entry and skips elements the candidate does not hold; the
    // first one it holds must be the neighbour in the map. With the order A, B, C, D and a
    // candidate holding A, C and D, an A followed by D in the map is a fault because C was passed
    // over, while A followed by C is not.
    for (int64_t i = start + d; i >= 0 && i < static_cast<int64_t>(settings.itemOrderCount); i += d) {
        const ItemOrderRecord &r = settings.itemOrder[i];
        bool aliasOnly = false;
        if (!ElementsPresent(lld, r, &aliasOnly)) continue;
        // Tags are not compared. For a street in the GBR case the level is ignored too, so a
        // neighbour at another street level still fits.
        bool fault = settings.country == kCountryGbr && r.objectCode == kElementsStreet
                         ? next.objectCode != kElementsStreet
                         : next.objectCode != r.objectCode || next.level != r.level;
        // An entry that may stand second in an out-of-order pair is excused without a look at its
        // surroundings.
        if (fault && ElementsIsLocalSecond(instance, ma)) fault = false;
        if (fault && ElementsIsLocalFirst(instance, ma) &&
            ((d < 0 && a > 1) || (d > 0 && static_cast<int64_t>(a) < static_cast<int64_t>(n) - 2))) {
            // For the first element of a pair the neighbour may be the swapped one, so the
            // comparison moves to the entry behind it. From entry 2 going forward it starts at
            // entry 4, and moves on to 5 if entry 4 is the same element as entry 3. This time the
            // tag must fit as well.
            int64_t b = static_cast<int64_t>(a) + 2 * d;
            while (b > 0 && b < static_cast<int64_t>(n) && ElementsSameElement(map[b], map[b - d])) b += d;
            if (b >= 0 && b < static_cast<int64_t>(n))
                fault = map[b].objectCode != r.objectCode || map[b].level != r.level || map[b].tag != r.tag;
        }
        if (!fault) return 0;
        // A mismatch against an element present only through a byte 5 text is not final; the walk
        // goes on to the next element the candidate holds.
        if (!aliasOnly) return 1;
    }
    return 0;
}

// Whether the gap holds a digit outside occurrences of the postcode text.
bool ElementsGapHasOtherDigit(const EngineInstance *instance, const char *postcode, uint32_t t1, int32_t c1,
                              uint32_t t2, int32_t c2) {
    // With the postcode "G2 1AB", the gap "G2 1AB 7" is stepped over up to the blank and then
    // yields true for the 7. An occurrence must be followed by a blank or the end of the text: in
    // "G2 1AB7" it does not count, and the 2 already yields true. With an empty postcode, any
    // digit does.
    const size_t codeLength = std::strlen(postcode);
    for (uint32_t t = t1; t <= t2 && t < instance->input.address.count; ++t) {
        const EngineToken &record = instance->input.address.records[t];
        const int32_t length = ElementsTextLength(record);
        int32_t i = t == t1 ? (c1 < 0 ? 0 : c1) : 0;
        const int32_t end = t == t2 && c2 < length ? c2 : length;
        while (i < end) {
            if (codeLength != 0 && _StrNICmp(record.text + i, postcode, codeLength) == 0) {
                const char after = record.text[i + static_cast<int32_t>(codeLength)];
                if (after == '\0' || kt::vrh::VrhIsSpace(after)) {
                    i += static_cast<int32_t>(codeLength);
                    continue;
                }
            }
            if (kt::vrh::VrhIsDigit(record.text[i])) return true;
            ++i;
        }
    }
    return false;
}

}  // namespace

// True only under the kCountrySgf setting, for a token whose bits are the premise bit alone and
// whose single item is a premise of level 1 or 2 with tag 0. The batch items are judged if the
// batch bits qualify, and the user items only if they do not.
uint32_t IsSetAsideToken(const EngineInstance *instance, uint32_t token) {
    if (instance == nullptr || instance->settings.country != kCountrySgf) return 0;
    const EngineToken *record = ElementsToken(instance, token);
    if (record == nullptr) return 0;
    const OLT *items = nullptr;
    uint32_t count = 0;
    if (record->batchBits == kElementsPremiseBit) {
        items = record->batchItems;
        count = record->batchCount;
    } else if (record->userBits == kElementsPremiseBit) {
        items = record->userItems;
        count = record->userCount;
    }
    if (items == nullptr || count != 1) return 0;
    return items[0].wObjectCode == kElementsPremise && (items[0].wLevel == 1 || items[0].wLevel == 2) &&
                   items[0].wTag == 0
               ? 1
               : 0;
}

// Cuts the stretch between two positions into one piece per token and gives each to the test,
// stopping at the first that holds. The end is exclusive: from character 2 of token 0 to character
// 3 of token 1, the test sees token 0 from 2 to its end and token 1 from 0 to 3. A stretch whose
// start is not before its end gives 0.
uint32_t ProcessInterim(EngineInstance *instance, uint32_t startToken, uint32_t endToken, int32_t startChar,
                        int32_t endChar, InterimTest test, uint32_t skipSetAside) {
    if (instance == nullptr || test == nullptr || instance->input.address.count == 0) return 0;
    const uint32_t last = instance->input.address.count - 1;
    // An end token past the input means up to the end of the input, so the end character is
    // replaced along with it; the one given belonged to a token that does not exist.
    if (endToken > last) {
        endToken = last;
        endChar = ElementsTextLength(instance->input.address.records[last]);
    }
    for (uint32_t t = startToken; t <= endToken; ++t) {
        const EngineToken &record = instance->input.address.records[t];
        const int32_t length = ElementsTextLength(record);
        int32_t first = t == startToken ? startChar : 0;
        int32_t end = t == endToken ? endChar : length;
        if (first < 0) first = 0;
        if (end > length) end = length;
        if (end <= first) continue;
        // A token without batch or user bits was not assigned to any object, so its text is not
        // held against the candidate.
        if (record.batchBits == 0 && record.userBits == 0) continue;
        if (skipSetAside != 0 && IsSetAsideToken(instance, t) != 0) continue;
        if (test(instance, t, first, end) != 0) return 1;
    }
    return 0;
}

// Looks for a form that carries weight: class above 1, no tilde, and a last character that
// CanSkipScoreChar does not let pass. Tokens with a line mark are left out, so a well-formed
// postcode does not count as unmatched text.
uint32_t BeefyInterim(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    if (instance->input.address.records[token].lineMark != 0) return 0;
    return ElementsWalkForms(instance, token, first, end, 1,
                             [instance](const EquivResult &r, const char *, const char *last) {
                                 return r.equivClass > 1 && r.tilde == 0 &&
                                                CanSkipScoreChar(instance, static_cast<unsigned char>(*last)) == 0
                                            ? 1
                                            : 0;
                             });
}

namespace {

// The street descriptor that starts a word of the piece at or after from:
// its start and length; false when none does.
bool ElementsNextStreetDesc(const EngineInstance *instance, const EngineToken &record, int32_t from, int32_t end,
                            int32_t *start, int32_t *length) {
    const ResourceWordList &list = instance->settings.streetDescSearch;
    if (list.words == nullptr || list.count == 0) return false;
    for (int32_t i = from; i < end; ++i) {
        if (kt::vrh::VrhIsSpace(record.text[i])) continue;
        // Descriptors are looked for only where a word begins. The position from counts as a
        // beginning even in the middle of a word, because a caller's piece may start right after a
        // mapped span.
        if (i > from && !kt::vrh::VrhIsSpace(record.text[i - 1])) continue;
        uint32_t index = 0;
        uint32_t found = 0;
        // A result with length 0 is not accepted, so an empty match cannot pass for a descriptor.
        if (ScanResources(list.count, list.words, record.text + i, static_cast<uint32_t>(end - i), &index, &found, 0) !=
                0 &&
            found != 0) {
            *start = i;
            *length = static_cast<int32_t>(found);
            return true;
        }
    }
    return false;
}

}  // namespace

// Leaves the first street descriptor out and tests the text on either side of it. With a
// descriptor at 4 of length 6 in a piece from 0 to 14, BeefyInterim sees 0 to 4 and then 10 to 14.
// A second descriptor is part of the later piece and is tested like other text.
uint32_t BeefyNonStreetDesc(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    const EngineToken &record = instance->input.address.records[token];
    int32_t start = 0;
    int32_t length = 0;
    if (!ElementsNextStreetDesc(instance, record, first, end, &start, &length))
        return BeefyInterim(instance, token, first, end);
    if (start > first && BeefyInterim(instance, token, first, start) != 0) return 1;
    return start + length < end ? BeefyInterim(instance, token, start + length, end) : 0;
}

// Tests only what stands before the last descriptor and ignores what follows it. If ROAD is in the
// list, "PARK ROAD WEST ROAD EAST" has its last descriptor at 15, so the piece from 0 to 15 is
// tested, the first ROAD included. Without a descriptor, or with nothing before it, the answer is
// 0.
uint32_t BeefyPreLastStreetDesc(EngineInstance *instance, uint32_t token, int32_t first, int32_t end) {
    const EngineToken &record = instance->input.address.records[token];
    int32_t last = -1;
    int32_t start = 0;
    int32_t length = 0;
    // The search resumes behind the descriptor just found, by at least one character, so that it
    // cannot find the same one again.
    for (int32_t from = first; ElementsNextStreetDesc(instance, record, from, end, &start, &length);
         from = start + (length > 0 ? length : 1))
        last = start;
    if (last <= first) return 0;
    return BeefyInterim(instance, token, first, last);
}

// Copies text from one token only, even when the gap spans several: the part of the end token
// before endChar, or the token before it when the end token contributes nothing. A gap from
// character 3 of token 0 to character 0 of token 1 gives token 0 from 3 on, while an end at
// character 5 of token 1 gives just those five characters.
void GrabInterim(const EngineInstance *instance, uint32_t startToken, uint32_t endToken, int32_t startChar,
                 int32_t endChar, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) return;
    buffer[0] = '\0';
    if (instance == nullptr) return;
    uint32_t token = endToken;
    int32_t from = 0;
    int32_t to = endChar;
    if (startToken == endToken) {
        if (endChar == 0) return;
        from = startChar;
    } else if (endChar <= 0) {
        if (endToken == 0) return;
        token = endToken - 1;
        from = token == startToken ? startChar : 0;
        to = -1;
    }
    const EngineToken *record = ElementsToken(instance, token);
    if (record == nullptr) return;
    const int32_t length = ElementsTextLength(*record);
    // A negative end stands for the end of the text; the branch for the previous token uses it
    // because that token's length is not known there.
    if (to < 0 || to > length) to = length;
    if (from < 0) from = 0;
    if (to <= from) return;
    size_t n = static_cast<size_t>(to - from);
    if (n > size - 1) n = size - 1;
    std::memcpy(buffer, record->text + from, n);
    buffer[n] = '\0';
}

// Tells whether the entry at index and the one before it are a permitted swapped pair. The earlier
// entry must be the record's first element, this entry its second, and the record's text must
// stand directly in front of this entry.
uint32_t OddOrder(const EngineInstance *instance, const MapEntry *entries, uint32_t count, uint32_t index) {
    if (instance == nullptr || entries == nullptr || index == 0 || index >= count) return 0;
    const MapEntry &a = entries[index];
    const MapEntry &before = entries[index - 1];
    const EngineToken *token = ElementsToken(instance, before.token);
    for (uint32_t r = 0; r < instance->settings.outOfOrderCount; ++r) {
        const OutOfOrderRecord &rec = instance->settings.outOfOrder[r];
        if (a.objectCode != rec.second.objectCode || a.level != rec.second.level || a.tag != rec.second.tag) continue;
        if (before.objectCode != rec.first.objectCode || before.level != rec.first.level ||
            before.tag != rec.first.tag)
            continue;
        // A record with its flag set applies only to entries with variant 0.
        if (rec.flag != 0 && a.variant != 0) continue;
        const size_t textLength = strnlen(rec.text, sizeof(rec.text));
        // There must be room for the record's text before the entry, or the comparison would begin
        // ahead of the token's first character. With the entry at 5 and a two-character text,
        // characters 3 and 4 are compared.
        if (token == nullptr || a.first < 0 || static_cast<size_t>(a.first) < textLength) continue;
        if (static_cast<size_t>(a.first) > static_cast<size_t>(ElementsTextLength(*token))) continue;
        if (KTStrNCmpAnsi(token->text + a.first - textLength, rec.text, textLength) == 0) return 1;
    }
    return 0;
}

// Keeps the list free of duplicates, taking 12b and 12B as the same suffix when level, tag and
// component agree. A full list silently drops the new one, so the count stays within
// kMatchSuffixEntries.
void StorePremNumSuffix(MatchSuffix *list, uint32_t *count, uint32_t premiseNumber, uint8_t letter, uint32_t level,
                        uint32_t tag, uint32_t component) {
    if (list == nullptr || count == nullptr) return;
    for (uint32_t i = 0; i < *count && i < kMatchSuffixEntries; ++i) {
        const MatchSuffix &s = list[i];
        if (gachAnsiUpperCase[s.letter] == gachAnsiUpperCase[letter] && s.premiseNumber == premiseNumber &&
            s.level == level && s.tag == tag && s.component == component)
            return;
    }
    if (*count >= kMatchSuffixEntries) return;
    list[*count] = MatchSuffix{letter, premiseNumber, level, tag, component};
    ++*count;
}

// Compares by the same key as StorePremNumSuffix, which adds no duplicates, so removing the first
// match is enough. Asking for a suffix that is not in the list changes nothing.
void RemovePremNumSuffix(MatchSuffix *list, uint32_t *count, uint32_t premiseNumber, uint8_t letter,
                         uint32_t level, uint32_t tag, uint32_t component) {
    if (list == nullptr || count == nullptr) return;
    const uint32_t n = *count < kMatchSuffixEntries ? *count : kMatchSuffixEntries;
    for (uint32_t i = 0; i < n; ++i) {
        const MatchSuffix &s = list[i];
        if (gachAnsiUpperCase[s.letter] == gachAnsiUpperCase[letter] && s.premiseNumber == premiseNumber &&
            s.level == level && s.tag == tag && s.component == component) {
            // The later entries move up by one, which keeps their order and leaves no hole before
            // the new count.
            for (uint32_t j = i + 1; j < n; ++j) list[j - 1] = list[j];
            *count = n - 1;
            return;
        }
    }
}

// Tests two letters and the character after them: "ST" before a blank or the end of the text
// holds, "STR" does not. The number in front is not looked at; the caller checks that a digit
// precedes.
bool ElementsOrdinalSuffix(char a, char b, char c) {
    const auto upper = [](char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; };
    a = upper(a);
    b = upper(b);
    const bool ordinal = (a == 'S' && b == 'T') || (a == 'N' && b == 'D') || (a == 'R' && b == 'D') ||
                         (a == 'T' && b == 'H');
    return ordinal && !kt::vrh::VrhIsLetter(c) && !kt::vrh::VrhIsDigit(c);
}

namespace {

// Whether an input line with letters lies after the last line holding a
// street entry and before the first later line holding a place entry, and
// no map entry lies in it, while no postcode entry confirms the candidate.
bool ElementsLineUnmatchedBetween(const EngineInstance *instance, const MapEntry *map, uint32_t n) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return false;
    // A postcode the candidate matched confirms it whatever stands between.
    for (uint32_t i = 0; i < n; ++i)
        if (map[i].objectCode == KT_OBJ_POSTCODE) return false;
    // The street counts from its last token and the town from the nearest token after that, which
    // keeps the stretch examined as short as possible. A town that appears only before the street
    // leaves nothing to examine.
    int64_t streetToken = -1;
    for (uint32_t i = 0; i < n; ++i)
        if (map[i].objectCode == kElementsStreet && map[i].token < tokens.count)
            streetToken = std::max<int64_t>(streetToken, map[i].token);
    if (streetToken < 0) return false;
    int64_t placeToken = -1;
    for (uint32_t i = 0; i < n; ++i)
        if (map[i].objectCode == kElementsPlace && map[i].token < tokens.count && map[i].token > streetToken &&
            (placeToken < 0 || map[i].token < placeToken))
            placeToken = map[i].token;
    if (placeToken < 0) return false;
    // A line is judged by its component number, not by its token, so an entry in one token also
    // covers the other tokens of the same component.
    const auto mapped = [&](uint32_t component) {
        for (uint32_t i = 0; i < n; ++i)
            if (map[i].token < tokens.count && tokens.records[map[i].token].componentNumber == component) return true;
        return false;
    };
    // With the street in token 0 and the town in token 2 only token 1 is examined; when they are
    // neighbours the loop does not run. Lines with a line mark and lines without a letter are
    // passed over.
    for (auto t = static_cast<uint32_t>(streetToken + 1); t < static_cast<uint32_t>(placeToken); ++t) {
        const EngineToken &record = tokens.records[t];
        if (record.lineMark != 0 || mapped(record.componentNumber)) continue;
        const int32_t length = ElementsTextLength(record);
        for (int32_t c = 0; c < length; ++c)
            if (kt::vrh::VrhIsLetter(record.text[c])) return true;
    }
    return false;
}

}  // namespace

// Adds up the penalties for everything in the input or the candidate that the map leaves
// unexplained, and records the reasons in the information word. The entries must stand in input
// order, because a gap runs from the character after one entry to the first character of the next.
// As a side result, letters that follow a premise number are put into suffixes instead of being
// charged.
uint32_t CheckAllElements(EngineInstance *instance, const LLD *candidate, const MapEntry *map, uint32_t mapCount,
                          MatchSuffix *suffixes, uint32_t *suffixCount, uint64_t *information,
                          uint64_t matchedObjects, uint32_t infoType) {
    if (instance == nullptr || information == nullptr) return 0;
    // With nothing mapped there are no gaps to examine, so this one penalty is the whole answer.
    if (map == nullptr || mapCount == 0) return ElementsSet(instance, information, kElementsEmptyMapBit, 20, infoType);
    uint32_t deficit = 0;
    const uint32_t n = mapCount;
    const uint32_t tokens = instance->input.address.count;
    const EngineSettings &settings = instance->settings;
    const uint32_t association = settings.numberAssociation;
    auto set = [&](uint64_t bit, uint32_t cost) { deficit += ElementsSet(instance, information, bit, cost, infoType); };
    auto gapTest = [&](uint32_t a, uint32_t b, InterimTest test, uint32_t skip) {
        return ProcessInterim(instance, map[a].token, map[b].token, map[a].last + 1, map[b].first, test, skip);
    };
    // Unmapped marked words before, between and after the mapped spans.
    if (ProcessInterim(instance, 0, map[0].token, 0, map[0].first, ElementsStarredWord, 0) != 0) {
        // In stages 5 and 6 of an AUS search the bit is still set, but nothing is charged for text
        // ahead of the first entry.
        const bool ausLate = settings.country == kCountryAus && (instance->search.stage == 5 || instance->search.stage == 6);
        set(kElementsUnmappedBit, ausLate ? 0 : 20);
    }
    // Each gap with a starred word is charged on its own, and at a higher rate than the text
    // before the first entry or after the last.
    for (uint32_t i = 0; i + 1 < n; ++i)
        if (gapTest(i, i + 1, ElementsStarredWord, 0) != 0) set(kElementsUnmappedBit, 30);
    if (tokens > 0 &&
        ProcessInterim(instance, map[n - 1].token, tokens - 1, map[n - 1].last + 1,
                       ElementsTextLength(instance->input.address.records[tokens - 1]), ElementsStarredWord, 0) != 0)
        set(kElementsUnmappedBit, 20);
    // Street and place positions.
    int64_t street = -1;
    for (uint32_t i = 0; i < n && street < 0; ++i)
        if (map[i].objectCode == kElementsStreet) street = i;
    int64_t place = -1;
    // A place at or after the street is preferred; only if there is none does the search fall back
    // to the first place anywhere. For the entries place, street, place the third is chosen, not
    // the first.
    for (uint32_t i = street < 0 ? 0 : static_cast<uint32_t>(street); i < n && place < 0; ++i)
        if (map[i].objectCode == kElementsPlace) place = i;
    for (uint32_t i = 0; i < n && place < 0; ++i)
        if (map[i].objectCode == kElementsPlace) place = i;
    // Under association 2 a place that comes before the street would end the number checks too
    // early, so the street takes its role as the limit.
    if (place >= 0 && street >= 0 && place < street && association == 2) place = street;
    if (place < 0) {
        set(kElementsNoPlaceBit, settings.certified != 0 ? 10 : 0);
        // Without a place the limit becomes the street under association 2 when there is one, and
        // otherwise the last entry.
        place = street >= 0 && association == 2 ? street : static_cast<int64_t>(n) - 1;
    }
    // The number and premise checks below stop at this entry. If it is 0, the number loop does not
    // run at all, not even for text before the first entry.
    const uint32_t p = static_cast<uint32_t>(place);
    // Numbers between elements.
    for (uint32_t j = 0; j < p; ++j) {
        // When no premise was matched, the gap on the side of the street where the association
        // puts the number is not charged here.
        if ((matchedObjects & kElementsPremiseBit) == 0 &&
            ((association == 2 && map[j].objectCode == kElementsStreet) ||
             (j > 0 && association == 1 && map[j - 1].objectCode == kElementsStreet)))
            continue;
        if (j == 0 && settings.country != kCountryAus &&
            ProcessInterim(instance, 0, map[0].token, 0, map[0].first, ElementsNumberTest, 1) != 0)
            set(kElementsNumberBeforeBit, 10);
        if (j + 1 >= n || gapTest(j, j + 1, ElementsNumberTestNoPoBox, 1) == 0) continue;
        // A range such as "12A-14" leaves the gap "A-14" after the mapped 12. It does hold a
        // number, but ElementsLoneSuffix accepts the letter before the hyphen, so the gap is not
        // charged.
        if (ElementsLoneSuffix(instance, map[j].token, map[j].last + 1, map[j + 1].token, map[j + 1].first, j, j + 1)
                .found)
            continue;
        bool excused = false;
        if (settings.country == kCountryGbr && street >= 0 && street != place && street <= static_cast<int64_t>(j)) {
            char postcode[kElementsPostcodeSize] = {};
            FindInData(candidate, 4, 0, 0, 255, postcode, sizeof postcode, 0);
            // After a GBR street that is not itself the limit, digits belonging to the candidate's
            // own postcode are excused: the bit is still set, but at no cost.
            excused = !ElementsGapHasOtherDigit(instance, postcode, map[j].token, map[j].last + 1, map[j + 1].token,
                                                map[j + 1].first);
        }
        set(kElementsNumberBetweenBit, excused ? 0 : 20);
        // Only the first gap with a stray number is reported; further ones do not add to the
        // deficit.
        break;
    }
    // Stores the suffix letter of the gap, or reports the junk after a number.
    auto suffixOrJunk = [&](uint32_t numberToken, int32_t numberLast, const ElementsSuffix &suffix) {
        // Text that is not a lone letter cannot be a suffix and is charged. The same happens below
        // when no number above 0 can be read for the letter to belong to.
        if (!suffix.found) {
            set(kElementsPremiseJunkBit, 20);
            return;
        }
        const int32_t number = ElementsNumberEndingAt(instance, numberToken, numberLast);
        if (number <= 0) {
            set(kElementsPremiseJunkBit, 20);
            return;
        }
        // The suffix is filed under the level and tag of the entry that owns the letter, which
        // need not be the entry that holds the number.
        const MapEntry &owner = map[suffix.entry];
        const EngineToken *ownerToken = ElementsToken(instance, owner.token);
        StorePremNumSuffix(suffixes, suffixCount, static_cast<uint32_t>(number), suffix.letter, owner.level, owner.tag,
                           ownerToken != nullptr ? ownerToken->componentNumber : 0);
    };
    // A position outside the text reads as the terminator, which is neither letter nor digit, so
    // the tests below fail quietly at either end.
    auto charAt = [&](uint32_t token, int32_t at) -> char {
        const EngineToken *record = ElementsToken(instance, token);
        if (record == nullptr || at < 0 || at >= ElementsTextLength(*record)) return '\0';
        return record->text[at];
    };
    // Premise numbers after their entry.
    if (association == 2) {
        // The entry directly before a separate place is left out of this loop. For premise,
        // street, place the place is entry 2, so the limit is 1 and only the premise is examined.
        uint32_t limit = p;
        if (p != n && p >= 2 && place != street) limit = p - 1;
        for (uint32_t k = 0; k < limit && k + 1 < n; ++k) {
            if (map[k].objectCode != kElementsPremise || !ElementsSpanHasDigit(instance, map[k])) continue;
            if (gapTest(k, k + 1, BeefyInterim, 1) != 0) {
                // A letter can be a suffix only if the mapped entry ends in a digit. When it ends
                // in something else, the text after it is charged at once.
                if (!kt::vrh::VrhIsDigit(charAt(map[k].token, map[k].last))) {
                    set(kElementsPremiseJunkBit, 20);
                } else {
                    // For "12B HIGH STREET" with 12 mapped at 0 to 1, the gap "B " gives the
                    // letter B and the digits ending at 1 give 12, so 12 with B is stored and
                    // nothing is charged.
                    suffixOrJunk(map[k].token, map[k].last,
                                 ElementsLoneSuffix(instance, map[k].token, map[k].last + 1, map[k + 1].token,
                                                    map[k + 1].first, k, k + 1));
                }
            }
            // A fault in the item order is reported with the same bit as an empty map.
            if (ElementsOrderFault(instance, candidate, map, n, k, +1) != 0) set(kElementsEmptyMapBit, 20);
        }
    }
    // Without a side for premise numbers, the text after a number in its own
    // component is still about that number: a lone letter (joined or after
    // blanks) is its suffix, anything else ("22 ROSE HOUSE", "6TH FLOOR")
    // is text the number carries that the data did not confirm.
    if (association == 0) {
        for (uint32_t k = 0; k < n; ++k) {
            if (map[k].objectCode != kElementsPremise || !ElementsSpanHasDigit(instance, map[k])) continue;
            const EngineToken *record = ElementsToken(instance, map[k].token);
            if (record == nullptr) continue;
            // Here the text stays within the number's own token: it ends at the next entry if that
            // lies in the same token, and otherwise at the end of the text.
            const bool nextInToken = k + 1 < n && map[k + 1].token == map[k].token;
            int32_t from = map[k].last + 1;
            int32_t end = nextInToken ? map[k + 1].first : ElementsTextLength(*record);
            // Letters just before the next entry belong to its word (a
            // misspelt first letter of the street).
            while (nextInToken && end > from && kt::vrh::VrhIsLetter(charAt(map[k].token, end - 1)) &&
                   kt::vrh::VrhIsLetter(charAt(map[k].token, end)))
                --end;
            if (ProcessInterim(instance, map[k].token, map[k].token, from, end, BeefyInterim, 1) == 0) continue;
            if (!kt::vrh::VrhIsDigit(charAt(map[k].token, map[k].last))) {
                set(kElementsPremiseJunkBit, 20);
                continue;
            }
            while (from < end && kt::vrh::VrhIsSpace(charAt(map[k].token, from))) ++from;
            // The blanks were skipped because ElementsLoneSuffix refuses a gap that opens with
            // one. For "12 B" the start moves from 2 to 3, the B ends the piece at 4, and it is
            // accepted. Entry k is passed for both sides since no other entry can own the letter.
            suffixOrJunk(map[k].token, map[k].last,
                         ElementsLoneSuffix(instance, map[k].token, from, map[k].token, end, k, k));
        }
    }
    // Premise numbers before their entry.
    for (int64_t e = static_cast<int64_t>(p) - 1; e >= 0; --e) {
        const uint32_t i = static_cast<uint32_t>(e);
        if (map[i].objectCode != kElementsPremise || !ElementsSpanHasDigit(instance, map[i])) continue;
        // The first entry has no neighbour before it, so only words ahead of it that begin with a
        // letter are looked for. This applies under every association, while the rest of the loop
        // is for association 1.
        if (i == 0) {
            if (ProcessInterim(instance, 0, map[0].token, 0, map[0].first, ElementsLetterWord, 1) != 0)
                set(kElementsLetterBeforeBit, 10);
            continue;
        }
        if (association != 1) continue;
        const MapEntry &prev = map[i - 1];
        if (gapTest(i - 1, i, BeefyInterim, 1) != 0) {
            if (!kt::vrh::VrhIsDigit(charAt(prev.token, prev.last + 1))) {
                set(kElementsPremiseJunkBit, 20);
            } else {
                suffixOrJunk(prev.token, prev.last + 1,
                             ElementsLoneSuffix(instance, prev.token, prev.last + 2, map[i].token, map[i].first, i - 1,
                                                i));
            }
        }
        // For NLD the text behind a basic premise entry (level, tag and instance all 0) is
        // examined too, up to the next entry in the same token, and charged at the lower rate of
        // 10.
        if (settings.country == kCountryNld && i + 1 <= p && map[i].objectCode == kElementsPremise &&
            map[i].level == 0 && map[i].tag == 0 && map[i].instance == 0) {
            const EngineToken *record = ElementsToken(instance, map[i].token);
            if (record != nullptr) {
                const int32_t end = i + 1 < n && map[i + 1].token == map[i].token ? map[i + 1].first
                                                                                  : ElementsTextLength(*record);
                if (ProcessInterim(instance, map[i].token, map[i].token, map[i].last + 1, end, BeefyInterim, 0) != 0)
                    set(kElementsUnmappedBit, 10);
            }
        }
        // The premises are checked towards the entry before them here, while the association 2
        // loop checks towards the one after.
        if (ElementsOrderFault(instance, candidate, map, n, i, -1) != 0) set(kElementsEmptyMapBit, 20);
    }
    // A premise of the candidate that the input did not give, while premise
    // text of the input stayed unmatched: the candidate's premise stands in
    // for the one typed (THE OLD RECTORY typed, 10 DOWNING STREET the only
    // record of the street) and is not confirmed by anything typed.
    if ((matchedObjects & kElementsPremiseBit) == 0 && instance->scan.premises.count != 0 &&
        (GetObjectTypesBitmap(candidate) & kElementsPremiseBit) != 0)
        set(kElementsPremiseJunkBit, 20);
    // An ordinal ("1ST FLOOR", "3RD FLOOR") is one word: a candidate that
    // takes its letters as a word of their own (ST as STREET, its number
    // as a premise number or left over) reads a floor as a building number
    // and a street or town into the input that is not there.
    for (uint32_t k = 0; k < n; ++k) {
        // In "1ST FLOOR" with ST mapped as a street at 1, the character before it is the digit 1
        // and the letters ST are followed by a blank, so the candidate is charged. One such entry
        // is enough, and later ones add nothing.
        if (map[k].objectCode == kElementsPremise || map[k].first < 1) continue;
        if (!kt::vrh::VrhIsDigit(charAt(map[k].token, map[k].first - 1))) continue;
        if (ElementsOrdinalSuffix(charAt(map[k].token, map[k].first), charAt(map[k].token, map[k].first + 1),
                                  charAt(map[k].token, map[k].first + 2))) {
            set(kElementsPremiseJunkBit, 20);
            break;
        }
    }
    // A typed line that nothing of the candidate matched, between the line
    // its street came from and the line of its town, is where another street
    // or a locality stands: the candidate has not confirmed it
    // ("17 OAK COURT, ELM COURT, GLASGOW" is no sure 17 OAK COURT).
    if (ElementsLineUnmatchedBetween(instance, map, n)) set(kElementsUnmappedBit, 20);
    // Digits glued in front of a premise entry.
    for (uint32_t k = 0; k < n; ++k) {
        // At least two characters must stand in front of the premise, or the piece checked below
        // would be empty.
        if (map[k].objectCode != kElementsPremise || map[k].first < 2) continue;
        const EngineToken *record = ElementsToken(instance, map[k].token);
        if (record == nullptr) continue;
        if (IsSetAsideToken(instance, map[k].token) != 0) continue;
        if (record->batchBits == 0 && record->userBits == 0) continue;
        const int32_t from = (k > 0 && map[k - 1].token == map[k].token) ? map[k - 1].last + 1 : 0;
        // The piece ends before the premise's first character; the walk
        // starts at the character just before the premise.
        const int32_t end = map[k].first - 1;
        if (end <= from) continue;
        // Walks back over letters and digits until it meets a digit. For "4AB12" with 12 mapped at
        // 3 it passes B and A and reaches the 4, so the number is glued. In "4 AB12" the blank
        // stops the walk first.
        int32_t pos = end;
        bool glued = false;
        while (pos >= from && pos < ElementsTextLength(*record) &&
               (kt::vrh::VrhIsLetter(record->text[pos]) || kt::vrh::VrhIsDigit(record->text[pos]))) {
            if (kt::vrh::VrhIsDigit(record->text[pos])) {
                glued = true;
                break;
            }
            --pos;
        }
        // This adds to the deficit directly without setting an information bit, and does so for
        // each premise entry concerned.
        if (glued) deficit += 20;
    }
    return deficit;
}

namespace {

// Postcodes longer than this (letters and digits) are not compared.
constexpr size_t kPostcodeCompareMax = 15;

// Whether the input holds a well-formed postcode (a token with line mark 1)
// and no map entry of the postcode object lies in such a token.
bool InputPostcodeUnmatched(const EngineInstance *instance, const MapEntry *map, uint32_t mapCount) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr) return false;
    // One matched postcode clears the whole input: if two well-formed ones were typed and the map
    // covers either, the answer is false. A null map counts as having matched none.
    bool wellFormed = false;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        if (tokens.records[t].lineMark != kElementsValidPostcode) continue;
        wellFormed = true;
        for (uint32_t i = 0; i < mapCount && map != nullptr; ++i)
            if (map[i].token == t && map[i].objectCode == KT_OBJ_POSTCODE) return false;
    }
    return wellFormed;
}

// Calls visit with every postcode tag text of the candidate that is not
// empty (the text runs to its first control character).
template <typename Visit>
void ForEachPostcodeText(const LLD *candidate, Visit visit) {
    // The candidate itself must not be null; both callers check that first.
    for (uint32_t o = 0; o < candidate->wObjCount; ++o) {
        const LLDObject *object = candidate->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_POSTCODE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            for (uint32_t t = 0; level != nullptr && level->ptTag != nullptr && t < level->wTagCount; ++t) {
                const char *text = level->ptTag[t].sTagData;
                // The cast keeps bytes above 0x7F from turning negative and being mistaken for
                // control characters. An empty text is skipped because its terminator lies below
                // 0x20.
                if (text != nullptr && static_cast<unsigned char>(text[0]) >= 0x20) visit(text);
            }
        }
    }
}

// The letters and digits of text up to its first control character,
// upper-cased; empty when there are more than kPostcodeCompareMax.
std::string PostcodeCompareForm(const char *text, size_t limit) {
    // Blanks and punctuation fall away, so "g2 1ab" and "G21AB" compare as equal. The limit guards
    // a token's fixed array; a text passed with SIZE_MAX must be terminated.
    std::string out;
    for (size_t i = 0; i < limit && static_cast<unsigned char>(text[i]) >= 0x20; ++i) {
        const char c = text[i];
        if (c >= 'a' && c <= 'z') {
            out += static_cast<char>(c - 'a' + 'A');
        } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out += c;
        }
        // An over-long text comes back empty rather than cut, so that callers leave it out instead
        // of comparing a part of it.
        if (out.size() > kPostcodeCompareMax) return {};
    }
    return out;
}

}  // namespace

// Does not compare the two texts: a well-formed postcode that the map leaves unmatched, against a
// candidate that holds some postcode, is enough. ContradictedPostcodeDistance tells how far apart
// they are.
bool PostcodeContradicted(const EngineInstance *instance, const LLD *candidate, const MapEntry *map,
                          uint32_t mapCount) {
    if (instance == nullptr || candidate == nullptr || !InputPostcodeUnmatched(instance, map, mapCount)) return false;
    bool holds = false;
    ForEachPostcodeText(candidate, [&](const char *) { holds = true; });
    return holds;
}

bool InputHasWellFormedPostcode(const EngineInstance *instance) {
    if (instance == nullptr || instance->input.address.records == nullptr) return false;
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < tokens.count; ++t)
        if (tokens.records[t].lineMark == kElementsValidPostcode) return true;
    return false;
}

// Gives the smallest distance to a well-formed postcode of the input plus one, so that 0 is left
// to mean that nothing could be compared. A StandardED result of 0 therefore comes back as 1, and
// a result of 2 as 3.
uint32_t InputPostcodeDistance(const EngineInstance *instance, const char *text) {
    if (instance == nullptr || text == nullptr) return 0;
    const std::string held = PostcodeCompareForm(text, SIZE_MAX);
    const EngineTokenArray &tokens = instance->input.address;
    if (held.empty() || tokens.records == nullptr) return 0;
    uint32_t nearest = 0;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        if (token.lineMark != kElementsValidPostcode) continue;
        const std::string typed = PostcodeCompareForm(token.text, sizeof token.text);
        if (typed.empty()) continue;
        const uint32_t distance =
            StandardED(typed.data(), held.data(), static_cast<uint32_t>(typed.size()),
                       static_cast<uint32_t>(held.size())) + 1;
        // As no real distance is 0 after the addition, 0 can serve here as the mark that none was
        // found yet.
        if (nearest == 0 || distance < nearest) nearest = distance;
    }
    return nearest;
}

// Takes the nearest pair over the candidate's postcode texts and the input's well-formed ones. The
// answer 0 covers both an input that is not contradicted and texts that could not be compared, so
// PostcodeContradicted is needed to tell these apart.
uint32_t ContradictedPostcodeDistance(const EngineInstance *instance, const LLD *candidate, const MapEntry *map,
                                      uint32_t mapCount) {
    if (instance == nullptr || candidate == nullptr || !InputPostcodeUnmatched(instance, map, mapCount)) return 0;
    uint32_t nearest = 0;
    ForEachPostcodeText(candidate, [&](const char *text) {
        const uint32_t distance = InputPostcodeDistance(instance, text);
        if (distance != 0 && (nearest == 0 || distance < nearest)) nearest = distance;
    });
    return nearest;
}

}  // namespace kt::engine
