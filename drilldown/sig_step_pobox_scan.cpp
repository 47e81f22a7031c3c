// The match scan of the data store below one parent of a PO box step: the
// matches it reports entered into the sorted list, its progress poll, and
// the leaves that replace matches with something below them.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_step_pobox.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_sieve_glue.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_sieve.h"
#include "kt_status_store.h"
#include "kt_store.h"
#include "messaging/comms_calls.h"

namespace kt::sig {
namespace {

// The store scan polls for a client message when it has advanced this many
// positions and is at least as far from its end.
constexpr uint64_t kSigPoBoxPollSpacing = 1024;
constexpr uint64_t kSigPoBoxProgressMs = 2000;
constexpr uint32_t kSigPoBoxScanMode = 1;  // KTLL2_MatchToData
constexpr uint32_t kSigPoBoxRequestVersion = 5;
constexpr uint32_t kSigPoBoxItemMatched = 0x1;
constexpr uint32_t kSigPoBoxItemApprox = 0x4;
constexpr uint32_t kSigPoBoxItemEmptyInput = 0x100;

// Ordered by the position's low 32 bits, then by text (none first).
bool SigPoBoxBefore(const SigPoMatch &a, const SigPoMatch &b) {
    const uint32_t pa = static_cast<uint32_t>(a.position), pb = static_cast<uint32_t>(b.position);
    if (pa != pb) return pa < pb;
    if (a.hasText != b.hasText) return !a.hasText;
    return a.text < b.text;
}

// The store's progress: every 1024 positions (while more than that remain)
// look for a client message, and send 1253 at most every 2000 ms.
StatusCode SigPoBoxProgress(void *userData, uint64_t end, uint64_t stopped) {
    auto *scan = static_cast<SigPoScan *>(userData);
    if (stopped <= scan->lastPoll + kSigPoBoxPollSpacing || end <= stopped + kSigPoBoxPollSpacing) return KT_OK;
    scan->lastPoll = stopped;
    SieveGlueInstance &instance = *scan->instance;
    const uint64_t now = SigNow();
    if (now - instance.progressTime > kSigPoBoxProgressMs) {
        instance.progressTime = now;
        static const uint8_t kProgressBody[1] = {0};
        const StatusCode sent =
            SendToClient(instance.connection, KT_SIG_MSG_PROGRESS, kProgressBody, sizeof kProgressBody);
        if (sent != KT_OK) return sent;
    }
    const StatusCode received = kt::comms::TakeStop(instance.connection);
    if (received == KT_OK) return KT_ERR_SIEVE_STOPPED;
    return received == KT_ERR_COMMS_NO_MESSAGE ? KT_OK : received;
}

// The deepest level of the reported path: the matched object itself.
uint64_t SigPoBoxPathEnd(const LLD *lld) {
    uint64_t deepest = 0;
    for (uint32_t o = 0; lld != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        for (uint32_t l = 0; object != nullptr && l < object->wLevelCount; ++l) {
            if (object->pptLevel[l] != nullptr) deepest = std::max(deepest, object->pptLevel[l]->dwPos);
        }
    }
    return deepest;
}

bool SigPoBoxFlagFrom(const MatchItem *items, uint32_t count, bool textGiven) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t flags = items[i].dwFlags;
        if ((flags & kSigPoBoxItemMatched) != 0 && ((flags & kSigPoBoxItemEmptyInput) != 0 || textGiven)) {
            return true;
        }
    }
    return false;
}

// One match of the scan: entered with its score, range text and flags; an
// approximately matched item has its full-match bit cleared and the match is
// entered once more without text.
StatusCode SigPoBoxOnMatch(void *userData, MatchItem *items, uint32_t count, const char *rangeText, int leaf,
                           LLD *lld) {
    auto *scan = static_cast<SigPoScan *>(userData);
    count = std::min<uint32_t>(count, 32);
    SigPoMatch match;
    match.position = SigPoBoxPathEnd(lld);
    match.score = static_cast<uint32_t>(KTLL2_ScoreMatch(items, count, nullptr, 0, nullptr, 0));
    match.flags = leaf != 0 ? KT_SIG_ENTRY_LEAF : 0;
    if (rangeText != nullptr && rangeText[0] != '\0') {
        match.hasText = true;
        match.flags |= KT_SIG_ENTRY_RANGE_TEXT;
        const StatusCode copied = kt::NoMemoryStatus([&] { match.text = rangeText; }, [scan] {
            return scan->failure = _ErrorSignal(KT_ERR_NO_MEMORY, "allocating range match string", 1);
        });
        if (copied != KT_OK) return copied;
    }
    match.matched = SigPoBoxFlagFrom(items, count, scan->textGiven);
    bool approximate = false;
    for (uint32_t i = 0; i < count; ++i) {
        if ((items[i].dwFlags & kSigPoBoxItemMatched) != 0 && (items[i].dwFlags & kSigPoBoxItemApprox) != 0) {
            items[i].dwFlags &= ~static_cast<uint64_t>(kSigPoBoxItemMatched);
            approximate = true;
        }
    }
    SigPoMatch plain;
    if (approximate) {
        plain = match;
        plain.hasText = false;
        plain.text.clear();
        plain.flags &= ~static_cast<uint64_t>(KT_SIG_ENTRY_RANGE_TEXT);
        plain.matched = SigPoBoxFlagFrom(items, count, scan->textGiven);
    }
    StatusCode status = scan->list->Add(std::move(match));
    if (status == KT_OK && approximate) status = scan->list->Add(std::move(plain));
    if (status != KT_OK) scan->failure = status;
    return status;
}

}  // namespace

