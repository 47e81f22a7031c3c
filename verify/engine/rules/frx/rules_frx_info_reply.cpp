// The French parts of a ReturnAddress: the retained input texts and the
// input nothing accounts for as UnusedElement records, and the
// town-checked flag.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "verify/engine/engine_country_reply_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/reply/engine_search_reply.h"
#include "verify/engine/rules/frx/rules_frx_info.h"

namespace kt::engine {

namespace {

constexpr uint32_t kReplyFrxTraceBit = 0x2;
constexpr uint16_t kReplyFrxRetainedFlag = 0x1000;
constexpr uint16_t kReplyFrxLineBits[] = {0x400, 0x800, 0x10, 0x20, 0x40, 0x80};
constexpr uint16_t kReplyFrxOtherLine = 0x400;
constexpr uint16_t kReplyFrxAfnorBits[] = {0, 0x1000, 0x2000, 0x4000, 0x8000, 0x100};

uint16_t ReplyFrxExtraValue(const RetainItem &item) {
    const uint16_t line = item.inputLine < std::size(kReplyFrxLineBits) ? kReplyFrxLineBits[item.inputLine]
                                                                          : kReplyFrxOtherLine;
    const uint16_t afnor = item.afnorLine < std::size(kReplyFrxAfnorBits) ? kReplyFrxAfnorBits[item.afnorLine] : 0;
    return static_cast<uint16_t>(line | afnor);
}

// The component id of an item's token. The text put in front by the
// classifier (token kTextBlockEntreeToken) stands for no input component
// and is sent with component 0.
uint16_t ReplyFrxComponent(const EngineInstance *instance, const RetainItem &item) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr || item.tokenIndex >= tokens.count) return 0;
    return static_cast<uint16_t>(tokens.records[item.tokenIndex].componentNumber);
}

}  // namespace

StatusCode FRXReturnUnmatchedElements(EngineInstance *instance, MatchRecord *match, ReplySink &out) {
    const uint64_t countAt = out.Used();
    StatusCode status = out.U16(0);
    if (status != KT_OK) return status;
    EngineTrace(instance, kReplyFrxTraceBit, "Retained information sent from Batch server:\n");
    const FRXMatchInfo &info = match->frx;
    uint16_t sent = 0;
    for (uint32_t i = 0; info.retainItems != nullptr && i < info.retainCount && status == KT_OK; ++i) {
        const RetainItem &item = info.retainItems[i];
        if (item.retainAsText == 0) continue;
        const size_t length = strnlen(item.text, kRetainTextSize - 1);
        EngineTrace(instance, kReplyFrxTraceBit, "    [Element %u] %.*s (Line=%x)\n", i, static_cast<int>(length),
                    item.text, item.afnorLine);
        status = PutReplyUnused(out, ReplyFrxComponent(instance, item),
                                static_cast<uint16_t>(item.unusedFlags | kReplyFrxRetainedFlag),
                                ReplyFrxExtraValue(item), item.text, length);
        ++sent;
    }
    // Input that neither the match's map nor a retained text accounts for
    // (a line the classifier could not class) is unused input: never lost.
    if (status == KT_OK) {
        std::vector<bool> retained(instance->input.address.count, false);
        for (uint32_t i = 0; info.retainItems != nullptr && i < info.retainCount; ++i)
            if (info.retainItems[i].tokenIndex < retained.size()) retained[info.retainItems[i].tokenIndex] = true;
        uint32_t lost = 0;
        status = ReplyWriteLostWords(instance, match, out, retained, &lost);
        sent = static_cast<uint16_t>(sent + lost);
    }
    if (status == KT_OK) out.PatchU16(countAt, sent);
    return status;
}

StatusCode FRXReturnTownCheckedFlag(EngineInstance *, MatchRecord *match, ReplySink &out) {
    return out.U16(static_cast<uint16_t>(match->frx.townChecked));
}

}  // namespace kt::engine
