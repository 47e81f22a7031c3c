// The scoring settings of an engine instance (the initialise request's
// second group of sections): the element arrays and tables of scoring, the
// PO box descriptors and the cache levels.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;

struct EngineScoringSettings {
    // Members follow as the group is built.
    uint32_t reserved;
};

// Takes the group's sections of the decoded request into the instance.
StatusCode ApplyScoringSettings(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds and empties it.
void ReleaseScoringSettings(EngineScoringSettings *settings);

}  // namespace kt::engine
