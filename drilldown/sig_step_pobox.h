// The PO box matches of a step served from the data store: the sorted list
// of matches, the match scan below one parent (with its progress poll) and
// the replacement of non-leaf matches by the leaves below them.
#ifndef KT_SIG_STEP_POBOX_H
#define KT_SIG_STEP_POBOX_H

#include <cstdint>
#include <string>
#include <vector>

#include "drilldown/sig_glue.h"
#include "kernel/memory/kt_allocator.h"

namespace kt::sig {

// One PO box found: its data position, its range text (absent or owned),
// whether the step text matched it, its entry flags and score.
struct SigPoMatch {
    uint64_t position = 0;
    bool hasText = false;
    kt::String text;
    bool matched = false;
    uint64_t flags = 0;
    uint32_t score = 0;
};

// The matches of one step, sorted (by the position's low 32 bits, then by
// text, none first), each (position, text) once.
struct SigPoList {
    kt::Vector<SigPoMatch> matches;

    // Inserts unless present. -1001 "reallocating PO matches".
    StatusCode Add(SigPoMatch match);
    uint64_t MatchedCount() const;
};

// What the scan's callbacks share.
struct SigPoScan {
    SieveGlueInstance *instance = nullptr;
    SigPoList *list = nullptr;
    bool textGiven = false;
    uint64_t lastPoll = 0;
    StatusCode failure = KT_OK;  // a failure of the glue inside a callback
};

// Scans the store below position for PO boxes matching text (normalised),
// entering what it finds into scan.list. Every 1024 positions it looks for
// a client message (-8408) and at most every 2000 ms sends 1253. The
// store's status, or that of the callbacks.
StatusCode SigPoBoxScan(SieveGlueInstance &instance, SigPoScan &scan, uint64_t position, const char *text);
// Replaces every match without the leaf bit by the leaves below it.
StatusCode SigPoBoxReplaceNonLeaves(void *store, SigPoList &list);

}  // namespace kt::sig

#endif
