// Search of the single-line search client: the 2201 message, its
// transaction with the server glue, the reply handler that fills the match
// pool from the 2251 messages (rank keys, overflow, unmatched terms) and
// answers progress messages, and the mapping of the server's status.
#include <algorithm>
#include <cstring>
#include <new>

#include "datastore/lld/lld_wire.h"
#include "dictionary/sl_messages.h"
#include "dictionary/client/slc_client.h"
#include "kernel/log/kt_no_memory.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_status_mvs.h"
#include "kernel/log/kt_data_corrupt.h"
#include "messaging/comms_calls.h"

namespace kt::slc {
namespace {

// Only a first reservation: the body string still grows past it when the terms need more room.
constexpr size_t kSlcSearchBufferStart = 256;
// The least number of slots SlcAppendMatches adds when the pool must grow, so that many small
// messages do not each cause a reallocation.
constexpr size_t kSlcPoolStep = 25;
constexpr char kSlcStopBody[] = "X";  // sent with its NUL: 2 bytes

// Saturates instead of truncating: 0x100000000 becomes 0xffffffff, where a plain cast would give 0
// and turn a huge limit into none at all.
uint32_t SlcClampU32(uint64_t value) { return value > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(value); }

// Three of the bits come from the request's flags; the range bit depends on the country data
// alone, so a caller cannot switch it through searchFlags.
uint8_t SlcServerFlags(uint64_t searchFlags, CountryData *country) {
    uint8_t flags = 0;
    if ((searchFlags & KT_UF_FUZZY_EXPAND_MATCHES) != 0) flags |= KT_SL_EXPAND_MATCHES;
    if ((searchFlags & KT_UF_FUZZY_BEST_ONLY) != 0) flags |= KT_SL_SEND_BEST_ONLY;
    if ((searchFlags & KT_UF_FUZZY_SCAN_TERM) != 0) flags |= KT_SL_HAS_SCAN_TERM;
    if (KTCDF_ExpandableRanges(country) != 0) flags |= KT_SL_EXPAND_RANGES;
    return flags;
}

// Sent both when the progress callback asks for an end and when a reply fails. The status of
// KTComms is dropped, since the outcome reaches the caller through the search's own transaction.
void SlcSendStop(CommsConnection *connection) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(connection);
    request.aSlot[3] = KT_SL_MSG_STOP;
    request.aSlot[4] = sizeof kSlcStopBody;
    request.aSlot[5] = comms::Slot(kSlcStopBody);
    request.aSlot[7] = KT_SL_MSG_VERSION;
    KTComms(&request);
}

// The part text's record: an equal one already kept, or a new copy.
const char *SlcSharedPartText(MorvaneClientInstance &instance, std::string_view text) {
    // The scan starts at sentTerms because the records below it are the terms sent, which the
    // server names by index. Part texts are kept only behind them, so adding one never shifts a
    // sent term's index.
    for (size_t n = instance.sentTerms; n < instance.terms.size(); ++n) {
        if (instance.terms[n].text == text) return instance.terms[n].text.c_str();
    }
    instance.terms.push_back(SlcTermRecord{kt::String(text), {}, false});
    return instance.terms.back().text.c_str();
}

// The line borrows its strings from instance.terms and owns none of them, so those records have to
// outlive the pool. An empty entry text means the whole term went unmatched (part flag 0);
// otherwise the text is the unmatched part (flag 1).
UnusedLine SlcUnmatchedLine(MorvaneClientInstance &instance, const sl::UnmatchedEntry &entry) {
    // The index is not checked here: TakeMatchMessage has already refused every message with an
    // index at or above sentTerms.
    const SlcTermRecord &term = instance.terms[entry.term];
    UnusedLine line{};
    line.psKindText = term.hasFilter ? term.filter.c_str() : nullptr;
    if (entry.text.empty()) {
        line.qwPartFlag = 0;
        line.psText = term.text.c_str();
    } else {
        line.qwPartFlag = 1;
        line.psText = SlcSharedPartText(instance, entry.text);
    }
    return line;
}

void SlcDestroyMatches(kt::Vector<SingleLineMatch> &matches) {
    for (SingleLineMatch &match : matches) KTLL2_DestroyData(&match.lld);
    matches.clear();
}

// Unpacks the records' matches after the pool's; the pool is unchanged on
// failure.
StatusCode SlcAppendMatches(MorvaneClientInstance &instance, const uint8_t *body, size_t size,
                            const kt::WireVector<sl::MatchRecord> &records, size_t lldOffset) {
    // Matches gather here first and reach the pool only when every record has unpacked, which is
    // what lets a malformed record leave the pool as it was.
    kt::Vector<SingleLineMatch> added;
    added.reserve(records.size());
    // One offset is carried through the loop, so the match data is read in the order of the
    // records.
    uint64_t offset = lldOffset;
    for (const sl::MatchRecord &record : records) {
        SingleLineMatch match;
        match.score = record.score;
        match.flags = record.flags;
        const StatusCode status = store::UnpackLLDString(body, size, &offset, &match.lld);
        if (status != KT_OK) {
            SlcDestroyMatches(added);
            // Memory trouble is reported as a receive failure; any other unpacking error counts as
            // corrupt data.
            return status == KT_ERR_NO_MEMORY ? _ErrorSignal(KT_ERR_MVC_RECEIVE, "MVC: unable to receive match data", 1)
                                              : kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "MVC: malformed match data", 1);
        }
        // PostProcessPool sorts and compares by this value, so it is set before the match enters
        // the pool.
        match.highestPos = HighestDataPosition(match.lld);
        added.push_back(match);
        for (const sl::UnmatchedEntry &entry : record.unmatched)
            added.back().unmatched.push_back(SlcUnmatchedLine(instance, entry));
    }
    // Room is made before the first move, so the loop below does not have to reallocate. With 10
    // matches in a full pool and 3 added, 35 slots are reserved; with 40 added, 50.
    if (instance.pool.capacity() < instance.pool.size() + added.size())
        instance.pool.reserve(instance.pool.size() + std::max(added.size(), kSlcPoolStep));
    for (SingleLineMatch &match : added) instance.pool.push_back(std::move(match));
    return KT_OK;
}

