// The rotation over the configured server addresses: every instance and
// every slot session takes the next address in turn.
#include "batch/batch_instance.h"
#include "kt_string.h"

namespace kt::batch {

StatusCode ServerAddress(ServerRotation &servers, char *buffer, size_t size, bool advance) {
    if (buffer == nullptr || size == 0) return KT_OK;
    KTStrCpyMax(buffer, kLocalServer, size);
    if (servers.list == nullptr) return KT_OK;
    // One lock keeps the read and the advance together: two sessions opened
    // at once never take the same turn.
    _LockGrab(&servers.lock);
    uint64_t count = 0;
    StatusCode status = KTListEntries(servers.list, &count);
    if (status == KT_OK) {
        char entry[kServerAddressSize] = {};
        status = KTListGet(servers.list, servers.index, entry);
        if (status == KT_OK) {
            KTStrCpyMax(buffer, entry, size);
            if (advance) servers.index = servers.index + 1 >= count ? 0 : servers.index + 1;
        }
    }
    _LockRelease(&servers.lock);
    return status;
}

}  // namespace kt::batch
