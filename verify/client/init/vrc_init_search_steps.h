// The stage scripts of the initialise request's search half: the ten
// temporary text lists that the country data's batch settings fill for the
// selected stages, the scalar batch settings delivered with them, and the
// reading of the lists into the stage section (with the default stage when
// the country data selects none).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/memory/kt_allocator.h"
#include "kt_base.h"
#include "kt_countrydata.h"
#include "kt_list.h"
#include "verify/client/codecs/init_buffer_codec.h"

namespace kt::vrc {

// The scalar batch settings of one side and search mode.
struct BatchSettingValues {
    int32_t filtersAsEquivalences = 0;
    int32_t placeScan = 0;
    int32_t tokenScore = 0;
    int32_t preferredAddress = 0;
    uint64_t adjustScore = 0;
    uint64_t rangeMatching = 0;
    int32_t itemConstraintCount = 0;
    const KTCDFItemConstraint *itemConstraints = nullptr;  // owned by the country data
    int32_t mistakeCount = 0;
    const KTCDFMistakeCheck *mistakes = nullptr;           // owned by the country data
    int32_t prioritisePostcode = 0;
    int32_t highResPostcode = 0;
    uint64_t threshold = 0;
};

// The ten stage lists, deleted with the object.
class StageScriptLists {
public:
    StageScriptLists() = default;
    ~StageScriptLists();
    StageScriptLists(const StageScriptLists &) = delete;
    StageScriptLists &operator=(const StageScriptLists &) = delete;

    // Creates the ten lists. 0, or -1001 naming the list that could not be
    // created (those made before are deleted with the object).
    StatusCode Create();

    // KTCDF_GetBatchSettings for the side (iCertified) and search mode into
    // the lists and values. 0; the accessor's status; or -8619 naming the
    // country (psCountry) when it selects more stages than the engine's 20.
    StatusCode Fetch(CountryData *ptCountry, int iCertified, uint32_t dwMode, const char *psCountry,
                     BatchSettingValues &values);

    // The stage section: the V script variables and the selected stages,
    // each stop rule compiled; the default stage when none is selected.
    // 0; -1001 naming the list whose entry could not be locked (also for a
    // list holding fewer entries than the stages); or the rule compiler's
    // status.
    StatusCode Fill(CountryData *ptCountry, kt::WireVector<kt::WireString> &scriptVars,
                    kt::WireVector<InitStage> &stages) const;

    // The lists in the order of KTCDF_GetBatchSettings's arguments.
    enum Which : size_t {
        kScriptVars, kEngines, kTerms, kTermFilters, kEditDistances, kNecessaryTerms, kTermsNotPresent,
        kStopAt, kMinTerms, kStoppingConfidences, kListCount
    };

private:
    std::array<HLIST, kListCount> lists_{};
    uint64_t stageCount_ = 0;
    uint64_t scriptVarCount_ = 0;
};

}  // namespace kt::vrc
