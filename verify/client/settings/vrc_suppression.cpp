// CreateSuppressionSettings: the copies of the data set's suppression sets
// and the searched set chosen by the key Suppression.
#include "verify/client/settings/vrc_suppression.h"

#include <cstdio>
#include <cstring>

#include "kt_cdf_us.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "kt_string.h"
#include "verify/client/vrc_instance.h"

namespace kt::vrc {
namespace {

// Builds the suppression settings in steps that depend on their order. CopySets duplicates the
// country data's sets, ReadLine resolves each configured line against those copies and writes the
// priority into the set it names, CheckPriorities judges the marks together, and StoreSearchedSets
// turns them into an index array. The steps communicate through ptSuppressionSets, where a
// dwPriority of 0 means that the set is not searched. The first error ends the run and leaves what
// was built in the settings.
constexpr size_t kSuppressionLineSize = 256;           // a line of the key: up to 255 characters
// Room for a reference of 255 characters and the longest text around it, which adds 50.
constexpr size_t kDetailSize = 400;
constexpr uint32_t kHighestPriority = 100;

// -8709 for the key, then the detail at level 0.
StatusCode SuppressionInvalid(const char *detail) {
    _ErrorSignal(KT_ERR_VRC_SETTING_INVALID, "Configuration setting 'Suppression' invalid", 1);
    return _ErrorSignal(KT_ERR_VRC_SETTING_INVALID, detail, 0);
}

StatusCode SuppressionInvalid(const char *before, const char *reference, const char *after) {
    char detail[kDetailSize];
    std::snprintf(detail, sizeof detail, "%s%s%s", before, reference, after);
    return SuppressionInvalid(detail);
}

// Copies set i of the country data with its rules and subset codes. The
// counts are set as soon as their array exists, so that DestroySettings
// frees whatever was allocated.
StatusCode CopySet(CountryData *cd, uint64_t i, SuppressionSetEntry &set) {
    StatusCode status = KTCDF_GetSuppressionSetName(cd, i, set.sName, sizeof set.sName, set.sCode, sizeof set.sCode,
                                                    set.sAdsName, sizeof set.sAdsName);
    uint64_t subsets = 0, longestSubset = 0, rules = 0, longestRule = 0;
    if (status == KT_OK) {
        // Besides the counts, this gives the longest subset code and rule. The same two lengths
        // size the arrays and are passed as buffer sizes to the reads below, so both uses must
        // change together.
        status = KTCDF_GetSuppressionSetInfo(cd, i, &subsets, &longestSubset, &rules, &longestRule,
                                             &set.qwOverlayItemIndex, set.sSubsetFile, sizeof set.sSubsetFile);
    }
    if (status != KT_OK) return status;
    status = AllocStringArray(&set.ppsRules, rules, longestRule, "VRC: Unable to allocate suppression rules");
    set.qwRuleCount = rules;
    // A set without subset codes gets no array. HasSubset then finds nothing in it, and only a
    // reference without a subset part can select it.
    if (status == KT_OK && subsets != 0) {
        status = AllocStringArray(&set.ppsSubsetCodes, subsets, longestSubset,
                                  "VRC: Unable to allocate suppression subset codes");
        set.qwSubsetCount = subsets;
    }
    for (uint64_t r = 0; status == KT_OK && r < rules; ++r) {
        status = KTCDF_GetSuppressionSetRule(cd, i, r, set.ppsRules[r], longestRule);
    }
    for (uint64_t s = 0; status == KT_OK && s < subsets; ++s) {
        status = KTCDF_GetSuppressionSetSubset(cd, i, s, set.ppsSubsetCodes[s], longestSubset);
    }
    return status;
}

StatusCode CopySets(VerifySettings &settings, CountryData *cd) {
    const uint64_t count = KTCDF_GetSuppressionSetCount(cd);
    // With no sets the array stays null and the count 0. FindSet then returns 0, which equals the
    // count, so a configured line is reported as an invalid set code.
    if (count == 0) return KT_OK;
    if (count > UINT64_MAX / sizeof(SuppressionSetEntry)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate suppression set info", 1);
    }
    // The zero fill matters beyond cleanup: it starts each set with priority 0, which ReadLine and
    // the later passes take as "not marked".
    auto *sets = static_cast<SuppressionSetEntry *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(SuppressionSetEntry)));
    if (sets == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate suppression set info", 1);
    // The array goes into the settings before its sets are copied, so a failure in CopySet leaves
    // the finished sets and the zeroed rest reachable for DestroySettings.
    settings.ptSuppressionSets = sets;
    settings.qwSuppressionSetCount = count;
    for (uint64_t i = 0; i < count; ++i) {
        const StatusCode status = CopySet(cd, i, sets[i]);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

bool HasSubset(const SuppressionSetEntry &set, const char *code) {
    for (uint64_t s = 0; s < set.qwSubsetCount; ++s) {
        if (set.ppsSubsetCodes != nullptr && _StrICmp(set.ppsSubsetCodes[s], code) == 0) return true;
    }
    return false;
}

// The first set whose code (and, when the reference names one, subset
// code) matches the reference "code[.subset]"; count when none.
uint64_t FindSet(const VerifySettings &settings, const char *reference) {
    char code[kSuppressionLineSize];
    // "ABC.X1" splits into code "ABC" and subset "X1". "ABC" alone leaves subset null, and the
    // first set with that code is taken.
    const char *subset = KTStrCpyDelim(code, reference, sizeof code, '.');
    for (uint64_t i = 0; i < settings.qwSuppressionSetCount; ++i) {
        const SuppressionSetEntry &set = settings.ptSuppressionSets[i];
        if (_StrICmp(set.sCode, code) != 0) continue;
        // A set with the right code but without the subset does not end the search. Sets may share
        // a code and be told apart by their subset codes.
        if (subset == nullptr || HasSubset(set, subset)) return i;
    }
    return settings.qwSuppressionSetCount;
}

// One line "reference,priority": the named set gets its priority. A set
// keeps its priority as its mark of being searched.
StatusCode ReadLine(VerifySettings &settings, const char *line) {
    char reference[kSuppressionLineSize];
    // For "ABC.X1,1" the reference becomes "ABC.X1" and priorityText points at "1".
    const char *priorityText = KTStrCpyDelim(reference, line, sizeof reference, ',');
    if (priorityText == nullptr) return SuppressionInvalid("VRC: Suppression line does not have priority level");
    const uint64_t index = FindSet(settings, reference);
    if (index == settings.qwSuppressionSetCount) {
        return SuppressionInvalid("VRC: Suppression set code '", reference, "' invalid");
    }
    const int64_t priority = KTStrVal(priorityText, nullptr);
    // The range is checked on the 64-bit value, before the cast below. A parsed 4294967297 would
    // otherwise be stored as 1. Refusing 0 also keeps that value free to mean "not marked".
    if (priority < 1 || priority > kHighestPriority) {
        return SuppressionInvalid("VRC: Suppression set '", reference, "' has invalid priority level");
    }
    SuppressionSetEntry &set = settings.ptSuppressionSets[index];
    // The test is on the set, not on the spelling of the reference: "ABC" and "ABC.X1" can resolve
    // to the same set, and the second line then fails here.
    if (set.dwPriority != 0) return SuppressionInvalid("VRC: Suppression set '", reference, "' already has priority set");
    // The engine answers one value per rule of a searched set, and the
    // client keeps at most 32 of them.
    if (set.qwRuleCount > kVrcMaxSearchedSetRules) {
        return SuppressionInvalid("VRC: Suppression set '", reference, "' has more than 32 rules");
    }
    set.dwPriority = static_cast<uint32_t>(priority);
    return KT_OK;
}

// Every level from 1 to the highest given belongs to a set, and at most one
// set is searched.
StatusCode CheckPriorities(const VerifySettings &settings) {
    // Gaps are looked for before the number of marked sets is tested. Priorities 1 and 3 fail with
    // "level 2 not present"; 1 and 1 have no gap and fail as more than one set. A single set with
    // priority 2 fails too, because level 1 is absent, so a set that passes has priority 1.
    uint32_t highest = 0;
    uint64_t marked = 0;
    for (uint64_t i = 0; i < settings.qwSuppressionSetCount; ++i) {
        const uint32_t priority = settings.ptSuppressionSets[i].dwPriority;
        if (priority > highest) highest = priority;
        marked += priority != 0;
    }
    for (uint32_t level = 1; level <= highest; ++level) {
        bool present = false;
        for (uint64_t i = 0; i < settings.qwSuppressionSetCount && !present; ++i) {
            present = settings.ptSuppressionSets[i].dwPriority == level;
        }
        if (!present) {
            char detail[kDetailSize];
            std::snprintf(detail, sizeof detail, "VRC: Suppression priority level %u not present", level);
            return SuppressionInvalid(detail);
        }
    }
    if (marked > 1) return SuppressionInvalid("VRC: No more than one suppression set can be searched at a time");
    return KT_OK;
}

// Counts the marked sets, allocates exactly that many indexes, then fills them with the same test,
// so n ends equal to marked. The entries are positions in ptSuppressionSets in array order, not
// priorities: if only set 3 is marked, the result is {3} with a count of 1.
StatusCode StoreSearchedSets(VerifySettings &settings) {
    uint64_t marked = 0;
    for (uint64_t i = 0; i < settings.qwSuppressionSetCount; ++i) marked += settings.ptSuppressionSets[i].dwPriority != 0;
    if (marked == 0) return KT_OK;
    auto *indexes = static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, marked * sizeof(uint64_t)));
    if (indexes == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allcate suppression set index", 1);
    uint64_t n = 0;
    for (uint64_t i = 0; i < settings.qwSuppressionSetCount; ++i) {
        if (settings.ptSuppressionSets[i].dwPriority != 0) indexes[n++] = i;
    }
    // Pointer and count are stored together after the array is filled, so a failed allocation
    // changes neither.
    settings.pqwSearchedSets = indexes;
    settings.qwSearchedSetCount = marked;
    return KT_OK;
}

}  // namespace

StatusCode CreateSuppressionSettings(VRCInstance *ptInstance, HINI, const char *, HINI hLayout,
                                     const char *psLayoutSection) {
    VerifySettings &settings = ptInstance->tSettings;
    StatusCode status = CopySets(settings, ptInstance->ptCountryData);
    if (status != KT_OK) return status;

    char line[kSuppressionLineSize];
    // A missing key and an empty value are both errors here, so the loop below starts with a
    // non-empty line.
    if (KTIniGetStrEx(hLayout, psLayoutSection, "Suppression", nullptr, line, sizeof line) == 0 || line[0] == '\0') {
        return SuppressionInvalid("VRC: Suppression sets are not defined");
    }
    // Every continuation line counts, an empty one included.
    do {
        // An empty continuation line has no comma and fails in ReadLine for want of a priority; it
        // does not end the list. KTIniGetNextEx is given no key and continues from the lookup
        // above, so no other lookup on hLayout belongs inside this loop.
        status = ReadLine(settings, line);
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(hLayout, line, sizeof line) != 0);

    status = CheckPriorities(settings);
    if (status == KT_OK) status = StoreSearchedSets(settings);
    if (status != KT_OK) return status;
    // Read after the loop and the checks, so an invalid Suppression key returns before this field
    // is written. The value is reduced to 0 or 1.
    settings.bSuppressAllow = KTIniGetBoolEx(hLayout, psLayoutSection, "SuppressAllow", 0) != 0 ? 1 : 0;
    return KT_OK;
}

}  // namespace kt::vrc
