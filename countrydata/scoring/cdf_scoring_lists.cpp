// Loading the scoring lists: the French word lists, ScoreCombined,
// ScoreWeighting, NameToleranceLevels, ScoreCombinedTags, the one-line
// element lists ScoreAbbreviations, ScoreSkipWords and
// ScoreExactSmallStrings, ScoreObjectOrder, the private aliases and
// ScorePreferredOrder.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

constexpr uint32_t kDiacriticsMode = 0x10;  // the mode the scoring texts are cleaned with
// ParseScorePrivateAlias hands this limit to ParseElementCut, so the element in an alias line is
// read from a short code, not from the whole field.
constexpr size_t kAliasElementLength = 3;

// A unique list of texts (FrenchPrepositionForms: sorted by WordCmp), one
// entry per line as written.
StatusCode LoadWordList(CountryData *cd, HINI cdf, const char *section, const char *key, WordList which,
                        const char *createFailure) {
    // A reference to the slot, so that the handle made by CreateSettingsList lands directly in the
    // country data.
    HLIST &list = cd->tScoring.ahWords[which];
    // The flag picks the list kind and the comparison together; the two must change together,
    // because the sorted list relies on WordCmp while the other lists are created with
    // kUniqueInOrder and compared as plain text.
    const bool byWord = which == kWordsFrenchPrepositionForms;
    StatusCode status =
        CreateSettingsList(&list, byWord ? KT_LIST_UNIQUE : kUniqueInOrder, byWord ? &WordCmp : &KTListStrCmpAnsi,
                           KT_LIST_STRINGS, createFailure, ExistingList::kEmpty);
    if (status != KT_OK) return status;
    // Taken after the creation succeeded, because before that the slot does not yet hold the
    // handle the lines are to be added to.
    HLIST target = list;
    return ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
                               [&](const char *line) { return _ListAdd(target, line, nullptr); });
}

// Turns a comma-separated line of object codes into a 64-bit set with one bit per code, so codes 3
// and 5 give 0x28. The set has room for codes 0 to 63.
StatusCode LoadScoreCombined(CountryData *cd, HINI cdf, const char *section) {
    char value[kSettingsLineSize];
    // With no text to read the function returns early, and qwScoreCombined keeps the value it had
    // before.
    if (GetCDFStrAnsi(cd, cdf, section, "ScoreCombined", "", value, sizeof value, kSettingsLookup) == 0) {
        return KT_OK;
    }
    char trimmed[kSettingsLineSize];
    KTStrTrim(trimmed, value);
    uint64_t set = 0;
    // The body runs at least once, and a null return from KTStrCpyDelim marks the field just
    // copied as the last one.
    for (const char *next = trimmed; next != nullptr;) {
        char field[kSettingsLineSize];
        next = KTStrCpyDelim(field, next, sizeof field, ',');
        const uint32_t code = ParseObjectCode(field);
        // An unknown code is passed over here, whereas ParseScoreObjectOrder refuses it. A code
        // named twice sets the same bit again and changes nothing.
        if (code != kNone) set |= uint64_t{1} << code;
    }
    // Stored once after the loop, so the new set replaces the old one as a whole and is not merged
    // with it.
    cd->tScoring.qwScoreCombined = set;
    return KT_OK;
}

// One ScoreWeighting line "element:weight(values)".
StatusCode AddWeighting(CountryData *cd, const char *raw) {
    char line[kSettingsLineSize];
    // Cleaning comes before the search for delimiters, because the pointers found below point into
    // the cleaned copy and not into the raw line.
    KTRemoveDiacriticsEx(kDiacriticsMode, static_cast<int>(cd->dwDataLanguage), line, sizeof line, raw,
                         KT_STR_WHOLE);
    const char *colon = std::strchr(line, ':');
    // A line without a colon is skipped with KT_OK and adds no entry; the same holds further down
    // for a missing bracket and for empty values.
    if (colon == nullptr) return KT_OK;
    ScoreWeightingEntry entry{};
    KTStrCpyDelim(entry.sElement, line, sizeof entry.sElement, ':');
    // An element without an object code is an error, unlike the incomplete lines that are passed
    // over. The test comes before the bracket is looked for, so a bad element fails even when the
    // values are missing.
    if (!HasObject(ParseElement(entry.sElement))) return SettingNoMemory("Invalid score weighting");
    // The search starts behind the colon, so a bracket inside the element part is not mistaken for
    // the start of the values. For an element X, "X:10(A,B)" gives the weight 10 and the values
    // "A,B".
    const char *open = std::strchr(colon + 1, '(');
    if (open == nullptr) return KT_OK;
    char weight[kSettingsLineSize];
    KTStrCpyDelim(weight, colon + 1, sizeof weight, '(');
    entry.iWeight = static_cast<int32_t>(KTStrVal(weight, nullptr));
    KTStrCpyDelim(entry.sValues, open + 1, sizeof entry.sValues, ')');
    // A line such as "X:10()" has nothing to weigh and must not reach the count below, which would
    // report one value for an empty text.
    if (entry.sValues[0] == '\0') return KT_OK;
    // Values are separated by commas, so there is one more value than there are commas: "A,B,C"
    // has two commas and counts as 3. The count is taken from the stored text, so it agrees with
    // what the entry holds.
    entry.dwValueCount = static_cast<uint32_t>(KTCountChar(entry.sValues, ',') + 1);
    return _ListAdd(cd->tScoring.hScoreWeighting, &entry, nullptr);
}

