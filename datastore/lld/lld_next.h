// NextLLDString inside the library: the writer of one entry with its
// packing state in the store instance, the bounded reader that every reader
// of wire data uses (the exported KTLL2_ReadLLData has no length), and the
// level stack with an explicit room.
#pragma once

#include <cstdint>

#include "kt_lld.h"
#include "kt_lld_next.h"

namespace kt::store {

struct StoreInstance;

// Levels of one entry: the writer's level array, the previous positions of
// the instance and the levels a read entry may claim.
constexpr uint32_t kNextMaxLevels = KT_LEVEL_STACK_SIZE;

// Appends the NextLLDString of lld at *used of the _AllocFixed block *buffer
// of *capacity bytes and advances *used past it. Nothing is written past the
// capacity, nor past the block's real size when the capacity claims more;
// when more room is needed the capacity doubles (starting from at least 64,
// so a capacity of 0 grows too) and the block is reallocated, the new
// pointer and capacity written back. leaveOutAncillary sends every level
// with no ancillary bytes. A none lld travels as an empty record. A range
// level travels with its range block and no tags, a level of ObjectCode 9
// with no tags, every other level with its tags. Status:
// - 0: the entry is written and becomes the instance's previous entry;
// - KT_ERR_LL2_TOO_MANY_POS: lld has more than kNextMaxLevels levels at
//   distinct positions; nothing is written and the packing state is as it
//   was, so the run goes on;
// - KT_ERR_NO_MEMORY (signalled "Couldn't reallocate return buffer"): the
//   block stays valid with *used past what was written, the entry's counts
//   are 0; the run must be restarted with ClearPacking. Also for a none
//   buffer, used or capacity address;
// - KT_ERR_LL2_NO_OBJECT: no instance.
StatusCode PackNextLLD(StoreInstance *instance, const LLD *lld, uint8_t **buffer, uint64_t *used,
                       uint64_t *capacity, uint32_t leaveOutAncillary);

// Reads one NextLLDString at *offset of buffer (length bytes in all), never
// at or past length, taking its shared levels from the first stackCount
// entries of stack. A level of ObjectCode 9 takes no tags from the wire; any
// other level (range levels aside) that arrives with no tags is not added.
// Range items read have "wPsMatchMax" 0xffff and item tags match number 0.
// The new record is stored in *holder at once (the caller
// has freed any earlier one). On failure the record is freed, *holder is
// none and *offset stands where reading stopped. Status 0, KT_ERR_NO_MEMORY,
// or KT_ERR_LL2_INCONSISTENT for a string cut short or damaged: a flag byte
// other than 0 or 1, a letter that is not a sign-extended byte, more shared
// levels than the stack holds, more levels than an entry holds, or a count
// that the bytes left cannot hold. A none buffer, offset or holder, or an
// offset past length, gives KT_ERR_LL2_INCONSISTENT.
StatusCode ReadNextLLD(const uint8_t *buffer, uint64_t length, uint64_t *offset, LLD **holder,
                       const LevelStackEntry *stack, uint32_t stackCount);

// Rebuilds a level stack of room entries from lld (see KTLL2_BuildLevelStack).
// KT_ERR_LL2_TOO_MANY_POS, with *count 0, when its levels do not fit.
StatusCode BuildLevelStack(LevelStackEntry *stack, uint32_t room, uint32_t *count, const LLD *lld, bool keepAll);

}  // namespace kt::store
