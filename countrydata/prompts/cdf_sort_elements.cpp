// The element sort order (ElementSortOrder): per element, the text
// operations the capture framework runs on an element's text when it sorts
// pick-list entries. One record per line "version,element,operation,...".
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/prompts/cdf_prompts.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kSortLineSize = 1024;
constexpr uint32_t kHighestVersion = 2;
// Operation names padded to 10 characters, each followed by a hyphen: a
// name's operation is the position of its first match divided by 11.
constexpr const char *kOperationNames = "Lower     -Upper     -Title     -Words     -Seps      -StringsInc-StringsExc";
constexpr size_t kOperationStride = 11;

StatusCode Fault(const char *detail) { return kt::DataCorruptSignal(KT_ERR_CDF_SETTING_LINES, detail, 1); }

bool IsLetter(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_LETTER) != 0; }
bool IsAlnum(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Words{n} and Seps{n}: the brace and a decimal number.
StatusCode ReadCount(const char *p, bool words, uint32_t *value) {
    if (*p != '{') return Fault("ElementSortOrder: Words 1st '{' missing");
    if (!IsDigit(p[1])) return Fault(words ? "ElementSortOrder: Words parameter missing"
                                           : "ElementSortOrder: Seps parameter missing");
    *value = static_cast<uint32_t>(KTStrIntMax(p + 1, KT_STRINT_DECIMAL, nullptr));
    return KT_OK;
}

// StringsInc{...} and StringsExc{...}: the text from the brace up to the
// next comma, brace included.
StatusCode ReadStrings(const char *p, bool include, char *text, size_t size) {
    if (*p != '{') {
        return Fault(include ? "ElementSortOrder: StringsInc initial bracket missing"
                             : "ElementSortOrder: StringsExc initial bracket missing");
    }
    KTStrCpyDelim(text, p, size, ',');
    return KT_OK;
}

// The parameter of an operation, read from the character after its name.
StatusCode ReadParameter(uint32_t operation, const char *p, ElementSortOrder *record) {
    switch (operation) {
    case KT_CDF_SORT_OP_LOWER: record->bLower = 1; return KT_OK;
    case KT_CDF_SORT_OP_UPPER: record->bUpper = 1; return KT_OK;
    case KT_CDF_SORT_OP_TITLE: record->bTitle = 1; return KT_OK;
    case KT_CDF_SORT_OP_WORDS: return ReadCount(p, true, &record->dwWords);
    case KT_CDF_SORT_OP_SEPS: return ReadCount(p, false, &record->dwSeparators);
    case KT_CDF_SORT_OP_STRINGS_INC: return ReadStrings(p, true, record->sStringsInc, sizeof record->sStringsInc);
    default: return ReadStrings(p, false, record->sStringsExc, sizeof record->sStringsExc);
    }
}

// The operations from the comma after the element on: after each comma a
// run of letters names an operation; everything else up to the next comma
// is passed over.
StatusCode ReadOperations(const char *p, ElementSortOrder *record) {
    while (*p == ',') {
        ++p;
        char name[128];
        size_t length = 0;
        for (; IsLetter(p[length]); ++length) {
            if (length < sizeof name - 1) name[length] = p[length];
        }
        name[length < sizeof name ? length : sizeof name - 1] = '\0';
        const char *match = length < sizeof name ? std::strstr(kOperationNames, name) : nullptr;
        if (match == nullptr) return Fault("ElementSortOrder: Unknown operation found");
        if (record->dwOperationCount == KT_CDF_SORT_OP_MAX) return Fault("ElementSortOrder: operation parse failed");
        const auto operation = static_cast<uint32_t>(static_cast<size_t>(match - kOperationNames) / kOperationStride);
        record->adwOperations[record->dwOperationCount++] = operation;
        p += length;
        const StatusCode status = ReadParameter(operation, p, record);
        if (status != KT_OK) return Fault("ElementSortOrder: operation parse failed");
        while (*p != '\0' && *p != ',') ++p;
    }
    return KT_OK;
}

// The element: an object letter, optionally a level digit and an item
// digit, then a comma.
StatusCode ReadElement(const char **cursor, ElementSortOrder *record) {
    const char *p = *cursor;
    record->dwObject = ParseObjectCode(p);
    if (record->dwObject == kNone) return Fault("ElementSortOrder: object type invalid");
    ++p;
    record->dwLevel = record->dwItem = kNone;
    if (IsAlnum(*p)) {
        record->dwLevel = KTCDF_ParseSpecifierDigit(*p++);
        if (IsAlnum(*p)) record->dwItem = KTCDF_ParseSpecifierDigit(*p++);
    }
    record->bLevelGiven = record->dwLevel != kNone ? 1 : 0;
    record->bItemGiven = record->dwItem != kNone ? 1 : 0;
    if (*p != ',') return Fault("ElementSortOrder: 2nd comma missing");
    *cursor = p;
    return KT_OK;
}

StatusCode AddLine(PromptBlock *prompts, const char *line) {
    if (!IsDigit(line[0])) return Fault("ElementSortOrder: version missing");
    const char *p = line;
    const int64_t version = KTStrIntMax(line, KT_STRINT_DECIMAL, &p);
    if (version < 0 || version > kHighestVersion) return KT_OK;
    auto *record = static_cast<ElementSortOrder *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(ElementSortOrder)));
    if (record == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "Cannot allocate memory for element sort order line", 1);
    }
    prompts->aptElementSort[prompts->dwElementSortCount++] = record;
    record->dwVersion = static_cast<uint32_t>(version);
    if (*p != ',') return Fault("ElementSortOrder: 1st comma missing");
    ++p;
    const StatusCode status = ReadElement(&p, record);
    return status == KT_OK ? ReadOperations(p, record) : status;
}

void FreeRecords(PromptBlock *prompts) {
    for (uint32_t n = 0; n < prompts->dwElementSortCount; ++n) {
        KTFreeFixed(prompts->aptElementSort[n]);
        prompts->aptElementSort[n] = nullptr;
    }
    prompts->dwElementSortCount = 0;
}

}  // namespace

StatusCode LoadElementSortOrder(CountryData *cd, HINI cdf, const char *section) {
    PromptBlock *prompts = &cd->tPrompts;
    FreeRecords(prompts);
    char line[kSortLineSize];
    bool more = GetCDFStr(cd, cdf, section, "ElementSortOrder", "", line, sizeof line, 0) != 0;
    for (uint32_t n = 0; more && n < kElementSortOrderMax; ++n) {
        const StatusCode status = AddLine(prompts, line);
        if (status != KT_OK) return _ErrorSignal(status, "ElementSortOrder: failed to load key", 1);
        more = KTIniGetNextEx(cdf, line, sizeof line) != 0;
    }
    return KT_OK;
}

void DeleteElementSortOrder(CountryData *cd) { FreeRecords(&cd->tPrompts); }

}  // namespace kt::cdf

extern "C" KT_API void KTCDF_GetElementSortOrder(CountryData *ptCountry, ElementSortOrder *const **ppptTable,
                                                 uint32_t *pdwCount) {
    *ppptTable = ptCountry->tPrompts.aptElementSort;
    *pdwCount = ptCountry->tPrompts.dwElementSortCount;
}
