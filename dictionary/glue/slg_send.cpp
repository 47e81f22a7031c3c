// Sending scored results to the client as one 2251: the header and the
// per-result records, then each result's LLDString, with the stop poll run
// every 128 results while the packing goes on.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "datastore/lld/lld_wire.h"
#include "dictionary/sl_messages.h"
#include "dictionary/glue/slg_messages_glue.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_single_line.h"
#include "kt_status_kernel.h"

namespace kt::slg {
namespace {

constexpr uint32_t kSlgSendPollEvery = 128;

// The names cross over here: the result's leaf field sets BOTTOM, as rangeFlag does, while the
// LEAF bit comes from personsBelow.
uint8_t SlgSendResultFlags(const SingleLineResult &result) {
    uint8_t flags = 0;
    if (result.rangeFlag != 0 || result.leaf != 0) flags |= KT_SL_RESULT_BOTTOM;
    if (result.alternativeForm != 0) flags |= KT_SL_RESULT_ALIAS;
    if (result.personsBelow != 0) flags |= KT_SL_RESULT_LEAF;
    if (result.moreDataBelow != 0) flags |= KT_SL_RESULT_MORE_BELOW;
    return flags;
}

// Pairs KTFreeFixed with _AllocFixed, so each early return in the packing loop gives the reply
// buffer back.
struct SlgSendFixedFree {
    void operator()(uint8_t *block) const { KTFreeFixed(block); }
};

StatusCode SlgSendNoBuffer() { return _ErrorSignal(KT_ERR_NO_MEMORY, "MVG: unable to create result buffer", 1); }

}  // namespace

// The results stay the caller's and are only read. A count of 0 is accepted and yields a message
// with just the encoded head. Both rank values are cut to 16 bits for the header.
StatusCode SendResults(MorvaneGlueInstance &instance, const SingleLineResult *const *results, uint32_t count,
                       uint32_t rankCount, uint32_t rankSecond) {
    if (count != 0 && results == nullptr) return SlgSendNoBuffer();
    kt::WireString head;
    uint64_t size = 0;
    const StatusCode headed = kt::NoMemoryStatus([&]() -> StatusCode {
        kt::Vector<kt::sl::MatchRecordBytes> records(count);
        for (uint32_t i = 0; i < count; ++i) {
            const SingleLineResult &result = *results[i];
            // Clamped before narrowing: a score of 70000 goes out as 65535, where a bare cast
            // would wrap it to 4464 and rank it far too low.
            records[i].score = static_cast<uint16_t>(std::min<uint32_t>(result.score, UINT16_MAX));
            records[i].flags = SlgSendResultFlags(result);
            records[i].block = result.unmatchedBlock;
            records[i].blockLength = result.unmatchedBlock != nullptr ? result.unmatchedLength : 0;
        }
        const kt::sl::MatchHeader header{count, static_cast<uint16_t>(rankCount), static_cast<uint16_t>(rankSecond)};
        const StatusCode status = kt::sl::EncodeMatchHead(header, records, &head);
        if (status != KT_OK) return status == KT_ERR_NO_MEMORY ? SlgSendNoBuffer() : status;
        return KT_OK;
    }, [] { return SlgSendNoBuffer(); });
    if (headed != KT_OK) return headed;
    size = head.size();
    // The size is taken with the same last argument, 0, as the packing call below; the two must
    // stay alike for the total to fit.
    for (uint32_t i = 0; i < count; ++i) size += kt::store::PackedLLDSize(results[i]->data, 0);

    uint8_t *raw = static_cast<uint8_t *>(_AllocFixed(0, size));
    if (raw == nullptr) return SlgSendNoBuffer();
    std::unique_ptr<uint8_t, SlgSendFixedFree> buffer(raw);
    std::memcpy(raw, head.data(), head.size());
    // Running write offset: it starts behind the head, and each packing call moves it on.
    uint64_t used = head.size();
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t *block = buffer.get();
        const StatusCode status = PackLLDToString(&block, size, &used, results[i]->data, 0);
        // The buffer was sized for every string; a grown block is kept all the same.
        if (block != buffer.get()) {
            (void)buffer.release();
            // Ownership is settled before the status is looked at, so a replaced block is freed on
            // failure too. Without the release, reset would free the old pointer.
            buffer.reset(block);
        }
        if (status != KT_OK) return status == KT_ERR_NO_MEMORY ? SlgSendNoBuffer() : status;
        // With 300 results the poll runs after indexes 128 and 256; up to 128 results go without
        // one.
        if (i != 0 && i % kSlgSendPollEvery == 0) {
            const StatusCode poll = PollIfDue(instance);
            // A stop here abandons the whole reply, since nothing is sent until all results are
            // packed.
            if (poll != KT_OK) return poll;
        }
    }
    return SendToClient(instance.connection, KT_SL_MSG_MATCH, buffer.get(), used);
}

}  // namespace kt::slg
