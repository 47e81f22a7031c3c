// The drill-down glue's search (1201): runs the reader's search on the
// connection's database, gives the results their display texts and
// addresses (or the ZIP+4 results) and answers 1250: a 12-byte head (total,
// search flags, count) and per result its object references, flags, key
// text and address (an outward code's of its own), the addresses packed as
// one NextLLDString list. A reply that would pass the messaging layer's body
// limit, or one stopped by the client, goes out as its head with total and
// count 0.
#include <algorithm>
#include <cstring>
#include <string>

#include "drilldown/sig_flows.h"
#include "drilldown/sig_messages.h"
#include "drilldown/sig_search_post.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_memory.h"
#include "kt_sieve_glue.h"
#include "kt_status_sieve.h"

namespace kt::sig {
namespace {

constexpr uint64_t kSigSearchHeadSize = 12;
constexpr uint64_t kSigSearchTotalAt = 0;
constexpr uint64_t kSigSearchCountAt = 8;
constexpr uint32_t kSigSearchAbortEvery = 50;  // results between progress checks
constexpr uint32_t kSigSearchRequestVersion = 1;

uint32_t SigSearchU32(uint64_t value) { return static_cast<uint32_t>(std::min<uint64_t>(value, UINT32_MAX)); }

// The reader's results' reference texts belong to the glue: freed here
// once the reply is built (written or not).
void SigSearchFreeRefTexts(SieveResult *results, uint64_t count) {
    if (results == nullptr) return;
    for (uint64_t i = 0; i < count; ++i) {
        SieveResult &result = results[i];
        if (result.ptRefs == nullptr) continue;
        for (uint32_t r = 0; r < result.dwRefCount; ++r) {
            KTFreeFixed(result.ptRefs[r].pszText);
            result.ptRefs[r].pszText = nullptr;
        }
    }
}

// The results a reply carries: the plus-four results when there are any
// (freed with them), else the reader's.
struct SigSearchSent {
    SieveResult *plus = nullptr;
    uint32_t plusCount = 0;
    SieveResult *reader = nullptr;
    uint64_t readerCount = 0;
    ~SigSearchSent() {
        SigSearchFreeRefTexts(reader, readerCount);
        ClearPlusFours(plus, plusCount);
    }
};

// Marks, on the LLD, the tag that a matched-tag word names (object code in
// bits 24-31, level 16-23, tag 8-15) with the word's match number (bits
// 0-7). A word of 0 names nothing.
void SigSearchSetMatch(LLD *lld, uint64_t word) {
    if (lld == nullptr || word == 0) return;
    const uint32_t object = (word >> 24) & 0xffu, level = (word >> 16) & 0xffu, tag = (word >> 8) & 0xffu;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        LLDObject *obj = lld->pptObj[o];
        if (obj == nullptr || obj->wObjectCode != object) continue;
        for (uint32_t l = 0; l < obj->wLevelCount; ++l) {
            LLDLevel *lev = obj->pptLevel[l];
            if (lev == nullptr || lev->wLevelNum != level) continue;
            for (uint32_t t = 0; t < lev->wTagCount; ++t) {
                if (lev->ptTag[t].wTagNum == tag) lev->ptTag[t].wMatchNum = static_cast<uint32_t>(word & 0xffu);
            }
        }
    }
}

// Writes one result: references, flags, key, then its address (marker 0
// when it has none; else 1 and the packed record).
StatusCode SigSearchWriteResult(SieveGlueInstance &instance, SigReply &reply, SieveResult &result) {
    const uint32_t refCount = result.ptRefs != nullptr ? result.dwRefCount : 0;
    StatusCode status = PutU32(reply, refCount);
    for (uint32_t r = 0; status == KT_OK && r < refCount; ++r) {
        SieveObjectRef &ref = result.ptRefs[r];
        status = PutU32(reply, static_cast<uint32_t>(ref.qwDataPosition & 0xffffffffu));
        if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(ref.qwValue & 0xffffffffu));
        if (status == KT_OK) status = PutText(reply, ref.pszText);
    }
    if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(result.qwFlags & 0xffffffffu));
    if (status == KT_OK) {
        char key[KT_SVI_KEY_SIZE];
        std::memcpy(key, result.szKey, sizeof key);
        key[KT_SVI_KEY_SIZE - 1] = '\0';
        status = PutText(reply, key);
    }
    if (status != KT_OK) return status;

    bool outward = false;
    uint32_t postcodeLevel = 0;
    status = SigOutwardKeyLevel(instance, result, &outward, &postcodeLevel);
    if (status != KT_OK) return status;
    if (outward) return SigWriteOutwardAddress(instance, reply, result, postcodeLevel);

    const bool oneRef = refCount == 1;
    const uint64_t position = result.qwDataPosition != 0 ? result.qwDataPosition
                              : oneRef                   ? result.ptRefs[0].qwDataPosition
                                                         : 0;
    if (position == 0) return PutU16(reply, 0);
    status = PutU16(reply, 1);
    if (status == KT_OK) status = PositionLLD(instance.store, position, nullptr);
    LLD *lld = nullptr;
    if (status == KT_OK) status = ReadLLD(instance.store, &lld);
    if (status != KT_OK) return status;
    if (oneRef) SigSearchSetMatch(lld, result.ptRefs[0].qwValue);
    return PackData(instance.store, lld, reply);
}

