// The stage scripts of the initialise request: the ten temporary lists that
// KTCDF_GetBatchSettings fills for the stages selected by Certification and
// SearchLevel, and their reading into the stage section (section 45).
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kernel/memory/kt_allocator.h"
#include "kt_cdf_settings.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_verify.h"
#include "verify/client/init/vrc_init_buffer.h"
#include "verify/client/init/vrc_init_search_steps.h"

namespace kt::vrc {
namespace {

// Per list (StageScriptLists::Which order): the failure of its creation and
// of locking one of its entries.
struct StageListTexts {
    const char *create;
    const char *lock;
};
// Indexed by Which, so the rows must follow the order of that enum. A row out of place would still
// compile but would report the wrong list. The stopping criteria come before the min terms here,
// unlike in the stage section, where the stop rules are last.
constexpr StageListTexts kStageListTexts[StageScriptLists::kListCount] = {
    {"VRC: Unable to create script variable list", "VRC: Unable to lock scripting variable list"},
    {"VRC: Unable to create engine list", "VRC: Unable to lock engine spec list"},
    {"VRC: Unable to create terms list", "VRC: Unable to lock term spec list"},
    {"VRC: Unable to create filters list", "VRC: Unable to lock filter spec list"},
    {"VRC: Unable to create edit distance list", "VRC: Unable to lock edit distance spec list"},
    {"VRC: Unable to create necessary terms list", "VRC: Unable to lock necessary terms list"},
    {"VRC: Unable to create terms not present list", "VRC: Unable to lock terms not present list"},
    {"VRC: Unable to create stopping criteria list", "VRC: Unable to lock stopping criteria list"},
    {"VRC: Unable to create min terms list", "VRC: Unable to lock min terms list"},
    {"VRC: Unable to create stopping confidence list", "VRC: Unable to lock stopping confidence list"},
};

// The stage that stands in when the country data selects none.
constexpr const char *kDefaultEngine = "SVi";
constexpr const char *kDefaultTerms = "A";
constexpr const char *kDefaultTermFilter = "DEF:NF";
constexpr const char *kDefaultEditDistance = "DEF:0";
// The text of four letters, not a null pointer.
constexpr const char *kDefaultNecessaryTerms = "NULL";
constexpr const char *kDefaultTermsNotPresent = "NULL";
constexpr const char *kDefaultMinTerms = "1";
constexpr const char *kDefaultStoppingConfidence = "0";
// Unlike the other eight defaults, which go into the stage as texts, this one is a rule that Fill
// has to compile.
constexpr const char *kDefaultStopAt = "S11m";

// Copies entry index of the list; -1001 with the list's lock text when the
// entry cannot be locked (an index past the end included).
StatusCode ReadStageEntry(HLIST list, size_t which, uint64_t index, kt::WireString &out) {
    const auto *text = static_cast<const char *>(KTListLock(list, index));
    // A failed lock leaves nothing to release, so this return skips the unlock.
    if (text == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kStageListTexts[which].lock, 1);
    // Copied before the unlock because text points at the locked entry.
    out = text;
    KTListUnLock(list, index);
    return KT_OK;
}

}  // namespace

StageScriptLists::~StageScriptLists() {
    // After a failed Create the handles not yet made are still null from the initialiser, and the
    // loop passes those on as well.
    for (HLIST list : lists_) KTListDelete(list);
}

StatusCode StageScriptLists::Create() {
    // Call this once per object: a second call would overwrite the handles, and the destructor
    // could no longer delete the first ten lists.
    for (size_t which = 0; which < kListCount; ++which) {
        // The lists are unsorted because position is what links them: entry 1 of every stage list
        // belongs to stage 1. Sorting one of them would mix the stages up.
        lists_[which] = _ListCreate(KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, nullptr);
        if (lists_[which] == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kStageListTexts[which].create, 1);
    }
    return KT_OK;
}

StatusCode StageScriptLists::Fetch(CountryData *ptCountry, int iCertified, uint32_t dwMode, const char *psCountry,
                                   BatchSettingValues &v) {
    // The list arguments follow the order of Which. The stage and variable counts go into members
    // and not into v, because Fill needs them later.
    const StatusCode status = KTCDF_GetBatchSettings(
        ptCountry, iCertified, dwMode, &v.filtersAsEquivalences, &v.placeScan, &v.tokenScore, &v.preferredAddress,
        &v.adjustScore, &v.rangeMatching, nullptr, &v.itemConstraintCount, &v.itemConstraints, &v.mistakeCount,
        &v.mistakes, &v.prioritisePostcode, &v.highResPostcode, &v.threshold, &stageCount_, &scriptVarCount_,
        &lists_[kScriptVars], &lists_[kEngines], &lists_[kTerms], &lists_[kTermFilters], &lists_[kEditDistances],
        &lists_[kNecessaryTerms], &lists_[kTermsNotPresent], &lists_[kStopAt], &lists_[kMinTerms],
        &lists_[kStoppingConfidences]);
    if (status != KT_OK) return status;
    // Exactly kInitMaxStages stages are accepted and one more is refused. The check stands here so
    // that Fill never sizes the stage section from a larger count.
    if (stageCount_ > kInitMaxStages) {
        char detail[128];
        std::snprintf(detail, sizeof detail, "VRC: %s selects %" PRIu64 " stages, more than the engine's %" PRIu32,
                      psCountry, stageCount_, kInitMaxStages);
        return _ErrorSignal(KT_ERR_VRC_COUNTRY_NOT_SUPPORTED, detail, 1);
    }
    return KT_OK;
}

// Depends on the counts and lists left by a successful Fetch. Without one both counts are 0, and
// the result would be no script variables and the default stage.
StatusCode StageScriptLists::Fill(CountryData *ptCountry, kt::WireVector<kt::WireString> &scriptVars,
                                  kt::WireVector<InitStage> &stages) const {
    // Done ahead of the test for stages, so script variables are also delivered along with the
    // default stage.
    scriptVars.assign(scriptVarCount_, kt::WireString());
    for (uint64_t i = 0; i < scriptVarCount_; ++i) {
        const StatusCode status = ReadStageEntry(lists_[kScriptVars], kScriptVars, i, scriptVars[i]);
        if (status != KT_OK) return status;
    }
    if (stageCount_ == 0) {
        // The texts are positional, with the min terms and stopping confidence ahead of the stop
        // rule. The closing empty braces are the stop rule, which the compile below fills.
        InitStage stage{kDefaultEngine,         kDefaultTerms,           kDefaultTermFilter, kDefaultEditDistance,
                        kDefaultNecessaryTerms, kDefaultTermsNotPresent, kDefaultMinTerms,   kDefaultStoppingConfidence,
                        {}};
        const StatusCode status = CompileInitRule(ptCountry, kDefaultStopAt, stage.stopAt);
        if (status != KT_OK) return status;
        // Reached only after the compile, so a failed default rule leaves stages as the caller
        // passed it.
        stages.assign(1, std::move(stage));
        return KT_OK;
    }
    stages.assign(stageCount_, InitStage{});
    // The eight text runs, then the stop rules (the order of the section).
    const struct {
        // Selects both the list to read and the lock text to report.
        Which which;
        kt::WireString InitStage::*text;
    } runs[] = {
        {kEngines, &InitStage::engine},
        {kTerms, &InitStage::terms},
        {kTermFilters, &InitStage::termFilter},
        {kEditDistances, &InitStage::editDistance},
        {kNecessaryTerms, &InitStage::necessaryTerms},
        {kTermsNotPresent, &InitStage::termsNotPresent},
        {kMinTerms, &InitStage::minTerms},
        {kStoppingConfidences, &InitStage::stoppingConfidence},
    };
    // Goes list by list, not stage by stage: with two stages it reads both engines, then both
    // terms, and so on. When several lists are short, this order decides which one the error
    // names.
    for (const auto &run : runs) {
        for (uint64_t i = 0; i < stageCount_; ++i) {
            const StatusCode status = ReadStageEntry(lists_[run.which], run.which, i, stages[i].*run.text);
            if (status != KT_OK) return status;
        }
    }
    for (uint64_t i = 0; i < stageCount_; ++i) {
        kt::WireString rule;
        StatusCode status = ReadStageEntry(lists_[kStopAt], kStopAt, i, rule);
        // Compiled only if the read succeeded, so the one test below returns either the lock
        // failure or the compiler's status.
        if (status == KT_OK) status = CompileInitRule(ptCountry, rule.c_str(), stages[i].stopAt);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::vrc
