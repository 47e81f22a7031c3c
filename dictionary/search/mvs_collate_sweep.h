// The reporting side of the collation: the data groups of one collation
// step, the direct reporting of a one-term search, the premise-only terms,
// the sweep across the terms' groups and the section values inside a
// range; and the one place that asks the abort callback.
#ifndef KT_MVS_COLLATE_SWEEP_H
#define KT_MVS_COLLATE_SWEEP_H

#include <cstdint>

#include "dictionary/search/mvs_search_state.h"

namespace kt::mvs {

// What one MatchCompare works with. The groups are copies (their words
// and counts advance during a sweep); termMarks is scratch of one entry per
// term. Both keep their capacity for the collation steps of the call and
// are freed by FreeCollation.
struct Collation {
    MVSInstance *instance = nullptr;
    SearchState *state = nullptr;
    const MVSSearchRequest *request = nullptr;
    uint32_t terms = 0;     // terms with an information entry in the report
    uint32_t counting = 0;  // counting terms (flag 0x2)
    FixedArray<DataGroup> groups;
    FixedArray<uint8_t> termMarks;
    // The sweep's scratch: the heap of groups with pointers left (indexes
    // into groups) and one start position per term.
    FixedArray<uint32_t> heap;
    FixedArray<uint64_t> termStarts;
    // The section block last read into an index's data-record index buffer
    // and the bytes that read gave.
    const SectionBlock *lastBlock = nullptr;
    uint64_t lastBlockBytes = 0;
};
void FreeCollation(Collation *collation);

// Asks the abort callback when the instance has one and a deadline and the
// tick count has reached it: its answer, else 0.
StatusCode AskAbort(MVSInstance *instance);

bool TermCounts(const Collation &collation, uint32_t term);

// Reports every match's groups on their own (one term present, at most one
// counting term): through the record callback once per group, else the
// match callback once per data pointer, else nothing. Partial matches only
// when partials is set. 0 or a callback's answer.
StatusCode ReportDirect(Collation &collation, bool partials);

// Copies into collation.groups the groups of the read dictionary matches
// (partial ones when partials is set) and of the pre-expanded terms' place
// lists. 0, or -1001 "MVS: unable to collate data groups".
StatusCode CollectGroups(Collation &collation, bool partials);

// Terms whose collected groups are all premise data (object code 0) of a
// level other than 0.
uint32_t PremiseOnlyTerms(Collation &collation);

// The sweep over collation.groups: reports each data position whose range
// lies within ranges of at least n terms' groups, b of them counting.
// Without extra values the next group comes from a heap, and a run of one
// term's pointers that no other term's current ranges can make reportable
// is passed over at once (the abort callback asked once for the run).
// 0, a callback's answer, a section block's read status or -1001 "MVS:
// unable to collate data groups" (no room for the heap).
StatusCode Sweep(Collation &collation, uint32_t n, uint32_t b);

// Reports the values of section group r that lie strictly inside the
// picked group g's current range, with r's term as a number in range.
StatusCode ReportSectionValues(Collation &collation, const DataGroup &r, const DataGroup &g);

// Sets a term's information from a group (kind 2 with a non-indexed word,
// else 0) and its current data pointer.
void SetInfoFromGroup(MVSMatchInfo *info, const DataGroup &group);
// The number word of the group's current data pointer.
inline uint64_t NumberWord(const DataGroup &group) {
    return group.numberFlag != 0 ? group.words[2] : KT_MVS_NO_NUMBER;
}

}  // namespace kt::mvs

#endif
