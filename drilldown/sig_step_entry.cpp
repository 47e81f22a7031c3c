// One address entry of a step reply: the entry's LLD edited for its kind
// (a PO box's range text, a street without its premises), its tags matched
// against the step text and the parents' matched tags set, then the entry
// written with the LLD's NextLLDString.
#include "drilldown/sig_step_internal.h"
#include "kt_sieve_glue.h"

namespace kt::sig {
namespace {

// True when a premise of the record lies at or above the entry's position:
// the entry is an address of that premise (a postcode below its house, as an
// outward code's step lists them), whose number the user picks by.
bool SigEntryOnPremise(const LLD *lld, uint64_t position) {
    for (uint32_t o = 0; o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->wObjectCode != KT_OBJ_PREMISE) continue;
        for (uint32_t l = 0; l < object->wLevelCount; ++l) {
            const LLDLevel *level = object->pptLevel[l];
            if (level != nullptr && level->dwPos <= position) return true;
        }
    }
    return false;
}

// Takes every premise object out of the record (a street entry stands for
// the street, not its houses); an entry on a premise keeps its own.
void SigEntryRemovePremises(LLD *lld, uint64_t position) {
    if (lld == nullptr || SigEntryOnPremise(lld, position)) return;
    const OLT premises{KT_OBJ_PREMISE, 0xffff, 0xffff};
    for (uint32_t round = lld->wObjCount; round != 0; --round) {
        bool any = false;
        for (uint32_t o = 0; o < lld->wObjCount && !any; ++o) {
            any = lld->pptObj[o] != nullptr && lld->pptObj[o]->wObjectCode == KT_OBJ_PREMISE;
        }
        if (!any) return;
        KTLL2_RemoveElement(lld, &premises);
    }
}

}  // namespace

StatusCode SigMarkReplyFull(SigReply &reply) {
    const StatusCode status = CheckCommsBuffer(reply, kSigStepFull);
    if (status == KT_OK) reply.used = kSigStepFull;
    return status;
}

StatusCode SigWriteAddressEntry(SieveGlueInstance &instance, SigReply &reply, const SigEntry &entry,
                                const char *stepText, const SigParents &parents) {
    LLD *lld = nullptr;
    StatusCode status = ReadLLD(instance.store, &lld);
    if (status != KT_OK) return status;
    uint64_t flags = entry.flags;
    if ((flags & KT_SVI_ENTRY_POBOX) != 0) {
        status = SigSetPoBoxRangeText(lld, entry.rangeText);
        if (status != KT_OK) return status;
    } else if ((flags & KT_SVI_ENTRY_ORG) == 0) {
        SigEntryRemovePremises(lld, entry.position);
    }
    if (stepText != nullptr && stepText[0] != '\0') {
        SigTagMatch match;
        MatchTags(lld, stepText, false, &match);
        if (match.alternativeForm) flags |= KT_SIG_ENTRY_ALT_FORM;
        if (match.postcodeAlternative) flags |= KT_SIG_ENTRY_POSTCODE_ALT;
    }
    SigSetMatchedTags(lld, parents);
    return SigPutEntry(instance, reply, lld, flags, entry.position, entry.value);
}

StatusCode SigPutEntry(SieveGlueInstance &instance, SigReply &reply, const LLD *lld, uint64_t flags,
                       uint32_t position, uint16_t value) {
    if (reply.used + kSigEntryFixed >= kSigStepFull) return SigMarkReplyFull(reply);
    StatusCode status = CheckCommsBuffer(reply, reply.used + kSigEntryFixed);
    if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(flags));
    if (status == KT_OK) status = PutText(reply, "");
    if (status == KT_OK) status = PutU32(reply, 1);
    if (status == KT_OK) status = PutU32(reply, position);
    if (status == KT_OK) status = PutU16(reply, value);
    if (status == KT_OK) status = PackData(instance.store, lld, reply);
    return status;
}

}  // namespace kt::sig
