// The delivery code that the address data attaches to a data position:
// the first byte of a 5-byte record of the ancillary bytes of the
// candidate's deepest coded level. A record that does not lie wholly
// within the ancillary bytes, a range item with a step of 0 and a matched
// value below the item's first value all give no code, like an ordinary
// position.
#include <cstdint>
#include <optional>

#include "kt_string.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {

namespace {

constexpr uint64_t kAusAncRecordSize = 5;
constexpr uint32_t kAusAncDeliveryObject = 9;

// The level whose record is read: the greatest data position among the
// levels that carry ancillary bytes and belong to a delivery object, have
// range data or have tags; the first wins among equal positions.
const LLDLevel *AusAncChooseLevel(const LLD *lld) {
    const LLDLevel *chosen = nullptr;
    if (lld->pptObj == nullptr) return nullptr;
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->dwAncLength == 0 || level->pbyAncillary == nullptr) continue;
            if (object->wObjectCode != kAusAncDeliveryObject && level->ptRange == nullptr && level->wTagCount == 0)
                continue;
            if (level->dwPos == 0) continue;
            if (chosen == nullptr || level->dwPos > chosen->dwPos) chosen = level;
        }
    }
    return chosen;
}

// The record index one matched range item gives; nothing when the step is
// 0 or the matched value lies below the item's first value.
std::optional<uint64_t> AusAncItemIndex(const RangeItem &item) {
    if (item.dwStep == 0) return std::nullopt;
    const char *text = item.psMatch;
    uint64_t offset = 0;
    if (item.bIsNumeric != 0) {
        const int64_t value = KTStrVal(text, nullptr);
        if (value < 0 || static_cast<uint64_t>(value) < item.dwNum) return std::nullopt;
        offset = static_cast<uint64_t>(value) - item.dwNum;
    } else {
        const char *p = text;
        while (*p >= '0' && *p <= '9') ++p;
        const unsigned letter = gachAnsiUpperCase[static_cast<unsigned char>(*p)];
        const unsigned first = static_cast<unsigned>(item.dwNum & 0xffu);
        if (letter < first) return std::nullopt;
        offset = letter - first;
    }
    return offset / item.dwStep;
}

// The record index of the level: 0 without range data; with it, the index
// of the last item that carries a matched text; nothing when the first
// item carries none or the deciding item gives none.
std::optional<uint64_t> AusAncRecordIndex(const LLDLevel &level) {
    if (level.ptRange == nullptr) return 0;
    const RangeItem &first = level.ptRange->tFirst;
    if (first.psMatch == nullptr || first.psMatch[0] == '\0') return std::nullopt;
    std::optional<uint64_t> index;
    for (const RangeItem *item = &first; item != nullptr; item = item->ptNext) {
        if (item->psMatch != nullptr && item->psMatch[0] != '\0') index = AusAncItemIndex(*item);
    }
    return index;
}

uint8_t AusAncCode(const LLD *lld) {
    if (lld == nullptr) return 0;
    const LLDLevel *level = AusAncChooseLevel(lld);
    if (level == nullptr || level->dwAncLength < kAusAncRecordSize) return 0;
    const std::optional<uint64_t> index = AusAncRecordIndex(*level);
    if (!index.has_value()) return 0;
    if (level->dwAncLength == kAusAncRecordSize) return level->pbyAncillary[0];
    // The record must lie wholly within the ancillary bytes.
    if (*index >= level->dwAncLength / kAusAncRecordSize) return 0;
    return level->pbyAncillary[*index * kAusAncRecordSize];
}

void AusAncSet(uint32_t *flag, uint8_t code, char letter) {
    if (flag != nullptr) *flag = code == static_cast<uint8_t>(letter) ? 1u : 0u;
}

}  // namespace

void AusAncillaryInfo(const LLD *lld, uint32_t *codeR, uint32_t *codeP, uint32_t *codeG, uint32_t *codeL) {
    const uint8_t code = AusAncCode(lld);
    AusAncSet(codeR, code, 'R');
    AusAncSet(codeP, code, 'P');
    AusAncSet(codeG, code, 'G');
    AusAncSet(codeL, code, 'L');
}

}  // namespace kt::engine
