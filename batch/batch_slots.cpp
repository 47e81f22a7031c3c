// Taking and giving back the search slots of an instance under the table
// lock.
#include "batch/batch_instance.h"
#include "kt_general.h"

namespace kt::batch {

// The handle packs both numbers: slot 3 of instance 2 gives 2 * kSlotCount + 3. On failure the
// caller is left with KT_BATCH_NO_HANDLE.
StatusCode TakeSearchSlot(int instanceHandle, int *searchHandle) {
    *searchHandle = KT_BATCH_NO_HANDLE;
    {
        TableLock lock(*g_batchTable);
        BatchInstance &instance = g_batchTable->instances[instanceHandle];
        if (!instance.IsOpen()) return _ErrorSignal(KT_ERR_BATCH_BAD_HANDLE, "Cannot clean, bad instance handle", 1);
        for (int index = 0; index < kSlotCount; ++index) {
            SearchSlot &slot = instance.slots[index];
            // Test and marking happen under one lock, so two threads cannot take the same slot.
            if (slot.active || slot.busy) continue;
            slot.active = slot.busy = true;
            *searchHandle = instanceHandle * kSlotCount + index;
            return KT_OK;
        }
    }
    return _ErrorSignal(KT_ERR_BATCH_SEARCH_BUSY, "Cannot search, no available handles", 1);
}

// Clears busy only; a slot still active is not handed out again. Negative handles are ignored.
void ReleaseSearchSlot(int searchHandle) {
    if (searchHandle < 0) return;
    TableLock lock(*g_batchTable);
    SlotOf(searchHandle).busy = false;
}

}  // namespace kt::batch
