// The engine's only path to the address data store: thin wrappers that
// fill one request of the store's entry each and give back its status and
// results. The LLD a read gives belongs to the store instance until the
// next read on the same handle; a caller that keeps one copies it
// (CopyLLData) and frees the copy with KTLL2_DestroyData.
#pragma once

#include <cstdint>

#include "kt_base.h"
#include "kt_lld.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Movement codes of GlueMoveLLD.
inline constexpr uint32_t kMoveNext = 3;
inline constexpr uint32_t kMoveUp = 4;
inline constexpr uint32_t kMoveDown = 5;

// The position GetNextPos gives after the last object of the tree.
inline constexpr uint64_t kNoNextPosition = 0xffffffffu;

// Opens the store of the instance's data set into instance->sources.store
// (the instance's location, cache settings and the data set's header
// record), then adds each suppression set as an additional data set, in
// order, stopping at the first failure. Failures are signalled with
// "VOV: Unable to open data files" or "VOV: Unable to open suppression ADS
// file"; a set code that the data set does not declare is refused (-1000).
StatusCode OpenDataAPI(EngineInstance *instance, void *dataSetRecord);
// Closes the store whose handle is at the address and sets it to none.
void CloseDataAPI(void **store);

// 1 when name is a plain name (at most 64 bytes, no path separator, no
// "..", no control byte) that the instance's data set declares among its
// additional data sets.
bool EngineIsDeclaredSet(const EngineInstance *instance, const char *name);

// Moves to the next sibling, the parent or the first child (kMove*); the
// outputs are written only on success; -2404 when there is none.
StatusCode GlueMoveLLD(void *store, uint32_t movement, uint64_t *position, uint32_t *objectCode);
// Positions the store at the position (bit 31 cleared first); on success
// the ObjectCode found there.
StatusCode PositionLLData(void *store, uint32_t *objectCode, uint64_t position);
// The LLD of the current position (owned by the store); *lld always
// written, none when the store gave none.
StatusCode GlueReadLLData(void *store, LLD **lld, uint64_t selector);
// As GlueReadLLData with the Overlay levels merged in.
StatusCode GlueReadMergedLLData(void *store, LLD **lld, uint64_t selector);
// A new LLD (the caller's) holding the objects of both. On failure *result
// is left as it was (a partly built record is freed).
StatusCode MergeLLData(LLD *first, LLD *second, LLD **result);
// A new LLD (the caller's) equal to the given one.
StatusCode CopyLLData(LLD *lld, LLD **result);
// MergeLLData and CopyLLData with the new record's blocks taken from the
// instance's kept record blocks: a record the engine makes and drops on
// every search (the scan's candidate, a merged record, a best match's copy)
// is given back with GiveBackLLData, and the next one takes its blocks
// instead of allocating. The record is made of ordinary blocks, so
// KTLL2_DestroyData frees it as well. Same results and statuses as
// MergeLLData.
StatusCode MergeKeptLLData(EngineInstance *instance, LLD *first, LLD *second, LLD **result);
StatusCode CopyKeptLLData(EngineInstance *instance, LLD *lld, LLD **result);
// Gives the record's blocks to the instance's kept record blocks (what they
// have no room for is freed) and sets *lld to none; none is accepted.
void GiveBackLLData(EngineInstance *instance, LLD **lld);
// The next object in document order after the subtree of the position;
// kNoNextPosition with ObjectCode 0 after the last one.
StatusCode GetNextPos(void *store, uint64_t position, uint64_t *next, uint32_t *objectCode);
// Whether the object at the position has no child, or a first child
// without contents (ObjectCode 9); the store is left at the position.
StatusCode FindNullChild(void *store, uint64_t position, uint32_t *nullChild, uint32_t *noChild);

}  // namespace kt::engine
