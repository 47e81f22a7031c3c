// CheckEncapsulation: the +4 results of a ZIP+4 search. The search ran on
// the five-digit ZIP code; below each of its records the store's match scan
// looks for the postcode ranges (postcode level 1) that the last four
// digits fall in, and each such record becomes a result of its own whose
// text is the ZIP code, '-' and the +4 code or range, with the place names
// above it. ClearPlusFours frees them.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "drilldown/sig_search_post.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_match.h"
#include "kt_memory.h"
#include "kt_sieve_glue.h"
#include "kt_status_kernel.h"
#include "kt_store.h"
#include "kt_string.h"

namespace kt::sig {
namespace {

// Applied only to the position handed to the match scan: it keeps the low 31 bits, so 0x80000010
// becomes 0x10. PositionLLD gets the position unmasked.
constexpr uint64_t kPlusPositionMask = 0x7fffffffu;
constexpr uint32_t kPlusScanVersion = 5;
constexpr uint64_t kPlusScanMode = 1;  // the plain match-to-data
constexpr uint32_t kPlusLevel = 1;     // the +4 level of postcode objects
constexpr uint32_t kPlusTailChars = 4;
constexpr unsigned kPlusWidestNumber = 20;
constexpr const char *kPlusFailAllocating = "allocating plus four matches";

// hasText tells a match without a range text from one whose text is empty. It decides later
// whether the kept text is shown or the range is worked out from the record's numbers.
struct PlusEntry {
    uint64_t position = 0;
    bool hasText = false;
    kt::String text;
};

// Sorted, each position once.
struct PlusCollection {
    kt::Vector<PlusEntry> entries;
};

// The lower bound is both the duplicate test and the insertion point: with 10 and 30 held, 20 goes
// in before 30. The first arrival wins, so a second match at a held position returns KT_OK and its
// text is dropped.
StatusCode PlusInsert(PlusCollection &collection, uint64_t position, const char *text) {
    auto &entries = collection.entries;
    const auto at = std::lower_bound(entries.begin(), entries.end(), position,
                                     [](const PlusEntry &e, uint64_t p) { return e.position < p; });
    if (at != entries.end() && at->position == position) return KT_OK;
    // The text copy and the growth of the vector both sit inside the lambda, so a shortage of
    // memory in either comes back as a status.
    return kt::NoMemoryStatus([&] {
        PlusEntry entry;
        entry.position = position;
        if (text != nullptr) {
            entry.hasText = true;
            entry.text = text;
        }
        entries.insert(at, std::move(entry));
    }, kPlusFailAllocating);
}

// Reached only through the address PlusScan puts in slot 13, where the cast hides its type from
// the compiler. The parameter list must therefore stay as the scan calls it, and user must be the
// collection from slot 12.
StatusCode PlusOnMatch(void *user, MatchItem *items, uint32_t count, const char *rangeText, int /*leaf*/,
                       LLD * /*lld*/) {
    auto &collection = *static_cast<PlusCollection *>(user);
    // The list ends at count items or at the end marker, whichever comes first.
    for (uint32_t i = 0; i < count && items[i].dwPos != KT_MATCH_END_POS; ++i) {
        const MatchItem &item = items[i];
        if (item.tElement.wObjectCode != KT_OBJ_POSTCODE || item.tElement.wLevel != kPlusLevel) continue;
        // The range text is kept only for an item flagged as a full match. Other items are stored
        // without it, and PlusAppendRanges then prints their range from its numbers.
        const bool withText = rangeText != nullptr && (item.dwFlags & KT_MATCH_FULL) != 0;
        const StatusCode status = PlusInsert(collection, item.dwPos, withText ? rangeText : nullptr);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Records of five or more objects whose fifth lies below level 0 are not
// scanned.
bool PlusScanSkips(const LLD *lld) {
    // A missing record or one with fewer than five objects counts as not skipped, so it is still
    // scanned.
    if (lld == nullptr || lld->wObjCount < 5 || lld->pptObj == nullptr || lld->pptObj[4] == nullptr) return false;
    const LLDObject *fifth = lld->pptObj[4];
    for (uint32_t l = 0; l < fifth->wLevelCount && fifth->pptLevel != nullptr; ++l) {
        // One level other than 0 is enough, even when the fifth object has a level 0 as well.
        if (fifth->pptLevel[l] != nullptr && fifth->pptLevel[l]->wLevelNum != 0) return true;
    }
    return false;
}

// The request carries plain addresses of the local element, the tail and the collection, so all
// three must outlive the KTLL2Access call. The outcome is read from the request's iStatus.
StatusCode PlusScan(void *store, uint64_t position, char *tail, PlusCollection &collection) {
    OLT element{KT_OBJ_POSTCODE, kPlusLevel, 0xffffu};
    LL2Request request{};
    request.qwSize = sizeof request;
    request.dwVersion = kPlusScanVersion;
    request.dwFunction = KT_LL2_MATCH_SCAN;
    request.pvInstance = store;
    KT_LL2_SLOT(&request, 5) = kPlusScanMode;
    KT_LL2_SLOT(&request, 6) = position & kPlusPositionMask;
    KT_LL2_SLOT(&request, 7) = reinterpret_cast<uint64_t>(&element);
    KT_LL2_SLOT(&request, 8) = 1;
    KT_LL2_SLOT(&request, 11) = reinterpret_cast<uint64_t>(tail);
    KT_LL2_SLOT(&request, 12) = reinterpret_cast<uint64_t>(&collection);
    KT_LL2_SLOT(&request, 13) = reinterpret_cast<uint64_t>(&PlusOnMatch);
    KTLL2Access(&request);
    return static_cast<StatusCode>(request.iStatus);
}

// Walks each reference of each result, not just the results, since one key can stand for several
// records. All scans feed the same collection, so a +4 record found below two of them is held
// once. The first failure ends the walk.
StatusCode PlusCollect(SieveGlueInstance &instance, const SviSearchRequest &search, char *tail,
                       PlusCollection &collection) {
    for (uint64_t i = 0; i < search.qwCount; ++i) {
        const SieveResult &result = search.ptResults[i];
        for (uint32_t r = 0; r < result.dwRefCount; ++r) {
            const uint64_t position = result.ptRefs[r].qwDataPosition;
            StatusCode status = PositionLLD(instance.store, position, nullptr);
            LLD *lld = nullptr;
            if (status == KT_OK) status = ReadLLD(instance.store, &lld);
            if (status == KT_OK && !PlusScanSkips(lld)) status = PlusScan(instance.store, position, tail, collection);
            if (status != KT_OK) return status;
        }
    }
    return KT_OK;
}

// Looks through the whole chain of items of each range and uses only those of postcode level 1. A
// kept text is appended as it is; the two range flags are set only when the numbers are printed
// here.
void PlusAppendRanges(const LLD *lld, const PlusEntry &entry, SieveResult &result) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            const RangeObject &range = *level->ptRange;
            for (const RangeItem *item = &range.tFirst; item != nullptr; item = item->ptNext) {
                if (item->wObjType != KT_OBJ_POSTCODE || item->wLevelNum != kPlusLevel) continue;
                if (entry.hasText) {
                    SigAppendToKey(result.szKey, entry.text.c_str());
                    continue;
                }
                // The last member lies count - 1 steps above the first: from 12 in steps of 2 with
                // 5 members, 12 + 2 * 4 = 20. A count of 0 is taken as a single member, because 0
                // - 1 would wrap round to a huge number.
                const uint64_t members = range.dwCount != 0 ? range.dwCount - 1 : 0;
                const uint64_t high = item->dwNum + item->dwStep * members;
                // Both ends are padded with zeros to the item's size, so 12 and 20 at size 4 give
                // "0012 ... 0020". The cap of 20, the digits of the largest 64-bit number, keeps
                // the output within number[32].
                const int width = item->bySize < kPlusWidestNumber ? item->bySize : kPlusWidestNumber;
                char number[32];
                std::snprintf(number, sizeof number, "%0*" PRIu64, width, item->dwNum);
                SigAppendToKey(result.szKey, number);
                SigAppendToKey(result.szKey, " ... ");
                std::snprintf(number, sizeof number, "%0*" PRIu64, width, high);
                SigAppendToKey(result.szKey, number);
                result.qwFlags |= KT_SIG_RESULT_NUMBER_RANGE | KT_SIG_RESULT_RANGE_TEXT;
            }
        }
    }
}

// The ZIP code's level 0 texts each followed by '-', then the last tag text
// of another level; without such a text, the +4 ranges of the record.
void PlusDisplayText(const LLD *lld, const PlusEntry &entry, SieveResult &result) {
    result.szKey[0] = '\0';
    bool found = false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_POSTCODE || object->pptLevel == nullptr) continue;
        // Reset for each postcode object, so a text from one object is not appended again for the
        // next.
        const char *other = nullptr;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const char *text = level->ptTag[t].sTagData;
                if (text == nullptr) continue;
                if (level->wLevelNum == 0) {
                    SigAppendToKey(result.szKey, text);
                    SigAppendToKey(result.szKey, "-");
                } else {
                    // A later text replaces an earlier one. With "12345" at level 0 and "6789" at
                    // level 1 the key becomes "12345-6789".
                    other = text;
                }
            }
        }
        if (other != nullptr) {
            SigAppendToKey(result.szKey, other);
            found = true;
        }
    }
    // The level 0 texts and their '-' are already in the key here, so a range completes it, as in
    // "12345-0012 ... 0020".
    if (!found) PlusAppendRanges(lld, entry, result);
}

