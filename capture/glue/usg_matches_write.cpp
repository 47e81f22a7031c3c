// The entries of a list reply (2051 and 2054): matches standing for several
// objects are split into them, then each match goes out as u32 flags, u16
// score and its merged record packed as NextLLDString, until the body
// would reach the messaging layer's limit.
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "capture/glue/usg_refine.h"
#include "capture/uf_messages.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::capture::glue {
namespace {

// Turns a finished match list into the entries of a reply body, in two passes over the shared
// UFGlueSearch. The first pass changes the list by splitting, so counts taken before it are stale
// afterwards; the second reads the list and appends an entry for each match that goes out. For
// each entry the store is positioned, its merged record is read, lent the match's range text and
// numbers, and packed into the caller's growing buffer. An oversized body is an outcome reported
// through a flag, while store and memory failures come back as a status.
constexpr uint32_t kWriteObjRange = 1;
constexpr uint32_t kWriteNoMatchNumber = 0xffff;

// Doubles from the present capacity, or from 64 when there is none, until the need fits: capacity
// 64 and need 200 give 256. The caller's pointer and capacity change after the allocation has
// succeeded, so a failure leaves both as they were.
StatusCode WriteEnsure(uint8_t **buffer, uint64_t *capacity, uint64_t needed) {
    if (*buffer != nullptr && needed <= *capacity) return KT_OK;
    uint64_t grown = *capacity != 0 ? *capacity : 64;
    while (grown < needed) grown *= 2;
    void *block = _ReAllocFixed(*buffer, 0, grown);
    if (block == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "Couldn't reallocate return buffer", 1);
    *buffer = static_cast<uint8_t *>(block);
    *capacity = grown;
    return KT_OK;
}

// Replaces each match whose position stands for several objects by one
// match per object, with the removed match's text, score, range object,
// flags and items. The positions added are not examined again.
StatusCode WriteSplitMatches(UFGlueSearch &search, const UsgScanEnv &env) {
    struct Key {
        uint64_t position;
        const char *text;
    };
    // A snapshot of the list, because removing and adding entries shifts the indexes while it is
    // being worked through. The text is borrowed from the entry, not copied.
    kt::Vector<Key> keys;
    keys.reserve(search.dwMatchCount);
    for (uint64_t i = 0; i < search.dwMatchCount; ++i) keys.push_back({search.ptMatches[i].dwDataPos, search.ptMatches[i].psMatch});
    kt::Vector<uint64_t> yielded;
    for (const Key &key : keys) {
        bool found = false;
        // Earlier splits may have moved the entry, so it is looked up again by position and text.
        const uint64_t index = UsgFindMatch(search, key.position, key.text, &found);
        if (!found) continue;
        uint64_t *result = nullptr;
        StatusCode status = KTLL2_ExaminePosition(env.hStore, key.position, &result);
        if (status != KT_OK) return status;
        yielded.clear();
        for (uint64_t *p = result; p != nullptr && *p != 0; ++p) yielded.push_back(*p);
        // Position 500 stays as it is when the store yields nothing or 500 alone; {500, 620}
        // splits it, and {620} replaces it.
        if (yielded.empty() || (yielded.size() == 1 && yielded[0] == key.position)) continue;
        // Take the entry out whole, keeping its owned text and items for the re-adds.
        UFGlueMatch removed = search.ptMatches[index];
        // Both blocks now belong to the local copy. Left in the entry, they would still be the
        // list's at its removal, while the adds below read them.
        search.ptMatches[index].psMatch = nullptr;
        search.ptMatches[index].ptMatchItem = nullptr;
        search.ptMatches[index].dwMatchItems = 0;
        UsgRemoveMatch(search, index);
        status = KT_OK;
        for (uint64_t position : yielded) {
            // A position that is already listed is merged into its entry, so the list can grow by
            // fewer matches than were yielded.
            status = UsgAddMatch(search, position, removed.psMatch, removed.wScore, removed.wRangeMatchObjType,
                                 removed.dwFlags, removed.ptMatchItem, removed.dwMatchItems);
            // Leaves the loop and not the function, so that the removed text and items are freed
            // after a failed add too.
            if (status != KT_OK) break;
        }
        KTFreeFixed(removed.psMatch);
        KTFreeFixed(removed.ptMatchItem);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// What an entry's record carries only while it is packed: the range text on
// the items of the first range object for the match's element, and the tag
// match numbers from the match's items. Undone by the destructor.
class WriteLoan {
public:
    WriteLoan(LLD *lld, const UFGlueMatch &match, bool matchNumbers) {
        if (lld == nullptr) return;
        if (match.psMatch != nullptr) LendRangeText(lld, match);
        if (matchNumbers) LendMatchNumbers(lld, match);
    }
    ~WriteLoan() {
        for (auto &[item, old] : texts_) item->psMatch = old;
        for (auto &[tag, old] : numbers_) tag->wMatchNum = old;
    }
    WriteLoan(const WriteLoan &) = delete;
    WriteLoan &operator=(const WriteLoan &) = delete;

private:
    void LendRangeText(LLD *lld, const UFGlueMatch &match) {
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            LLDObject *object = lld->pptObj[o];
            if (object == nullptr || object->wObjectCode != kWriteObjRange) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->ptRange == nullptr) continue;
                for (RangeItem *item = &level->ptRange->tFirst; item != nullptr; item = item->ptNext) {
                    // Items of another object type in the same range keep their own text.
                    if (item->wObjType != match.wRangeMatchObjType) continue;
                    // The old pointer is noted before it is replaced. The item then points at the
                    // match's own string, so the match must stay in place while the loan lasts.
                    texts_.push_back({item, item->psMatch});
                    item->psMatch = match.psMatch;
                }
            }
            return;  // the first range object only
        }
    }
    // Finds a tag by three keys: the object code, the level's position in the data and the tag
    // number. Objects and levels that are null are passed over.
    void LendMatchNumbers(LLD *lld, const UFGlueMatch &match) {
        for (uint32_t i = 0; i < match.dwMatchItems; ++i) {
            const MatchItem &matched = match.ptMatchItem[i];
            for (uint32_t o = 0; o < lld->wObjCount; ++o) {
                LLDObject *object = lld->pptObj[o];
                if (object == nullptr || object->wObjectCode != matched.tElement.wObjectCode) continue;
                for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                    LLDLevel *level = object->pptLevel[l];
                    if (level == nullptr || level->dwPos != matched.dwPos) continue;
                    for (uint32_t t = 0; t < level->wTagCount; ++t) {
                        LLDTag *tag = &level->ptTag[t];
                        if (tag->wTagNum != matched.tElement.wTag) continue;
                        numbers_.push_back({tag, tag->wMatchNum});
                        // Keeps the low 16 bits: 0x10002 becomes 2, and a number with all bits set
                        // becomes 0xffff.
                        tag->wMatchNum = matched.wMatchNum & kWriteNoMatchNumber;
                    }
                }
            }
        }
    }
    kt::Vector<std::pair<RangeItem *, char *>> texts_;
    kt::Vector<std::pair<LLDTag *, uint32_t>> numbers_;
};

