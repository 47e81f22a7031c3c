// Australian pre-processing of the tokens before the search request, the
// mid-processing test and the "care of" prefix scan (see
// vrc_country_aus_pre.h).
#include "verify/client/country/vrc_country_aus_pre.h"
#include "verify/client/vrc_codes.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_string.h"
#include "kt_tokeniser.h"
#include "verify/client/country/vrc_aus_locality_words.h"
#include "verify/client/country/vrc_country_careof.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {
namespace {

constexpr uint32_t kNone = 255;               // no token position
constexpr uint32_t kNoPostcode = 0xffff;
constexpr size_t kTextMax = KT_TOK_TEXT_SIZE - 1;  // 95 characters
constexpr uint64_t kAll = ~uint64_t{0};
constexpr uint64_t kObjPremise = 0x1, kObjStreet = 0x8, kObjPostcode = 0x10, kObjPOBox = 0x20, kObjPlace = 0x40;

struct StateCode {
    const char *code;
    size_t length;
};
constexpr StateCode kStates[] = {{"ACT", 3}, {"NSW", 3}, {"NT", 2}, {"QLD", 3},
                                 {"SA", 2},  {"TAS", 3}, {"VIC", 3}, {"WA", 2}};

unsigned char Folded(char c) { return gachAsciiCodePage[static_cast<unsigned char>(c)]; }
bool IsLetter(char c) { return c != '\0' && (gabyAsciiAttr[Folded(c)] & KT_ATTR_LETTER) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' '; }
bool InSet(const char *set, char c) { return c != '\0' && set != nullptr && std::strchr(set, c) != nullptr; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(const char *text, const char *prefix) {
    for (; *prefix != '\0'; ++prefix, ++text)
        if (Upper(*text) != Upper(*prefix)) return false;
    return true;
}

OLT Element(const char *specifier) {
    OLT element{};
    KTCDF_ParseSpecifier(specifier, &element.wObjectCode, &element.wLevel, &element.wTag);
    return element;
}

bool Same(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

bool Holds(const OLT *list, uint32_t count, const OLT &element) {
    for (uint32_t n = 0; n < count && n < KT_TOK_MAX_ELEMENTS; ++n)
        if (Same(list[n], element)) return true;
    return false;
}

bool HasObject(const OLT *list, uint32_t count, uint64_t objectBits) {
    for (uint32_t n = 0; n < count && n < KT_TOK_MAX_ELEMENTS; ++n)
        if (list[n].wObjectCode < 64 && ((uint64_t{1} << list[n].wObjectCode) & objectBits) != 0) return true;
    return false;
}

bool BatchHas(const Token &t, uint64_t bits) { return HasObject(t.atEngineElements, t.dwEngineCount, bits); }
bool UserHas(const Token &t, uint64_t bits) { return HasObject(t.atFixedElements, t.dwFixedCount, bits); }

// Takes the element out of a list, keeping its order, and recomputes the
// list's object pattern.
void RemoveElement(OLT *list, uint32_t &count, uint64_t &mask, const OLT &element) {
    uint32_t kept = 0;
    const uint32_t known = count < KT_TOK_MAX_ELEMENTS ? count : KT_TOK_MAX_ELEMENTS;
    for (uint32_t n = 0; n < known; ++n)
        if (!Same(list[n], element)) list[kept++] = list[n];
    if (kept == known) return;
    count = kept;
    mask = 0;
    for (uint32_t n = 0; n < kept; ++n)
        if (list[n].wObjectCode < 64) mask |= uint64_t{1} << list[n].wObjectCode;
}

// The "VIA" cut of one text (see PerformAusPreprocessing).
void CutVia(char *text) {
    const size_t length = strnlen(text, KT_TOK_TEXT_SIZE - 1);
    size_t run = 0, at = 0;
    for (; at < length; ++at) {
        run = IsLetter(text[at]) ? run + 1 : 0;
        if (run == 3) break;
    }
    if (run != 3) return;
    for (size_t b = at + 2; b < length; ++b) {
        if (!IsBlank(text[b]) || !StartsWithNoCase(text + b + 1, "VIA ")) continue;
        for (size_t l = b + 5; l < length; ++l)
            if (IsLetter(text[l])) {
                text[l] = '\0';
                return;
            }
    }
}

// Blanks collapsed to one and trimmed at both ends, in place.
void Collapse(char *text) {
    size_t out = 0;
    bool blank = true;
    for (size_t in = 0; text[in] != '\0' && in < KT_TOK_TEXT_SIZE; ++in) {
        if (IsBlank(text[in])) {
            if (!blank) text[out++] = ' ';
            blank = true;
        } else {
            text[out++] = text[in];
            blank = false;
        }
    }
    while (out > 0 && IsBlank(text[out - 1])) --out;
    text[out] = '\0';
}

void EraseAt(char *text, size_t at, size_t n) {
    const size_t length = std::strlen(text);
    if (at >= length) return;
    if (at + n > length) n = length - at;
    std::memmove(text + at, text + at + n, length - at - n + 1);
}

class AusPreprocessor {
public:
    AusPreprocessor(VRCInstance &instance, const char *flatUnitItems)
        : instance_(instance), search_(instance.tSearch), settings_(instance.tSettings),
          flatUnit_(flatUnitItems != nullptr ? flatUnitItems : "") {
        state_[0] = Element("L11");
        locality_[0] = Element("L21"), locality_[1] = Element("L22"), locality_[2] = Element("L23");
        place_[0] = locality_[0], place_[1] = locality_[1], place_[2] = locality_[2];
        place_[3] = Element("L11"), place_[4] = Element("L12");
        postcode_[0] = Element("C11"), postcode_[1] = Element("C12");
        lot_[0] = Element("P13");
        flat_[0] = Element("P11");
        number_[0] = Element("P42"), number_[1] = Element("P41");
        rest_[0] = Element("P31"), rest_[1] = Element("P41"), rest_[2] = Element("P42");
        street_ = Element("S11");
        l12_ = Element("L12");
        l21_ = locality_[0], l22_ = locality_[1];
    }

    StatusCode Run() {
        PopulateElementArray(&instance_, box_, KT_TOK_MAX_ELEMENTS, &boxCount_, kObjPremise | kObjStreet | kObjPOBox,
                             kAll, kAll);
        StatusCode status = KT_OK;
        // State position: the first token with a place element in its user list.
        for (uint32_t t = 0; t < Count(); ++t) {
            if (Tok(t).iConsumed != 0 || !UserHas(Tok(t), kObjPlace)) continue;
            if (t == 0) {
                if ((status = MoveToEnd(0)) != KT_OK) return status;
                t = Count() - 1;
            }
            statePos_ = t;
            break;
        }
        if ((status = StateSearch(statePos_ != kNone)) != KT_OK) return status;
        if (statePos_ == kNone && (status = PostcodeSearch()) != KT_OK) return status;
        if ((status = PlaceWrittenFirst()) != KT_OK) return status;
        if (settings_.bCertification != 0) ViaPass();
        if ((status = TokenPass()) != KT_OK) return status;
        if (settings_.dwCleaningAction != KT_VRC_CLEAN_CORRECT) status = SecondaryInfo();
        if (status == KT_OK) PlaceWordsPass();
        return status;
    }

private:
    uint32_t Count() const { return search_.dwTokenCount < KT_TOK_MAX_TOKENS ? search_.dwTokenCount : KT_TOK_MAX_TOKENS; }
    Token &Tok(uint32_t t) { return search_.ptTokens[t]; }

    template <typename Block>
    Block Request(uint32_t function) {
        Block block{};
        block.tHeader.qwSize = sizeof block;
        block.tHeader.dwVersion = kTokVersion;
        block.tHeader.dwFunction = function;
        block.tHeader.pvInstance = instance_.ptTokeniser;
        return block;
    }

    static ElementSet Set(OLT *elements, uint32_t count) { return ElementSet{1, count, elements}; }
    static ElementSet Nothing() { return ElementSet{1, 0, nullptr}; }

    StatusCode SetList(uint32_t t, uint32_t kind, ElementSet set) {
        auto block = Request<TokSetTokenRequest>(KT_TOK_SET_TOKEN);
        block.dwIndex = t;
        block.dwKind = kind;
        block.tSet = set;
        KTTOKAccess(&block.tHeader);
        return static_cast<StatusCode>(block.tHeader.iStatus);
    }

    // Splits token t at position p of its normalised text; *made 1 when the
    // tokeniser made the split.
    StatusCode Split(uint32_t t, size_t p, uint32_t kind, ElementSet first, ElementSet second, bool *made) {
        auto block = Request<TokSplitTokenRequest>(KT_TOK_SPLIT_TOKEN);
        block.dwIndex = t;
        block.dwPosition = static_cast<uint32_t>(p);
        block.dwKind = kind;
        block.tFirst = first;
        block.tSecond = second;
        KTTOKAccess(&block.tHeader);
        *made = false;
        if (block.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(block.tHeader.iStatus);
        if (block.dwDone != 0) search_.dwTokenCount = block.dwTokenCount;
        *made = block.dwDone != 0;
        lastSplitMade_ = *made;
        return KT_OK;
    }

    StatusCode MoveToEnd(uint32_t t) {
        auto block = Request<TokMoveTokenRequest>(KT_TOK_MOVE_TOKEN_TO_END);
        block.dwIndex = t;
        KTTOKAccess(&block.tHeader);
        return static_cast<StatusCode>(block.tHeader.iStatus);
    }

    // ---- State ----------------------------------------------------------------

    StatusCode StateSearch(bool backwards) {
        bool found = false;
        StatusCode status = KT_OK;
        if (search_.dwHasRestrictions != 0) {
            status = StateVisit(backwards, false, &found);
            if (status != KT_OK || found) return status;
        }
        return StateVisit(backwards, true, &found);
    }

    StatusCode StateVisit(bool backwards, bool batchMode, bool *found) {
        const uint32_t count = Count();
        for (uint32_t k = 0; k < count && !*found; ++k) {
            const uint32_t t = backwards ? count - 1 - k : k;
            if (t >= Count()) continue;
            const Token &token = Tok(t);
            if (token.iConsumed != 0) continue;
            const bool takes = batchMode ? (BatchHas(token, kObjPlace) || MayBePlace(t, count))
                                         : (Holds(token.atFixedElements, token.dwFixedCount, state_[0]) ||
                                            Holds(token.atFixedElements, token.dwFixedCount, l12_));
            if (!takes) continue;
            const StatusCode status = StateCheck(t, batchMode, backwards, found);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    // A batch line that nothing has labelled yet (no batch and no user
    // elements: the search gives it its elements after this pass) may hold
    // the locality and state, unless it is the first of several lines, the
    // premise and street. Without this a batch host's "ST KILDA VIC 3182"
    // would keep its state inside the locality and find nothing.
    bool MayBePlace(uint32_t t, uint32_t count) {
        const Token &token = Tok(t);
        return token.dwEngineCount == 0 && token.dwFixedCount == 0 && (t != 0 || count == 1);
    }

    static bool HasDigit(const char *text) {
        for (size_t n = 0; n < kTextMax && text[n] != '\0'; ++n)
            if (text[n] >= '0' && text[n] <= '9') return true;
        return false;
    }

    // The state code at the start of the text, followed by the end or a blank.
    static const StateCode *CodeAt(const char *text) {
        for (const StateCode &s : kStates)
            if (StartsWithNoCase(text, s.code) && (text[s.length] == '\0' || IsBlank(text[s.length]))) return &s;
        return nullptr;
    }

    // Token 0 goes to the end first: the state belongs behind the rest.
    StatusCode MoveFirstToEnd(uint32_t &t, bool backwards) {
        if (t != 0) return KT_OK;
        const StatusCode status = MoveToEnd(0);
        if (status != KT_OK) return status;
        t = Count() - 1;
        if (backwards && statePos_ != kNone && statePos_ != 0) --statePos_;
        return KT_OK;
    }

    StatusCode SplitAfterCode(uint32_t t, size_t length, bool batchMode, bool userSecond) {
        bool made = false;
        StatusCode status;
        if (batchMode) {
            status = Split(t, length, KT_TOK_KIND_ENGINE, Set(state_, 1), Set(locality_, 3), &made);
            if (status == KT_OK && made && t + 1 < Count())
                AddEngineBitmaskToToken(&instance_, &Tok(t + 1), kObjPostcode, kAll, kAll);
        } else if (userSecond) {
            status = Split(t, length, KT_TOK_KIND_ENGINE, Set(state_, 1), Nothing(), &made);
            if (status == KT_OK && made) status = SetList(t + 1, KT_TOK_KIND_FIXED, Set(state_, 1));
        } else {
            status = Split(t, length, KT_TOK_KIND_FIXED, Set(state_, 1), Set(state_, 1), &made);
        }
        return status;
    }

    StatusCode StateCheck(uint32_t t, bool batchMode, bool backwards, bool *found) {
        const char *text = Tok(t).sNormalised;
        StatusCode status = KT_OK;
        if (const StateCode *code = CodeAt(text)) {
            *found = true;
            if ((status = MoveFirstToEnd(t, backwards)) != KT_OK) return status;
            if ((status = SplitAfterCode(t, code->length, batchMode, false)) != KT_OK) return status;
            if (!backwards || statePos_ == t) {
                statePos_ = t;
                const bool last = t + 1 == Count();
                shift_ = (t >= 3 && last) ? 2 : (t >= 2 ? 1 : shift_);
            }
            return KT_OK;
        }
        const size_t length = strnlen(text, kTextMax);
        for (size_t b = 0; b < length; ++b) {
            if (!IsBlank(text[b])) continue;
            const StateCode *code = CodeAt(text + b + 1);
            if (code == nullptr) continue;
            *found = true;
            if ((status = MoveFirstToEnd(t, backwards)) != KT_OK) return status;
            bool made = false;
            if (batchMode && DigitBefore(text, b)) {
                status = SplitMixedLine(t, b, Set(state_, 1), &made);
            } else if (batchMode) {
                status = Split(t, b, KT_TOK_KIND_ENGINE, Set(locality_, 3), Set(state_, 1), &made);
                if (status == KT_OK) AddEngineBitmaskToToken(&instance_, &Tok(t), kObjPostcode, kAll, kAll);
            } else {
                status = Split(t, b, KT_TOK_KIND_FIXED, Set(state_, 1), Nothing(), &made);
            }
            // A mixed line may have become two tokens: the state follows them.
            const bool mixed = made && mixedLine_ != kNone && mixedLine_ >= t;
            const uint32_t next = mixed ? mixedLine_ + 1 : t + 1;
            if (status == KT_OK && made) status = SplitAfterCode(next, code->length, batchMode, !batchMode);
            if (status == KT_OK && (!backwards || mixed)) statePos_ = mixed ? next : t;
            return status;
        }
        return KT_OK;
    }

    // Whether a digit stands in the text before position end.
    static bool DigitBefore(const char *text, size_t end) {
        for (size_t n = 0; n < end && text[n] != '\0'; ++n)
            if (IsDigit(text[n])) return true;
        return false;
    }

    // A batch line whose text before its state or postcode holds a number
    // is no place line: it is the premise and street run together with the
    // locality ("UNIT 3 12 SMITH STREET ST KILDA VIC 3182", one line without
    // commas). Its first part keeps the premise, street and PO box elements
    // beside the place elements, and the state position goes behind it (the
    // shift of one keeps the place elements through the token pass), so
    // that its unit and number forms are split as those of a premise line
    // are and the search still finds the locality in it.
    StatusCode SplitMixedLine(uint32_t t, size_t at, ElementSet second, bool *made) {
        StatusCode status = Split(t, at, KT_TOK_KIND_ENGINE, Set(box_, boxCount_), second, made);
        if (status != KT_OK || !*made) return status;
        AddEngineBitmaskToToken(&instance_, &Tok(t), kObjPlace, kAll, kAll);
        mixedLine_ = t;
        shift_ = 1;
        size_t end = 0;
        if ((status = StreetTypeEnd(Tok(t).sNormalised, &end)) != KT_OK) return status;
        if (end == 0) end = BoxNumberEnd(Tok(t).sNormalised);
        // Without a street type or PO box ending the street, the words after
        // the number still hold the street.
        const bool placeRest = end != 0;
        if (end == 0) end = NumberEnd(Tok(t).sNormalised);
        if (end == 0) return KT_OK;
        // The street ends at its type, a PO box at its number: the words
        // after it are the locality.
        bool apart = false;
        if ((status = Split(t, end, KT_TOK_KIND_ENGINE, Set(box_, boxCount_), Set(box_, boxCount_), &apart)) !=
                KT_OK ||
            !apart)
            return status;
        AddEngineBitmaskToToken(&instance_, &Tok(t + 1), kObjPlace, kAll, kAll);
        if (placeRest) StandardLocalityWords(Tok(t + 1).sNormalised);
        mixedLine_ = t + 1;
        return KT_OK;
    }

    // Where a PO box of a line that runs the box and the locality together
    // ends: after the number that follows one of the country's PO box names
    // at the start of the line, when more words follow ("PO BOX 969
    // CANBERRA" ends after 969). 0 when the line does not begin so.
    size_t BoxNumberEnd(const char *text) const {
        CountryData *country = instance_.ptCountryData;
        if (country == nullptr) return 0;
        const uint32_t names = KTCDF_GetPOBoxCount(country);
        const size_t length = strnlen(text, kTextMax);
        for (uint32_t n = 0; n < names; ++n) {
            char name[KT_TOK_TEXT_SIZE] = {};
            int alias = 0;
            if (KTCDF_GetPOBoxInfo(country, n, name, sizeof name, &alias) != KT_OK) continue;
            const size_t named = strnlen(name, sizeof name - 1);
            if (named == 0 || named >= length || !StartsWithNoCase(text, name) || !IsBlank(text[named])) continue;
            size_t at = named;
            while (at < length && IsBlank(text[at])) ++at;
            if (at >= length || !IsDigit(text[at])) continue;
            while (at < length && !IsBlank(text[at])) ++at;
            size_t next = at;
            while (next < length && IsBlank(text[next])) ++next;
            if (next < length) return at;
        }
        return 0;
    }

    // Where the premise of a line that runs premise, street and locality
    // together ends when no street type ends the street (its type written
    // ST before a locality word, "1 VICTORIA ST RICHMOND"): after the word
    // holding the line's last number, when more words follow. The number
    // then stands alone: the search may take the rest of the line for a
    // place (VICTORIA is a state's name), and the text of a line taken for a
    // place never names a premise. 0 when the line holds no such number.
    static size_t NumberEnd(const char *text) {
        const size_t length = strnlen(text, kTextMax);
        size_t at = length;
        for (size_t i = length; i-- > 0;)
            if (IsDigit(text[i])) {
                at = i;
                break;
            }
        if (at == length) return 0;
        while (at < length && !IsBlank(text[at])) ++at;
        size_t next = at;
        while (next < length && IsBlank(text[next])) ++next;
        return next < length ? at : 0;
    }

    // Where the street of a line that runs premise, street and locality
    // together ends: after the first street type word (PreStreetDesc)
    // that follows the last number and the street name's first word and is
    // followed by another word ("12 SMITH STREET ST KILDA" ends after
    // STREET, "36 ST GEORGES ROAD NEWCASTLE" after ROAD), ST excepted.
    // *end 0 when there is none.
    StatusCode StreetTypeEnd(const char *text, size_t *end) const {
        *end = 0;
        const ResourceLists *lists = settings_.ptResourceLists;
        const size_t length = strnlen(text, kTextMax);
        if (lists == nullptr || length == 0) return KT_OK;
        size_t number = length;
        for (size_t i = length; i-- > 0;)
            if (IsDigit(text[i])) {
                number = i;
                break;
            }
        if (number == length) return KT_OK;
        size_t at = number;
        while (at < length && !IsBlank(text[at])) ++at;  // the number
        for (int word = 0; at < length; ++word) {
            while (at < length && IsBlank(text[at])) ++at;
            const size_t start = at;
            while (at < length && !IsBlank(text[at])) ++at;
            if (word == 0 || at >= length) continue;  // the name's first word, or the last word
            int found = 0;
            size_t matched = 0;
            const StatusCode status = ScanResourceList(lists->hPreStreetDesc, lists->qwPreStreetDescCount,
                                                       text + start, &found, nullptr, &matched);
            if (status != KT_OK) return status;
            // ST before another word may be SAINT of the locality (7 BARKLY
            // ST KILDA): no end there, unless another ST follows, which is
            // then the SAINT (25 VICTORIA ST ST LUCIA).
            size_t next = at;
            while (next < length && IsBlank(text[next])) ++next;
            size_t nextEnd = next;
            while (nextEnd < length && !IsBlank(text[nextEnd])) ++nextEnd;
            const bool stFollows = nextEnd - next == 2 && StartsWithNoCase(text + next, "ST");
            const bool saint = at - start == 2 && StartsWithNoCase(text + start, "ST") && !stFollows;
            if (found != 0 && start + matched == at && !saint) {
                *end = at;
                return KT_OK;
            }
        }
        return KT_OK;
    }

    // ---- Postcode ---------------------------------------------------------------

    StatusCode PostcodeSearch() {
        for (uint32_t t = 0; t < Count(); ++t) {
            if (Tok(t).iConsumed != 0 || !UserHas(Tok(t), kObjPostcode)) continue;
            StatusCode status = KT_OK;
            if (t == 0) {
                if ((status = MoveToEnd(0)) != KT_OK) return status;
                t = Count() - 1;
            }
            return PostcodeCheck(t, false);
        }
        // A single line may be the whole address typed without commas
        // ("12 SMITH STREET ST KILDA 3182"): it may end in the postcode.
        if (Count() == 1 && Tok(0).iConsumed == 0 && Tok(0).dwFixedCount == 0 && Tok(0).dwEngineCount == 0)
            return PostcodeCheck(0, true);
        if (Count() < 2) return KT_OK;
        uint32_t t = Count() - 1;
        while (t > 0 && (Tok(t).iConsumed != 0 || Tok(t).dwFixedCount != 0)) --t;
        // The last line, labelled or not yet (a batch line the search labels
        // later), may end in the postcode.
        if (Tok(t).iConsumed == 0) return PostcodeCheck(t, true);
        return KT_OK;
    }

    // A batch host's locality line typed before the premise and street
    // lines ("WEST HOBART, 10 WAKEFIELD STREET, 7000"): the postcode check
    // took the line before the postcode for the locality, which left the
    // street line unlabelled and the locality first, where the search reads
    // the premise and street. When the first line holds no number and every
    // line from the second up to a postcode line of its own holds one, the
    // first line goes to the end, behind the postcode, as a place line
    // written last would stand, and the state position stays at the
    // postcode, so that the token pass labels the lines before it as the
    // premise and street part.
    StatusCode PlaceWrittenFirst() {
        if (postcodeMark_ == kNoPostcode || postcodeMark_ < 2 || postcodeMark_ >= Count()) return KT_OK;
        if (statePos_ + 1 != postcodeMark_ || mixedLine_ != kNone) return KT_OK;
        const auto unlabelled = [](const Token &t) {
            return t.iConsumed == 0 && t.dwEngineCount == 0 && t.dwFixedCount == 0;
        };
        if (!unlabelled(Tok(0)) || HasDigit(Tok(0).sNormalised)) return KT_OK;
        for (uint32_t t = 1; t < postcodeMark_; ++t)
            if (!unlabelled(Tok(t)) || !HasDigit(Tok(t).sNormalised)) return KT_OK;
        const StatusCode status = MoveToEnd(0);
        if (status != KT_OK) return status;
        --postcodeMark_;
        statePos_ = postcodeMark_;
        shift_ = 0;
        return KT_OK;
    }

    // Writes the value with four digits over the last four characters when
    // the text stays within 95 characters.
    static void FourDigits(char *text, size_t at, long value) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%04ld", value);
        if (at + std::strlen(digits) <= kTextMax) KTStrCpyMax(text + at, digits, KT_TOK_TEXT_SIZE - at);
    }

    void LowerStatePosition() {
        if (statePos_ != kNone && statePos_ > 1) {
            --statePos_;
            if (statePos_ > 1) shift_ = 1;
        }
    }

    StatusCode PostcodeCheck(uint32_t t, bool batchMode) {
        auto results = Request<TokParseResultsRequest>(KT_TOK_PARSE_RESULTS);
        uint32_t before[KT_TOK_MAX_TOKENS] = {}, after[KT_TOK_MAX_TOKENS] = {};
        results.pdwSplitBeforeTokens = before;
        results.pdwSplitAfterTokens = after;
        KTTOKAccess(&results.tHeader);
        if (results.tHeader.iStatus != KT_OK) return static_cast<StatusCode>(results.tHeader.iStatus);
        bool held = false;
        for (uint32_t k = 0; k < results.dwSplitBeforeCount && k < KT_TOK_MAX_TOKENS; ++k) held |= before[k] == t;
        for (uint32_t k = 0; k < results.dwSplitAfterCount && k < KT_TOK_MAX_TOKENS; ++k) held |= after[k] == t;

        char *text = Tok(t).sNormalised;
        const size_t length = strnlen(text, kTextMax);
        const size_t at = length > 4 ? length - 4 : 0;
        const bool whole = at == 0;
        if (!whole && !IsBlank(text[at - 1])) return KT_OK;
        for (size_t k = at; k < length; ++k)
            if (!IsDigit(text[k])) return KT_OK;
        const long value = static_cast<long>(KTStrVal(text + at, nullptr));
        if (value < 100 || value > 9999) return KT_OK;
        postcodeMark_ = t;
        statePos_ = t;
        const uint32_t kind = batchMode ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED;
        StatusCode status = KT_OK;
        if (held) {
            if (batchMode && t > 0) status = SetList(t - 1, KT_TOK_KIND_ENGINE, Set(postcode_, 2));
            if (status == KT_OK) LowerStatePosition();
            return status;
        }
        FourDigits(text, at, value);
        if (whole) {
            if ((status = SetList(t, kind, Set(postcode_, 2))) == KT_OK) LowerStatePosition();
            return status;
        }
        bool made = false;
        if (batchMode && DigitBefore(text, at - 1)) {
            status = SplitMixedLine(t, at - 1, Set(postcode_, 2), &made);
            if (status == KT_OK && made) {
                postcodeMark_ = mixedLine_ + 1;
                statePos_ = mixedLine_ + 1;
            }
            return status;
        }
        if (batchMode) {
            status = Split(t, at - 1, KT_TOK_KIND_ENGINE, Set(place_, 5), Set(postcode_, 2), &made);
        } else {
            status = Split(t, at - 1, KT_TOK_KIND_FIXED, Set(postcode_, 2), Nothing(), &made);
            if (status == KT_OK && made) status = SetEngineKeepingUser(t + 1, Set(postcode_, 2));
        }
        if (status == KT_OK && made) {
            if (statePos_ > 1) shift_ = 1;
            postcodeMark_ = t + 1;
        }
        return status;
    }

    // The batch list of token t becomes the set; the user list stays.
    StatusCode SetEngineKeepingUser(uint32_t t, ElementSet set) {
        Token &token = Tok(t);
        uint32_t count = token.dwFixedCount;
        OLT user[KT_TOK_MAX_ELEMENTS];
        std::memcpy(user, token.atFixedElements, sizeof user);
        const uint64_t mask = token.qwFixedMask;
        const StatusCode status = SetList(t, KT_TOK_KIND_ENGINE, set);
        std::memcpy(token.atFixedElements, user, sizeof user);
        token.dwFixedCount = count;
        token.qwFixedMask = mask;
        return status;
    }

    // ---- "VIA" -----------------------------------------------------------------

    void ViaPass() {
        for (uint32_t t = 0; t < Count(); ++t) {
            Token &token = Tok(t);
            if (token.iConsumed != 0) continue;
            uint32_t from = statePos_;
            if (from != kNone && shift_ != 0 && from != 0) --from;
            const bool user = Holds(token.atFixedElements, token.dwFixedCount, l21_) ||
                              Holds(token.atFixedElements, token.dwFixedCount, l22_);
            const bool batch = (Holds(token.atEngineElements, token.dwEngineCount, l21_) ||
                                Holds(token.atEngineElements, token.dwEngineCount, l22_)) &&
                               statePos_ != kNone && t >= from;
            if (!user && !batch) continue;
            char before[KT_TOK_TEXT_SIZE];
            std::memcpy(before, token.sNormalised, sizeof before);
            CutVia(token.sNormalised);
            if (std::strcmp(before, token.sNormalised) != 0) return;
        }
    }

    // ---- Token pass --------------------------------------------------------------

    // A token that a split of this pass made keeps the lists the split gave it.
    // With no state found the state position is 255, so every token with a
    // batch list stands before it and takes part.
    StatusCode TokenPass() {
        lastSplitMade_ = false;
        for (uint32_t t = 0; t < Count(); ++t) {
            Token &token = Tok(t);
            // A batch line nothing has labelled yet stands for every element:
            // before a known state (or postcode), and holding a number, it is
            // the premise, street or PO box part, and is labelled so here, so
            // that its units, lots and number forms are split as a labelled
            // line's are. A line without a number (a locality written first)
            // is left for the search to label.
            const bool unlabelled = statePos_ != kNone && token.iConsumed == 0 && token.dwEngineCount == 0 &&
                                    token.dwFixedCount == 0 && HasDigit(token.sNormalised);
            const bool listed = token.dwEngineCount != 0 || unlabelled;
            const bool takes = (token.iConsumed == 0 && UserHas(token, kObjPremise | kObjStreet)) ||
                               (listed && t < statePos_);
            if (!takes) continue;
            const bool afterSplit = lastSplitMade_ && !unlabelled;
            lastSplitMade_ = false;
            StatusCode status = KT_OK;
            if (statePos_ != kNone && listed) {
                if (!afterSplit && (status = SetList(t, KT_TOK_KIND_ENGINE, Set(box_, boxCount_))) != KT_OK)
                    return status;
                if (shift_ != 0 && statePos_ >= shift_ && t >= statePos_ - shift_) {
                    AddEngineBitmaskToToken(&instance_, &token, kObjPlace, kAll, kAll);
                    if (postcodeMark_ == kNoPostcode)
                        AddEngineBitmaskToToken(&instance_, &token, kObjPostcode, kAll, kAll);
                }
            }
            Collapse(token.sNormalised);
            Collapse(token.sText);
            const bool premise = BatchHas(token, kObjPremise) || UserHas(token, kObjPremise);
            if (premise && (status = SeparatorPass(token)) != KT_OK) return status;
            const bool lotRule = (BatchHas(token, kObjPremise) ||
                                  (UserHas(token, kObjPremise) &&
                                   Holds(token.atFixedElements, token.dwFixedCount, lot_[0]))) &&
                                 StartsWithNoCase(token.sNormalised, "LOT ");
            if (lotRule) {
                status = LotRule(t);
            } else if (premise) {
                status = NumberPass(t);
            }
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }

    StatusCode LotRule(uint32_t t) {
        Token &token = Tok(t);
        const char *text = token.sNormalised;
        size_t at = 4;
        while (IsBlank(text[at])) ++at;
        while (text[at] != '\0' && !IsBlank(text[at])) ++at;
        bool made = false;
        StatusCode status;
        if (token.dwFixedCount == 0)
            status = Split(t, at, KT_TOK_KIND_ENGINE, Set(lot_, 1), Set(box_, boxCount_), &made);
        else
            status = Split(t, at, KT_TOK_KIND_FIXED, Set(lot_, 1), Set(lot_, 1), &made);
        if (status != KT_OK) return status;
        // The first part's lot list is a batch list.
        if (made && token.dwFixedCount != 0) {
            status = SetEngineKeepingUser(t, Set(lot_, 1));
            if (status != KT_OK) return status;
        }
        lotToken_ = t;
        if (made && statePos_ != kNone) ++statePos_;
        return KT_OK;
    }

    bool IsItem(char c) const { return InSet(settings_.sRangeItems, c) || InSet(flatUnit_, c); }

    StatusCode SeparatorPass(Token &token) {
        char *s = token.sNormalised;
        for (size_t i = 0; s[i] != '\0' && i < kTextMax; ++i) {
            const char c = s[i];
            if (IsItem(c)) {
                const bool afterWord = i > 0 && IsLetter(s[i - 1]) && !(i > 1 && IsDigit(s[i - 2]));
                if (!afterWord) {
                    size_t e = i + 1;
                    while (IsBlank(s[e])) ++e;
                    if (e > i + 1 && IsDigit(s[e])) EraseAt(s, i + 1, e - i - 1);
                }
                size_t b = i;
                while (b > 0 && IsBlank(s[b - 1])) --b;
                if (b < i && b > 0 &&
                    (IsDigit(s[b - 1]) || (IsLetter(s[b - 1]) && b > 1 && IsDigit(s[b - 2])))) {
                    EraseAt(s, b, i - b);
                    i = b;
                }
                continue;
            }
            if (i >= 2 && IsLetter(c) && IsBlank(s[i - 1]) && IsDigit(s[i - 2]) &&
                (s[i + 1] == '\0' || (IsBlank(s[i + 1]) && IsLetter(s[i + 2]) && IsLetter(s[i + 3])))) {
                size_t n = i - 2;
                while (n > 0 && IsDigit(s[n - 1])) --n;
                const bool placed = n == 0 || IsItem(s[n - 1]) ||
                                    (IsBlank(s[n - 1]) && n > 1 &&
                                     (IsDigit(s[n - 2]) || (IsLetter(s[n - 2]) && n > 2 && IsDigit(s[n - 3]))));
                if (!placed || s[i + 1] == '\0') continue;
                const ResourceLists *lists = settings_.ptResourceLists;
                int found = 0;
                if (lists != nullptr) {
                    const StatusCode status =
                        ScanResourceList(lists->hPreStreetDesc, lists->qwPreStreetDescCount, s + i + 2, &found,
                                         nullptr, nullptr);
                    if (status != KT_OK) return status;
                }
                if (found == 0) {
                    EraseAt(s, i - 1, 1);
                    --i;
                }
            }
        }
        return KT_OK;
    }

    // Start of the number that ends just before position end (one letter
    // suffix skipped).
    static size_t NumberStart(const char *s, size_t end) {
        size_t n = end;
        if (n > 0 && IsLetter(s[n - 1]) && n > 1 && IsDigit(s[n - 2])) --n;
        while (n > 0 && IsDigit(s[n - 1])) --n;
        return n;
    }

    StatusCode NumberPass(uint32_t t) {
        Token *token = &Tok(t);
        char *s = token->sNormalised;
        bool digitSeen = false;
        const size_t length = strnlen(s, kTextMax);
        for (size_t i = 0; i < length; ++i) {
            const char c = s[i];
            const bool digitBefore = i > 0 && (IsDigit(s[i - 1]) || (IsLetter(s[i - 1]) && i > 1 && IsDigit(s[i - 2])));
            if (IsDigit(c) && !digitSeen) {
                digitSeen = true;
                if (i == 0 && t != 0) ForgetBefore(t);
                continue;
            }
            if (InSet(flatUnit_, c) && (digitBefore || IsDigit(s[i + 1])) &&
                !(i > 0 && Upper(s[i - 1]) == 'C' && s[i + 1] == '0' && (s[i + 2] == '\0' || IsBlank(s[i + 2]))))
                return FlatSplit(t, i);
            if (IsBlank(c) && digitSeen && digitBefore && IsDigit(s[i + 1])) return BlankSplit(t, i);
        }
        if (digitSeen && length > 0) {
            size_t n = NumberStart(s, length);
            if (n < length && IsDigit(s[n]) && (n == 0 || IsBlank(s[n - 1]))) lastNumber_ = t;
        }
        return KT_OK;
    }

    void ForgetBefore(uint32_t t) {
        if (lotToken_ != kNone && lotToken_ < Count()) {
            Tok(lotToken_).iConsumed = 1;
            Tok(lotToken_).dwSetAside2 = 1;
            lotToken_ = kNone;
        }
        if (lastNumber_ != t - 1) return;
        Token &prev = Tok(t - 1);
        if (prev.dwEngineCount != 0) {
            RemoveElement(prev.atEngineElements, prev.dwEngineCount, prev.qwEngineMask, flat_[0]);
        } else if (prev.dwFixedCount > 1 && Holds(Tok(t).atFixedElements, Tok(t).dwFixedCount, flat_[0])) {
            RemoveElement(prev.atFixedElements, prev.dwFixedCount, prev.qwFixedMask, flat_[0]);
        }
    }

    StatusCode FlatSplit(uint32_t t, size_t i) {
        Token &token = Tok(t);
        const char saved = token.sNormalised[i];
        token.sNormalised[i] = ' ';
        if (settings_.dwCleaningAction != KT_VRC_CLEAN_CORRECT)
            KTStrCpyMax(token.sText, token.sNormalised, sizeof token.sText);
        bool made = false;
        StatusCode status;
        if (token.dwEngineCount == 0) {
            status = Split(t, i, KT_TOK_KIND_FIXED, Set(flat_, 1), Set(number_, 2), &made);
        } else {
            status = Split(t, i, KT_TOK_KIND_ENGINE, Set(settings_.ptPremiseElems, settings_.dwPremiseElemCount),
                           Set(box_, boxCount_), &made);
            if (status == KT_OK && made) {
                Token &first = Tok(t), &second = Tok(t + 1);
                RemoveElement(first.atEngineElements, first.dwEngineCount, first.qwEngineMask, flat_[0]);
                RemoveElement(second.atEngineElements, second.dwEngineCount, second.qwEngineMask, number_[0]);
                RemoveElement(second.atEngineElements, second.dwEngineCount, second.qwEngineMask, number_[1]);
            }
        }
        if (status != KT_OK || !made || statePos_ == kNone) return status;
        ++statePos_;
        if (settings_.dwCleaningAction == KT_VRC_CLEAN_CORRECT) {
            // The separator stays in the text as typed, unless that passes 95
            // characters; a split that kept it there needs nothing added.
            char *text = Tok(t).sText;
            const size_t length = strnlen(text, kTextMax);
            if (length < kTextMax && (length == 0 || text[length - 1] != saved)) {
                text[length] = saved;
                text[length + 1] = '\0';
            }
        }
        return KT_OK;
    }

    StatusCode BlankSplit(uint32_t t, size_t i) {
        Token &token = Tok(t);
        const char *s = token.sNormalised;
        const size_t n = NumberStart(s, i);
        size_t at = i;
        if (n == 0 || !IsBlank(s[n - 1])) {
            int32_t a = 0, b = 0, w = 0;
            char x = 0, y = 0;
            if (IsRangeForm(settings_.sRangeItems, s + i + 1, &a, &x, &b, &y, &w) == 0) return KT_OK;
        } else if (n >= 2 && IsDigit(s[n - 2])) {
            at = n - 1;
        } else if (!(n >= 2 && IsLetter(s[n - 2]))) {
            return KT_OK;
        }
        bool made = false;
        StatusCode status;
        const bool last = t + 1 == Count();
        if (token.dwEngineCount == 0) {
            status = Split(t, at, KT_TOK_KIND_FIXED, token.dwFixedCount > 1 ? Set(flat_, 1) : Nothing(), Nothing(),
                           &made);
        } else {
            status = Split(t, at, KT_TOK_KIND_ENGINE, Set(settings_.ptPremiseElems, settings_.dwPremiseElemCount),
                           last ? Nothing() : Set(box_, boxCount_), &made);
            if (status == KT_OK && made) {
                Token &first = Tok(t);
                RemoveElement(first.atEngineElements, first.dwEngineCount, first.qwEngineMask, flat_[0]);
                if (last) Tok(t + 1).qwEngineMask = KT_TOK_ANY_ELEMENT;
            }
        }
        if (status == KT_OK && made && statePos_ != kNone) ++statePos_;
        return status;
    }

    // ---- Locality words ------------------------------------------------------------

    // A locality line (no number, no premise or street element) gets the
    // locality words in the forms the data holds (SAINT KILDA is ST KILDA,
    // MT PLEASANT is MOUNT PLEASANT, FITZROY NTH is FITZROY NORTH), so that
    // the locality is found as typed and compared exactly.
    void PlaceWordsPass() {
        for (uint32_t t = 0; t < Count(); ++t) {
            Token &token = Tok(t);
            if (token.iConsumed != 0 || HasDigit(token.sNormalised)) continue;
            if (BatchHas(token, kObjPremise | kObjStreet | kObjPOBox) || UserHas(token, kObjPremise | kObjStreet | kObjPOBox))
                continue;
            StandardLocalityWords(token.sNormalised);
        }
    }

    // Each blank-separated word of the locality forms table written in the
    // data's form, in place; the text stays within 95 characters (a word
    // that would pass them is left as typed).
    static void StandardLocalityWords(char *text) {
        char out[KT_TOK_TEXT_SIZE] = {};
        size_t used = 0;
        const size_t length = strnlen(text, kTextMax);
        for (size_t at = 0; at < length;) {
            size_t end = at;
            while (end < length && !IsBlank(text[end])) ++end;
            const char *word = text + at;
            size_t size = end - at;
            for (const AusLocalityWordForms &form : kAusLocalityWordForms) {
                // The form the data does not write, typed, becomes the one it does.
                const std::string_view typed = form.dataShort ? form.full : form.shortForm;
                const std::string_view data = form.dataShort ? form.shortForm : form.full;
                if (typed.size() == size && StartsWithNoCase(word, typed.data())) {
                    word = data.data();
                    size = data.size();
                    break;
                }
            }
            if (used + size + (end < length ? 1 : 0) > kTextMax) return;
            std::memcpy(out + used, word, size);
            used += size;
            for (; end < length && IsBlank(text[end]); ++end)
                if (used < kTextMax) out[used++] = ' ';
            at = end;
        }
        out[used] = '\0';
        std::memcpy(text, out, used + 1);
    }

    // ---- Secondary information -----------------------------------------------------

    StatusCode SecondaryInfo() {
        const SecInfoResources *resources = settings_.ptSecInfoResources;
        if (resources == nullptr) return KT_OK;
        for (uint32_t k = Count(); k-- > 0;) {
            Token &token = Tok(k);
            const bool takes = (token.iConsumed == 0 && UserHas(token, kObjPremise)) ||
                               (token.dwEngineCount != 0 && k < statePos_);
            if (!takes) continue;
            SecInfoLine line{};
            SecInfoGroup groups[KT_SECINFO_LINE_ITEMS] = {};
            uint32_t groupCount = 0;
            size_t after = 0;
            StatusCode status = ScanCareOfPrefix(instance_, token.sNormalised, resources->bFormatSecondaryInfo != 0,
                                                 &line, &after);
            if (status != KT_OK) return status;
            status = ClassifyItems(resources->tLists.hFullList, resources->tLists.hCompleteList, settings_.sRangeItems,
                                   "", settings_.sInputElementSeperators, &line, token.sNormalised,
                                   static_cast<uint32_t>(after));
            if (status != KT_OK) return status;
            GroupLineItems(KT_SECINFO_MODE_ONE_LINE, groups, &groupCount, 1, 0, line.atItems, line.byItemCount);
            if (groupCount == 0) continue;
            bool tried = false;
            if ((status = SubPremiseSplit(k, groups, groupCount, &tried)) != KT_OK) return status;
            if (tried) return KT_OK;
        }
        return KT_OK;
    }

    StatusCode SubPremiseSplit(uint32_t t, const SecInfoGroup *groups, uint32_t count, bool *tried) {
        for (uint32_t g = count; g-- > 0;) {
            const SecInfoGroup &group = groups[g];
            if (group.byKind != KT_SECINFO_GROUP_FLAT && group.byKind != KT_SECINFO_GROUP_LEVEL) continue;
            const char *s = Tok(t).sNormalised;
            if (g + 1 < count && group.byEnd < kTextMax && InSet(settings_.sRangeItems, s[group.byEnd])) continue;
            bool blocked = false;
            for (uint32_t p = g; p-- > 0;) {
                if (groups[p].byLine != group.byLine || groups[p].byKind == KT_SECINFO_GROUP_NUMBER) {
                    blocked = groups[p].byLine >= group.byLine;
                    break;
                }
            }
            if (blocked) continue;
            bool restText = true;
            for (uint32_t a = g + 1; a < count; ++a) restText &= groups[a].byKind == KT_SECINFO_GROUP_TEXT;
            if (!restText) continue;
            *tried = true;
            return TrySubPremise(t, group.byEnd);
        }
        return KT_OK;
    }

    StatusCode TrySubPremise(uint32_t t, size_t end) {
        Token &token = Tok(t);
        if (end < kTextMax && token.sNormalised[end] != '\0') token.sNormalised[end] = ' ';
        if (token.dwEngineCount == 0 && token.dwFixedCount <= 1) return KT_OK;
        bool made = false;
        StatusCode status;
        if (token.dwEngineCount == 0) {
            status = Split(t, end, KT_TOK_KIND_FIXED, Set(flat_, 1), Set(rest_, 3), &made);
        } else {
            status = Split(t, end, KT_TOK_KIND_ENGINE, Set(flat_, 1), Set(rest_, 3), &made);
            if (status == KT_OK)
                RemoveElement(Tok(t).atEngineElements, Tok(t).dwEngineCount, Tok(t).qwEngineMask, street_);
        }
        if (status == KT_OK && made && statePos_ != kNone) ++statePos_;
        return status;
    }

    VRCInstance &instance_;
    VrcSearchState &search_;
    const VerifySettings &settings_;
    const char *flatUnit_;
    OLT box_[KT_TOK_MAX_ELEMENTS] = {};
    uint32_t boxCount_ = 0;
    OLT state_[1], locality_[3], place_[5], postcode_[2], lot_[1], flat_[1], number_[2], rest_[3];
    OLT street_{}, l12_{}, l21_{}, l22_{};
    uint32_t statePos_ = kNone;
    uint32_t shift_ = 0;
    uint32_t postcodeMark_ = kNoPostcode;
    uint32_t lotToken_ = kNone;
    uint32_t lastNumber_ = kNone;
    uint32_t mixedLine_ = kNone;       // the line split by SplitMixedLine
    bool lastSplitMade_ = false;
};

}  // namespace

StatusCode PerformAusPreprocessing(VRCInstance *ptInstance, const char *psFlatUnitItems) {
    if (ptInstance == nullptr || ptInstance->tSearch.ptTokens == nullptr) return KT_OK;
    AusPreprocessor run(*ptInstance, psFlatUnitItems);
    return run.Run();
}

bool PerformAusMidprocessing(VRCInstance *ptInstance) {
    const VrcSearchState &search = ptInstance->tSearch;
    if (search.ptTokens == nullptr) return false;
    const OLT box[] = {Element("B13"), Element("B16"), Element("B17"), Element("B1B")};
    const uint32_t count = search.dwTokenCount < KT_TOK_MAX_TOKENS ? search.dwTokenCount : KT_TOK_MAX_TOKENS;
    for (uint32_t t = 0; t < count; ++t) {
        const Token &token = search.ptTokens[t];
        if (token.iConsumed != 0) continue;
        if (BatchHas(token, kObjStreet) || UserHas(token, kObjStreet)) return true;
        const auto boxIn = [&](const OLT *list, uint32_t n) {
            if (!HasObject(list, n, kObjPOBox)) return false;
            if (token.sNormalised[0] != '\0') return true;
            for (const OLT &element : box)
                if (Holds(list, n, element)) return true;
            return false;
        };
        if (boxIn(token.atEngineElements, token.dwEngineCount) || boxIn(token.atFixedElements, token.dwFixedCount))
            return true;
    }
    return false;
}

}  // namespace kt::vrc
