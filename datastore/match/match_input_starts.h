// The input positions at which the word-group search tries a data word,
// each with the number token read there. They depend only on the input
// text, the element (its headers decide which terms of a batch scan input
// apply), the number mode the data word asks of the input and whether
// numbers are stepped over whole (the verification engine's mode), so one
// list serves every data word of a group and every record of a scan that
// meets the same working input.
#pragma once

#include <cstdint>

#include "datastore/match/match_context.h"

namespace kt::store {

// One word start of the input.
struct InputStart {
    uint64_t qwPos = 0;
    uint64_t qwLength = 0;     // ScanNumberToken's length on the input side
    uint32_t dwKind = kTokenNone;
    bool bNumber = false;      // a number token begins here
};

// A word start as kept for an input of fewer than kMatchTextSize bytes,
// whose positions and lengths two bytes hold.
struct KeptInputStart {
    uint16_t wPos = 0;
    uint16_t wLength = 0;
    uint8_t bKind = kTokenNone;
    bool bNumber = false;

    InputStart Expanded() const { return InputStart{wPos, wLength, bKind, bNumber}; }
};
static_assert(kMatchTextSize <= UINT16_MAX, "kept word starts hold positions in two bytes");

// The walk over the input that the search makes: *pos is where the walk
// stands (0 to begin); the next word start is written to start and *pos
// moved past the step taken there. False at the end of the input.
bool NextInputStart(const char *input, uint64_t *pos, const OLT &element, uint32_t inputMode, bool vireon,
                    InputStart *start);

// Every word start of input (NextInputStart from 0).
struct InputStarts {
    uint32_t dwCount = 0;
    KeptInputStart atStart[kMatchTextSize];
};

// The word starts of input for the element, mode and stepping: kept per
// thread for the last few inputs (a hit compares the whole text), so that
// the search does not read them again for every data word and record. Null
// when the input does not end within kMatchTextSize bytes; the caller then
// walks it with NextInputStart. The answer stays valid until the next call
// on the same thread.
const InputStarts *FindInputStarts(const char *input, const OLT &element, uint32_t inputMode, bool vireon);

}  // namespace kt::store
