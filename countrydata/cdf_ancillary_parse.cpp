// The ancillary plugin table and its parsers (text to bytes).
#include <cstring>

#include "countrydata/cdf_ancillary.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

bool IsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

// "GBR": one byte. A digit and a capital letter give
// (digit - 1) * 26 + the letter's place (A is 1), so "1A" is 1 and "2A" 27;
// a single character gives its own code; anything else leaves the byte.
void ParseGbr(const char *text, uint8_t *bytes, uint64_t size, uint64_t *length) {
    if (size == 0) {
        *length = 0;
        return;
    }
    *length = 1;
    if (IsDigit(text[0]) && IsUpperLetter(text[1])) {
        bytes[0] = static_cast<uint8_t>((text[0] - '1') * 26 + (text[1] - 'A' + 1));
    } else if (text[0] != '\0' && text[1] == '\0') {
        bytes[0] = static_cast<uint8_t>(text[0]);
    }
}

// "AUS": a delivery point number of eight decimal digits as 4 bytes, most
// significant first, after the record's letter when the ninth character
// is 0x01 (the letter is the tenth). Texts of 8 and 10 characters give 4
// and 5 bytes; shorter texts stay as they are.
void ParseAus(const char *text, uint8_t *bytes, uint64_t size, uint64_t *length) {
    if (*length == 8) *length = 4;
    else if (*length == 10) *length = 5;
    if (std::strlen(text) < 8) return;
    char digits[9];
    KTStrCpyMax(digits, text, sizeof digits);
    const auto number = static_cast<uint32_t>(KTStrIntMax(digits, KT_STRINT_DECIMAL, nullptr));
    uint8_t out[5];
    uint64_t count = 0;
    if (text[8] == '\x01') out[count++] = static_cast<uint8_t>(text[9]);
    for (int shift = 24; shift >= 0; shift -= 8) out[count++] = static_cast<uint8_t>(number >> shift);
    std::memcpy(bytes, out, count <= size ? count : size);
    if (*length > size) *length = size;
}

constexpr AncillaryPlugin kAncillaryPlugins[] = {
    {"AUS", ParseAus, FormatAncillaryAus},
    {"GBR", ParseGbr, FormatAncillaryGbr},
};
constexpr AncillaryPlugin kDefaultAncillaryPlugin = {nullptr, nullptr, FormatAncillaryNumber};

}  // namespace

const AncillaryPlugin *FindAncillaryPlugin(const char *countryCode) {
    for (const AncillaryPlugin &plugin : kAncillaryPlugins) {
        if (countryCode != nullptr && std::strcmp(plugin.psCountryCode, countryCode) == 0) return &plugin;
    }
    return &kDefaultAncillaryPlugin;
}

void SetAncillaryPlugins(CountryData *cd) { cd->tPush.ptAncillary = FindAncillaryPlugin(cd->sCountryCode); }

void ParseAncillaryText(const CountryData *cd, const char *text, uint8_t *bytes, uint64_t size,
                        uint64_t *length) {
    const AncillaryPlugin *plugin = cd->tPush.ptAncillary != nullptr ? cd->tPush.ptAncillary : &kDefaultAncillaryPlugin;
    if (plugin->pfnParser != nullptr) plugin->pfnParser(text, bytes, size, length);
    if (*length > size) *length = size;
}

}  // namespace kt::cdf
