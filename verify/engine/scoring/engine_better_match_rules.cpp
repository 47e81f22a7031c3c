// The country rules of the best-match comparison, as one ordered table: each
// row names its countries, the flag it may set, a condition and its trace.
#include <cstring>

#include "kt_engine_log.h"
#include "kt_string.h"
#include "kt_verify_client.h"
#include "verify/engine/scoring/engine_better_match_rules.h"
#include "verify/engine/engine_countries.h"
#include "verify/engine/engine_lld_lookup.h"

namespace kt::engine {
namespace {

// Applies country-specific exceptions to the rule that the higher score wins.
// ApplyBetterMatchCountryRules walks one constant table in order, skips rows for other countries
// or with unmet needs, and lets each remaining row's condition set bestWins or candidateWins in
// the shared arguments. The conditions are small predicates over the candidate, the best match and
// the interim category scores; many are written once for a winner x and a loser y and wrapped for
// both directions. Flags are only raised here, and the caller weighs them against the scores
// afterwards.
constexpr uint32_t kBmrTraceScoring = 0x2;
// Tested against the same flagWord as kBetterUnknownPremiseFlag in the comparison code, so the two
// values must stay equal.
constexpr uint32_t kBmrUnknownPremiseFlag = 0x10000;
constexpr uint64_t kBmrStreetPlaceMask = 0x48;  // ObjectCodes 3 and 6
constexpr size_t kBmrTextSize = 256;

// One bit per country, so a row can name several. It works only for country numbers below 32,
// which ApplyBetterMatchCountryRules checks before it shifts.
constexpr uint32_t BmrBit(EngineCountry country) { return 1u << country; }
constexpr uint32_t kBmrNld = BmrBit(kCountryNld);
constexpr uint32_t kBmrFrench = BmrBit(kCountryFrp) | BmrBit(kCountryFrx);  // FRX only uncertified
constexpr uint32_t kBmrGbr = BmrBit(kCountryGbr);
constexpr uint32_t kBmrSgf = BmrBit(kCountrySgf);
constexpr uint32_t kBmrDeu = BmrBit(kCountryDeu);
constexpr uint32_t kBmrUsa = BmrBit(kCountryUsa);

// Which flag a row may raise. For kEither the row's condition only says that a choice is due, and
// BmrUsaChoose picks the side.
enum class BmrFlag { kBestWins, kCandidateWins, kEither };

// Extra conditions of a row.
enum BmrNeeds : uint32_t {
    kBmrNeedsNothing = 0,
    kBmrNeedsNames = 0x1,             // names in the input
    kBmrNeedsUnknownPremise = 0x2,    // flag word 0x10000
    kBmrTraceWhenBestWins = 0x4,      // the trace is written whenever best-wins is 1 after the row
};

using BmrArgs = BetterMatchRuleArgs;

// Reads one category's share of the total, so that the rules can compare addresses part by part.
// The short wrappers below keep the conditions on few lines.
uint32_t BmrScore(const MatchRecord &record, MatchCategory category) {
    return record.categories.blocks[category].score;
}
uint32_t BmrSt(const MatchRecord &r) { return BmrScore(r, kCategoryStreet); }
uint32_t BmrPr(const MatchRecord &r) { return BmrScore(r, kCategoryPremise); }
uint32_t BmrPc(const MatchRecord &r) { return BmrScore(r, kCategoryPostcode); }
uint32_t BmrPl(const MatchRecord &r) { return BmrScore(r, kCategoryPlace); }
uint32_t BmrPo(const MatchRecord &r) { return BmrScore(r, kCategoryPoBox); }
uint32_t BmrOrg(const MatchRecord &r) { return BmrScore(r, kCategoryOrganisation); }
uint32_t BmrISt(const BmrArgs &a) { return a.interim->blocks[kCategoryStreet].score; }
uint32_t BmrIPc(const BmrArgs &a) { return a.interim->blocks[kCategoryPostcode].score; }
uint32_t BmrIPl(const BmrArgs &a) { return a.interim->blocks[kCategoryPlace].score; }
uint32_t BmrIPo(const BmrArgs &a) { return a.interim->blocks[kCategoryPoBox].score; }

// x's input and data coverage each at least y's.
bool BmrCovAtLeast(const MatchRecord &x, const MatchRecord &y) {
    return x.inputCoverage >= y.inputCoverage && x.dataCoverage >= y.dataCoverage;
}
// y below x in data coverage, input coverage and exact mappings.
bool BmrAllBelow(const MatchRecord &y, const MatchRecord &x) {
    // Strict in all three counters, so one tie is enough to make it fail.
    return y.dataCoverage < x.dataCoverage && y.inputCoverage < x.inputCoverage && y.exactMappings < x.exactMappings;
}

// S1(X, Y): X scores lower but matches more cleanly and covers more.
bool BmrS1(const MatchRecord &x, const MatchRecord &y) {
    // With scores 480 against 500, coverages 6 and 7 against 5 and 6, and one mismatch against
    // two, x qualifies. Equal input or data coverage fails it, however clean the match. Because x
    // must score lower, the rule cannot hold in both directions.
    return x.score < y.score &&
           (x.mismatch < y.mismatch || y.confidence < x.confidence || y.exactMappings < x.exactMappings) &&
           y.inputCoverage < x.inputCoverage && y.dataCoverage < x.dataCoverage;
}
// BmrT1: the interim street and postcode combination beats the candidate's.
bool BmrT1(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    // An interim street of 90 with postcode 100 beats a candidate with 80 and 100: the street must
    // be strictly better, the postcode only as good. The PO box scores must agree, so that like is
    // compared with like.
    return a.best->score < c.score && BmrSt(c) < BmrISt(a) && BmrIPc(a) >= BmrPc(c) && BmrPo(c) == BmrIPo(a);
}
// BmrD2: the stored premise and postcode combination beats the candidate's.
bool BmrD2(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    const MatchRecord &b = *a.best;
    // The candidate's postcode counts as weak when it is below the interim one, below the stored
    // one, or zero. The zero case lets a better stored premise win even when the stored record has
    // no postcode score either.
    return b.score < c.score && BmrPr(c) < BmrPr(b) && (BmrPc(c) < BmrIPc(a) || BmrPc(c) < BmrPc(b) || BmrPc(c) == 0) && BmrPo(c) == BmrPo(b);
}
// BmrD3: the candidate's item matches beat the stored record's.
bool BmrD3(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    const MatchRecord &b = *a.best;
    // Either a better street or a better premise will do, as long as the postcode is no worse. The
    // premise path also asks for a nonzero postcode, so two records without one cannot be decided
    // on the premise alone.
    return c.score < b.score &&
           ((BmrSt(b) < BmrSt(c) && BmrPc(c) >= BmrPc(b)) || (BmrPr(b) < BmrPr(c) && BmrPc(c) >= BmrPc(b) && BmrPc(c) != 0)) && BmrPo(c) == BmrPo(b);
}

// ---- NLD and the French rules (winner x over loser y) ----------------------

bool BmrNldRule(const MatchRecord &x, const MatchRecord &y) {
    // The postcode must be strictly better here. A better street with equal postcodes is not
    // enough, unlike in BmrFrenchRule.
    return BmrS1(x, y) && BmrSt(x) >= BmrSt(y) && BmrPc(y) < BmrPc(x) && BmrPo(x) == BmrPo(y);
}
// The best match plays the winner here and the candidate in the next wrapper. At most one of the
// pair can hold, since the winner must have the lower score.
bool BmrNldBest(const BmrArgs &a) { return BmrNldRule(*a.best, *a.candidate); }
bool BmrNldCandidate(const BmrArgs &a) { return BmrNldRule(*a.candidate, *a.best); }

bool BmrFrenchRule(const MatchRecord &x, const MatchRecord &y) {
    // Accepts a gain in either part while the other is no worse. Streets of 90 against 80 with
    // postcodes of 100 on both sides pass here but fail the NLD rule.
    return BmrS1(x, y) && ((BmrSt(x) >= BmrSt(y) && BmrPc(y) < BmrPc(x)) || (BmrSt(y) < BmrSt(x) && BmrPc(x) >= BmrPc(y))) && BmrPo(x) == BmrPo(y);
}
bool BmrFrenchBest(const BmrArgs &a) { return BmrFrenchRule(*a.best, *a.candidate); }
bool BmrFrenchCandidate(const BmrArgs &a) { return BmrFrenchRule(*a.candidate, *a.best); }

// ---- GBR (winner x over the higher-scoring y) ------------------------------

bool BmrGbrPremisePostcode(const MatchRecord &x, const MatchRecord &y) {
    // Only for two records without any street score, where premise and postcode are what remains
    // to compare. One of the two coverages may be lower, but not both, and mismatches may not be
    // higher.
    return x.score < y.score && BmrSt(x) == 0 && BmrSt(y) == 0 && BmrPc(x) == BmrPc(y) && BmrPc(x) != 0 && BmrPr(y) < BmrPr(x) &&
           (y.dataCoverage <= x.dataCoverage || y.inputCoverage <= x.inputCoverage) && x.mismatch <= y.mismatch;
}
bool BmrGbrPremise(const MatchRecord &x, const MatchRecord &y) {
    // Street, postcode and place must be equal and present on both sides, which leaves the premise
    // as the real difference. Since two zeros are also equal, the nonzero tests are needed to keep
    // out records that lack the part.
    return x.score < y.score && BmrSt(x) == BmrSt(y) && BmrSt(x) != 0 && BmrPc(x) == BmrPc(y) && BmrPc(x) != 0 && BmrPl(x) == BmrPl(y) &&
           BmrPl(x) != 0 && BmrPr(y) < BmrPr(x) && BmrAllBelow(y, x);
}
bool BmrGbrOrganisation(const MatchRecord &x, const MatchRecord &y) {
    // The organisation must be strictly better and no other part worse. Zero scores are allowed in
    // those parts, unlike in BmrGbrPremise.
    return x.score < y.score && BmrSt(y) <= BmrSt(x) && BmrPc(y) <= BmrPc(x) && BmrPl(y) <= BmrPl(x) && BmrPr(y) <= BmrPr(x) &&
           BmrPo(y) <= BmrPo(x) && BmrOrg(y) < BmrOrg(x) && BmrAllBelow(y, x);
}
bool BmrGbrNames(const MatchRecord &x, const MatchRecord &y) {
    if (!(x.score < y.score && y.nameScore < x.nameScore)) return false;
    const bool cov = BmrCovAtLeast(x, y);
    // More exact mappings are enough by themselves, even with more mismatches. Equal mappings need
    // either fewer mismatches or coverage at least as good. With fewer mappings, x needs that
    // coverage and no more mismatches than y.
    return (x.mismatch < y.mismatch && (x.exactMappings >= y.exactMappings || cov)) ||
           (x.mismatch == y.mismatch && cov) || x.exactMappings > y.exactMappings ||
           (x.exactMappings == y.exactMappings && cov);
}
bool BmrGbrPremisePostcodeBest(const BmrArgs &a) { return BmrGbrPremisePostcode(*a.best, *a.candidate); }
bool BmrGbrPremisePostcodeCandidate(const BmrArgs &a) { return BmrGbrPremisePostcode(*a.candidate, *a.best); }
bool BmrGbrPremiseBest(const BmrArgs &a) { return BmrGbrPremise(*a.best, *a.candidate); }
bool BmrGbrPremiseCandidate(const BmrArgs &a) { return BmrGbrPremise(*a.candidate, *a.best); }
bool BmrGbrOrganisationBest(const BmrArgs &a) { return BmrGbrOrganisation(*a.best, *a.candidate); }
bool BmrGbrOrganisationCandidate(const BmrArgs &a) { return BmrGbrOrganisation(*a.candidate, *a.best); }
bool BmrGbrInterim(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    // Stricter than BmrT1: the interim postcode must be above the candidate's and not just equal
    // to it, and the interim place must be no worse.
    return a.best->score < c.score && BmrSt(c) < BmrISt(a) && BmrPc(c) < BmrIPc(a) && BmrPl(c) <= BmrIPl(a) && BmrPo(c) == BmrIPo(a);
}
bool BmrGbrNamesBest(const BmrArgs &a) { return BmrGbrNames(*a.best, *a.candidate); }
bool BmrGbrNamesCandidate(const BmrArgs &a) { return BmrGbrNames(*a.candidate, *a.best); }

// ---- SGF and DEU -----------------------------------------------------------

bool BmrSgfStreetPostcode(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    const MatchRecord &b = *a.best;
    // The candidate's street must be below the stored or the interim one, and its postcode not
    // above both. In addition it must have no postcode score with a premise of at most 100, or a
    // postcode below the interim one. With no postcode and an interim postcode of 0, a premise of
    // 100 passes and one of 101 does not.
    return b.score < c.score && (BmrSt(c) < BmrSt(b) || BmrSt(c) < BmrISt(a)) && (BmrPc(b) >= BmrPc(c) || BmrIPc(a) >= BmrPc(c)) &&
           ((BmrPr(c) <= 100 && BmrPc(c) == 0) || BmrPc(c) < BmrIPc(a)) && BmrPo(c) == BmrPo(b);
}
bool BmrDeuStreetPostcode(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    const MatchRecord &b = *a.best;
    // Only a candidate postcode above both the stored and the interim one blocks this rule. A
    // candidate at 80 against a stored 70 and an interim 90 is still turned down if its street is
    // weaker and the PO box scores agree.
    return b.score < c.score && (BmrSt(c) < BmrSt(b) || BmrSt(c) < BmrISt(a)) && !(BmrPc(c) > BmrPc(b) && BmrPc(c) > BmrIPc(a)) &&
           BmrPo(c) == BmrPo(b);
}
// Equal scores and street scores, x's premise exact by the German rule, y without a premise score.
bool BmrDeuIncompletePremise(const MatchRecord &x, const MatchRecord &y) {
    // Applies to ties only, and its rows are used only when the unknown premise flag is set. A
    // premise of 100 without the DEUPremiseExact mark does not qualify.
    return x.score == y.score && BmrSt(x) == BmrSt(y) && BmrPr(x) == 100 && x.DEUPremiseExact != 0 && BmrPr(y) == 0;
}
bool BmrDeuRuleOnly(const MatchRecord &x, const MatchRecord &y) {
    // The wider form, with no look at street or premise scores: on equal totals the
    // DEUPremiseExact mark alone decides. It needs no flag, and two marked records leave it
    // undecided.
    return x.score == y.score && x.DEUPremiseExact != 0 && y.DEUPremiseExact == 0;
}
bool BmrDeuIncompleteBest(const BmrArgs &a) { return BmrDeuIncompletePremise(*a.best, *a.candidate); }
bool BmrDeuIncompleteCandidate(const BmrArgs &a) { return BmrDeuIncompletePremise(*a.candidate, *a.best); }
bool BmrDeuRuleBest(const BmrArgs &a) { return BmrDeuRuleOnly(*a.best, *a.candidate); }
bool BmrDeuRuleCandidate(const BmrArgs &a) { return BmrDeuRuleOnly(*a.candidate, *a.best); }

// ---- USA -------------------------------------------------------------------

// The first tag text of the element in the LLD, or false when it has none.
bool BmrElementText(const LLD *lld, uint32_t objectCode, char (&buffer)[kBmrTextSize]) {
    const char *text = nullptr;
    // The text pointer serves only to tell whether a value was found. The callers read the buffer,
    // which is why it must be passed in even though the pointer is not returned.
    GetTagText(lld, objectCode, 0, 0, &text, buffer, sizeof buffer, 1);
    return text != nullptr;
}
bool BmrSameText(const LLD *a, const LLD *b, uint32_t objectCode) {
    char first[kBmrTextSize];
    char second[kBmrTextSize];
    // The order keeps an unfilled buffer out of the comparison. An element missing from either LLD
    // counts as different, also when both lack it.
    return BmrElementText(a, objectCode, first) && BmrElementText(b, objectCode, second) &&
           _StrICmp(first, second) == 0;
}

// Two records of the same address that differ only in the kind of range
// data or in the high-rise default flag.
bool BmrUsaSameAddress(const BmrArgs &a) {
    const MatchRecord &c = *a.candidate;
    const MatchRecord &b = *a.best;
    // Compares parts and not totals. Place, street, PO box and premise scores must agree, and the
    // candidate may not be ahead in postcode, mappings or coverage, so the range or high-rise
    // difference is what is left to choose by.
    if (!(BmrPl(c) == BmrPl(b) && BmrSt(c) == BmrSt(b) && BmrPo(c) == BmrPo(b) && BmrPr(c) == BmrPr(b) && BmrPc(c) <= BmrPc(b) &&
          c.exactMappings <= b.exactMappings && c.inputCoverage <= b.inputCoverage &&
          c.dataCoverage <= b.dataCoverage &&
          (c.USARangeHoldsPremise != b.USARangeHoldsPremise ||
           (c.USASubPremiseExpected != 0 && b.USASubPremiseExpected == 0))))
        return false;
    // A caller may have no LLD for either record. Without both, the addresses cannot be shown to
    // be the same, so the rule does not apply.
    if (a.candidateLld == nullptr || a.bestLld == nullptr) return false;
    // Equal scores do not prove equal addresses, so the street and place data themselves are
    // compared.
    if (SameObjectData(a.candidateLld, a.bestLld, kBmrStreetPlaceMask) == 0) return false;
    // A lower postcode score is accepted only if the postcode and premise texts still agree apart
    // from case. With equal scores this further check is skipped.
    if (BmrPc(c) < BmrPc(b)) {
        return BmrSameText(a.candidateLld, a.bestLld, KT_OBJ_POSTCODE) &&
               BmrSameText(a.candidateLld, a.bestLld, KT_OBJ_PREMISE);
    }
    return true;
}
// Which of the two same-address records is preferred, and why.
void BmrUsaChoose(BmrArgs *a) {
    const MatchRecord &c = *a->candidate;
    const MatchRecord &b = *a->best;
    // The high-rise case goes first, so it wins even when the range kinds differ too.
    if (c.USASubPremiseExpected != 0 && b.USASubPremiseExpected == 0) {
        a->candidateWins = 1;
        BetterMatchTrace(a->instance, "\n[Prefer default highrise match]\n\n");
    } else if (c.USARangeHoldsPremise == 0 && b.USARangeHoldsPremise != 0) {
        a->candidateWins = 1;
        BetterMatchTrace(a->instance, "\n[Prefer this address with a non primary number range match]\n\n");
    } else {
        // What remains once BmrUsaSameAddress has held and neither case above favours the
        // candidate, so the stored record is kept.
        a->bestWins = 1;
        BetterMatchTrace(a->instance, "\n[Prefer previously stored address with a non primary number range match]\n\n");
    }
}
bool BmrUsaConfidence(const MatchRecord &x, const MatchRecord &y) {
    // The winner has the lower premise score and the lower total, but higher confidence and
    // strictly more coverage, while street, place and postcode are no worse. Wins on coverage
    // alone are thus not enough.
    return x.score < y.score && x.confidence > y.confidence && BmrPr(x) < BmrPr(y) && BmrSt(y) <= BmrSt(x) && BmrPl(y) <= BmrPl(x) &&
           BmrPc(y) <= BmrPc(x) && BmrPo(x) == BmrPo(y) && x.inputCoverage > y.inputCoverage && x.dataCoverage > y.dataCoverage;
}
bool BmrUsaConfidenceCandidate(const BmrArgs &a) { return BmrUsaConfidence(*a.candidate, *a.best); }
bool BmrUsaConfidenceBest(const BmrArgs &a) { return BmrUsaConfidence(*a.best, *a.candidate); }

// One row of the table. The condition is a plain function pointer, so the whole table can be a
// compile-time constant. Conditions only read the arguments; raising flags and tracing is left to
// the loop.
struct BmrRule {
    uint32_t countries;
    BmrFlag flag;
    uint32_t needs;
    bool (*holds)(const BmrArgs &);
    const char *trace;             // kEither: chosen by BmrUsaChoose
};

// Shared by the NLD and French rows, so a change to the wording shows up in the traces of both.
constexpr const char *kBmrNldBestText = "\nBUT better street and postcode combination address already stored\n\n";
constexpr const char *kBmrInterimText =
    "\nBUT interim street and postcode combination is better so rejecting this match\n\n";
constexpr const char *kBmrNldCandidateText =
    "\nBUT inferior score address preferred with better street and postcode combination\n\n";
constexpr const char *kBmrStreetPostcodeText = "\nBUT better street and postcode combination address exists\n\n";
constexpr const char *kBmrPremisePostcodeText = "\nBUT better premise and postcode combination address exists\n\n";
constexpr const char *kBmrItemMatchesText = "\nBUT inferior score address preferred with better item matches\n\n";

// Row order matters. The first row that raises a flag writes its trace, and later rows for the
// same flag are not evaluated. The BmrT1 rows must follow the other best-wins row of their
// country, because they also write their text when that row has set the flag. Both flags may end
// up set; the caller then uses the one that fits the scores.
constexpr BmrRule kBmrRules[] = {
    {kBmrNld, BmrFlag::kBestWins, kBmrNeedsNothing, BmrNldBest, kBmrNldBestText},
    {kBmrNld, BmrFlag::kBestWins, kBmrTraceWhenBestWins, BmrT1, kBmrInterimText},
    {kBmrNld, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrNldCandidate, kBmrNldCandidateText},
    {kBmrFrench, BmrFlag::kBestWins, kBmrNeedsNothing, BmrFrenchBest, kBmrNldBestText},
    {kBmrFrench, BmrFlag::kBestWins, kBmrTraceWhenBestWins, BmrT1, kBmrInterimText},
    {kBmrFrench, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrFrenchCandidate, kBmrNldCandidateText},
    {kBmrGbr, BmrFlag::kBestWins, kBmrNeedsNothing, BmrGbrPremisePostcodeBest, kBmrPremisePostcodeText},
    {kBmrGbr, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrGbrPremisePostcodeCandidate,
     "\nBUT inferior score address preferred with better premise and postcode\n\n"},
    {kBmrGbr, BmrFlag::kBestWins, kBmrNeedsNothing, BmrGbrPremiseBest, "\nBUT better premise address match exists\n\n"},
    {kBmrGbr, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrGbrPremiseCandidate,
     "\nBUT inferior score premise address match preferred\n\n"},
    {kBmrGbr, BmrFlag::kBestWins, kBmrNeedsNothing, BmrGbrOrganisationBest, "\nBUT better organisation address exists\n\n"},
    {kBmrGbr, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrGbrOrganisationCandidate,
     "\nBUT inferior score organisation address preferred\n\n"},
    {kBmrGbr, BmrFlag::kBestWins, kBmrNeedsNothing, BmrGbrInterim, "\nBUT better street and postcode combination exists\n\n"},
    {kBmrGbr, BmrFlag::kBestWins, kBmrNeedsNames, BmrGbrNamesBest, "\nBUT better name level address already stored\n\n"},
    {kBmrGbr, BmrFlag::kCandidateWins, kBmrNeedsNames, BmrGbrNamesCandidate,
     "\nBUT inferior score address preferred with better name match\n\n"},
    {kBmrSgf, BmrFlag::kBestWins, kBmrNeedsNothing, BmrSgfStreetPostcode, kBmrStreetPostcodeText},
    {kBmrSgf, BmrFlag::kBestWins, kBmrNeedsNothing, BmrD2, kBmrPremisePostcodeText},
    {kBmrSgf, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrD3, kBmrItemMatchesText},
    {kBmrDeu, BmrFlag::kBestWins, kBmrNeedsNothing, BmrDeuStreetPostcode, kBmrStreetPostcodeText},
    {kBmrDeu, BmrFlag::kBestWins, kBmrNeedsNothing, BmrD2, kBmrPremisePostcodeText},
    {kBmrDeu, BmrFlag::kBestWins, kBmrNeedsUnknownPremise, BmrDeuIncompleteBest,
     "\nBUT Equal total and street scores but incomplete premise data in this match imply exact premise score is "
     "preferable\n\n"},
    {kBmrDeu, BmrFlag::kBestWins, kBmrNeedsNothing, BmrDeuRuleBest, "\nBUT premise match is worse\n\n"},
    {kBmrDeu, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrD3, kBmrItemMatchesText},
    {kBmrDeu, BmrFlag::kCandidateWins, kBmrNeedsUnknownPremise, BmrDeuIncompleteCandidate,
     "\nEqual total and street scores but incomplete premise data implies exact premise score is preferable\n\n"},
    {kBmrDeu, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrDeuRuleCandidate,
     "\nExact premise match is better than inexact\n\n"},
    {kBmrUsa, BmrFlag::kEither, kBmrNeedsNothing, BmrUsaSameAddress, nullptr},
    {kBmrUsa, BmrFlag::kCandidateWins, kBmrNeedsNothing, BmrUsaConfidenceCandidate,
     "\nBUT inferior score address preferred with better confidence and coverage\n\n"},
    {kBmrUsa, BmrFlag::kBestWins, kBmrNeedsNothing, BmrUsaConfidenceBest,
     "\nBUT better confidence and coverage combination address exists\n\n"},
};

}  // namespace

void BetterMatchTrace(const EngineInstance *instance, const char *text) {
    // Writes only with the scoring trace bit on and a log attached, so callers need no test of
    // their own. The result of the write is dropped, so a logging failure cannot change a match.
    if ((gdwTracing & kBmrTraceScoring) == 0 || instance == nullptr || instance->log == nullptr) return;
    (void)WriteLogging(instance->log, text);
}

void ApplyBetterMatchCountryRules(BetterMatchRuleArgs *args) {
    // Leaves the flags as they came in. The two LLD pointers are not tested here, because the one
    // condition that reads them does so itself.
    if (args == nullptr || args->instance == nullptr || args->candidate == nullptr || args->best == nullptr ||
        args->interim == nullptr)
        return;
    const EngineSettings &settings = args->instance->settings;
    const uint32_t country = settings.country;
    // Shifting a 32-bit one by 32 or more is undefined, and no row could name such a country
    // anyway.
    if (country >= 32) return;
    // A certified FRX search compares by the accreditation rules instead.
    if (country == kCountryFrx && settings.certified != 0) return;
    const uint32_t countryBit = 1u << country;
    for (const BmrRule &rule : kBmrRules) {
        if ((rule.countries & countryBit) == 0) continue;
        // Rows with unmet needs are passed over before their condition runs, so name scores are
        // not compared when the input has no names.
        if ((rule.needs & kBmrNeedsNames) != 0 && args->instance->input.namesPresent == 0) continue;
        if ((rule.needs & kBmrNeedsUnknownPremise) != 0 && (settings.flagWord & kBmrUnknownPremiseFlag) == 0) continue;
        switch (rule.flag) {
        case BmrFlag::kBestWins: {
            // The interim row's text follows whichever row set best-wins.
            const bool traceWhenSet = (rule.needs & kBmrTraceWhenBestWins) != 0;
            // The flag may already have been set by the caller's confidence step. The condition is
            // then not evaluated and the row's own trace is not written.
            if (args->bestWins == 0 && rule.holds(*args)) {
                args->bestWins = 1;
                if (!traceWhenSet) BetterMatchTrace(args->instance, rule.trace);
            }
            // For an NLD search that arrives with bestWins at 1, neither best-wins condition is
            // run, yet the interim text is still logged.
            if (traceWhenSet && args->bestWins != 0) BetterMatchTrace(args->instance, rule.trace);
            break;
        }
        case BmrFlag::kCandidateWins:
            // Independent of bestWins: a row for the candidate is still tried after the best match
            // has been favoured.
            if (args->candidateWins != 0) continue;
            if (rule.holds(*args)) {
                args->candidateWins = 1;
                BetterMatchTrace(args->instance, rule.trace);
            }
            break;
        case BmrFlag::kEither:
            // Runs only while nothing is decided, which is why its row stands before the other USA
            // rows. BmrUsaChoose then raises exactly one flag and writes the trace, as the row's
            // own text is null.
            if (args->bestWins != 0 || args->candidateWins != 0) continue;
            if (rule.holds(*args)) BmrUsaChoose(args);
            break;
        }
    }
}

}  // namespace kt::engine
