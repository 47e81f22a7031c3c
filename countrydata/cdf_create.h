// The creation core of a CountryData handle: a handle over a CDF
// environment that its owner has filled (housekeeping's ini-cache record,
// or a text held in memory), with the data id, the caller's language, the
// creation flags and the caller's messaging connection.
#pragma once

#include <cstdint>

#include "countrydata/cdf_record.h"
#include "kt_format.h"
#include "kt_ini.h"

namespace kt::cdf {

// Registers the component and allocates the zeroed handle with the
// connection and flags. With an empty or null data id the handle gets the
// generic model and nothing is read. Otherwise the data id is kept (at most 3 characters), the environment
// patched (PatchCDF), set to mode KT_INI_NO_DEFAULT | KT_INI_EXACT_SECTIONS
// with no key prefix, and its key names indexed for the loaders; the
// caller's language is kept (at most 3 characters) unless it is null,
// "044" or "001"; DataLanguage (default 44) and CountryCode (at most 3
// characters; empty: the data id) are read from the data id's section and
// creation flags 0x1 and 0x2 kept as switches; then the loading sequence
// (LoadCountryModel) reads the model and the other blocks. The index is
// dropped before
// returning and the handle keeps no pointer to the environment, which stays
// its owner's.
// 0 and the handle in *out; or the status (-1001 "Failed to lock
// specification" when the handle cannot be allocated, -3707 without an
// environment, -1001 when the index cannot be built, or the patch's
// failure, or a loader's), signalled again at level 0 with the data id,
// with *out null and nothing left allocated.
StatusCode CreateCountryData(CountryData **out, HINI cdf, const char *dataId, const char *language, uint64_t flags,
                             void *connection);

// The same without the loading sequence and without the generic model: a
// handle with its identity only, as the loaders find it. For tests and
// tools that run one loader, or lookups, on a handle of their own.
StatusCode CreateCountryHandle(CountryData **out, HINI cdf, const char *dataId, const char *language,
                               uint64_t flags, void *connection);

// KTCDF_Create: with a data id, the CDF comes from housekeeping on the
// connection (OpenHousekeepingAPI) and the creation core's steps run on it;
// then, with creation flag 0x100 or 0x200, the verification settings
// (LoadBatchSpecials), and the default layout (the CDF's unnamed layout
// keys, the caller's language as key prefix) into *layout: a CDF without
// one fails with -3804 "Unable to create CDF specfication". Housekeeping's
// client and ini-cache record are released before returning, whatever
// happened. Without a data id: the generic model, no housekeeping, *layout
// NULL. 0 with the handle in *out; or the status, signalled again at level
// 0 with the data id, with *out and *layout NULL and nothing left
// allocated. Both pointers are required.
StatusCode CreateFromDataSet(CountryData **out, FormatSpec **layout, void *connection, const char *dataId,
                             const char *language, uint64_t flags);

}  // namespace kt::cdf
