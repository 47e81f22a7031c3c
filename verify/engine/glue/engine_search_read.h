// The search request (2803) and the ZIP-to-DTS request (2804) as the engine
// reads them: the body, already received into the instance's ReturnBlock
// (used length 0), is decoded once by the client's bounded decoder and
// turned into the instance's input, one EngineToken per component.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kt_base.h"
#include "verify/engine/engine_instance.h"

namespace kt::engine {

// Decodes the search request's body into the instance's input: the address
// and name tokens (each tokenised with its base table), the header values,
// the ignore masks, the PO box format mask, the France flag (FRX), the
// extra strings and, for a certified USA instance, its lines; then lists
// the duplicate input words unless TokenScore is set. -2475 for a body the
// decoder refuses (short, over-long item lists, bytes left over) or whose
// components are out of order (every address component before every name
// component, a name having the user pattern 0x800 exactly); -1001 when an
// array cannot grow (the arrays keep what they had); else the first failing
// tokenising's status.
StatusCode ReadSearchBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length);

// Lists every input word whose class sequence equals that of another input
// word (one entry per such word; sameToken 1 when a twin lies in the same
// token). -1001 when a list entry cannot be locked or added.
StatusCode BuildInputDuplicateList(EngineInstance *instance);

// Reads the ZIP and plus-four texts of a ZIP-to-DTS body into the buffers
// (each cut to its size less one and terminated); -2475 for a malformed
// body (both buffers then empty).
StatusCode ReadZipMatchToDTSBuffer(EngineInstance *instance, const uint8_t *body, uint64_t length, char *zip,
                                   size_t zipSize, char *plusFour, size_t plusFourSize);

// Looks the ZIP (and plus-four) up and writes the ZIP-to-DTS reply into the
// ReturnBlock.
StatusCode USAZipCodeLookup(EngineInstance *instance, const char *zip, const char *plusFour);

// Positions a ZIP look-up may give.
inline constexpr uint32_t kZipDtsMaxPositions = 128;

// Writes the ZIP-to-DTS reply from the start of the ReturnBlock: u16 count,
// then the low 32 bits of each position (little-endian). -1000 for a count
// beyond kZipDtsMaxPositions; -1001 when the block cannot grow.
StatusCode WriteZipDTSReply(EngineInstance *instance, const uint64_t *positions, uint32_t count);

}  // namespace kt::engine