// Reads the message that the transaction delivered; the outcome of a 2251
// is the handler's failure, if any.
StatusCode SlcTakeReply(MorvaneClientInstance &instance, CommsConnection *connection) {
    uint64_t length = 0;
    uint32_t id = 0;
    uint32_t version = 0;
    // The first call passes no buffer and only learns the length, id and version; a second call
    // then takes the body.
    StatusCode status = comms::ReceiveBody(connection, nullptr, 0, &length, &id, &version);
    if (status != KT_OK) return status;
    const bool empty = length == KT_COMMS_EMPTY_BODY || length == 0;
    kt::String body;
    if (empty) {
        // A message without a body still gets its second receive call; body stays an empty string.
        status = comms::ReceiveBody(connection, nullptr, KT_COMMS_EMPTY_BODY);
    } else {
        const StatusCode room = kt::NoMemoryStatus([&] { body.assign(length, '\0'); }, [] {
            return _ErrorSignal(KT_ERR_MVC_RECEIVE, "MVC: unable to receive match data", 1);
        });
        if (room != KT_OK) return room;
        status = comms::ReceiveBody(connection, body.data(), length);
    }
    if (status != KT_OK) return status;
    // Only versions newer than this client's are refused. An older one passes and is handed on, so
    // that the decoder can read the body by its version.
    if (version > KT_SL_MSG_VERSION) return kt::DataCorrupt(KT_ERR_COMMS_BAD_VERSION, "message version");
    // After a failure, later match messages are still received but no longer decoded, so nothing
    // more enters the pool.
    if (id == KT_SL_MSG_MATCH && instance.replyFailure == KT_OK)
        return TakeMatchMessage(instance, reinterpret_cast<const uint8_t *>(body.data()), body.size(), version);
    // A callback result of 0 asks for a stop. The status stays KT_OK and replyFailure is left
    // unset, so SlcOutcome can tell a stop by the user from one caused by a failed reply.
    if (id == KT_SL_MSG_PROGRESS && instance.progress != nullptr &&
        instance.progress(instance.userData, 1, "", 0) == 0)
        SlcSendStop(connection);
    return KT_OK;
}

