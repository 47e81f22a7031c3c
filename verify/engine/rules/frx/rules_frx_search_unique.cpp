// France: whether the input postcode leads to a single address, and the
// replacement of a partial candidate by its only descendants.
#include <algorithm>
#include <cstring>

#include "kt_status_store.h"
#include "verify/engine/engine_country_scan_hooks.h"
#include "verify/engine/engine_country_stage_hooks.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/engine_store.h"
#include "verify/engine/matching/engine_tag_merge.h"

namespace kt::engine {
namespace {

constexpr uint64_t kUniqueBitPostcode = 0x10;
constexpr size_t kUniquePostcodeLength = 5;
constexpr uint32_t kUniqueAnyInstance = 255;

// The first postcode-only item of the input (its batch or its user pattern
// is the postcode alone, with one item); none when there is none.
const EngineToken *UniqueFirstPostcodeToken(const EngineInstance *instance, uint32_t *index) {
    const EngineTokenArray &tokens = instance->input.address;
    for (uint32_t t = 0; t < tokens.count && tokens.records != nullptr; ++t) {
        const EngineToken &token = tokens.records[t];
        if ((token.batchBits == kUniqueBitPostcode && token.batchCount == 1) ||
            (token.userBits == kUniqueBitPostcode && token.userCount == 1)) {
            *index = t;
            return &token;
        }
    }
    return nullptr;
}

// The lowest item-order index of any element of the record; false when no
// element is in the order.
bool UniqueLowestOrderIndex(EngineInstance *instance, const LLD *lld, uint32_t *lowest) {
    bool any = false;
    for (uint32_t o = 0; o < lld->wObjCount && lld->pptObj != nullptr; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount && object->pptLevel != nullptr; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            for (uint32_t g = 0; g < level->wTagCount && level->ptTag != nullptr; ++g) {
                const ItemOrderRecord element{object->wObjectCode, level->wLevelNum, level->ptTag[g].wTagNum,
                                              kUniqueAnyInstance, 0};
                uint32_t index = 0;
                int32_t found = 0;
                FindInItemOrder(instance, &element, &index, &found);
                if (found == 0) continue;
                if (!any || index < *lowest) *lowest = index;
                any = true;
            }
        }
    }
    return any;
}

// What an only child's tags decide, tag by tag: a tag outside the item
// order or not before the start's elements takes the child; a tag before
// them ends the walk (a child already taken stays taken).
struct UniqueChildVerdict {
    bool take = false;
    bool end = false;
};

UniqueChildVerdict UniqueJudgeChild(EngineInstance *instance, const LLD *child, uint32_t lowest) {
    UniqueChildVerdict verdict;
    if (child == nullptr || child->wObjCount == 0 || child->pptObj == nullptr || child->pptObj[0] == nullptr)
        return verdict;
    const LLDObject *object = child->pptObj[0];
    if (object->wLevelCount == 0 || object->pptLevel == nullptr || object->pptLevel[0] == nullptr) return verdict;
    const LLDLevel *level = object->pptLevel[0];
    for (uint32_t g = 0; g < level->wTagCount && level->ptTag != nullptr; ++g) {
        const ItemOrderRecord element{object->wObjectCode, level->wLevelNum, level->ptTag[g].wTagNum,
                                      kUniqueAnyInstance, 0};
        uint32_t index = 0;
        int32_t found = 0;
        FindInItemOrder(instance, &element, &index, &found);
        if (found != 0 && index < lowest) {
            verdict.end = true;
            return verdict;
        }
        verdict.take = true;
    }
    return verdict;
}

}  // namespace

StatusCode NewCheckUniqueAddressForPcode(EngineInstance *instance) {
    uint32_t index = 0;
    if (UniqueFirstPostcodeToken(instance, &index) == nullptr) return KT_OK;
    const DictionaryState &dictionary = instance->dictionary;
    if (dictionary.feedback == nullptr || index >= dictionary.feedbackCount) return KT_OK;
    const DictionaryFeedback &feedback = dictionary.feedback[index];
    if (feedback.count != 1 || feedback.entries == nullptr) return KT_OK;
    void *store = instance->sources.store;
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, feedback.entries[0].start);
    if (status != KT_OK) return status;
    for (;;) {
        uint64_t position = 0;
        status = GlueMoveLLD(store, kMoveDown, &position, &code);
        if (status == KT_ERR_LL2_NO_OBJECT) break;  // a leaf: no branch on the way down
        if (status != KT_OK) return status;
        status = GlueMoveLLD(store, kMoveNext, &position, &code);
        if (status == KT_OK) return KT_OK;  // a sibling: more than one address
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
    }
    instance->search.frxUniquePostcode = 1;
    return KT_OK;
}

StatusCode FRXAddUniqueChildren(EngineInstance *instance, void *store, uint64_t *position, uint64_t *objectBits) {
    uint32_t code = 0;
    StatusCode status = PositionLLData(store, &code, *position);
    LLD *lld = nullptr;
    if (status == KT_OK) status = GlueReadLLData(store, &lld, 0);
    if (status != KT_OK) return status;
    if (lld == nullptr || IsDTSLeaf(lld, *position) != 0) return KT_OK;

    // Postcode mode: the input postcode leads to one address and this is
    // its postcode; every only child is taken.
    bool postcodeMode = false;
    uint32_t tokenIndex = 0;
    const EngineToken *postcodeToken = UniqueFirstPostcodeToken(instance, &tokenIndex);
    if (instance->search.frxUniquePostcode != 0 && postcodeToken != nullptr) {
        char postcode[kUniquePostcodeLength + 1] = {};
        std::memcpy(postcode, postcodeToken->text, std::min(kUniquePostcodeLength, std::strlen(postcodeToken->text)));
        const char *text = nullptr;
        char buffer[kEngineTextSize];
        GetTagText(lld, KT_OBJ_POSTCODE, 0, 0, &text, buffer, sizeof buffer, 1);
        postcodeMode = text != nullptr && std::strcmp(buffer, postcode) == 0;
    }
    uint32_t lowest = 0;
    if (!postcodeMode && !UniqueLowestOrderIndex(instance, lld, &lowest)) return KT_OK;

    uint64_t current = *position;
    for (;;) {
        status = PositionLLData(store, &code, current);
        if (status != KT_OK) return status;
        uint64_t child = 0;
        status = GlueMoveLLD(store, kMoveDown, &child, &code);
        if (status == KT_ERR_LL2_NO_OBJECT) return KT_OK;
        if (status != KT_OK) return status;
        uint64_t sibling = 0;
        status = GlueMoveLLD(store, kMoveNext, &sibling, &code);
        if (status == KT_OK) return KT_OK;
        if (status != KT_ERR_LL2_NO_OBJECT) return status;
        status = PositionLLData(store, &code, child);
        LLD *childLld = nullptr;
        if (status == KT_OK) status = GlueReadLLData(store, &childLld, 0);
        if (status != KT_OK) return status;
        if (postcodeMode) {
            *position = child;
        } else {
            const UniqueChildVerdict verdict = UniqueJudgeChild(instance, childLld, lowest);
            if (verdict.take) {
                *position = child;
                const uint32_t first = childLld->pptObj[0]->wObjectCode;
                if (first < 64) *objectBits |= 1ull << first;
            }
            if (verdict.end) return KT_OK;
        }
        current = child;
    }
}

}  // namespace kt::engine
