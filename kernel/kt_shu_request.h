// A request block of the shared-object registry with its header filled in,
// for the components that keep objects in its pools.
#ifndef KT_SHU_REQUEST_H
#define KT_SHU_REQUEST_H

#include <cstring>

#include "kt_shared_objects.h"

namespace kt::shu {

inline ShuRequest MakeRequest(uint32_t function, uint64_t pool = 0) {
    ShuRequest request;
    std::memset(&request, 0, sizeof request);
    request.qwSize = sizeof request;
    request.dwVersion = KT_SHU_VERSION;
    request.dwFunction = function;
    request.qwPool = pool;
    return request;
}

}  // namespace kt::shu

#endif
