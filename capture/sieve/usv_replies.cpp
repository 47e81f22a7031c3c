// Readers of the glue's replies into a new result entry: the search reply
// (1250, stage one) and the step reply (1254, stage two), and the number a
// progress message (1253) holds. The bodies are read whole by the codec of
// the drill-down messages, which checks every count, text and address
// against the body; a malformed body pushes nothing.
#include <cstring>
#include <string>

#include "capture/sieve/usv_results.h"
#include "drilldown/sig_messages.h"
#include "kernel/log/kt_data_corrupt.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_string.h"

namespace kt::capture::sieve {
namespace {

// Turns decoded reply bodies into result entries and pushes them on the instance's stack. Both
// readers follow one path: decode, allocate an array of blocks, fill it while a guard object owns
// it, then move it into a new entry and push that. Addresses move from the decoded reply into the
// blocks and are cleared at the source, so each has one holder. A failure before the push leaves
// the stack as it was. Progress text is read apart from this and yields a plain number.
constexpr const char kUsvReplyNoMemory[] = "Couldn't allocate match structure";

// Owns the blocks made so far until the entry takes them.
struct UsvReplyBlocks {
    SieveMatchBlock *blocks = nullptr;
    // Counts finished blocks, not allocated ones, so it is raised after a block is complete and
    // the cleanup is told of no half-filled block.
    uint64_t count = 0;
    ~UsvReplyBlocks() { FreeBlocks(blocks, count); }
};

// Anything but lack of memory is reported as KT_ERR_COMMS_BAD_VALUE, so callers don't see the
// codec's own status.
StatusCode UsvReplyFailure(StatusCode status) {
    if (status == KT_ERR_NO_MEMORY) return _ErrorSignal(KT_ERR_NO_MEMORY, kUsvReplyNoMemory, 1);
    return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "malformed drill-down reply", 1);
}

// Copies nothing itself: it returns zeroed words for the caller to fill. Null means either a count
// of 0 or no memory, so a caller that may pass 0 has to check the count as well.
uint64_t *UsvReplyCopyWords(size_t count) {
    if (count == 0) return nullptr;
    return static_cast<uint64_t *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(uint64_t) * count));
}

// A count of 0 succeeds with a null array. made.count stays 0 here, as no block is filled yet.
bool UsvReplyBlocksAlloc(UsvReplyBlocks &made, size_t count) {
    if (count == 0) return true;
    made.blocks = static_cast<SieveMatchBlock *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(SieveMatchBlock) * count));
    return made.blocks != nullptr;
}

// One 1250 result as a block; false when it keeps no link (dropped).
// *failed is set when memory ran out.
bool UsvReplySearchBlock(sig::SearchReplyResult &result, SieveMatchBlock &block, bool *failed) {
    // Links with position 0 are dropped, and counting the rest first gives the array size:
    // positions 5, 0, 9 keep 2 and are stored as 5, 9.
    size_t kept = 0;
    for (const sig::SearchReplyRef &ref : result.refs) kept += ref.position != 0 ? 1 : 0;
    if (kept == 0) return false;
    block = SieveMatchBlock{};
    block.pdwDataObject = UsvReplyCopyWords(kept);
    block.pdwDataSecond = UsvReplyCopyWords(kept);
    if (block.pdwDataObject == nullptr || block.pdwDataSecond == nullptr) {
        KTFreeFixed(block.pdwDataObject);
        KTFreeFixed(block.pdwDataSecond);
        // Clears the pointers just freed, since the slot lies in an array that is still to be
        // cleaned up.
        block = SieveMatchBlock{};
        *failed = true;
        return false;
    }
    size_t n = 0;
    for (const sig::SearchReplyRef &ref : result.refs) {
        if (ref.position == 0) continue;
        block.pdwDataObject[n] = ref.position;
        block.pdwDataSecond[n] = ref.value;
        ++n;
        // With several texts among the kept links, the last non-empty one stays.
        if (!ref.text.empty()) CopyCut(block.sRangeMatch, sizeof block.sRangeMatch, ref.text.c_str());
    }
    block.dwDataPointers = kept;
    block.dwFlags = result.flags;
    CopyCut(block.sPicklist, sizeof block.sPicklist, result.key.c_str());
    block.ptData = result.address;
    result.address = nullptr;
    return true;
}

}  // namespace

