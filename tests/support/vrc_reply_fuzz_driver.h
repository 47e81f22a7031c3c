// The fuzz driver of the verification client's reply reader, shared by the
// fuzz target and the replay of its seed corpus. Input: the joined reply
// body of a search as the engine would send it. Read into a zeroed
// instance; checked: the reader answers 0 or -2475, the kept set name is
// terminated within its field, the flags it keeps are 0 or 1, and the
// instance is released whole afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_verify_client.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/vrc_seams.h"

namespace kt::test {

inline bool DriveVrcReply(const uint8_t *data, size_t size) {
    auto *instance = static_cast<VRCInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VRCInstance)));
    if (instance == nullptr) return true;  // nothing to read into
    const StatusCode status = kt::vrc::RebuildReturnableAddress(instance, data, size);
    const VrcSearchState &search = instance->tSearch;
    bool ok = status == KT_OK || status == KT_ERR_COMMS_BAD_VALUE;
    ok = ok && std::memchr(search.sReplyHeader, 0, sizeof search.sReplyHeader) != nullptr;
    ok = ok && search.bMaximumReached <= 1 && search.dwReplyFlag3 <= 1;
    DestroyMatches(instance);
    KTFreeFixed(instance);
    return ok;
}

}  // namespace kt::test
