// A commune typed without its postcode whose name several communes carry
// (SAINT-DENIS of La Reunion and of Seine-Saint-Denis), when more than one
// of them has a street of the matched street's name: the match chose one
// of them, but nothing typed tells them apart.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/rules/frx/rules_frx_post.h"
#include "verify/engine/stages/engine_dictionary.h"

namespace kt::engine {

namespace {

const DictionaryFeedback *FrxHomonymFeedback(const EngineInstance *instance, uint32_t token) {
    const DictionaryState &state = instance->dictionary;
    const DictionaryFeedback *feedback =
        state.feedback != nullptr && token < state.feedbackCount ? &state.feedback[token] : nullptr;
    return feedback != nullptr && feedback->entries != nullptr ? feedback : nullptr;
}

// The token of the first map entry of the element, or false.
bool FrxHomonymToken(const MatchRecord &match, uint32_t objectCode, uint32_t level, uint32_t *token) {
    for (uint32_t k = 0; match.map != nullptr && k < match.mapCount; ++k)
        if (match.map[k].objectCode == objectCode && match.map[k].level == level) {
            *token = match.map[k].token;
            return true;
        }
    return false;
}

uint32_t FrxHomonymFewestEdits(const DictionaryFeedback &feedback, uint32_t objectCode) {
    uint32_t fewest = UINT32_MAX;
    for (uint64_t i = 0; i < feedback.count; ++i)
        if (feedback.entries[i].objectCode == objectCode && feedback.entries[i].edits < fewest)
            fewest = feedback.entries[i].edits;
    return fewest;
}

// The street at position has the name (whole S11 text).
bool FrxHomonymStreetNamed(const EngineInstance *instance, uint64_t position, const char *name) {
    void *store = instance->sources.store;
    LLD *read = nullptr;
    if (store == nullptr || PositionLLData(store, nullptr, position) != KT_OK ||
        GlueReadLLData(store, &read, 0) != KT_OK || read == nullptr)
        return false;
    char text[kFrxPostTextSize] = {};
    GetTagText(read, KT_OBJ_STREET, 0, 0, nullptr, text, sizeof text, 1);
    return _StrICmp(text, name) == 0;
}

}  // namespace

bool FRXSameNamedCommunesShareStreet(const EngineInstance *instance, const MatchRecord &match) {
    if (instance == nullptr || match.map == nullptr || match.lld == nullptr) return false;
    uint32_t street = 0, commune = 0, postcode = 0;
    if (FrxHomonymToken(match, KT_OBJ_POSTCODE, 0, &postcode) || !FrxHomonymToken(match, KT_OBJ_STREET, 0, &street) ||
        !FrxHomonymToken(match, KT_OBJ_PLACE, 1, &commune) || street == commune)
        return false;
    const DictionaryFeedback *streets = FrxHomonymFeedback(instance, street);
    const DictionaryFeedback *communes = FrxHomonymFeedback(instance, commune);
    if (streets == nullptr || communes == nullptr) return false;
    char name[kFrxPostTextSize] = {};
    GetTagText(match.lld, KT_OBJ_STREET, 0, 0, nullptr, name, sizeof name, 1);
    if (name[0] == '\0') return false;
    const uint32_t communeEdits = FrxHomonymFewestEdits(*communes, KT_OBJ_PLACE);
    // Commune subtrees of the typed name that hold a street of the name.
    uint32_t holding = 0;
    for (uint64_t c = 0; c < communes->count && holding < 2; ++c) {
        const DictionaryFeedbackEntry &place = communes->entries[c];
        if (place.objectCode != KT_OBJ_PLACE || place.edits != communeEdits) continue;
        for (uint64_t s = 0; s < streets->count; ++s) {
            const DictionaryFeedbackEntry &entry = streets->entries[s];
            if (entry.objectCode != KT_OBJ_STREET || entry.start < place.start || entry.end > place.end) continue;
            if (FrxHomonymStreetNamed(instance, entry.start, name)) {
                ++holding;
                break;
            }
        }
    }
    return holding >= 2;
}

}  // namespace kt::engine
