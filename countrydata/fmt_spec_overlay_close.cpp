// The layout's Overlay handle. Formatting opens it when a layout prints
// Overlay items; until formatting exists nothing opens one, so closing only
// forgets the (always empty) handle.
#include "countrydata/fmt_spec.h"

namespace kt::cdf {

void TerminateOverlay(FormatSpec *spec) { spec->pvOverlayHandle = nullptr; }

}  // namespace kt::cdf
