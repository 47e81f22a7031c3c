// Grouping (being built): answers 0 with the list as it is.
#include "capture/client/uf_group.h"

namespace kt::capture {

StatusCode GroupData(UFInstance *) { return 0; }
int ContainsObject(const LLD *, uint32_t) { return 0; }

}  // namespace kt::capture
