// The match information words with the deficit rule, the overall search
// time-out check and the bit utilities.
#include "verify/engine/scoring/engine_match_info.h"

#include <bit>

#include "kt_engine_log.h"
#include "kt_thread.h"
#include "kt_verify_client.h"

namespace kt::engine {

namespace {

// The ignore mask that a SetInfo type chooses; false for a type without one.
bool MatchInfoMaskOf(const EngineInstance *instance, uint32_t type, uint64_t *mask) {
    const uint64_t *ignore = instance->input.ignore;
    switch (type) {
        case kInfoGeneric: *mask = ignore[kIgnoreGeneric]; return true;
        case kInfoPartialPremise: *mask = ignore[kIgnorePartialPremise]; return true;
        case kInfoPartialStreet: *mask = ignore[kIgnorePartialStreet]; return true;
        case kInfoPartialPlace: *mask = ignore[kIgnorePartialPlace]; return true;
        case kInfoSuppression: *mask = ignore[kIgnoreGeneric] | instance->settings.suppressAllow; return true;
        default: return false;
    }
}

}  // namespace

uint32_t SetInfo(const EngineInstance *instance, uint64_t *word, uint64_t bit, uint32_t deficit, uint32_t type) {
    *word |= bit;
    uint64_t mask = 0;
    if (!MatchInfoMaskOf(instance, type, &mask)) return 0;
    return (bit & mask) != 0 ? 0 : deficit;
}

uint32_t SetExtInfo(const EngineInstance *instance, uint64_t *word, uint64_t bit, uint32_t deficit) {
    *word |= bit;
    return (bit & instance->input.ignore[kIgnoreCountry]) != 0 ? 0 : deficit;
}

uint32_t CheckTimeout(EngineInstance *instance) {
    SearchState &search = instance->search;
    const uint32_t limit = instance->input.timeLimit;
    if (search.terminated == 0 && limit != 0) {
        // A start tick ahead of the clock counts as no time passed.
        const int64_t elapsed = static_cast<int64_t>(KTTickCount()) - search.startTick;
        if (elapsed >= static_cast<int64_t>(limit)) {
            search.terminated = 1;
            search.timedOut = 1;
            if ((gdwTracing & KT_VRC_TRACE_SEARCH) != 0 && instance->log != nullptr) {
                (void)WriteLogging(instance->log, "\nOverall search timeout\n\n");
            }
        }
    }
    return search.terminated;
}

uint32_t CountBits(uint64_t word) { return static_cast<uint32_t>(std::popcount(word)); }

uint32_t MultipleBits(uint64_t word) { return (word & (word - 1)) != 0 ? 1 : 0; }

uint32_t RightmostBitOffset(uint64_t word) {
    return word == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(word));
}

}  // namespace kt::engine
