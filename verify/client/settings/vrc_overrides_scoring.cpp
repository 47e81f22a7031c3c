// The scoring overrides: switches and single values, the scoring lists
// (add, then replace), the restriction order, the strict single
// equivalences and the equivalence rules.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "kt_cdf_scoring.h"
#include "kt_cdf_settings.h"
#include "kt_string.h"
#include "verify/client/settings/vrc_overrides_steps.h"

namespace kt::vrc {
namespace {

// The most equivalence rule keys read: the country data holds 16 rule
// slots, and one key past them still reaches the setter, which refuses it.
constexpr int64_t kMostEquivRuleKeys = 17;

// The value of a present key into line (kOverrideLineSize bytes).
bool Present(const OverrideScope &scope, const char *key, char *line) {
    // An empty value still counts as present. Callers that need text test line[0] themselves,
    // while others use an empty value to clear a setting.
    return scope.source.Text(key, nullptr, line, kOverrideLineSize) != 0;
}

// A key whose first letter L sets the switch and R clears it.
template <typename Set>
void ApplyLeftRight(const OverrideScope &scope, const char *key, Set set) {
    char line[kOverrideLineSize];
    if (!Present(scope, key, line)) return;
    // The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes where char
    // is signed. The table folds case, so "left" sets 1 and "Right" sets 0; an empty value or
    // another letter calls no setter and leaves the data set's value.
    const char letter = static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(line[0])]);
    if (letter == 'L') set(1u);
    if (letter == 'R') set(0u);
}

// An absent key gives KT_OK without calling set, and a present but empty one does call it. Setters
// without a status are wrapped in a lambda returning KT_OK, which is why some calls below can drop
// the result.
template <typename Set>
StatusCode ApplyText(const OverrideScope &scope, const char *key, Set set) {
    char line[kOverrideLineSize];
    return Present(scope, key, line) ? set(line) : KT_OK;
}

// Unlike ApplyLeftRight, a present key leads to a setter call whatever its text: what KTStrBool
// does not take as true clears the switch. Only an absent key keeps the data set's value.
template <typename Set>
void ApplyYesNo(const OverrideScope &scope, const char *key, Set set) {
    char line[kOverrideLineSize];
    if (Present(scope, key, line)) set(KTStrBool(line) != 0 ? 1u : 0u);
}

// A scoring list: the Add key's lines up to the first empty one are added;
// then a present Replace key empties the list and adds its non-empty lines.
template <typename Reset, typename Add>
StatusCode ApplyScoringList(const OverrideScope &scope, const char *addKey, const char *replaceKey, Reset reset,
                            Add add) {
    char line[kOverrideLineSize];
    // The two keys are not alternatives here, unlike in the word lists. With "A" under the Add key
    // and "B" under the Replace key, "A" is added, then dropped by the reset, and "B" remains. A
    // failure while adding returns before the Replace key is read.
    if (Present(scope, addKey, line) && line[0] != '\0') {
        const StatusCode status = ForEachOverrideLine(scope.source, line, false, add);
        if (status != KT_OK) return status;
    }
    // No test for an empty value: a Replace key without text still resets the list and then adds
    // nothing, which is how a configuration clears it.
    if (!Present(scope, replaceKey, line)) return KT_OK;
    const StatusCode status = reset();
    return status != KT_OK ? status : ForEachOverrideLine(scope.source, line, true, add);
}

StatusCode ApplyRestrictOrder(const OverrideScope &scope) {
    char line[kOverrideLineSize];
    if (!Present(scope, "ReplaceScoreRestrictOrder", line)) return KT_OK;
    KTCDF_ResetScoreRestrictOrder(scope.ptCountry);
    // An empty value ends with the reset alone. Only the key's first line is used; continuation
    // lines are not read here.
    return line[0] != '\0' ? KTCDF_AddScoreRestrictOrder(scope.ptCountry, line) : KT_OK;
}

