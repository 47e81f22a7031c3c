// Match collation after a search pass: which terms matched, the reading of
// their data records, the collation steps from all present terms down to
// the threshold, and the decision on another pass with wider allowances.
#include "dictionary/search/mvs_collate.h"

#include <algorithm>

#include "dictionary/search/mvs_collate_sweep.h"
#include "dictionary/index/mvs_data_record.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::mvs {
namespace {

// Frees the collation's arrays however MatchCompare ends.
struct CollationOwner {
    Collation collation;
    ~CollationOwner() { FreeCollation(&collation); }
};

bool PreExpanded(const MVSTerm &term) { return (term.qwFlags & KT_MVS_TERM_PRE_EXPANDED) != 0; }
bool Counting(const MVSTerm &term) { return (term.qwFlags & KT_MVS_TERM_COUNTS) != 0; }

// One collation step with j terms needed: direct reporting for a lone term,
// otherwise the sweep, the threshold b lowered by the premise-only terms
// while it still equals the threshold.
StatusCode CollateStep(Collation &c, uint32_t j, uint32_t *b, uint32_t threshold, bool partials) {
    if (j == 1 && c.counting <= 1) return ReportDirect(c, partials);
    StatusCode status = CollectGroups(c, partials);
    if (status != KT_OK) return status;
    if (*b == threshold) *b -= std::min(*b, PremiseOnlyTerms(c));
    // The sweep reports through the match callback alone.
    if (c.instance->match == nullptr) return KT_OK;
    return Sweep(c, j, *b);
}

// Steps 3 of the collation: from j = present terms down to b.
StatusCode Collate(Collation &c, uint32_t present, uint32_t threshold) {
    MVSInstance *instance = c.instance;
    StatusCode status = ReadDataRecords(instance, c.state, false, nullptr);
    if (status != KT_OK) return status;
    uint32_t j = present;
    uint32_t b = threshold;
    bool partialsRead = false;
    bool partialsExist = false;
    for (;;) {
        status = CollateStep(c, j, &b, threshold, false);
        if (status != KT_OK) return status;
        if (instance->report.qwResults == 0) {
            if (!partialsRead) {
                partialsRead = true;
                status = ReadDataRecords(instance, c.state, true, &partialsExist);
                if (status != KT_OK) return status;
            }
            if (partialsExist) {
                status = CollateStep(c, j, &b, threshold, true);
                if (status != KT_OK) return status;
            }
        }
        if (instance->report.qwResults != 0 || instance->match == nullptr || j == 0) return KT_OK;
        if (--j < b) return KT_OK;
    }
}

// The next pass decision; present marks the terms with a dictionary match
// that has a data position. 1: another pass; 0: none.
StatusCode NextPass(MVSInstance *instance, MVSSearchRequest *request, const uint8_t *present, uint32_t terms) {
    uint32_t stillMatching = 0;
    bool raised = false;
    for (uint32_t t = 0; t < request->dwTermCount; ++t) {
        MVSTerm &term = request->ptTerms[t];
        if (PreExpanded(term)) {
            ++stillMatching;
            continue;
        }
        const bool below = Counting(term) && term.dwEditDistance < term.dwMaxEditDistance;
        if (below) {
            ++stillMatching;
            if ((term.qwFlags & KT_MVS_TERM_SEARCH) != 0 && t < terms && present[t] != 0) {
                term.qwFlags &= ~uint64_t{KT_MVS_TERM_SEARCH};
            } else {
                ++term.dwEditDistance;
                term.qwFlags |= KT_MVS_TERM_SEARCH;
                raised = true;
            }
        } else if (term.dwEditDistance != KT_MVS_GIVEN_UP) {
            ++stillMatching;
        }
    }
    if (stillMatching < instance->threshold) return 0;
    if (raised) return 1;
    for (uint32_t t = 0; t < request->dwTermCount; ++t) {
        MVSTerm &term = request->ptTerms[t];
        if (PreExpanded(term)) continue;
        if (term.dwEditDistance < term.dwMaxEditDistance) {
            ++term.dwEditDistance;
            term.qwFlags |= KT_MVS_TERM_SEARCH;
            raised = true;
        } else {
            term.dwEditDistance = KT_MVS_GIVEN_UP;
            term.qwFlags &= ~uint64_t{KT_MVS_TERM_SEARCH};
        }
    }
    return raised ? 1 : 0;
}

}  // namespace

StatusCode MatchCompare(MVSInstance *instance) {
    SearchState *state = instance->work;
    if (state == nullptr || state->request == nullptr) return KT_OK;
    MVSSearchRequest *request = state->request;
    CollationOwner owner;
    Collation &c = owner.collation;
    c.instance = instance;
    c.state = state;
    c.request = request;
    const uint32_t termCount = request->ptTerms != nullptr ? request->dwTermCount : 0;
    c.terms = instance->report.ptInfo != nullptr ? std::min(termCount, instance->report.dwTermCount) : 0;
    // The first c.terms marks are the sweep's scratch; the next c.terms
    // keep the present terms for the next pass decision.
    if (!c.termMarks.Reserve(uint64_t{c.terms} * 2 + 1)) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVS: unable to collate data groups", 1);
    }

    // Which terms are present (some dictionary match with a data position).
    uint8_t *present = c.termMarks.data + c.terms;
    std::fill(present, present + c.terms, uint8_t{0});
    for (const DictionaryMatch &match : state->matches) {
        if (match.dataPosition != 0 && match.term < c.terms) present[match.term] = 1;
    }
    uint32_t presentTerms = 0;
    uint32_t matchedCounting = 0;
    for (uint32_t t = 0; t < c.terms; ++t) {
        const MVSTerm &term = request->ptTerms[t];
        if (Counting(term)) ++c.counting;
        if (PreExpanded(term)) present[t] = 1;
        if (present[t] == 0) continue;
        ++presentTerms;
        if (Counting(term)) ++matchedCounting;
    }
    // The strict first pass needs every counting term, once.
    const uint32_t threshold = instance->strictFirstPass ? c.counting : instance->threshold;
    instance->strictFirstPass = false;

    if (matchedCounting >= threshold) {
        const StatusCode status = Collate(c, presentTerms, threshold);
        if (status != KT_OK) return status;
    }
    if (instance->report.qwResults != 0) return 0;
    return NextPass(instance, request, present, c.terms);
}

void FreeMatchData(SearchState *state) {
    for (DictionaryMatch &match : state->matches) {
        KTFreeFixed(match.groups);
        KTFreeFixed(match.words);
        match.groups = nullptr;
        match.words = nullptr;
        match.groupCount = 0;
        match.read = false;
    }
    state->groupTotal = 0;
}

}  // namespace kt::mvs