// The list has to exist before the lines are read, because AddWeighting adds straight to
// hScoreWeighting. It is unsorted and has no comparison function.
StatusCode LoadScoreWeighting(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status =
        CreateSettingsList(&cd->tScoring.hScoreWeighting, KT_LIST_UNSORTED, nullptr, sizeof(ScoreWeightingEntry),
                           "Couldn't allocate score weightings list", ExistingList::kEmpty);
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "ScoreWeighting", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&](const char *line) { return AddWeighting(cd, line); });
}

// One NameToleranceLevels line "letter,number"; a line without a comma
// is passed over.
StatusCode SetToleranceLevel(ScoringBlock &block, const char *line) {
    // The number is taken from behind the first comma, so "R,2" stores 2 in the first of the three
    // levels.
    const char *comma = std::strchr(line, ',');
    if (comma == nullptr) return KT_OK;
    const auto value = static_cast<int32_t>(KTStrVal(comma + 1, nullptr));
    // Just the first character is compared, and case matters: "R" is accepted and "r" is refused.
    // If a letter comes twice, the later line overwrites the earlier value.
    switch (line[0]) {
    case 'R': block.aiNameTolerance[0] = value; return KT_OK;
    case 'S': block.aiNameTolerance[1] = value; return KT_OK;
    case 'E': block.aiNameTolerance[2] = value; return KT_OK;
    default: return SettingMalformed("CDF: Name tolerance level invalid");
    }
}

StatusCode LoadNameTolerance(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    // Cleared first, so a letter without a line ends up as 0 and no level survives from an earlier
    // load.
    std::memset(block.aiNameTolerance, 0, sizeof block.aiNameTolerance);
    return ForEachSettingsLine(cd, cdf, section, "NameToleranceLevels", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&](const char *line) { return SetToleranceLevel(block, line); });
}

// ScoreCombinedTags "head:member,member...": a head or member that is no
// element refuses the whole line.
StatusCode LoadCombinedTags(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    // The list is created before the setting is looked up, so it exists and is empty when
    // ScoreCombinedTags is absent.
    StatusCode status = CreateSettingsList(&block.hCombinedTags, KT_LIST_UNSORTED, nullptr, sizeof(CombinedTagEntry),
                                           "Couldn't allocate score combined tags list", ExistingList::kEmpty);
    char raw[kSettingsLineSize];
    // Two cases share this exit: a failed creation returns its error, and a missing setting
    // returns KT_OK.
    if (status != KT_OK || !ReadSettingsValueLine(cd, cdf, section, "ScoreCombinedTags", raw, sizeof raw)) {
        return status;
    }
    char line[kSettingsLineSize];
    KTRemoveDiacriticsEx(kDiacriticsMode, static_cast<int>(cd->dwDataLanguage), line, sizeof line, raw,
                         KT_STR_WHOLE);
    CombinedTagEntry entry{};
    const char *next = KTStrCpyDelim(entry.sElement, line, sizeof entry.sElement, ':');
    // The head is tested before the member list is created, so this exit has nothing to release.
    if (!HasObject(ParseElement(entry.sElement))) return SettingMalformed("Invalid score combined tag entry");
    // From here on the member list belongs to this function until the entry has been added, so no
    // path below may return without passing the clean-up at the end.
    entry.hMembers = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
    if (entry.hMembers == nullptr) return SettingNoMemory("Couldn't allocate score combined tags list");
    // The loop stops at the first failure or after the last field. If the head has no delimiter
    // behind it, next is null at once and the entry is added with an empty member list.
    while (status == KT_OK && next != nullptr) {
        char member[kSettingsLineSize];
        next = KTStrCpyDelim(member, next, sizeof member, ',');
        // Empty fields, as in "A:B,,C" or after a trailing comma, are skipped before the element
        // test, which could otherwise refuse the line because of them.
        if (member[0] == '\0') continue;
        if (!HasObject(ParseElement(member))) {
            status = SettingMalformed("Invalid score combined tag entry");
        } else {
            status = _ListAdd(entry.hMembers, member, nullptr);
        }
    }
    // Once the add succeeds, the handle in the entry belongs to hCombinedTags and must not be
    // deleted here. After a bad member or a failed add, nothing else refers to the member list, so
    // it is deleted.
    if (status == KT_OK) status = _ListAdd(block.hCombinedTags, &entry, nullptr);
    if (status != KT_OK) KTListDelete(entry.hMembers);
    return status;
}

