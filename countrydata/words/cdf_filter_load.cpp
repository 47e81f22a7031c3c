// Loading the filter blocks: the UpdateFilters list, the lines of Filters,
// NonCertFilters and SearchFilters split into filter records, and the sort
// of each block by decreasing word length.
#include <algorithm>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/model/cdf_specifier.h"
#include "countrydata/words/cdf_words.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kFilterLineSize = 256;     // at most 255 characters
constexpr uint64_t kFilterGrowth = 128;     // records added when the block grows
constexpr uint64_t kFilterHeadroom = 32;    // the block grows when fewer remain free

// Orders "old:new" lines by their text up to the colon, without regard to
// case: two texts are equal as soon as either reaches a colon with every
// character before it equal.
int CompareUpdateLines(const void *key, const void *entry, void *) {
    const auto *a = static_cast<const unsigned char *>(key);
    const auto *b = static_cast<const unsigned char *>(entry);
    for (;; ++a, ++b) {
        if (*a == ':' || *b == ':') return 0;
        const int ca = gachAnsiUpperCase[*a];
        const int cb = gachAnsiUpperCase[*b];
        if (ca != cb) return ca - cb;
        if (*a == '\0') return 0;
    }
}

// Replaces the start of the line that equals the update line's text before
// its colon by the update line's text after it. A line that does not begin
// with the whole old text (it matched by reaching a colon of its own) stays
// as it is.
void ApplyUpdate(char *line, size_t size, const char *update) {
    const char *colon = std::strchr(update, ':');
    const size_t oldLength = colon != nullptr ? static_cast<size_t>(colon - update) : std::strlen(update);
    if (std::strlen(line) < oldLength || _StrNICmp(line, update, oldLength) != 0) return;
    char result[kFilterLineSize];
    KTStrCpyMax(result, colon != nullptr ? colon + 1 : "", sizeof result);
    KTStrCatMax(result, line + oldLength, sizeof result);
    KTStrCpyMax(line, result, size);
}

