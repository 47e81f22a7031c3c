// The pieces of the session dump, each printed into the open dump page.
#pragma once

#include <cstdint>

#include "capture/uf_instance.h"

namespace kt::capture {

void UFDumpSessionValues(const UFInstance *session);
void UFDumpInitialPicklists(const UFInstance *session);
// The current pick list, its parents and its crude lists.
void UFDumpPicklists(const UFInstance *session);
// The entries stepped from (upward) and the current list's entries, each
// with its address dumped into the page (handle) at the level.
void UFDumpEntries(const UFInstance *session, uint32_t level, int handle);

}  // namespace kt::capture
