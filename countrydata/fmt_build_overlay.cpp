// The Overlay retrieval the line builder calls once per address. Overlay
// items are not looked up yet: the result stays empty with status 0, so
// every Overlay element (object D) prints the empty text.
#include "countrydata/fmt_address.h"

namespace kt::cdf {

StatusCode RetrieveOverlay(FormatSpec *, OverlayLookupEntry *, uint32_t, OverlayLookupResult *result) {
    *result = OverlayLookupResult{};
    return KT_OK;
}

}  // namespace kt::cdf
