// The reader's matched keys and results: room for matched keys, results
// built from link records (equal results of different indexes merged, flags
// set), the lookup of matched main keys in the extension indexes of the
// additional indexes, index numbers, and the freeing of what a reader holds.
#include <algorithm>
#include <cstring>
#include <new>

#include "drilldown/svi_reader.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::svi {

namespace {

// Turns link records into the reader's result array and manages the arrays that the reader owns.
// Room for matched keys comes from CheckThreshold, and the extension lookup inserts copies of main
// keys that name additional indexes. BuildStageOneResults fills one result per record, folds equal
// ones together and then sets flags. Inserting keys and merging results both adjust the reader's
// total. The exported functions whose work can throw run it inside kt::NoExceptionStatus, so it
// comes back as a status.
constexpr uint32_t kFirstKeyCapacity = 64;

// Frees the links and references of results[0..count).
void FreeResultContents(SieveResult *results, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        KTFreeFixed(results[i].ptRefs);
        KTFreeFixed(results[i].ptLinks);
        results[i].ptRefs = nullptr;
        results[i].ptLinks = nullptr;
    }
}

// Equal positions ignoring the direct mark, in the same order.
bool SameReferences(const SieveResult &a, const SieveResult &b) {
    if (a.dwRefCount != b.dwRefCount) return false;
    for (uint32_t r = 0; r < a.dwRefCount; ++r) {
        if ((a.ptRefs[r].qwDataPosition & ~uint64_t{kSviDirectMark}) !=
            (b.ptRefs[r].qwDataPosition & ~uint64_t{kSviDirectMark})) {
            return false;
        }
    }
    return true;
}

// Only the first link of each side is compared. A later result still has just the link FillResult
// gave it, but into may have gathered more: with links of indexes 0 and 1 it still accepts another
// record of index 1. Two records of the same index are not merged directly, even when the rest is
// equal.
bool Mergeable(const SieveResult &into, const SieveResult &later) {
    if (into.dwLinkCount == 0 || later.dwLinkCount == 0) return false;
    const SieveLink &a = into.ptLinks[0];
    const SieveLink &b = later.ptLinks[0];
    return a.dwIndex != b.dwIndex && a.qwLinkNumber == b.qwLinkNumber && SameReferences(into, later) &&
           std::strcmp(into.szKey, later.szKey) == 0;
}

// Appends later's first link to into's links (the array grows when a
// result gathers more links than there are indexes) and drops the direct
// mark of into's references where later's lack it.
StatusCode MergeInto(SieveResult *into, const SieveResult &later, uint32_t *linkCapacity) {
    // Doubling works because the capacity starts at one or more. With one additional index it
    // starts at 2, so a third link finds 2 >= 2 and grows the array to 4. The old pointer is
    // replaced only on success, so after a failure the result still holds it for freeing.
    if (into->dwLinkCount >= *linkCapacity) {
        const uint32_t grown = *linkCapacity * 2;
        void *links = _ReAllocFixed(into->ptLinks, KT_ALLOC_ZERO, uint64_t{grown} * sizeof(SieveLink));
        if (links == nullptr) return SviNoMemory("SIX: allocating private stage link retn info");
        into->ptLinks = static_cast<SieveLink *>(links);
        *linkCapacity = grown;
    }
    // One link is all that later has, since merging has not reached it as a target yet. The link
    // is copied by value, so later's array can be freed afterwards.
    into->ptLinks[into->dwLinkCount++] = later.ptLinks[0];
    for (uint32_t r = 0; r < into->dwRefCount; ++r) {
        if ((later.ptRefs[r].qwDataPosition & kSviDirectMark) == 0) {
            into->ptRefs[r].qwDataPosition &= ~uint64_t{kSviDirectMark};
        }
    }
    return KT_OK;
}

