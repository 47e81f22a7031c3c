// Level-text slots of the drill-down glue's search post-processing: the
// names of the places (or streets) that a result's records lie in, one slot
// per level number, appended to the result's key as its display text.
#include <cstring>
#include <limits>

#include "drilldown/sig_search_post.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_string.h"

namespace kt::sig {
namespace {

// The first tag's first part of a level, or null when the level has no tag text.
void SlotFirstPart(const LLDLevel &level, char text[KT_SVI_KEY_SIZE]) {
    // A level without text yields an empty string, which SlotTake compares like a name: it equals
    // another empty one and conflicts with a real one.
    text[0] = '\0';
    if (level.wTagCount == 0 || level.ptTag == nullptr || level.ptTag[0].sTagData == nullptr) return;
    SigCopyFirstPart(text, level.ptTag[0].sTagData);
}

// Folds one record's level into its slot. An empty slot takes the text, an equal text keeps it,
// and a different one makes it conflicting; hidden and conflicting slots stay so until the next
// Clear.
void SlotTake(SigLevelSlot &slot, const LLDLevel &level, uint64_t lowestOther) {
    if (slot.state == SigSlotState::kHidden || slot.state == SigSlotState::kConflicting) return;
    char text[KT_SVI_KEY_SIZE];
    SlotFirstPart(level, text);
    // 0 stands for no position. With lowestOther at 500, a level at 300 keeps 300 and one at 700
    // gives 0.
    const uint64_t position = level.dwPos < lowestOther ? level.dwPos : 0;
    if (slot.state == SigSlotState::kEmpty) {
        slot.state = SigSlotState::kOneText;
        std::memcpy(slot.text, text, sizeof text);
        slot.position = position;
    } else if (std::strcmp(slot.text, text) == 0) {
        if (slot.position == 0) slot.position = position;
    } else {
        slot.state = SigSlotState::kConflicting;
    }
}

bool SlotCodeIsAbove(uint32_t code) {
    return code == KT_OBJ_PLACE || code == KT_OBJ_POSTCODE || code == KT_OBJ_COUNTRY;
}

}  // namespace

void SigCopyFirstPart(char key[KT_SVI_KEY_SIZE], const char *form) {
    size_t length = 0;
    while (length < kSigKeyChars && form[length] != '\0' && form[length] != kSigFormSeparator &&
           form[length] != kSigPartSeparator) {
        ++length;
    }
    // MatchTags hands back the key itself as the form when nothing matched, so source and
    // destination can overlap.
    std::memmove(key, form, length);
    key[length] = '\0';
}

void SigAppendToKey(char key[KT_SVI_KEY_SIZE], const char *text) { KTStrCatMax(key, text, KT_SVI_KEY_SIZE); }

void SigLevelSlots::Clear(const kt::Vector<uint16_t> *noShowLevels) {
    // TidyReturn reuses one object for all results, so the names of the previous result must go
    // first.
    slots.fill(SigLevelSlot{});
    if (noShowLevels == nullptr) return;
    for (uint16_t level : *noShowLevels) {
        if (level < kSigLevelSlots) slots[level].state = SigSlotState::kHidden;
    }
}

void SigLevelSlots::Collect(const LLD *lld, uint32_t mode) {
    if (lld == nullptr || lld->pptObj == nullptr) return;
    // Starts afresh with each record, and only objects that come before the mode's own in the list
    // can lower it.
    uint64_t lowestOther = std::numeric_limits<uint64_t>::max();
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        if (object->wObjectCode != mode) {
            if (!SlotCodeIsAbove(object->wObjectCode) && object->wLevelCount > 0 && object->pptLevel[0] != nullptr &&
                object->pptLevel[0]->dwPos < lowestOther) {
                lowestOther = object->pptLevel[0]->dwPos;
            }
            continue;
        }
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum >= kSigLevelSlots) continue;
            SlotTake(slots[level->wLevelNum], *level, lowestOther);
        }
    }
}

// Names run from the highest usable level down to 0, staying below the first conflict: with A and
// B in slots 0 and 1, a conflict in 2 and C in 3, the key gains ", B, A".
void SigLevelSlots::AppendTo(char key[KT_SVI_KEY_SIZE], uint64_t *position) const {
    *position = 0;
    uint32_t conflicting = kSigLevelSlots;
    for (uint32_t s = 0; s < kSigLevelSlots && conflicting == kSigLevelSlots; ++s) {
        if (slots[s].state == SigSlotState::kConflicting) conflicting = s;
    }
    uint32_t last = conflicting;
    for (uint32_t s = 0; s < conflicting; ++s) {
        if (slots[s].state == SigSlotState::kOneText) last = s;
    }
    if (last == conflicting) return;
    for (uint32_t s = last + 1; s-- > 0;) {
        const SigLevelSlot &slot = slots[s];
        // Comes before the text checks, so a slot whose name is then skipped can still supply the
        // position.
        if (*position == 0 && slot.position != 0) *position = slot.position;
        if (slot.state != SigSlotState::kOneText || slot.text[0] == '\0') continue;
        // Searches the whole key, names appended so far included, so York is left out after New
        // York.
        if (std::strstr(key, slot.text) != nullptr) continue;
        SigAppendToKey(key, ", ");
        SigAppendToKey(key, slot.text);
    }
}

}  // namespace kt::sig
