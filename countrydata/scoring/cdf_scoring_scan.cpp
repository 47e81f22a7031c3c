// Loading the scan and "don't score" settings: the element arrays
// ScanTextualElements, ScanNoPartialElements and CheckUnmatchedNumerics,
// the ScanStopwords array, the CacheOptions blocks and the unique element
// lists DontScore, DontScoreStreet, DontScorePartial (three lists),
// PremMismatchDontHitScore and GenericMismatchDontCount.
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

// Reads element and stop word settings from one section into the ScoringBlock of a CountryData
// handle. Two entry points, LoadScanSettings and LoadDontScoreSettings, run their steps in order
// and stop at the first failure, leaving earlier results on the handle. Values land in three kinds
// of store: element arrays, a stop word array grown in steps, and lists of unique elements that
// are created before any line is added to them. An absent key is not an error.
constexpr uint32_t kStopwordGrowth = 10;

// An element array from the value line of key, when present and non-empty.
StatusCode LoadElementArray(CountryData *cd, HINI cdf, const char *section, const char *key, ElementTable table) {
    char line[kSettingsLineSize];
    // Without a value the array stays as it is, and the load goes on.
    if (!ReadSettingsValueLine(cd, cdf, section, key, line, sizeof line)) return KT_OK;
    return CreateElementList(line, &cd->tScoring.atElements[table]);
}

// Ensures one free entry at dwStopwordCount. Capacity goes from 0 to 10 to 20, so the array is
// reallocated on the first, eleventh and twenty-first stop word.
StatusCode MakeStopwordRoom(ScoringBlock &block) {
    if (block.dwStopwordCount < block.dwStopwordCapacity) return KT_OK;
    const uint64_t capacity = static_cast<uint64_t>(block.dwStopwordCapacity) + kStopwordGrowth;
    void *grown = _ReAllocFixed(block.ptStopwords, KT_ALLOC_ZERO, capacity * sizeof(ScanStopword));
    if (grown == nullptr) return SettingNoMemory("CDF: failed to alloc Scan Stopwords");
    // Pointer and capacity change only after the allocation succeeded; on failure the block still
    // describes its old array. Growth may move the array, so pointers to entries must not be kept
    // across calls.
    block.ptStopwords = static_cast<ScanStopword *>(grown);
    block.dwStopwordCapacity = static_cast<uint32_t>(capacity);
    return KT_OK;
}

// One ScanStopwords line "element,number,text"; a line of fewer than
// three fields is refused.
StatusCode AddStopword(ScoringBlock &block, const char *line) {
    // Room is made before the text is copied, so a failed growth can't leave behind a copied text
    // that no entry owns.
    StatusCode status = MakeStopwordRoom(block);
    if (status != KT_OK) return status;
    char element[kSettingsLineSize];
    char number[kSettingsLineSize];
    const char *next = KTStrCpyDelim(element, line, sizeof element, ',');
    if (next != nullptr) next = KTStrCpyDelim(number, next, sizeof number, ',');
    // One test covers both commas, since next is null if either is missing. For "e,5,a,b" the
    // number is 5 and the text "a,b", because commas after the second are not split.
    if (next == nullptr) return SettingMalformed("CDF: Scan stopwords setting invalid");
    ScanStopword stopword{};
    KTCDF_ParseSpecifier(element, &stopword.tElement.wObjectCode, &stopword.tElement.wLevel,
                         &stopword.tElement.wTag);
    stopword.iNumber = static_cast<int32_t>(KTStrVal(number, nullptr));
    // The line belongs to the reading loop, so the entry needs its own copy; the added 1 takes in
    // the terminator.
    stopword.psText = static_cast<char *>(KTStoreFixed(next, std::strlen(next) + 1));
    if (stopword.psText == nullptr) return SettingNoMemory("CDF: failed to alloc ScanStopword text");
    // The entry is counted only when complete, so a refused line never shows up in the array.
    block.ptStopwords[block.dwStopwordCount++] = stopword;
    return KT_OK;
}

// The first line that AddStopword refuses ends the load; stop words from earlier lines stay in the
// array.
StatusCode LoadStopwords(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    return ForEachSettingsLine(cd, cdf, section, "ScanStopwords", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&](const char *line) { return AddStopword(block, line); });
}

// The settings key, target list and two error texts for a list read from one line. createFailure
// is for a list that can't be created, invalidText for a value that can't be used.
struct OneLineList {
    const char *key;
    ElementList list;
    const char *createFailure;
    const char *invalidText;
};

constexpr OneLineList kDontScore{"DontScore", kListDontScore, "CDF: Unable to create list of elements not to score",
                                 "CDF: Dont score list invalid"};
constexpr OneLineList kDontScoreStreet{"DontScoreStreet", kListDontScoreStreet,
                                       "CDF: Unable to create list of elements not to score at street",
                                       "CDF: Dont score street list invalid"};
constexpr OneLineList kPremMismatch{"PremMismatchDontHitScore", kListPremMismatchDontHitScore,
                                    "CDF: Unable to create list of premise elements not to mismatch",
                                    "CDF: Dont mismatch premise list invalid"};
