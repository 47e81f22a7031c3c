// Reporting the collated matches: the groups of a collation step, direct
// reporting, premise-only terms and the sweep across the terms' groups.
#include "dictionary/search/mvs_collate_sweep.h"

#include <algorithm>
#include <cstdint>

#include "dictionary/index/mvs_data_record.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_thread.h"

namespace kt::mvs {
namespace {

constexpr uint8_t kPremiseObject = 0;
constexpr uint8_t kPostcodeObject = 4;
constexpr uint8_t kPlaceObject = 6;

void SetAbsent(Collation &c) {
    for (uint32_t t = 0; t < c.terms; ++t) {
        MVSMatchInfo &info = c.instance->report.ptInfo[t];
        info = MVSMatchInfo();
        info.dwKind = KT_MVS_INFO_NOT_MATCHED;
        info.dwObject = info.dwLevel = info.dwEdits = KT_MVS_GIVEN_UP;
    }
}

bool IsAbsent(const MVSMatchInfo &info) { return info.dwEdits == KT_MVS_GIVEN_UP; }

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
        bool take = picked < 0 || end < key || (end == key && start > plainStart);
        uint64_t extra = 0;
        if (group.extraFlag != 0) {
            extra = group.words[2 + group.numberFlag];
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
    if (picked.extraFlag != 0 && q.extraFlag == 0 &&
        !(q.numberFlag != 0 && q.object == picked.object && q.level == picked.level)) {
        const uint64_t extra = picked.words[2 + picked.numberFlag];
        return start == extra || (start < extra && extra < q.words[1]);
    }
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
    collation->heap.Free();
    collation->termStarts.Free();
}

StatusCode AskAbort(MVSInstance *instance) {
    if (instance->abort == nullptr || instance->deadline == nullptr) return KT_OK;
    if (KTTickCount() < *instance->deadline) return KT_OK;
    return instance->abort(instance->context);
}

bool TermCounts(const Collation &c, uint32_t term) {
    return term < c.request->dwTermCount && (c.request->ptTerms[term].qwFlags & KT_MVS_TERM_COUNTS) != 0;
}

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
            if (instance->record != nullptr) {
                StatusCode status = instance->record(&report, group.object, group.level, match.edits, group.left,
                                                     const_cast<uint64_t *>(group.words), step);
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

StatusCode CollectGroups(Collation &c, bool partials) {
    c.groups.Clear();
    for (const DictionaryMatch &match : c.state->matches) {
        if (match.groupCount == 0 || match.term >= c.terms) continue;
        if (match.edits == kPartialEdits && !partials) continue;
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
            marks[group.term] = 2;
        } else if (marks[group.term] == 0) {
            marks[group.term] = 1;
        }
    }
    uint32_t count = 0;
    for (uint32_t t = 0; t < c.terms; ++t) count += marks[t] == 1;
    return count;
}

namespace {

// What one sweep keeps between its steps.
struct SweepState {
    uint32_t n = 0;
    uint32_t b = 0;
    bool anySection = false;
    bool placeOnlyReported = false;
    ReportedExtra reportedExtra;
};

// One step of the sweep for the picked group's current pointer: the terms
// whose current ranges hold it, its report through the match callback when
// enough terms (and counting terms) do, the section values inside its range,
// and the abort callback. 0, a callback's answer or a section read status.
StatusCode SweepStep(Collation &c, SweepState &s, const DataGroup &picked) {
    MVSInstance *instance = c.instance;
    MVSMatchReport &report = instance->report;
    const uint64_t start = picked.words[0];
    const uint64_t end = picked.words[1];
    report.qwNumber = NumberWord(picked);
    SetAbsent(c);
    uint32_t j = 1;
    uint32_t k = TermCounts(c, picked.term) ? 1 : 0;
    int64_t nonPlace = IsPlaceData(c, picked.object) ? 0 : 1;
    for (const DataGroup &q : c.groups) {
        if (&q == &picked || q.left == 0 || q.section != nullptr || q.term == picked.term) continue;
        if (!Compatible(picked, q)) continue;
        MVSMatchInfo &info = report.ptInfo[q.term];
        const bool set = !IsAbsent(info);
        if (set && q.edits >= info.dwEdits && !(info.pszNonIndexed != nullptr && q.nonIndexed == nullptr)) continue;
        const bool counts = TermCounts(c, q.term);
        if (!set) {
            ++j;
            k += counts ? 1 : 0;
        }
        if (counts) {
            if (set && !IsPlaceData(c, info.dwObject)) --nonPlace;
            if (!IsPlaceData(c, q.object)) ++nonPlace;
        }
        SetInfoFromGroup(&info, q);
        if (q.words[0] == start) report.qwNumber = NumberWord(q);
    }
    const ReportedExtra &last = s.reportedExtra;
    const bool repeatsExtra =
        last.set && start == last.value && picked.object == last.object && picked.level == last.level;
    if (j >= s.n && k >= s.b && (nonPlace > 0 || k == c.counting || s.placeOnlyReported) && !repeatsExtra) {
        SetInfoFromGroup(&report.ptInfo[picked.term], picked);
        if (picked.extraFlag != 0) {
            s.reportedExtra = {true, picked.words[2 + picked.numberFlag], picked.object, picked.level};
        }
        report.qwDataPosition = start;
        if (instance->match != nullptr) {
            const StatusCode status = instance->match(&report);
            if (status != KT_OK) return status;
        }
    }
    if (s.anySection && j + 1 >= s.n && k + 1 >= s.b && end > start) {
        for (const DataGroup &r : c.groups) {
            if (r.section == nullptr || r.term == picked.term) continue;
            const bool absent = IsAbsent(report.ptInfo[r.term]);
            const bool enoughTerms = j >= s.n || (j + 1 == s.n && absent);
            const bool enoughCounting = k >= s.b || (k + 1 == s.b && absent && TermCounts(c, r.term));
            if (!enoughTerms || !enoughCounting) continue;
            const StatusCode status = ReportSectionValues(c, r, picked);
            if (status != KT_OK) return status;
        }
    }
    return AskAbort(instance);
}

// Moves a group to its next data pointer: whether it has one.
bool Advance(DataGroup &group) {
    group.words += WordsPerPointer(group);
    return --group.left != 0;
}

// The sweep with PickGroup's linear choice (groups with extra values, whose
// order depends on the groups taken before).
StatusCode SweepLinear(Collation &c, SweepState &s) {
    for (;;) {
        const int64_t pickedIndex = PickGroup(c);
        if (pickedIndex < 0) return KT_OK;
        DataGroup &picked = c.groups[static_cast<uint64_t>(pickedIndex)];
        const StatusCode status = SweepStep(c, s, picked);
        if (status != KT_OK) return status;
        if (!Advance(picked) && LiveTerms(c) < s.n) return KT_OK;
    }
}

// PickGroup's order for groups without extra values: the smaller current
// end, then the later start, then the earlier group. As a heap comparison
// (the group that comes first sits at the top): a comes after b.
struct ComesAfter {
    const DataGroup *groups;
    bool operator()(uint32_t a, uint32_t b) const {
        const DataGroup &x = groups[a];
        const DataGroup &y = groups[b];
        if (x.words[1] != y.words[1]) return x.words[1] > y.words[1];
        if (x.words[0] != y.words[0]) return x.words[0] < y.words[0];
        return a > b;
    }
};

// How far the pointers of one term can be passed over while the other
// terms' groups stand where they are. A pointer of the term whose start is
// below start cannot be reported (fewer other terms' current ranges begin
// at or before it than a report, or a section value report, needs), and one
// whose end is below end is taken before any other term's group moves.
struct SkipBounds {
    uint32_t term = 0;
    uint64_t start = 0;  // UINT64_MAX: no pointer of the term can be reported
    uint64_t end = 0;
    bool valid = false;
};

// The r-th smallest (from 1) of the values, UINT64_MAX when there are
// fewer; 0 when r is 0 (no other term needed). Reorders the values.
uint64_t NthSmallest(uint64_t *values, uint32_t count, int64_t r) {
    if (r <= 0) return 0;
    if (static_cast<uint64_t>(r) > count) return UINT64_MAX;
    std::nth_element(values, values + (r - 1), values + count);
    return values[r - 1];
}

SkipBounds ComputeSkipBounds(Collation &c, const SweepState &s, uint32_t term) {
    SkipBounds bounds;
    bounds.term = term;
    bounds.valid = true;
    bounds.end = UINT64_MAX;
    uint64_t *starts = c.termStarts.data;  // per term: smallest current start, UINT64_MAX none
    for (uint32_t t = 0; t < c.terms; ++t) starts[t] = UINT64_MAX;
    for (const DataGroup &q : c.groups) {
        if (q.left == 0 || q.term == term) continue;
        bounds.end = std::min(bounds.end, q.words[1]);
        if (q.section == nullptr) starts[q.term] = std::min(starts[q.term], q.words[0]);
    }
    // With section groups a step reports with one term fewer.
    const int64_t neededTerms = static_cast<int64_t>(s.n) - (s.anySection ? 1 : 0);
    const int64_t neededCounting = static_cast<int64_t>(s.b) - (s.anySection ? 1 : 0);
    uint64_t *values = starts + c.terms;
    uint32_t count = 0;
    for (uint32_t t = 0; t < c.terms; ++t) {
        if (t != term && starts[t] != UINT64_MAX) values[count++] = starts[t];
    }
    const uint64_t byTerms = NthSmallest(values, count, neededTerms - 1);
    count = 0;
    for (uint32_t t = 0; t < c.terms; ++t) {
        if (t != term && starts[t] != UINT64_MAX && TermCounts(c, t)) values[count++] = starts[t];
    }
    const uint64_t byCounting = NthSmallest(values, count, neededCounting - (TermCounts(c, term) ? 1 : 0));
    bounds.start = std::max(byTerms, byCounting);
    return bounds;
}

bool Skippable(const SkipBounds &bounds, const DataGroup &group) {
    return group.words[0] < bounds.start && group.words[1] < bounds.end;
}

// Rebuilds the heap from the groups with pointers left.
void BuildHeap(Collation &c) {
    c.heap.Clear();
    for (uint64_t i = 0; i < c.groups.count; ++i) {
        if (c.groups[i].left != 0) c.heap.data[c.heap.count++] = static_cast<uint32_t>(i);
    }
    std::make_heap(c.heap.data, c.heap.data + c.heap.count, ComesAfter{c.groups.data});
}

// The sweep of groups without extra values: the group to take next is the
// heap's top. Before a step, the pointers of the top group's term that
// cannot be reported and come before any other term's group moves are
// passed over in every group of that term; the bounds stay valid until a
// group of another term moves.
StatusCode SweepHeap(Collation &c, SweepState &s) {
    MVSInstance *instance = c.instance;
    if (!c.heap.Reserve(c.groups.count) || !c.termStarts.Reserve(uint64_t{c.terms} * 2 + 1)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to collate data groups", 1);
    }
    const ComesAfter order{c.groups.data};
    BuildHeap(c);
    SkipBounds bounds;
    while (c.heap.count != 0) {
        const uint32_t top = c.heap.data[0];
        DataGroup &picked = c.groups[top];
        if (!bounds.valid || bounds.term != picked.term) bounds = ComputeSkipBounds(c, s, picked.term);
        if (Skippable(bounds, picked)) {
            bool emptied = false;
            for (DataGroup &group : c.groups) {
                if (group.left == 0 || group.term != bounds.term) continue;
                while (Skippable(bounds, group)) {
                    if (!Advance(group)) {
                        emptied = true;
                        break;
                    }
                }
            }
            if (emptied && LiveTerms(c) < s.n) return KT_OK;
            BuildHeap(c);
            const StatusCode status = AskAbort(instance);
            if (status != KT_OK) return status;
            continue;
        }
        std::pop_heap(c.heap.data, c.heap.data + c.heap.count, order);
        const StatusCode status = SweepStep(c, s, picked);
        if (status != KT_OK) return status;
        if (picked.term != bounds.term) bounds.valid = false;
        if (Advance(picked)) {
            std::push_heap(c.heap.data, c.heap.data + c.heap.count, order);
        } else {
            --c.heap.count;
            if (LiveTerms(c) < s.n) return KT_OK;
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode Sweep(Collation &c, uint32_t n, uint32_t b) {
    SweepState s;
    s.n = n;
    s.b = b;
    bool anyExtra = false;
    for (const DataGroup &group : c.groups) {
        s.anySection = s.anySection || group.section != nullptr;
        anyExtra = anyExtra || (group.left != 0 && group.extraFlag != 0);
    }
    const uint64_t firstFlags = FirstIndexFlags(*c.instance);
    s.placeOnlyReported = (firstFlags & KT_MVS_INDEX_PLACE_ONLY) != 0 ||
                          ((firstFlags & KT_MVS_INDEX_POSTCODE_PLACE) != 0 && NoCountingTermCanWiden(c));
    if (LiveTerms(c) < n) return KT_OK;
    return anyExtra ? SweepLinear(c, s) : SweepHeap(c, s);
}

}  // namespace kt::mvs