// Returns null when memory runs out. The copy belongs to the reference it is stored in, and
// PlusFreeContents releases it.
char *PlusCopyText(const kt::String &text) {
    auto *copy = static_cast<char *>(_AllocFixed(0, text.size() + 1));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Expects a zeroed result and may leave it half filled on failure; the caller then frees it with
// the others. The +4 text must be written before the place names, as both are appended to the same
// key.
StatusCode PlusBuildResult(SieveGlueInstance &instance, const PlusEntry &entry, SigLevelSlots &slots,
                           SieveResult &result) {
    StatusCode status = PositionLLD(instance.store, entry.position, nullptr);
    LLD *lld = nullptr;
    if (status == KT_OK) status = ReadLLD(instance.store, &lld);
    if (status != KT_OK) return status;
    // A record without objects is no failure: the result stays zeroed, with an empty key and no
    // reference.
    if (lld == nullptr || lld->pptObj == nullptr) return KT_OK;
    PlusDisplayText(lld, entry, result);
    // The slots are shared by all results of the search, so without this the places of the
    // previous record would show up in this key.
    slots.Clear(&instance.noShowLevels);
    slots.Collect(lld, KT_OBJ_PLACE);
    slots.AppendTo(result.szKey, &result.qwDataPosition);
    result.qwFlags |= KT_SIG_RESULT_PLUS_FOUR;
    result.ptRefs = static_cast<SieveObjectRef *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SieveObjectRef)));
    if (result.ptRefs == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating +4 link info", 1);
    // Counted before the text is copied, so that PlusFreeContents covers this reference from here
    // on.
    result.dwRefCount = 1;
    result.ptRefs[0].qwDataPosition = entry.position;
    if (entry.hasText) {
        result.ptRefs[0].pszText = PlusCopyText(entry.text);
        if (result.ptRefs[0].pszText == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating +4 range match", 1);
        }
    }
    return KT_OK;
}

