// Shared pieces of the verification settings and scoring loaders: the
// lookup flags every such key is read with, the walk over a key's value
// line and continuation lines, counts of numbered keys, list making and the
// loaders' failure statuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "countrydata/cdf_lookup.h"
#include "countrydata/cdf_record.h"
#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_countrydata.h"
#include "kt_status_kernel.h"

namespace kt::cdf {

// Settings and scoring keys try the version-tagged names, no language prefix.
constexpr uint32_t kSettingsLookup = KT_CDF_LOOKUP_VERSIONS;
// A list line: at most 255 characters, the size of a text list entry.
constexpr size_t kSettingsLineSize = 256;
// Format, substitution and StopAt lines: at most 1023 characters.
constexpr size_t kSettingsLongLineSize = 1024;
// The highest number of numbered keys ("GroupIn1" to "GroupIn999").
constexpr uint32_t kMaxNumberedKeys = 999;

// -3701 (a malformed setting) or -1001 (memory exhausted) with text.
inline StatusCode SettingMalformed(const char *text) { return _ErrorSignal(KT_ERR_CDF_SPECIAL_ABBREV, text, 1); }
inline StatusCode SettingNoMemory(const char *text) { return _ErrorSignal(KT_ERR_NO_MEMORY, text, 1); }

// How a key's continuation lines are walked.
enum class EmptyLine {
    kPassOn,  // an empty continuation line goes to visit like any other
    kStop,    // the first empty continuation line ends the key
};

// Calls visit(line) for the value line of key and then for each of its
// continuation lines (each at most size - 1 characters, size at most
// kSettingsLongLineSize) while visit returns 0. A key that is absent, or
// whose value is empty, gives no line. Returns the first failing status of
// visit, else 0. *present (when given) tells whether the key was found.
template <class Visit>
StatusCode ForEachSettingsLine(CountryData *cd, HINI cdf, const char *section, const char *key, uint32_t flags,
                               size_t size, EmptyLine empty, Visit &&visit, bool *present = nullptr) {
    char line[kSettingsLongLineSize];
    if (size > sizeof line) size = sizeof line;
    const bool found = GetCDFStr(cd, cdf, section, key, "", line, size, flags) != 0;
    if (present != nullptr) *present = found;
    if (!found || line[0] == '\0') return KT_OK;
    do {
        if (empty == EmptyLine::kStop && line[0] == '\0') break;
        const StatusCode status = visit(static_cast<const char *>(line));
        if (status != KT_OK) return status;
    } while (KTIniGetNextEx(cdf, line, size) != 0);
    return KT_OK;
}

// The value line only: true and the line when the key is present with a
// non-empty value, else false.
inline bool ReadSettingsValueLine(CountryData *cd, HINI cdf, const char *section, const char *key, char *line,
                                  size_t size, uint32_t flags = kSettingsLookup) {
    return GetCDFStr(cd, cdf, section, key, "", line, size, flags) != 0 && line[0] != '\0';
}

// The count of key, setting how many numbered keys are read: below 0 reads
// as 0. Each number up to the count costs a key lookup and an entry even
// when its key is absent, so a count above kMaxNumberedKeys is refused with
// -3701 "<key> is above 999" (and *count 0) rather than run for hours.
inline StatusCode ReadNumberedKeyCount(CountryData *cd, HINI cdf, const char *section, const char *key,
                                       uint32_t *count) {
    const long value = GetCDFLong(cd, cdf, section, key, 0, kSettingsLookup);
    *count = 0;
    if (value > static_cast<long>(kMaxNumberedKeys)) {
        char detail[80];
        std::snprintf(detail, sizeof detail, "%s is above %u", key, kMaxNumberedKeys);
        return SettingMalformed(detail);
    }
    if (value > 0) *count = static_cast<uint32_t>(value);
    return KT_OK;
}

// What making a list does with a list that exists already.
enum class ExistingList {
    kKeep,   // left as it is, entries and all
    kEmpty,  // emptied, so a reload starts from nothing
};

// Creates *list with the flags, compare function and entry size unless it
// exists (then kept or emptied as asked); -1001 with failureText when it
// cannot be made.
inline StatusCode CreateSettingsList(HLIST *list, uint64_t flags, KTListCompareFn compare, uint32_t entrySize,
                                     const char *failureText, ExistingList existing = ExistingList::kKeep) {
    if (*list != nullptr) return existing == ExistingList::kEmpty ? KTListReset(*list) : KT_OK;
    *list = _ListCreate(flags, compare, entrySize, nullptr);
    return *list != nullptr ? KT_OK : SettingNoMemory(failureText);
}

// An unsorted list of strings that keeps duplicates.
inline StatusCode CreateSettingsTextList(HLIST *list, const char *failureText,
                                         ExistingList existing = ExistingList::kKeep) {
    return CreateSettingsList(list, KT_LIST_UNSORTED, nullptr, KT_LIST_STRINGS, failureText, existing);
}

}  // namespace kt::cdf
