// KTCDF_GetBatchSettings: the settings of the verification engine for one
// side (certified or not) and one search mode, with the stage-script lines
// of the engine lines that apply to that mode.
#include <cstdint>

#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings.h"
#include "kt_cdf_settings.h"
#include "kt_status_kernel.h"

namespace {

using kt::cdf::StageScriptList;

constexpr size_t kBatchLineSize = 1024;  // lines are at most 1023 characters
// The three mode bits together, 1 + 2 + 4: the mask of an engine line when the side has no
// SearchModes lines.
constexpr uint32_t kAllSearchModes = 7;

// The mode bits of a SearchModes line: V 1, F 2, E 4, in any case.
uint32_t SearchModeMask(const char *line) {
    // Letters are combined with OR, so order and repeats do not matter: "VE" and "eev" both give
    // 5. A line with none of the three letters gives 0, which takes its engine line out of every
    // mode.
    uint32_t mask = 0;
    for (const char *p = line; *p != '\0'; ++p) {
        switch (*p) {
        case 'V': case 'v': mask |= 1; break;
        case 'F': case 'f': mask |= 2; break;
        case 'E': case 'e': mask |= 4; break;
        default: break;
        }
    }
    return mask;
}

StatusCode CopyBatchLine(HLIST from, uint64_t index, HLIST *to) {
    char line[kBatchLineSize];
    StatusCode status = KTListGet(from, index, line);
    // A null pointer from the caller is not dereferenced: the add is made on a null list and its
    // status is passed on.
    if (status == KT_OK) status = _ListAdd(to != nullptr ? *to : nullptr, line, nullptr);
    return status;
}

uint64_t BatchListCount(HLIST list) {
    // Preset because the status is ignored: a list that cannot be counted is treated as empty.
    uint64_t count = 0;
    KTListEntries(list, &count);
    return count;
}

}  // namespace

