// The final order of a candidate's scored cells: a fixed sequence of
// exchange sorts over the matrix order, each with its own tie-break rules,
// so that the mapping takes the most convincing of equally good cells
// first.
#include <utility>

#include "kt_engine_log.h"
#include "kt_verify_client.h"
#include "verify/engine/matrix/engine_conflict.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_country_hooks.h"

namespace kt::engine {
namespace {

constexpr uint32_t kSortPremise = 0;
constexpr uint32_t kSortStreet = 3;
constexpr uint32_t kSortPlace = 6;
constexpr uint32_t kSortTraceScoring = 0x2;

struct SortContext {
    EngineInstance *instance;
    uint64_t *order;
    const MatrixCell *cells;
    const EngineToken *tokens;
    uint64_t tokenCount;
    bool frx;

    const MatrixCell &At(uint64_t position) const { return cells[order[position]]; }
    // The token's second line mark as received (0 when out of range).
    uint32_t TokenNumber(const MatrixCell &cell) const {
        return tokens != nullptr && cell.token < tokenCount ? tokens[cell.token].secondLineMark : 0;
    }
    uint32_t ConfiguredRank(const MatrixCell &cell) const {
        return cell.objectCode < kPositionOrderEntries ? instance->compare.configuredPosOrder[cell.objectCode]
                                                       : kPositionUnordered;
    }
};

bool SortSameElement(const MatrixCell &a, const MatrixCell &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}

bool SortIsElement(const MatrixCell &cell, const OLT &element) {
    return cell.objectCode == element.wObjectCode && cell.level == element.wLevel && cell.tag == element.wTag;
}

// Exchange sort: for m from count - 1 down, compare positions i and i + 1
// for every i below m and exchange them when before(i, m) says the second
// goes first.
template <typename Before>
void SortExchange(uint64_t *order, uint64_t count, Before before) {
    for (uint64_t m = count; m-- > 1;)
        for (uint64_t i = 0; i < m; ++i)
            if (before(i, m)) std::swap(order[i], order[i + 1]);
}

// Rules c to g of the main order: 1 b first, 0 a first, -1 undecided.
int SortTieBreak(const SortContext &s, const MatrixCell &a, const MatrixCell &b) {
    if (a.coverage != b.coverage) return b.coverage < a.coverage;
    if (s.ConfiguredRank(a) != s.ConfiguredRank(b)) return s.ConfiguredRank(b) < s.ConfiguredRank(a);
    if (s.TokenNumber(a) != s.TokenNumber(b)) return s.TokenNumber(b) < s.TokenNumber(a);
    if (a.aliasMark != b.aliasMark) return b.aliasMark < a.aliasMark;
    if (a.token != b.token) {
        if (ReverseTokenOrder(s.instance, a, b)) return b.token < a.token;
        return b.token > a.token;
    }
    return -1;
}

// Main order: 1 when b goes before a.
bool SortMainBefore(const SortContext &s, const MatrixCell &a, const MatrixCell &b) {
    if (s.frx && a.score == b.score && s.TokenNumber(a) == s.TokenNumber(b) && SortSameElement(a, b) &&
        a.instance == b.instance) {
        if (a.objectCode == kSortPlace && a.level == 1 && a.tag == 0 && a.secondKindAlias != b.secondKindAlias)
            return b.secondKindAlias == 0;
        if (a.objectCode == kSortPremise && s.tokens != nullptr && a.token < s.tokenCount && b.token < s.tokenCount) {
            const uint32_t nA = IsNToken(s.tokens[a.token]);
            const uint32_t nB = IsNToken(s.tokens[b.token]);
            if (nA != nB) return nB == 0;
        }
    }
    if (a.score != b.score) return b.score > a.score;
    return SortTieBreak(s, a, b) == 1;
}

// Whether the main order is a plain lexicographic one (score, then rules
// c to g with the token order never reversed): outside FRX and without
// reversed token pairs it ranks any two cells the same way whatever other
// cells there are, so that the exchange sort's result is the stable sort's.
bool SortMainIsStrict(const SortContext &s) {
    const EngineCompareSettings &compare = s.instance->compare;
    return !s.frx && (compare.sortReverseCount == 0 || compare.sortReverse == nullptr);
}

// The main order by insertion: with a strict order the exchange sort gives
// the one stable sorted order, which this reaches in as many comparisons as
// the order has inversions (mostly few) instead of the square of the count.
void SortMainInsertion(const SortContext &s, uint64_t count) {
    uint64_t *order = s.order;
    for (uint64_t k = 1; k < count; ++k) {
        const uint64_t moving = order[k];
        uint64_t at = k;
        while (at > 0 && SortMainBefore(s, s.cells[order[at - 1]], s.cells[moving])) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = moving;
    }
}

// The cells at positions i and i + 1 are both scored and the second's
// configured rank is lower: the first condition of SortPositionBefore.
bool SortRankInverted(const SortContext &s, uint64_t i) {
    const MatrixCell &a = s.At(i);
    const MatrixCell &b = s.At(i + 1);
    return s.ConfiguredRank(b) < s.ConfiguredRank(a) && a.score > 0 && b.score > 0;
}

// Configured position order: b before a on a lower rank, unless (outside
// FRX) a cell up to position m - 1 already covers b's token as well.
bool SortPositionBefore(const SortContext &s, uint64_t i, uint64_t m) {
    if (!SortRankInverted(s, i)) return false;
    const MatrixCell &b = s.At(i + 1);
    if (s.frx) return true;
    for (uint64_t j = 0; j < m; ++j) {
        const MatrixCell &c = s.At(j);
        if (c.token == b.token && c.score >= b.score) return false;
    }
    return true;
}

// The exchange sort by configured position order. Outside FRX a pass up
// to m exchanges at most its last pair: for any earlier pair the cell at
// i + 1 lies before m and covers its own token, so SortPositionBefore says
// no. Otherwise a pass that exchanged nothing leaves the order as it was,
// and when no neighbours it compared had their ranks inverted, none of the
// later passes (over fewer of the same neighbours) can exchange anything
// either: the sort ends there.
void SortPositionExchange(const SortContext &s, uint64_t count) {
    if (!s.frx) {
        for (uint64_t m = count; m-- > 1;) {
            if (SortPositionBefore(s, m - 1, m)) std::swap(s.order[m - 1], s.order[m]);
        }
        return;
    }
    for (uint64_t m = count; m-- > 1;) {
        bool inverted = false;
        bool exchanged = false;
        for (uint64_t i = 0; i < m; ++i) {
            if (!SortRankInverted(s, i)) continue;
            inverted = true;
            if (SortPositionBefore(s, i, m)) {
                std::swap(s.order[i], s.order[i + 1]);
                exchanged = true;
            }
        }
        if (!inverted && !exchanged) return;
    }
}

bool SortStreetMinimum(const SortContext &s, const MatrixCell &cell) {
    return CheckThresholdScore(s.instance, kSortStreet, 0, 0, cell.instance, cell.score, 1) != 0;
}

uint64_t SortStreetValue(const MatrixCell &cell) { return uint64_t{cell.score} * FrenchStreetWeight(cell.instance); }

// French streets: the street cells are sorted among themselves, the best
// run of rising instances is kept and the street cells outside it leave
// the order.
void SortFrenchStreets(SortContext &s, uint64_t *count) {
    uint64_t *order = s.order;
    uint64_t positions[256];
    uint64_t streets = 0;
    auto collect = [&] {
        streets = 0;
        for (uint64_t p = 0; p < *count && streets < 256; ++p)
            if (s.At(p).objectCode == kSortStreet) positions[streets++] = p;
    };
    // Exchange sort of the street cells over their own positions.
    auto sortStreets = [&](auto before) {
        for (uint64_t m = streets; m-- > 1;)
            for (uint64_t i = 0; i < m; ++i) {
                uint64_t &x = order[positions[i]];
                uint64_t &y = order[positions[i + 1]];
                if (before(s.cells[x], s.cells[y])) std::swap(x, y);
            }
    };
    collect();
    sortStreets([&](const MatrixCell &a, const MatrixCell &b) {
        if (!SortStreetMinimum(s, b)) return false;
        if (!SortStreetMinimum(s, a)) return true;
        if (b.token != a.token) return b.token < a.token;
        return b.firstChar < a.firstChar;
    });
    // Runs of rising instances among the street cells that reach their
    // minimum; the first run of the highest value stays.
    bool found = false;
    uint64_t bestFirst = 0, bestLast = 0, bestValue = 0;
    bool inRun = false;
    uint64_t runFirst = 0, runLast = 0, runValue = 0;
    uint32_t lastInstance = 0;
    auto closeRun = [&] {
        if (inRun && (!found || runValue > bestValue)) {
            found = true;
            bestFirst = runFirst;
            bestLast = runLast;
            bestValue = runValue;
        }
        inRun = false;
    };
    for (uint64_t k = 0; k < streets; ++k) {
        const MatrixCell &cell = s.At(positions[k]);
        if (!SortStreetMinimum(s, cell)) continue;
        if (inRun && cell.instance <= lastInstance) closeRun();
        if (!inRun) {
            inRun = true;
            runFirst = positions[k];
            runValue = 0;
        }
        runLast = positions[k];
        runValue += SortStreetValue(cell);
        lastInstance = cell.instance;
    }
    closeRun();
    if (found) {
        uint64_t kept = 0;
        for (uint64_t p = 0; p < *count; ++p) {
            const bool street = s.At(p).objectCode == kSortStreet;
            if (street && (p < bestFirst || p > bestLast)) continue;
            order[kept++] = order[p];
        }
        *count = kept;
        collect();
    }
    sortStreets([&](const MatrixCell &a, const MatrixCell &b) {
        const uint64_t va = SortStreetValue(a);
        const uint64_t vb = SortStreetValue(b);
        if (va != vb) return vb > va;
        return SortTieBreak(s, a, b) == 1;
    });
}

// Same element on two tokens: a cell moves up to the topmost cell of its
// element instance and score on another token when the element's other
// instance already sits on the cell's own token.
void SortSameElementTwoTokens(SortContext &s, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        const MatrixCell &a = s.At(i);
        if (a.score == 0) continue;
        bool topFound = false;
        uint64_t top = 0;
        bool otherOnOwnToken = false;
        for (uint64_t j = count; j-- > 0;) {
            const MatrixCell &c = s.At(j);
            if (!SortSameElement(a, c)) continue;
            if (c.instance == a.instance && c.score == a.score && c.token != a.token) {
                topFound = true;
                top = j;
            } else if (c.instance != a.instance) {
                otherOnOwnToken = c.token == a.token;
            }
        }
        if (otherOnOwnToken && topFound) std::swap(s.order[i], s.order[top]);
    }
}

}  // namespace

