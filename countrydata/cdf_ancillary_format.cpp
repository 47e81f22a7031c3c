// The ancillary formatters (bytes to text) of the plugin rows, the
// AncillaryDataConversion of a handle, and the ancillary text of an
// address as the layouts' ancillary elements (object A) print it.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "countrydata/cdf_ancillary.h"
#include "countrydata/formatting/fmt_element_text.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_countrydata.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr uint64_t kGbrRecordSize = 1;
constexpr uint64_t kAusRecordSize = 5;
constexpr size_t kNumberMinSize = 3;    // the default formatter prints nothing into less
constexpr size_t kAusMinSize = 11;      // ten digits of a 32-bit number and the terminator
constexpr size_t kGbrTextSize = 3;      // digit, letter, terminator
constexpr uint32_t kAusNumberItem = 0;
constexpr uint32_t kAusLetterItem = 1;

void Clear(char *text, size_t size) {
    if (size != 0) text[0] = '\0';
}

// The record of a row with records of recordSize bytes: for an offset and
// more than one record's bytes, record `offset` when it lies wholly within
// the data; otherwise the data itself when it is exactly one record. None
// otherwise.
const uint8_t *SelectRecord(const uint8_t *bytes, uint64_t length, uint64_t offset, uint64_t recordSize) {
    if (offset != kAncillaryNoOffset && length > recordSize) {
        if (offset >= length / recordSize) return nullptr;
        return bytes + offset * recordSize;
    }
    return length == recordSize ? bytes : nullptr;
}

uint64_t BigEndian(const uint8_t *bytes, uint64_t count) {
    uint64_t value = 0;
    for (uint64_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Prints the number whole into text, or nothing when it does not fit.
void PrintNumber(char *text, size_t size, uint64_t value) {
    const int printed = std::snprintf(text, size, "%" PRIu64, value);
    if (printed < 0 || static_cast<size_t>(printed) >= size) Clear(text, size);
}

// The level whose ancillary bytes an address's ancillary element prints:
// of the levels with bytes that belong to the null object or have a range
// or tags, the one with the highest data position (the first of equals).
const LLDLevel *AncillaryLevel(const LLD *address) {
    const LLDLevel *best = nullptr;
    for (uint32_t o = 0; o < address->wObjCount; ++o) {
        const LLDObject *obj = address->pptObj[o];
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            const LLDLevel *lvl = obj->pptLevel[l];
            if (lvl->dwAncLength == 0 || lvl->pbyAncillary == nullptr) continue;
            if (obj->wObjectCode != KT_OBJ_NULL && lvl->ptRange == nullptr && lvl->wTagCount == 0) continue;
            if (best == nullptr || lvl->dwPos > best->dwPos) best = lvl;
        }
    }
    return best;
}

}  // namespace

void FormatAncillaryNumber(char *text, const uint8_t *bytes, uint64_t length, uint64_t /*offset*/, size_t size,
                           uint32_t /*level*/, uint32_t /*item*/) {
    Clear(text, size);
    if (size < kNumberMinSize) return;
    PrintNumber(text, size, BigEndian(bytes, length));
}

void FormatAncillaryGbr(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset, size_t size,
                        uint32_t /*level*/, uint32_t /*item*/) {
    Clear(text, size);
    const uint8_t *record = SelectRecord(bytes, length, offset, kGbrRecordSize);
    if (record == nullptr || record[0] == 0 || size < kGbrTextSize) return;
    const unsigned v = record[0] - 1u;
    text[0] = static_cast<char>('1' + v / 26);
    text[1] = static_cast<char>('A' + v % 26);
    text[2] = '\0';
}

void FormatAncillaryAus(char *text, const uint8_t *bytes, uint64_t length, uint64_t offset, size_t size,
                        uint32_t /*level*/, uint32_t item) {
    Clear(text, size);
    if (size < kAusMinSize) return;
    const uint8_t *record = SelectRecord(bytes, length, offset, kAusRecordSize);
    if (record == nullptr) return;
    if (item == kAusNumberItem) {
        PrintNumber(text, size, BigEndian(record + 1, 4));
    } else if (item == kAusLetterItem) {
        text[0] = static_cast<char>(record[0]);
        text[1] = '\0';
    }
}

void FormatAncillaryText(const CountryData *cd, char *text, const uint8_t *bytes, uint64_t length, uint64_t offset,
                         size_t size, uint32_t level, uint32_t item) {
    const AncillaryPlugin *plugin = cd->tPush.ptAncillary != nullptr ? cd->tPush.ptAncillary : FindAncillaryPlugin(nullptr);
    plugin->pfnFormatter(text, bytes, length, offset, size, level, item);
    if (size != 0 && std::strcmp(text, cd->sAncillaryReplaced) == 0) {
        KTStrCpyMax(text, cd->sAncillaryReplacement, size);
    }
}

void BuildAncillaryData(const LLD *lld, char *text, size_t size, const CountryData *cd, uint32_t level,
                        uint32_t item) {
    Clear(text, size);
    const LLDLevel *source = AncillaryLevel(lld);
    if (source == nullptr) return;
    uint64_t offset = kAncillaryNoOffset;
    if (source->ptRange != nullptr && source->ptRange->tFirst.psMatch != nullptr) {
        // A negative offset (no member) selects no record.
        offset = static_cast<uint32_t>(GetOffsetFromItem(&source->ptRange->tFirst, false));
    }
    FormatAncillaryText(cd, text, source->pbyAncillary, source->dwAncLength, offset, size, level, item);
}

}  // namespace kt::cdf

extern "C" KT_API StatusCode KTCDF_DecodeAncillaryData(CountryData *ptCountry, const LLD *ptAddress, char *psBuffer,
                                                       size_t nSize, uint32_t dwLevel, uint32_t dwItem) {
    kt::cdf::BuildAncillaryData(ptAddress, psBuffer, nSize, ptCountry, dwLevel, dwItem);
    return KT_OK;
}