// The texts go before the array that holds their pointers. Clearing the fields afterwards lets the
// same result be passed here again without a double free. The result itself belongs to the array
// and is not freed.
void PlusFreeContents(SieveResult &result) {
    for (uint32_t r = 0; r < result.dwRefCount && result.ptRefs != nullptr; ++r) KTFreeFixed(result.ptRefs[r].pszText);
    KTFreeFixed(result.ptRefs);
    KTFreeFixed(result.ptLinks);
    result.ptRefs = nullptr;
    result.dwRefCount = 0;
    result.ptLinks = nullptr;
    result.dwLinkCount = 0;
}

}  // namespace

// On KT_OK *results is either an array the caller must release with ClearPlusFours or null, when
// nothing or too much was found. On failure it is null and everything made so far has been freed.
StatusCode CheckEncapsulation(SieveGlueInstance &instance, SviSearchRequest &search, const char *tail,
                              SieveResult **results, uint32_t *count) {
    *results = nullptr;
    *count = 0;
    // A writable copy, because the preprocessing works on the buffer it is given while tail is
    // const.
    char term[KT_MATCH_TEXT_SIZE] = {};
    KTStrCpyMax(term, tail != nullptr ? tail : "", kPlusTailChars + 1);
    KTLL2_PreprocessInputTerms(term, 1);
    // Keeps PlusCollect from indexing a null array; the search then ends as one with nothing
    // found.
    if (search.ptResults == nullptr) search.qwCount = 0;

    PlusCollection collection;
    StatusCode status = PlusCollect(instance, search, term, collection);
    if (status != KT_OK) return status;
    const uint64_t found = collection.entries.size();
    // All or nothing: 120 matches against a maximum of 100 give no results, a count of 0 and a
    // total of 120. The test comes before folding and merging, so matches that these would have
    // joined still count one by one.
    if (found == 0 || found > search.dwMaxResults) {
        search.qwCount = 0;
        search.qwTotal = found;
        return KT_OK;
    }

    // Zeroed so that, when building stops half way, the entries not reached can be freed like the
    // finished ones.
    auto *made = static_cast<SieveResult *>(_AllocFixed(KT_ALLOC_ZERO, found * sizeof(SieveResult)));
    if (made == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, kPlusFailAllocating, 1);
    SigLevelSlots slots;
    for (uint64_t i = 0; i < found && status == KT_OK; ++i) {
        status = PlusBuildResult(instance, collection.entries[i], slots, made[i]);
    }
    uint64_t shown = found;
    uint64_t total = found;
    // Ordering has to come first, since the merge compares only neighbours. Both lower shown but
    // leave all found entries in the array.
    if (status == KT_OK) status = SigOrderAndFold(made, &shown, &total, term);
    if (status == KT_OK) status = SigMergeEqualKeys(made, &shown, &total);
    if (status != KT_OK) {
        // Takes found and not shown, as the failing step may already have moved some results
        // behind the shown ones.
        ClearPlusFours(made, static_cast<uint32_t>(found));
        return status;
    }
    // Folded and merged results lie behind the shown ones; only the shown
    // ones are handed on.
    for (uint64_t i = shown; i < found; ++i) PlusFreeContents(made[i]);
    *results = made;
    *count = static_cast<uint32_t>(shown);
    return KT_OK;
}

// The count returned by CheckEncapsulation is enough, although the array may be longer: the
// entries behind it were emptied there, and the array is freed as one block.
void ClearPlusFours(SieveResult *results, uint32_t count) {
    if (results == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) PlusFreeContents(results[i]);
    KTFreeFixed(results);
}

}  // namespace kt::sig
