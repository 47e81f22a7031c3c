// Sieve_Step: from one search result, the street, organisation or PO box
// entries below it whose keys begin with a text. The result's bitmaps are
// decoded into the bitmap slots of the indexes its links name (ReadBitmaps,
// also exported), each active slot is searched for the run of entries
// matching the text, and each entry is tied to the result's object
// references through the ancestry test of the store.
#include <algorithm>
#include <new>
#include <vector>

#include "drilldown/svi_step.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_status_sieve.h"

namespace kt::svi {

namespace {

constexpr uint64_t kPositionMask = 0x7FFFFFFFull;  // an object reference's position without the direct mark

uint64_t EntryFlagOf(uint32_t kind) { return uint64_t{1} << kind; }

// The kind flags of a step result that stands for the step's kind itself
// (street or organisation for kind 3).
uint64_t StepKindFlags(uint32_t kind) {
    return kind == kSviStreetAndOrg ? (KT_SVI_ENTRY_STREET | KT_SVI_ENTRY_ORG) : EntryFlagOf(kind);
}

// A link's bitmap position of a table kind, in the index it names:
// kSviNone when absent, or for PO boxes when that index has no PO box
// bitmap area (its links then store no PO box position).
uint32_t LinkBitmap(const SieveIndexContext &context, const SieveLink &link, uint32_t kind) {
    if (kind == kSviPoBox && context.header.bitmaps[kSviPoBox] == 0) return kSviNone;
    const uint64_t position = kind == kSviStreet ? link.qwStreetBitmap
                              : kind == kSviOrganisation ? link.qwOrgBitmap
                                                         : link.qwPoBoxBitmap;
    return position > kSviNone ? kSviNone : static_cast<uint32_t>(position);
}

bool MainHasPoBoxArea(const SieveReader &reader) { return reader.main.header.bitmaps[kSviPoBox] != 0; }

// The result's links as the decoder's wishes, written into wants (cleared
// first, its storage kept); a link naming no index of the reader has
// nothing to decode and is left out.
void WantsInto(std::span<SieveIndexContext *const> all, const SieveResult &result, kt::Vector<BitmapWant> &wants) {
    wants.clear();
    if (result.ptLinks == nullptr) return;
    wants.reserve(result.dwLinkCount);
    for (uint32_t i = 0; i < result.dwLinkCount; ++i) {
        const SieveLink &link = result.ptLinks[i];
        if (link.dwIndex >= all.size()) continue;
        BitmapWant want;
        want.context = all[link.dwIndex];
        for (uint32_t kind = 0; kind < 3; ++kind) want.positions[kind] = LinkBitmap(*want.context, link, kind);
        wants.push_back(want);
    }
}

// Probe: does the result have links of the kind?
bool HasLinksOfKind(const SieveReader &reader, std::span<SieveIndexContext *const> all, const SieveResult &result,
                    uint32_t kind) {
    if (kind == kSviPoBox && !MainHasPoBoxArea(reader)) {
        if (result.ptRefs == nullptr) return false;
        for (uint32_t i = 0; i < result.dwRefCount; ++i) {
            if (result.ptRefs[i].qwCount != 0) return true;
        }
        return false;
    }
    // The links' wishes as WantsInto makes them, looked at one by one.
    if (result.ptLinks == nullptr) return false;
    for (uint32_t i = 0; i < result.dwLinkCount; ++i) {
        const SieveLink &link = result.ptLinks[i];
        if (link.dwIndex >= all.size()) continue;
        const SieveIndexContext &context = *all[link.dwIndex];
        if (kind == kSviStreetAndOrg) {
            if (LinkBitmap(context, link, kSviStreet) != kSviNone ||
                LinkBitmap(context, link, kSviOrganisation) != kSviNone) {
                return true;
            }
        } else if (LinkBitmap(context, link, kind) != kSviNone) {
            return true;
        }
    }
    return false;
}

// One step in progress.
struct SviStepRun {
    SieveReader *reader = nullptr;
    const SieveResult *selected = nullptr;  // its object references tie the entries
    SviAncestryFn ancestry = nullptr;
    void *ancestryContext = nullptr;
    uint64_t total = 0;
};

// Adds one entry: one step result per object reference of the selected
// result that it is tied to (the pair reduces to one position), holding the
// higher of the two positions. The entry was counted once in the total;
// it now counts once per tie.
StatusCode AddEntry(SviStepRun *run, const char *key, uint64_t kindFlags, uint32_t mark, uint64_t position) {
    const SieveResult &selected = *run->selected;
    for (uint32_t i = 0; selected.ptRefs != nullptr && i < selected.dwRefCount; ++i) {
        const uint64_t reference = selected.ptRefs[i].qwDataPosition & kPositionMask;
        uint64_t pair[2] = {reference, position};
        uint32_t count = 2;
        StatusCode status = run->ancestry(run->ancestryContext, pair, &count);
        if (status != KT_OK) return status;
        if (count != 1) continue;
        status = AppendStepResult(run->reader, key, std::max(reference, position), kindFlags, mark);
        if (status != KT_OK) return status;
        ++run->total;
    }
    if (run->total > 0) --run->total;
    return KT_OK;
}

// Adds the entries at list positions [from, to) of a slot.
StatusCode AddListed(SviStepRun *run, const SieveIndexContext &context, const BitmapSlot &slot, uint32_t from,
                     uint32_t to) {
    for (uint32_t at = from; at < to; ++at) {
        SviStepEntry entry;
        StatusCode status = ReadStepEntry(*run->reader, context, slot.kind, slot.entries[at].entry, true, &entry);
        if (status != KT_OK) return status;
        const uint64_t flags = EntryFlagOf(slot.kind) | (entry.noKey ? KT_SVI_ENTRY_NO_KEY : 0);
        status = AddEntry(run, entry.key, flags, slot.entries[at].mark, entry.position);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Adds the slot's matches that are not exact.
StatusCode AddRest(SviStepRun *run, const SviSlotWork &work) {
    return AddListed(run, *work.context, *work.slot, work.match.exactEnd, work.match.emptyStart);
}

StatusCode SignalBadIndex(const SieveResult *result) {
    if (result == nullptr) return _ErrorSignal(KT_ERR_SIEVE_BAD_STEP_INDEX, "Supplied offset > MatchTop in Sieve_Step", 1);
    _ErrorSignal(KT_ERR_SIEVE_BAD_STEP_INDEX, "NULL ptLink in Sieve_Step", 1);
    char key[kSviKeyText] = {};
    std::copy_n(result->szKey, kSviMaxKeyChars, key);
    return _ErrorSignal(KT_ERR_SIEVE_BAD_STEP_INDEX, key, 1);
}

// Searches every active slot, adds the exact entries at once and the rest
// as the limit (or the split of a street-or-organisation step) allows.
StatusCode SearchSlots(SviStepRun *run, std::span<SieveIndexContext *const> all, SviStepRequest *request,
                       uint32_t kind, const char *text) {
    const uint64_t maximum = request->dwMaxResults;
    const uint64_t limit = std::min<uint64_t>(maximum, KT_SVI_MAX_RESULTS);
    SviSlotSearch search;
    search.text = text;
    uint32_t ended = 0;
    search.textEmpty = StringsAlike(text, "", &ended) == 0;
    search.restart = request->dwRestart != 0;

    kt::Vector<SviSlotWork> &work = run->reader->slotWork;
    work.clear();
    for (SieveIndexContext *context : all) {
        for (uint32_t a = 0; a < context->activeCount && a < kSviBitmapSlots; ++a) {
            SviSlotWork slot{context, &context->slots[context->active[a] % kSviBitmapSlots], {}};
            search.readKeysWhenEmpty = run->total <= maximum;
            StatusCode status = FindSlotMatch(*run->reader, *context, slot.slot, search, &slot.match);
            if (status != KT_OK) return status;
            run->total += slot.match.Size();
            const SviSlotMatch &m = slot.match;
            if ((status = AddListed(run, *context, *slot.slot, m.low, m.exactEnd)) != KT_OK) return status;
            if ((status = AddListed(run, *context, *slot.slot, m.emptyStart, m.high)) != KT_OK) return status;
            work.push_back(slot);
        }
    }
    if (run->total <= limit) {
        for (const SviSlotWork &slot : work) {
            const StatusCode status = AddRest(run, slot);
            if (status != KT_OK) return status;
        }
        return KT_OK;
    }
    if (kind != kSviStreetAndOrg || run->total > request->qwSplitLimit) return KT_OK;
    // Split: the streets when they fit the limit, then a single organisation,
    // or word that several would follow.
    uint64_t streets = 0, organisations = 0;
    for (const SviSlotWork &slot : work) {
        (slot.slot->kind == kSviStreet ? streets : organisations) += slot.match.Size();
    }
    for (const SviSlotWork &slot : work) {
        const bool add = slot.slot->kind == kSviStreet ? streets <= limit : organisations == 1;
        if (!add) continue;
        const StatusCode status = AddRest(run, slot);
        if (status != KT_OK) return status;
    }
    if (organisations > 1 && (request->qwOptions & KT_SVI_OPT_ASK_ORGS) != 0) {
        request->qwOptions |= KT_SVI_OPT_SEVERAL_ORGS;
    }
    return KT_OK;
}

StatusCode StepSieve(SieveReader *reader, SviStepRequest *request) {
    const auto kind = static_cast<uint32_t>(request->qwStepFlags & KT_SVI_KIND_MASK);
    const bool previousBitmaps = request->iIndex == KT_SVI_PREVIOUS_BITMAPS;
    const int64_t index = previousBitmaps ? 0 : request->iIndex;
    if (index < 0 || index >= int64_t{reader->resultCount} || reader->results == nullptr) {
        request->qwTotal = 0;
        SignalBadIndex(nullptr);
        return KT_OK;
    }
    const SieveResult &selected = reader->results[index];
    if (selected.dwRefCount > 0 && selected.ptRefs == nullptr) {
        request->qwTotal = 0;
        SignalBadIndex(&selected);
        return KT_OK;
    }
    const std::span<SieveIndexContext *const> all = AllIndexes(reader);
    if ((request->qwStepFlags & KT_SVI_STEP_PROBE) != 0) {
        if (HasLinksOfKind(*reader, all, selected, kind)) request->qwStepFlags |= KT_SVI_STEP_PROBE_FOUND;
        return KT_OK;
    }
    request->qwTotal = 0;
    if (kind == kSviPoBox && !MainHasPoBoxArea(*reader)) {
        // The PO boxes are listed from the data store; here only their number.
        uint64_t total = 0;
        for (uint32_t i = 0; i < selected.dwRefCount; ++i) {
            const uint64_t count = selected.ptRefs[i].qwCount;
            total = count > UINT64_MAX - total ? UINT64_MAX : total + count;
        }
        request->qwTotal = total;
        return KT_OK;
    }
    if (!previousBitmaps) {
        const StatusCode status = ReadBitmaps(reader, &selected, kind);
        if (status != KT_OK) return status;
    }
    SviStepRun run;
    run.reader = reader;
    run.selected = &selected;
    run.ancestry = reader->ancestry != nullptr ? reader->ancestry : StoreAncestry;
    run.ancestryContext = reader->ancestry != nullptr ? reader->ancestryContext : reader->store;
    const char *text = request->pszText != nullptr ? request->pszText : "";
    StatusCode status = KT_OK;
    if (text[0] == '\0') {
        // Objects that are themselves results below the key.
        for (uint32_t i = 0; i < selected.dwRefCount && status == KT_OK; ++i) {
            const uint64_t position = selected.ptRefs[i].qwDataPosition;
            if ((position & kSviDirectMark) == 0) continue;
            ++run.total;
            status = AddEntry(&run, "", StepKindFlags(kind), 0, position & kPositionMask);
        }
    }
    if (status == KT_OK) status = SearchSlots(&run, all, request, kind, text);
    request->qwTotal = run.total;
    return status;
}

}  // namespace

}  // namespace kt::svi

extern "C" KT_API StatusCode ReadBitmaps(SieveReader *ptReader, const SieveResult *ptResult, uint32_t dwKind) {
    using namespace kt::svi;
    if (ptReader == nullptr || ptResult == nullptr) return _ErrorSignal(KT_ERR_SIEVE_NO_BITMAP, nullptr, 1);
    return kt::NoExceptionStatus([&] {
        const std::span<SieveIndexContext *const> all = AllIndexes(ptReader);
        kt::Vector<BitmapWant> &wants = ptReader->wants;
        WantsInto(all, *ptResult, wants);
        const StatusCode status = kt::svi::ReadBitmaps(all, wants, dwKind);
        if (status == kSviNoBitmap || status == kSviAllSlotsInUse) return _ErrorSignal(status, nullptr, 1);
        return status;
    }, [] { return SviNoMemory("Bitmap allocation"); });
}

extern "C" KT_API StatusCode Sieve_Step(SieveReader *ptReader, SviStepRequest *ptRequest) {
    using namespace kt::svi;
    if (ptReader == nullptr || ptRequest == nullptr) {
        return _ErrorSignal(KT_ERR_SIEVE_BAD_STEP_INDEX, "Supplied offset > MatchTop in Sieve_Step", 1);
    }
    return kt::NoExceptionStatus([&] { return StepSieve(ptReader, ptRequest); }, [ptRequest] {
        ptRequest->qwTotal = 0;
        return SviNoMemory("Couldn't allocate return match block");
    });
}
