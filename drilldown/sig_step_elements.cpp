// The matched elements of a step (the place and postcode tags that all the
// stepped-through levels share), the matched tags of an entry's address,
// the 1254 head and the PO box range text of an address.
#include <algorithm>
#include <cstring>
#include <new>

#include "drilldown/sig_step_internal.h"
#include "kernel/log/kt_no_memory.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"

namespace kt::sig {
namespace {

bool SigElementsObject(uint32_t code) { return code == KT_OBJ_PLACE || code == KT_OBJ_POSTCODE; }

// A tag without text counts as an empty text, both when an element is stored and when it is
// compared, so the two sides agree.
const char *SigElementsText(const char *text) { return text != nullptr ? text : ""; }

// True when the LLD holds the element (same object, level, tag and text).
bool SigElementsHeld(const LLD *lld, const SigMatchedElement &element) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != element.object) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->wLevelNum != element.level) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wTagNum == element.tag && element.text == SigElementsText(tag.sTagData)) return true;
            }
        }
    }
    return false;
}

StatusCode SigElementsRead(void *store, uint64_t position, LLD **lld) {
    StatusCode status = PositionLLD(store, position, nullptr);
    if (status == KT_OK) status = ReadLLD(store, lld);
    return status;
}

}  // namespace

// HandleBitmapSearch notes where this head starts and later patches count at offset 0 and total at
// offset 4, so these two must stay first. Four 32-bit fields and one 16-bit field make 18 bytes.
StatusCode SigPutStepHead(SigReply &reply, const SigStepHead &head) {
    StatusCode status = CheckCommsBuffer(reply, reply.used + kSigStepHeadSize);
    if (status == KT_OK) status = PutU32(reply, head.count);
    if (status == KT_OK) status = PutU32(reply, head.total);
    if (status == KT_OK) status = PutU32(reply, head.stepFlags);
    if (status == KT_OK) status = PutU32(reply, head.options);
    if (status == KT_OK) status = PutU16(reply, head.consumed);
    return status;
}

// Gathers the place and postcode tags of the first parent's record as candidates, then reads each
// further parent and drops the place tags it does not hold. The result stays in the instance,
// where SigPutMatchedElements picks it up.
StatusCode SigComputeMatchedElements(SieveGlueInstance &instance, const uint64_t *positions, const uint32_t *words,
                                     uint32_t count) {
    // Done before the count test, so a step without parents leaves an empty list rather than that
    // of an earlier step.
    ClearMatchedElements(instance);
    if (count == 0) return KT_OK;
    return kt::NoMemoryStatus([&]() -> StatusCode {
        LLD *lld = nullptr;
        StatusCode status = SigElementsRead(instance.store, positions[0], &lld);
        if (status != KT_OK) return status;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object == nullptr || !SigElementsObject(object->wObjectCode)) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr) continue;
                for (uint32_t t = 0; t < level->wTagCount; ++t) {
                    // Room grows by ten elements at a time: a full list of 10 reserves 20. A
                    // failed allocation here ends in the handler below.
                    if (instance.matchedElements.size() == instance.matchedElements.capacity()) {
                        instance.matchedElements.reserve(instance.matchedElements.size() + 10);
                    }
                    instance.matchedElements.push_back({object->wObjectCode, level->wLevelNum,
                                                        level->ptTag[t].wTagNum,
                                                        SigElementsText(level->ptTag[t].sTagData)});
                }
            }
        }
        // Starts at 0 although the first record is already read, because the test for a zero word
        // applies to that parent too.
        for (uint32_t p = 0; p < count; ++p) {
            if (p > 0) {
                status = SigElementsRead(instance.store, positions[p], &lld);
                if (status != KT_OK) return status;
            }
            // A zero word on a postcode record means the key named no tag of it, as TidyOneResult
            // sets it. One such parent empties the whole list, whatever the others share.
            if (words != nullptr && words[p] == 0 && SigFirstIsPostcode(lld)) {
                ClearMatchedElements(instance);
                return KT_OK;
            }
            if (p == 0) continue;
            // Postcode elements come from the first record and are kept even when a later record
            // lacks them; only the other elements must be held by every parent.
            std::erase_if(instance.matchedElements, [lld](const SigMatchedElement &element) {
                return element.object != KT_OBJ_POSTCODE && !SigElementsHeld(lld, element);
            });
        }
        return KT_OK;
    }, [&instance] {
        // Drops a partly built list, so running out of memory does not leave half the elements
        // behind.
        ClearMatchedElements(instance);
        return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating matched elem array", 1);
    });
}