void SlcOnReply(CommsConnection *connection, void *datum) {
    auto *instance = static_cast<MorvaneClientInstance *>(datum);
    if (connection == nullptr || instance == nullptr) return;
    // No exception leaves it (one unwinding through the messaging layer
    // would leave the connection busy): any ends the reply as memory does.
    const StatusCode status = kt::NoExceptionStatus([&] { return SlcTakeReply(*instance, connection); }, [] {
        return _ErrorSignal(KT_ERR_MVC_RECEIVE, "MVC: unable to increase match pool", 1);
    });
    if (status >= 0) return;
    // The messaging layer does not act on it: the server is told to stop
    // and the search reports the first failure.
    SlcSendStop(connection);
    // Only the first failure is kept, because messages still arriving after the stop may fail in
    // turn and would hide the cause.
    if (instance->replyFailure == KT_OK) instance->replyFailure = status;
}

// SlcOnReply runs with the instance as its datum while this call is under way; the pool, overflow
// and replyFailure are therefore complete when SlcOutcome reads them after the return.
StatusCode SlcTransact(MorvaneClientInstance &instance, const kt::WireString &body) {
    CommsRequest request = comms::CommsBlock(KT_COMMS_TRANSACT);
    request.aSlot[0] = comms::Slot(instance.connection);
    request.aSlot[1] = reinterpret_cast<uintptr_t>(&SlcOnReply);
    request.aSlot[2] = comms::Slot(&instance);
    request.aSlot[3] = KT_SL_MSG_SEARCH;
    request.aSlot[4] = body.size();
    request.aSlot[5] = comms::Slot(body.data());
    request.aSlot[7] = KT_SL_MSG_VERSION;
    return KTComms(&request);
}

// The search's status from the server's: the pool is kept on plain
// success and, as what was found so far, when the time limit stopped the
// search.
StatusCode SlcOutcome(MorvaneClientInstance &instance, StatusCode server) {
    StatusCode status = server;
    // The one error that leaves matches in the pool: the caller gets KT_ERR_MVC_TIME_LIMIT
    // together with sorted, reduced results. If a reply failed as well, the branch further down
    // reports the limit and the pool is freed.
    if (server == KT_ERR_MVS_TIME_LIMIT && instance.replyFailure == KT_OK) {
        PostProcessPool(instance);
        return _ErrorSignal(KT_ERR_MVC_TIME_LIMIT, "", 1);
    }
    // The handler itself sends a stop when a reply fails, so its stored failure takes precedence
    // over the plain stopped status.
    if (server == KT_ERR_MVS_STOPPED) {
        status = instance.replyFailure != KT_OK ? instance.replyFailure
                                                : _ErrorSignal(KT_ERR_MVC_STOPPED, "", 1);
    } else if (server == KT_ERR_MVS_TIME_LIMIT) {
        status = _ErrorSignal(KT_ERR_MVC_TIME_LIMIT, "", 1);
    } else if (server == KT_ERR_MVC_RECEIVE) {
        status = KT_ERR_NO_MEMORY;
    } else if (server == KT_ERR_MVS_OVERFLOW || (server == KT_OK && instance.overflow != 0)) {
        status = _ErrorSignal(KT_ERR_MVC_TOO_MANY, "", 1);
    } else if (server == KT_OK && instance.replyFailure != KT_OK) {
        status = instance.replyFailure;
    }
    // Every error that gets this far empties the pool, so partial results are not left beside a
    // status that does not announce them.
    if (status != KT_OK) {
        FreePool(instance);
        return status;
    }
    PostProcessPool(instance);
    return KT_OK;
}

