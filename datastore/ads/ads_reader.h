// Pieces shared by the reader of additional data sets: opening and closing
// a set's file, the current block window of a set, and the walk over the
// objects of a block from its start.
#pragma once

#include <cstdint>

#include "datastore/ads/store_ads.h"
#include "datastore/tree/store_tree.h"

namespace kt::store {

// ---- File -----------------------------------------------------------------------

// Opens the set's file name.ads in the directory of the instance's tree file
// and reads what the record holds: header, header block, dictionary (inside
// the file or name.tpx beside it), delta tables and child-set table. On
// failure nothing stays allocated or open. 0, -2406 for a layout that does
// not fit the file or the record, -1001, or the file layer's status.
StatusCode AdsOpenRecord(AdsRecord *record, StoreInstance *instance, const char *name);
// Frees what AdsOpenRecord read and closes the files; the record stays.
void AdsCloseRecord(AdsRecord *record);

// ---- Sets and windows -----------------------------------------------------------

// The open set whose range holds position, or none.
AdsRecord *AdsSetOfPosition(const StoreInstance *instance, uint64_t position);

bool WindowHolds(const AdsRecord *record, uint64_t local);
void ClearWindow(AdsRecord *record);
// Makes [start, end) below the main-tree object at parent the set's window
// and fetches its bytes; on failure the window is none.
StatusCode SetWindow(AdsRecord *record, uint64_t start, uint64_t end, uint64_t parent);
// Makes the block that holds local the window (a lookup only when the
// window does not hold it already).
StatusCode WindowFor(AdsRecord *record, uint64_t local);

// ---- Walks over a block ---------------------------------------------------------

// A walk from the window's start down to an object: the local offset and
// encapsulating offset of the object loaded, and the codes of the objects
// that enclose it within its block.
struct AdsWalk {
    AdsRecord *record = nullptr;
    uint64_t at = 0;
    uint64_t enc = 0;
    uint32_t depth = 0;
    uint32_t path[kAdsMaxDepth] = {};
};

// Starts a walk at the window's start.
void StartWalk(AdsWalk &walk, AdsRecord *record);
// Loads the object at walk.at into object (a record that owns nothing):
// header, ancillary descriptors and length; its position is its local
// offset and its slot is held under that key. 0, -2402 for an undecodable
// header, -2406 for an object that takes no bytes (size and ancillary
// length 0), so that every step from a loaded object moves forward; or the
// cache's status (object then owns nothing).
StatusCode LoadWalkObject(AdsWalk &walk, CacheObject *object);
// Gives back what a loaded object owns; the record then owns nothing.
void ReleaseWalkObject(AdsRecord *record, CacheObject *object);
// Moves the walk from the loaded object to its first child (false when the
// path would exceed 64 codes) or to its next sibling; the caller releases
// the object and loads again.
bool StepDown(AdsWalk &walk, const CacheObject &object);
// False, with the walk unchanged, when the object would not move the walk
// forward (a damaged set whose object takes no room, or whose offsets wrap):
// the caller ends its walk there instead of standing still.
bool StepOver(AdsWalk &walk, const CacheObject &object);
// Walks from the window's start to the object at local, which is left
// loaded in object. -2404 when local is not the start of an object of the
// window; -2406 for objects nested deeper than 64; LoadWalkObject's statuses.
// On failure object owns nothing.
StatusCode WalkTo(AdsWalk &walk, uint64_t local, CacheObject *object);

}  // namespace kt::store