// Starts with all three flags set and clears a flag as soon as one link has that bitmap. It must
// run after merging, because a link taken over from another index can clear a flag that the first
// link left set.
uint64_t ResultFlags(const SieveReader &reader, const SieveResult &result) {
    uint64_t flags = KT_SVI_RESULT_NO_STREET | KT_SVI_RESULT_NO_ORG | KT_SVI_RESULT_NO_POBOX;
    const bool poBoxArea = reader.main.header.bitmaps[kSviPoBox] != 0;
    for (uint32_t l = 0; l < result.dwLinkCount; ++l) {
        const SieveLink &link = result.ptLinks[l];
        if (link.qwStreetBitmap != kSviNone) flags &= ~uint64_t{KT_SVI_RESULT_NO_STREET};
        if (link.qwOrgBitmap != kSviNone) flags &= ~uint64_t{KT_SVI_RESULT_NO_ORG};
        if (poBoxArea && link.qwPoBoxBitmap != kSviNone) flags &= ~uint64_t{KT_SVI_RESULT_NO_POBOX};
    }
    // Without a PO box area in the main index the links are not consulted for this flag; one
    // reference with a non-zero count clears it.
    if (!poBoxArea) {
        for (uint32_t r = 0; r < result.dwRefCount; ++r) {
            if (result.ptRefs[r].qwCount != 0) flags &= ~uint64_t{KT_SVI_RESULT_NO_POBOX};
        }
    }
    return flags;
}

// Fills result from one link record (its key, one link, its references
// with their direct marks kept).
StatusCode FillResult(SieveReader *reader, const StageLinkInfo &record, SieveResult *result, uint32_t linkCapacity) {
    *result = SieveResult{};
    const StageOneKey *key = record.ptKey;
    // A record without a key gives a result with an empty key text, index 0 and key reference 0.
    if (key != nullptr) {
        std::memcpy(result->szKey, key->szKey, kSviMaxKeyChars);
        result->dwExact = key->dwExact;
    }
    // The array has room for linkCapacity links although one is set here; MergeInto fills the rest
    // without growing it as long as each index adds one.
    result->ptLinks = static_cast<SieveLink *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{linkCapacity} * sizeof(SieveLink)));
    if (result->ptLinks == nullptr) return SviNoMemory("SIX: allocating private stage link retn info");
    const uint32_t index = key != nullptr ? key->dwIndex : 0;
    // The lookup gives null for an index number beyond the additional ones; the link then counts
    // as having no PO box area.
    const SieveIndexContext *context = FindIndexFromOffset(reader, index);
    SieveLink &link = result->ptLinks[0];
    link.dwIndex = index;
    link.qwStreetBitmap = record.qwStreetBitmap;
    link.qwOrgBitmap = record.qwOrgBitmap;
    // An index without a PO box area stores no PO box bitmap: absent, not
    // the position 0 that the record holds.
    const bool poBoxArea = context != nullptr && context->header.bitmaps[kSviPoBox] != 0;
    link.qwPoBoxBitmap = poBoxArea ? record.qwPoBoxBitmap : kSviNone;
    link.qwKeyReference = key != nullptr ? key->qwLinkInfo : 0;
    link.qwLinkNumber = record.qwLinkNumber;
    result->dwLinkCount = 1;
    if (record.dwRefCount != 0) {
        result->ptRefs =
            static_cast<SieveObjectRef *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{record.dwRefCount} * sizeof(SieveObjectRef)));
        if (result->ptRefs == nullptr) return SviNoMemory("SIX : allocating stage one link info");
        for (uint32_t r = 0; r < record.dwRefCount; ++r) {
            result->ptRefs[r] = record.ptRefs[r];
            // The copy drops the record's value and text, so no text pointer is shared between
            // record and result.
            result->ptRefs[r].qwValue = 0;
            result->ptRefs[r].pszText = nullptr;
        }
        result->dwRefCount = record.dwRefCount;
    }
    return KT_OK;
}