uint32_t ReverseTokenOrder(const EngineInstance *instance, const MatrixCell &a, const MatrixCell &b) {
    const EngineCompareSettings &compare = instance->compare;
    for (uint32_t i = 0; i < compare.sortReverseCount && compare.sortReverse != nullptr; ++i) {
        const SortReversePair &pair = compare.sortReverse[i];
        if ((SortIsElement(a, pair.first) && SortIsElement(b, pair.second)) ||
            (SortIsElement(a, pair.second) && SortIsElement(b, pair.first)))
            return 1;
    }
    return 0;
}

void RestrictPositionPass(EngineInstance *instance, uint64_t count) {
    const EngineCompareSettings &compare = instance->compare;
    uint64_t *order = instance->matrix.order;
    const MatrixCell *cells = instance->matrix.cells;
    constexpr uint64_t kNone = UINT64_MAX;
    for (uint32_t r = 0; r < compare.restrictPosCount && compare.restrictPos != nullptr; ++r) {
        const RestrictPosRule &rule = compare.restrictPos[r];
        uint32_t runScore = 100;
        uint64_t p1 = kNone, p2 = kNone;
        for (uint64_t pos = 0; pos < count; ++pos) {
            const MatrixCell &cell = cells[order[pos]];
            if (cell.score == runScore) {
                if (p1 == kNone && SortIsElement(cell, rule.first)) p1 = pos;
                if (p2 == kNone && SortIsElement(cell, rule.second)) p2 = pos;
                continue;
            }
            // The run ends; the cell that ended it opens the next run unexamined.
            if (p1 != kNone && p2 != kNone && p1 < p2) {
                const MatrixCell &c1 = cells[order[p1]];
                const MatrixCell &c2 = cells[order[p2]];
                bool allowed;
                if (rule.left)
                    allowed = c2.token >= c1.token &&
                              (c2.token != c1.token || c2.firstWord >= c1.lastWord || rule.sameTokenExempt);
                else
                    allowed = c1.token >= c2.token &&
                              (c1.token != c2.token || c1.firstWord >= c2.lastWord || rule.sameTokenExempt);
                if (!allowed) {
                    const uint64_t moved = order[p2];
                    for (uint64_t k = p2; k > p1; --k) order[k] = order[k - 1];
                    order[p1] = moved;
                }
            }
            runScore = cell.score;
            p1 = p2 = kNone;
        }
    }
}