// Copies are added to the caller's lists, which are not emptied first. The constraint and mistake
// rows are not copied: the returned pointers lead into the handle's own arrays, so the caller must
// not free them or use them after the handle is gone.
extern "C" KT_API StatusCode KTCDF_GetBatchSettings(
    CountryData *ptCountry, int iCertified, uint32_t dwMode, int32_t *piFiltersAsEquivalences, int32_t *piPlaceScan,
    int32_t *piTokenScore, int32_t *piPreferredAddress, uint64_t *pqwAdjustScore, uint64_t *pqwRangeMatching,
    void * /*pvReserved*/, int32_t *piItemConstraintCount, const KTCDFItemConstraint **pptItemConstraints,
    int32_t *piFlagMistakeCount, const KTCDFMistakeCheck **pptFlagMistakes, int32_t *piPrioritisePostcode,
    int32_t *piHighResPostcode, uint64_t *pqwThreshold, uint64_t *pqwEngineLineCount, uint64_t *pqwScriptVarCount,
    HLIST *phScriptVars, HLIST *phEngines, HLIST *phTerms, HLIST *phTermFilters, HLIST *phEditDistances,
    HLIST *phNecessaryTerms, HLIST *phTermsNotPresent, HLIST *phStopAt, HLIST *phMinTerms,
    HLIST *phStoppingConfidences) {
    const kt::cdf::SettingsBlock &s = ptCountry->tSettings;
    const kt::cdf::CertSide side = iCertified != 0 ? kt::cdf::kSideCertified : kt::cdf::kSideNonCertified;
    const HLIST *scripts = s.ahStageScripts[side];

    *piFiltersAsEquivalences = static_cast<int32_t>(s.bFiltersAsEquivalences);
    *piPlaceScan = static_cast<int32_t>(s.dwPlaceScan);
    *piTokenScore = static_cast<int32_t>(s.dwTokenScore);
    *piPreferredAddress = static_cast<int32_t>(s.dwPreferredAddress);
    *pqwAdjustScore = s.qwAdjustScore;
    *pqwRangeMatching = s.qwRangeMatching;
    *piItemConstraintCount = static_cast<int32_t>(s.adwItemConstraintCount[side]);
    *pptItemConstraints = s.aptItemConstraints[side];
    *pqwThreshold = static_cast<uint64_t>(s.aiMorvaneThreshold[side]);

    StatusCode result = KT_OK;
    const uint64_t engineLines = BatchListCount(scripts[kt::cdf::kScriptEngines]);
    const uint64_t scriptVars = BatchListCount(scripts[kt::cdf::kScriptVar]);
    *pqwScriptVarCount = scriptVars;
    // Goes on after a failure and keeps the last failing status; a later success does not clear
    // it, so the engine lines below are then skipped.
    for (uint64_t i = 0; i < scriptVars; ++i) {
        const StatusCode status = CopyBatchLine(scripts[kt::cdf::kScriptVar], i, phScriptVars);
        if (status != KT_OK) result = status;
    }

    *pqwEngineLineCount = engineLines;
    if (result == KT_OK) {
        // The caller lists in the order of the stage-script lists they take.
        const struct {
            StageScriptList list;
            HLIST *to;
        } copies[] = {
            {kt::cdf::kScriptEngines, phEngines},
            {kt::cdf::kScriptTerms, phTerms},
            {kt::cdf::kScriptTermFilters, phTermFilters},
            {kt::cdf::kScriptEditDistance, phEditDistances},
            {kt::cdf::kScriptNecessaryTerms, phNecessaryTerms},
            {kt::cdf::kScriptTermsNotPresent, phTermsNotPresent},
            {kt::cdf::kScriptStopAt, phStopAt},
            {kt::cdf::kScriptMinTerms, phMinTerms},
            {kt::cdf::kScriptStoppingConfidence, phStoppingConfidences},
        };
        const HLIST modes = scripts[kt::cdf::kScriptSearchModes];
        // Without SearchModes lines each engine line takes the full mask.
        const bool everyMode = BatchListCount(modes) == 0;
        // Modes 0, 1 and 2 give the bits 1, 2 and 4 (V, F, E). Mode 3 gives 8, which matches no
        // mask. The test for 32 is needed because shifting a 32-bit number that far is undefined.
        const uint32_t modeBit = dwMode < 32 ? 1u << dwMode : 0;
        for (uint64_t i = 0; i < engineLines && result == KT_OK; ++i) {
            uint32_t mask = kAllSearchModes;
            if (!everyMode) {
                char line[kBatchLineSize];
                // Line i of SearchModes belongs to engine line i, so once the list has any lines
                // it needs one per engine line; a missing one ends the copying with the list's
                // status.
                result = KTListGet(modes, i, line);
                if (result != KT_OK) break;
                mask = SearchModeMask(line);
            }
            if ((mask & modeBit) == 0) {
                // The count starts at the total and loses one per skipped line: for the lines "V",
                // "F" and "VE" in mode 0 it goes from 3 to 2. After a failure it still includes
                // lines that were not reached.
                --*pqwEngineLineCount;
                continue;
            }
            // The nine lists advance together, so entry n of each belongs to the same engine line.
            // A failure partway leaves them with unequal lengths, fit only to be discarded.
            for (const auto &copy : copies) {
                result = CopyBatchLine(scripts[copy.list], i, copy.to);
                if (result != KT_OK) break;
            }
        }
    }

    *piFlagMistakeCount = static_cast<int32_t>(s.dwMistakeCheckCount);
    *pptFlagMistakes = s.ptMistakeChecks;
    *piPrioritisePostcode = static_cast<int32_t>(s.bPrioritisePostcode);
    *piHighResPostcode = static_cast<int32_t>(s.bHighResPostcode);
    // The scalar outputs are filled even when a copy failed, so this status is what tells whether
    // the lists are complete.
    return result;
}
