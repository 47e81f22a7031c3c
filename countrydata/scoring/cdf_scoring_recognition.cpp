// Loading the postcode and PO box recognition settings: PostcodeSpacing,
// the look-alike substitution lists, the postcode formats, the partial
// postcode searches and the PO box formats. The texts of a format are kept
// as written; the tokeniser interprets them.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

constexpr size_t kSubKeywordSize = 8;  // a sub-keyword is cut to 7 characters
constexpr size_t kPartialFieldSize = 4;  // partial search fields are cut to 3 characters

// Splits a format line "keyword:value". A line without a colon whose text
// is one of the known sub-keywords has no value and is refused; any other
// line without a colon is ignored (keyword empty).
StatusCode SplitFormatLine(const char *line, const char *const *known, size_t knownCount, char *keyword,
                           const char **value, const char *invalidText) {
    // The value handed back points into the line itself and is usable only as long as the line is.
    // The keyword is copied, so a longer one is cut and compared by its first 7 characters.
    const char *colon = std::strchr(line, ':');
    KTStrCpyDelim(keyword, line, kSubKeywordSize, ':');
    if (colon != nullptr) {
        *value = colon + 1;
        return KT_OK;
    }
    // Reached only without a colon. "PAT" alone is refused because its value is missing, while a
    // line such as "HELLO" is ignored.
    for (size_t i = 0; i < knownCount; ++i) {
        if (KTStrCmpAnsi(keyword, known[i]) == 0) return SettingMalformed(invalidText);
    }
    // An empty keyword equals none of the sub-keywords the callers compare with, so they pass over
    // the line and return KT_OK.
    keyword[0] = '\0';
    *value = "";
    return KT_OK;
}

// Case does not matter, and everything other than "YES", including an empty value, counts as no.
bool IsYes(const char *value) { return KTStrICmpAnsi(value, "YES") == 0; }

// SplitFormatLine uses this table to refuse a sub-keyword without a value. A keyword added to
// ReadPostcodeFormatLine belongs here too, or its line without a colon would be ignored without an
// error.
constexpr const char *kPostcodeKeywords[] = {"PAT", "LEN", "SUB", "MIS", "LOC", "OLT", "OUT", "CER", "MRG"};
constexpr const char *kPostcodeFormatInvalid = "CDF: Postcode format setting invalid";

