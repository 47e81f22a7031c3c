// The name scoring of a candidate: the person records below its address
// position are matched against the search's name tokens (family name, then
// forename, middle name and title of each record's children), and the best
// record gives the name score, the name-match bits and the name map.
//
// Per candidate this allocates nothing but the copy of the best person
// record that the caller receives: the walk remembers where the best record
// lies and copies it once at the end.
#include <cstring>
#include <iterator>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_lld.h"
#include "kt_status_engine.h"
#include "kt_status_store.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/engine/engine_country_result_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matrix/engine_item_compare.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/matrix/engine_weighting.h"
#include "verify/engine/rules/names/rules_names_match.h"
#include "verify/engine/rules/names/rules_names_state.h"

namespace kt::engine {

// Adds the points of the set bits; a bit without a row, such as kNameBitMultiple, counts nothing.
// A family name with one error gives 100 - 5 = 95, a forename found through an alias 100 - 25 =
// 75, and an alias found in a middle-name token 100 - 25 - 25 = 50.
uint32_t NameScoreOfBits(uint64_t bits) {
    struct Points {
        uint64_t bit;
        int32_t points;
    };
    static constexpr Points kPoints[] = {
        {kNameBitFamily, 100},  {kNameBitForename, 100},  {kNameBitForenameInitial, 50},
        {kNameBitMiddle, 20},   {kNameBitTitle, 10},      {kNameBitGender, 5},
        {kNameBitAlias, -25},   {kNameBitOneError, -5},   {kNameBitForenameInMiddle, -25},
        {kNameBitFamilyInForename, -10},
    };
    int32_t sum = 0;
    for (const Points &p : kPoints) {
        if ((bits & p.bit) != 0) sum += p.points;
    }
    // The penalties alone can make the sum negative; it is held at 0 because the result is
    // unsigned and would otherwise wrap to a huge score.
    return sum > 0 ? static_cast<uint32_t>(sum) : 0;
}

namespace {

constexpr uint64_t kNamesNoPosition = ~0ull;
// Cannot be 0, since 0 is the number of a forename's main text.
constexpr uint32_t kNamesNoAlias = ~0u;
constexpr uint32_t kNamesTraceBit = 0x2;
constexpr uint32_t kNamesAdsExcluded = 0x4;
// Shorter data names must match exactly: with one error allowed, half of a two-letter name could
// differ.
constexpr uint32_t kNamesTolerantMin = 3;

// The texts of a person object's tags, main text only (bytes 17 as blanks).
struct NamesText {
    char text[kNameTextSize];
};

// Takes the first text that NextAlias delivers, which is the main one. Missing tag data gives an
// empty text, so callers may pass null for an absent tag.
void NamesMainText(const char *tagData, NamesText *out) {
    out->text[0] = '\0';
    if (tagData == nullptr) return;
    uint32_t aliases = 0;
    uint32_t second = 0;
    NextAlias(out->text, tagData, sizeof out->text, 0, &aliases, &second);
    for (char &c : out->text) {
        if (c == '\x11') c = ' ';
    }
}

const LLDObject *NamesPersonObject(const LLD *lld) {
    if (lld == nullptr) return nullptr;
    for (uint32_t i = 0; i < lld->wObjCount; ++i) {
        const LLDObject *object = lld->pptObj[i];
        if (object != nullptr && object->wObjectCode == KT_OBJ_PERSON) return object;
    }
    return nullptr;
}

// The tag of the element in the person object (levels flagged with
// kNamesAdsExcluded only with include), or none.
LLDTag *NamesFindTag(const LLDObject *person, const NameElement &element, uint32_t include) {
    // A null person is accepted, so the result of NamesPersonObject can be passed on unchecked. A
    // level with the right number but without the tag does not end the search, as a later level
    // may carry the same number.
    if (person == nullptr) return nullptr;
    for (uint32_t l = 0; l < person->wLevelCount; ++l) {
        const LLDLevel *level = person->pptLevel[l];
        if (level == nullptr || level->wLevelNum != element.level) continue;
        if (include == 0 && (level->wAdsFlags & kNamesAdsExcluded) != 0) continue;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            if (level->ptTag[t].wTagNum == element.tag) return &level->ptTag[t];
        }
    }
    return nullptr;
}

bool NamesTokenHas(const EngineToken &token, const NameElement &element) {
    // userCount may exceed the number of items a token stores, so the loop is bounded by both.
    const uint32_t items = token.userCount < kEngineTokenItems ? token.userCount : kEngineTokenItems;
    for (uint32_t k = 0; k < items; ++k) {
        if (token.userItems[k].wLevel == element.level && token.userItems[k].wTag == element.tag) return true;
    }
    return false;
}

// The score keeps the whole quality value, the quality field only its kValueCodeMask part.
// NamesMarkBlocks later writes the score into the standard block.
MapEntry NamesEntry(uint32_t token, NameSpan span, const NameElement &element, uint32_t quality) {
    MapEntry e{};
    e.token = token;
    e.first = span.first;
    e.last = span.last;
    e.objectCode = element.objectCode;
    e.level = element.level;
    e.tag = element.tag;
    e.score = quality;
    e.quality = quality & kValueCodeMask;
    return e;
}

// A default MapEntry counts as unset, which is why assigning MapEntry{} is enough to clear a slot.
bool NamesEntrySet(const MapEntry &e) { return e.objectCode == KT_OBJ_PERSON; }

// Initial is kept apart from Full because it earns 50 points instead of 100 and takes no alias or
// error penalty.
enum class NamesForenameHit : uint8_t { None, Full, OneError, Initial };

// Serves one candidate: Walk goes through the records and keeps the best result in score, bits and
// map, then CopyBest fetches the record remembered by Keep. Nothing is reset between walks, so
// each candidate needs a new scorer. The name state is held by reference and must outlive it.
class NamesScorer {
public:
    NamesScorer(EngineInstance *instance, const NameState &names, uint64_t start, uint32_t include, LLD **copy)
        : instance_(instance), names_(names), store_(instance->sources.store), start_(start),
          include_(include), options_(instance->settings.namesTolerance), copy_(copy),
          tracing_((gdwTracing & kNamesTraceBit) != 0 && instance->log != nullptr) {}

