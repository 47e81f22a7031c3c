// House-number ranges in formatting: which member of a range an address
// matched, the printable text of a range (one member or the whole range),
// and the private copy of an address whose ranges have been resolved into
// plain tag texts before the address is formatted.
//
// Folder dependencies: the country data record (cdf_record.h), the premise
// push's PopulateItem (cdf_push.h), the store's LLD records and builders
// (kt_lld.h, datastore/lld/lld_build.h), the "CDFText" module.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

struct CountryData;

namespace kt::cdf {

// Range offsets: 0 or more selects that member (0 the first); the negative
// values below select by what the address matched.
constexpr int64_t kRangeWhole = -1;              // the whole range
constexpr int64_t kRangeMatchedOrWhole = -2;     // the matched member, else the whole range
constexpr int64_t kRangeMatchedOrUnknown = -3;   // ..., else the first tag text and "???"
constexpr int64_t kRangeMatchedOrWhole4 = -4;    // the matched member, else the whole range
constexpr int64_t kRangeMatchedOrTemplate = -5;  // ..., else only the template text; match texts preferred
constexpr int64_t kRangeNothing = -6;            // nothing

// A range text is at most 127 characters.
constexpr size_t kRangeTextSize = 128;
// Where the member or the range goes in a template text.
constexpr char kRangePlaceholder = '\x07';
// Printed after the first tag text of a range whose member is not known.
inline constexpr const char *kUnknownRangeMarker = "???";

// The offset of the matched member within the range whose first item is
// given (the items chained after it follow): the last item with a match
// text decides. A match text of one blank gives kRangeNothing when
// blankFlag is set; for a numeric item the number after the match text's
// leading non-digits, less the start number, divided by the step; for a
// letter item the upper-cased first non-digit character less the
// upper-cased start letter, divided by the step. An item of step 0 stands
// for its start alone (offset 0). kRangeMatchedOrWhole when no item has a
// match text; values beyond 32 bits are clamped.
int32_t GetOffsetFromItem(const RangeItem *first, bool blankFlag);

// What a range text brings besides the text: member `offset`'s share of the
// range level's ancillary bytes, when the range has a member count and
// 0 <= offset < count (an _AllocFixed block the caller frees with
// KTFreeFixed; none otherwise).
struct RangeMemberBytes {
    uint8_t *pbyBytes;
    uint64_t qwLength;
};

// Builds into out (size bytes, at most kRangeTextSize used) the text of
// range item `item` of `range` on level `level` (its ancillary bytes) for
// offset: template holds the placeholder byte 7, or the member goes at its
// end. noNumbers prefers match texts for members and, for the whole range,
// keeps only the template text before the placeholder. Every insertion is
// cut to the room left. bytes, when given, receives a member's share of the
// ancillary bytes (see RangeMemberBytes). 0, or KT_ERR_NO_MEMORY when that
// share cannot be allocated (the text is then still built).
StatusCode BuildRangeString(const CountryData *cd, const LLDLevel *level, const RangeObject *range,
                            const RangeItem *item, const char *templateText, int64_t offset, bool noNumbers,
                            char *out, size_t size, RangeMemberBytes *bytes);

// The result of resolving the ranges of an address.
struct RangeResolution {
    LLD *ptCopy;              // the resolved copy; owned by the caller (KTLL2_DestroyLLData)
    const char *psRangeText;  // the last range text built: a tag text inside ptCopy, or none
};

// Resolves the ranges of address for the range offset (the offsets above;
// -5 works as -2 with match texts preferred; -2 to -5 look for the member
// the address matched first): copies the address (data id, objects, levels
// with their number, data position, flags and merged values, and for
// levels without a range their ancillary bytes and tags), then writes each
// range item's text into the copy as the tag of the element it stands for,
// appending objects, levels and tags as needed. A member's share of the
// ancillary bytes goes to the level that received its text, with the range
// level's data position. 0; KT_ERR_NO_MEMORY signalled with the step that
// failed (the partial copy is destroyed, out->ptCopy stays none).
StatusCode ResolveRanges(CountryData *cd, const LLD *address, int64_t offset, RangeResolution *out);

}  // namespace kt::cdf
