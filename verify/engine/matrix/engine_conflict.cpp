// The contest order of competing match-matrix cells and the displacement
// record its outcomes leave behind.
#include "verify/engine/matrix/engine_conflict.h"

#include "kt_general.h"
#include "kt_list.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/matrix/engine_matrix.h"
#include "verify/engine/settings/engine_script.h"

namespace kt::engine {
namespace {

// Orders two match-matrix cells that contest the same input, as a comparison callback for a list
// of conflict entries. CompareConflict runs a fixed chain of rules, from marks and scores through
// word spans down to the element order, and the first rule that decides ends it. The late rules
// are split into one function for equal order positions and one for different ones. Comparing is
// not free of side effects: some rules write displacement records and swap pairs into the
// instance's matrix and mark the cells concerned. The order in which pairs are compared can
// therefore influence later results.
constexpr uint32_t kConflictStreet = 3;
constexpr uint32_t kConflictPlace = 6;
constexpr uint32_t kConflictDisplacements = kMatrixDisplacements;
constexpr uint32_t kConflictSwaps = kMatrixDuplicateSwaps;
// Only override rules whose value equals this number are consulted in the contest.
constexpr uint32_t kConflictOverrideKind = 1;

// Built-in French street instance tables (instances 0-2); later instances
// rank after them.
constexpr uint32_t kConflictFrenchRank[kFrenchStreetInstances] = {2, 1, 3, 4, 5};
// Indexed by instance number like the rank table, but read separately: instance 2 weighs most with
// 4, instance 0 has 3 and instance 1 has 2.
constexpr uint32_t kConflictFrenchWeight[kFrenchStreetInstances] = {3, 2, 4, 1, 1};

// Which of the two entries goes first.
constexpr int kConflictAddedFirst = -1;
constexpr int kConflictListedFirst = 1;

// Both ends are inclusive, so words 2 to 4 count as 3.
int64_t ConflictWords(const MatrixCell &cell) { return int64_t{cell.lastWord} - cell.firstWord + 1; }

// The instance number is left out on purpose of the match, so one override rule covers all
// instances of an element.
bool ConflictSameElement(const MatrixCell &cell, const OLT &element) {
    return cell.objectCode == element.wObjectCode && cell.level == element.wLevel && cell.tag == element.wTag;
}

// The entry's word count plus the words of neighbouring instances of the
// same street element that matched almost perfectly on its token.
int64_t ConflictExtendedSpan(const ConflictEntry &entry, const MatrixCell *cells) {
    const MatrixCell &own = cells[entry.cell];
    int64_t span = ConflictWords(own);
    // At most five neighbours are read, whatever the count says.
    const uint32_t following = entry.followingCount < 5 ? entry.followingCount : 5;
    for (uint32_t i = 0; i < following; ++i) {
        const MatrixCell &next = cells[entry.following[i]];
        // A following neighbour must start right after the entry's own last word: own words 2-3
        // and a neighbour on word 4 scoring 99 give a span of 3.
        if (next.token == own.token && next.score > 98 && next.firstWord == own.lastWord + 1)
            span += ConflictWords(next);
    }
    const uint32_t preceding = entry.precedingCount < 5 ? entry.precedingCount : 5;
    for (uint32_t i = 0; i < preceding; ++i) {
        const MatrixCell &prev = cells[entry.preceding[i]];
        if (prev.token != own.token || prev.score <= 98) continue;
        const bool adjacent = prev.lastWord == own.firstWord - 1;
        // With two or more preceding instances a gap is tolerated: own word 4 with neighbours on
        // words 0 and 2 counts both, while the one on word 2 alone would not count.
        const bool before = preceding >= 2 && prev.lastWord < own.firstWord;
        if (adjacent || before) span += ConflictWords(prev);
    }
    return span;
}

// A preceding instance on the same token that reaches its minimum and ends
// right before the entry's first word.
bool ConflictFollowsOn(const EngineInstance *instance, const ConflictEntry &entry, const MatrixCell *cells) {
    const MatrixCell &own = cells[entry.cell];
    const uint32_t preceding = entry.precedingCount < 5 ? entry.precedingCount : 5;
    for (uint32_t i = 0; i < preceding; ++i) {
        const MatrixCell &prev = cells[entry.preceding[i]];
        if (prev.token == own.token && prev.lastWord == own.firstWord - 1 &&
            CheckThresholdScore(instance, prev.objectCode, prev.level, prev.tag, prev.instance, prev.score, 1))
            return true;
    }
    return false;
}

// Codes beyond the table share one value, so two such elements tie here.
uint32_t ConflictDefaultRank(const EngineInstance *instance, uint32_t objectCode) {
    return objectCode < kPositionOrderEntries ? instance->compare.defaultPosOrder[objectCode] : kPositionUnordered;
}

// Searches the duplicate list for {token, word}. -1 on a failed look-up or
// read (signalled at level 0), 0 not found, 1 found with *entry filled.
int ConflictFindDuplicate(const EngineInstance *instance, const MatrixCell &cell, InputDuplicateEntry *entry) {
    const InputDuplicateEntry key{cell.token, static_cast<uint64_t>(static_cast<int64_t>(cell.firstWord)), 0};
    uint64_t index = 0;
    int found = 0;
    // Both callers turn the -1 of a failure into 0, leaving the pair undecided.
    if (StatusCode status = KTListFind(instance->compare.inputDuplicates, &key, &index, &found); status != KT_OK) {
        _ErrorSignal(status, "VOV: Unable to locate entry in input duplicate list", 0);
        return -1;
    }
    if (!found) return 0;
    if (StatusCode status = KTListGet(instance->compare.inputDuplicates, index, entry); status != KT_OK) {
        _ErrorSignal(status, "VOV: Unable to get entry from input duplicate list", 0);
        return -1;
    }
    return 1;
}

// French street against place: the place goes first when the street's
// element scores poorly on average over its cells on the street's token.
bool ConflictPlaceBeatsStreet(const EngineInstance *instance, const MatrixCell &street, const MatrixCell &place,
                              uint64_t tokenCount) {
    if (instance->matrix.scoreTracing == nullptr || tokenCount == 0) return false;
    const uint64_t cellCount = instance->matrix.scoreItemCount * tokenCount;
    uint64_t k = 0;
    uint64_t sum = 0;
    // Cells lie in rows of tokenCount per score item, so this stride stays in the street token's
    // column and visits one cell per item.
    for (uint64_t c = street.token; c < cellCount; c += tokenCount) {
        if (instance->matrix.scoreTracing[c] == 0) continue;
        const MatrixCell &cell = instance->matrix.cells[c];
        if (cell.nothingToCompare || cell.token != street.token || cell.objectCode != street.objectCode ||
            cell.level != street.level || cell.tag != street.tag)
            continue;
        ++k;
        sum += cell.score;
    }
    // A single cell is no average, hence k > 1. The average is raised by a fifth before the
    // contest: scores 60 and 70 give 130 * 120 / 200 = 78, so a place needs at least 79 to win.
    return k > 1 && sum * 120 / (k * 100) < place.score;
}

// Compares object code and level only, not the tag; without a group table the answer is false.
bool ConflictInPlaceGroups(const EngineToken &token, const MatrixCell &cell) {
    const PlaceLookupInfo &info = token.placeLookup;
    for (uint32_t g = 0; g < info.groupCount && info.groups != nullptr; ++g)
        if (info.groups[g].objectCode == cell.objectCode && info.groups[g].level == cell.level) return true;
    return false;
}

// The lesser value goes first and 0 means a tie. Callers swap the arguments where the greater
// should win, and pass marks as booleans where the unmarked entry should go first.
template <typename T>
int ConflictFirstWhenLess(T a, T b) {
    return a < b ? kConflictAddedFirst : (b < a ? kConflictListedFirst : 0);
}

// Bundles what the late rules need for one comparison. Members named a, ea and ia belong to the
// added entry, b, eb and ib to the listed one. It holds references, so it must not outlive the
// call that built it.
struct ConflictPair {
    EngineInstance *instance;
    const ConflictEntry &ea;
    const ConflictEntry &eb;
    const MatrixCell &a;
    const MatrixCell &b;
    const DataItem &ia;
    const DataItem &ib;
    bool frx;
    bool forward;  // TokenScore 1: first token first
};

// Rule "held entries" with its re-recording of a displacement of the
// loser's first preceding instance.
int ConflictHeld(const ConflictPair &p) {
    auto held = [&](const ConflictEntry &winner, const ConflictEntry &loser, const DataItem &winnerItem) {
        if (loser.precedingCount == 0) return;
        const uint32_t count = p.instance->matrix.displacementCount;
        for (uint32_t i = 0; i < count && i < kConflictDisplacements; ++i) {
            // The loser is recorded as displaced only if its first preceding instance already was,
            // so the displacement carries on to the next instance.
            if (p.instance->matrix.displacements[i].displaced != loser.preceding[0]) continue;
            RecordDisplacement(p.instance, winner.cell, loser.cell, winnerItem.excludedStart, winnerItem.excludedEnd);
            // Leaving at once matters: recording may have shifted the array and changed its count.
            return;
        }
    };
    // The added entry is tested first, so it wins when both are held.
    if (p.ea.held) {
        held(p.ea, p.eb, p.ia);
        return kConflictAddedFirst;
    }
    if (p.eb.held) {
        held(p.eb, p.ea, p.ib);
        return kConflictListedFirst;
    }
    return 0;
}

// Rule 12: equal item-order positions and equal default ranks.
int ConflictSamePosition(const ConflictPair &p) {
    if (int r = ConflictFirstWhenLess(p.a.aliasMark != 0, p.b.aliasMark != 0)) return r;
    // Needs all four weights to be non-zero. An entry whose data weight equals its input weight
    // then goes before one where they differ: 3 and 3 beats 2 and 3.
    if (!p.frx && p.a.dataWeight && p.a.inputWeight && p.b.dataWeight && p.b.inputWeight) {
        const bool evenA = p.a.dataWeight == p.a.inputWeight;
        const bool evenB = p.b.dataWeight == p.b.inputWeight;
        if (evenA != evenB) return evenA ? kConflictAddedFirst : kConflictListedFirst;
    }
    const EngineCompareSettings &compare = p.instance->compare;
    if (int r = ConflictOverrideRule(p.ea, p.eb, compare.conflictOverrides, compare.conflictOverrideCount,
                                     p.instance->matrix.cells, kConflictOverrideKind))
        return r;
    // The direction follows the token order: reading forward the higher level goes first,
    // otherwise the lower one.
    if (int r = p.forward ? ConflictFirstWhenLess(p.b.level, p.a.level) : ConflictFirstWhenLess(p.a.level, p.b.level))
        return r;
    InputDuplicateEntry entry{};
    // Reading forward skips the look-up and counts as not found.
    const int found = p.forward ? 0 : ConflictFindDuplicate(p.instance, p.a, &entry);
    if (found < 0) return 0;
    // Only the sign matters to the order: instances 0 and 2 give -2, so the added entry goes
    // first. The order is reversed when the word is listed as a duplicate without the sameToken
    // mark.
    const int difference = int{p.a.instance} - int{p.b.instance};
    return (found == 0 || entry.sameToken) ? difference : -difference;
}

// Rule 13: the item order (or the default ranks) differ.
int ConflictByPosition(const ConflictPair &p, uint32_t xA, uint32_t xB) {
    EngineInstance *instance = p.instance;
    // The caller must pass two different numbers, since a tie would count the listed entry as the
    // earlier one. The smaller number is the earlier element.
    const bool aEarlier = xA < xB;
    const MatrixCell &early = aEarlier ? p.a : p.b;
    const MatrixCell &late = aEarlier ? p.b : p.a;
    const DataItem &earlyItem = aEarlier ? p.ia : p.ib;
    const DataItem &lateItem = aEarlier ? p.ib : p.ia;
    const uint64_t earlyCell = aEarlier ? p.ea.cell : p.eb.cell;
    const uint64_t lateCell = aEarlier ? p.eb.cell : p.ea.cell;
    const int earlyFirst = aEarlier ? kConflictAddedFirst : kConflictListedFirst;
    InputDuplicateEntry entry{};
    const int found = p.forward ? 0 : ConflictFindDuplicate(instance, p.a, &entry);
    if (found < 0) return 0;
    if (found == 1) {
        if (entry.sameToken) return earlyFirst;
        // The word occurs in another token as well: the later element
        // takes it here and the pair is kept for the swap repair.
        RecordDisplacement(instance, lateCell, earlyCell, lateItem.excludedStart, lateItem.excludedEnd);
        // When the swap list is full the pair is not kept, but the later element still wins.
        if (instance->matrix.duplicateSwapCount < kConflictSwaps) {
            auto &swap = instance->matrix.duplicateSwaps[instance->matrix.duplicateSwapCount++];
            swap.listed = p.eb.cell;
            swap.listing = p.ea.cell;
        }
        return -earlyFirst;
    }
    // Place look-up data is used only when both cells stand on the same token and the entry
    // carries a token table. Otherwise the flags stay 0 and the look-up rules below are skipped.
    const bool sameToken = p.a.token == p.b.token;
    const EngineToken *token = (sameToken && p.ea.tokens != nullptr && p.a.token < p.ea.tokenCount)
                                   ? &p.ea.tokens[p.a.token]
                                   : nullptr;
    const uint64_t flags = token != nullptr ? token->placeLookup.flags : 0;
    if (p.frx && p.a.objectCode == kConflictPlace && p.b.objectCode == kConflictPlace &&
        (flags & (kPlaceLookupN | kPlaceLookupE))) {
        // The dereference relies on the flags test above: flags can be non-zero only when the
        // token pointer is set.
        const bool inA = ConflictInPlaceGroups(*token, p.a);
        const bool inB = ConflictInPlaceGroups(*token, p.b);
        if (inA != inB) return inA ? kConflictAddedFirst : kConflictListedFirst;
    }
    if (flags & kPlaceLookupE) {
        const bool placeA = p.a.objectCode == kConflictPlace;
        const bool placeB = p.b.objectCode == kConflictPlace;
        // Here the place overrules the element order, and the overruled entry is recorded as
        // displaced. A place that is already the earlier one needs no special treatment and falls
        // through.
        if (!aEarlier && placeA && !placeB) {
            RecordDisplacement(instance, p.ea.cell, p.eb.cell, p.ia.excludedStart, p.ia.excludedEnd);
            return kConflictAddedFirst;
        }
        if (aEarlier && !placeA && placeB) {
            RecordDisplacement(instance, p.eb.cell, p.ea.cell, p.ib.excludedStart, p.ib.excludedEnd);
            return kConflictListedFirst;
        }
    }
    // Between two starred cells the earlier wins either way; these conditions only decide whether
    // the loser is also recorded as displaced. Reading in the other direction is enough by itself.
    if (early.starMark && late.starMark &&
        ((early.aliasMark && !late.aliasMark) || early.secondOrderValue < late.secondOrderValue || !p.forward))
        RecordDisplacement(instance, earlyCell, lateCell, earlyItem.excludedStart, earlyItem.excludedEnd);
    return earlyFirst;
}

}  // namespace

// A lower rank is stronger: instance 1 comes first, then instance 0, then instance 2. Numbers
// beyond the table get its size as rank, which keeps the index in range.
uint32_t FrenchStreetRank(uint32_t instanceNumber) {
    return instanceNumber < kFrenchStreetInstances ? kConflictFrenchRank[instanceNumber] : kFrenchStreetInstances;
}

// Instances beyond the table get the weight 1.
uint32_t FrenchStreetWeight(uint32_t instanceNumber) {
    return instanceNumber < kFrenchStreetInstances ? kConflictFrenchWeight[instanceNumber] : 1;
}

// Keeps at most one token's displacement for an element instance by dropping an older record of
// the same instance on another token. The start and end words are stored as given.
void RecordDisplacement(EngineInstance *instance, uint64_t winner, uint64_t displaced, int32_t start, int32_t end) {
    MatrixCell *cells = instance->matrix.cells;
    const MatrixCell &lost = cells[displaced];
    uint32_t &count = instance->matrix.displacementCount;
    // The count is a reference into the matrix, so clamping it here bounds the loops below and
    // corrects the stored value.
    if (count > kConflictDisplacements) count = kConflictDisplacements;
    for (uint32_t i = 0; i < count; ++i) {
        const MatrixCell &other = cells[instance->matrix.displacements[i].displaced];
        if (other.objectCode != lost.objectCode || other.level != lost.level || other.tag != lost.tag ||
            other.instance != lost.instance || other.token == lost.token)
            continue;
        // Closing the gap keeps the remaining records in the order they were made.
        for (uint32_t j = i + 1; j < count; ++j) instance->matrix.displacements[j - 1] = instance->matrix.displacements[j];
        --count;
        break;
    }
    // Checked after the removal, which may have freed a place. When the list is full nothing is
    // recorded and neither cell is marked.
    if (count >= kConflictDisplacements) return;
    auto &entry = instance->matrix.displacements[count++];
    entry.winner = winner;
    entry.displaced = displaced;
    entry.start = start;
    entry.end = end;
    cells[winner].displaced = 1;
    cells[displaced].displaced = 1;
}

// The first rule that fits decides, so the order of the table counts. A rule has a direction, its
// first element beating its second, and is therefore tried with the entries both ways round.
int ConflictOverrideRule(const ConflictEntry &added, const ConflictEntry &listed, const ConflictOverride *overrides,
                         uint32_t count, const MatrixCell *cells, uint32_t kind) {
    const MatrixCell &a = cells[added.cell];
    const MatrixCell &b = cells[listed.cell];
    for (uint32_t i = 0; i < count && overrides != nullptr; ++i) {
        const ConflictOverride &rule = overrides[i];
        if (rule.value != kind) continue;
        if (ConflictSameElement(a, rule.first) && ConflictSameElement(b, rule.second)) return kConflictAddedFirst;
        if (ConflictSameElement(b, rule.first) && ConflictSameElement(a, rule.second)) return kConflictListedFirst;
    }
    return 0;
}

// A negative result puts the added entry first, a positive one the listed entry, and 0 leaves them
// tied. The user pointer must be the engine instance whose matrix the entries index.
int CompareConflict(const void *added, const void *listed, void *user) {
    auto *instance = static_cast<EngineInstance *>(user);
    const auto &ea = *static_cast<const ConflictEntry *>(added);
    const auto &eb = *static_cast<const ConflictEntry *>(listed);
    const MatrixCell *cells = instance->matrix.cells;
    const MatrixCell &a = cells[ea.cell];
    const MatrixCell &b = cells[eb.cell];
    const ConflictPair p{instance,
                         ea,
                         eb,
                         a,
                         b,
                         instance->matrix.scoreItems[ea.dataItem],
                         instance->matrix.scoreItems[eb.dataItem],
                         instance->settings.country == kCountryFrx,
                         instance->settings.tokenScore != 0};

    // French street instances settle by their contest ranks.
    if (p.frx && a.objectCode == kConflictStreet && b.objectCode == kConflictStreet) {
        const uint32_t rA = FrenchStreetRank(a.instance);
        const uint32_t rB = FrenchStreetRank(b.instance);
        // The better rank alone is not enough against a perfect score. Instance 1 beats instance 0
        // when the latter is below 100, or when instance 1 passes its own threshold; otherwise the
        // general rules below decide.
        if (rB < rA && (b.score != 100 || CheckThresholdScore(instance, a.objectCode, a.level, a.tag, a.instance,
                                                              a.score, 0)))
            return kConflictAddedFirst;
        if (rA < rB && (a.score != 100 || CheckThresholdScore(instance, b.objectCode, b.level, b.tag, b.instance,
                                                              b.score, 0)))
            return kConflictListedFirst;
    }
    const int64_t spanA = ConflictExtendedSpan(ea, cells);
    const int64_t spanB = ConflictExtendedSpan(eb, cells);
    // The entry without the dollar mark goes first, before any score is looked at.
    if (int r = ConflictFirstWhenLess(a.dollarMark != 0, b.dollarMark != 0)) return r;
    if (a.score == b.score) {
        if (a.matchKind == 1 && b.matchKind == 3) return kConflictAddedFirst;
        if (a.matchKind == 3 && b.matchKind == 1) return kConflictListedFirst;
    }
    // Score value: a perfect starred cell over several words is judged by
    // its score alone; otherwise score times extended span.
    int64_t vA = 0;
    int64_t vB = 0;
    // Applies when exactly one cell is starred. A starred 100 over two words against a 90 over
    // three is judged 100 to 90 and wins, whereas the products 200 and 270 would have reversed it.
    if (!(a.starMark && b.starMark) && ((a.starMark && a.score == 100 && spanA > 1) ||
                                        (b.starMark && b.score == 100 && spanB > 1))) {
        vA = a.score;
        vB = b.score;
    }
    // Equal values here mean either that the star rule did not apply or that its scores tied. A
    // French street against a place of level 2 and tag 0 is then judged by score alone.
    if (vA == vB && p.frx) {
        const bool streetPlace = a.objectCode == kConflictStreet && b.objectCode == kConflictPlace &&
                                 b.level == 2 && b.tag == 0;
        const bool placeStreet = b.objectCode == kConflictStreet && a.objectCode == kConflictPlace &&
                                 a.level == 2 && a.tag == 0;
        if (streetPlace || placeStreet) {
            vA = a.score;
            vB = b.score;
        }
    }
    if (vA == vB) {
        // Longer matches can outweigh better ones: 80 over two words gives 160 and beats 100 over
        // a single word.
        vA = a.score * spanA;
        vB = b.score * spanB;
    }
    if (int r = ConflictFirstWhenLess(vB, vA)) return r;
    // Reached on equal values, for example 50 over two words and 100 over one, where the higher
    // score goes first.
    if (int r = ConflictFirstWhenLess(b.score, a.score)) return r;
    if (int r = ConflictHeld(p)) return r;
    // An entry that keeps its scoring yields to the other; if both do, the listed entry goes
    // first.
    if (ea.keepScoring) return kConflictListedFirst;
    if (eb.keepScoring) return kConflictAddedFirst;
    // Score and product are equal by now, so the spans can still differ only when both scores are
    // 0.
    if (int r = ConflictFirstWhenLess(spanB, spanA)) return r;
    const bool followsA = ConflictFollowsOn(instance, ea, cells);
    const bool followsB = ConflictFollowsOn(instance, eb, cells);
    if (followsA != followsB) return followsA ? kConflictAddedFirst : kConflictListedFirst;
    // The place can only gain from this rule; if it does not beat the street's average, the pair
    // goes on to the element order.
    if (p.frx && ((a.objectCode == kConflictStreet && b.objectCode == kConflictPlace) ||
                  (b.objectCode == kConflictStreet && a.objectCode == kConflictPlace))) {
        const bool aStreet = a.objectCode == kConflictStreet;
        if (ConflictPlaceBeatsStreet(instance, aStreet ? a : b, aStreet ? b : a, ea.tokenCount))
            return aStreet ? kConflictListedFirst : kConflictAddedFirst;
    }
    uint32_t pA = 0;
    uint32_t pB = 0;
    // If either element has no position, both are zeroed, so that a found position is not compared
    // with a missing one and the default ranks decide.
    if (!FindOrderPosition(instance, a.objectCode, a.level, a.tag, a.instance, &pA) ||
        !FindOrderPosition(instance, b.objectCode, b.level, b.tag, b.instance, &pB)) {
        pA = 0;
        pB = 0;
    }
    const uint32_t oA = ConflictDefaultRank(instance, a.objectCode);
    const uint32_t oB = ConflictDefaultRank(instance, b.objectCode);
    if (pA == pB && oA == oB) return ConflictSamePosition(p);
    // The default ranks step in only when the positions tie, so the callee gets two different
    // numbers either way.
    return pA == pB ? ConflictByPosition(p, oA, oB) : ConflictByPosition(p, pA, pB);
}

}  // namespace kt::engine