void PremiseSidePass(EngineInstance *instance, uint64_t count) {
    const uint32_t association = instance->settings.numberAssociation;
    if (association != 1 && association != 2) return;
    uint64_t *order = instance->matrix.order;
    const MatrixCell *cells = instance->matrix.cells;
    const MatrixCell *low = nullptr;
    const MatrixCell *high = nullptr;
    bool haveLow = false, haveHigh = false;
    uint64_t lowToken = 0, highToken = 0;
    for (uint64_t pos = 0; pos < count; ++pos) {
        const MatrixCell &c = cells[order[pos]];
        if (c.objectCode != kSortStreet ||
            !CheckThresholdScore(instance, c.objectCode, c.level, c.tag, c.instance, c.score, 1))
            continue;
        if (!haveLow || c.token < lowToken) {
            haveLow = true;
            lowToken = c.token;
            if (low == nullptr || low->firstWord > c.lastWord) low = &c;
        }
        if (!haveHigh || c.token > highToken) {
            haveHigh = true;
            highToken = c.token;
            if (high == nullptr || c.firstWord > high->lastWord) high = &c;
        }
    }
    if (low == nullptr || high == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        const MatrixCell a = cells[order[i]];
        if (a.objectCode != kSortPremise) continue;
        const bool beside =
            (a.token >= highToken && (a.token != highToken || high->firstWord <= a.lastWord)) ||
            (a.token <= lowToken && (a.token != lowToken || a.firstWord <= low->lastWord));
        if (!beside) continue;
        for (uint64_t j = i + 1; j < count; ++j) {
            const MatrixCell &b = cells[order[j]];
            if (!SortSameElement(a, b) || b.instance != a.instance || b.score != a.score) continue;
            if (a.aliasMark && !b.aliasMark) continue;
            bool belongs;
            if (association == 2)
                belongs = (b.token < a.token && b.token < lowToken && a.token > highToken) ||
                          (b.token == lowToken && b.lastWord == low->firstWord - 1);
            else
                belongs = (a.token < b.token && b.token > highToken && a.token < lowToken) ||
                          (b.token == highToken && b.firstWord == high->lastWord + 1);
            if (belongs) std::swap(order[i], order[j]);
        }
    }
}

void SortMatchMatrix(EngineInstance *instance, uint64_t *count, const EngineToken *tokens, uint64_t tokenCount) {
    if (count == nullptr || instance->matrix.order == nullptr || instance->matrix.cells == nullptr) return;
    SortContext s{instance, instance->matrix.order, instance->matrix.cells, tokens, tokenCount,
                  instance->settings.country == kCountryFrx};
    if (SortMainIsStrict(s))
        SortMainInsertion(s, *count);
    else
        SortExchange(s.order, *count, [&](uint64_t i, uint64_t) { return SortMainBefore(s, s.At(i), s.At(i + 1)); });
    SortPositionExchange(s, *count);
    if (s.frx)
        SortFrenchStreets(s, count);
    else
        SortSameElementTwoTokens(s, *count);
    RestrictPositionPass(instance, *count);
    PremiseSidePass(instance, *count);
    if ((gdwTracing & kSortTraceScoring) && instance->log != nullptr) WriteLogging(instance->log, "\n\n");
}

}  // namespace kt::engine
