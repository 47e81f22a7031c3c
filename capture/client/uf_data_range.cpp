// Range questions on an address (being built).
#include "capture/client/uf_data.h"

namespace kt::capture {

int IsRange(const LLD *, int *resolved) {
    if (resolved) *resolved = 0;
    return 0;
}

}  // namespace kt::capture
