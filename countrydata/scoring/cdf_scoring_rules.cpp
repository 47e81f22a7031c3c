// Loading the scoring rules (CreateBatchSpecifics): the two switches,
// premise retention rules, premise patterns, equivalence rules, the
// fourteen element tables, score restrictions and their order, element
// exclusions, single-element equivalences, unused-text rules, conflict
// overrides and reverse-sort pairs, in that fixed order.
#include <cstdio>
#include <cstring>

#include "countrydata/scoring/cdf_scoring.h"
#include "countrydata/scoring/cdf_scoring_lines.h"

namespace kt::cdf {
namespace {

using namespace scoring;

// Turns rule settings from one section of an open settings handle into records in the ScoringBlock
// of a CountryData handle. CreateBatchSpecifics drives the work and threads one StatusCode through
// the steps, so the first failure skips the later ones and what was stored before it stays on the
// handle. The loaders find a key and fetch its lines; a per-line method or shared parser then
// turns each line into a record for a list, a growing array or a fixed slot. An absent optional
// key is no error, but a premise retention rule that falls within its count must be present.
constexpr size_t kTagLength = 4;         // "PAT:" and the other premise retention tags
constexpr size_t kKindSize = 32;         // a conflict override kind: at most 31 characters
constexpr long kMaxEquivalenceRules = 16;

// One line of a premise retention rule, by its tag.
void ReadRetentionLine(PremiseRetentionRule &rule, const char *line) {
    // Guards the tag comparisons and the step past the tag: a line shorter than four characters
    // leaves the rule unchanged.
    if (std::strlen(line) < kTagLength) return;
    const char *rest = line + kTagLength;
    if (KTStrNICmpAnsi(line, "PAT:", kTagLength) == 0) {
        KTStrCpyMax(rule.sPattern, rest, sizeof rule.sPattern);
    } else if (KTStrNICmpAnsi(line, "OUT:", kTagLength) == 0) {
        // OUT: and SPL: share sOutput, and SPL: wins in either order. After "SPL:a" a later
        // "OUT:b" is ignored, while after "OUT:b" a later "SPL:a" overwrites it.
        if (rule.bSplit == 0) KTStrCpyMax(rule.sOutput, rest, sizeof rule.sOutput);
    } else if (KTStrNICmpAnsi(line, "SPL:", kTagLength) == 0) {
        KTStrCpyMax(rule.sOutput, rest, sizeof rule.sOutput);
        rule.bSplit = 1;
    } else if (KTStrNICmpAnsi(line, "CAP:", kTagLength) == 0) {
        KTStrCpyMax(rule.sCapture, rest, sizeof rule.sCapture);
    } else if (KTStrNICmpAnsi(line, "OLT:", kTagLength) == 0) {
        rule.tElement = ParseElement(rest);
    } else if (KTStrNICmpAnsi(line, "ADD:", kTagLength) == 0) {
        // Any other word after ADD: leaves the flag as it is; no line clears it again.
        if (KTStrICmpAnsi(rest, "Left") == 0) rule.bAddLeft = 1;
    }
}

// Reads the rules numbered 1 to PremiseRetentionCount, each spread over several tagged lines of
// one key. The list is created before the count is read, so it exists even when the count is 0.
StatusCode LoadPremiseRetention(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status =
        CreateSettingsList(&block.hPremiseRetention, KT_LIST_UNSORTED, nullptr, sizeof(PremiseRetentionRule),
                           "Unable to create premise retention pattern list", ExistingList::kEmpty);
    const long count = GetCDFLong(cd, cdf, section, "PremiseRetentionCount", 0, kSettingsLookup);
    for (long n = 1; status == KT_OK && n <= count; ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "PremiseRetention%ld", n);
        // Starts zeroed for each number, so a tag missing from this rule can't inherit text or
        // flags from the one before.
        PremiseRetentionRule rule{};
        // Tells a key with no lines from a key whose lines carry no known tag: the first is an
        // error below, the second still adds a rule.
        bool read = false;
        status = ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, EmptyLine::kPassOn,
                                     [&](const char *line) {
                                         read = true;
                                         ReadRetentionLine(rule, line);
                                         return KT_OK;
                                     });
        // Gaps in the numbering are refused: with a count of 3 and no PremiseRetention2, the load
        // ends there with only rule 1 in the list.
        if (status == KT_OK && !read) status = SettingMalformed("CDF: Premise retention setting missing");
        if (status == KT_OK) status = _ListAdd(block.hPremiseRetention, &rule, nullptr);
    }
    return status;
}

