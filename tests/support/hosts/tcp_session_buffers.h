// What the closed sessions of a TCP server in this process still hold: the
// bytes by which the buffers of its free session records exceed their start
// sizes. A server that gives back what its clients made it grow has none.
#pragma once

#include <cstdint>

#include "kt_thread.h"
#include "messaging/comms_connection.h"
#include "messaging/tcp/comms_tcp_internal.h"

namespace kt::test {

inline uint64_t FreeSessionExcessBytes(CommsConnection *server) {
    auto *listener = static_cast<comms::tcp::TcpListener *>(server->pvTransportDatum);
    if (listener == nullptr) return 0;
    uint64_t excess = 0;
    _LockGrab(&listener->tLock);
    for (uint32_t i = 0; i < listener->dwRecordsUsed; ++i) {
        const comms::tcp::TcpSession &session =
            listener->pptBlocks[i / comms::tcp::kBlockRecords][i % comms::tcp::kBlockRecords];
        if (session.dwHasRing == 0 || __atomic_load_n(&session.dwState, __ATOMIC_ACQUIRE) != comms::tcp::kSessionFree) {
            continue;
        }
        const comms::tcp::FrameRing &ring = session.tRing;
        if (ring.dwCapacity > comms::tcp::kRingStartCapacity) excess += ring.dwCapacity - comms::tcp::kRingStartCapacity;
        if (ring.dwReceiveCapacity > comms::tcp::kReceiveStartCapacity) {
            excess += ring.dwReceiveCapacity - comms::tcp::kReceiveStartCapacity;
        }
    }
    _LockRelease(&listener->tLock);
    return excess;
}

}  // namespace kt::test
