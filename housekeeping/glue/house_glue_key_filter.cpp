// The key filter of message 1406: which keys of a data set's ini
// environment a client asked to be left out (the verification keys, or the
// search prompt keys).
#include "housekeeping/glue/house_glue.h"
#include "kt_string.h"

namespace kt::house::glue {

namespace {

// Compared ignoring case.
const char *const kVerificationKeys[] = {
    "ItemSeparator",     "RetainPunctuation", "SearchSubstitutions",
    "Equivalences",      "POBoxMatch",        "ScanNoStreets",
    "NumberAssociation", "LocalConstructs",   "RangeMatching",
    "RangeScan",         "SuppressCloseMatches", "PrioritisePostcode",
    "PlaceScan",         "PreferredAddress",  "POBoxCheck",
    "AdjustScore",       "SecondaryInfo",     "StreetFail",
    "StreetExact",       "StreetTypeCheck",   "Essential",
    "Preferred",         "FlagClose",         "TestFail",
    "ItemConstraints",   "FlagMistakes",      "RangeItems",
    "Locators",          "StreetAssociation", "TokenScore",
    "ExtSuppressCloseMatches", "NonCertifiedMode", "FiltersAsEquivalences",
    "CapitaliseFilter",  "NonCertEquivalences", "StreetDesc",
    "Premise",           "PostcodeRegex",     "CareOf",
    "ScoreWeighting",    "ScriptVar",         "StopAt",
    "StoppingConfidence", "USUpperAfter",     "USLowerAfter",
    "USLowerInMiddle",   "USLowerAfterDigits", "USStateList",
    "USCountyList",
};
// The build stops here when a name is added or removed without changing this count.
static_assert(sizeof kVerificationKeys / sizeof kVerificationKeys[0] == 49, "the 49 verification keys");

const char *const kVerificationPatterns[] = {"GroupIn*", "SingleIn*"};
const char *const kPromptKey = "AlternativeSearchPromptSets";
const char *const kPromptPatterns[] = {"SearchPromptSet?Line*", "???SearchPromptSet?Line*"};

// Tries the exact names first and the patterns only when none of them matched.
bool IsVerificationKey(const char *key) {
    for (const char *name : kVerificationKeys) {
        if (_StrICmp(key, name) == 0) return true;
    }
    for (const char *pattern : kVerificationPatterns) {
        // The pattern goes first and the key second, and a nonzero result is a match, the reverse
        // of _StrICmp above, where zero is one.
        if (KTMatchPattern(pattern, key) != 0) return true;
    }
    return false;
}

bool IsPromptKey(const char *key) {
    if (_StrICmp(key, kPromptKey) == 0) return true;
    for (const char *pattern : kPromptPatterns) {
        if (KTMatchPattern(pattern, key) != 0) return true;
    }
    return false;
}

}  // namespace

// Decides for one key at a time, with no state between calls. The two drop bits work
// independently: with only kOptDropPromptKeys set beside the data file option,
// "AlternativeSearchPromptSets" is refused while "Essential" stays.
bool IniEnvKeyAllowed(const char *key, uint32_t options) {
    // Without the data file option the drop bits have no effect, and no list is searched.
    if ((options & KT_HOUSE_OPT_DATA_FILE) == 0) return true;
    // The bit is tested before the key, so the name table is walked only for a request that asked
    // for it.
    if ((options & kOptDropVerifyKeys) != 0 && IsVerificationKey(key)) return false;
    if ((options & kOptDropPromptKeys) != 0 && IsPromptKey(key)) return false;
    return true;
}

}  // namespace kt::house::glue
