// KTUFTemplateAPI: routes an engine request to the entry of the engine id,
// by one table indexed by the id.
#include "capture/records/uf_engine_switch.h"

#include <array>

#include "kt_single_line.h"
#include "kt_uf_sieve.h"
#include "kt_verify_client.h"

namespace kt::capture {
namespace {

// Ids 0 and 1 have no entry.
std::array<EngineEntryFn, kLastEngineId + 1> gSwitchEntries = {
    nullptr,                 // 0
    nullptr,                 // 1
    KTUFSieveAPI,            // 2 drill-down search
    KTUFMorvaneAPI,          // 3 single-line fuzzy search
    KTUFVireonAPI,           // 4 verification for batch cleaning
    KTUFVireonAPI,           // 5 interactive verification
};

}  // namespace

EngineEntryFn ReplaceEngineEntry(uint64_t engineId, EngineEntryFn entry) {
    if (engineId > kLastEngineId) return nullptr;
    EngineEntryFn old = gSwitchEntries[engineId];
    gSwitchEntries[engineId] = entry;
    return old;
}

}  // namespace kt::capture

extern "C" KT_API void KTUFTemplateAPI(UFEngineRequest *ptRequest, uint64_t qwEngineId) {
    if (ptRequest == nullptr || qwEngineId > kt::capture::kLastEngineId) return;
    kt::capture::EngineEntryFn entry = kt::capture::gSwitchEntries[qwEngineId];
    if (entry != nullptr) entry(ptRequest);
}
