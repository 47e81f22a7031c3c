// The unmatched secondary information test of the Australian scoring. The
// input before the first mapped item is classified line by line (one line
// per token or token head) into the instance's reused work arrays, then
// grouped; a flat, level or lone-number group is valid secondary
// information.
#include "verify/engine/rules/aus/rules_aus_score_secinfo.h"

#include <algorithm>
#include <cstring>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_secinfo.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/rules/aus/rules_aus_score_text.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {

namespace {

constexpr uint64_t kAusSecPremiseBit = uint64_t{1} << KT_OBJ_PREMISE;
constexpr uint64_t kAusSecPostcodeBit = uint64_t{1} << KT_OBJ_POSTCODE;
// A token head shorter than this is not classified.
constexpr size_t kAusSecShortestHead = 2;

bool AusSecPremiseToken(const EngineToken &token) {
    const uint64_t bits = token.batchBits | token.userBits;
    return (bits & kAusSecPremiseBit) != 0 && (bits & kAusSecPostcodeBit) == 0;
}

// The classifier's lines and their groups, held in the instance's
// Australian state and grown to at least `lines` lines.
struct AusSecArrays {
    SecInfoLine *lines = nullptr;
    SecInfoGroup *groups = nullptr;
};

StatusCode AusSecReserve(AusSearchState *state, uint32_t lines, AusSecArrays *out) {
    if (lines > state->secInfoCapacity) {
        void *items = _ReAllocFixed(state->secInfoItems, 0, sizeof(SecInfoLine) * lines);
        if (items == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Storing secondary info items", 0);
        state->secInfoItems = items;
        void *groups = _ReAllocFixed(state->secInfoGroups, 0, sizeof(SecInfoGroup) * KT_SECINFO_LINE_ITEMS * lines);
        if (groups == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Storing secondary info groups", 0);
        state->secInfoGroups = groups;
        state->secInfoCapacity = lines;
    }
    out->lines = static_cast<SecInfoLine *>(state->secInfoItems);
    out->groups = static_cast<SecInfoGroup *>(state->secInfoGroups);
    return KT_OK;
}

// Classifies one text into the next line.
StatusCode AusSecClassify(EngineInstance *instance, AusSearchState *state, uint32_t *lineCount, const char *text) {
    AusSecArrays arrays;
    const StatusCode status = AusSecReserve(state, *lineCount + 1, &arrays);
    if (status != KT_OK) return status;
    SecInfoLine *line = &arrays.lines[*lineCount];
    std::memset(line, 0, sizeof *line);
    const EngineWordSettings &words = instance->words;
    const EngineSettings &settings = instance->settings;
    ++*lineCount;
    return ClassifyItems(words.secInfoFull, words.secInfoComplete, settings.baseRangeChars, settings.userRangeChars,
                         "", line, text, 0);
}

// The head of the token of the first map entry that is classified: the
// text before the entry, without letters and digits glued to the mapped
// item or, for a range form, without its last word. Empty when too short.
void AusSecTokenHead(EngineInstance *instance, EngineToken *token, int32_t first, char *head, size_t size) {
    head[0] = '\0';
    const size_t textLength = strnlen(token->text, sizeof token->text);
    if (first <= 0 || static_cast<size_t>(first) > textLength || static_cast<size_t>(first) >= size) return;
    size_t length = static_cast<size_t>(first);
    std::memcpy(head, token->text, length);
    head[length] = '\0';
    if (EquivIsRange(instance, token, head + length - 1) == 0) {
        while (length > 1 && AusTextIsAlnum(head[length - 1])) --length;
    } else {
        while (length > 0 && head[length - 1] != ' ') --length;
        if (length > 0) --length;  // the space before the last word
    }
    head[length] = '\0';
    if (length < kAusSecShortestHead) head[0] = '\0';
}

}  // namespace

StatusCode AusUnmatchedSecondaryInfo(EngineInstance *instance, const MapEntry *map, uint32_t mapCount,
                                     uint32_t *found) {
    if (found == nullptr) return KT_OK;
    *found = 0;
    if (instance == nullptr) return KT_OK;
    AusSearchState *state = AusStateOf(instance);
    if (state == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: Storing secondary info items", 0);
    EngineTokenArray &tokens = instance->input.address;
    const uint32_t tokenCount = tokens.records != nullptr ? tokens.count : 0;
    const bool mapped = map != nullptr && mapCount != 0;
    const uint32_t firstToken = mapped ? std::min(map[0].token, tokenCount) : tokenCount;

    uint32_t lines = 0;
    StatusCode status = KT_OK;
    for (uint32_t k = 0; k < firstToken && status == KT_OK; ++k) {
        if (AusSecPremiseToken(tokens.records[k])) status = AusSecClassify(instance, state, &lines, tokens.records[k].text);
    }
    if (status == KT_OK && mapped && firstToken < tokenCount && map[0].first > 0 && map[0].objectCode != KT_OBJ_STREET &&
        AusSecPremiseToken(tokens.records[firstToken])) {
        char head[kEngineTextSize];
        AusSecTokenHead(instance, &tokens.records[firstToken], map[0].first, head, sizeof head);
        if (head[0] != '\0') status = AusSecClassify(instance, state, &lines, head);
    }
    if (status != KT_OK || lines == 0) return status;

    AusSecArrays arrays;
    status = AusSecReserve(state, lines, &arrays);
    if (status != KT_OK) return status;
    uint32_t groupCount = 0;
    GroupUnusedItems(arrays.groups, &groupCount, arrays.lines, lines);
    for (uint32_t g = groupCount; g > 0; --g) {
        const uint8_t kind = arrays.groups[g - 1].byKind;
        if (kind == KT_SECINFO_GROUP_FLAT || kind == KT_SECINFO_GROUP_LEVEL || kind == KT_SECINFO_GROUP_NUMBER) {
            *found = 1;
            break;
        }
    }
    return KT_OK;
}

}  // namespace kt::engine
