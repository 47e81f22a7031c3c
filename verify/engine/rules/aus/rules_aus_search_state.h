// The Australian strategy's per-instance state (the instance's
// countryRules.aus, made by AusStateOf when first needed): the two search
// backups (exact and bordering-locality), the delivery-point (DID) arrays,
// and the work words the Australian scoring keeps between candidates; plus
// the strategy's internal steps that tests drive directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;
struct MapEntry;
struct PlaceLookupInfo;

// One snapshot of the search state. Arrays are owned (kernel allocator),
// grow only, and are reused from search to search.
struct AusSearchBackup {
    uint64_t resultCapacity;
    uint64_t resultCount;
    uint64_t *resultPositions;     // scored result positions
    int32_t *resultAmbiguity;      // street-ambiguity value of each
    uint64_t stepCapacity;
    uint64_t stepCount;
    uint64_t *stepPositions;       // data positions of the step matches
    uint64_t placeCapacity;
    uint64_t placeCount;
    PlaceLookupInfo *placeInfos;   // deep copies, one per token (placeCapacity zeroed records)
    uint64_t groupDidCapacity;
    uint64_t groupDidCount;
    uint64_t *groupDids;           // DIDs below a street or a postal delivery group
    uint64_t localityDidCapacity;
    uint64_t localityDidCount;
    uint64_t *localityDids;        // DIDs below a locality
};

inline constexpr uint32_t kAusBackupExact = 0;
inline constexpr uint32_t kAusBackupBordering = 1;

struct AusSearchState {
    AusSearchBackup backup[2];
    // Kept for the Australian scoring.
    uint32_t bestStreetAmbiguous;
    void *secInfoItems;            // owned by the scoring's layout; freed here
    void *secInfoGroups;
    uint32_t secInfoCapacity;      // in lines
};

// The instance's Australian state, made (zeroed) when first asked for;
// nullptr for no instance or when it cannot be allocated.
AusSearchState *AusStateOf(EngineInstance *instance);
// Frees the instance's Australian state with every array of it (saved
// place information cleared first); the instance's pointer becomes null.
// Called when the instance's contents are released.
void AusFreeAllocations(EngineInstance *instance);

// Adds position to a DID array once (linear search), growing it by 8
// entries (kernel allocator); -1001 with detail when it cannot grow.
StatusCode AusAddDidOnce(uint64_t **array, uint64_t *count, uint64_t *capacity, uint64_t position,
                         const char *detail);

// Reads the delivery codes the data attaches to the candidate ('R', 'P',
// 'G', 'L'); each given flag is set to 0 first and to 1 when its code is
// found. Defined by the Australian scoring.
void AusAncillaryInfo(const LLD *lld, uint32_t *codeR, uint32_t *codeP, uint32_t *codeG, uint32_t *codeL);

// Saves every token's place information (flags, deep copies of its data
// groups, the selection of its first selected group) into the backup; on
// failure -1001 and the backup's place count stays 0.
StatusCode AusSavePlaceInfos(EngineInstance *instance, AusSearchBackup *backup);
// Gives every token back the place information saved in the backup: its
// own cleared, the flags restored and the groups deep-copied back, the
// saved selection chosen again. 0 or -1001; a failure while copying one
// token's groups stops that token but ends the loop with the status.
StatusCode AusRestorePlaceInfos(EngineInstance *instance, const AusSearchBackup &backup);

// Decides whether the strategy applies and marks each token's dictionary
// stages (stageIn: bit s, 0xffff every stage, 0 never). 1 when it applies.
uint32_t AusSetUpTerms(EngineInstance *instance);
// Matched terms a dictionary search of m terms asks for.
uint32_t AusDictMinTerms(uint32_t termCount);
// Scores the DID positions of one pass (stage 5 groups, stage 6 localities).
StatusCode AusScoreDIDArray(EngineInstance *instance, MapEntry *map, uint32_t *mapCount, const uint64_t *positions,
                            uint64_t count, uint64_t passBit);

}  // namespace kt::engine
