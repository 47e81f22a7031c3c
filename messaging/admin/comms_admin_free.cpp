// Frees what the administration codes left with a connection: the layer's
// own descriptors of a server handle and the three result arrays.
#include "kt_memory.h"
#include "messaging/admin/comms_admin_shared.h"

namespace kt::comms {

void AdminFreeConnectionData(CommsConnection *connection) {
    // The descriptors and their pointer array are one block that starts
    // with the array.
    KTFreeFixed(connection->pptOwnDescriptors);
    connection->pptOwnDescriptors = nullptr;
    connection->qwOwnDescriptorCount = 0;
    for (CommsResultArray &results : connection->atResults) admin::ResizeResults(&results, 0);
}

}  // namespace kt::comms
