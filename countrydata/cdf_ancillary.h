// The ancillary data plugins: per country, how the raw ancillary bytes of
// an address level are written as text and read back from text. The row is
// chosen by the country data's CountryCode when the handle loads; countries
// without a row of their own take the default row.
#pragma once

#include <cstdint>

#include "countrydata/cdf_record.h"

namespace kt::cdf {

// Turns an ancillary text into bytes in place. bytes holds size bytes, on
// entry a copy of the text's *length characters (the default leaves them
// as they are); on return *length is the number of bytes of the data,
// never above size. Nothing is written past size bytes.
using AncillaryParser = void (*)(const char *text, uint8_t *bytes, uint64_t size, uint64_t *length);

struct AncillaryPlugin {
    const char *psCountryCode;   // none for the default row
    AncillaryParser pfnParser;   // none: the bytes stay as they are
};

// The row of the country code (compared exactly), or the default row.
const AncillaryPlugin *FindAncillaryPlugin(const char *countryCode);

// Installs the row of the handle's CountryCode.
void SetAncillaryPlugins(CountryData *cd);

// Encodes an ancillary text through the handle's plugin (the default row
// when none is installed), as the example addresses store it.
void ParseAncillaryText(const CountryData *cd, const char *text, uint8_t *bytes, uint64_t size,
                        uint64_t *length);

}  // namespace kt::cdf
