// Element settings kept as lists: the certified and non-certified
// equivalence texts, the input element restrictions ("name:member,...")
// with the single-selection list, and the sorted SingleInputLineElement
// list.
#include <cstring>

#include "countrydata/settings/cdf_settings_load.h"
#include "countrydata/settings/cdf_settings_read.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

constexpr size_t kRestrictionNameSize = sizeof(InputRestrictionEntry::sName);  // at most 255 characters

// Each line goes into the list whole, commas included. The handle is captured by value, so the
// list must exist before this call.
StatusCode AddEquivalenceLines(CountryData *cd, HINI cdf, const char *section, const char *key, HLIST list) {
    return ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
                               [list](const char *text) { return _ListAdd(list, text, nullptr); });
}

// Calls add(item) for each non-empty comma-separated item of the text,
// while add returns 0.
template <typename Add>
StatusCode ForEachSettingsItem(const char *text, Add &&add) {
    StatusCode status = KT_OK;
    // Ends when KTStrCpyDelim returns null after the last item, or at the first failing status.
    // "a,,b" calls add for "a" and "b" only.
    for (const char *p = text; p != nullptr && status == KT_OK;) {
        char item[kSettingsLineSize];
        p = KTStrCpyDelim(item, p, sizeof item, ',');
        if (item[0] != '\0') status = add(static_cast<const char *>(item));
    }
    return status;
}

// One "name:member,member..." line; a line without ':' adds nothing.
StatusCode AddRestrictionLine(SettingsBlock &s, const char *line) {
    const char *colon = std::strchr(line, ':');
    // Leaves before anything is allocated, so there is nothing to release.
    if (colon == nullptr) return KT_OK;
    // Zeroed because CreateSettingsList keeps a handle that is not null; a stray value in hMembers
    // would be taken for an existing list.
    InputRestrictionEntry entry{};
    const size_t nameLength = static_cast<size_t>(colon - line);
    // The size passed counts the terminator: for "Town:x" nameLength is 4, and size 5 copies
    // "Town" without the colon. Longer names are cut to fit sName.
    KTStrCpyMax(entry.sName, line, nameLength + 1 < kRestrictionNameSize ? nameLength + 1 : kRestrictionNameSize);
    StatusCode status = CreateSettingsTextList(&entry.hMembers, "Couldn't allocate element restriction list");
    if (status != KT_OK) return status;
    status = ForEachSettingsItem(colon + 1, [&](const char *item) {
        StatusCode added = _ListAdd(entry.hMembers, item, nullptr);
        // A name that appears among its own members marks a single-selection element: "A:A,B" puts
        // A and B in the member list and A in hSingleSelectElements as well. The test uses the
        // stored name, after any cut.
        if (added == KT_OK && std::strcmp(item, entry.sName) == 0) {
            added = _ListAdd(s.hSingleSelectElements, item, nullptr);
        }
        return added;
    });
    // Added last, with its members complete; "A:" still gives an entry, with an empty member list.
    // From here the handle belongs to the stored entry, and DeleteRestrictionList frees it.
    if (status == KT_OK) status = _ListAdd(s.hInputRestrictions, &entry, nullptr);
    // Without a stored entry nothing else refers to the member list, so it is deleted here. Names
    // already put in hSingleSelectElements stay.
    if (status != KT_OK) KTListDelete(entry.hMembers);
    return status;
}

}  // namespace

// Each list is made just before its key is read and remains, empty, when the key is absent. A
// failure on the certified side leaves the non-certified one unread.
StatusCode LoadEquivalences(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    StatusCode status = CreateSettingsTextList(&s.ahEquivalences[kSideCertified],
                                               "Couldn't allocate certified equivalence list");
    if (status == KT_OK) {
        status = AddEquivalenceLines(cd, cdf, section, "Equivalences", s.ahEquivalences[kSideCertified]);
    }
    if (status == KT_OK) {
        status = CreateSettingsTextList(&s.ahEquivalences[kSideNonCertified],
                                        "Couldn't allocate non-certified equivalence list");
    }
    if (status == KT_OK) {
        status = AddEquivalenceLines(cd, cdf, section, "NonCertEquivalences", s.ahEquivalences[kSideNonCertified]);
    }
    return status;
}

StatusCode LoadInputRestrictions(CountryData *cd, HINI cdf, const char *section) {
    SettingsBlock &s = cd->tSettings;
    StatusCode status = CreateSettingsList(&s.hInputRestrictions, KT_LIST_UNSORTED, nullptr,
                                           sizeof(InputRestrictionEntry),
                                           "Couldn't allocate input element restriction list");
    // Both lists must stand before the first line is read, since AddRestrictionLine may write to
    // either.
    if (status == KT_OK) {
        status = CreateSettingsTextList(&s.hSingleSelectElements, "Couldn't allocate single selection element list");
    }
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "InputElementRestriction", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [&s](const char *text) { return AddRestrictionLine(s, text); });
}

StatusCode LoadSingleInputLineElements(CountryData *cd, HINI cdf, const char *section) {
    HLIST &elements = cd->tSettings.hSingleInputLineElements;
    StatusCode status = CreateSettingsList(&elements, KT_LIST_UNIQUE, &KTListStrCmp, KT_LIST_STRINGS,
                                           "Couldn't allocate single input line elements list");
    if (status != KT_OK) return status;
    // A line may name several elements, and continuation lines add to the same list. The lambdas
    // copy the handle, which is why they come after the list is made.
    return ForEachSettingsLine(cd, cdf, section, "SingleInputLineElement", kSettingsLookup, kSettingsLineSize,
                               EmptyLine::kPassOn, [elements](const char *text) {
                                   return ForEachSettingsItem(text, [elements](const char *item) {
                                       return _ListAdd(elements, item, nullptr);
                                   });
                               });
}

}  // namespace kt::cdf