StatusCode WriteEntries(UFGlueSearch &search, const UsgScanEnv &env, uint8_t **buffer, uint64_t *used,
                        uint64_t *capacity, bool dataRequest, bool *tooBig) {
    StatusCode status = WriteSplitMatches(search, env);
    if (status != KT_OK) return status;
    status = UsgStoreNewNextList(env.hStore);
    if (status != KT_OK) return status;
    // Must follow the split, which changes the match count. In a flat search with threshold 25, 40
    // matches send the exact ones alone, while 20 matches all go out.
    const bool exactOnly = UsgExactOnly(search);
    const bool matchNumbers = !dataRequest && search.dwThreshold != search.dwMaxMatches;
    // An offset and not a pointer, since the buffer can move as it grows.
    const uint64_t start = *used;
    for (uint64_t i = 0; i < search.dwMatchCount; ++i) {
        const UFGlueMatch &match = search.ptMatches[i];
        if (exactOnly && (match.dwFlags & kUsgFlagExact) == 0) continue;
        // Room is made before the span below is built, because growing can move the block.
        status = WriteEnsure(buffer, capacity, *used + kUfReplyEntryHeadSize);
        if (status != KT_OK) return status;
        status = WriteUfReplyEntryHead(std::span<uint8_t>(*buffer + *used, kUfReplyEntryHeadSize),
                                       static_cast<uint32_t>(match.dwFlags & 0xffffffffu),
                                       static_cast<uint16_t>(match.wScore & 0xffffu));
        if (status != KT_OK) return status;
        *used += kUfReplyEntryHeadSize;
        // The merged read takes the record at the store's current position, so this step comes
        // first.
        status = UsgStorePosition(env.hStore, match.dwDataPos, nullptr);
        LLD *lld = nullptr;
        if (status == KT_OK) status = UsgStoreReadMerged(env.hStore, &lld);
        if (status != KT_OK) return status;
        {
            // The loan ends with this block, before the status is looked at and before the next
            // record is read.
            WriteLoan loan(lld, match, matchNumbers);
            status = UsgStorePackNext(env.hStore, lld, buffer, used, capacity);
        }
        if (status != KT_OK) return status;
        // Tested after a whole entry is packed, and reaching the limit exactly already counts as
        // too big. Resetting *used drops the entries but keeps what the caller had written before
        // them.
        if (*used >= kUfReplyBodyLimit) {
            *tooBig = true;
            *used = start;
            return KT_OK;
        }
    }
    return KT_OK;
}

}  // namespace

StatusCode UsgWriteMatchEntries(UFGlueSearch &search, const UsgScanEnv &env, uint8_t **buffer, uint64_t *used,
                                uint64_t *capacity, bool dataRequest, bool *tooBig) {
    *tooBig = false;
    return kt::NoMemoryStatus([&]() -> StatusCode {
        return WriteEntries(search, env, buffer, used, capacity, dataRequest, tooBig);
    }, "Couldn't reallocate return buffer");
}

}  // namespace kt::capture::glue
