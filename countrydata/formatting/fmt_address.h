// Internal functions of the formatting engine: the line builder behind the
// KTFAddr_ constructors and KTFormat_CreateAddress, the distribution of
// layout elements over lines, character substitutions, the visible-element
// record, and the seam the engine calls for Overlay retrieval; special
// abbreviations of a grown line are the exported ApplySpecialAbbreviations
// (kt_format.h). The record types are in kt_format.h.
//
// Folder dependencies: the layouts (fmt_spec.h), the element texts
// (fmt_element_text.h), the premise push (fmt_push.h), the country data
// (cdf_record.h) and the kernel's strings, lists and error signalling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_format.h"
#include "kt_overlay.h"
#include "countrydata/formatting/fmt_element_text.h"

namespace kt::cdf {

// The Overlay lookup result of one address, filled by RetrieveOverlay and
// read by the Overlay element texts. ptResults belongs to the layout's
// Overlay handle (valid until its next lookup); empty when nothing was
// looked up.
struct OverlayLookupResult {
    StatusCode status = 0;          // the lookup's own status
    uint64_t resultCount = 0;
    OverlayResult *results = nullptr;
};

// Inputs of one build.
struct FmtBuildInput {
    FormatSpec *spec = nullptr;
    LLD *address = nullptr;
    OverlayLookupEntry *entries = nullptr;  // NULL: no Overlay retrieval
    uint32_t entryCount = 0;
    int tab = 0;                            // tab before a first-level postcode in single-line layouts
};

// The line builder: formats in.address through in.spec into a new
// FormattedAddress stored in *out. Gives 0 or a warning (-3805, -3806,
// signalled at level 1) with the address; on an error the partial address
// is deleted, NULL stored and the status returned. Every element text is
// fetched once per build.
StatusCode BuildFormattedAddress(const FmtBuildInput &in, FormattedAddress **out);

// Runs BuildFormattedAddress around a push of the unknown premise text
// (NULL or empty: none): the text is pushed first (a failing push ends the
// call), and the tag gets its previous text back after the build. pushed
// (NULL: none) receives the text as pushed, at most pushedSize - 1
// characters.
StatusCode BuildWithUnknownPremise(const FmtBuildInput &in, const char *unknown, char *pushed, size_t pushedSize,
                                   FormattedAddress **out);

// The element texts of one build, fetched once: texts[e] for layout element
// e, with the fetch status. The distribution reads them instead of
// fetching again.
struct FmtElementText {
    StatusCode status = 0;
    uint32_t length = 0;
    uint64_t lineFlags = 0;       // marks the fetch gave (Overlay texts)
    char text[kElementTextSize];       // filled by the fetch
};

// How many elements from element k on are placed on line `line`
// (ElementsOnLine). texts holds the element texts (the distribution passes
// over elements whose text is empty or whose fetch failed); skip is the
// skip counter ("@" marks), updated. Group counters are sized to the
// elements examined, so any number of groups is counted.
uint32_t ElementsOnLine(const FormatSpec *spec, const FmtElementText *texts, uint32_t line, uint32_t k,
                        uint32_t *skip);

// Applies the layout's character substitutions to text in place (at each
// character that has an entry, the entry's replacement; scanning goes on
// after the inserted text). The result is cut at size - 1 characters.
void ApplyCharSubstitutions(const FormatSpec *spec, char *text, size_t size);

// Appends a visible element (object, level, item, a copy of text) to addr;
// the array was sized to the layout's element count when the address was
// made. -1001 "AddVisibleElement" when memory runs out.
StatusCode AddVisibleElement(FormattedAddress *addr, uint32_t object, uint32_t level, uint32_t item,
                             const char *text);

// A FormattedAddress with lineCount empty lines (texts NULL, flags 0),
// room for visibleCapacity visible elements and hitCount zeroed hits, in
// *out. -1001 "Failed to create address", "Failed to create address
// array", "Failed to create Overlay Hit counts" or "AddVisibleElement"
// with NULL stored.
StatusCode FAddrAllocate(uint32_t lineCount, uint32_t visibleCapacity, uint32_t hitCount, FormattedAddress **out);

// Retrieves the Overlay items of the address for the layout into *result
// (fmt_overlay_retrieve.cpp): opens the layout's handle when it has none
// (a failure is returned), makes sure each of its sets is open (a set that
// cannot be opened is removed from the layout with the warning -3809
// signalled, or ends the retrieval with -2458, -2470 or -2472), then, unless
// the layout is single-line or has no set left, looks the entries up. The
// lookup's status is kept in the result; a failing one is signalled as
// -3809 and gives 0, except -2458, -2470 and -2472, which are returned.
StatusCode RetrieveOverlay(FormatSpec *spec, OverlayLookupEntry *entries, uint32_t entryCount,
                           OverlayLookupResult *result);

}  // namespace kt::cdf