// Three passes: fill, merge, flag. The old results go first, so a count of 0 leaves the reader
// with none. A failure returns with a partly filled array, which BuildStageOneResults clears.
StatusCode BuildResults(SieveReader *reader, const StageLinkInfo *records, uint32_t count) {
    ClearMatchReferences(reader);
    if (count == 0) return KT_OK;
    if (records == nullptr) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "SIX : no link records", 1);
    reader->results = static_cast<SieveResult *>(_AllocFixed(KT_ALLOC_ZERO, uint64_t{count} * sizeof(SieveResult)));
    if (reader->results == nullptr) return SviNoMemory("SIX : allocating stage one results");
    reader->resultCapacity = count;
    // Link capacities per result: one per index first, more only by merging.
    const uint32_t indexes = static_cast<uint32_t>(reader->additional.size()) + 1;
    kt::Vector<uint32_t> &capacities = reader->linkCapacities;
    // Entry i belongs to results[i], so removing a result must remove its capacity as well.
    capacities.assign(count, indexes);
    for (uint32_t i = 0; i < count; ++i) {
        ++reader->resultCount;  // counted at once, so a failure frees what was filled
        const StatusCode status = FillResult(reader, records[i], &reader->results[i], indexes);
        if (status != KT_OK) return status;
    }
    // Result i takes in each later match, and j stays in place after a removal because the next
    // result has moved there. With A, B, A' the pair at 0 and 2 merges: A gets a second link, the
    // count falls from 3 to 2 and B keeps its place.
    for (uint32_t i = 0; i < reader->resultCount; ++i) {
        for (uint32_t j = i + 1; j < reader->resultCount;) {
            if (!Mergeable(reader->results[i], reader->results[j])) {
                ++j;
                continue;
            }
            const StatusCode status = MergeInto(&reader->results[i], reader->results[j], &capacities[i]);
            if (status != KT_OK) return status;
            // Must come after MergeInto, which reads these arrays, and before the move, which
            // overwrites the pointers to them.
            FreeResultContents(&reader->results[j], 1);
            std::memmove(&reader->results[j], &reader->results[j + 1],
                         (reader->resultCount - j - 1) * sizeof(SieveResult));
            capacities.erase(capacities.begin() + j);
            --reader->resultCount;
            // The last place still holds the pointers of the element that moved down. Blanking it
            // keeps two elements from owning the same arrays.
            reader->results[reader->resultCount] = SieveResult{};
            // Two merged results count as one; the test keeps an unsigned total of 0 from
            // wrapping.
            if (reader->total > 0) --reader->total;
        }
    }
    for (uint32_t i = 0; i < reader->resultCount; ++i) {
        reader->results[i].qwFlags = ResultFlags(*reader, reader->results[i]);
    }
    return KT_OK;
}

// Inserts a copy of keys[at] naming index and reference right after the
// copies already inserted behind it (*inserted of them).
StatusCode InsertExtensionKey(SieveReader *reader, uint32_t at, uint32_t *inserted, uint32_t index,
                              uint32_t reference) {
    // Room comes first because growing may move the key array; the key is therefore copied by its
    // number afterwards, not through a pointer taken earlier.
    const StatusCode status = CheckThreshold(reader, 1);
    if (status != KT_OK) return status;
    // With at = 2 and one copy already inserted, the new one goes to place 4, so copies stay in
    // the order of their index numbers.
    const uint32_t place = at + 1 + *inserted;
    StageOneKey copy = reader->keys[at];
    copy.dwIndex = index;
    copy.qwLinkInfo = reference;
    std::memmove(&reader->keys[place + 1], &reader->keys[place], (reader->keyCount - place) * sizeof(StageOneKey));
    reader->keys[place] = copy;
    ++reader->keyCount;
    ++*inserted;
    if (reader->total != UINT64_MAX) ++reader->total;
    return KT_OK;
}

