// The entries of a step answered from the index's bitmaps: keyless entries
// gathered into one group entry, street entries written with their leaf
// and person bits, organisations and PO boxes expanded into the addresses
// below them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "drilldown/sig_step_internal.h"
#include "kernel/memory/kt_allocator.h"
#include "kt_general.h"
#include "kt_sieve_glue.h"
#include "kt_status_kernel.h"
#include "kt_status_store.h"
#include "kt_store.h"

namespace kt::sig {
namespace {

// Organisations and PO boxes deeper than this below the entry are written
// as they stand rather than expanded further.
constexpr uint32_t kSigBitmapExpandDepth = 32;

struct SigBitmapWork {
    SieveGlueInstance &instance;
    SigReply &reply;
    const SigParents &parents;
    const char *stepText;
    int64_t count;
};

// The children of the object at position: positions and object codes.
StatusCode SigBitmapChildren(void *store, uint64_t position, kt::Vector<uint64_t> &positions,
                             kt::Vector<uint32_t> &types) {
    StatusCode status = PositionLLD(store, position, nullptr);
    if (status != KT_OK) return status;
    uint64_t at = 0;
    uint32_t type = 0;
    status = MoveLLD(store, KT_LL2_CHILD, &at, &type);
    while (status == KT_OK) {
        positions.push_back(at);
        types.push_back(type);
        status = MoveLLD(store, KT_LL2_NEXT, &at, &type);
    }
    return status == KT_ERR_LL2_NO_OBJECT ? KT_OK : status;
}

StatusCode SigBitmapWrite(SigBitmapWork &work, uint64_t position, uint64_t flags, const SieveStepResult &result) {
    StatusCode status = PositionLLD(work.instance.store, position, nullptr);
    if (status != KT_OK) return status;
    SigEntry entry;
    entry.flags = flags;
    entry.position = static_cast<uint32_t>(position & 0xffffffffu);
    entry.rangeText = result.szKey;
    return SigWriteAddressEntry(work.instance, work.reply, entry, work.stepText, work.parents);
}

// Expands an organisation or PO box at position into entries: itself when
// it has nothing below it (a leaf) or persons directly below it, otherwise
// each child that is not a person, expanded the same way. Every written
// entry adds one to the count.
StatusCode SigBitmapExpand(SigBitmapWork &work, uint64_t position, uint32_t type, const SieveStepResult &result,
                           uint32_t depth) {
    const uint64_t kind = result.qwKindFlags;
    const uint64_t persons = type != KT_OBJ_PERSON ? KT_SIG_ENTRY_PERSONS : 0;
    kt::Vector<uint64_t> positions;
    kt::Vector<uint32_t> types;
    StatusCode status = SigBitmapChildren(work.instance.store, position, positions, types);
    if (status != KT_OK) return status;
    if (positions.empty()) {
        ++work.count;
        return SigBitmapWrite(work, position, kind | KT_SIG_ENTRY_LEAF, result);
    }
    if (types[0] == KT_OBJ_PERSON || depth >= kSigBitmapExpandDepth) {
        ++work.count;
        return SigBitmapWrite(work, position, kind | (types[0] == KT_OBJ_PERSON ? persons : 0), result);
    }
    bool someoneBelow = false;
    for (size_t i = 0; i < positions.size() && !SigReplyFull(work.reply); ++i) {
        if (types[i] == KT_OBJ_PERSON) {
            someoneBelow = true;
            continue;
        }
        status = SigBitmapExpand(work, positions[i], types[i], result, depth + 1);
        if (status != KT_OK) return status;
    }
    if (!someoneBelow || SigReplyFull(work.reply)) return KT_OK;
    ++work.count;
    return SigBitmapWrite(work, position, kind | persons, result);
}

// A street entry: 0x1000 when nothing is below it, the person bit when its
// first child is a person.
StatusCode SigBitmapStreet(SigBitmapWork &work, const SieveStepResult &result) {
    uint32_t type = 0;
    StatusCode status = PositionLLD(work.instance.store, result.qwDataPosition, &type);
    if (status != KT_OK) return status;
    uint64_t flags = result.qwKindFlags;
    uint32_t childType = 0;
    status = MoveLLD(work.instance.store, KT_LL2_CHILD, nullptr, &childType);
    if (status == KT_ERR_LL2_NO_OBJECT) {
        flags |= KT_SIG_ENTRY_LEAF;
    } else if (status != KT_OK) {
        return status;
    } else if (childType == KT_OBJ_PERSON && type != KT_OBJ_PERSON) {
        flags |= KT_SIG_ENTRY_PERSONS;
    }
    return SigBitmapWrite(work, result.qwDataPosition, flags, result);
}

// The group entry of the keyless step results: the first one's flags, an
// empty text, the positions, and no address.
StatusCode SigBitmapGroup(SigBitmapWork &work, const kt::Vector<uint32_t> &positions, uint64_t flags) {
    SigReply &reply = work.reply;
    if (reply.used + 4 + 1 + 4 + 4ull * positions.size() + 2 >= kSigStepFull) return SigMarkReplyFull(reply);
    StatusCode status = PutU32(reply, static_cast<uint32_t>(flags));
    if (status == KT_OK) status = PutText(reply, "");
    if (status == KT_OK) status = PutU32(reply, static_cast<uint32_t>(positions.size()));
    for (size_t i = 0; status == KT_OK && i < positions.size(); ++i) status = PutU32(reply, positions[i]);
    if (status == KT_OK) status = PutU16(reply, 0);
    return status;
}

uint32_t SigBitmapClampU32(int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

}  // namespace

StatusCode HandleBitmapSearch(SieveGlueInstance &instance, SigReply &reply, SviStepRequest &step,
                              const SigParents &parents, const char *stepText) {
    const uint64_t headAt = reply.used;
    const uint64_t shown = step.ptStepResults != nullptr ? step.qwCount : 0;
    SigStepHead head;
    head.count = static_cast<uint32_t>(step.qwCount);
    head.total = static_cast<uint32_t>(step.qwTotal);
    head.stepFlags = static_cast<uint32_t>(step.qwStepFlags);
    head.options = static_cast<uint32_t>(step.qwOptions);
    head.consumed = static_cast<uint16_t>(step.dwConsumed);
    StatusCode status = SigPutStepHead(reply, head);
    if (status == KT_OK && shown != 0) {
        const auto pairs = static_cast<uint32_t>(std::min(parents.positions.size(), parents.words.size()));
        status = SigComputeMatchedElements(instance, parents.positions.data(), parents.words.data(), pairs);
    }
    if (status == KT_OK) status = SigPutMatchedElements(reply, instance);
    if (status == KT_OK) status = ClearPacking(instance.store);
    if (status != KT_OK) return status;

    SigBitmapWork work{instance, reply, parents, stepText, static_cast<int64_t>(step.qwCount)};
    kt::Vector<uint32_t> group;
    uint64_t groupFlags = 0;
    for (uint64_t i = 0; i < shown && !SigReplyFull(reply); ++i) {
        if (i % kSigCheckEvery == 0 && (status = CheckAbort(instance)) != KT_OK) return status;
        const SieveStepResult &result = step.ptStepResults[i];
        if ((result.qwKindFlags & KT_SVI_ENTRY_NO_KEY) == 0) continue;
        if (group.empty()) groupFlags = result.qwKindFlags;
        group.push_back(static_cast<uint32_t>(result.qwDataPosition & 0xffffffffu));
    }
    if (!group.empty() && (status = SigBitmapGroup(work, group, groupFlags)) != KT_OK) return status;

    for (uint64_t i = 0; i < shown && !SigReplyFull(reply); ++i) {
        if (i % kSigCheckEvery == 0 && (status = CheckAbort(instance)) != KT_OK) return status;
        const SieveStepResult &result = step.ptStepResults[i];
        if ((result.qwKindFlags & KT_SVI_ENTRY_NO_KEY) != 0) continue;
        if ((result.qwKindFlags & (KT_SVI_ENTRY_ORG | KT_SVI_ENTRY_POBOX)) == 0) {
            status = SigBitmapStreet(work, result);
        } else {
            uint32_t type = 0;
            status = PositionLLD(instance.store, result.qwDataPosition, &type);
            --work.count;
            if (status == KT_OK) status = SigBitmapExpand(work, result.qwDataPosition, type, result, 0);
        }
        if (status != KT_OK) return status;
    }

    if (group.size() > 1) work.count -= static_cast<int64_t>(group.size() - 1);
    if (SigReplyFull(reply)) return KT_OK;
    const int64_t change = work.count - static_cast<int64_t>(step.qwCount);
    PatchU32(reply, headAt, SigBitmapClampU32(work.count));
    PatchU32(reply, headAt + 4, SigBitmapClampU32(static_cast<int64_t>(step.qwTotal) + change));
    return KT_OK;
}

}  // namespace kt::sig
