// What the USPS component's entry (engine_vru_access.cpp) and its message
// handler (engine_vru_handler.cpp) share: the USPS lock that serialises
// the layer's open, search and close and the two replies, the handler, and
// the description of the USPS data that housekeeping is given.
#pragma once

#include "kt_base.h"
#include "kt_comms.h"
#include "kt_ini.h"

namespace kt::engine::vru {

// Holds the USPS lock for its lifetime. The lock is recursive and made on
// first need (under ghThreadLock); the library's exit deletes it.
class VruLockGuard {
public:
    VruLockGuard();
    ~VruLockGuard();
    VruLockGuard(const VruLockGuard &) = delete;
    VruLockGuard &operator=(const VruLockGuard &) = delete;
};

// The handler of the message ids 2901 to 3000: 2905 is answered with 2953,
// 2906 with 2954 (sent back on the connection), any other id with -2465.
StatusCode VruMessageHandler(CommsConnection *connection);

// Housekeeping's description of the USPS data: section "KTDefault" of ini
// gets Name, Copyright and Date ("version - date"). The first failure is
// returned.
StatusCode VruDescribeUsps(HINI ini);

}  // namespace kt::engine::vru