// Expands main keys while the array grows under the loop. Once total exceeds limit only exact keys
// are expanded, and total rises with each insertion: with limit and total both 10, the first hit
// makes it 11 and later inexact keys are passed over.
StatusCode LookUpExtensions(SieveReader *reader) {
    for (uint32_t i = 0; i < reader->keyCount; ++i) {
        const StageOneKey &key = reader->keys[i];
        const bool counts = reader->total <= reader->limit || key.dwExact != 0;
        if (key.dwIndex != 0 || !counts) continue;
        uint32_t inserted = 0;
        for (uint32_t n = 1; n <= reader->additional.size(); ++n) {
            SieveIndexContext *context = reader->additional[n - 1].get();
            if (context->header.schemes == 0) continue;  // no extension index
            uint32_t answer = 0;
            // The key is read through the array again because an insertion for an earlier n may
            // have moved it, leaving the reference key stale.
            const StatusCode found =
                SearchExtensionIndex(context, static_cast<uint32_t>(reader->keys[i].qwLinkInfo), &answer);
            // The value is both status and answer: negative is an error, 1 a hit with its
            // reference in answer, 0 no entry.
            if (found < 0) return found;
            if (found == 1) {
                const StatusCode status = InsertExtensionKey(reader, i, &inserted, n, answer);
                if (status != KT_OK) return status;
            }
        }
        // Steps over the copies just inserted, which name an additional index and need no lookup.
        i += inserted;
    }
    return KT_OK;
}

}  // namespace

SieveReader *NewReader() {
    void *block = _AllocFixed(KT_ALLOC_ZERO, sizeof(SieveReader));
    if (block == nullptr) return nullptr;
    SieveReader *reader = nullptr;
    // If the constructor throws, reader is still null and the raw block is given back, so the
    // caller sees only NULL.
    if (kt::NoExceptionStatus([&] { reader = new (block) SieveReader(); }) != KT_OK) KTFreeFixed(block);
    return reader;
}

void DeleteReader(SieveReader *reader) {
    if (reader == nullptr) return;
    FreeReaderContents(reader);
    // The object was built in a kernel block, so its destructor is called by hand to release the
    // vectors before the block itself goes.
    reader->~SieveReader();
    KTFreeFixed(reader);
}

std::span<SieveIndexContext *const> AllIndexes(SieveReader *reader) {
    kt::Vector<SieveIndexContext *> &all = reader->allIndexes;
    all.clear();
    all.reserve(reader->additional.size() + 1);
    // Place n of the list holds index number n, in line with FindIndexFromOffset.
    all.push_back(&reader->main);
    for (auto &context : reader->additional) all.push_back(context.get());
    return all;
}

void FreeReaderContents(SieveReader *reader) {
    ClearMatchReferences(reader);
    ClearStepReferences(reader);
    KTFreeFixed(reader->keys);
    reader->keys = nullptr;
    reader->keyCount = reader->keyCapacity = 0;
    // Allocates nothing: it also runs on failure paths.
    auto release = [](SieveIndexContext *context) {
        for (BitmapSlot &slot : context->slots) {
            // Swapping with an empty vector releases the storage, which clear() would keep.
            kt::Vector<SviBitmapEntry>().swap(slot.entries);
            slot = BitmapSlot{};
        }
        context->activeCount = 0;
        for (SviWalkLevel &level : context->levels) kt::Vector<StageKeyRecord>().swap(level.records);
        for (SviExtensionCache &cache : context->extensionCache) kt::Vector<uint8_t>().swap(cache.bytes);
    };
    release(&reader->main);
    for (auto &context : reader->additional) release(context.get());
}

}  // namespace kt::svi

using namespace kt::svi;

