// The order of the score retention list: one entry per remembered item
// comparison, keyed by token, data position, instance, tag number and the
// excluded input words.
#include "verify/engine/scoring/engine_scoring.h"

namespace kt::engine {
namespace {

template <typename T>
int RetentionOrder(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int SortScoreRetention(const void *a, const void *b, void *) {
    const auto *x = static_cast<const ScoreRetentionEntry *>(a);
    const auto *y = static_cast<const ScoreRetentionEntry *>(b);
    if (int c = RetentionOrder(x->tokenIndex, y->tokenIndex)) return c;
    if (int c = RetentionOrder(x->dataPosition, y->dataPosition)) return c;
    if (int c = RetentionOrder(x->instance, y->instance)) return c;
    if (int c = RetentionOrder(x->tagNumber, y->tagNumber)) return c;
    if (int c = RetentionOrder(static_cast<uint32_t>(x->excludedStart), static_cast<uint32_t>(y->excludedStart)))
        return c;
    return RetentionOrder(static_cast<uint32_t>(x->excludedEnd), static_cast<uint32_t>(y->excludedEnd));
}

}  // namespace kt::engine
