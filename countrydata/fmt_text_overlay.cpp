// The text of an Overlay element (object D) from the address's Overlay
// lookup. Until the Overlay items are printed from the lookup's records,
// every Overlay element gives the empty text with the lookup's status.
#include "countrydata/fmt_address.h"
#include "countrydata/fmt_element_text.h"

namespace kt::cdf {

StatusCode GetOverlayItem(const FormatSpec *, const OverlayLookupResult *overlay, uint32_t, char *text, size_t size,
                          uint64_t *, FormattedOverlayHit *, uint32_t) {
    if (size > 0) text[0] = '\0';
    return overlay != nullptr ? overlay->status : KT_OK;
}

}  // namespace kt::cdf
