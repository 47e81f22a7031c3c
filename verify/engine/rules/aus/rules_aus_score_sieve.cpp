// The acceptability of a drill-down result position in the Australian
// drill-down stage: the key must be a whole alias of some tag of the
// result's object, and under the stage's street alias use the street's
// main text must (main text only) or must not (aliases only) be alike the
// input text or a rest of it.
#include <cstring>
#include <string_view>

#include "kt_lld.h"
#include "kt_sieve.h"
#include "verify/engine/rules/aus/rules_aus_score_sieve.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/aus/rules_aus_score_text.h"

namespace kt::engine {

namespace {

constexpr char kAusSieveAlias = 5;
constexpr char kAusSieveSecondAlias = 11;
// Read selectors: every object; the current object alone.
constexpr uint64_t kAusSieveAllObjects = 0;
constexpr uint64_t kAusSieveCurrentObject = 0xffffffffu;
// Drill-down flag: rests of the input after its numbers are compared too.
constexpr uint32_t kAusSieveRestsFlag = 0x40000;
constexpr uint32_t kAusSieveAliasesOnly = 1;
constexpr uint32_t kAusSieveMainOnly = 2;
constexpr size_t kAusSieveShortestRest = 2;

bool AusSieveBoundary(char c) { return c == '\0' || c == kAusSieveAlias || c == kAusSieveSecondAlias; }

// Whether key occurs in text as a whole alias.
bool AusSieveWholeAlias(const char *text, std::string_view key) {
    if (text == nullptr || key.empty()) return false;
    const std::string_view whole(text);
    for (size_t at = whole.find(key); at != std::string_view::npos; at = whole.find(key, at + 1)) {
        const bool starts = at == 0 || whole[at - 1] == kAusSieveAlias || whole[at - 1] == kAusSieveSecondAlias;
        if (starts && AusSieveBoundary(text[at + key.size()])) return true;
    }
    return false;
}

bool AusSieveExcluded(const EngineInstance *instance, uint32_t object, uint32_t level, uint32_t tag) {
    const ElementArray &excluded = instance->matrix.stageDontScore;
    for (uint32_t i = 0; i < excluded.count && excluded.items != nullptr; ++i) {
        const OLT &e = excluded.items[i];
        if (e.wObjectCode == object && e.wLevel == level && e.wTag == tag) return true;
    }
    return false;
}

bool AusSieveKeyFound(const EngineInstance *instance, const LLD *lld, uint32_t objectCode, std::string_view key) {
    if (lld == nullptr || lld->pptObj == nullptr) return false;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != objectCode || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptTag == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (AusSieveExcluded(instance, objectCode, level->wLevelNum, tag.wTagNum)) continue;
                if (AusSieveWholeAlias(tag.sTagData, key)) return true;
            }
        }
    }
    return false;
}

// Whether the main text (alias 0) of some tag of the level is alike the text.
bool AusSieveMainAlike(const LLDLevel &level, const char *text) {
    if (level.ptTag == nullptr) return false;
    for (uint32_t t = 0; t < level.wTagCount; ++t) {
        const char *data = level.ptTag[t].sTagData;
        if (data == nullptr) continue;
        char main[kEngineTextSize * 2];
        size_t n = 0;
        while (n + 1 < sizeof main && !AusSieveBoundary(data[n])) {
            main[n] = data[n];
            ++n;
        }
        main[n] = '\0';
        if (StringsAlike(main, text, nullptr) == 0) return true;
    }
    return false;
}

// Whether the main text is alike a rest of the input: from each digit, the
// scan passes to the next blank and over what follows that is no letter or
// digit; the text from there on is compared when it has 2 characters or
// more.
bool AusSieveRestAlike(const LLDLevel &level, const char *input) {
    const char *p = input;
    while (*p != '\0') {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        while (*p != '\0' && *p != ' ') ++p;
        while (*p != '\0' && !AusTextIsAlnum(*p)) ++p;
        if (*p == '\0') return false;
        if (std::strlen(p) >= kAusSieveShortestRest && AusSieveMainAlike(level, p)) return true;
    }
    return false;
}

}  // namespace

StatusCode AusSieveAcceptable(EngineInstance *instance, uint64_t position, uint32_t flags, const char *key,
                              const char *input, uint32_t objectCode, uint32_t *acceptable) {
    if (acceptable == nullptr) return KT_OK;
    *acceptable = 0;
    if (instance == nullptr || key == nullptr) return KT_OK;
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, position);
    LLD *lld = nullptr;
    if (status == KT_OK) status = GlueReadLLData(store, &lld, kAusSieveAllObjects);
    if (status != KT_OK || !AusSieveKeyFound(instance, lld, objectCode, key)) return status;

    status = GlueReadLLData(store, &lld, kAusSieveCurrentObject);
    if (status != KT_OK) return status;
    const uint32_t mode = instance->aliasMode;
    const LLDObject *first = lld != nullptr && lld->wObjCount != 0 && lld->pptObj != nullptr ? lld->pptObj[0] : nullptr;
    if (mode == 0 || first == nullptr || first->wObjectCode >= 64 ||
        (instance->aliasModeMask & (uint64_t{1} << first->wObjectCode)) == 0) {
        *acceptable = 1;
        return KT_OK;
    }
    const LLDLevel *level = first->wLevelCount != 0 && first->pptLevel != nullptr ? first->pptLevel[0] : nullptr;
    const char *text = input != nullptr ? input : "";
    const bool alike = level != nullptr && (AusSieveMainAlike(*level, text) ||
                                            ((flags & kAusSieveRestsFlag) != 0 && AusSieveRestAlike(*level, text)));
    if (mode == kAusSieveMainOnly) *acceptable = alike ? 1u : 0u;
    else if (mode == kAusSieveAliasesOnly) *acceptable = alike ? 0u : 1u;
    else *acceptable = 1;
    return KT_OK;
}

}  // namespace kt::engine
