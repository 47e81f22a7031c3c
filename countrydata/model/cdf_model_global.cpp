// The global element list that layouts name (GN11, GS11, ...): each entry
// is the element name, a label, a comma and an element list, optionally a
// bar and an alternative list; sorted by name. KTCDF_GlobalFormat reads it.
#include <algorithm>
#include <cstring>
#include <string>

#include "countrydata/model/cdf_model.h"
#include "countrydata/model/cdf_model_lines.h"
#include "countrydata/cdf_record.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// The name is 'G', an object letter and two digits, as in GS11; the label follows it directly with
// no separator.
constexpr size_t kNameLength = 4;
constexpr size_t kGlobalLineSize = 128;

// Orders entries by their first four characters, ignoring case.
int CompareGlobalNames(const void *key, const void *entry, void *) {
    return _StrNICmp(static_cast<const char *>(key), static_cast<const char *>(entry), kNameLength);
}

// Pairs a settings key with the element name put in front of each of its lines.
struct GlobalKey {
    const char *key;
    const char *name;
};
// The place keys run against the level digits: PL1 fills GL31 and PL3 fills GL11.
constexpr GlobalKey kGlobalKeys[] = {{"NAM", "GN11"}, {"ORG", "GO11"}, {"POB", "GB11"},
                                     {"STS", "GS11"}, {"STF", "GS12"}, {"PL1", "GL31"},
                                     {"PL2", "GL21"}, {"PL3", "GL11"}, {"POC", "GC11"}};
constexpr const char *kFixedEntries[] = {"GX11Country,X11", "GX123 character country ISO code,X12",
                                         "GX132 character country ISO code,X13"};

}  // namespace

// The list is stored on the handle as soon as it exists, so after a failure part way the entries
// already added are still freed by DeleteModel.
StatusCode CreateGlobalFormat(CountryData *cd, HINI cdf, const char *section) {
    HLIST &list = cd->tModel.hGlobalElements;
    list = _ListCreate(0, &CompareGlobalNames, KT_LIST_STRINGS, nullptr);
    if (list == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't allocate global format list", 1);
    char line[kGlobalLineSize];
    for (const GlobalKey &global : kGlobalKeys) {
        const StatusCode status =
            ForEachSettingLine(cd, cdf, section, global.key, KT_CDF_LOOKUP_VERSIONS, line, sizeof line,
                               [&](const char *text) {
                                   // A line "Street,S11" under STS becomes "GS11Street,S11", the
                                   // form that KTCDF_GlobalFormat takes apart again.
                                   const kt::String entry = kt::String(global.name) + text;
                                   return _ListAdd(list, entry.c_str(), nullptr);
                               });
        if (status != KT_OK) return status;
    }
    // The country elements have no settings key; their entries are the same for each handle that
    // is loaded this way.
    for (const char *entry : kFixedEntries) {
        const StatusCode status = _ListAdd(list, entry, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::cdf

// Only the first four characters of psName take part in the search. An unknown name is no error:
// the result is KT_OK with *pbFound 0, and the label and element buffers stay as they were, so
// callers should test the flag before reading them.
extern "C" KT_API StatusCode KTCDF_GlobalFormat(CountryData *ptCountry, const char *psName, int bAlternative,
                                                char *psLabel, size_t nLabelSize, char *psBuffer, size_t nSize,
                                                int *pbFound) {
    if (pbFound != nullptr) *pbFound = 0;
    HLIST list = ptCountry->tModel.hGlobalElements;
    uint64_t index = 0;
    int found = 0;
    StatusCode status = KTListFind(list, psName, &index, &found);
    if (status != KT_OK) return status;
    if (found == 0) return KT_OK;
    const auto *entry = static_cast<const char *>(KTListLock(list, index));
    if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Accessing CDF Global element list", 1);
    if (pbFound != nullptr) *pbFound = 1;

    const char *rest = std::strlen(entry) > kt::cdf::kNameLength ? entry + kt::cdf::kNameLength : "";
    const char *comma = std::strchr(rest, ',');
    if (psLabel != nullptr && nLabelSize > 0) {
        // For "GS11Street,S11|S12" the rest is "Street,S11|S12" and the label length 6, so at most
        // 7 bytes are copied, terminator included. Without a comma the whole rest is the label and
        // the element list comes out empty.
        const size_t label = comma != nullptr ? static_cast<size_t>(comma - rest) : std::strlen(rest);
        KTStrCpyMax(psLabel, rest, std::min(label + 1, nLabelSize));
    }
    if (comma == nullptr) {
        if (nSize > 0) psBuffer[0] = '\0';
    } else {
        const char *elements = comma + 1;
        const char *bar = std::strchr(elements, '|');
        // With "S11|S12" the alternative is S12 and the main list S11. When the entry has no bar,
        // a request for the alternative gets the main list.
        if (bAlternative != 0 && bar != nullptr) {
            KTStrCpyMax(psBuffer, bar + 1, nSize);
        } else {
            const size_t length = bar != nullptr ? static_cast<size_t>(bar - elements) : std::strlen(elements);
            KTStrCpyMax(psBuffer, elements, std::min(length + 1, nSize));
        }
    }
    // The label and list pointers lead into the locked entry, so the unlock has to wait until both
    // copies are made.
    KTListUnLock(list, index);
    return KT_OK;
}
