// Helpers of the scoring settings loaders: parsing elements, growing
// record arrays and the compare functions of the scoring block's lists.
// Key reading and list making are shared with the settings loaders
// (countrydata/settings/cdf_settings_read.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "countrydata/model/cdf_specifier.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf::scoring {

// The element at the start of text (object, level and item; a sub-item is
// passed over).
inline OLT ParseElement(const char *text) {
    OLT element{kNone, kNone, kNone};
    ParseSpecifier(text, &element.wObjectCode, &element.wLevel, &element.wTag, nullptr, nullptr);
    return element;
}

// The element of the first characters of text (at most length of them).
inline OLT ParseElementCut(const char *text, size_t length) {
    char cut[8];
    KTStrCpyMax(cut, text, length + 1 < sizeof cut ? length + 1 : sizeof cut);
    return ParseElement(cut);
}

inline bool HasObject(const OLT &element) { return element.wObjectCode != kNone; }

inline bool SameElement(const OLT &a, const OLT &b) {
    return a.wObjectCode == b.wObjectCode && a.wLevel == b.wLevel && a.wTag == b.wTag;
}

// Appends one record to an array reallocated one record at a time; false
// (array and count as they were) when it cannot grow.
template <class Record>
bool AppendRecord(RuleArray<Record> *array, const Record &record) {
    void *grown = _ReAllocFixed(array->ptRecords, KT_ALLOC_ZERO,
                                (static_cast<uint64_t>(array->dwCount) + 1) * sizeof(Record));
    if (grown == nullptr) return false;
    array->ptRecords = static_cast<Record *>(grown);
    array->ptRecords[array->dwCount++] = record;
    return true;
}

template <class Record>
void FreeRuleArray(RuleArray<Record> *array) {
    KTFreeFixed(array->ptRecords);
    array->ptRecords = nullptr;
    array->dwCount = 0;
}

// The fields of a text separated by one delimiter character, taken in turn.
class FieldReader {
public:
    explicit FieldReader(const char *text, char delimiter = ',') : next_(text), delimiter_(delimiter) {}
    // Copies the next field (cut to size - 1 characters); false when none is left.
    bool Take(char *field, size_t size) {
        if (next_ == nullptr) return false;
        next_ = KTStrCpyDelim(field, next_, size, delimiter_);
        return true;
    }
    // Whether a further field follows the one taken last.
    bool More() const { return next_ != nullptr; }
    // The text after the delimiter of the field taken last (null when none).
    const char *Rest() const { return next_; }

private:
    const char *next_;
    char delimiter_;
};

// Compare functions of unique lists: whole records of the given kind.
int CompareElements(const void *key, const void *entry, void *user);       // OLT
int ComparePrivateAliases(const void *key, const void *entry, void *user);  // PrivateAlias
int CompareElementPairs(const void *key, const void *entry, void *user);   // ElementPair
int CompareObjectCodes(const void *key, const void *entry, void *user);    // u32
int ComparePartialSearches(const void *key, const void *entry, void *user);  // PartialPostcodeSearch

// A unique element list (ElementList index list) from the value line of
// key (continuation lines are not read); the list is made, or emptied,
// even when the key is absent. -3701 with invalidText for a field without
// object code.
StatusCode LoadOneLineElementList(CountryData *cd, HINI cdf, const char *section, const char *key, uint32_t list,
                                  const char *createFailure, const char *invalidText);

// PremisePatterns: a unique list of texts, one per line as written.
StatusCode LoadPremisePatterns(CountryData *cd, HINI cdf, const char *section);

// One UnusedTextInsertion or RetainUnused line, appended; -3701 or -1001.
StatusCode ParseUnusedTextInsertion(CountryData *cd, const char *text);
StatusCode ParseRetainUnused(CountryData *cd, const char *text);

// Unique list kept in line order.
constexpr uint64_t kUniqueInOrder = KT_LIST_UNIQUE | KT_LIST_UNSORTED;

}  // namespace kt::cdf::scoring