// The first line is added even when empty, the further ones when not.
StatusCode ApplySingleEquivs(const OverrideScope &scope) {
    char line[kOverrideLineSize];
    if (!Present(scope, "ScoreStrictSingleEquivs", line)) return KT_OK;
    CountryData *cd = scope.ptCountry;
    KTCDF_ResetScoreSingleEquivs(cd);
    StatusCode status = KTCDF_AddScoreSingleEquivs(cd, line);
    // ForEachOverrideLine starts with the text already in line, and the first line has just been
    // added. Fetching the next line into the buffer keeps it from being added twice. With no
    // further line, status is KT_OK here and is returned as the result.
    if (status != KT_OK || KTIniGetNextEx(scope.source.Ini(), line, kOverrideLineSize) == 0) return status;
    return ForEachOverrideLine(scope.source, line, true,
                               [cd](const char *entry) { return KTCDF_AddScoreSingleEquivs(cd, entry); });
}

}  // namespace

// Steps run in a fixed order and the first failing status ends them. Nothing is rolled back, so
// settings made before a failure stay in the country data.
StatusCode ApplyScoringOverrides(const OverrideScope &scope) {
    CountryData *cd = scope.ptCountry;
    ApplyLeftRight(scope, "PlaceScan", [cd](uint32_t value) { KTCDF_SetPlaceScan(cd, value); });
    ApplyLeftRight(scope, "TokenScore", [cd](uint32_t value) { KTCDF_SetTokenScore(cd, value); });
    ApplyText(scope, "ScoreSkipChars", [cd](const char *text) {
        KTCDF_SetScoreSkipChars(cd, text);
        return KT_OK;
    });
    ApplySmallStringOverride(scope);
    StatusCode status = ApplyScoringList(
        scope, "AddScoreAbbreviations", "ReplaceScoreAbbreviations", [cd] { return KTCDF_RestScoreAbbrev(cd); },
        [cd](const char *text) { return KTCDF_AddScoreAbbrev(cd, text); });
    if (status == KT_OK) {
        status = ApplyScoringList(
            scope, "AddScoreSkipWords", "ReplaceScoreSkipWords", [cd] { return KTCDF_RestScoreSkipWords(cd); },
            [cd](const char *text) { return KTCDF_AddScoreSkipWord(cd, text); });
    }
    // The certified list comes first, then the other one under the keys with NC in their names.
    // The flag goes to both reset and add, so the two lists stay apart.
    for (const int certified : {1, 0}) {
        if (status != KT_OK) break;
        status = ApplyScoringList(
            scope, certified != 0 ? "AddScorePrivateAlias" : "AddNCScorePrivateAlias",
            certified != 0 ? "ReplaceScorePrivateAlias" : "ReplaceNCScorePrivateAlias",
            [cd, certified] { return KTCDF_ResetScorePrivAlias(cd, certified); },
            [cd, certified](const char *text) { return KTCDF_AddScorePrivateAlias(cd, text, certified); });
    }
    // The ScoreCombined step below does not look at status, so an earlier failure has to return
    // here or it would still change the bitmap.
    if (status != KT_OK) return status;
    ApplyText(scope, "ScoreCombined", [cd](const char *text) {
        // The number is used as a 64-bit mask: 5 sets bits 0 and 2. A negative number wraps in the
        // cast, so -1 sets all 64 bits.
        KTCDF_SetScoreCombinedBitmap(cd, static_cast<uint64_t>(KTStrVal(text, nullptr)));
        return KT_OK;
    });
    status = ApplyText(scope, "ScoreObjectOrder",
                       [cd](const char *text) { return KTCDF_SetScoreObjectOrder(cd, text); });
    if (status == KT_OK) {
        status = ApplyScoringList(
            scope, "AddScoreRestrict", "ReplaceScoreRestrict",
            [cd] {
                // This reset's result is not used, so the lambda supplies the status that
                // ApplyScoringList expects.
                KTCDF_ResetScoreRestrict(cd);
                return KT_OK;
            },
            [cd](const char *text) { return KTCDF_AddScoreRestrict(cd, text); });
    }
    if (status == KT_OK) status = ApplyRestrictOrder(scope);
    if (status == KT_OK) {
        status = ApplyText(scope, "ScoreDontMask", [cd](const char *text) { return KTCDF_SetDontMaskList(cd, text); });
    }
    if (status == KT_OK) {
        status = ApplyText(scope, "ScoreStrictSubitemAlias",
                           [cd](const char *text) { return KTCDF_SetStrictSubAlias(cd, text); });
    }
    if (status == KT_OK) {
        status = ApplyText(scope, "CheckSubItemOrder",
                           [cd](const char *text) { return KTCDF_SetCheckSubItemOrder(cd, text); });
    }
    if (status == KT_OK) status = ApplySingleEquivs(scope);
    if (status == KT_OK) {
        status = ApplyText(scope, "ReplaceCheckUnmatchedNumerics",
                           [cd](const char *text) { return KTCDF_SetCheckUnmatchedNums(cd, text); });
    }
    if (status != KT_OK) return status;
    // These three switches report no status, so they come last and are reached only when the steps
    // before them succeeded.
    ApplyYesNo(scope, "SieveScoreGeneric", [cd](uint32_t value) { KTCDF_SetSieveGenericScore(cd, value); });
    ApplyYesNo(scope, "AllowNullMatches", [cd](uint32_t value) { KTCDF_SetAllowNullMatches(cd, value); });
    ApplyYesNo(scope, "ForcePartialEval", [cd](uint32_t value) { KTCDF_SetForcePartialEval(cd, value); });
    return KT_OK;
}