    StatusCode Walk(uint64_t parent);
    // Copies the best person record, once, when the walk is over.
    StatusCode CopyBest();

    // Starts at 0 and is replaced only by a higher total, so a record that matches nothing is
    // never kept.
    uint32_t score = 0;
    uint64_t bits = 0;
    MapEntry map[kNameMapEntries] = {};

private:
    StatusCode ScorePerson(uint64_t position);
    StatusCode ScoreChildren(uint64_t record, uint64_t familyBits, uint32_t familyScore);
    uint64_t MatchFamily(const LLDObject *person);
    uint64_t MatchParts(const LLDObject *person);
    NamesForenameHit FindForename(const char *data, uint32_t quality, bool tolerant, bool initials, bool inMiddle);
    char TitleGender(const char *title) const;
    // Trace lines (only while tracing_): the family name's bits, score and
    // span per name token; a child's title, forename and middle texts; and
    // the spans of its title, forename and middle entries per name token.
    void TraceFamily(uint64_t found);
    void TraceChildParts(const LLDObject *person);
    void TraceChildCells();
    // The record to copy at the end (and the alias number its forename
    // matched through), or none.
    void Keep(uint64_t position, uint32_t alias) {
        copyPosition_ = position;
        copyAlias_ = alias;
    }
    // Clearing the position is enough: CopyBest tests it first and then never looks at the alias
    // number.
    void ReleaseCopy() { copyPosition_ = kNamesNoPosition; }
    // The token's text with the spans of the given map entries blanked.
    const char *Blanked(uint32_t token, const MapEntry *entries, uint32_t count);

