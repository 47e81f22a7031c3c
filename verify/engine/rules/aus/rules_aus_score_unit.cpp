// Australia: a candidate unit of another building than the one typed (see
// AusUnitOfAnotherBuilding in engine_country_result_hooks.h).
#include "verify/engine/engine_country_result_hooks.h"

#include <algorithm>
#include <cstring>

#include "kt_lld.h"

namespace kt::engine {

// Looks for the first street entry in the candidate's map, checks that a unit but no level 0
// premise is mapped, then scans the text before the street in that token for a digit; without a
// street, a unit, usable token text or a digit the answer is false.
bool AusUnitOfAnotherBuilding(const EngineInstance *instance, const MapEntry *map, uint32_t count) {
    if (instance == nullptr || map == nullptr) return false;
    const MapEntry *street = nullptr;
    for (uint32_t i = 0; i < count && street == nullptr; ++i)
        if (map[i].objectCode == KT_OBJ_STREET) street = &map[i];
    if (street == nullptr) return false;
    bool unit = false;
    for (uint32_t i = 0; i < count; ++i) {
        const MapEntry &e = map[i];
        if (e.objectCode != KT_OBJ_PREMISE) continue;
        if (e.level == 0) return false;  // the building number (or lot) is confirmed
        if (e.level == 3) unit = true;
    }
    const EngineTokenArray &tokens = instance->input.address;
    if (!unit || tokens.records == nullptr || street->token >= tokens.count || street->first <= 0) return false;
    const char *text = tokens.records[street->token].text;
    // The scan stops at the street or at the end of the text: for "48, 3 BEACH ROAD" with the
    // street at 6 it covers "48, 3 " and the 4 already gives true.
    const int32_t end = std::min<int32_t>(street->first, static_cast<int32_t>(strnlen(text, kEngineTextSize - 1)));
    for (int32_t i = 0; i < end; ++i)
        if (text[i] >= '0' && text[i] <= '9') return true;
    return false;
}

}  // namespace kt::engine
