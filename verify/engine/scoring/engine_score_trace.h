// Scoring trace lines that describe the candidate's data: a range item
// shown as the run of members it stands for, and an element's match code
// beside its text. Callers test ScoreTracing before building anything, so
// scoring without the trace bit formats nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_lld.h"

namespace kt::engine {

struct EngineInstance;

// The scoring detail bit of the trace mask.
inline constexpr uint32_t kScoreTraceBit = 0x2;

// True when scoring traces are written: the bit is set in the trace mask
// and the instance has an engine log.
bool ScoreTracing(const EngineInstance *instance);

// The trace text of a match code, by its low two bits: "Not on PAF",
// "No match", "Close match", "Exact match".
const char *MatchCodeText(uint8_t code);

// Room for the text of FormatRange at its widest (a width of 200 and the
// brackets).
inline constexpr size_t kScoreRangeTextSize = 203;

// Formats a range item as "[text]" into out (size bytes, always
// terminated), the text left-aligned and cut or padded to width characters
// (0 to 200): the item's prefix text (its tag text, none without a tag)
// followed by the run of members it covers. count members from the first
// in steps of the item's step: letters as "%c-%c", numbers as
// "%0*llu-%0*llu" with the item's digit count; with count 0 (open-ended)
// the last member reads "End". An empty text for a null item.
void FormatRange(const RangeItem *node, uint64_t count, int width, char *out, size_t size);

// Writes FormatRange's text to the engine log. Nothing for a null item.
void DisplayRange(const EngineInstance *instance, const RangeItem *node, uint64_t count, int width);

// Writes the end of an element's trace line: " (object,level,tag): " with
// the code's text and "(alias match)" when bit 4 of the code is set.
void TraceMatchCode(const EngineInstance *instance, uint32_t object, uint32_t level, uint32_t tag, uint8_t code);

// Writes a tag's trace line: its first 40 characters padded with blanks to
// 41 columns, then TraceMatchCode.
void TraceTagMatchCode(const EngineInstance *instance, const char *text, uint32_t object, uint32_t level,
                       uint32_t tag, uint8_t code);

}  // namespace kt::engine
