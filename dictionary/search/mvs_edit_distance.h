// The wildcard edit distance (EditDistance, include/kt_mvs.h) as a test
// against a bound: the distance table is given up once every cell of a row
// exceeds it.
#ifndef KT_MVS_EDIT_DISTANCE_H
#define KT_MVS_EDIT_DISTANCE_H

#include <cstdint>

namespace kt::mvs {

// Whether EditDistance(first, second, whole texts) is at most edits, with
// the same answer for every pair of texts (should the allocator fail for
// two texts longer than 255 characters, as EditDistance's longer length).
bool WithinEdits(const char *first, const char *second, uint32_t edits);

}  // namespace kt::mvs

#endif
