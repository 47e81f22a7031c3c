// The text of one layout element for one address, as the formatting engine
// prints it: conditional formatting (replacement or suppression of an
// element), the element's tag in the address, the matched word ("#"),
// sub-item joining, PO box names, abbreviations, and the elements that do
// not come from tags (ancillary data, Overlay items, literal texts, the
// country). The matched member of a range is GetOffsetFromItem
// (fmt_range.h).
//
// Folder dependencies: the layout (kt_format.h), the address record
// (kt_lld.h), the country data's conditionals, PO box names, abbreviation
// lists and ancillary formatter.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_format.h"
#include "kt_lld.h"

struct FormattedOverlayHit;   // one hit of a FormattedAddress (declared with FormattedAddress)

namespace kt::cdf {

struct Conditional;
struct OverlayLookupResult;   // one address's Overlay lookup, filled by RetrieveOverlay

// Element texts are built in a buffer of this size (at most 255 characters).
constexpr size_t kElementTextSize = 256;

// The text of layout element `element` (index into spec->ptElements) for
// the address, in text[size] (size >= 1; the text is kept within
// min(size - 1, 255) characters and always terminated). An element that
// the address lacks, or that a conditional suppresses, gives the empty text
// and 0. Failing statuses come only from the PO box name and the Overlay
// text. lineFlags (or null) receives the marks of Overlay texts; hits (or
// null) with hitCount records which configured Overlay items were printed.
// overlay may be null (no lookup made: Overlay elements give the empty text).
StatusCode GetAddressItem(const FormatSpec *spec, const LLD *lld, const OverlayLookupResult *overlay,
                          uint32_t element, char *text, size_t size, uint64_t *lineFlags,
                          FormattedOverlayHit *hits, uint32_t hitCount);

// The first conditional of the country data's current variation that the
// layout enables for this element (object, level, item and sub-item equal)
// and whose tests hold for the address; 1 and *out pointing at it, else 0
// and *out null.
int EvaluateCondition(const FormatSpec *spec, const LLD *lld, const FormatElement &element,
                      const Conditional **out);

// Where the address holds the tag of an element: object, level and item
// (KT_CDF_NONE as item: the level's first tag). A range object whose range
// items stand for the element gives its first level and first tag. 1 and
// the indexes (object, level, tag) when found, else 0.
int FindItem(const LLD *lld, uint32_t object, uint32_t level, uint32_t item, uint32_t *objectIndex,
             uint32_t *levelIndex, uint32_t *tagIndex);

// Adds the PO box name of the PO box tag `tagNumber` to text[size]: before
// it (joined by byte 17) or after it (joined by a blank), trimmed. A
// failing status of the PO box name lookup is returned, text unchanged.
StatusCode ProcessPOBoxString(const CountryData *cd, uint32_t tagNumber, char *text, size_t size);

// The ancillary data text of the address for an element's level and item:
// among the levels that carry ancillary bytes and belong to the null object
// or have range data or tags, the one with the highest data position, for
// the member its range matched (no offset without a match), through the
// country data's ancillary formatter, with its AncillaryDataConversion
// applied. text[size] is empty when no level qualifies. (Built beside the
// formatters, in cdf_ancillary_format.cpp.)
void BuildAncillaryData(const LLD *lld, char *text, size_t size, const CountryData *cd, uint32_t level,
                        uint32_t item);

// The text of an Overlay element (object D) from the address's Overlay
// lookup (fmt_overlay_item.cpp): the lookup's status and text[size], the
// element's item in each record of its set's result joined by ";" (empty
// when nothing was retrieved). *lineFlags (or null) gets
// KT_FADDR_LINE_OVERLAY_FAILED when the set has no result or a failing one,
// KT_FADDR_LINE_OVERLAY_EMPTY for a record that gave no text; hits (or
// null) of hitCount entries get the hit of the configured item printed.
StatusCode GetOverlayItem(const FormatSpec *spec, const OverlayLookupResult *overlay, uint32_t element, char *text,
                          size_t size, uint64_t *lineFlags, FormattedOverlayHit *hits, uint32_t hitCount);

}  // namespace kt::cdf
