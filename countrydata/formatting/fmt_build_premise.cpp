// The line builder run around an unknown premise text: the text is pushed
// into the address first, and the tag it went to gets its previous text
// back once the address is formatted.
#include "countrydata/formatting/fmt_address.h"
#include "countrydata/formatting/fmt_push.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::cdf {

StatusCode BuildWithUnknownPremise(const FmtBuildInput &in, const char *unknown, char *pushed, size_t pushedSize,
                                   FormattedAddress **out) {
    *out = nullptr;
    if (pushed != nullptr && pushedSize != 0) pushed[0] = '\0';
    if (unknown == nullptr || unknown[0] == '\0') return BuildFormattedAddress(in, out);
    PushedPremise premise{};
    const StatusCode pushStatus = PushInvalidItem(in.spec->ptCountry, in.address, unknown, &premise, pushed,
                                                  pushed != nullptr ? pushedSize : 0);
    if (pushStatus != KT_OK) return pushStatus;
    const StatusCode status = BuildFormattedAddress(in, out);
    RestorePushedPremise(in.address, &premise);
    return status;
}

}  // namespace kt::cdf
