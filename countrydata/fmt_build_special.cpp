// Bringing a line that grew in special formatting back to its nominal
// width. No abbreviation rules are applied yet: the text is cut to the
// nominal width and the line marked as overflowed.
#include <cstring>

#include "countrydata/fmt_address.h"

namespace kt::cdf {

StatusCode ApplySpecialAbbreviations(FormatSpec *, FormattedLine *line, FormatLine *layoutLine, uint32_t) {
    const uint32_t nominal = layoutLine->dwNominalWidth;
    if (line->psText != nullptr && std::strlen(line->psText) > nominal) {
        // The buffer holds at least nominal + 1 bytes: it was allocated at
        // the nominal width and only grew since.
        line->psText[nominal] = '\0';
        line->qwFlags |= KT_FADDR_LINE_OVERFLOW;
    }
    layoutLine->dwWidth = nominal;
    return KT_OK;
}

}  // namespace kt::cdf
