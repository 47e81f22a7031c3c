// The ancillary data plugins: per country, how the raw ancillary bytes of
// an address level are written as text and read back from text. The row is
// chosen by the country data's CountryCode when the handle loads; countries
// without a row of their own take the default row.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/cdf_record.h"
#include "kt_lld.h"

namespace kt::cdf {

// Turns an ancillary text into bytes in place. bytes holds size bytes, on
// entry a copy of the text's *length characters (the default leaves them
// as they are); on return *length is the number of bytes of the data,
// never above size. Nothing is written past size bytes.
using AncillaryParser = void (*)(const char *text, uint8_t *bytes, uint64_t size, uint64_t *length);

// "No offset" for an ancillary formatter: the data is one record.
constexpr uint64_t kAncillaryNoOffset = 0xffffffffu;

// Writes the text of ancillary bytes (length of them) into text (size
// bytes, always terminated when size is not 0). offset selects the record
// of a row with fixed-size records: with an offset and length above the
// record size, the record at offset x record size (none when it does not
// lie wholly within the data); otherwise the data itself when its length
// is exactly one record. level and item choose what a record prints. What
// does not fit the buffer whole prints nothing.
using AncillaryFormatter = void (*)(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset,
                                    size_t size, uint32_t level, uint32_t item);

struct AncillaryPlugin {
    const char *psCountryCode;         // none for the default row
    AncillaryParser pfnParser;         // none: the bytes stay as they are
    AncillaryFormatter pfnFormatter;   // never none
};

// The formatters of the rows (cdf_ancillary_format.cpp).
// Default: the bytes, first to last, as one big-endian unsigned number.
void FormatAncillaryNumber(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset, size_t size,
                           uint32_t level, uint32_t item);
// "GBR": 1-byte records; v from 1 prints "1" + (v - 1) / 26 and "A" + (v - 1) % 26.
void FormatAncillaryGbr(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset, size_t size,
                        uint32_t level, uint32_t item);
// "AUS": 5-byte records; item 0 bytes 2 to 5 as a big-endian number, item 1
// the first byte as a character.
void FormatAncillaryAus(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset, size_t size,
                        uint32_t level, uint32_t item);

// The row of the country code (compared exactly), or the default row.
const AncillaryPlugin *FindAncillaryPlugin(const char *countryCode);

// Installs the row of the handle's CountryCode.
void SetAncillaryPlugins(CountryData *cd);

// Encodes an ancillary text through the handle's plugin (the default row
// when none is installed), as the example addresses store it.
void ParseAncillaryText(const CountryData *cd, const char *text, uint8_t *bytes, uint64_t size,
                        uint64_t *length);

// Writes ancillary bytes as text through the handle's formatter (the
// default row when none is installed), then applies the handle's
// AncillaryDataConversion: a text equal to its first text becomes its
// second. Arguments as AncillaryFormatter. The text of an address's
// ancillary element is BuildAncillaryData (fmt_element_text.h, built in
// cdf_ancillary_format.cpp on top of this).
void FormatAncillaryText(const CountryData *cd, char *text, const uint8_t *bytes, uint64_t length, uint64_t offset,
                         size_t size, uint32_t level, uint32_t item);

}  // namespace kt::cdf
