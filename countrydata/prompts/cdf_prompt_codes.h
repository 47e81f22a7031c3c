// Element codes of search prompt lines: the three-character codes (object
// letter as written, level and item counted from 1 in decimal) of the
// elements that a list of specifiers names, using the levels and items of
// the handle's address model.
#pragma once

#include "countrydata/cdf_record.h"
#include "kt_base.h"

namespace kt::cdf {

// The codes of a comma-separated list of specifiers, run together: a
// specifier of an object alone stands for every item of every level, one of
// an object and a level for every item of that level (none when the model
// lacks the level), one with an item for that element. *codes receives an
// owned text, or null when the list is empty or names nothing. 0, -3703
// "Invalid object in search prompt" for a specifier without a valid object
// (an empty one included), or -1001 "Search prompt filter allocation
// failed"; *codes stays null on failure.
StatusCode BuildElementCodes(const CountryData *cd, const char *specifiers, char **codes);

// The filter codes of a filter text: one group of codes per specifier,
// groups joined by commas (an empty specifier gives an empty group). *codes
// receives an owned text, or null for an empty text. Failures as above.
StatusCode BuildFilterCodes(const CountryData *cd, const char *filters, char **codes);

}  // namespace kt::cdf
