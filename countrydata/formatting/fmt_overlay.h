// Printing of Overlay values (object D) in formatted addresses: one value
// through an element's output pattern, and the eight-digit dates of date
// items. The retrieval (RetrieveOverlay, fmt_address.h), the element text
// (GetOverlayItem, fmt_element_text.h) and the closing of the layout's
// handle (TerminateOverlay, fmt_spec.h) are declared with their callers.
//
// Folder dependencies: the layout records (kt_format.h), the Overlay value
// records (kt_overlay_records.h) and the kernel's dates (kt_date.h).
#pragma once

#include <cstddef>

#include "kt_date.h"
#include "kt_format.h"
#include "kt_overlay_records.h"

namespace kt::cdf {

// Prints value's text through element's pattern (element.psText) into
// text[size] (size >= 1; always terminated, at most size - 1 characters).
// An empty value text gives the empty text; no pattern copies the text; a
// date item (field kind KT_OVERLAY_FIELD_DATE) is read with ParseDate and
// printed with KTDateFormatStrEx; otherwise the pattern is walked: a run
// of letters that is a prefix of "raw" (any case) inserts the value text,
// other runs of letters are dropped, a double-quoted literal is copied
// (to the next double quote or the end), single quotes are dropped and
// every other character is copied.
void FormatResult(char *text, size_t size, const FormatElement &element, const OverlayValue &value);

// Reads a date written as four digits of year, two of month and two of
// day. The year must be 1900 to 9999 and the text exactly 8 characters;
// otherwise day, month and year are all 0.
void ParseDate(CalendarDate *date, const char *text);

}  // namespace kt::cdf
