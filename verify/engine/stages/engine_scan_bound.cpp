// The bound on the street candidates still worth scanning once the best
// match explains the whole input (see the header).
#include "verify/engine/stages/engine_scan_bound.h"

#include "kt_lld.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/matching/engine_match.h"
#include "verify/engine/scoring/engine_step_match.h"

namespace kt::engine {
namespace {

constexpr uint32_t kBoundFullConfidence = 9;
constexpr uint32_t kBoundFullScore = 100;
constexpr uint32_t kBoundPreferPoBox = 1;
// Match flags: partial matching to be considered; the match stands for several.
constexpr uint64_t kBoundPartialFlags = 0x1 | 0x2;

// The search is one the bound holds for: the comparison rules that could
// let a lower score through (names, PO box preference, suppression sets'
// own bests, partial matching fed by the scan) play no part, and the stage
// has scored results already, so that the stage loop's test of whether it
// scored any reads the same whatever is passed over.
bool BoundSearch(const EngineInstance *instance) {
    const EngineSettings &settings = instance->settings;
    return settings.country == kCountryGbr && settings.suppressionCount == 0 &&
           settings.preferredAddress != kBoundPreferPoBox && instance->input.namesPresent == 0 &&
           instance->input.poBoxFormatMask == 0 && instance->search.tryPartial == 0 &&
           instance->search.resultsScored != 0;
}

// The best's mapping of one input word through the main text, one data
// word for one typed word, at full score.
bool BoundEntryExact(const MapEntry &entry) {
    return entry.score == kBoundFullScore && entry.alias == 0 && entry.matchMode == 0 && entry.variant == 0 &&
           entry.unmatchedNumber == 0 && entry.firstWord >= 0 && entry.lastWord >= entry.firstWord &&
           entry.lastItem - entry.firstItem == entry.lastWord - entry.firstWord;
}

// Whether the map covers word w of the token.
bool BoundCovers(const MapEntry *map, uint32_t count, uint32_t token, int32_t w) {
    for (uint32_t m = 0; m < count; ++m) {
        if (map[m].token == token && map[m].firstWord <= w && w <= map[m].lastWord) return true;
    }
    return false;
}

}  // namespace

bool BestMatchComplete(const EngineInstance *instance) {
    if (!BoundSearch(instance)) return false;
    const MatchRecord &b = instance->matches.best;
    if (b.lld == nullptr || b.map == nullptr || b.mapCount == 0 || b.mapTranslated != 0) return false;
    if (b.confidence != kBoundFullConfidence || b.mismatch != 0 || b.elementDeficit != 0 || b.alias != 0 ||
        b.orderOverride != 0 || b.subItemDistance != 0 || b.genericInfo != 0 || b.poBoxFlag != 0 ||
        b.nameScore != 0 || (b.matchFlags & kBoundPartialFlags) != 0)
        return false;
    // Every word of every token mapped, and no word twice.
    uint32_t words = 0;
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < tokens.count; ++t) {
        const EngineToken &token = tokens.records[t];
        if (token.wordCount < 0) return false;
        for (int32_t w = 0; w < token.wordCount; ++w) {
            if (!BoundCovers(b.map, b.mapCount, t, w)) return false;
        }
        words += static_cast<uint32_t>(token.wordCount);
    }
    if (b.inputCoverage != words || b.dataCoverage != words) return false;
    for (uint32_t m = 0; m < b.mapCount; ++m) {
        if (!BoundEntryExact(b.map[m])) return false;
    }
    return true;
}

bool StepMayRivalCompleteBest(const EngineInstance *instance, const StepMatch &step) {
    const MatchRecord &b = instance->matches.best;
    const MapEntry *map = step.map;
    const uint32_t count = map != nullptr ? step.mapCount : 0;
    for (uint32_t m = 0; m < b.mapCount; ++m) {
        const MapEntry &entry = b.map[m];
        if (entry.objectCode != KT_OBJ_STREET) continue;
        for (int32_t w = entry.firstWord; w <= entry.lastWord; ++w) {
            if (!BoundCovers(map, count, entry.token, w)) return false;
        }
    }
    return true;
}

}  // namespace kt::engine
