// The word lists and name resources of an engine instance (the initialise
// request's third group of sections): street, premise and place forms, the
// France lists, secondary information, name lists and server-side filters.
#pragma once

#include <cstdint>

#include "kt_base.h"

namespace kt::vrc {
struct InitialiseRecord;
}

namespace kt::engine {

struct EngineInstance;

struct EngineWordSettings {
    // Members follow as the group is built.
    uint32_t reserved;
};

// Takes the group's sections of the decoded request into the instance.
StatusCode ApplyWordLists(EngineInstance *instance, const kt::vrc::InitialiseRecord &record);
// Frees what the group holds and empties it.
void ReleaseWordSettings(EngineWordSettings *settings);

}  // namespace kt::engine
