// Read-only look-ups of elements in an LLD. 0xffff stands for any level or
// tag where stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_lld.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

inline constexpr uint32_t kAnyLevelOrTag = 0xffff;

// Bit (ObjectCode mod 64) of every object; for a range object the bits of
// the ObjectCodes of the range items of its first level instead.
uint64_t GetObjectTypesBitmap(const LLD *lld);
// 1 when every object of a whose code bit is in mask has an object of the
// same code in b with as many levels, each at the same number and position.
uint32_t SameObjectData(const LLD *a, const LLD *b, uint64_t mask);
uint32_t ElementExists(const LLD *lld, uint32_t includeRangeItems, uint32_t objectCode, uint32_t level, uint32_t tag,
                       uint32_t nonEmpty);
uint32_t ContainsDataStorePos(const LLD *lld, uint64_t position);
uint64_t GetLevelPos(const LLD *lld, uint32_t objectCode, uint32_t level);
const LLDLevel *HighestDataLevel(const LLD *lld);
// The first tag of the element: its text pointer, a copy (whole, or its
// first word) in buffer, its match number and its level's position.
// Absent: null pointer, empty buffer, match number 0, position untouched.
void GetTagTextEx(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, const char **text, char *buffer,
                  size_t size, uint32_t wholeText, uint32_t *matchNumber, uint64_t *levelPosition);
void GetTagText(const LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, const char **text, char *buffer,
                size_t size, uint32_t wholeText);
LLDTag *FindTagPointer(LLD *lld, uint32_t objectCode, uint32_t level, uint32_t tag, uint64_t *levelPosition);
// 1 when both codes are in the item order and a's first entry comes first.
uint32_t ItemOrderIsElementBefore(const EngineInstance *instance, uint32_t a, uint32_t b);

}  // namespace kt::engine