StatusCode SigPoBoxScan(SieveGlueInstance &instance, SigPoScan &scan, uint64_t position, const char *text) {
    kt::Vector<const char *> prefixes;
    const StatusCode allocated = kt::NoMemoryStatus([&] {
        for (const kt::String &prefix : instance.poBoxStrings) prefixes.push_back(prefix.c_str());
    }, "allocating PO Box array");
    if (allocated != KT_OK) return allocated;
    const OLT poBox{KT_OBJ_POBOX, 0xffff, 0xffff};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kSigPoBoxRequestVersion;
    request.dwFunction = KT_LL2_MATCH_SCAN;
    request.pvInstance = instance.store;
    KT_LL2_SLOT(&request, 5) = kSigPoBoxScanMode;
    KT_LL2_SLOT(&request, 6) = position & 0x7fffffffu;
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uintptr_t>(&poBox);
    KT_LL2_SLOT(&request, 8) = 1;
    KT_LL2_SLOT(&request, 9) = reinterpret_cast<uintptr_t>(prefixes.empty() ? nullptr : prefixes.data());
    KT_LL2_SLOT(&request, 10) = prefixes.size();
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uintptr_t>(text);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uintptr_t>(&scan);
    KT_LL2_SLOT(&request, 13) = reinterpret_cast<uintptr_t>(&SigPoBoxOnMatch);
    KT_LL2_SLOT(&request, 14) = reinterpret_cast<uintptr_t>(&SigPoBoxProgress);
    KT_LL2_SLOT(&request, 15) = instance.poBoxValue;
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

namespace {

// The leaves below position (first child, next sibling, up), each entered
// as a copy of the match with the leaf bit.
// A leaf standing in for a match: the match's match flag, entry flags with
// the leaf bit and score; the match's text stays with the match's position.
SigPoMatch SigPoBoxLeafOf(const SigPoMatch &match, uint64_t position) {
    SigPoMatch leaf;
    leaf.position = position;
    leaf.matched = match.matched;
    leaf.flags = match.flags | KT_SIG_ENTRY_LEAF;
    leaf.score = match.score;
    return leaf;
}

StatusCode SigPoBoxLeaves(void *store, const SigPoMatch &match, SigPoList &into) {
    StatusCode status = PositionLLD(store, match.position, nullptr);
    if (status != KT_OK) return status;
    uint64_t at = 0;
    status = MoveLLD(store, KT_LL2_CHILD, &at, nullptr);
    if (status == KT_ERR_LL2_NO_OBJECT) {
        // Nothing below: the match is its own leaf and keeps its text.
        SigPoMatch leaf = match;
        leaf.flags |= KT_SIG_ENTRY_LEAF;
        return into.Add(std::move(leaf));
    }
    uint32_t depth = 1;
    while (status == KT_OK) {
        uint64_t below = 0;
        status = MoveLLD(store, KT_LL2_CHILD, &below, nullptr);
        if (status == KT_OK) {
            at = below;
            ++depth;
            continue;
        }
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
        status = into.Add(SigPoBoxLeafOf(match, at));
        if (status != KT_OK) return status;
        // The next sibling here or of the nearest ancestor below the match.
        for (;;) {
            status = MoveLLD(store, KT_LL2_NEXT, &at, nullptr);
            if (status != KT_ERR_LL2_NO_OBJECT) break;
            if (--depth == 0) return KT_OK;
            status = MoveLLD(store, KT_LL2_PARENT, &at, nullptr);
            if (status != KT_OK) return status;
        }
    }
    return status;
}

}  // namespace

StatusCode SigPoBoxReplaceNonLeaves(void *store, SigPoList &list) {
    SigPoList result;
    for (const SigPoMatch &match : list.matches) {
        const StatusCode status =
            (match.flags & KT_SIG_ENTRY_LEAF) != 0 ? result.Add(match) : SigPoBoxLeaves(store, match, result);
        if (status != KT_OK) return status;
    }
    list.matches.swap(result.matches);
    return KT_OK;
}

StatusCode SigPoList::Add(SigPoMatch match) {
    return kt::NoMemoryStatus([&]() -> StatusCode {
        auto at = std::lower_bound(matches.begin(), matches.end(), match, SigPoBoxBefore);
        if (at != matches.end() && !SigPoBoxBefore(match, *at)) return KT_OK;
        if (matches.size() == matches.capacity()) matches.reserve(matches.size() + 1000);
        at = std::lower_bound(matches.begin(), matches.end(), match, SigPoBoxBefore);
        matches.insert(at, std::move(match));
        return KT_OK;
    }, "reallocating PO matches");
}

uint64_t SigPoList::MatchedCount() const {
    return static_cast<uint64_t>(std::count_if(matches.begin(), matches.end(),
                                               [](const SigPoMatch &m) { return m.matched; }));
}

}  // namespace kt::sig
