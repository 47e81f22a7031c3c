// The step-level elements of message 2005 and the prompt made from the same
// decision: which object levels lie below the data already known.
#include <algorithm>

#include "capture/client/uf_prompt.h"
#include "capture/picklist/uf_picklist.h"
#include "kernel/strings/kt_bytes.h"
#include "kt_countrydata.h"
#include "kt_general.h"
#include "kt_status_comms.h"

namespace kt::capture {

namespace {

constexpr uint16_t kLevelsAnyItem = 0xFFFF;
constexpr int32_t kLevelsNone = -1;
constexpr int32_t kLevelsHighestPromptLevel = 1;
constexpr uint32_t kLevelsDeepestLevel = 0xFFFF;

// What is known of the address below which the user is to type.
struct LevelsKnownData {
    bool lowerObject = false;  // premise, PO box, organisation or range
    bool street = false;
    bool poBox = false;
    bool streetTag1 = false;   // a street level 0 with tag 1
    std::array<int32_t, kPromptObjectCount> deepest{};  // index as kPromptObjectOrder; -1 none
};

bool LevelsIsLowerObject(uint32_t object) {
    return object == KT_OBJ_PREMISE || object == KT_OBJ_POBOX || object == KT_OBJ_ORGANISATION ||
           object == KT_OBJ_RANGE;
}

// Notes one known element (object, level, with tag 1 or not).
void LevelsNote(LevelsKnownData &known, uint32_t object, uint32_t level, bool tag1) {
    if (LevelsIsLowerObject(object)) known.lowerObject = true;
    if (object == KT_OBJ_STREET) {
        known.street = true;
        if (level == 0 && tag1) known.streetTag1 = true;
    }
    if (object == KT_OBJ_POBOX) known.poBox = true;
    // Levels beyond any that the data set can have leave nothing below.
    const int32_t deepest = static_cast<int32_t>(std::min(level, kLevelsDeepestLevel));
    for (size_t k = 0; k < kPromptObjectCount; ++k) {
        if (kPromptObjectOrder[k] == object) known.deepest[k] = std::max(known.deepest[k], deepest);
    }
}

void LevelsFromLLD(LevelsKnownData &known, const LLD *lld) {
    if (lld->pptObj == nullptr) return;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr) continue;
        if (object->wLevelCount == 0 || object->pptLevel == nullptr) {
            // An object without levels still tells what kind of data is there.
            if (LevelsIsLowerObject(object->wObjectCode)) known.lowerObject = true;
            if (object->wObjectCode == KT_OBJ_STREET) known.street = true;
            if (object->wObjectCode == KT_OBJ_POBOX) known.poBox = true;
            continue;
        }
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            bool tag1 = false;
            for (uint32_t t = 0; level->ptTag != nullptr && t < level->wTagCount; ++t)
                if (level->ptTag[t].wTagNum == 1) tag1 = true;
            LevelsNote(known, object->wObjectCode, level->wLevelNum, tag1);
        }
    }
}

void LevelsFromMatched(LevelsKnownData &known, const Picklist *list) {
    for (uint32_t e = 0; e < list->dwMatchedElem; ++e) {
        const UFMatchedElement &element = list->ptMatchedElem[e];
        LevelsNote(known, element.dwObjectCode, element.dwLevel, element.dwItem == 1);
    }
}

bool LevelsHasMatched(const Picklist *list) {
    return list != nullptr && list->dwMatchedElem > 0 && list->ptMatchedElem != nullptr;
}

// The known data: the given address, else that of the current list's
// step-from entry, else that of its parent list's step-from entry, else the
// matched elements of the current list or of the list it refines. With none
// of these, lower object, street and PO box count as known.
LevelsKnownData AnalyseKnownData(UFInstance *session, const LLD *lld) {
    LevelsKnownData known;
    known.deepest.fill(kLevelsNone);
    const Picklist *current = session->ptCurrent;
    if (lld == nullptr && current != nullptr) {
        if (current->ptStepFrom != nullptr && current->ptStepFrom->ptData != nullptr) {
            lld = current->ptStepFrom->ptData;
        } else if (current->ptParent != nullptr && current->ptParent->ptStepFrom != nullptr) {
            lld = current->ptParent->ptStepFrom->ptData;
        }
    }
    if (lld != nullptr) {
        LevelsFromLLD(known, lld);
    } else if (LevelsHasMatched(current)) {
        LevelsFromMatched(known, current);
    } else if (current != nullptr && LevelsHasMatched(current->ptCrude)) {
        LevelsFromMatched(known, current->ptCrude);
    } else {
        known.lowerObject = known.street = known.poBox = true;
    }
    return known;
}

// Whether the levels of prompt object k are offered, and whether its first
// offered level names the prompt.
struct LevelsOffer {
    bool offered = false;
    bool named = true;
};