// Runs the search and builds the reply's results; the status ends the flow.
StatusCode SigSearchRun(SieveGlueInstance &instance, const SearchBody &body, SigReply &reply) {
    kt::String text(std::string_view(body.text));
    char tail[5] = {};
    const bool zip = SplitZipPlusFour(instance.database, text.data(), tail);

    StatusCode status = CheckAbort(instance);
    if (status != KT_OK) return status;
    SviSearchRequest search{};
    search.qwSize = sizeof search;
    search.dwVersion = kSigSearchRequestVersion;
    search.dwFunction = KT_SVI_SEARCH;
    search.ptReader = instance.reader;
    search.dwRestart = body.restart;
    search.pszText = text.c_str();
    search.dwMaxResults = body.maxResults;
    search.qwFlags = body.flags;
    status = KTSVIAccess(&search);
    if (status != KT_OK) return status;

    SigSearchSent sent;
    status = CheckAbort(instance);
    if (status != KT_OK) return status;
    if (search.qwCount > 0 && zip) {
        status = CheckEncapsulation(instance, search, tail, &sent.plus, &sent.plusCount);
    } else {
        status = TidyReturn(instance, search);
    }
    // From here the counted results' reference texts are the glue's to free.
    sent.reader = search.ptResults;
    sent.readerCount = search.ptResults != nullptr ? search.qwCount : 0;
    if (status != KT_OK) return status;

    status = CheckAbort(instance);
    if (status != KT_OK) return status;
    SieveResult *results = search.ptResults;
    uint64_t count = search.ptResults != nullptr ? search.qwCount : 0;
    uint64_t total = search.qwTotal;
    if (sent.plus != nullptr && sent.plusCount > 0) {
        results = sent.plus;
        count = total = sent.plusCount;
    }
    PatchU32(reply, kSigSearchTotalAt, SigSearchU32(total));
    PatchU32(reply, kSigSearchCountAt, SigSearchU32(count));

    status = ClearPacking(instance.store);
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        if (i % kSigSearchAbortEvery == 0) {
            status = CheckAbort(instance);
            if (status != KT_OK) break;
        }
        if (reply.used > kSigReplyLimit) break;
        status = SigSearchWriteResult(instance, reply, results[i]);
    }
    return status;
}

}  // namespace

StatusCode SearchMessage(CommsConnection *connection, const uint8_t *bytes, size_t size) {
    SieveGlueInstance *instance = FindInstance(connection);
    if (instance == nullptr) return KT_ERR_SIEVE_NO_GLUE_INSTANCE;
    if (instance->reader == nullptr || instance->store == nullptr) return KT_ERR_SIEVE_NO_DATABASE;

    SearchBody body;
    StatusCode status = DecodeSearch(bytes, size, &body);
    if (status != KT_OK) return status;
    instance->progressTime = SigNow();

    SigReply reply;
    status = PutU32(reply, 0);
    if (status == KT_OK) status = PutU32(reply, body.flags);
    if (status == KT_OK) status = PutU32(reply, 0);
    if (status != KT_OK) return status;

    status = SigSearchRun(*instance, body, reply);
    if (reply.used > kSigReplyLimit || status == KT_ERR_SIEVE_STOPPED) {
        reply.used = kSigSearchHeadSize;
        PatchU32(reply, kSigSearchTotalAt, 0);
        PatchU32(reply, kSigSearchCountAt, 0);
    }
    if (status != KT_OK && status != KT_ERR_SIEVE_STOPPED) return status;
    const StatusCode sent = SendToClient(connection, KT_SIG_MSG_SEARCH_REPLY, reply.bytes, reply.used);
    return sent != KT_OK ? sent : status;
}

}  // namespace kt::sig