    EngineInstance *instance_;
    const NameState &names_;
    void *store_;
    uint64_t start_;
    uint32_t include_;
    uint32_t options_;
    LLD **copy_;
    bool tracing_;
    uint64_t position_ = kNamesNoPosition;
    uint64_t copyPosition_ = kNamesNoPosition;
    uint32_t copyAlias_ = kNamesNoAlias;
    uint32_t partsAlias_ = kNamesNoAlias;  // alias number of the forename MatchParts found
    // Set while the best score is shared by person records that matched by family name alone; a
    // higher score clears it.
    bool multiple_ = false;
    // Tells ScorePerson that a child of the current person raised or equalled the best score, so
    // the family name must not be scored again by itself.
    bool childStored_ = false;
    // Set when a child equalled the best score, and cleared again when a later child of the same
    // person beats it.
    bool childTie_ = false;
    // The entries of the record in hand. The family slot stays for all children of a person; the
    // other slots are cleared for each child.
    MapEntry work_[kNameMapEntries] = {};
    // The one buffer behind Blanked: each call overwrites the text returned by the call before.
    char blanked_[kEngineTextSize] = {};
};

// Blanks keep every character in its place, so a span found in the result is also valid in the
// token's own text. With a title at [0, 2), "MR JOHN SMITH" keeps its length and JOHN is still
// found at [3, 7).
const char *NamesScorer::Blanked(uint32_t token, const MapEntry *entries, uint32_t count) {
    KTStrCpyMax(blanked_, instance_->input.names.records[token].text, sizeof blanked_);
    const auto length = static_cast<int32_t>(std::strlen(blanked_));
    for (uint32_t i = 0; i < count; ++i) {
        const MapEntry &e = entries[i];
        if (!NamesEntrySet(e) || e.token != token) continue;
        // The span is clipped to the copied text, so a negative start or an end past the
        // terminator writes nothing outside it.
        for (int32_t c = e.first < 0 ? 0 : e.first; c < e.last && c < length; ++c) blanked_[c] = ' ';
    }
    return blanked_;
}

StatusCode NamesScorer::CopyBest() {
    // Nothing matched, or a tie left no single record to hand out; the caller's pointer stays null
    // and this is no error.
    if (copyPosition_ == kNamesNoPosition) return KT_OK;
    uint32_t code = 0;
    LLD *lld = nullptr;
    // The read is not given the record's position, so the store must be moved there first.
    StatusCode status = PositionLLData(store_, &code, copyPosition_);
    if (status == KT_OK) status = GlueReadLLData(store_, &lld, start_);
    if (status != KT_OK || lld == nullptr) return status;
    status = CopyLLData(lld, copy_);
    if (status != KT_OK || copyAlias_ == kNamesNoAlias) return status;
    LLDTag *forename = NamesFindTag(NamesPersonObject(*copy_), names_.elements[kNameForename], include_);
    // Records in the caller's copy which forename text matched: 0 for the main text, otherwise the
    // alias number. The store's own record is left as it is.
    if (forename != nullptr) forename->wMatchNum = copyAlias_;
    return KT_OK;
}

// Tries each family-name tag of the record against the tokens that hold a whole name and stops at
// the first tag that matches. The span goes to the family slot of work_, the bits to the caller; 0
// means no match and leaves the slot untouched. The person must not be null.
uint64_t NamesScorer::MatchFamily(const LLDObject *person) {
    const NameElement &whole = names_.elements[kNameWhole];
    const EngineTokenArray &tokens = instance_->input.names;
    for (uint32_t l = 0; l < person->wLevelCount; ++l) {
        const LLDLevel *level = person->pptLevel[l];
        if (level == nullptr || level->wLevelNum != whole.level) continue;
        if (include_ == 0 && (level->wAdsFlags & kNamesAdsExcluded) != 0) continue;
        for (uint32_t t = 0; t < level->wTagCount; ++t) {
            if (level->ptTag[t].wTagNum != whole.tag) continue;
            NamesText data;
            NamesMainText(level->ptTag[t].sTagData, &data);
            if (tracing_) {
                // The element of the data name: its object code, level and
                // tag, and instance 0 (a person record holds one family
                // name per tag); then the name in 20 columns.
                EngineTrace(instance_, kNamesTraceBit, "\n%1u %1u %1u %1u %-20.20s", person->wObjectCode,
                            level->wLevelNum, level->ptTag[t].wTagNum, 0u, data.text);
            }
            const bool tolerant = (options_ & kNameOptTolerant) != 0 && std::strlen(data.text) >= kNamesTolerantMin;
            uint64_t found = 0;
            // Runs from the last token to the first, so the later one wins when several match.
            // Testing before the decrement keeps the unsigned index right for an empty list.
            for (uint32_t k = tokens.count; k-- > 0;) {
                if (!NamesTokenHas(tokens.records[k], whole)) continue;
                NameSpan span{};
                // The input title is blanked first, so that a title word cannot be taken for the
                // family name.
                const NameHit hit = NameMatchWord(data.text, Blanked(k, &names_.titleEntry, 1), tolerant, &span);
                if (hit == NameHit::None) continue;
                work_[kNameSlotFamily] = NamesEntry(k, span, whole, kNameQualityExact);
                found = kNameBitFamily | (hit == NameHit::OneError ? kNameBitOneError : 0);
                break;
            }
            if (tracing_) TraceFamily(found);
            if (found != 0) return found;
        }
    }
    return 0;
}

// Writes one cell per name token, with zeros where the family name was not found, so that the
// columns stay aligned from line to line.
void NamesScorer::TraceFamily(uint64_t found) {
    EngineTrace(instance_, kNamesTraceBit, " %08lx (%3u) ", static_cast<unsigned long>(found), NameScoreOfBits(found));
    const MapEntry &family = work_[kNameSlotFamily];
    for (uint32_t k = 0; k < instance_->input.names.count; ++k) {
        if (NamesEntrySet(family) && family.token == k) {
            EngineTrace(instance_, kNamesTraceBit, "[ %2d-%-2d             ] ", family.first, family.last);
        } else {
            EngineTrace(instance_, kNamesTraceBit, "[  0-0              ] ");
        }
    }
}

void NamesScorer::TraceChildParts(const LLDObject *person) {
    NamesText title, forename, middle;
    const NameElement *elements = names_.elements;
    const LLDTag *titleTag = NamesFindTag(person, elements[kNameTitle], include_);
    const LLDTag *forenameTag = NamesFindTag(person, elements[kNameForename], include_);
    const LLDTag *middleTag = NamesFindTag(person, elements[kNameMiddle], include_);
    NamesMainText(titleTag != nullptr ? titleTag->sTagData : nullptr, &title);
    NamesMainText(forenameTag != nullptr ? forenameTag->sTagData : nullptr, &forename);
    NamesMainText(middleTag != nullptr ? middleTag->sTagData : nullptr, &middle);
    EngineTrace(instance_, kNamesTraceBit, "\n         %-20.20s",
                (kt::String(title.text) + " " + forename.text + " " + middle.text).c_str());
}

void NamesScorer::TraceChildCells() {
    static constexpr uint32_t kSlots[] = {kNameSlotTitle, kNameSlotForename, kNameSlotMiddle};
    for (uint32_t k = 0; k < instance_->input.names.count; ++k) {
        // Holds a first and last value for each slot in kSlots order; a pair stays 0-0 when the
        // slot is unset or its entry lies in another token.
        int32_t span[2 * std::size(kSlots)] = {};
        for (size_t i = 0; i < std::size(kSlots); ++i) {
            const MapEntry &e = work_[kSlots[i]];
            if (!NamesEntrySet(e) || e.token != k) continue;
            span[2 * i] = e.first;
            span[2 * i + 1] = e.last;
        }
        EngineTrace(instance_, kNamesTraceBit, "[ %2d-%-2d %2d-%-2d %2d-%-2d ] ", span[0], span[1], span[2], span[3],
                    span[4], span[5]);
    }
}

// Looks for the data forename (or alias) in the tokens with a forename item
// (inMiddle: the tokens with a middle-name item and none for the forename).
NamesForenameHit NamesScorer::FindForename(const char *data, uint32_t quality, bool tolerant, bool initials,
                                           bool inMiddle) {
    // A hit is written to the forename slot of work_ and ends the search; without one the slot is
    // unchanged. Tokens are taken in order, so an initial in an earlier token is accepted before a
    // full name in a later one is seen.
    const EngineTokenArray &tokens = instance_->input.names;
    const NameElement &forename = names_.elements[kNameForename];
    const NameElement &middle = names_.elements[kNameMiddle];
    for (uint32_t k = 0; k < tokens.count; ++k) {
        const bool hasForename = NamesTokenHas(tokens.records[k], forename);
        // A token with both items belongs to the forename pass and was searched there, so the
        // middle-name pass leaves it out.
        if (inMiddle ? (hasForename || !NamesTokenHas(tokens.records[k], middle)) : !hasForename) continue;
        // The last argument is a count: the slots numbered below kNameSlotForename are blanked, so
        // words already used by them cannot match again. Renumbering the slots would change what
        // is hidden here.
        const char *text = Blanked(k, work_, kNameSlotForename);
        NameSpan span{};
        const NameHit hit = NameMatchWord(data, text, tolerant, &span);
        if (hit != NameHit::None) {
            work_[kNameSlotForename] = NamesEntry(k, span, forename, quality);
            return hit == NameHit::Exact ? NamesForenameHit::Full : NamesForenameHit::OneError;
        }
        if (initials && NameMatchInitial(data, text, false, &span)) {
            // An initial is always a close match, whatever quality the caller passed for a full
            // one.
            work_[kNameSlotForename] = NamesEntry(k, span, forename, kNameQualityClose);
            return NamesForenameHit::Initial;
        }
    }
    return NamesForenameHit::None;
}

// The gender letter of a title of the titles list; 'A' for any other text.
char NamesScorer::TitleGender(const char *title) const {
    // The whole title must equal a list entry, apart from case. A missing gender table or a zero
    // gender gives 'A' as well, so callers treat it as unknown.
    const EngineWordSettings &words = instance_->words;
    for (uint64_t i = 0; i < words.titles.count; ++i) {
        if (_StrICmp(words.titles.words[i], title) != 0) continue;
        const uint8_t gender = words.titleGenders != nullptr ? words.titleGenders[i] : 0;
        return gender != 0 ? static_cast<char>(gender) : 'A';
    }
    return 'A';
}

// Matches title, forename and middle name in that order, since each search blanks entries found
// before it. It returns the bits without those of the family name, fills the slots of work_ and
// leaves the number of the matched forename text in partsAlias_.
uint64_t NamesScorer::MatchParts(const LLDObject *person) {
    const NameElement *elements = names_.elements;
    NamesText title;
    NamesText middle;
    const LLDTag *forenameTag = NamesFindTag(person, elements[kNameForename], include_);
    const LLDTag *middleTag = NamesFindTag(person, elements[kNameMiddle], include_);
    const LLDTag *titleTag = NamesFindTag(person, elements[kNameTitle], include_);
    NamesMainText(titleTag != nullptr ? titleTag->sTagData : nullptr, &title);
    NamesMainText(middleTag != nullptr ? middleTag->sTagData : nullptr, &middle);
    // The raw tag data is kept here, not only its main text, because the loop below walks through
    // the aliases in it. An absent forename becomes an empty text and the loop does not run.
    const char *forenameData = forenameTag != nullptr && forenameTag->sTagData != nullptr ? forenameTag->sTagData : "";
    uint64_t partBits = 0;

    // Title: exactly, or by its gender.
    work_[kNameSlotTitle] = MapEntry{};
    const MapEntry &input = names_.titleEntry;
    if (title.text[0] != '\0' && NamesEntrySet(input) && input.token < instance_->input.names.count) {
        char text[kEngineTextSize];
        KTStrCpyMax(text, instance_->input.names.records[input.token].text, sizeof text);
        // The title entry starts at character 0, so cutting the text at its end leaves the title
        // alone: "MR JOHN" with last = 2 becomes "MR".
        if (input.last >= 0 && input.last < static_cast<int32_t>(sizeof text)) text[input.last] = '\0';
        const bool scoreGender = (options_ & kNameOptTitles) != 0;
        // Equal titles earn 10 points, and 5 more for the gender when kNameOptTitles is set.
        if (_StrICmp(text, title.text) == 0) {
            partBits |= kNameBitTitle | (scoreGender ? kNameBitGender : 0);
            work_[kNameSlotTitle] = input;
            work_[kNameSlotTitle].score = kNameQualityExact;
        } else if (scoreGender && names_.gender != 'A' && names_.gender == TitleGender(title.text)) {
            partBits |= kNameBitGender;
            work_[kNameSlotTitle] = input;
            work_[kNameSlotTitle].score = kNameQualityClose;
        }
    }

    // Forename: its main text (also as an initial), then its aliases; with
    // kNameOptForenameInMiddle, failing that, the same in middle-name tokens.
    NamesForenameHit found = NamesForenameHit::None;
    bool inMiddle = false;
    uint32_t aliasNumber = 0;
    NamesText alias;
    // The first pass searches the forename tokens, the second the middle-name tokens; the second
    // runs only when the first found nothing and the option allows it.
    for (uint32_t pass = 0; pass < 2 && found == NamesForenameHit::None; ++pass) {
        inMiddle = pass == 1;
        if (inMiddle && (options_ & kNameOptForenameInMiddle) == 0) break;
        uint32_t count = 0;
        uint32_t second = 0;
        for (const char *at = forenameData; *at != '\0' && found == NamesForenameHit::None;) {
            // Returns where the next text starts and sets count to the number of the one just
            // read, 0 being the main text. An empty text is skipped below without ending the loop.
            at = NextAlias(alias.text, at, sizeof alias.text, 0, &count, &second);
            for (char &c : alias.text) {
                if (c == '\x11') c = ' ';
            }
            const bool main = count == 0;
            if (!main && (options_ & kNameOptAliases) == 0) break;
            if (alias.text[0] == '\0') continue;
            const bool tolerant =
                (options_ & kNameOptTolerant) != 0 && std::strlen(alias.text) >= kNamesTolerantMin;
            const uint32_t quality =
                (inMiddle ? kNameQualityClose : kNameQualityExact) + (main ? 0 : kNameQualityAlias);
            // Initials are tried for the main forename in forename tokens only; an alias or a
            // middle-name token must match as a word.
            const bool initials = main && !inMiddle && (options_ & kNameOptInitials) != 0;
            found = FindForename(alias.text, quality, tolerant, initials, inMiddle);
            aliasNumber = count;
        }
    }
    if (found == NamesForenameHit::Initial) {
        partBits |= kNameBitForenameInitial;
    } else if (found != NamesForenameHit::None) {
        partBits |= kNameBitForename;
        // The alias penalty replaces the one for an error: an alias with one error gives 75, the
        // same as an exact alias.
        if (aliasNumber != 0) {
            partBits |= kNameBitAlias;
        } else if (found == NamesForenameHit::OneError) {
            partBits |= kNameBitOneError;
        }
        if (inMiddle) partBits |= kNameBitForenameInMiddle;
    }
    // ScoreChildren passes this to Keep, from where it reaches the copied record.
    partsAlias_ = found != NamesForenameHit::None ? aliasNumber : kNamesNoAlias;

    // Middle name: its first letter as a word of a middle-name token.
    if (found != NamesForenameHit::None && middle.text[0] != '\0') {
        // When the forename stood in a middle-name token, the two may be swapped, so the middle
        // name is looked for in the forename tokens. Data "JOHN PAUL" against forename "PAUL" and
        // middle name "JOHN" gives 100 - 25 + 20 = 95.
        const NameElement &where = inMiddle ? elements[kNameForename] : elements[kNameMiddle];
        const EngineTokenArray &tokens = instance_->input.names;
        for (uint32_t k = 0; k < tokens.count; ++k) {
            if (!NamesTokenHas(tokens.records[k], where)) continue;
            NameSpan span{};
            // Any word with the right first letter counts, so "PETER" in the input also satisfies
            // a middle name "PAUL".
            if (NameMatchInitial(middle.text, Blanked(k, work_, kNameSlotMiddle), true, &span)) {
                work_[kNameSlotMiddle] = NamesEntry(k, span, elements[kNameMiddle], kNameQualityExact);
                partBits |= kNameBitMiddle;
                break;
            }
        }
    }

    const MapEntry &family = work_[kNameSlotFamily];
    const MapEntry &fore = work_[kNameSlotForename];
    // The family name must lie inside the forename's span in the same token and be shorter: [5,
    // 10) within [0, 10) costs 10 points, two equal spans cost nothing.
    if (NamesEntrySet(family) && NamesEntrySet(fore) && family.token == fore.token && family.first >= fore.first &&
        family.last <= fore.last && (family.first != fore.first || family.last != fore.last)) {
        partBits |= kNameBitFamilyInForename;
    }
    return partBits;
}

// Adds each child's part score to the family score of its parent and compares the total with the
// best so far. A family name with one error and a forename initial give 95 + 50 = 145. The family
// slot of work_ must already be filled by MatchFamily.
StatusCode NamesScorer::ScoreChildren(uint64_t record, uint64_t familyBits, uint32_t familyScore) {
    uint64_t position = record;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store_, &code, record);
    if (status == KT_OK) status = GlueMoveLLD(store_, kMoveDown, &position, &code);
    for (; status == KT_OK; status = GlueMoveLLD(store_, kMoveNext, &position, &code)) {
        if (code != KT_OBJ_PERSON) continue;
        LLD *lld = nullptr;
        status = GlueReadLLData(store_, &lld, start_);
        if (status != KT_OK) return status;
        const LLDObject *person = NamesPersonObject(lld);
        work_[kNameSlotForename] = MapEntry{};
        work_[kNameSlotMiddle] = MapEntry{};
        work_[kNameSlotTitle] = MapEntry{};
        const LLDTag *forename = NamesFindTag(person, names_.elements[kNameForename], include_);
        const LLDTag *title = NamesFindTag(person, names_.elements[kNameTitle], include_);
        const bool hasForename = forename != nullptr && forename->sTagData != nullptr && forename->sTagData[0] != 0;
        const bool hasTitle = title != nullptr && title->sTagData != nullptr && title->sTagData[0] != 0;
        // MatchParts may be skipped for this child, and the number left by the child before must
        // not be stored with it.
        partsAlias_ = kNamesNoAlias;
        if (tracing_) TraceChildParts(person);
        // A child with neither forename nor title scores 0 here, even if it has a middle name; its
        // total is then the family score alone.
        const uint64_t partBits = hasForename || hasTitle ? MatchParts(person) : 0;
        const uint32_t partScore = NameScoreOfBits(partBits);
        const uint32_t total = familyScore + partScore;
        // The child's own bits and score, before the family name's are
        // added to them: the family name's line already shows those.
        if (tracing_) {
            EngineTrace(instance_, kNamesTraceBit, " %08lx (%3u) ", static_cast<unsigned long>(partBits), partScore);
            TraceChildCells();
        }
        // Only a higher total replaces the best, so of equal records the first one is stored. This
        // also ends any earlier tie.
        if (total > score) {
            score = total;
            bits = (familyBits | partBits) & ~kNameBitMultiple;
            position_ = position;
            std::memcpy(map, work_, sizeof map);
            Keep(position, partsAlias_);
            childTie_ = false;
            childStored_ = true;
            // An equal total is a tie only if the child itself earned points. Children that match
            // nothing beyond the family name all have the same total and would otherwise count as
            // multiple matches.
            multiple_ = false;
        } else if (total == score && partScore != 0) {
            // The score stays, but what tells the tied children apart goes: the part bits, their
            // map entries and the record to copy. ScorePerson then decides what is kept instead.
            bits = (bits | kNameBitMultiple) & ~kNameBitsOfParts;
            map[kNameSlotTitle] = map[kNameSlotForename] = map[kNameSlotMiddle] = MapEntry{};
            ReleaseCopy();
            childTie_ = true;
            childStored_ = true;
        }
    }
    // Running out of children, or having none, is the normal end; other failures go to the caller.
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

StatusCode NamesScorer::ScorePerson(uint64_t position) {
    LLD *lld = nullptr;
    StatusCode status = GlueReadLLData(store_, &lld, start_);
    if (status != KT_OK) return status;
    const LLDObject *person = NamesPersonObject(lld);
    if (person == nullptr) return KT_OK;
    // Clears the family slot too, or a match of the previous person would remain when this one has
    // none.
    for (MapEntry &e : work_) e = MapEntry{};
    const uint64_t familyBits = MatchFamily(person);
    const uint32_t familyScore = NameScoreOfBits(familyBits);
    childStored_ = false;
    childTie_ = false;
    // Children are read only if the family name matched and the input has a forename or title
    // token; a middle name alone does not lead to them.
    if (familyScore != 0 && (names_.hasForename != 0 || names_.hasTitle != 0)) {
        status = ScoreChildren(position, familyBits, familyScore);
        if (status != KT_OK) return status;
    }
    if (!childStored_) {
        if (familyScore > score) {
            score = familyScore;
            bits = familyBits;
            position_ = position;
            for (MapEntry &e : map) e = MapEntry{};
            map[kNameSlotFamily] = work_[kNameSlotFamily];
            multiple_ = false;
            Keep(position, kNamesNoAlias);
            return KT_OK;
        }
        // Several persons match equally by family name, so the score stays but no map entry or
        // record is given. The test for 0 is needed because score starts at 0: without it, persons
        // that match nothing would count as a tie.
        if (familyScore == score && familyScore != 0) {
            multiple_ = true;
            bits = kNameBitMultiple;
            for (MapEntry &e : map) e = MapEntry{};
            ReleaseCopy();
        }
        return KT_OK;
    }
    if (childTie_) {
        // Tied children have only the family name in common, so the person record above them is
        // kept in their place, with no alias number. Two children with 200 points each leave the
        // score at 200 and the family entry in the map.
        if (!multiple_) {
            position_ = position;
            bits &= ~kNameBitsOfParts;
            map[kNameSlotTitle] = map[kNameSlotForename] = map[kNameSlotMiddle] = MapEntry{};
            Keep(position, kNamesNoAlias);
            return KT_OK;
        }
        position_ = kNamesNoPosition;
        // A family-name tie was already open at this score, so not even a person record can be
        // singled out: only the multiple-match bit and the score remain.
        bits = kNameBitMultiple;
        for (MapEntry &e : map) e = MapEntry{};
        ReleaseCopy();
    }
    return KT_OK;
}

// Depth first over the children of parent: person records are scored, any
// other object is descended into.
StatusCode NamesScorer::Walk(uint64_t parent) {
    uint64_t position = parent;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store_, &code, parent);
    if (status == KT_OK) status = GlueMoveLLD(store_, kMoveDown, &position, &code);
    while (status == KT_OK) {
        // Walk does not descend into person records itself; their children are handled by
        // ScoreChildren through ScorePerson.
        status = code == KT_OBJ_PERSON ? ScorePerson(position) : Walk(position);
        // Scoring and the nested walk leave the store at another record. Without going back, the
        // move to the next sibling would start from there.
        if (status == KT_OK) status = PositionLLData(store_, &code, position);
        if (status == KT_OK) status = GlueMoveLLD(store_, kMoveNext, &position, &code);
    }
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

// ScoreNames calls this twice: first without a map, to mark every name element with 1 in the
// standard block and 255 in the weighted one, then with the final map, whose scores replace the
// marks of the matched elements. Either block may be null.
void NamesMarkBlocks(EngineInstance *instance, const NameState &names, uint8_t *standard, const MapEntry *map) {
    uint8_t *weighted = instance->scoring.weightedMatchBlock;
    for (const NameElement &e : names.elements) {
        // Elements outside the block dimensions are skipped, since their index would fall outside
        // the block or on another element.
        if (e.objectCode >= kBlockObjects || e.level >= kBlockLevels || e.tag >= kBlockTags) continue;
        if (standard != nullptr) standard[RuleStandardIndex(e.objectCode, e.level, e.tag, 0)] = 1;
        const uint32_t index = WeightedBlockIndex(e.objectCode, e.level, e.tag);
        if (weighted != nullptr && index < kWeightedMatchBlockSize) weighted[index] = 255;
    }
    if (standard == nullptr || map == nullptr) return;
    for (uint32_t i = 0; i < kNameMapEntries; ++i) {
        const MapEntry &e = map[i];
        if (!NamesEntrySet(e) || e.level >= kBlockLevels || e.tag >= kBlockTags || e.instance >= kBlockInstances) {
            continue;
        }
        standard[RuleStandardIndex(e.objectCode, e.level, e.tag, e.instance)] = static_cast<uint8_t>(e.score);
    }
}

}  // namespace

