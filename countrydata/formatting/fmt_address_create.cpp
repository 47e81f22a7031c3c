// The KTFAddr_ constructors: an address formatted through a layout into a
// FormattedAddress, with or without its house-number ranges resolved into
// printable texts first.
#include "countrydata/formatting/fmt_address.h"
#include "countrydata/formatting/fmt_range.h"
#include "kt_general.h"
#include "kt_lld.h"

namespace {

// Turns an address into a FormattedAddress for several entry points that differ in how many lookup
// entries they take, whether a tab goes before the postcode, and whether ranges are resolved
// first. All of them end in Build, which packs the arguments into a FmtBuildInput and hands it to
// BuildWithUnknownPremise. KTFAddr_CreateV2 does its range work before that call and cleans up
// after it.
StatusCode Build(FormatSpec *spec, FormattedAddress **out, LLD *lld, const char *unknown,
                 OverlayLookupEntry *entries, uint32_t entryCount, int tab, char *pushed, size_t pushedSize) {
    kt::cdf::FmtBuildInput in;
    in.spec = spec;
    in.address = lld;
    in.entries = entries;
    // A count without an array is dropped, so callers may pass 1 together with NULL entries.
    in.entryCount = entries != nullptr ? entryCount : 0;
    in.tab = tab;
    return kt::cdf::BuildWithUnknownPremise(in, unknown, pushed, pushedSize, out);
}

// A position list whose first value is 0 counts as empty.
bool HasPositions(const OverlayLookupEntry &entry) {
    return entry.pqwPositions != nullptr && entry.pqwPositions[0] != 0;
}

}  // namespace

// Reads one entry at most and asks for the tab before a first-level postcode, which shows only in
// single-line layouts; the V2 and V3 forms below ask for none.
extern "C" KT_API StatusCode KTFAddr_Create(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                            const char *psUnknown, OverlayLookupEntry *ptEntries) {
    return Build(ptSpec, pptAddress, ptLLD, psUnknown, ptEntries, 1, 1, nullptr, 0);
}

extern "C" KT_API StatusCode KTFAddr_CreateAddressV2(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                                     const char *psUnknown, OverlayLookupEntry *ptEntries) {
    return KTFAddr_CreateAddressV3(ptSpec, pptAddress, ptLLD, psUnknown, ptEntries, 1);
}

extern "C" KT_API StatusCode KTFAddr_CreateAddressV3(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                                     const char *psUnknown, OverlayLookupEntry *ptEntries,
                                                     uint32_t dwEntryCount) {
    return Build(ptSpec, pptAddress, ptLLD, psUnknown, ptEntries, dwEntryCount, 0, nullptr, 0);
}

// The ranges are resolved into a private copy of the address, which is
// formatted and destroyed; a lookup entry is used through a copy of the
// caller's first entry that points at the resolved address.
extern "C" KT_API StatusCode KTFAddr_CreateV2(FormatSpec *ptSpec, FormattedAddress **pptAddress, LLD *ptLLD,
                                              const char *psUnknown, OverlayLookupEntry *ptEntries,
                                              int32_t iRangeOffset, char *psPushed, size_t nPushedSize, int bTab) {
    *pptAddress = nullptr;
    kt::cdf::RangeResolution resolution{};
    const StatusCode resolved = kt::cdf::ResolveRanges(ptSpec->ptCountry, ptLLD, iRangeOffset, &resolution);
    // The copy, not the status, decides whether to go on: a status that comes with a copy is kept
    // and reported after the build.
    if (resolution.ptCopy == nullptr) return resolved;

    OverlayLookupEntry entry{};
    OverlayLookupEntry *entries = nullptr;
    if (ptEntries != nullptr) {
        entry = ptEntries[0];
        entry.ptLLD = resolution.ptCopy;
        entry.psText2 = resolution.psRangeText;
        if (entry.psText == nullptr) entry.psText = "";
        if (entry.psText2 == nullptr) entry.psText2 = "";
        // These two special offsets become 0, as the entry now points at an address whose ranges
        // are already resolved; other values pass through unchanged.
        if (entry.iRangeOffset == kt::cdf::kRangeMatchedOrWhole || entry.iRangeOffset == kt::cdf::kRangeWhole) {
            entry.iRangeOffset = 0;
        }
        // An entry with neither positions nor a reference leaves entries NULL, and the build then
        // does no Overlay retrieval.
        if (HasPositions(entry) || entry.ptRef != nullptr) entries = &entry;
    }
    StatusCode status = Build(ptSpec, pptAddress, resolution.ptCopy, psUnknown, entries, 1, bTab, psPushed,
                              nPushedSize);
    // The build's own status wins; a status from resolving the ranges is returned only when the
    // build gave KT_OK.
    if (status == KT_OK) status = resolved;
    // The copy is destroyed whether or not the build succeeded. The formatted address outlives it
    // because its lines and visible elements hold their own texts.
    KTLL2_DestroyLLData(&resolution.ptCopy);
    return status;
}
