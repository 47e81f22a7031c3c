/*
 * Hands every caller the same string list, built on the first call.
 */
#include "capture/session/uf_session_later.h"

#include "kt_general.h"
#include "kt_status_kernel.h"

namespace kt::capture {

std::vector<std::string> &LaterCalls() {
    static std::vector<std::string> calls;
    return calls;
}

}  // namespace kt::capture
