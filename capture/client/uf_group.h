// Grouping of the flat entries a server step-in or refine sends: members
// that share a premise gathered under one entry.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"
#include "kt_base.h"
#include "kt_lld.h"

namespace kt::capture {

// Works on the session's current list.
StatusCode GroupData(UFInstance *session);
// 1 when the address holds an object of the code.
int ContainsObject(const LLD *lld, uint32_t objectCode);

}  // namespace kt::capture