// Creates the list and leaves the filling to ParseScoreObjectOrder, which expects it to exist.
// Without the setting the list stays empty and the result is KT_OK.
StatusCode LoadScoreObjectOrder(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status =
        CreateSettingsList(&cd->tScoring.hScoreObjectOrder, kUniqueInOrder, &CompareObjectCodes, sizeof(uint32_t),
                           "CDF: Unable to create object order scoring list", ExistingList::kEmpty);
    char line[kSettingsLineSize];
    if (status == KT_OK && ReadSettingsValueLine(cd, cdf, section, "ScoreObjectOrder", line, sizeof line)) {
        status = ParseScoreObjectOrder(cd, line);
    }
    return status;
}

// Reads the lines of one key into the alias list chosen by certified, which is passed through to
// ParseScorePrivateAlias. The caller may give null for present when it does not need to know
// whether the key was there.
StatusCode LoadAliasLines(CountryData *cd, HINI cdf, const char *section, const char *key, int certified,
                          bool *present) {
    return ForEachSettingsLine(
        cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
        [&](const char *line) { return ParseScorePrivateAlias(cd, line, certified); }, present);
}

// One ScorePreferredOrder line "first,second".
StatusCode AddPreferredPair(ScoringBlock &block, const char *line) {
    char first[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(first, line, sizeof first, ',');
    // A null rest means there was no comma, and a pair needs both elements.
    if (rest == nullptr) return SettingMalformed("CDF: Score preferred order invalid");
    // Both halves are cut to three characters, the same limit as for private aliases, before they
    // are looked up as elements.
    ElementPair pair{ParseElementCut(first, 3), ParseElementCut(rest, 3)};
    if (!HasObject(pair.tFirst) || !HasObject(pair.tSecond)) {
        return SettingMalformed("CDF: Score preferred order invalid");
    }
    return _ListAdd(block.hPreferredOrder, &pair, nullptr);
}

}  // namespace

// Each key fills its own slot of ahWords through LoadWordList. The first failure ends the chain
// and is returned, so the lists after it are not touched by this call.
StatusCode LoadFrenchWordLists(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadWordList(cd, cdf, section, "NonDepartementWords", kWordsNonDepartement,
                                     "CDF: Unable to create non-departement words list");
    if (status == KT_OK) {
        status = LoadWordList(cd, cdf, section, "KeywordsToExpand", kWordsKeywordsToExpand,
                              "CDF: Unable to create keywords-to-expand list");
    }
    if (status == KT_OK) {
        status = LoadWordList(cd, cdf, section, "SubPremOrdinals", kWordsSubPremOrdinals,
                              "CDF: Unable to create subprem ordinals list");
    }
    if (status == KT_OK) {
        status = LoadWordList(cd, cdf, section, "OrdinalSuffixMappings", kWordsOrdinalSuffixMappings,
                              "CDF: Unable to create subprem ordinals spotting mappings list");
    }
    if (status == KT_OK) {
        status = LoadWordList(cd, cdf, section, "FrenchPrepositionForms", kWordsFrenchPrepositionForms,
                              "CDF: Unable to create FrenchPrepositionForms list");
    }
    if (status == KT_OK) {
        status = LoadWordList(cd, cdf, section, "RetentionExclusionWords", kWordsRetentionExclusion,
                              "CDF: Unable to create RetentionExclusionWords list");
    }
    return status;
}

// Uses the same ahWords array and the same loader as the French lists, but is not part of
// LoadFrenchWordLists and has to be called separately.
StatusCode scoring::LoadPremisePatterns(CountryData *cd, HINI cdf, const char *section) {
    return LoadWordList(cd, cdf, section, "PremisePatterns", kWordsPremisePatterns,
                        "CDF: Unable to create premise patterns list");
}

