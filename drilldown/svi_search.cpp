// Sieve_Search: finds the stage-one keys that begin with a text by walking
// the key trees of all indexes together in ascending key order, counts the
// matches (whole subtrees by estimate once the maximum is passed), adds the
// keys that the additional indexes' extension indexes name, reads the links
// of the keys that count and builds the results from them.
#include <algorithm>
#include <cstring>
#include <new>

#include "drilldown/svi_reader.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::svi {

namespace {

constexpr uint8_t kStructureKeyByte = 0x01;  // keys beginning with it only shape the tree

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// Keys of the levels below depth in a tree of node capacity F and depth D:
// F + F^2 + ... + F^(D-1-depth), saturating (0 at the last level).
uint64_t SubtreeEstimate(uint32_t capacity, uint32_t treeDepth, uint32_t depth) {
    if (depth + 1 >= treeDepth) return 0;
    uint64_t sum = 0, power = 1;
    for (uint32_t level = depth + 1; level < treeDepth; ++level) {
        power = power > UINT64_MAX / std::max<uint32_t>(capacity, 1) ? UINT64_MAX : power * capacity;
        sum = SaturatingAdd(sum, power);
        if (sum == UINT64_MAX) break;
    }
    return sum;
}

struct SearchState {
    SieveReader *reader = nullptr;
    const char *text = nullptr;
    uint64_t maximum = 0;  // the request's maximum
};

// Loads the node at offset (from the block start) as the walk's next level.
StatusCode PushNode(IndexWalk *walk, uint32_t depth, uint64_t offset) {
    if (depth >= kSviLevels || depth >= walk->context->header.depth) {
        return SviCorrupt("SIX : key tree deeper than its header says");
    }
    // A child that is one of the nodes on the current path would loop.
    for (uint32_t d = walk->base; d < depth; ++d) {
        if (walk->Level(d).nodeOffset == offset) return SviCorrupt("SIX : key tree node below itself");
    }
    const StatusCode status = ReadKeyNode(walk->context, depth, offset);
    if (status != KT_OK) return status;
    walk->next[depth] = walk->Level(depth).count;
    ++walk->top;
    return KT_OK;
}

// The next record to visit, dropping finished levels; NULL when the walk
// is over.
const StageKeyRecord *Peek(IndexWalk *walk) {
    while (walk->top > 0) {
        const uint32_t depth = walk->Depth();
        SviWalkLevel &level = walk->Level(depth);
        if (!level.finished && walk->next[depth] > 0) return &level.records[walk->next[depth] - 1];
        level.finished = true;
        --walk->top;
    }
    return nullptr;
}

StatusCode StoreMatch(SearchState *state, const IndexWalk &walk, const StageKeyRecord &record, uint32_t exact) {
    SieveReader *reader = state->reader;
    reader->total = SaturatingAdd(reader->total, 1);
    if (reader->keyCount >= reader->limit && exact == 0) return KT_OK;
    const StatusCode status = CheckThreshold(reader, 1);
    if (status != KT_OK) return status;
    StageOneKey &key = reader->keys[reader->keyCount++];
    key = StageOneKey{};
    std::memcpy(key.szKey, record.text, std::min<uint32_t>(record.textLength, kSviMaxKeyChars));
    key.dwExact = exact;
    key.dwIndex = walk.number;
    key.qwLinkInfo = record.linkRef;
    return KT_OK;
}

// Visits the walk's next record (Peek gave it).
StatusCode Visit(SearchState *state, IndexWalk *walk) {
    SieveIndexContext *context = walk->context;
    const uint32_t depth = walk->Depth();
    SviWalkLevel &level = walk->Level(depth);
    const uint32_t at = --walk->next[depth];
    const StageKeyRecord &record = level.records[at];
    const StageKeyRecord *higher = at > 0 ? &level.records[at - 1] : nullptr;
    const uint64_t child = uint64_t{context->header.keyRoot} + record.extra;
    uint32_t exact = 0;
    const int order = StringsAlike(state->text, record.text, &exact);
    if (order < 0) {
        level.finished = true;
        return KT_OK;
    }
    if (order > 0) {
        if (record.hasExtra && (higher == nullptr || StringsAlike(state->text, higher->text, nullptr) <= 0)) {
            return PushNode(walk, depth + 1, child);
        }
        return KT_OK;
    }
    if (depth <= context->resumeDepth) {
        context->resumeNode = level.nodeOffset;
        context->resumeDepth = depth;
    }
    if (static_cast<uint8_t>(record.text[0]) != kStructureKeyByte) {
        const StatusCode status = StoreMatch(state, *walk, record, exact);
        if (status != KT_OK) return status;
    }
    if (!record.hasExtra) return KT_OK;
    if (higher != nullptr) {
        uint32_t higherExact = 0;
        if (StringsAlike(state->text, higher->text, &higherExact) == 0 && exact == 0 && higherExact == 0) {
            const uint64_t estimate = SubtreeEstimate(context->header.capacity, context->header.depth, depth);
            if (SaturatingAdd(state->reader->total, estimate) > state->maximum) {
                state->reader->total = SaturatingAdd(state->reader->total, estimate);
                return KT_OK;
            }
        }
    }
    return PushNode(walk, depth + 1, child);
}

// Sets each walk's start (step 4 of a search) and loads its first node.
StatusCode PrepareWalk(IndexWalk *walk, bool restart) {
    SieveIndexContext *context = walk->context;
    for (SviWalkLevel &level : context->levels) level.finished = false;
    walk->top = 0;
    if (context->header.depth == 0) return KT_OK;  // no key tree
    uint64_t offset = context->header.keyRoot;
    uint32_t depth = 0;
    if (restart || context->resumeNode == 0) {
        context->resumeNode = 0;
        context->resumeDepth = 0;
    } else {
        offset = context->resumeNode;
        depth = context->resumeDepth;
    }
    walk->base = depth;
    walk->startNode = static_cast<uint32_t>(offset);
    context->currentDepth = depth;
    context->resumeDepth = context->header.depth;  // none found yet
    const StatusCode status = PushNode(walk, depth, offset);
    // The resume node is found again when the walk passes it.
    if (status != KT_OK) context->resumeNode = 0;
    return status;
}

// Walks all trees together: the index whose next key is lowest (in
// case-insensitive order; the lower index number on a tie) visits it.
StatusCode WalkAll(SearchState *state, kt::Vector<IndexWalk> &walks) {
    for (;;) {
        IndexWalk *lowest = nullptr;
        const StageKeyRecord *lowestRecord = nullptr;
        for (IndexWalk &walk : walks) {
            const StageKeyRecord *record = Peek(&walk);
            if (record == nullptr) continue;
            if (lowest == nullptr || _StrICmp(record->text, lowestRecord->text) < 0) {
                lowest = &walk;
                lowestRecord = record;
            }
        }
        if (lowest == nullptr) return KT_OK;
        const StatusCode status = Visit(state, lowest);
        if (status != KT_OK) return status;
    }
}

// Reads the links of the keys that count into records.
StatusCode ReadCountedLinks(SieveReader *reader, StageLinkInfo **records, uint32_t *count, uint32_t *capacity) {
    for (uint32_t i = 0; i < reader->keyCount; ++i) {
        const StageOneKey &key = reader->keys[i];
        if (!(reader->total <= reader->limit || key.dwExact != 0)) continue;
        const SieveIndexContext *context = FindIndexFromOffset(reader, key.dwIndex);
        if (context == nullptr) continue;
        const StatusCode status = ReadLinkInfo(*context, &key, records, count, capacity);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

// Steps 4 to 9 over the upper-cased copy of the text.
StatusCode SearchWithText(SieveReader *reader, const SviSearchRequest &request, const char *text) {
    SearchState state;
    state.reader = reader;
    state.text = text;
    state.maximum = request.dwMaxResults;
    kt::Vector<IndexWalk> &walks = reader->walks;
    const std::span<SieveIndexContext *const> indexes = AllIndexes(reader);
    walks.assign(indexes.size(), IndexWalk{});
    for (uint32_t n = 0; n < indexes.size(); ++n) {
        walks[n].context = indexes[n];
        walks[n].number = n;
        const StatusCode status = PrepareWalk(&walks[n], request.dwRestart != 0);
        if (status != KT_OK) return status;
    }
    StatusCode status = WalkAll(&state, walks);
    // A walk that found nothing resumes next time where it began.
    for (const IndexWalk &walk : walks) {
        SieveIndexContext *context = walk.context;
        if (context->header.depth != 0 && context->resumeDepth >= context->header.depth) {
            context->resumeNode = walk.startNode;
            context->resumeDepth = walk.base;
        }
    }
    if (status != KT_OK) return status;
    status = SearchStageLinkExtensionIndex(reader);
    if (status != KT_OK) return status;
    StageLinkInfo *records = nullptr;
    uint32_t count = 0, capacity = 0;
    status = ReadCountedLinks(reader, &records, &count, &capacity);
    if (status == KT_OK && count != 0) {
        if (reader->total <= reader->limit) {
            // A key with several links counts as several results.
            const int64_t change = int64_t{count} - int64_t{reader->keyCount};
            reader->total = change >= 0 ? SaturatingAdd(reader->total, static_cast<uint64_t>(change))
                                        : reader->total - std::min<uint64_t>(reader->total, static_cast<uint64_t>(-change));
        }
        status = BuildStageOneResults(reader, records, count);
    }
    DestroyStageLinkInfo(records, count);
    return status;
}

StatusCode Search(SieveReader *reader, SviSearchRequest *request) {
    request->qwCount = 0;
    request->qwTotal = 0;
    request->ptResults = nullptr;
    reader->total = 0;
    reader->keyCount = 0;
    ClearMatchReferences(reader);
    reader->limit = std::min<uint32_t>(request->dwMaxResults, KT_SVI_MAX_RESULTS);
    // The search works on an upper-cased copy: the caller's text may be a
    // constant and is never written.
    const char *given = request->pszText != nullptr ? request->pszText : "";
    const size_t length = std::strlen(given);
    char *text = static_cast<char *>(_AllocFixed(0, length + 1));
    if (text == nullptr) return SviNoMemory("copying search string");
    KTStrUpper(text, given);
    const StatusCode status = kt::NoMemoryStatus([&] { return SearchWithText(reader, *request, text); },
                                                 [] { return SviNoMemory("Couldn't allocate match block"); });
    KTFreeFixed(text);
    if (status != KT_OK) {
        // A failing search leaves no results, only the total reached.
        ClearMatchReferences(reader);
        request->qwTotal = reader->total;
        return status;
    }
    uint64_t shown = reader->resultCount;
    if (reader->total > request->dwMaxResults) {
        shown = 0;
        for (uint32_t i = 0; i < reader->resultCount; ++i) shown += reader->results[i].dwExact != 0 ? 1 : 0;
    }
    request->qwCount = shown;
    request->qwTotal = reader->total;
    request->ptResults = reader->results;
    return KT_OK;
}

}  // namespace

}  // namespace kt::svi

// The whole search of code 2 (outputs cleared, limit, text copied and
// upper-cased, walk, extension keys, links, results, count to show); the
// status is also left in the request.
extern "C" KT_API StatusCode Sieve_Search(SieveReader *ptReader, SviSearchRequest *ptRequest) {
    if (ptRequest == nullptr) return KT_ERR_SIEVE_BAD_FUNCTION;
    if (ptReader == nullptr) return ptRequest->iStatus = KT_ERR_SIEVE_BAD_FUNCTION;
    const auto failed = [ptReader] {
        ClearMatchReferences(ptReader);
        return kt::svi::SviNoMemory("Couldn't allocate match block");
    };
    return ptRequest->iStatus = kt::NoExceptionStatus([&] { return kt::svi::Search(ptReader, ptRequest); }, failed);
}