StatusCode UpdateLine(HLIST updates, char *line, size_t size) {
    uint64_t index = 0;
    int found = 0;
    if (KTListFind(updates, line, &index, &found) != KT_OK || found == 0) return KT_OK;
    const auto *update = static_cast<const char *>(KTListLock(updates, index));
    if (update == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Updated filters list lock", 1);
    ApplyUpdate(line, size, update);
    KTListUnLock(updates, index);
    return KT_OK;
}

// Makes room for one more record: the block grows by kFilterGrowth records
// whenever fewer than kFilterHeadroom are free. Called before every record,
// so a line of many words cannot run past the block.
StatusCode MakeRoom(FilterBlock *block) {
    if (block->qwCapacity - block->qwCount >= kFilterHeadroom) return KT_OK;
    const uint64_t capacity = block->qwCapacity + kFilterGrowth;
    void *grown = _ReAllocFixed(block->ptRecords, KT_ALLOC_ZERO, capacity * sizeof(FilterRecord));
    if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't re-allocate filter block", 1);
    block->ptRecords = static_cast<FilterRecord *>(grown);
    block->qwCapacity = capacity;
    return KT_OK;
}

StatusCode AddRecord(FilterBlock *block, const FilterRecord &shared, const char *word) {
    StatusCode status = MakeRoom(block);
    if (status != KT_OK) return status;
    FilterRecord &record = block->ptRecords[block->qwCount++];
    record = shared;
    KTStrCpyMax(record.sWord, word, sizeof record.sWord);
    return KT_OK;
}

StatusCode InvalidElement() { return _ErrorSignal(KT_ERR_CDF_INVALID_OBJECT, "Invalid filter list element", 1); }

// The object and the masks of the first field: an object letter and a
// hexadecimal number v, level mask v / 256 and item mask the low byte of v,
// each 0xFF when 0.
StatusCode ReadElementField(const char *field, FilterRecord *record) {
    record->dwObject = ParseObjectCode(field);
    if (record->dwObject == kNone) return InvalidElement();
    const uint64_t value = static_cast<uint64_t>(KTStrIntMax(field + 1, KT_STRINT_HEX, nullptr));
    const auto levels = static_cast<uint32_t>(value / 256);
    const auto items = static_cast<uint32_t>(value & 0xFF);
    record->dwLevelMask = levels != 0 ? levels : 0xFF;
    record->dwItemMask = items != 0 ? items : 0xFF;
    return KT_OK;
}

// The position letters; M counts only after an S of the same field.
StatusCode ReadPositionField(const char *field, FilterRecord *record) {
    for (const char *p = field; *p != '\0'; ++p) {
        switch (gachAnsiUpperCase[static_cast<unsigned char>(*p)]) {
        case 'S': record->qwFlags |= kWordFlagStart; break;
        case 'P': record->qwFlags |= kWordFlagBetween; break;
        case 'E': record->qwFlags |= kWordFlagEnd; break;
        case 'T': record->qwFlags |= kWordFlagAfterBlank; break;
        case 'D': record->qwFlags |= kWordFlagSuffix; break;
        case 'M':
            if ((record->qwFlags & kWordFlagStart) != 0) record->qwFlags |= kWordFlagMiddle;
            break;
        default: return _ErrorSignal(KT_ERR_CDF_SYNTAX, "Invalid abbreviation syntax", 1);
        }
    }
    return KT_OK;
}

// One line "element,positions,replacement,word[,word...]": a record for the
// replacement itself, then one per word.
StatusCode AddFilterLine(FilterBlock *block, const char *line) {
    char element[16];
    char positions[4];
    FilterRecord shared{};
    const char *next = KTStrCpyDelim(element, line, sizeof element, ',');
    if (next != nullptr) next = KTStrCpyDelim(positions, next, sizeof positions, ',');
    if (next != nullptr) next = KTStrCpyDelim(shared.sReplacement, next, sizeof shared.sReplacement, ',');
    if (next == nullptr) return InvalidElement();
    StatusCode status = ReadElementField(element, &shared);
    if (status == KT_OK) status = ReadPositionField(positions, &shared);
    if (status == KT_OK) status = AddRecord(block, shared, shared.sReplacement);
    while (status == KT_OK && next != nullptr) {
        char word[kWordTextSize];
        next = KTStrCpyDelim(word, next, sizeof word, ',');
        status = AddRecord(block, shared, word);
    }
    return status;
}

void SortBlock(FilterBlock *block) {
    if (block->ptRecords == nullptr) return;
    std::stable_sort(block->ptRecords, block->ptRecords + block->qwCount,
                     [](const FilterRecord &a, const FilterRecord &b) {
                         return strnlen(a.sWord, sizeof a.sWord) > strnlen(b.sWord, sizeof b.sWord);
                     });
}

// The temporary list of UpdateFilters lines; null without the key.
StatusCode LoadUpdateList(CountryData *cd, HINI cdf, const char *section, HLIST *updates) {
    *updates = nullptr;
    char line[kFilterLineSize];
    if (GetCDFStr(cd, cdf, section, "UpdateFilters", "", line, sizeof line, 0) == 0) return KT_OK;
    *updates = _ListCreate(0, &CompareUpdateLines, KT_LIST_STRINGS, nullptr);
    if (*updates == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate updated filters list", 1);
    StatusCode status = KT_OK;
    do {
        status = _ListAdd(*updates, line, nullptr);
    } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    return status;
}

}  // namespace

StatusCode AddFilters(CountryData *cd, int certified, int search, HLIST updates, HINI cdf, const char *section,
                      const char *key) {
    FilterBlock *block = &cd->tWords.atFilters[certified != 0 ? kFiltersCertified
                                               : search != 0  ? kFiltersSearch
                                                              : kFiltersNonCertified];
    char line[kFilterLineSize];
    StatusCode status = KT_OK;
    if (GetCDFStr(cd, cdf, section, key, "", line, sizeof line, KT_CDF_LOOKUP_VERSIONS) != 0) {
        do {
            if (certified != 0 && updates != nullptr) status = UpdateLine(updates, line, sizeof line);
            if (status == KT_OK) status = AddFilterLine(block, line);
        } while (status == KT_OK && KTIniGetNextEx(cdf, line, sizeof line) != 0);
    }
    SortBlock(block);
    return status;
}

StatusCode LoadFilters(CountryData *cd, HINI cdf, const char *section) {
    HLIST updates = nullptr;
    StatusCode status = LoadUpdateList(cd, cdf, section, &updates);
    if (status == KT_OK) status = AddFilters(cd, 1, 0, updates, cdf, section, "Filters");
    if (status == KT_OK) status = AddFilters(cd, 0, 0, nullptr, cdf, section, "NonCertFilters");
    if (status == KT_OK) status = AddFilters(cd, 0, 1, nullptr, cdf, section, "SearchFilters");
    KTListDelete(updates);
    return status;
}

}  // namespace kt::cdf
