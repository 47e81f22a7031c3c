// The match list of a verification client instance: sizing it, destroying
// one match or all of them with the suppression matches, and the public
// alias test of a match's data.
#include <cstring>

#include "kt_engine_protocol.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/vrc_instance.h"

namespace {

// Frees what one match owns (its data's blocks go to the instance's kept
// record blocks); the record itself stays.
void FreeMatchContents(VRCInstance &instance, VRCMatch &match) {
    kt::store::RecycleRecord(&instance.tRecordBlocks, match.ptData);
    match.ptData = nullptr;
    KTFreeFixed(match.ptMatchInfo);
    KTFreeFixed(match.ptUnusedComponents);
    KTFreeFixed(match.ptUnusedLines);
    KTFreeFixed(match.ptOverlaySlots);
    KTFreeFixed(match.ptOverlayRefs);
    KTFreeFixed(match.ptOverlayDetails);
    KTFAddr_Delete(match.ptFormatted);
}

// The separator that ends the alternative number wanted of a tag text:
// counting bytes 5 and 11 from the start until wanted were seen or the
// text ends; 0 when none was seen.
char LastAlternativeSeparator(const char *text, uint32_t wanted) {
    char last = 0;
    uint32_t seen = 0;
    for (const char *p = text; *p != '\0' && seen < wanted; ++p) {
        if (*p == '\x05' || *p == '\x0b') {
            last = *p;
            ++seen;
        }
    }
    return last;
}

constexpr uint32_t kNoMatchNumber = 0xffff;

}  // namespace

extern "C" {

StatusCode VRCAddMatch(VRCInstance *ptInstance, uint64_t qwCount) {
    if (ptInstance == nullptr) return KT_ERR_UF_NO_ENGINE;
    VrcSearchState &search = ptInstance->tSearch;
    if (qwCount > search.qwMatchCapacity) {
        if (qwCount > UINT64_MAX / sizeof(VRCMatch))
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate matches", 1);
        void *grown = _ReAllocFixed(search.ptMatches, 0, qwCount * sizeof(VRCMatch));
        if (grown == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate matches", 1);
        search.ptMatches = static_cast<VRCMatch *>(grown);
        std::memset(search.ptMatches + search.qwMatchCapacity, 0,
                    (qwCount - search.qwMatchCapacity) * sizeof(VRCMatch));
        search.qwMatchCapacity = qwCount;
    }
    // Records dropped by a smaller count give back what they own and are
    // left zeroed, so that a later growth hands them out empty.
    for (uint64_t i = qwCount; i < search.qwMatchCount; ++i) {
        FreeMatchContents(*ptInstance, search.ptMatches[i]);
        std::memset(&search.ptMatches[i], 0, sizeof(VRCMatch));
    }
    search.qwMatchCount = qwCount;
    return KT_OK;
}

void VRCDestroyMatch(VRCInstance *ptInstance, uint64_t qwIndex) {
    if (ptInstance == nullptr) return;
    VrcSearchState &search = ptInstance->tSearch;
    if (qwIndex >= search.qwMatchCount) return;
    FreeMatchContents(*ptInstance, search.ptMatches[qwIndex]);
    const uint64_t later = search.qwMatchCount - qwIndex - 1;
    if (later != 0) std::memmove(&search.ptMatches[qwIndex], &search.ptMatches[qwIndex + 1], later * sizeof(VRCMatch));
    --search.qwMatchCount;
    // The record past the count is zeroed so that a later VRCAddMatch hands
    // it out empty and nothing is freed twice.
    std::memset(&search.ptMatches[search.qwMatchCount], 0, sizeof(VRCMatch));
}

void DestroyMatches(VRCInstance *ptInstance) {
    if (ptInstance == nullptr) return;
    VrcSearchState &search = ptInstance->tSearch;
    while (search.qwMatchCount != 0) VRCDestroyMatch(ptInstance, search.qwMatchCount - 1);
    KTFreeFixed(search.ptMatches);
    search.ptMatches = nullptr;
    search.qwMatchCapacity = 0;
    for (uint64_t i = 0; i < search.qwSuppressionMatchCount; ++i) {
        KTLL2_DestroyData(&search.ptSuppressionMatches[i].ptSetData);
        KTLL2_DestroyData(&search.ptSuppressionMatches[i].ptResultData);
    }
    KTFreeFixed(search.ptSuppressionMatches);
    search.ptSuppressionMatches = nullptr;
    search.qwSuppressionMatchCount = 0;
    search.dwVerifyLevel = 0;
}

int IsPublicAliasMatch(const VRCMatch *ptMatch) {
    if (ptMatch == nullptr || ptMatch->ptData == nullptr) return 0;
    const LLD &data = *ptMatch->ptData;
    for (uint32_t o = 0; o < data.wObjCount; ++o) {
        const LLDObject *object = data.pptObj[o];
        if (object == nullptr) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level == nullptr) continue;
            for (uint32_t t = 0; t < level->wTagCount; ++t) {
                const LLDTag &tag = level->ptTag[t];
                if (tag.wMatchNum == kNoMatchNumber || tag.sTagData == nullptr) continue;
                if (LastAlternativeSeparator(tag.sTagData, tag.wMatchNum) == '\x05') return 1;
            }
        }
    }
    return 0;
}

}  // extern "C"
