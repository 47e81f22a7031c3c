// The comparison rules of an engine instance (the initialise request's
// fourth group of sections), the closing switches, the USA certified block,
// and the work lists that the scoring and the search use.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;

struct EngineCompareSettings {
    // Members follow as the group is built.
    uint32_t reserved;
};

// Takes the group's sections of the decoded request into the instance,
// builds the equivalence store from the equivalence texts and creates the
// work lists.
StatusCode ApplyComparisonRules(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds (the work lists too) and empties it.
void ReleaseCompareSettings(EngineCompareSettings *settings);

}  // namespace kt::engine