StatusCode ReadSearchReply(SieveClientInstance &instance, const uint8_t *body, size_t size) {
    sig::SearchReplyBody reply;
    StatusCode status = sig::DecodeSearchReply(body, size, &reply);
    if (status != KT_OK) return UsvReplyFailure(status);
    UsvReplyBlocks made;
    if (!UsvReplyBlocksAlloc(made, reply.results.size())) return UsvReplyFailure(KT_ERR_NO_MEMORY);
    uint64_t total = reply.total;
    for (sig::SearchReplyResult &result : reply.results) {
        bool failed = false;
        // made.count is also the next free slot. A dropped result doesn't raise it, so the
        // following result takes the same slot and the blocks stay contiguous.
        if (UsvReplySearchBlock(result, made.blocks[made.count], &failed)) {
            ++made.count;
        } else if (failed) {
            return UsvReplyFailure(KT_ERR_NO_MEMORY);
        } else if (total > 0) {
            // The total may exceed the results listed: with a total of 40 and three results, one
            // of them dropped, the entry gets 2 blocks and a total of 39. The test above keeps it
            // from wrapping below 0.
            --total;  // the dropped block counts no more
        }
    }
    SieveNewEntry entry;
    entry.wStage = kUsvStageOne;
    entry.ptMatchBlock = made.blocks;
    entry.dwMatchCount = made.count;
    entry.dwActualMatches = total;
    // The entry now points to the blocks, so the guard must let go before the push or its
    // destructor would free them as well.
    made.blocks = nullptr;
    made.count = 0;
    return PushEntry(instance, entry);
}

StatusCode ReadStepReply(SieveClientInstance &instance, const uint8_t *body, size_t size) {
    sig::StepReplyBody reply;
    StatusCode status = sig::DecodeStepReply(body, size, &reply);
    if (status != KT_OK) return UsvReplyFailure(status);
    SieveNewEntry entry;
    if (!reply.elements.empty()) {
        // The guard doesn't cover this array. Each failure return after this point has to free it
        // by hand, and so must any return added before the push.
        entry.ptMatchedAtSV1 = static_cast<SieveMatchedElement *>(
            _AllocFixed(KT_ALLOC_ZERO, sizeof(SieveMatchedElement) * reply.elements.size()));
        if (entry.ptMatchedAtSV1 == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating matched elements", 1);
        for (size_t n = 0; n < reply.elements.size(); ++n) {
            entry.ptMatchedAtSV1[n] = SieveMatchedElement{reply.elements[n].object, reply.elements[n].level,
                                                          reply.elements[n].tag};
        }
        entry.dwMatchedAtSV1Count = static_cast<uint32_t>(reply.elements.size());
    }
    UsvReplyBlocks made;
    if (!UsvReplyBlocksAlloc(made, reply.entries.size())) {
        KTFreeFixed(entry.ptMatchedAtSV1);
        return UsvReplyFailure(KT_ERR_NO_MEMORY);
    }
    kt::String noStreet;
    for (sig::StepReplyEntry &source : reply.entries) {
        SieveMatchBlock &block = made.blocks[made.count];
        block = SieveMatchBlock{};
        block.pdwDataObject = UsvReplyCopyWords(source.positions.size());
        // An entry without positions is valid and keeps a null array, so null counts as a failure
        // just when there was something to allocate.
        if (!source.positions.empty() && block.pdwDataObject == nullptr) {
            KTFreeFixed(entry.ptMatchedAtSV1);
            return UsvReplyFailure(KT_ERR_NO_MEMORY);
        }
        for (size_t n = 0; n < source.positions.size(); ++n) block.pdwDataObject[n] = source.positions[n];
        // Unlike in the search reply, positions of 0 are kept and no entry is dropped, so the
        // total is taken over as sent.
        block.dwDataPointers = source.positions.size();
        block.dwFlags = source.flags;
        block.wScore = source.value;
        if ((block.dwFlags & KT_UF_ITEM_NO_STREET) != 0) {
            // The client's own text replaces the one sent, and is fetched once, at the first entry
            // that needs it.
            if (noStreet.empty()) noStreet = SieveText(kUsvTextNoStreet);
            CopyCut(block.sPicklist, sizeof block.sPicklist, noStreet.c_str());
        } else {
            CopyCut(block.sPicklist, sizeof block.sPicklist, source.text.c_str());
        }
        block.ptData = source.address;
        source.address = nullptr;
        ++made.count;
    }
    // Set after the last allocation, so a reply that fails earlier leaves the instance's stage-two
    // flags alone.
    instance.dwStage2Exists = reply.options;
    entry.wStage = kUsvStageTwo;
    entry.ptMatchBlock = made.blocks;
    entry.dwMatchCount = made.count;
    entry.dwActualMatches = reply.total;
    entry.dwConsumed = reply.consumed;
    made.blocks = nullptr;
    made.count = 0;
    return PushEntry(instance, entry);
}

// The body need not end in a NUL, so its length is bounded by size before the text is parsed. An
// empty body or a negative number gives 0, and a number too large for 32 bits is capped:
// 5000000000 becomes 4294967295.
uint32_t ProgressValue(const uint8_t *body, size_t size) {
    if (body == nullptr || size == 0) return 0;
    const kt::String text(reinterpret_cast<const char *>(body), strnlen(reinterpret_cast<const char *>(body), size));
    const int64_t value = KTStrVal(text.c_str(), nullptr);
    return value < 0 ? 0 : static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
}

}  // namespace kt::capture::sieve
