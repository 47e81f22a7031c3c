// The steps of building a layout after its lines (fmt_spec_settings.cpp,
// fmt_spec_separators.cpp), each reading its key through FormatGetKey and
// returning 0 or a status.
#pragma once

#include <cstddef>
#include <cstdint>

#include "countrydata/layouts/fmt_spec.h"

namespace kt::cdf {

// ExcludeItem: elements equal in all four values to a specifier and not
// named explicitly are removed. An invalid specifier is reported (-3703)
// and skipped; the status is that of the last specifier.
StatusCode ProcessExclusions(FormatSpec *spec, HINI ini, const char *section);
// AbbreviateItem (kept in the country data's cached text): abbreviate marks.
StatusCode ProcessAbbreviations(FormatSpec *spec, HINI ini, const char *section);
// CapitaliseItem: capitalise marks; a global element name stands for its
// list (the alternative list when it has one).
StatusCode ProcessCapitalisation(FormatSpec *spec, HINI ini, const char *section);
// CharacterSubstitutions: the layout's substitution list (always created).
StatusCode CreateCharacterSubstitutions(FormatSpec *spec, HINI ini, const char *section);
// LineTerminator (or the variation's): default and element terminators.
StatusCode HandleLineTerminators(FormatSpec *spec, HINI ini, const char *section);
// ElementExtras and ElementSeparator read and applied.
StatusCode HandleElementAdditions(FormatSpec *spec, HINI ini, const char *section);
StatusCode HandleElementSeparators(FormatSpec *spec, HINI ini, const char *section);

// The specifier of an entry: KTCDF_GetItemPosition (-3703 reported for an
// invalid one).
StatusCode ParseEntrySpecifier(FormatSpec *spec, const char *text, uint32_t *object, uint32_t *level, uint32_t *item,
                               uint32_t *sub);
// Copies the text up to the first divider ('\xAC' (the not sign), '^' or
// '*') into before (size bytes); gives the text after the divider, or null
// when there is none.
const char *SplitAtDivider(const char *text, char *before, size_t size);

}  // namespace kt::cdf
