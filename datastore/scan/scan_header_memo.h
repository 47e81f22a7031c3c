// The header fields of the child a scan's walk decoded last, by the bytes
// they were decoded from. A walk decodes many headers twice: the walk below
// a premise's last child (its postcode) decodes the header that follows to
// learn that it is no child of its own, and the walk one level up then
// decodes the same header as its next child.
#pragma once

#include <cstdint>

namespace kt::store {

// From this many readable bytes on, the three header fields decode from
// these first bytes alone (they take at most 77 bits), whatever follows:
// equal bytes give equal fields.
inline constexpr uint64_t kHeaderMemoBytes = 16;

struct ScanHeaderMemo {
    bool bHeld = false;       // the fields below belong to the bytes below
    uint64_t aqwBytes[2] = {};  // the first kHeaderMemoBytes bytes
    bool bDecoded = false;    // DecodeHeaderFields's answer
    uint32_t dwCode = 0;
    uint64_t qwEncapsulating = 0;
    uint64_t qwNext = 0;
    uint64_t qwBits = 0;      // the cursor's bit behind the fields
};

}  // namespace kt::store
