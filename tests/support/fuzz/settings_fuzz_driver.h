// The driver of the verification settings fuzz target: arbitrary country
// data text on a handle made by the creation core with its identity only
// and both verification flags, the settings loader run on it, everything
// it loaded read back through the accessors (and KTCDF_GetBatchSettings
// for both sides and every mode), then the handle deleted. The test run
// replays the seed corpus through it.
//
// Input: as read by ReadCdfFuzzInput (tests/support/fuzz/cdf_fuzz_input.h),
// the data ids TST, USA, FRX, GBR (the USA and FRX ids run their country's
// own steps).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "countrydata/settings/cdf_batch_specials.h"
#include "countrydata/cdf_create.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kernel/ini/kt_ini_internal.h"
#include "kt_cdf_settings.h"
#include "kt_countrydata.h"
#include "kt_ini.h"
#include "kt_list.h"
#include "support/fuzz/cdf_fuzz_input.h"

namespace kt::test {
namespace settings_fuzz {

inline constexpr const char *kDataIds[] = {"TST", "USA", "FRX", "GBR"};

using cdf_fuzz::Check;
using cdf_fuzz::Current;

inline bool Terminated(const char *text, size_t size) { return std::memchr(text, '\0', size) != nullptr; }

// Every entry of a string list is a text of at most limit characters.
inline void CheckTextList(HLIST list, size_t limit) {
    uint64_t count = 0;
    KTListEntries(list, &count);
    for (uint64_t i = 0; i < count; ++i) {
        const auto *text = static_cast<const char *>(KTListLock(list, i));
        Check(text != nullptr && std::strlen(text) <= limit);
        KTListUnLock(list, i);
    }
}

// A family of text-list accessors read to one past the end.
inline void ReadTextList(CountryData *cd, StatusCode (*count)(CountryData *, uint64_t *),
                         StatusCode (*get)(CountryData *, uint64_t, char *, size_t)) {
    uint64_t entries = 0;
    Check(count(cd, &entries) == KT_OK);
    char text[256];
    for (uint64_t i = 0; i <= entries; ++i) {
        const StatusCode status = get(cd, i, text, 1 + i % sizeof text);
        Check((status == KT_OK) == (i < entries));
        if (status == KT_OK) Check(Terminated(text, 1 + i % sizeof text));
    }
}

inline void CheckSettings(CountryData *cd) {
    const kt::cdf::SettingsBlock &s = cd->tSettings;
    Check(Terminated(s.sRangeItems, sizeof s.sRangeItems) && Terminated(s.sScoreSkipChars, sizeof s.sScoreSkipChars));
    for (const char *rule : s.apsPriorityRules) Check(rule == nullptr || std::strlen(rule) <= 1023);
    Check((s.aptItemConstraints[0] == nullptr) == (s.adwItemConstraintCount[0] == 0));
    Check((s.aptItemConstraints[1] == nullptr) == (s.adwItemConstraintCount[1] == 0));
    Check((s.ptMistakeChecks == nullptr) == (s.dwMistakeCheckCount == 0));
    for (HLIST list : {s.ahEquivalences[0], s.ahEquivalences[1], s.hSingleSelectElements, s.hSingleInputLineElements,
                       s.hStreetDesc, s.hCareOf, s.hSecondaryInfo, s.hGroupInputs, s.hSingleInputs,
                       cd->tResources.hLieuDitDesc}) {
        CheckTextList(list, 255);
    }
    for (const auto &side : s.ahStageScripts) {
        for (HLIST list : side) CheckTextList(list, 1023);
    }
    uint64_t count = 0;
    KTListEntries(s.hLocators, &count);
    for (uint64_t i = 0; i < count; ++i) {
        kt::cdf::LocatorEntry entry{};
        Check(KTListGet(s.hLocators, i, &entry) == KT_OK);
        Check(Terminated(entry.sText, sizeof entry.sText) && Terminated(entry.sContext, sizeof entry.sContext));
        Check(entry.sText[0] == ' ' && entry.sContext[0] == ' ');
    }

    ReadTextList(cd, KTCDF_StreetDescCount, KTCDF_GetStreetDesc);
    ReadTextList(cd, KTCDF_LieuDitDescCount, KTCDF_GetLieuDitDesc);
    ReadTextList(cd, KTCDF_SecondaryInfoCount, KTCDF_GetSecondaryInfo);
    ReadTextList(cd, KTCDF_GroupInputCount, KTCDF_GetGroupInput);
    ReadTextList(cd, KTCDF_SingleSelectElementCount, KTCDF_GetSingleSelectElement);
    KTCDF_TitleCount(cd, &count);
    for (uint64_t i = 0; i < count; ++i) {
        char title[256];
        char gender = '?';
        Check(KTCDF_GetTitle(cd, i, title, &gender, sizeof title) == KT_OK);
        Check(gender == 'F' || gender == 'M' || gender == 'A');
    }
    KTCDF_YGrepRegexCount(cd, &count);
    for (uint64_t i = 0; i <= count; ++i) {
        char pattern[256], element[256];
        Check((KTCDF_GetYGrepRegex(cd, i, pattern, sizeof pattern, element, sizeof element) == KT_OK) == (i < count));
    }
    char member[256];
    (void)KTCDF_GetInputRestriction(cd, "S11", 0, member);
    Check(Terminated(member, sizeof member));
    (void)KTCDF_IsSingleInputLineElement(cd, "S11");
    char rule[64];
    for (uint32_t slot = 0; slot <= kt::cdf::kPriorityRuleSlotCount; ++slot) {
        KTCDF_GetPriorityRule(cd, slot, rule, sizeof rule);
        Check(Terminated(rule, sizeof rule));
    }
}

// KTCDF_GetBatchSettings for both sides and modes 0 to 3 into fresh lists.
inline void DeliverBatchSettings(CountryData *cd) {
    for (int certified = 0; certified <= 1; ++certified) {
        for (uint32_t mode = 0; mode <= 3; ++mode) {
            HLIST lists[10];
            for (HLIST &list : lists) list = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
            int32_t values[8] = {};
            uint64_t adjust = 0, range = 0, threshold = 0, engines = 0, vars = 0;
            const KTCDFItemConstraint *constraints = nullptr;
            const KTCDFMistakeCheck *mistakes = nullptr;
            (void)KTCDF_GetBatchSettings(cd, certified, mode, &values[0], &values[1], &values[2], &values[3], &adjust,
                                         &range, nullptr, &values[4], &constraints, &values[5], &mistakes, &values[6],
                                         &values[7], &threshold, &engines, &vars, &lists[0], &lists[1], &lists[2],
                                         &lists[3], &lists[4], &lists[5], &lists[6], &lists[7], &lists[8], &lists[9]);
            uint64_t delivered = 0;
            KTListEntries(lists[1], &delivered);
            Check(engines >= delivered);
            for (HLIST list : lists) KTListDelete(list);
        }
    }
}

}  // namespace settings_fuzz

// Runs the input; false when the loaded settings broke one of their
// invariants.
inline bool DriveCdfSettings(const uint8_t *data, size_t size) {
    using namespace settings_fuzz;
    Current().ok = true;
    if (size == 0) return true;
    const cdf_fuzz::CdfFuzzInput in = cdf_fuzz::ReadCdfFuzzInput(data, size, kDataIds);
    IniEnv env{};
    kt::ini::ResetEnv(&env);
    CountryData *cd = nullptr;
    if (kt::ini::LoadText(&env, in.text) == KT_OK &&
        kt::cdf::CreateCountryHandle(&cd, &env, in.dataId, nullptr, KT_CDF_CREATE_VERIFY | KT_CDF_CREATE_VERIFY_ALT,
                                     nullptr) == KT_OK) {
        (void)kt::cdf::LoadBatchSpecials(cd, &env, in.section);
        CheckSettings(cd);
        DeliverBatchSettings(cd);
        KTCDF_Delete(cd);
    }
    KTIniCloseEx(&env);
    return Current().ok;
}

}  // namespace kt::test