// The output values are cleared before anything can fail, so an early return or an error leaves
// them at zero. Only instance and person are required; the other output pointers may be null. The
// caller owns the record returned in person.
StatusCode ScoreNames(EngineInstance *instance, uint64_t position, uint8_t *standard, uint32_t *nameScore,
                      uint64_t *nameInfo, MapEntry *nameMap, uint32_t *nameMapCount, LLD **person, uint32_t include) {
    if (nameScore != nullptr) *nameScore = 0;
    if (nameInfo != nullptr) *nameInfo = 0;
    if (nameMapCount != nullptr) *nameMapCount = 0;
    if (nameMap != nullptr) {
        for (uint32_t i = 0; i < kNameMapEntries; ++i) nameMap[i] = MapEntry{};
    }
    if (instance == nullptr || person == nullptr) return KT_ERR_VOV_INVALID_VALUE;
    // A record left from an earlier candidate is released here, so the pointer must be null or
    // hold a record that may be destroyed.
    if (*person != nullptr) KTLL2_DestroyData(person);
    // A state never made has no name elements.
    const NameState *state = NameStateOf(static_cast<const EngineInstance *>(instance));
    if (state == nullptr || state->elements[kNameWhole].objectCode != KT_OBJ_PERSON) return KT_OK;
    const NameState &names = *state;
    // Done before the check for input names, so the name elements are marked even when the search
    // has none.
    NamesMarkBlocks(instance, names, standard, nullptr);
    if (instance->input.namesPresent == 0 || instance->sources.store == nullptr) return KT_OK;

    const EngineTokenArray &tokens = instance->input.names;
    for (uint32_t i = 0; i < tokens.count; ++i) {
        // The 22 columns equal the width of a cell in the lines below, which puts each token's
        // spans under its text.
        EngineTrace(instance, kNamesTraceBit, "%-22.22s", tokens.records[i].text);
    }
    void *store = instance->sources.store;
    uint64_t start = position;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    // Climbs from a person or null object to the first object of another kind, so that a position
    // on one person still covers all persons under the same parent.
    while (status == KT_OK && (code == KT_OBJ_PERSON || code == KT_OBJ_NULL)) {
        status = GlueMoveLLD(store, kMoveUp, &start, &code);
    }
    NamesScorer scorer(instance, names, start, include, person);
    // Nothing is scored below a range object; the results stay at zero without an error.
    if (status == KT_OK && code != KT_OBJ_RANGE) status = scorer.Walk(start);
    if (status == KT_ERR_LL2_NO_OBJECT) status = KT_OK;
    if (status == KT_OK) status = scorer.CopyBest();
    if (status != KT_OK) {
        // A failure may come after the copy was made, so it is destroyed and the caller never gets
        // a record together with an error.
        KTLL2_DestroyData(person);
        return status;
    }
    NamesMarkBlocks(instance, names, standard, scorer.map);
    if (nameScore != nullptr) *nameScore = scorer.score;
    if (nameInfo != nullptr) *nameInfo = scorer.bits;
    bool anyEntry = false;
    for (const MapEntry &e : scorer.map) anyEntry = anyEntry || NamesEntrySet(e);
    if (nameMap != nullptr) std::memcpy(nameMap, scorer.map, sizeof scorer.map);
    // The count is either 0 or the full kNameMapEntries. Entries keep their fixed slots and some
    // may be unset, so a reader must check each one.
    if (nameMapCount != nullptr && anyEntry) *nameMapCount = kNameMapEntries;
    EngineTrace(instance, kNamesTraceBit, "Name score = %u  at position %lu ", scorer.score,
                static_cast<unsigned long>(start));
    if ((scorer.bits & kNameBitMultiple) != 0) EngineTrace(instance, kNamesTraceBit, " (Multiple Matches) ");
    return KT_OK;
}

}  // namespace kt::engine
