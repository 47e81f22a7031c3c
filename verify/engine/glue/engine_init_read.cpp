// The reader of the initialise request (2802): the body is decoded once by
// the bounded decoder, then each group of sections is taken into the
// instance in the request's order.
#include <cstring>
#include <new>

#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_engine.h"
#include "kt_status_kernel.h"
#include "kernel/log/kt_data_corrupt.h"
#include "verify/client/codecs/init_buffer_codec.h"
#include "verify/engine/glue/engine_init_group1.h"
#include "verify/engine/glue/engine_init_limits.h"
#include "verify/engine/scoring/engine_priority.h"
#include "verify/engine/engine_seams.h"
#include "verify/engine/settings/engine_settings_compare.h"
#include "verify/engine/settings/engine_settings_scoring.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/matching/engine_tag_merge.h"

namespace kt::engine {
namespace {

bool InitReadRuleTooDeep(const kt::vrc::InitRule &rule) {
    return PriorityRuleNesting(rule.data(), rule.size()) > kMaxRuleNesting;
}

// Values the decoder takes but the engine cannot hold, refused before any
// of the request is taken: a rule nested deeper than the evaluation
// descends, and more tag merge records than a candidate's saved-tag record
// keeps.
StatusCode InitReadCheckValues(const kt::vrc::InitialiseRecord &record) {
    bool tooDeep = false;
    for (const kt::vrc::InitRule &rule : record.resultRules) tooDeep = tooDeep || InitReadRuleTooDeep(rule);
    for (const kt::vrc::InitSuppressionSet &set : record.sets)
        for (const kt::vrc::InitRule &rule : set.rules) tooDeep = tooDeep || InitReadRuleTooDeep(rule);
    for (const kt::vrc::InitStage &stage : record.stages) tooDeep = tooDeep || InitReadRuleTooDeep(stage.stopAt);
    if (tooDeep) return kt::DataCorruptSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Priority rule nested too deeply", 1);
    if (record.combinedTags.size() > kTagMergeMaxRecords) {
        return kt::DataCorruptSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: Too many ScoreCombinedTags records", 1);
    }
    return KT_OK;
}

StatusCode InitReadApply(EngineInstance *instance, const uint8_t *body, uint64_t length) {
    kt::vrc::InitialiseRecord record;
    uint32_t failedSection = 0;
    uint32_t beyond = kt::vrc::kInitBeyondNone;
    if (!kt::vrc::DecodeInitialiseBody(body, static_cast<size_t>(length), record, &failedSection, &beyond)) {
        // A count or value beyond what the engine holds is a configuration
        // the engine refuses; anything else is a malformed body.
        if (beyond != kt::vrc::kInitBeyondNone) {
            return kt::DataCorruptSignal(KT_ERR_VOV_INVALID_VALUE, InitialiseLimitText(failedSection, beyond), 1);
        }
        return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VOV: Malformed initialise request", 1);
    }
    StatusCode status = InitReadCheckValues(record);
    if (status == KT_OK) status = ApplyGeneralSettings(instance, record);
    if (status == KT_OK) status = ApplyScoringSettings(instance, record);
    if (status == KT_OK) status = ApplyWordLists(instance, record);
    if (status == KT_OK) status = ApplyComparisonRules(instance, record);
    return status;
}

}  // namespace

StatusCode ReadInitialiseBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length) {
    if (auto hook = InitialiseSeamHook()) return hook(instance, body, length);
    if (instance == nullptr) return _ErrorSignal(KT_ERR_VOV_INVALID_VALUE, "VOV: No instance", 1);
    if (body == nullptr && length != 0) {
        return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VOV: Malformed initialise request", 1);
    }
    static const uint8_t kInitReadEmpty = 0;
    if (body == nullptr) body = &kInitReadEmpty;
    if (length > SIZE_MAX) return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "VOV: Malformed initialise request", 1);
    return kt::NoMemoryStatus([&] { return InitReadApply(instance, body, length); },
                              "VOV: Unable to decode initialise request");
}

}  // namespace kt::engine
