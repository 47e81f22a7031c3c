// Applying a built-in patch to the CDF environment.
#include "countrydata/cdf_patch.h"

#include <cstdio>
#include <tuple>

#include "kt_general.h"
#include "kt_string.h"

namespace kt::cdf {
namespace {

// Corrects country data in place: PatchCDF finds the patch for a data id, checks the data's own
// date against its range and writes the entries in table order. That order matters because a "+"
// entry extends the key written just before it. A failure part-way leaves the earlier entries
// written.
const CdfPatch *FindPatch(const char *dataId) {
    for (const CdfPatch &patch : BuiltInPatches()) {
        if (_StrICmp(patch.psDataId, dataId) == 0) return &patch;
    }
    return nullptr;
}

// The tuple holds references into date, so it must not outlive it.
auto YearMonthDay(const CalendarDate &date) { return std::tie(date.dwYear, date.dwMonth, date.dwDay); }

// The date of the country data, or a zero date when it has none or an
// incomplete one.
CalendarDate DataDate(HINI cdf) {
    char text[KT_INI_SECTION_SIZE];
    CalendarDate date{};
    if (KTIniGetStrEx(cdf, gsIniSection, "Date", "", text, sizeof text) == 1) ExtractDate(&date, text);
    return date;
}

StatusCode WriteEntry(HINI cdf, const char *dataId, const CdfPatchEntry &entry) {
    if (entry.psKey[0] == '+' && entry.psKey[1] == '\0') return KTIniSetNextEx(cdf, entry.psValue);
    char section[KT_INI_SECTION_SIZE];
    if (entry.dwVariation != 0) {
        // Data id "USA" with variation 2 gives the section "USA2".
        std::snprintf(section, sizeof section, "%s%u", dataId, entry.dwVariation);
    } else {
        KTStrCpyMax(section, dataId, sizeof section);
    }
    return KTIniSetStrEx(cdf, section, entry.psKey, entry.psValue);
}

}  // namespace

StatusCode PatchCDF(HINI cdf, const char *dataId) {
    if (cdf == nullptr || dataId == nullptr) return KT_OK;
    const CdfPatch *patch = FindPatch(dataId);
    if (patch == nullptr) return KT_OK;
    const CalendarDate date = DataDate(cdf);
    // The comparison goes by year, then month, then day. A zero date sorts before every tFirst in
    // the table, so undated data is left unpatched.
    if (YearMonthDay(date) < YearMonthDay(patch->tFirst) || YearMonthDay(patch->tLast) < YearMonthDay(date)) {
        return KT_OK;
    }
    for (const CdfPatchEntry &entry : patch->entries) {
        const StatusCode status = WriteEntry(cdf, dataId, entry);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::cdf