// Fills the fixed equivalence slots from EquivalenceRule1 onwards. A count above 16 is refused
// before any rule is read; a count of 0 or less reads none.
StatusCode LoadEquivalenceRules(CountryData *cd, HINI cdf, const char *section) {
    const long count = GetCDFLong(cd, cdf, section, "EquivalenceRuleCount", 0, kSettingsLookup);
    // This limit must not exceed kEquivRuleSlots, the size of atEquivRules, because the rule
    // number decides the slot.
    if (count > kMaxEquivalenceRules) return SettingMalformed("CDF: Too many equivalence rules");
    StatusCode status = KT_OK;
    for (long n = 1; status == KT_OK && n <= count; ++n) {
        char key[40];
        std::snprintf(key, sizeof key, "EquivalenceRule%ld", n);
        char value[kSettingsLineSize];
        // A number without a value is passed over and its slot left alone, unlike a missing
        // premise retention rule, which fails the load.
        if (ReadSettingsValueLine(cd, cdf, section, key, value, sizeof value)) {
            // Rule numbers start at 1 and slots at 0, so EquivalenceRule1 goes to slot 0 and
            // EquivalenceRule16 to slot 15.
            status = ParseEquivRule(cd, static_cast<uint32_t>(n - 1), value, cdf);
        }
    }
    return status;
}

// Fills one element table from the single value line of its key. Without a value the table keeps
// its state, which counts as success.
StatusCode LoadTable(CountryData *cd, HINI cdf, const char *section, const char *key, ElementTable table) {
    char line[kSettingsLineSize];
    if (!ReadSettingsValueLine(cd, cdf, section, key, line, sizeof line)) return KT_OK;
    return CreateElementList(line, &cd->tScoring.atElements[table]);
}

// ScoreRestrictPosOrder is optional: without a value the order on the block is left untouched and
// the load goes on.
StatusCode LoadRestrictOrder(CountryData *cd, HINI cdf, const char *section) {
    char line[kSettingsLineSize];
    if (!ReadSettingsValueLine(cd, cdf, section, "ScoreRestrictPosOrder", line, sizeof line)) return KT_OK;
    return ParseScoreRestrictOrder(cd, line);
}

