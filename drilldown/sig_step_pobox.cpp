// PO box steps of data sets whose index keeps no PO box bitmaps: the PO
// boxes below the levels the user has stepped through are found by match
// scans of the data store (sig_step_pobox_scan.cpp) and written as address
// entries; a step without text over many PO boxes answers its head only.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "drilldown/sig_step_internal.h"
#include "drilldown/sig_step_pobox.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_sieve_glue.h"
#include "kt_status_kernel.h"
#include "kt_store.h"

namespace kt::sig {
namespace {

// From this many PO boxes on, a step without text answers its head only.
constexpr uint64_t kSigPoBoxRefuseFrom = 750;
constexpr uint32_t kSigPoBoxNormaliseKind = 1;

// True when the address holds a PO box: a PO box object, or a range that
// stands for one.
bool SigPoBoxHeld(const LLD *lld) {
    // Object slots may be null and are skipped. The levels are looked at only for range objects,
    // because the object code is part of the inner loop's condition.
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_POBOX) return true;
        for (uint32_t l = 0; object->wObjectCode == KT_OBJ_RANGE && l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->ptRange != nullptr && level->ptRange->tFirst.wObjType == KT_OBJ_POBOX) {
                return true;
            }
        }
    }
    return false;
}

// The parents not below another one, with their matched-tag words.
StatusCode SigPoBoxTopParents(SieveGlueInstance &instance, const SigParents &parents, SigParents &top) {
    // Positions and words are parallel arrays; pairing stops at the shorter one, so a position
    // without a word is left out.
    const size_t pairs = std::min(parents.positions.size(), parents.words.size());
    kt::Vector<uint64_t> kept;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        // Bit 31 is masked off here and again in the comparison below, so 0x80000010 and 0x10
        // count as the same parent.
        for (size_t i = 0; i < pairs; ++i) kept.push_back(parents.positions[i] & 0x7fffffffu);
    }, "allocating parent refs");
    if (allocated != KT_OK) return allocated;
    if (!kept.empty()) {
        LL2Request request{};
        request.qwSize = sizeof request;
        request.dwFunction = KT_LL2_REMOVE_SUBORDINATES;
        request.pvInstance = instance.store;
        // Slot 5 carries the count in and the number kept out, while the array in slot 6 is edited
        // in place.
        KT_LL2_SLOT(&request, 5) = kept.size();
        KT_LL2_SLOT(&request, 6) = reinterpret_cast<uintptr_t>(kept.data());
        KTLL2Access(&request);
        if (request.iStatus != KT_OK) return static_cast<StatusCode>(request.iStatus);
        // The minimum lets the resize only shrink, so no zero positions can be added as parents.
        kept.resize(std::min<uint64_t>(KT_LL2_SLOT(&request, 5) & 0xffffffffu, kept.size()));
    }
    // The store returns positions only, so each one's word is looked up again in the original
    // pairs. With duplicates the first pair wins: 0x80000010 with word 3 before 0x10 with word 7
    // gives word 3.
    for (uint64_t position : kept) {
        for (size_t i = 0; i < pairs; ++i) {
            if ((parents.positions[i] & 0x7fffffffu) != position) continue;
            top.positions.push_back(position);
            top.words.push_back(parents.words[i]);
            break;
        }
    }
    return KT_OK;
}

}  // namespace