// Applies one line to an entry that is built up over all lines of its key. A repeated sub-keyword
// overwrites the earlier value, and an unknown one with a colon is ignored.
StatusCode ReadPostcodeFormatLine(PostcodeFormatEntry &entry, const char *line) {
    char keyword[kSubKeywordSize];
    const char *value = nullptr;
    const StatusCode status = SplitFormatLine(line, kPostcodeKeywords, std::size(kPostcodeKeywords), keyword,
                                              &value, kPostcodeFormatInvalid);
    if (status != KT_OK) return status;
    if (KTStrCmpAnsi(keyword, "PAT") == 0) {
        // The copy is limited to the size of the field, as it is for the other texts below.
        KTStrCpyMax(entry.sPattern, value, sizeof entry.sPattern);
    } else if (KTStrCmpAnsi(keyword, "LEN") == 0) {
        KTStrCpyMax(entry.sLength, value, sizeof entry.sLength);
    } else if (KTStrCmpAnsi(keyword, "OLT") == 0) {
        KTStrCpyMax(entry.sElement, value, sizeof entry.sElement);
    } else if (KTStrCmpAnsi(keyword, "OUT") == 0) {
        KTStrCpyMax(entry.sOutput, value, sizeof entry.sOutput);
    } else if (KTStrCmpAnsi(keyword, "SUB") == 0) {
        entry.dwSubstitutions = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (KTStrCmpAnsi(keyword, "MIS") == 0) {
        entry.dwMistakes = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (KTStrCmpAnsi(keyword, "LOC") == 0) {
        entry.dwMarkerLength = static_cast<uint32_t>(KTStrVal(value, nullptr));
    } else if (KTStrCmpAnsi(keyword, "MRG") == 0) {
        // This can only switch merging on. Any other value leaves bMerge as it is, so a later
        // "MRG:NO" does not undo an earlier "MRG:YES".
        if (IsYes(value)) entry.bMerge = 1;
    } else if (KTStrCmpAnsi(keyword, "CER") == 0) {
        // Each of the two values sets both flags, so the later of two CER lines wins. Any other
        // value changes neither flag, and the format keeps applying to both kinds as preset by
        // LoadPostcodeFormats.
        if (KTStrICmpAnsi(value, "CERTONLY") == 0) {
            entry.bCertified = 1;
            entry.bNonCertified = 0;
        } else if (KTStrICmpAnsi(value, "NONCERTONLY") == 0) {
            entry.bCertified = 0;
            entry.bNonCertified = 1;
        }
    }
    return KT_OK;
}

// The counterpart of kPostcodeKeywords for ReadPOBoxFormatLine, to be kept in step with its
// comparisons in the same way.
constexpr const char *kPOBoxKeywords[] = {"DES", "PAT", "OLT", "ALL", "CTS", "OPT"};
constexpr const char *kPOBoxFormatInvalid = "CDF: POBox format setting invalid";

// Works like ReadPostcodeFormatLine, one line at a time on a shared entry, but its flags are set
// from each value and can be switched off again.
StatusCode ReadPOBoxFormatLine(POBoxFormatEntry &entry, const char *line) {
    char keyword[kSubKeywordSize];
    const char *value = nullptr;
    const StatusCode status = SplitFormatLine(line, kPOBoxKeywords, std::size(kPOBoxKeywords), keyword, &value,
                                              kPOBoxFormatInvalid);
    if (status != KT_OK) return status;
    if (KTStrCmpAnsi(keyword, "DES") == 0) {
        KTStrCpyMax(entry.sDescriptor, value, sizeof entry.sDescriptor);
    } else if (KTStrCmpAnsi(keyword, "PAT") == 0) {
        KTStrCpyMax(entry.sPattern, value, sizeof entry.sPattern);
    } else if (KTStrCmpAnsi(keyword, "OLT") == 0) {
        KTStrCpyMax(entry.sElement, value, sizeof entry.sElement);
    } else if (KTStrCmpAnsi(keyword, "ALL") == 0) {
        // LoadPOBoxFormats is not needed for the default: POBoxRecognitionList presets this flag
        // to 1, and any value other than yes clears it.
        entry.bAll = IsYes(value) ? 1 : 0;
    } else if (KTStrCmpAnsi(keyword, "CTS") == 0) {
        entry.bCTS = IsYes(value) ? 1 : 0;
    } else if (KTStrCmpAnsi(keyword, "OPT") == 0) {
        entry.bOptionalNumber = IsYes(value) ? 1 : 0;
    }
    return KT_OK;
}

// A list of texts added as written, one per line.
StatusCode LoadTextLines(CountryData *cd, HINI cdf, const char *section, const char *key, HLIST *list,
                         const char *createFailure) {
    // An unsorted list without a comparison function, so the lines are not compared with each
    // other.
    StatusCode status =
        CreateSettingsList(list, KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, createFailure, ExistingList::kEmpty);
    if (status != KT_OK) return status;
    HLIST target = *list;
    return ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLongLineSize, EmptyLine::kPassOn,
                               [&](const char *line) { return _ListAdd(target, line, nullptr); });
}

// Reads the number of formats first and then one key per format, starting at 1: a count of 2 reads
// PostcodeFormat1 and PostcodeFormat2. The loop ends at the first failure.
StatusCode LoadPostcodeFormats(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status =
        CreateSettingsList(&block.hPostcodeFormats, KT_LIST_UNSORTED, nullptr, sizeof(PostcodeFormatEntry),
                           "CDF: Unable to create postcode format list", ExistingList::kEmpty);
    uint32_t count = 0;
    if (status == KT_OK) status = ReadNumberedKeyCount(cd, cdf, section, "PostcodeFormats", &count);
    for (uint32_t n = 1; status == KT_OK && n <= count; ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "PostcodeFormat%u", n);
        // A fresh zeroed entry for each number, so nothing carries over from the format before.
        PostcodeFormatEntry entry{};
        bool present = false;
        status = ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLongLineSize, EmptyLine::kPassOn,
                                     [&](const char *line) {
                                         // The defaults are set when the first line arrives and
                                         // before it is parsed, so a CER or MRG on that very line
                                         // still takes effect. They must not be set again on later
                                         // lines, which would undo what was read.
                                         if (!present) {
                                             present = true;
                                             entry.bCertified = 1;
                                             entry.bNonCertified = 1;
                                             entry.bMerge = 0;
                                         }
                                         return ReadPostcodeFormatLine(entry, line);
                                     });
        // The entry is added even if its key had no lines. It is then still all zero, with both
        // certification flags off, because the defaults above were not applied.
        if (status == KT_OK) status = _ListAdd(block.hPostcodeFormats, &entry, nullptr);
    }
    return status;
}

