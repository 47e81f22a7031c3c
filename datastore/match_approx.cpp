// Approximate term matching is not available yet.
#include "datastore/match_level.h"

namespace kt::store {

void MatchTermLevel(const LLDTag *tag, char *input, MatchItem *item, const LevelMatchOptions &options) {
    (void)tag;
    (void)input;
    (void)item;
    (void)options;
}

}  // namespace kt::store
