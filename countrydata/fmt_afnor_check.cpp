// The AFNOR check of a layout. The French layout rules are not checked yet:
// the check reports success and leaves the layout's two results as they are.
#include "countrydata/fmt_spec.h"

namespace kt::cdf {

StatusCode CheckLayoutIsAfnorCompliant(FormatSpec * /*spec*/) { return KT_OK; }

}  // namespace kt::cdf
