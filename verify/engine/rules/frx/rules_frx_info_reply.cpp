// The French parts of a ReturnAddress: the retained input texts and the
// input nothing accounts for as UnusedElement records, and the
// town-checked flag.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "kt_string.h"
#include "verify/engine/engine_country_reply_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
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

bool ReplyFrxWordChar(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The upper-case words of an element text of the match (word alternatives
// and instance parts split apart like blanks).
std::vector<std::string> ReplyFrxTagWords(const LLD *lld, uint32_t level, uint32_t tag) {
    char text[kRetainTextSize] = {};
    GetTagText(lld, KT_OBJ_PLACE, level, tag, nullptr, text, sizeof text, 1);
    std::vector<std::string> words;
    std::string word;
    for (const char *c = text;; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (u != 0 && ReplyFrxWordChar(u)) {
            word += static_cast<char>(gachAnsiUpperCase[u]);
            continue;
        }
        if (!word.empty()) words.push_back(word);
        word.clear();
        if (u == 0) break;
    }
    return words;
}

// The answer prints a commune by its commune form; where the input was
// matched to the CEDEX office form instead (75001 PARIS CEDEX), the words
// only that form holds (CEDEX) end the map entry's span and are in no
// line of the answer. Narrows such entries to the words before them, so
// that the sweep for lost words reports them as unused input; the
// entries as they were go to saved, to be put back afterwards.
void ReplyFrxNarrowCedexEntries(const EngineInstance *instance, MatchRecord *match,
                                std::vector<std::pair<uint32_t, MapEntry>> &saved) {
    const EngineTokenArray &tokens = instance->input.address;
    if (match->map == nullptr || match->lld == nullptr || tokens.records == nullptr) return;
    for (uint32_t i = 0; i < match->mapCount; ++i) {
        MapEntry &e = match->map[i];
        if (e.objectCode != KT_OBJ_PLACE || e.level != 1 || (e.tag != 2 && e.tag != 3) || e.token >= tokens.count)
            continue;
        const std::vector<std::string> office = ReplyFrxTagWords(match->lld, 1, e.tag);
        const std::vector<std::string> commune = ReplyFrxTagWords(match->lld, 1, e.tag - 2);
        const auto onlyOffice = [&](const std::string &w) {
            return std::find(office.begin(), office.end(), w) != office.end() &&
                   std::find(commune.begin(), commune.end(), w) == commune.end();
        };
        const char *text = tokens.records[e.token].text;
        const auto length = static_cast<int32_t>(strnlen(text, kEngineTextSize));
        int32_t last = std::min(e.last, length - 1);
        // Drop the span's last words while only the office form holds them,
        // keeping at least one word.
        while (last > e.first) {
            int32_t end = last;
            while (end >= e.first && !ReplyFrxWordChar(static_cast<unsigned char>(text[end]))) --end;
            int32_t start = end;
            while (start > e.first && ReplyFrxWordChar(static_cast<unsigned char>(text[start - 1]))) --start;
            if (end < e.first || start <= e.first) break;
            std::string word;
            for (int32_t c = start; c <= end; ++c)
                word += static_cast<char>(gachAnsiUpperCase[static_cast<unsigned char>(text[c])]);
            if (!onlyOffice(word)) break;
            last = start - 1;
            while (last > e.first && !ReplyFrxWordChar(static_cast<unsigned char>(text[last]))) --last;
        }
        if (last == e.last) continue;
        saved.emplace_back(i, e);
        e.last = last;
    }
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
        std::vector<std::pair<uint32_t, MapEntry>> narrowed;
        ReplyFrxNarrowCedexEntries(instance, match, narrowed);
        status = ReplyWriteLostWords(instance, match, out, retained, &lost);
        for (const auto &[index, entry] : narrowed) match->map[index] = entry;
        sent = static_cast<uint16_t>(sent + lost);
    }
    if (status == KT_OK) out.PatchU16(countAt, sent);
    return status;
}

StatusCode FRXReturnTownCheckedFlag(EngineInstance *, MatchRecord *match, ReplySink &out) {
    return out.U16(static_cast<uint16_t>(match->frx.townChecked));
}

}  // namespace kt::engine