// Runs the loaders one after the other and returns the first failure; what the earlier steps
// stored in the scoring block stays there.
StatusCode LoadScoreListSettings(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadScoreCombined(cd, cdf, section);
    if (status == KT_OK) status = LoadScoreWeighting(cd, cdf, section);
    if (status == KT_OK) status = LoadNameTolerance(cd, cdf, section);
    if (status == KT_OK) status = LoadCombinedTags(cd, cdf, section);
    if (status == KT_OK) {
        status = LoadOneLineElementList(cd, cdf, section, "ScoreAbbreviations", kListScoreAbbreviations,
                                        "CDF: Unable to create list of abbreviated score elements",
                                        "CDF: Abbreviated score list invalid");
    }
    if (status == KT_OK) {
        status = LoadOneLineElementList(cd, cdf, section, "ScoreSkipWords", kListScoreSkipWords,
                                        "CDF: Unable to create list of PAF word skip elements",
                                        "CDF: Word skip list item is invalid");
    }
    if (status == KT_OK) status = LoadScoreObjectOrder(cd, cdf, section);
    return status;
}

// Fills two alias lists, slot 1 for certified and slot 0 for non-certified use. Both are created
// before a line is read, because ParseScorePrivateAlias adds straight to them.
StatusCode CreatePrivateAliasAllowed(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status =
        CreateSettingsList(&block.ahPrivateAliases[1], kUniqueInOrder, &ComparePrivateAliases, sizeof(PrivateAlias),
                           "CDF: Unable to create list of private aliases", ExistingList::kEmpty);
    if (status == KT_OK) {
        status =
            CreateSettingsList(&block.ahPrivateAliases[0], kUniqueInOrder, &ComparePrivateAliases, sizeof(PrivateAlias),
                               "CDF: Unable to create non cert list of private aliases", ExistingList::kEmpty);
    }
    if (status != KT_OK) return status;
    status = LoadAliasLines(cd, cdf, section, "ScorePrivateAliases", 1, nullptr);
    // Tells a missing NonCertScorePrivateAliases key from one that is there. If it is missing, the
    // ScorePrivateAliases lines are read a second time, now into slot 0, so both lists are built
    // from the same lines.
    bool present = false;
    if (status == KT_OK) status = LoadAliasLines(cd, cdf, section, "NonCertScorePrivateAliases", 0, &present);
    if (status == KT_OK && !present) status = LoadAliasLines(cd, cdf, section, "ScorePrivateAliases", 0, nullptr);
    return status;
}

StatusCode CreateExactSmallStrings(CountryData *cd, HINI cdf, const char *section) {
    return LoadOneLineElementList(cd, cdf, section, "ScoreExactSmallStrings", kListScoreExactSmallStrings,
                                  "CDF: Unable to create list of elements with small strings",
                                  "CDF: Score small string invalid");
}

// hPreferredOrder must be created before the lines are read, as AddPreferredPair adds to it
// directly. The list is unique by CompareElementPairs, which sees both elements of a pair.
StatusCode CreatePreferredScrOdr(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status =
        CreateSettingsList(&block.hPreferredOrder, kUniqueInOrder, &CompareElementPairs, sizeof(ElementPair),
                           "CDF: Unable to create list of preferred order elements", ExistingList::kEmpty);
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "ScorePreferredOrder", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&](const char *line) { return AddPreferredPair(block, line); });
}

// Reads "element:flags" and adds it to the list for certified or non-certified use. It can be
// called for a single line, but the list must have been created by CreatePrivateAliasAllowed
// beforehand.
StatusCode ParseScorePrivateAlias(CountryData *cd, const char *text, int certified) {
    char field[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(field, text, sizeof field, ':');
    PrivateAlias alias{};
    alias.tElement = ParseElementCut(field, kAliasElementLength);
    if (!HasObject(alias.tElement)) return SettingMalformed("CDF: Score private alias invalid");
    // The flags are optional: text behind the colon is read as a number, and an alias without a
    // colon gets 0.
    alias.iFlags = rest != nullptr ? static_cast<int32_t>(KTStrVal(rest, nullptr)) : 0;
    // Any value of certified other than 0 selects slot 1.
    return _ListAdd(cd->tScoring.ahPrivateAliases[certified != 0 ? 1 : 0], &alias, nullptr);
}

// Adds the comma-separated codes to hScoreObjectOrder in the order they are written. Existing
// entries are not cleared first, so a call on a filled list adds to it.
StatusCode ParseScoreObjectOrder(CountryData *cd, const char *text) {
    for (const char *next = text; next != nullptr;) {
        char field[kSettingsLineSize];
        next = KTStrCpyDelim(field, next, sizeof field, ',');
        const uint32_t code = ParseObjectCode(field);
        // Codes are added one by one, so those in front of an unknown code are already in the list
        // when the text is refused.
        if (code == kNone) return SettingMalformed("CDF: Invalid object score order");
        const StatusCode status = _ListAdd(cd->tScoring.hScoreObjectOrder, &code, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::cdf