constexpr OneLineList kGenericMismatch{"GenericMismatchDontCount", kListGenericMismatchDontCount,
                                       "CDF: Unable to create list of generic elements not to mismatch",
                                       "CDF: Dont mismatch generic list invalid"};

// DontScorePartial lines "type,element".
StatusCode AddPartialLine(ScoringBlock &block, const char *line) {
    // The word before the first comma picks the list, and the whole rest of the line is read as
    // one element.
    char type[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(type, line, sizeof type, ',');
    if (rest == nullptr) return SettingMalformed("CDF: Dont score partial list invalid");
    const OLT element = ParseElement(rest);
    // Only the object part is required here. The element is tested before the type, so a line with
    // both wrong reports the invalid list, not the invalid type.
    if (!HasObject(element)) return SettingMalformed("CDF: Dont score partial list invalid");
    HLIST list = nullptr;
    if (KTStrICmpAnsi(type, "Prem") == 0) {
        list = block.ahElements[kListDontScorePartPrem];
    } else if (KTStrICmpAnsi(type, "Street") == 0) {
        list = block.ahElements[kListDontScorePartStreet];
    } else if (KTStrICmpAnsi(type, "Place") == 0) {
        list = block.ahElements[kListDontScorePartPlace];
    } else {
        // An unknown type fails the load instead of being skipped; this also keeps a null list
        // from reaching _ListAdd.
        return SettingMalformed("CDF: Dont score partial type invalid");
    }
    return _ListAdd(list, &element, nullptr);
}

// Creates all three lists before reading a line, because lines for premise, street and place may
// come in any order and AddPartialLine expects its list to exist.
StatusCode LoadDontScorePartial(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status =
        CreateSettingsList(&block.ahElements[kListDontScorePartPrem], kUniqueInOrder, &CompareElements, sizeof(OLT),
                           "CDF: Unable to create partial prem dont score list", ExistingList::kEmpty);
    if (status == KT_OK) {
        status = CreateSettingsList(&block.ahElements[kListDontScorePartStreet], kUniqueInOrder, &CompareElements,
                                    sizeof(OLT), "CDF: Unable to create partial street dont score list",
                                    ExistingList::kEmpty);
    }
    if (status == KT_OK) {
        status = CreateSettingsList(&block.ahElements[kListDontScorePartPlace], kUniqueInOrder, &CompareElements,
                                    sizeof(OLT), "CDF: Unable to create partial place dont score list",
                                    ExistingList::kEmpty);
    }
    // No line is read unless all three lists were created.
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "DontScorePartial", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&](const char *line) { return AddPartialLine(block, line); });
}

}  // namespace

// Creates one unique element list and fills it from a single value line. It stands outside the
// unnamed namespace so that other source files can call it. The list argument indexes ahElements
// directly and must be below kElementListCount.
StatusCode scoring::LoadOneLineElementList(CountryData *cd, HINI cdf, const char *section, const char *key,
                                  uint32_t list, const char *createFailure, const char *invalidText) {
    HLIST &handle = cd->tScoring.ahElements[list];
    StatusCode status =
        CreateSettingsList(&handle, kUniqueInOrder, &CompareElements, sizeof(OLT), createFailure, ExistingList::kEmpty);
    char line[kSettingsLineSize];
    // The list is already in place here, so an absent key leaves a valid handle to an empty list.
    if (status == KT_OK && ReadSettingsValueLine(cd, cdf, section, key, line, sizeof line)) {
        status = AddElementFields(handle, line, invalidText);
    }
    return status;
}

namespace {

// Unpacks a OneLineList record into the arguments of the shared loader.
StatusCode LoadOneLine(CountryData *cd, HINI cdf, const char *section, const OneLineList &what) {
    return LoadOneLineElementList(cd, cdf, section, what.key, what.list, what.createFailure, what.invalidText);
}

}  // namespace

// Loads the two scan arrays, then the stop words and the cache options; a failure in one leaves
// the later ones unread.
StatusCode LoadScanSettings(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadElementArray(cd, cdf, section, "ScanTextualElements", kTableScanTextual);
    if (status == KT_OK) status = LoadElementArray(cd, cdf, section, "ScanNoPartialElements", kTableScanNoPartial);
    if (status == KT_OK) status = LoadStopwords(cd, cdf, section);
    if (status == KT_OK) status = LoadCacheOptions(cd, cdf, section);
    return status;
}

StatusCode LoadDontScoreSettings(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = LoadOneLine(cd, cdf, section, kDontScore);
    if (status == KT_OK) status = LoadOneLine(cd, cdf, section, kDontScoreStreet);
    if (status == KT_OK) status = LoadDontScorePartial(cd, cdf, section);
    if (status == KT_OK) status = LoadOneLine(cd, cdf, section, kPremMismatch);
    if (status == KT_OK) {
        // This setting goes to an element array, not to a unique list like its neighbours, so it
        // takes the other loader.
        status = LoadElementArray(cd, cdf, section, "CheckUnmatchedNumerics", kTableCheckUnmatchedNumerics);
    }
    if (status == KT_OK) status = LoadOneLine(cd, cdf, section, kGenericMismatch);
    return status;
}

}  // namespace kt::cdf