LevelsOffer LevelsDecide(const UFInstance *session, uint32_t object, const LevelsKnownData &known,
                         const PicklistItem *stepFrom) {
    const uint64_t country = session->dwCountryKey;
    const bool noStreetEntry = stepFrom != nullptr && (stepFrom->dwFlags & KT_UF_ITEM_NO_STREET) != 0;
    LevelsOffer offer;
    switch (object) {
    case KT_OBJ_PLACE: offer.offered = !known.street && country == PromptCountryKey("IRL"); break;
    case KT_OBJ_PREMISE: offer.offered = known.street; break;
    case KT_OBJ_STREET: offer.offered = !noStreetEntry && !known.lowerObject; break;
    case KT_OBJ_POBOX:
        offer.offered = true;
        // Below a street the PO box stays an element but is not asked for.
        if (known.street && stepFrom != nullptr && !noStreetEntry && country != PromptCountryKey("FRA"))
            offer.named = false;
        break;
    case KT_OBJ_PERSON:
        offer.offered = (country == PromptCountryKey("GBN") || country == PromptCountryKey("GBC") ||
                         country == PromptCountryKey("GBF")) &&
                        (known.street || known.lowerObject);
        break;
    case KT_OBJ_ORGANISATION: offer.offered = true; break;
    case KT_OBJ_POSTCODE: offer.offered = known.poBox; break;
    default: break;
    }
    return offer;
}

// One element {object, level, any item} of the body.
struct LevelsElement {
    uint16_t object;
    uint16_t level;
};
// An object has at most 14 levels (0 to 13).
constexpr uint32_t kLevelsMaxPerObject = 14;
constexpr size_t kLevelsMaxElements = kPromptObjectCount * kLevelsMaxPerObject;
constexpr size_t kLevelsElementSize = 6;

void AddStepLevelElement(std::array<LevelsElement, kLevelsMaxElements> &elements, size_t &count, uint32_t object,
                         uint32_t level) {
    if (count < elements.size())
        elements[count++] = {static_cast<uint16_t>(object), static_cast<uint16_t>(level)};
}

bool LevelsLimitedToOne(uint32_t object) {
    return object == KT_OBJ_PREMISE || object == KT_OBJ_POBOX || object == KT_OBJ_ORGANISATION;
}

}  // namespace

uint32_t CountStepLevelElements(UFInstance *session) {
    if (session == nullptr || session->hCDF == nullptr) return 0;
    uint32_t total = 0;
    for (uint32_t object : kPromptObjectOrder) total += KTCDF_GetLevels(session->hCDF, object);
    return total;
}

StatusCode BuildStepLevelElements(UFInstance *session, uint8_t *body, size_t size, size_t *position, const LLD *lld,
                                  int promptOnly) {
    const bool writing = promptOnly == 0;
    if (writing && (body == nullptr || position == nullptr || *position > size))
        return _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "step level elements", 1);

    LevelsKnownData known = AnalyseKnownData(session, lld);
    const PicklistItem *stepFrom = session->ptCurrent != nullptr ? session->ptCurrent->ptStepFrom : nullptr;
    if (stepFrom != nullptr && (stepFrom->dwFlags & KT_UF_ITEM_NO_STREET) != 0) known.street = true;

    // The elements are gathered first so that a body without room for them
    // all is left as it was.
    std::array<LevelsElement, kLevelsMaxElements> elements{};
    size_t count = 0;
    std::array<int32_t, kPromptObjectCount> promptLevels{};
    promptLevels.fill(kLevelsNone);
    for (size_t k = 0; k < kPromptObjectCount; ++k) {
        const uint32_t object = kPromptObjectOrder[k];
        const LevelsOffer offer = LevelsDecide(session, object, known, stepFrom);
        if (!offer.offered || session->hCDF == nullptr) continue;
        const uint32_t levels = std::min(KTCDF_GetLevels(session->hCDF, object), kLevelsMaxPerObject);
        if (levels == 0) continue;
        const int32_t first = known.deepest[k] + 1;
        int32_t last = static_cast<int32_t>(levels) - 1;
        if (session->wPicklistConfig == 1 && LevelsLimitedToOne(object) && first < last) last = first;
        for (int32_t level = first; level <= last; ++level) {
            AddStepLevelElement(elements, count, object, static_cast<uint32_t>(level));
            if (level == first && offer.named)
                promptLevels[k] = level <= kLevelsHighestPromptLevel ? level : kLevelsHighestPromptLevel;
        }
    }
    BuildLevelPrompt(session, known.streetTag1, promptLevels);
    if (!writing) return KT_OK;

    FixedByteWriter writer(body + *position, size - *position);
    if (size - *position < 2 + count * kLevelsElementSize)
        return _ErrorSignal(KT_ERR_COMMS_TOO_LARGE, "step level elements", 1);
    writer.PutU16(static_cast<uint16_t>(count));
    for (size_t e = 0; e < count; ++e) {
        writer.PutU16(elements[e].object);
        writer.PutU16(elements[e].level);
        writer.PutU16(kLevelsAnyItem);
    }
    *position += writer.Position();
    return KT_OK;
}

}  // namespace kt::capture
