// The stage-script texts (certified keys and their NonCert forms, one list
// entry per line, kept as written for the verification engine) and the
// group and single input keys of the capture framework.
#include <cstdint>
#include <cstdio>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Room for the longest key built here: "SingleIn" has 8 characters, a 32-bit number at most 10
// digits, and the terminator makes 19.
constexpr size_t kInputKeySize = 40;

// One row drives two lists, the certified one and its NonCert counterpart. A new row needs both
// key names and a list index of its own, as two rows with the same index would share their slots.
struct StageScriptKey {
    const char *key;
    const char *nonCertKey;
    // Selects the same position on both sides of ahStageScripts.
    StageScriptList list;
    // StopAt is the one row that takes kSettingsLongLineSize instead of kSettingsLineSize.
    size_t lineSize;
    // Used for both sides of the row, and several rows share a text, so the message alone does not
    // identify the list that failed.
    const char *failureText;
};

// In the order they are read.
constexpr StageScriptKey kStageScriptKeys[] = {
    {"Engines", "NonCertEngines", kScriptEngines, kSettingsLineSize, "Couldn't allocate engine specification list"},
    {"ScriptVar", "NonCertScriptVar", kScriptVar, kSettingsLineSize, "Couldn't allocate script variable list"},
    {"Terms", "NonCertTerms", kScriptTerms, kSettingsLineSize, "Couldn't allocate term specification list"},
    {"TermFilters", "NonCertTermFilters", kScriptTermFilters, kSettingsLineSize,
     "Couldn't allocate ED specification list"},
    {"EditDistance", "NonCertEditDistance", kScriptEditDistance, kSettingsLineSize,
     "Couldn't allocate ED specification list"},
    {"NecessaryTerms", "NonCertNecessaryTerms", kScriptNecessaryTerms, kSettingsLineSize,
     "Couldn't allocate necessary terms specification list"},
    {"TermsNotPresent", "NonCertTermsNotPresent", kScriptTermsNotPresent, kSettingsLineSize,
     "Couldn't allocate necessary terms specification list"},
    {"StopAt", "NonCertStopAt", kScriptStopAt, kSettingsLongLineSize, "Couldn't allocate stopping criteria list"},
    {"MinTerms", "NonCertMinTerms", kScriptMinTerms, kSettingsLineSize,
     "Couldn't allocate necessary terms specification list"},
    {"StoppingConfidence", "NonCertStoppingConfidence", kScriptStoppingConfidence, kSettingsLineSize,
     "Couldn't allocate necessary terms specification list"},
    {"SearchModes", "NonCertSearchModes", kScriptSearchModes, kSettingsLineSize,
     "Couldn't allocate necessary terms specification list"},
};

StatusCode AddScriptLines(CountryData *cd, HINI cdf, const char *section, const char *key, size_t lineSize,
                          HLIST list) {
    // The status of each _ListAdd is handed back through the callback, so ForEachSettingsLine
    // learns of a failed add.
    return ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, lineSize, EmptyLine::kPassOn,
                               [list](const char *text) { return _ListAdd(list, text, nullptr); });
}

// Creates both lists before reading any line, so a key that is absent still leaves an existing
// list behind. The NonCert list is filled from its own key only and never from the certified
// lines. After the first failure the remaining steps are skipped.
StatusCode LoadStageScriptKey(CountryData *cd, HINI cdf, const char *section, const StageScriptKey &script) {
    HLIST &certified = cd->tSettings.ahStageScripts[kSideCertified][script.list];
    HLIST &nonCertified = cd->tSettings.ahStageScripts[kSideNonCertified][script.list];
    // The names are references to the slots, so the handle this call stores is the one passed by
    // value to AddScriptLines below.
    StatusCode status = CreateSettingsTextList(&certified, script.failureText);
    if (status == KT_OK) status = CreateSettingsTextList(&nonCertified, script.failureText);
    if (status == KT_OK) status = AddScriptLines(cd, cdf, section, script.key, script.lineSize, certified);
    if (status == KT_OK) status = AddScriptLines(cd, cdf, section, script.nonCertKey, script.lineSize, nonCertified);
    return status;
}

// The values of "<stem>1" to "<stem><count>", an absent key adding an
// empty text.
StatusCode AddNumberedInputs(CountryData *cd, HINI cdf, const char *section, const char *stem, uint32_t count,
                             HLIST list) {
    StatusCode status = KT_OK;
    // Numbering starts at 1 and the bound is included: a count of 3 with the stem "GroupIn" reads
    // GroupIn1, GroupIn2 and GroupIn3, and a count of 0 reads nothing. The first failed add ends
    // the loop.
    for (uint32_t n = 1; n <= count && status == KT_OK; ++n) {
        char key[kInputKeySize];
        std::snprintf(key, sizeof key, "%s%u", stem, n);
        char value[kSettingsLineSize];
        // The lookup flags are spelled out here, so a change to kSettingsLookup does not reach
        // these keys. The result is not tested, because an absent key must still add its entry to
        // keep one entry per number.
        GetCDFStr(cd, cdf, section, key, "", value, sizeof value, KT_CDF_LOOKUP_LANGUAGES | KT_CDF_LOOKUP_VERSIONS);
        status = _ListAdd(list, value, nullptr);
    }
    return status;
}

}  // namespace

// Stops at the first key that fails; the lists already built for earlier keys stay in the settings
// record.
StatusCode LoadStageScripts(CountryData *cd, HINI cdf, const char *section) {
    for (const StageScriptKey &script : kStageScriptKeys) {
        const StatusCode status = LoadStageScriptKey(cd, cdf, section, script);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Works in three stages: both lists, then both counts, then the values. Since the lists come
// first, they exist even when both counts are 0.
StatusCode LoadGroupAndSingleInputs(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    StatusCode status = CreateSettingsTextList(&s.hGroupInputs, "Couldn't allocate group input element list");
    if (status == KT_OK) status = CreateSettingsTextList(&s.hSingleInputs, "Couldn't allocate single input element list");
    if (status != KT_OK) return status;
    // The counts must be stored before the values are read, as they are the loop bounds of the
    // AddNumberedInputs calls below.
    status = ReadNumberedKeyCount(cd, cdf, section, "GroupInCount", &s.dwGroupInCount);
    if (status == KT_OK) status = ReadNumberedKeyCount(cd, cdf, section, "SingleInCount", &s.dwSingleInCount);
    if (status == KT_OK) status = AddNumberedInputs(cd, cdf, section, "GroupIn", s.dwGroupInCount, s.hGroupInputs);
    if (status == KT_OK) status = AddNumberedInputs(cd, cdf, section, "SingleIn", s.dwSingleInCount, s.hSingleInputs);
    return status;
}

}  // namespace kt::cdf