// The list is unique by ComparePartialSearches and must exist before the lines are read, because
// ParseSearchPartialPostcode adds straight to it.
StatusCode LoadPartialSearches(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = CreateSettingsList(
        &cd->tScoring.hPartialPostcodes, kUniqueInOrder, &ComparePartialSearches, sizeof(PartialPostcodeSearch),
        "CDF: Unable to create list of partial postcode search terms", ExistingList::kEmpty);
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "SearchPartialPostcodes", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn,
                               [&](const char *line) { return ParseSearchPartialPostcode(cd, line); });
}

// Follows the same scheme as LoadPostcodeFormats, with a count and then the keys POBoxFormat1,
// POBoxFormat2 and so on, each giving one entry.
StatusCode POBoxRecognitionList(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status = CreateSettingsList(&block.hPOBoxFormats, KT_LIST_UNSORTED, nullptr, sizeof(POBoxFormatEntry),
                                           "CDF: Unable to create POBox format list", ExistingList::kEmpty);
    uint32_t count = 0;
    if (status == KT_OK) status = ReadNumberedKeyCount(cd, cdf, section, "POBoxFormats", &count);
    for (uint32_t n = 1; status == KT_OK && n <= count; ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "POBoxFormat%u", n);
        POBoxFormatEntry entry{};
        // Set before the lines are read, so it holds even for a number without lines, unlike the
        // defaults of a postcode format. An ALL line can still change it.
        entry.bAll = 1;
        status = ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLongLineSize, EmptyLine::kPassOn,
                                     [&](const char *line) { return ReadPOBoxFormatLine(entry, line); });
        if (status == KT_OK) status = _ListAdd(block.hPOBoxFormats, &entry, nullptr);
    }
    return status;
}

// Loads the postcode settings in sequence and stops at the first list that fails. The spacing text
// is read first and its length is not examined, so a missing setting does not end the load.
StatusCode PostcodeRecognitionList(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    GetCDFStrAnsi(cd, cdf, section, "PostcodeSpacing", "", block.sPostcodeSpacing, sizeof block.sPostcodeSpacing,
                  kSettingsLookup);
    StatusCode status = LoadTextLines(cd, cdf, section, "PostcodeAlphaSubs", &block.hPostcodeAlphaSubs,
                                      "CDF: Unable to create aplha substitution list");
    if (status == KT_OK) {
        status = LoadTextLines(cd, cdf, section, "PostcodeNumericSubs", &block.hPostcodeNumericSubs,
                               "CDF: Unable to create numeric substitution list");
    }
    if (status == KT_OK) status = LoadPostcodeFormats(cd, cdf, section);
    if (status == KT_OK) status = LoadPartialSearches(cd, cdf, section);
    return status;
}

}  // namespace

// Reads "element:start:end" and adds it to hPartialPostcodes. The checks run from left to right,
// so the message names the first part that is missing or wrong.
StatusCode ParseSearchPartialPostcode(CountryData *cd, const char *text) {
    // One buffer serves all three parts in turn, so each must be converted before the next is
    // read. The size also limits the numbers: a start of "1234" is read as 123.
    char field[kPartialFieldSize];
    const char *next = KTStrCpyDelim(field, text, sizeof field, ':');
    PartialPostcodeSearch entry{};
    entry.tElement = ParseElement(field);
    if (!HasObject(entry.tElement)) {
        return SettingMalformed("CDF: 'Search partial postcodes' setting invalid (bad OLT)");
    }
    // A null next means no colon followed the element. The test has to come before the next copy,
    // which reads from that pointer.
    if (next == nullptr) {
        return SettingMalformed("CDF: 'Search partial postcodes' setting invalid (no start position specified)");
    }
    next = KTStrCpyDelim(field, next, sizeof field, ':');
    entry.iStart = static_cast<int32_t>(KTStrVal(field, nullptr));
    if (next == nullptr) {
        return SettingMalformed("CDF: 'Search partial postcodes' setting invalid (no end position specified)");
    }
    KTStrCpyDelim(field, next, sizeof field, ':');
    entry.iEnd = static_cast<int32_t>(KTStrVal(field, nullptr));
    // Start and end may be equal: "3:3" is accepted and "4:3" is refused.
    if (entry.iEnd < entry.iStart) {
        return SettingMalformed("CDF: 'Search partial postcodes' setting invalid (end before start)");
    }
    return _ListAdd(cd->tScoring.hPartialPostcodes, &entry, nullptr);
}

// The PO box settings are read only after the postcode settings have loaded without an error.
StatusCode LoadRecognitionSettings(CountryData *cd, HINI cdf, const char *section) {
    StatusCode status = PostcodeRecognitionList(cd, cdf, section);
    if (status == KT_OK) status = POBoxRecognitionList(cd, cdf, section);
    return status;
}

}  // namespace kt::cdf
