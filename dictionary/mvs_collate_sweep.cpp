// Reporting the collated matches: the groups of a collation step, direct
// reporting, premise-only terms and the sweep across the terms' groups.
#include "dictionary/mvs_collate_sweep.h"

#include "dictionary/mvs_data_record.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace kt::mvs {
namespace {

// Turns the data groups of matched terms into match reports through the instance's callbacks. A
// lone term can be reported straight from its dictionary matches; otherwise the groups are first
// collected into one array, which the sweep then consumes, always advancing the group chosen by
// smallest position and checking which other terms' current ranges hold it. The groups must
// therefore be collected again before another sweep. The report's info array holds the state of
// the step in progress, and the term marks are scratch space that both the live-term count and the
// premise-only count overwrite.
constexpr uint8_t kPremiseObject = 0;
constexpr uint8_t kPostcodeObject = 4;
constexpr uint8_t kPlaceObject = 6;

// The edits field set here is the marker that IsAbsent tests, so this must run before each step
// that asks which terms are already set.
void SetAbsent(Collation &c) {
    for (uint32_t t = 0; t < c.terms; ++t) {
        MVSMatchInfo &info = c.instance->report.ptInfo[t];
        info = MVSMatchInfo();
        info.dwKind = KT_MVS_INFO_NOT_MATCHED;
        info.dwObject = info.dwLevel = info.dwEdits = KT_MVS_GIVEN_UP;
    }
}

bool IsAbsent(const MVSMatchInfo &info) { return info.dwEdits == KT_MVS_GIVEN_UP; }

// Without an index the flags read as 0, so each flag test on them fails.
uint64_t FirstIndexFlags(const MVSInstance &instance) {
    return instance.indexCount != 0 ? instance.indexes[0].flags : 0;
}

// Place data, and with index flag 0x100 postcode data too.
bool IsPlaceData(const Collation &c, uint32_t object) {
    return object == kPlaceObject ||
           (object == kPostcodeObject && (FirstIndexFlags(*c.instance) & KT_MVS_INDEX_POSTCODE_PLACE) != 0);
}

// Every counting term that is not pre-expanded is at its maximum edit
// distance (or has given up).
bool NoCountingTermCanWiden(const Collation &c) {
    for (uint32_t t = 0; t < c.request->dwTermCount; ++t) {
        const MVSTerm &term = c.request->ptTerms[t];
        if ((term.qwFlags & KT_MVS_TERM_COUNTS) == 0 || (term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) != 0) continue;
        if (term.dwEditDistance < term.dwMaxEditDistance) return false;
    }
    return true;
}

// Distinct terms that still have a group with pointers left or a section.
uint32_t LiveTerms(Collation &c) {
    // The marks are indexed by group.term, which CollectGroups keeps below c.terms.
    uint8_t *marks = c.termMarks.data;
    for (uint32_t t = 0; t < c.terms; ++t) marks[t] = 0;
    uint32_t live = 0;
    for (const DataGroup &group : c.groups) {
        if ((group.left == 0 && group.section == nullptr) || marks[group.term] != 0) continue;
        marks[group.term] = 1;
        ++live;
    }
    return live;
}

// The group to take next: the smallest current end position (an extra
// group also by its extra value), ties to the later start; -1 when no group
// has pointers left.
int64_t PickGroup(const Collation &c) {
    int64_t picked = -1;
    uint64_t key = KT_MVS_NO_NUMBER;
    uint64_t plainStart = 0;  // start of the last group taken without extra flag
    uint64_t extraStart = 0;  // start of the last extra group taken
    for (uint64_t i = 0; i < c.groups.count; ++i) {
        const DataGroup &group = c.groups[i];
        if (group.left == 0) continue;
        const uint64_t start = group.words[0];
        const uint64_t end = group.words[1];
        // The first group with pointers is taken whatever its end. With current ranges 10-20 and
        // 15-20 the ends tie, and the second wins because 15 is above 10.
        bool take = picked < 0 || end < key || (end == key && start > plainStart);
        uint64_t extra = 0;
        if (group.extraFlag != 0) {
            // A pointer's words are start, end, then the number if flagged, then the extra value,
            // which so sits at index 2 or 3.
            extra = group.words[2 + group.numberFlag];
            // An extra group can win by its end or its extra value, but leaves the extra value as
            // the key. After a plain end of 50, an extra group with end 60 and extra 40 is taken,
            // and a later plain end of 45 then loses to 40. The choice thus depends on the order
            // of the groups.
            take = take || extra < key || (extra == key && start > extraStart);
        }
        if (!take) continue;
        picked = static_cast<int64_t>(i);
        if (group.extraFlag != 0) {
            key = extra;
            extraStart = start;
        } else {
            key = end;
            plainStart = start;
        }
    }
    return picked;
}

// Whether q's current pointer holds the picked group's.
bool Compatible(const DataGroup &picked, const DataGroup &q) {
    const uint64_t start = q.words[0];
    // An extra group is located by its extra value, not its start, unless q is a numbered group of
    // the same object and level. With extra 40, q's range 35-45 holds it and 30-40 does not, since
    // the end is exclusive; a range starting exactly at 40 is accepted whatever its end.
    if (picked.extraFlag != 0 && q.extraFlag == 0 &&
        !(q.numberFlag != 0 && q.object == picked.object && q.level == picked.level)) {
        const uint64_t extra = picked.words[2 + picked.numberFlag];
        return start == extra || (start < extra && extra < q.words[1]);
    }
    // Only the starts are compared. Among groups without extra values the picked one has the
    // smallest end, so q cannot end before it.
    return start <= picked.words[0];
}

// The extra group reported last (its extra value, object code and level).
struct ReportedExtra {
    bool set = false;
    uint64_t value = 0;
    uint8_t object = 0;
    uint8_t level = 0;
};

}  // namespace