// One BGXExcludeItem line "target,element element ..."; lines and pieces
// that name nothing are passed over.
StatusCode AddExclusions(HLIST list, const char *line) {
    char target[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(target, line, sizeof target, ',');
    if (rest == nullptr || target[0] == '\0') return KT_OK;
    ElementExclusion exclusion{};
    if (KTStrICmpAnsi(target, "ALL") == 0) {
        // ALL is stored as kNone, the same value ParseObjectCode gives for a target it can't read.
        // The test after that call must therefore stay, or an unreadable target would be stored as
        // one that means ALL.
        exclusion.dwTarget = kNone;
    } else {
        exclusion.dwTarget = ParseObjectCode(target);
        if (exclusion.dwTarget == kNone) return KT_OK;
    }
    FieldReader pieces(rest, ' ');
    char piece[kSettingsLineSize];
    // Each accepted piece becomes its own record with the line's target, so a target followed by
    // three complete elements adds three records.
    while (pieces.Take(piece, sizeof piece)) {
        exclusion.tElement = ParseElement(piece);
        const OLT &e = exclusion.tElement;
        // Only elements with object, level and item all present are stored; a partial one is
        // skipped without ending the line.
        if (e.wObjectCode == kNone || e.wLevel == kNone || e.wTag == kNone) continue;
        // The four-byte field keeps three characters and the terminator: a piece written "ABCDE"
        // leaves "ABC".
        KTStrCpyMax(exclusion.sText, piece, sizeof exclusion.sText);
        const StatusCode status = _ListAdd(list, &exclusion, nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Creates the list before reading, so it exists, though empty, when the section has no
// BGXExcludeItem lines.
StatusCode LoadExclusions(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    StatusCode status = CreateSettingsList(&block.hExclusions, KT_LIST_UNSORTED, nullptr, sizeof(ElementExclusion),
                                           "Unable to create element exclusion list", ExistingList::kEmpty);
    if (status != KT_OK) return status;
    return ForEachSettingsLine(cd, cdf, section, "BGXExcludeItem", 0, kSettingsLineSize, EmptyLine::kStop,
                               [&](const char *line) { return AddExclusions(block.hExclusions, line); });
}

// One ConflictOverrides line "kind:first,second"; only kind H is stored,
// and a line of kind H that lacks its colon or comma is passed over.
void AddConflictOverride(ScoringBlock &block, const char *line) {
    char kind[kKindSize];
    const char *rest = KTStrCpyDelim(kind, line, sizeof kind, ':');
    // Only the first character is compared, so any kind that begins with H in either case is
    // accepted.
    if (kind[0] != 'H' && kind[0] != 'h') return;
    if (rest == nullptr) return;
    char first[kSettingsLineSize];
    const char *second = KTStrCpyDelim(first, rest, sizeof first, ',');
    if (second == nullptr) return;
    // The count must be below kConflictOverrideSlots on entry. LoadConflictOverrides tests it
    // before it fetches a further line.
    ConflictOverride &slot = block.atConflictOverrides[block.dwConflictOverrideCount];
    slot = ConflictOverride{};
    slot.dwFlag = 1;
    KTCDF_ParseSpecifier(first, &slot.tFirst.wObjectCode, &slot.tFirst.wLevel, &slot.tFirst.wTag);
    KTCDF_ParseSpecifier(second, &slot.tSecond.wObjectCode, &slot.tSecond.wLevel, &slot.tSecond.wTag);
    // Raised only once the slot is filled, so lines passed over above use up no slot.
    ++block.dwConflictOverrideCount;
}

// Returns no status, because an absent key or a line that can't be used is not an error here.
void LoadConflictOverrides(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    char line[kSettingsLineSize];
    if (!ReadSettingsValueLine(cd, cdf, section, "ConflictOverrides", line, sizeof line)) return;
    // The first line is already in the buffer, hence the test at the end. KTIniGetNextEx continues
    // from the position of cdf, so nothing in the loop body may read another key from that handle.
    // Reading ends when the lines run out or the sixteenth override is stored.
    do {
        AddConflictOverride(block, line);
    } while (block.dwConflictOverrideCount < kConflictOverrideSlots && KTIniGetNextEx(cdf, line, sizeof line) != 0);
}

StatusCode AddSortReverse(ScoringBlock &block, const char *line) {
    char first[kSettingsLineSize];
    const char *rest = KTStrCpyDelim(first, line, sizeof first, ',');
    // A line without a comma fails the load here, whereas a conflict override without one is
    // passed over.
    if (rest == nullptr) return SettingMalformed("CDF: ScoreSortReverse invalid");
    const ElementPair pair{ParseElement(first), ParseElement(rest)};
    if (!AppendRecord(&block.tSortReverse, pair)) return SettingNoMemory("CDF: Unable to allocate ScoreSortReverse");
    return KT_OK;
}

// Adapts parsers that take the handle and a line to the callback of ForEachSettingsLine, which
// gets the line alone. The caller picks the treatment of empty lines for its key.
template <class Parser>
StatusCode LoadLines(CountryData *cd, HINI cdf, const char *section, const char *key, EmptyLine empty,
                     Parser parser) {
    return ForEachSettingsLine(cd, cdf, section, key, kSettingsLookup, kSettingsLineSize, empty,
                               [&](const char *line) { return parser(cd, line); });
}

}  // namespace

// Runs the whole sequence and returns the first failing status. The two switches come first and
// can't fail; they are 0 when their keys are absent.
StatusCode CreateBatchSpecifics(CountryData *cd, HINI cdf, const char *section) {
    ScoringBlock &block = cd->tScoring;
    block.bPostcodeScanAllTokensExact =
        static_cast<uint32_t>(GetCDFBool(cd, cdf, section, "PostcodeScanAllTokensExact", 0, kSettingsLookup));
    block.bSieveScoreGeneric =
        static_cast<uint32_t>(GetCDFBool(cd, cdf, section, "SieveScoreGeneric", 0, kSettingsLookup));
    StatusCode status = LoadPremiseRetention(cd, cdf, section);
    if (status == KT_OK) status = LoadPremisePatterns(cd, cdf, section);
    if (status == KT_OK) status = LoadEquivalenceRules(cd, cdf, section);
    struct Table {
        const char *key;
        ElementTable table;
    };
    static constexpr Table kFirstTables[] = {
        {"ScoreNumericalMatchAlways", kTableScoreNumericalMatchAlways},
        {"ScoreCountMappedChars", kTableScoreCountMappedChars},
        {"ScoreCountUnmappedChars", kTableScoreCountUnmappedChars},
        {"ScoreInputBasedPafEquivs", kTableScoreInputBasedPafEquivs},
        {"ScoreStrictSubitemAlias", kTableScoreStrictSubitemAlias},
        {"ScoreDontMask", kTableScoreDontMask},
    };
    // After a failure the remaining rounds do nothing, so the failing status reaches the end
    // unchanged.
    for (const Table &t : kFirstTables) {
        if (status == KT_OK) status = LoadTable(cd, cdf, section, t.key, t.table);
    }
    if (status == KT_OK)
        status = LoadLines(cd, cdf, section, "ScoreRestrictPos", EmptyLine::kPassOn, ParseScoreRestrict);
    if (status == KT_OK) status = LoadRestrictOrder(cd, cdf, section);
    if (status == KT_OK) status = LoadExclusions(cd, cdf, section);
    if (status == KT_OK) status = LoadTable(cd, cdf, section, "CheckSubItemOrder", kTableCheckSubItemOrder);
    if (status == KT_OK) {
        status = LoadLines(cd, cdf, section, "ScoreStrictSingleEquivs", EmptyLine::kStop, ParseScoreSingleEquivs);
    }
    if (status == KT_OK) status = LoadTable(cd, cdf, section, "SubItemDistanceCount", kTableSubItemDistanceCount);
    if (status == KT_OK) {
        status = LoadLines(cd, cdf, section, "UnusedTextInsertion", EmptyLine::kStop, ParseUnusedTextInsertion);
    }
    // Leaves status as it was, so this step can't stop the ones after it.
    if (status == KT_OK) LoadConflictOverrides(cd, cdf, section);
    if (status == KT_OK) status = LoadLines(cd, cdf, section, "RetainUnused", EmptyLine::kStop, ParseRetainUnused);
    static constexpr Table kLastTables[] = {
        {"DontScorePoorLeaf", kTableDontScorePoorLeaf},
        {"ScoreOrgSpecial", kTableScoreOrgSpecial},
        {"GenderMatch", kTableGenderMatch},
        {"ScoreInputAbbreviations", kTableScoreInputAbbreviations},
        {"ScorePAFAbbreviations", kTableScorePAFAbbreviations},
        {"ScoreContinue", kTableScoreContinue},
    };
    for (const Table &t : kLastTables) {
        if (status == KT_OK) status = LoadTable(cd, cdf, section, t.key, t.table);
    }
    if (status == KT_OK) {
        // AddSortReverse takes the block rather than the handle, so it is bound here directly
        // instead of through LoadLines.
        status = ForEachSettingsLine(cd, cdf, section, "ScoreSortReverse", kSettingsLookup, kSettingsLineSize,
                                     EmptyLine::kPassOn, [&](const char *line) { return AddSortReverse(block, line); });
    }
    return status;
}

}  // namespace kt::cdf
