#include "verify/engine/engine_country_result_hooks.h"

namespace kt::engine {

StatusCode AusScoreResult(EngineInstance *, MapEntry *, uint32_t *, int32_t, uint32_t *, LLD *, uint64_t, int32_t) {
    return KT_OK;
}

StatusCode AusAddDIDPosition(EngineInstance *, LLD *, uint64_t, uint64_t, uint32_t *outFlags) {
    if (outFlags != nullptr) *outFlags = 0;
    return KT_OK;
}

StatusCode AUSTieBreakProcess(EngineInstance *, AUSTieBreakState *, uint32_t, const uint8_t *, LLD *, const MapEntry *,
                              uint32_t) {
    return KT_OK;
}

StatusCode ScoreNames(EngineInstance *, uint64_t, const uint8_t *, uint32_t *nameScore, uint64_t *nameInfo, MapEntry *,
                      uint32_t *nameMapCount, LLD **, uint32_t) {
    if (nameScore != nullptr) *nameScore = 0;
    if (nameInfo != nullptr) *nameInfo = 0;
    if (nameMapCount != nullptr) *nameMapCount = 0;
    return KT_OK;
}

void SetAUSElementExtendedInfo(EngineInstance *, LLD *, const MapEntry *, uint32_t, uint64_t *) {}
void SetGBRElementExtendedInfo(EngineInstance *, LLD *, const MapEntry *, uint32_t, uint64_t *) {}
void SetGBRElementExtendedInfo2(LLD *, MatchRecord *) {}
void SetNLDElementExtendedInfo(EngineInstance *, LLD *, const MapEntry *, uint32_t, uint64_t *) {}
void SetDEUElementExtendedInfo(EngineInstance *, LLD *, const MapEntry *, uint32_t, uint64_t *) {}

uint32_t FRXDifferentStreets(const MatchRecord *, const MatchRecord *, const LLD *, const MapEntry *, uint32_t) {
    return 0;
}

uint32_t GetTownCheckedFlag(const LLD *, uint32_t) { return 0; }

StatusCode USAAddPartialMatches(EngineInstance *, LLD *, uint64_t) { return KT_OK; }

}  // namespace kt::engine