void FreeCollation(Collation *collation) {
    collation->groups.Free();
    collation->termMarks.Free();
}

// Returns the callback's own answer once the deadline has passed. The deadline is not moved here,
// so each later call asks again while it stays in the past.
StatusCode AskAbort(MVSInstance *instance) {
    if (instance->abort == nullptr || instance->deadline == nullptr) return KT_OK;
    if (KTTickCount() < *instance->deadline) return KT_OK;
    return instance->abort(instance->context);
}

// The range test comes first because it guards the access to ptTerms.
bool TermCounts(const Collation &c, uint32_t term) {
    return term < c.request->dwTermCount && (c.request->ptTerms[term].qwFlags & KT_MVS_TERM_COUNTS) != 0;
}

// Reads the group's current pointer, so the group must have one left. A non-indexed group gets the
// not-matched kind but still carries its edits, which is what makes the term count as set.
void SetInfoFromGroup(MVSMatchInfo *info, const DataGroup &group) {
    info->dwKind = group.nonIndexed != nullptr ? KT_MVS_INFO_NOT_MATCHED : KT_MVS_INFO_MATCHED;
    info->dwObject = group.object;
    info->dwLevel = group.level;
    info->dwEdits = group.edits;
    info->pszNonIndexed = group.nonIndexed;
    info->qwDataPosition = group.words[0];
    info->qwEndPosition = group.words[1];
}

StatusCode ReportDirect(Collation &c, bool partials) {
    MVSInstance *instance = c.instance;
    MVSMatchReport &report = instance->report;
    for (const DictionaryMatch &match : c.state->matches) {
        if (match.groupCount == 0 || match.term >= c.terms) continue;
        if (match.edits == kPartialEdits && !partials) continue;
        // Each dictionary match is reported alone, so the term of the previous match must not
        // remain set.
        SetAbsent(c);
        MVSMatchInfo &info = report.ptInfo[match.term];
        info.dwKind = match.nonIndexed != nullptr ? KT_MVS_INFO_NOT_MATCHED : KT_MVS_INFO_MATCHED;
        info.dwEdits = match.edits;
        info.pszNonIndexed = match.nonIndexed;
        for (uint32_t g = 0; g < match.groupCount; ++g) {
            const DataGroup &group = match.groups[g];
            // A section group keeps its values outside the record: they are
            // reported only inside another term's range.
            if (group.left == 0) continue;
            info.dwObject = group.object;
            info.dwLevel = group.level;
            const uint32_t step = WordsPerPointer(group);
            // The record callback takes precedence: it receives all pointers of the group in one
            // call, and the match callback is then not used for that group.
            if (instance->record != nullptr) {
                StatusCode status = instance->record(&report, group.object, group.level, match.edits, group.left,
                                                     const_cast<uint64_t *>(group.words), step);
                // The abort callback is asked only after success, so that it cannot replace the
                // status of the report callback.
                if (status == KT_OK) status = AskAbort(instance);
                if (status != KT_OK) return status;
                continue;
            }
            if (instance->match == nullptr) continue;
            const uint64_t *words = group.words;
            for (uint64_t p = 0; p < group.left; ++p, words += step) {
                info.qwDataPosition = words[0];
                info.qwEndPosition = words[1];
                report.qwDataPosition = words[0];
                report.qwNumber = group.numberFlag != 0 ? words[2] : KT_MVS_NO_NUMBER;
                StatusCode status = instance->match(&report);
                if (status == KT_OK) status = AskAbort(instance);
                if (status != KT_OK) return status;
            }
        }
    }
    return KT_OK;
}

