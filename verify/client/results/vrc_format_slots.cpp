// The Overlay reference slots of a returned match: one for the match itself
// (slot 0, which the range resolution also fills) and one per searched
// suppression set, in the form the layout formatting takes them.
#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_vrh_lld.h"
#include "verify/client/results/vrc_format_steps.h"

namespace kt::vrc {

namespace {

constexpr uint64_t kInfoPartialAccepted = 0x4;   // generic bit 2
// Either of the two bits is enough, as the test is for a non-zero result.
constexpr uint64_t kAusInfoAcceptPartial = 0x30; // country bits of AUS

// Whether slot 0 refers to the match's data rather than to an empty
// address: complete matches, accepted partial ones, and FRX matches whose
// street is known.
bool SlotRefersToMatch(const VRCInstance &instance, const VRCMatch &match) {
    // R and Q refer to the match without further tests. P and O need deduplication, the accepted
    // bit or an Australian country bit; failing those, they fall through to the FRX street test
    // like the remaining letters.
    const uint32_t letter = match.dwTypeLetter;
    if (letter == 'R' || letter == 'Q') return true;
    if (letter == 'P' || letter == 'O') {
        if (instance.tSettings.dwCleaningAction == KT_VRC_CLEAN_DEDUPE) return true;
        if ((match.aqwInfo[kInfoGeneric] & kInfoPartialAccepted) != 0) return true;
        if (instance.dwEngineCountry == KT_ENGINE_COUNTRY_AUS &&
            (match.aqwInfo[kInfoCountry] & kAusInfoAcceptPartial) != 0)
            return true;
    }
    if (instance.dwEngineCountry != KT_ENGINE_COUNTRY_FRX || match.ptData == nullptr) return false;
    const LLD &data = *match.ptData;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_STREET) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            // Only a level 0 with a non-zero position counts as a known street.
            if (level == nullptr || level->wLevelNum != 0 || level->dwPos == 0) continue;
            // The tag number alone decides; its text is not looked at.
            for (uint32_t t = 0; t < level->wTagCount; ++t)
                if (level->ptTag[t].wTagNum == 0) return true;
        }
    }
    return false;
}

}  // namespace

bool IsUsaCertified(const VRCInstance &instance) {
    return instance.dwEngineCountry == KT_ENGINE_COUNTRY_USA && instance.tSettings.bCertification != 0;
}

StatusCode BuildOverlaySlots(VRCInstance &instance, VRCMatch &match) {
    const VrcSearchState &search = instance.tSearch;
    // A null array counts as no sets, so slot 0 exists in any case. With 3 sets there are 4 slots,
    // and slot i belongs to set i - 1.
    const uint64_t sets = search.ptSuppressionMatches != nullptr ? search.qwSuppressionMatchCount : 0;
    const uint32_t count = static_cast<uint32_t>(sets + 1);
    // Pointers and count are reset before allocating, so a failure leaves a count of 0 and no
    // pointer to freed memory.
    KTFreeFixed(match.ptOverlaySlots);
    KTFreeFixed(match.ptOverlayRefs);
    match.ptOverlaySlots = nullptr;
    match.ptOverlayRefs = nullptr;
    match.dwOverlaySlotCount = 0;
    match.ptOverlaySlots = static_cast<OverlayRefSlot *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayRefSlot) * count));
    match.ptOverlayRefs = static_cast<OverlayRef *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(OverlayRef) * count));
    if (match.ptOverlaySlots == nullptr || match.ptOverlayRefs == nullptr)
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to create Overlay reference array", 1);
    // Set only once both arrays exist; it covers them both.
    match.dwOverlaySlotCount = count;

    const bool usaCertified = IsUsaCertified(instance);
    // USA certified matches keep the positions they already have, and their slots point at them
    // below.
    if (!usaCertified) CreateDataposArray(match.aqwDataPositions, kVrcDataPositions, match.ptData);
    const bool slot0IsMatch = SlotRefersToMatch(instance, match);
    for (uint32_t i = 0; i < count; ++i) {
        OverlayRefSlot &slot = match.ptOverlaySlots[i];
        // A null source gives slot 0 the reference of an empty address.
        const LLD *source = i == 0 ? (slot0IsMatch ? match.ptData : nullptr) : search.ptSuppressionMatches[i - 1].ptSetData;
        // A slot carries either positions or a reference, never both.
        if (usaCertified) {
            slot.pqwPositions = match.aqwDataPositions;
            slot.ptRef = nullptr;
        } else {
            slot.pqwPositions = nullptr;
            const StatusCode status = OverlayRefFromPTData(source, &match.ptOverlayRefs[i]);
            if (status != KT_OK) return status;
            // Points into the match's own reference array, so the two arrays must be freed and
            // rebuilt together.
            slot.ptRef = &match.ptOverlayRefs[i];
        }
        slot.iRangeOffset = 0;
        slot.psText2 = "";
        slot.psText = search.sReplyHeader;
        // Slot 0 keeps a null ptLLD here; PrepareDataForLayout sets it after the range resolution,
        // which may replace the data.
        if (i > 0) slot.ptLLD = search.ptSuppressionMatches[i - 1].ptSetData;
    }
    return KT_OK;
}

}  // namespace kt::vrc
