// The built-in country data patches: dated corrections of keys that the
// country data of some older data sets carry, applied to the CDF
// environment before anything is read from it.
#pragma once

#include <cstdint>
#include <span>

#include "kt_date.h"
#include "kt_ini.h"

namespace kt::cdf {

// One key written by a patch. The key "+" adds the value as a continuation
// line to the key written before it. The variation chooses the section: the
// data id, or the data id followed by the variation number when not 0.
struct CdfPatchEntry {
    const char *psKey;
    const char *psValue;
    uint32_t dwVariation;
};

// The patch of one data id (compared ignoring case), applied to country
// data dated from the first to the last date, both included.
struct CdfPatch {
    const char *psDataId;
    CalendarDate tFirst;
    CalendarDate tLast;
    std::span<const CdfPatchEntry> entries;
};

// The table of patches, searched in order.
std::span<const CdfPatch> BuiltInPatches();
// The entries of the USA patch (search prompt sets and word lists).
std::span<const CdfPatchEntry> UsaPatchEntries();

// Applies the first patch of the data id when the key "Date" of the
// environment, read in the application section gsIniSection under the
// environment's current mode (so that its "KTDefault" fallback applies),
// lies within the patch's dates. 0 (also when nothing applies), or the
// first failing status of KTIniSetStrEx or KTIniSetNextEx, which ends the
// patch.
StatusCode PatchCDF(HINI cdf, const char *dataId);

}  // namespace kt::cdf
