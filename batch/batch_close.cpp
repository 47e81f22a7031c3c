// Closing a batch instance: its searches ended, then its spotters and
// capture sessions, and last the environments those were opened with.
#include "batch/batch_instance.h"
#include "kt_general.h"

namespace kt::batch {
namespace {

// Destroys the slot's spotter (a failure is only reported) and closes its
// sessions; the first failing session close is returned.
StatusCode CloseSlotUsers(SearchSlot &slot) {
    if (slot.spotter != nullptr) {
        CspCloseRequest close;
        KTCSPBuildClose(&close, slot.spotter);
        KTCSPAccess(&close);
        if (close.iStatus != KT_OK) {
            _ErrorSignal(static_cast<StatusCode>(close.iStatus), "Country spotting not successfully destroyed. Ignoring",
                         0);
        }
        slot.spotter = nullptr;
    }
    for (void *&session : slot.sessions) {
        const StatusCode status = CloseSession(session);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Clears what the instance held once everything using it is closed.
void CloseClearInstance(BatchInstance &instance) {
    for (SearchSlot &slot : instance.slots) {
        CloseEnvironments(slot.env);
        slot.results = SlotResults{};
        slot.chosen = TokCountry{};
        slot.active = slot.busy = false;
    }
    CloseEnvironments(instance.env);
    instance.inUse = false;
    instance.flags = 0;
    instance.iniFile[0] = instance.layoutSection[0] = instance.serverAddress[0] = '\0';
    for (BatchCountry &country : instance.countries) {
        country.initialised = false;
        country.lines.clear();
        country.lines.shrink_to_fit();
        country.name[0] = country.copyright[0] = country.version[0] = '\0';
    }
    instance.countrySpot = false;
    instance.countryRevert = instance.spotForeignCities = instance.certification = false;
    instance.baseCountry = TokCountry{};
}

StatusCode CloseInstance(int handle) {
    if (handle < 0 || handle >= kInstanceCount || !g_batchTable->instances[handle].IsOpen()) {
        return _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Instance cannot be closed as is not open", 1);
    }
    BatchInstance &instance = g_batchTable->instances[handle];
    for (int index = 0; index < kSlotCount; ++index) {
        SearchSlot &slot = instance.slots[index];
        if (slot.busy) {
            return _ErrorSignal(KT_ERR_BATCH_SEARCH_BUSY, "Cannot close instance, searches are in progess", 1);
        }
        if (slot.active) {
            const StatusCode status = BatchGX_EndSearch(handle * kSlotCount + index);
            if (status != KT_OK) return status;
        }
    }
    // Spotters and sessions read the slot environments: those close last.
    for (SearchSlot &slot : instance.slots) {
        const StatusCode status = CloseSlotUsers(slot);
        if (status != KT_OK) return status;
    }
    CloseClearInstance(instance);
    return KT_OK;
}

}  // namespace
}  // namespace kt::batch

using namespace kt::batch;

extern "C" KT_API StatusCode BatchGX_Close(int iHandle) {
    if (g_batchTable == nullptr) return KT_ERR_BATCH_NOT_STARTED;
    StatusCode status;
    {
        TableLock lock(*g_batchTable);
        status = CloseInstance(iHandle);
    }
    if (status != KT_OK) return ErrorFilter(status, "Unable to close the instance");
    return KT_OK;
}