StatusCode SigPutMatchedElements(SigReply &reply, const SieveGlueInstance &instance) {
    // The count goes out in 16 bits, so at most 65535 elements are written, and the loop below
    // uses the same capped number. Three elements take 2 + 3 * 6 = 20 bytes; their texts serve
    // only the comparison and are not sent.
    const auto count = static_cast<uint16_t>(std::min<size_t>(instance.matchedElements.size(), 0xffff));
    StatusCode status = CheckCommsBuffer(reply, reply.used + 2 + 6ull * count);
    if (status == KT_OK) status = PutU16(reply, count);
    for (uint16_t i = 0; status == KT_OK && i < count; ++i) {
        const SigMatchedElement &element = instance.matchedElements[i];
        status = PutU16(reply, static_cast<uint16_t>(element.object));
        if (status == KT_OK) status = PutU16(reply, static_cast<uint16_t>(element.level));
        if (status == KT_OK) status = PutU16(reply, static_cast<uint16_t>(element.tag));
    }
    return status;
}

void ClearMatchedElements(SieveGlueInstance &instance) {
    instance.matchedElements.clear();
    // clear alone keeps the capacity; this asks for the storage to be given back as well.
    instance.matchedElements.shrink_to_fit();
}

// Carries the match numbers from the parents' words into an address's record. A tag is set only
// when object code, level number, level position and tag number all agree; if several pairs name
// the same tag, the last one wins.
void SigSetMatchedTags(LLD *lld, const SigParents &parents) {
    if (lld == nullptr) return;
    const size_t pairs = std::min(parents.positions.size(), parents.words.size());
    for (size_t p = 0; p < pairs; ++p) {
        const uint32_t word = parents.words[p];
        if (word == 0) continue;  // the client's stage-two blocks name no tag
        // Bit 31 is masked off before the comparison, so 0x80001234 finds the level at 0x1234.
        const uint64_t position = parents.positions[p] & 0x7fffffffu;
        // Takes apart the word that TidyTagWord packs: 0x02010305 gives code 2, level 1, tag 3 and
        // match number 5.
        const uint32_t code = word >> 24;
        const uint32_t levelNumber = (word >> 16) & 0xffu;
        const uint32_t tagNumber = (word >> 8) & 0xffu;
        for (uint32_t o = 0; o < lld->wObjCount; ++o) {
            const LLDObject *object = lld->pptObj[o];
            if (object == nullptr || object->wObjectCode != code) continue;
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->wLevelNum != levelNumber || level->dwPos != position) continue;
                for (uint32_t t = 0; t < level->wTagCount; ++t) {
                    if (level->ptTag[t].wTagNum == tagNumber) level->ptTag[t].wMatchNum = word & 0xffu;
                }
            }
        }
    }
}

// Puts a copy of the text into the first range whose first item is a PO box, then stops. A record
// without such a range is left unchanged and still returns KT_OK; a null text is stored as an
// empty string.
StatusCode SigSetPoBoxRangeText(LLD *lld, const char *text) {
    if (lld == nullptr) return KT_OK;
    const size_t length = std::strlen(SigElementsText(text));
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_RANGE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            LLDLevel *level = object->pptLevel[l];
            if (level == nullptr || level->ptRange == nullptr) continue;
            RangeItem &item = level->ptRange->tFirst;
            if (item.wObjType != KT_OBJ_POBOX) continue;
            // The new copy is allocated and filled before the old string is freed, so a failed
            // allocation leaves the item as it was.
            auto *copy = static_cast<char *>(_AllocFixed(0, length + 1));
            if (copy == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "allocating range match string", 1);
            std::memcpy(copy, SigElementsText(text), length + 1);
            KTFreeFixed(item.psMatch);
            item.psMatch = copy;
            // Holds the length without the terminator, one less than the bytes allocated.
            item.wPsMatchMax = static_cast<uint32_t>(length);
            return KT_OK;
        }
    }
    return KT_OK;
}

}  // namespace kt::sig