StatusCode SlcRunSearch(MorvaneClientInstance &instance, UFEngineSearchRequest *request) {
    // The pool goes before the terms, since its unmatched lines point into the term records.
    FreePool(instance);
    instance.terms.clear();
    instance.sentTerms = 0;
    instance.poolRankCount = instance.poolRankSecond = 0;
    instance.overflow = 0;
    // A request for 0 matches means no limit, not an empty result.
    instance.maxResults = request->qwMaxMatches == 0 ? kSlcNoLimit : SlcClampU32(request->qwMaxMatches);
    instance.elementFilters = (request->qwSearchFlags & KT_UF_FUZZY_ELEMENT_FILTER) != 0 ? 1 : 0;
    instance.replyFailure = KT_OK;

    sl::SearchHeader header;
    // The header fields are 16 bits wide, so 70000 edits are sent as 65535.
    header.minEdits = static_cast<uint16_t>(std::min<uint32_t>(instance.minEdits, 0xffff));
    header.maxEdits = static_cast<uint16_t>(std::min<uint32_t>(instance.maxEdits, 0xffff));
    header.maxResults = static_cast<uint32_t>(instance.maxResults);
    header.progressMs = SlcClampU32(instance.progressMs);
    header.timeLimitMs = SlcClampU32(request->qwTimeoutMs);
    header.flags = SlcServerFlags(request->qwSearchFlags, instance.country);
    header.maxDataBelow = SlcClampU32(instance.maxDataBelow);
    kt::WireString body;
    body.reserve(kSlcSearchBufferStart);
    // The header goes out ahead of the terms, when their number is not yet known; its count field
    // is overwritten once WriteTerms has set termCount.
    StatusCode status = sl::EncodeSearchHeader(header, &body);
    if (status != KT_OK) return status;
    status = WriteTerms(instance, &body, request->psText != nullptr ? request->psText : "");
    // Empty text gives KT_OK with a termCount of 0: the search ends here with an empty pool and
    // the server is not contacted.
    if (status != KT_OK || instance.termCount == 0) return status;
    if (instance.termCount > 0xffff || body.size() < sl::kSearchTermCountOffset + 2)
        return _ErrorSignal(KT_ERR_MVC_NO_TERM, "", 1);
    // Low byte first: 300 terms (0x012c) are written as 2c 01. The check above keeps the count
    // within two bytes and the write inside the body.
    body[sl::kSearchTermCountOffset] = static_cast<char>(instance.termCount & 0xff);
    body[sl::kSearchTermCountOffset + 1] = static_cast<char>(instance.termCount >> 8);
    return SlcOutcome(instance, SlcTransact(instance, body));
}

}  // namespace

// Keeps only matches of the best rank seen so far. All checks of the message come before the first
// change to the instance, so a malformed one does not disturb the pool.
StatusCode TakeMatchMessage(MorvaneClientInstance &instance, const uint8_t *body, size_t size, uint32_t version) {
    sl::MatchHeader head;
    kt::WireVector<sl::MatchRecord> records;
    size_t lldOffset = 0;
    if (sl::DecodeMatchHead(body, size, version, &head, &records, &lldOffset) != KT_OK)
        return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "MVC: malformed match data", 1);
    // A term index the client never sent names nothing: the reply is malformed.
    for (const sl::MatchRecord &record : records) {
        for (const sl::UnmatchedEntry &entry : record.unmatched) {
            if (entry.term >= instance.sentTerms)
                return kt::DataCorruptSignal(KT_ERR_COMMS_BAD_VALUE, "MVC: unmatched term index out of range", 1);
        }
    }
    // Ranks compare by rankCount first and rankSecond only on a tie: against a pool at (3, 1), a
    // message at (3, 2) is higher and one at (2, 9) is lower.
    const bool higher = head.rankCount > instance.poolRankCount ||
                        (head.rankCount == instance.poolRankCount && head.rankSecond > instance.poolRankSecond);
    const bool equal = head.rankCount == instance.poolRankCount && head.rankSecond == instance.poolRankSecond;
    // A better rank makes the collected matches obsolete and also lifts an overflow, which
    // concerned the lower rank only.
    if (higher) {
        FreePool(instance);
        instance.overflow = 0;
        instance.poolRankCount = head.rankCount;
        instance.poolRankSecond = head.rankSecond;
    } else if (!equal || instance.overflow != 0) {
        return KT_OK;
    }
    // A message is taken whole or not at all: with a limit of 10 and 8 matches held, 3 more
    // records overflow and none is added.
    if (instance.pool.size() + records.size() > instance.maxResults) {
        // When the rank count equals the number of terms sent, the error makes SlcOnReply stop the
        // server at once. Below that, overflow is only noted, because a higher-ranked message may
        // still replace the pool; if none comes, SlcOutcome reports too many.
        if (instance.poolRankCount == instance.termCount)
            return _ErrorSignal(KT_ERR_MVC_TOO_MANY, "", 1);
        instance.overflow = 1;
        return KT_OK;
    }
    return SlcAppendMatches(instance, body, size, records, lldOffset);
}

// The searching flag is cleared on the out-of-memory path too, as NoMemoryStatus turns that
// failure into a status after the pool is freed.
StatusCode Search(MorvaneClientInstance &instance, UFEngineSearchRequest *request) {
    instance.searching = 1;
    const StatusCode status = kt::NoMemoryStatus([&] { return SlcRunSearch(instance, request); }, [&instance] {
        FreePool(instance);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "MVC: resizing comms buffer", 1);
    });
    instance.searching = 0;
    return status;
}

}  // namespace kt::slc