// The array receives copies of the group descriptors. The sweep moves words and left in these
// copies, so the matches keep their full groups for the next collation step.
StatusCode CollectGroups(Collation &c, bool partials) {
    c.groups.Clear();
    for (const DictionaryMatch &match : c.state->matches) {
        if (match.groupCount == 0 || match.term >= c.terms) continue;
        if (match.edits == kPartialEdits && !partials) continue;
        // Reserving the room for the whole match first is why the pushes below go unchecked.
        if (!c.groups.Reserve(c.groups.count + match.groupCount)) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to collate data groups", 1);
        }
        for (uint32_t g = 0; g < match.groupCount; ++g) c.groups.Push(match.groups[g]);
    }
    for (uint32_t t = 0; t < c.terms; ++t) {
        const MVSTerm &term = c.request->ptTerms[t];
        if ((term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) == 0 || term.pptLists == nullptr) continue;
        for (uint32_t l = 0; l < term.dwListCount; ++l) {
            const MVSPlaceList *list = term.pptLists[l];
            if (list == nullptr || list->qwCount == 0 || list->pqwEntries == nullptr) continue;
            DataGroup group;
            // The group points into the term's own list, which must outlive the sweep.
            group.words = list->pqwEntries;
            group.left = list->qwCount;
            group.numberFlag = list->dwNumber != 0;
            group.extraFlag = list->dwExtra != 0;
            group.term = t;
            group.object = list->byObject;
            group.level = list->byLevel;
            if (!c.groups.Push(group)) return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to collate data groups", 1);
        }
    }
    return KT_OK;
}

uint32_t PremiseOnlyTerms(Collation &c) {
    // Per term: 0 no group, 1 premise groups of a level above 0 only, 2 other.
    uint8_t *marks = c.termMarks.data;
    for (uint32_t t = 0; t < c.terms; ++t) marks[t] = 0;
    for (const DataGroup &group : c.groups) {
        const bool premise = group.object == kPremiseObject && group.level != 0;
        if (!premise) {
            // Mark 2 is final: a term with a premise group at level 1 and a place group ends at 2
            // in either order and is not counted. A premise group at level 0 counts as other data
            // too.
            marks[group.term] = 2;
        } else if (marks[group.term] == 0) {
            marks[group.term] = 1;
        }
    }
    uint32_t count = 0;
    for (uint32_t t = 0; t < c.terms; ++t) count += marks[t] == 1;
    return count;
}