extern "C" {

// Makes room for dwCount more keys without changing keyCount. Starting from nothing it takes 64
// places; with 64 keys and one more wanted it doubles to 128. Pointers into the key array may be
// stale after a call.
KT_API StatusCode CheckThreshold(SieveReader *ptReader, uint32_t dwCount) {
    if (ptReader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    const uint64_t wanted = uint64_t{ptReader->keyCount} + dwCount;
    if (wanted <= ptReader->keyCapacity) return KT_OK;
    uint64_t capacity = std::max<uint64_t>(ptReader->keyCapacity, kFirstKeyCapacity);
    while (capacity < wanted) capacity *= 2;
    // The capacity is kept in 32 bits, so a doubling that reaches 2^32 is refused before the cast
    // could cut it to 0.
    if (capacity > UINT32_MAX) return SviNoMemory("Couldn't allocate match block");
    void *grown = _ReAllocFixed(ptReader->keys, KT_ALLOC_ZERO, capacity * sizeof(StageOneKey));
    if (grown == nullptr) return SviNoMemory("Couldn't allocate match block");
    ptReader->keys = static_cast<StageOneKey *>(grown);
    ptReader->keyCapacity = static_cast<uint32_t>(capacity);
    return KT_OK;
}

// Frees the contents of the first resultCount results, which is why BuildResults counts a result
// before filling it. Keys and total stay as they are.
KT_API void ClearMatchReferences(SieveReader *ptReader) {
    if (ptReader == nullptr) return;
    FreeResultContents(ptReader->results, ptReader->resultCount);
    KTFreeFixed(ptReader->results);
    ptReader->results = nullptr;
    ptReader->resultCount = ptReader->resultCapacity = 0;
}

// The caller gets either the complete results or none: on failure whatever was built is freed.
KT_API StatusCode BuildStageOneResults(SieveReader *ptReader, const StageLinkInfo *ptRecords, uint32_t dwCount) {
    if (ptReader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    const StatusCode status = kt::NoExceptionStatus([&] { return BuildResults(ptReader, ptRecords, dwCount); },
                                                    [] { return SviNoMemory("SIX : allocating stage one results"); });
    if (status != KT_OK) ClearMatchReferences(ptReader);
    return status;
}

KT_API SieveIndexContext *FindIndexFromOffset(SieveReader *ptReader, uint32_t dwIndex) {
    if (ptReader == nullptr) return nullptr;
    if (dwIndex == 0) return &ptReader->main;
    if (dwIndex > ptReader->additional.size()) return nullptr;
    return ptReader->additional[dwIndex - 1].get();
}

// The reverse of FindIndexFromOffset, except that 0 also answers for a null reader or a context
// that the reader does not hold, so 0 alone does not prove that it is the main index.
KT_API uint32_t FindOffsetFromIndex(const SieveReader *ptReader, const SieveIndexContext *ptIndex) {
    if (ptReader == nullptr) return 0;
    for (size_t n = 0; n < ptReader->additional.size(); ++n) {
        if (ptReader->additional[n].get() == ptIndex) return static_cast<uint32_t>(n + 1);
    }
    return 0;
}

KT_API StatusCode ReadLinkInfo(SieveReader *ptReader, const StageOneKey *ptKey, StageLinkInfo **pptRecords,
                               uint32_t *pdwCount, uint32_t *pdwCapacity) {
    if (ptReader == nullptr || ptKey == nullptr || pptRecords == nullptr || pdwCount == nullptr ||
        pdwCapacity == nullptr) {
        return KT_ERR_SIEVE_BAD_FUNCTION;
    }
    const SieveIndexContext *context = FindIndexFromOffset(ptReader, ptKey->dwIndex);
    if (context == nullptr) return _ErrorSignal(KT_ERR_INDEX_PAST_END, "SIX : no such index", 1);
    // The full name selects the internal function, which has the same name as this wrapper and
    // takes the context instead of the reader.
    return kt::NoExceptionStatus(
        [&] { return kt::svi::ReadLinkInfo(*context, ptKey, pptRecords, pdwCount, pdwCapacity); },
        [] { return SviNoMemory("SIX : resizing stage link info array"); });
}

// Meant for one run per set of matched keys: main keys keep index 0, so a second run would insert
// their copies again. After a failure the copies inserted so far remain.
KT_API StatusCode SearchStageLinkExtensionIndex(SieveReader *ptReader) {
    if (ptReader == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    return kt::NoExceptionStatus([ptReader] { return LookUpExtensions(ptReader); },
                                 [] { return SviNoMemory("SIX: failed to allocate stage link ext node"); });
}

}  // extern "C"