// Collects the matches of all top parents into one sorted list, turns them into leaves, and only
// then writes the head, the matched elements and the entries, since the head needs the final
// counts.
StatusCode HandlePOBoxSearch(SieveGlueInstance &instance, SviStepRequest &step, SigReply &reply,
                             const char *stepText, const SigParents &parents) {
    const char *text = stepText != nullptr ? stepText : "";
    SigParents top;
    StatusCode status = SigPoBoxTopParents(instance, parents, top);
    if (status != KT_OK) return status;
    SigStepHead head;
    head.options = static_cast<uint32_t>(step.qwOptions);
    // A total of 750 without text gets a head with count 0 and total 750, and the return value -1;
    // 749 goes on to the scans.
    if (step.qwTotal >= kSigPoBoxRefuseFrom && text[0] == '\0') {
        head.total = static_cast<uint32_t>(std::min<uint64_t>(step.qwTotal, UINT32_MAX));
        status = SigPutStepHead(reply, head);
        return status != KT_OK ? status : -1;
    }

    // The normaliser edits its buffer, so it gets a copy. The + 1 brings the terminator along,
    // which leaves one valid byte even for empty text.
    kt::Vector<char> normalised(text, text + std::strlen(text) + 1);
    KTLL2_PreprocessInputTerms(normalised.data(), kSigPoBoxNormaliseKind);
    SigPoList list;
    SigPoScan scan;
    scan.instance = &instance;
    scan.list = &list;
    scan.textGiven = text[0] != '\0';
    for (size_t p = 0; p < top.positions.size(); ++p) {
        LLD *lld = nullptr;
        status = PositionLLD(instance.store, top.positions[p], nullptr);
        if (status == KT_OK) status = ReadLLD(instance.store, &lld);
        if (status != KT_OK) return status;
        // A parent that is itself a PO box is entered without a scan. Its leaf bit makes the
        // replacement step below keep it as it is.
        if (SigPoBoxHeld(lld)) {
            SigPoMatch self;
            self.position = top.positions[p];
            self.matched = true;
            self.flags = KT_SIG_ENTRY_LEAF;
            status = list.Add(std::move(self));
        } else {
            // Progress is measured from the parent's own position: for a parent at 5000 the first
            // poll comes at 6025 or later.
            scan.lastPoll = top.positions[p];
            status = SigPoBoxScan(instance, scan, top.positions[p], normalised.data());
            // A failure recorded inside a callback takes precedence over the status the store
            // returned for the scan.
            if (scan.failure != KT_OK) status = scan.failure;
            if (status == KT_OK) status = CheckAbort(instance);
        }
        if (status != KT_OK) return status;
    }
    // This must come before the counting, as one match with three leaves below it becomes three
    // entries.
    status = SigPoBoxReplaceNonLeaves(instance.store, list);
    if (status != KT_OK) return status;

    const uint64_t matches = list.matches.size();
    // With a maximum of 50, 40 matches are all written, matched or not. For 60 matches of which 12
    // are matched, count is 12, total is 60 and only the 12 are written.
    const bool all = matches <= step.dwMaxResults;
    head.count = static_cast<uint32_t>(std::min<uint64_t>(all ? matches : list.MatchedCount(), UINT32_MAX));
    head.total = static_cast<uint32_t>(std::min<uint64_t>(matches, UINT32_MAX));
    status = SigPutStepHead(reply, head);
    if (status == KT_OK) status = SigComputeMatchedElements(instance, top.positions.data(), nullptr,
                                                            static_cast<uint32_t>(top.positions.size()));
    if (status == KT_OK) status = SigPutMatchedElements(reply, instance);
    // Starts one packing list for the whole loop below, so it is called once and not per entry.
    if (status == KT_OK) status = ClearPacking(instance.store);
    uint64_t written = 0;
    // A full reply still returns KT_OK, so the loop has to test for it separately.
    for (size_t i = 0; status == KT_OK && i < list.matches.size() && !SigReplyFull(reply); ++i) {
        const SigPoMatch &match = list.matches[i];
        if (!all && !match.matched) continue;
        // Only entries that pass the filter are counted, so the abort check runs before the 1st,
        // 51st and 101st of them.
        if (written++ % kSigCheckEvery == 0 && (status = CheckAbort(instance)) != KT_OK) break;
        LLD *lld = nullptr;
        status = PositionLLD(instance.store, match.position, nullptr);
        if (status == KT_OK) status = ReadLLD(instance.store, &lld);
        if (status != KT_OK) break;
        SigSetMatchedTags(lld, top);
        // The range text is set after the tags, and only for matched entries; others keep the
        // range element as read.
        if (match.matched && match.hasText) status = SigSetPoBoxRangeText(lld, match.text.c_str());
        if (status == KT_OK) {
            // The score is capped to fit 16 bits: 70000 is sent as 65535, where a plain cast would
            // wrap to 4464.
            status = SigPutEntry(instance, reply, lld, match.flags, static_cast<uint32_t>(match.position),
                                 static_cast<uint16_t>(std::min<uint32_t>(match.score, 0xffff)));
        }
    }
    return status;
}

}  // namespace kt::sig
