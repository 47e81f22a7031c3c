// Internal functions of the layouts (FormatSpec, include/kt_format.h): the
// builders behind KTFormat_CreateSpecEx and the per-variation templates, the
// element separator and extras definitions, the element array, the key
// lookup every layout key goes through, and the AFNOR check seam.
//
// Folder dependencies: the country data (cdf_record.h, cdf_lookup.h,
// cdf_specifier.h) and the kernel's ini, list and string functions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_format.h"
#include "kt_ini.h"

namespace kt::cdf {

// Key names of the line definitions of a named layout.
inline constexpr const char *kLineCountKey = "AddressLineCount";
inline constexpr const char *kLineKeyStem = "AddressLine";

// _Format_CreateSpecExtra with the keys AddressLineCount and AddressLine.
StatusCode _Format_CreateSpec(FormatSpec **out, CountryData *cd, HINI ini, const char *section, const char *prefix);

// Builds a named layout without the CDFVersion check: the key prefix and mode
// bit 4 (KT_INI_PLAIN_KEY) are set on ini while the keys are read and put
// back as they were; lineCountKey and lineKeyStem name the line count and the
// line definitions ("%s%d", 1-based). An empty section reads the country
// data's own keys (cd->hCdf). 0 and NULL when the layout does not apply to
// the country; on failure NULL and the status, signalled twice.
StatusCode _Format_CreateSpecExtra(FormatSpec **out, CountryData *cd, HINI ini, const char *section,
                                   const char *prefix, const char *lineCountKey, const char *lineKeyStem);

// Builds the "Partial" or "Picklist" template of the current variation from
// the country data's keys; the caller has set the key prefix (and mode bit
// 4) on ini. AddressLineCount 0 or missing: -3804 with the data id. On
// failure NULL is stored.
StatusCode CreateSingleLineTemplate(CountryData *cd, HINI ini, FormatSpec **out);

// A zeroed layout bound to cd and its connection (-1001 "Failed to allocate
// formatting specification"); and lines of the given count, width 60 each
// (-1001 "Probably too many format lines").
StatusCode FormatAllocSpec(CountryData *cd, FormatSpec **out);
StatusCode FormatAllocLines(FormatSpec *spec, uint32_t count);

// Looks a layout key up: with a section, that section of ini (with the key
// prefix set on ini, then the plain key, then "KTDefault"); without one, the
// country data's own sections through KTCDF_GetCDFStr. 1 when found, else 0
// and the default copied.
int FormatGetKey(FormatSpec *spec, HINI ini, const char *section, const char *key, const char *def, char *buf,
                 size_t size);
long FormatGetLong(FormatSpec *spec, HINI ini, const char *section, const char *key, long def);
int FormatGetBool(FormatSpec *spec, HINI ini, const char *section, const char *key, int def);

// Appends one zeroed element with the given values to the element array
// (-1001 "Extending element array"), copying a non-empty text (-1001
// "Allocating text tag"); an Overlay element gets one blank as both
// separators.
StatusCode AssignItem(FormatSpec *spec, uint32_t firstLine, uint32_t lastLine, uint32_t object, uint32_t level,
                      uint32_t item, uint32_t subItem, uint64_t flags, const char *text);

// Parses the line definitions "<stem>1".."<stem>n" into the layout's lines
// and elements (the line count is already set). 0, -3801 with the token,
// -1001, or a status of the country data lookups.
StatusCode ParseAddressLines(FormatSpec *spec, HINI ini, const char *section, const char *lineKeyStem);

// Applies an ElementSeparator or ElementExtras definition (NULL: none);
// reset empties what an earlier definition set.
StatusCode SetElementSeparators(FormatSpec *spec, const char *definition, int reset);
StatusCode SetElementAdditions(FormatSpec *spec, const char *definition, int reset);

// The AFNOR check of a layout: sets bAfnorCompliant and
// bPseudoAfnorCompliant. Gives 0 or a status.
StatusCode CheckLayoutIsAfnorCompliant(FormatSpec *spec);

// A layout that owns its shared parts holds one reference to each of its
// two lists (KTListAttach): a clone shares them with its source, and the
// last holder to let go frees the list.
void FormatHoldList(HLIST list);
void FormatReleaseList(HLIST list);

// Closes the layout's Overlay handle (opened by formatting) and clears it;
// a failing close is signalled and otherwise ignored.
void TerminateOverlay(FormatSpec *spec);

// Frees a layout's element texts and element array, lines, Overlay set codes
// and records and shared parts as it owns them (see FormatSpec), and the
// layout itself.
void FormatFreeSpec(FormatSpec *spec);

}  // namespace kt::cdf
