// The place lookup: searches the place index ("mvb") with every token that
// may hold a place or a postcode, records on each token the data groups
// found (ObjectCode, level and data position ranges) and resolves the
// input's place: a place found once, places of several tokens nested inside
// each other, or a postcode paired with a place. Resolved positions go to
// the place partial-match array (Australia: the DID arrays).
//
// This header is included by engine_instance.h (for PlaceLookupState), so
// it only forward-declares the engine's records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_mvs.h"

namespace kt::engine {

struct EngineInstance;
struct PlaceLookupInfo;

// Per-instance state of the place lookup.
struct PlaceLookupState {
    PlaceLookupInfo *filling;      // the info the result handler fills; none outside a lookup
    uint32_t kind;                 // PlaceLookupKind of the running lookup
    uint32_t token;                // index of the token being searched
    uint32_t borderingConfirmed;   // a bordering-locality pair was confirmed (per search)
};

// One element a lookup kind searches (ObjectCode, level, item from 0).
struct PlaceLookupElement {
    uint8_t objectCode;
    uint8_t level;
    uint8_t item;
};

inline constexpr uint32_t kPlaceLookupKinds = 3;
inline constexpr uint32_t kPlaceLookupMaxElements = 8;
inline constexpr uint32_t kPlaceLookupNoLevel = 0xffffffffu;

// One lookup kind of a country: the edit distances of place and postcode
// terms and the elements searched; count 0 means the country lacks the kind.
struct PlaceLookupKindEntry {
    uint32_t placeEdits;
    uint32_t postcodeEdits;
    uint32_t count;
    PlaceLookupElement elements[kPlaceLookupMaxElements];
};

// One country that keeps a place index.
struct PlaceLookupRow {
    uint32_t country;              // EngineCountry
    uint32_t placeLevels;
    uint32_t uniqueLevelLimit;     // unique place: levels below this count
    uint32_t postcodePairLevel;    // kPlaceLookupNoLevel: no postcode pairing level
    PlaceLookupKindEntry kinds[kPlaceLookupKinds];
};

// Flags of PlaceLookupInfo beyond the PL keyword's (engine_script.h).
inline constexpr uint64_t kPlaceLookupPostcodeResolved = 0x8;
inline constexpr uint64_t kPlaceLookupAusLevel0 = 0x100;

// The country's row of the place table, or none.
const PlaceLookupRow *FindPlaceLookupRow(uint32_t country);

// Looks up the tokens' places and postcodes with lookup kind (0 object,
// 1 PNR locality, 2 bordering locality). 0 (also when the country or kind
// has no table entry, and when a place search timed out), -1001 or the
// status of a dictionary search.
StatusCode MorvanePlaceLookup(EngineInstance *instance, uint32_t kind);

// Frees every data group with its entries and the selected groups; clears
// the flags and both counts. Safe on a zeroed info.
void ClearPlaceInfo(PlaceLookupInfo *info);

// The first data group with this ObjectCode and level (compared as bytes), or none.
MVSPlaceList *MatchesDataInfo(const PlaceLookupInfo *info, uint32_t objectCode, uint32_t level);

// Stores group (one of info's data groups) as selected: with several the
// pointer is added unless an equal group is selected already; otherwise the
// selected groups become exactly this one. 0 or -1001 "VOV: Store Data
// Group Failed" (selection unchanged).
StatusCode StoreDataGroup(PlaceLookupInfo *info, MVSPlaceList *group, uint32_t several);

// The lookup mask of a token: the bits of the kind's ObjectCodes that its
// pattern holds.
uint64_t PlaceLookupMask(const PlaceLookupKindEntry &entry, uint64_t pattern);

// Resolves the input's place from the tokens' place information after the
// searches of a lookup of this kind: postcode pairing (AUS, USA, DEU when
// the first token may be a postcode), the French unique-address check
// (certified FRX), else, unless kind 2, the unique place and then the
// shared place. 0, -1001 or a store status.
StatusCode ResolvePlaceLookup(EngineInstance *instance, uint32_t kind);

// The dictionary's per-match callback in result mode 1 (place lookup): flags
// the token being searched and adds the match's range to its data group of
// the match's ObjectCode and level. The caller counts the report as one
// result when this returns 0. 0 or -1001.
StatusCode PlaceResultHandler(EngineInstance *instance, const MVSMatchReport *report);

}  // namespace kt::engine