// Here n is the number of distinct terms a report needs and b the number of counting terms among
// them. The groups are used up as the sweep runs.
StatusCode Sweep(Collation &c, uint32_t n, uint32_t b) {
    MVSInstance *instance = c.instance;
    MVSMatchReport &report = instance->report;
    bool anySection = false;
    for (const DataGroup &group : c.groups) anySection = anySection || group.section != nullptr;
    const uint64_t firstFlags = FirstIndexFlags(*instance);
    const bool placeOnlyReported = (firstFlags & KT_MVS_INDEX_PLACE_ONLY) != 0 ||
                                   ((firstFlags & KT_MVS_INDEX_POSTCODE_PLACE) != 0 && NoCountingTermCanWiden(c));
    ReportedExtra reportedExtra;
    // A term without a live group cannot take part any more, so with fewer than n live terms no
    // report is possible.
    if (LiveTerms(c) < n) return KT_OK;
    for (;;) {
        const int64_t pickedIndex = PickGroup(c);
        if (pickedIndex < 0) return KT_OK;
        DataGroup &picked = c.groups[static_cast<uint64_t>(pickedIndex)];
        const uint64_t start = picked.words[0];
        const uint64_t end = picked.words[1];
        report.qwNumber = NumberWord(picked);
        SetAbsent(c);
        // Both counts start with the picked term itself: j for terms, k for counting terms.
        uint32_t j = 1;
        uint32_t k = TermCounts(c, picked.term) ? 1 : 0;
        // The picked group weighs in here whether or not its term counts; groups of other terms do
        // so only if theirs counts.
        int64_t nonPlace = IsPlaceData(c, picked.object) ? 0 : 1;
        for (const DataGroup &q : c.groups) {
            if (&q == &picked || q.left == 0 || q.section != nullptr || q.term == picked.term) continue;
            if (!Compatible(picked, q)) continue;
            MVSMatchInfo &info = report.ptInfo[q.term];
            const bool set = !IsAbsent(info);
            // A term keeps its group with the fewest edits. With 1 edit stored, another group with
            // 1 is passed over, unless the stored one is non-indexed and the new one is not.
            if (set && q.edits >= info.dwEdits && !(info.pszNonIndexed != nullptr && q.nonIndexed == nullptr)) continue;
            const bool counts = TermCounts(c, q.term);
            if (!set) {
                ++j;
                k += counts ? 1 : 0;
            }
            if (counts) {
                // When a better group replaces an earlier one of the same term, the earlier
                // contribution is taken back first, so a term adds at most one.
                if (set && !IsPlaceData(c, info.dwObject)) --nonPlace;
                if (!IsPlaceData(c, q.object)) ++nonPlace;
            }
            SetInfoFromGroup(&info, q);
            if (q.words[0] == start) report.qwNumber = NumberWord(q);
        }
        // After an extra group with extra value 500 is reported, a pointer starting at 500 with
        // the same object and level is not reported again.
        const bool repeatsExtra = reportedExtra.set && start == reportedExtra.value &&
                                  picked.object == reportedExtra.object && picked.level == reportedExtra.level;
        // Place data alone is not enough unless each counting term takes part or the index flags
        // allow it.
        if (j >= n && k >= b && (nonPlace > 0 || k == c.counting || placeOnlyReported) && !repeatsExtra) {
            SetInfoFromGroup(&report.ptInfo[picked.term], picked);
            if (picked.extraFlag != 0) {
                reportedExtra = {true, picked.words[2 + picked.numberFlag], picked.object, picked.level};
            }
            report.qwDataPosition = start;
            if (instance->match != nullptr) {
                const StatusCode status = instance->match(&report);
                if (status != KT_OK) return status;
            }
        }
        // A section can supply one missing term: with n at 3, j at 2 is enough to look further. An
        // empty range has no room for section values.
        if (anySection && j + 1 >= n && k + 1 >= b && end > start) {
            for (const DataGroup &r : c.groups) {
                if (r.section == nullptr || r.term == picked.term) continue;
                const bool absent = IsAbsent(report.ptInfo[r.term]);
                // If one term is short, the section's term must be the absent one; a term already
                // set would add nothing to j.
                const bool enoughTerms = j >= n || (j + 1 == n && absent);
                const bool enoughCounting = k >= b || (k + 1 == b && absent && TermCounts(c, r.term));
                if (!enoughTerms || !enoughCounting) continue;
                const StatusCode status = ReportSectionValues(c, r, picked);
                if (status != KT_OK) return status;
            }
        }
        const StatusCode status = AskAbort(instance);
        if (status != KT_OK) return status;
        picked.words += WordsPerPointer(picked);
        // The live count can only fall when a group runs out of pointers, so it is taken again
        // only then.
        if (--picked.left == 0 && LiveTerms(c) < n) return KT_OK;
    }
}

}  // namespace kt::mvs