StatusCode ApplyUnfilteredAndPartialOverrides(const OverrideScope &scope) {
    CountryData *cd = scope.ptCountry;
    // Both switches are set before the list is touched, so they stay in force even if adding a
    // partial postcode fails.
    ApplyYesNo(scope, "ReplaceScoreUnfiltered", [cd](uint32_t value) { KTCDF_SetScoreUnfiltered(cd, value); });
    ApplyYesNo(scope, "ReplaceRemovePunctuation", [cd](uint32_t value) { KTCDF_SetRemovePunctuation(cd, value); });
    return ApplyScoringList(
        scope, "AddSearchPartialPostcodes", "ReplaceSearchPartialPostcodes",
        [cd] { return KTCDF_ResetSearchPartialPcodes(cd); },
        [cd](const char *text) { return KTCDF_AddSearchPartialPostcode(cd, text); });
}

StatusCode ApplyEquivRuleOverrides(const OverrideScope &scope) {
    CountryData *cd = scope.ptCountry;
    char line[kOverrideLineSize];
    // Stays 0 without the key, so the country data's own count then decides how many rule keys are
    // read.
    int64_t count = 0;
    if (Present(scope, "EquivRuleCount", line)) {
        count = KTStrVal(line, nullptr);
        // A negative count names no rule to empty.
        if (count >= 0) {
            // Clamped rather than cut to 32 bits: 5000000000 becomes 4294967295, where a bare cast
            // would give 705032704 and pass as a different count.
            const uint32_t held = count > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(count);
            const StatusCode status = KTCDF_SetEquivRuleCount(cd, held);
            if (status != KT_OK) return status;
        }
    }
    uint64_t dataCount = 0;
    KTCDF_GetEquivRuleCount(cd, &dataCount);
    // The limit is applied while the value is still unsigned, so a huge count cannot turn negative
    // in the cast.
    const int64_t dataRules = static_cast<int64_t>(std::min<uint64_t>(dataCount, kMostEquivRuleKeys));
    // The larger count wins, up to the limit. A configured 3 with 5 rules in the country data
    // reads keys 1 to 5, and a configured 40 stops at 17. With -2 and no rules, last is 0 and the
    // loop does not run.
    const int64_t last = std::min(std::max(count, dataRules), kMostEquivRuleKeys);
    for (int64_t i = 1; i <= last; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "EquivRule%d", static_cast<int>(i));
        // The setter reads the rule's entries from the continuation lines
        // of this key.
        if (!Present(scope, key, line) || line[0] == '\0') continue;
        // Keys count from 1 and slots from 0, so "EquivRule1" fills slot 0. An absent or empty key
        // was skipped above and leaves its slot alone. A failure returns at once, with the rules
        // already set kept.
        const StatusCode status =
            KTCDF_SetEquivRule(cd, static_cast<uint32_t>(i - 1), line, scope.source.Ini(), scope.source.Section());
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::vrc
