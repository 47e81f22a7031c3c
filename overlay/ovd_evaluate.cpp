// Evaluate of KTWD2Api: for each set open for reading, the record bits of
// the address's data positions, turned into items by the set's plugin.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_status_overlay.h"
#include "overlay/ovd_reader.h"

namespace kt::overlay {
namespace {

constexpr uint32_t kNoRangeOffset = 0xFFFFFFFFu;
constexpr uint32_t kReferencesVersion = 3;
constexpr uint32_t kReferenceCountVersion = 4;

// The data positions of one set: ended by 0, at most limit of them.
struct Positions {
    const uint64_t *list = nullptr;
    uint64_t limit = UINT64_MAX;
};

struct EvaluateArgs {
    const uint64_t *positions = nullptr;
    uint64_t rangeOffset = 0;
    uint64_t itemLimit = 0;
    uint64_t itemsToSkip = 0;
    const OverlayRef *references = nullptr;
    uint64_t referenceCount = 0;
    uint32_t version = 0;
};

bool SameDataId(const OverlayRef &reference, const char *identity) {
    return std::strncmp(reference.sDataId, identity, sizeof reference.sDataId) == 0;
}

// Chooses the positions of a set (none: list null) and its range offset.
Positions ChoosePositions(const OverlayDataSet *set, const EvaluateArgs &args, uint64_t *rangeOffset) {
    *rangeOffset = args.rangeOffset;
    if (args.version < kReferencesVersion || args.positions != nullptr) return Positions{args.positions};
    if (args.references == nullptr || args.referenceCount == 0) return Positions{};
    const OverlayRef &first = args.references[0];
    if (first.dwMergedRangeOffset != kNoRangeOffset) *rangeOffset = first.dwMergedRangeOffset;
    const bool anyReference = (set->dwHeaderFlags & KT_OVD_FLAG_ANY_REFERENCE) != 0;
    if (set->sIdentity[0] == '\0') {
        if (anyReference || first.bDtsLeaf != 0) return Positions{first.adwPos, KT_OVERLAY_REF_SLOTS};
        return Positions{};
    }
    for (uint64_t i = 0; i < args.referenceCount; ++i) {
        const OverlayRef &reference = args.references[i];
        if (!SameDataId(reference, set->sIdentity)) continue;
        if (anyReference || reference.bAdsLeaf != 0) return Positions{reference.adwPos, KT_OVERLAY_REF_SLOTS};
        return Positions{};
    }
    return Positions{};
}

// The bits of every position in order into out; a failing lookup empties
// them and gives false. Gathering stops once more than the limit is held.
bool Gather(OverlayDataSet *set, Positions positions, uint64_t rangeOffset, OutputBits &out) {
    out.Clear();
    for (uint64_t i = 0; i < positions.limit && positions.list[i] != 0; ++i) {
        if (LookupPosition(set, positions.list[i], rangeOffset, out) != KT_OK) {
            out.Clear();
            return false;
        }
        if (out.bits > kGatherLimitBits) return true;
    }
    return true;
}

StatusCode EnsureResults(OverlayReader *reader) {
    if (reader->qwResultCapacity >= reader->qwLoadedCount) return KT_OK;
    auto *results = static_cast<OverlayReaderResult *>(
        _ReAllocFixed(reader->ptResults, 1, reader->qwLoadedCount * sizeof(OverlayReaderResult)));
    if (results == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "WD2: Unable to allocate results", 1);
    reader->ptResults = results;
    reader->qwResultCapacity = reader->qwLoadedCount;
    return KT_OK;
}

}  // namespace

StatusCode Evaluate(OverlayReader *reader, OverlayReaderRequest *request) {
    EvaluateArgs args;
    args.positions = reinterpret_cast<const uint64_t *>(request->aSlot[0]);
    args.rangeOffset = static_cast<uint32_t>(request->aSlot[1]);
    args.itemLimit = request->aSlot[5];
    args.itemsToSkip = request->aSlot[6];
    args.version = request->dwVersion;
    if (args.version >= kReferencesVersion) {
        args.references = reinterpret_cast<const OverlayRef *>(request->aSlot[7]);
        args.referenceCount = args.version >= kReferenceCountVersion ? static_cast<uint32_t>(request->aSlot[8]) : 1;
    }
    auto *countOut = reinterpret_cast<uint64_t *>(request->aSlot[3]);
    auto *resultsOut = reinterpret_cast<OverlayReaderResult **>(request->aSlot[4]);
    reader->qwResultCount = 0;
    StatusCode status = EnsureResults(reader);
    if (status == KT_OK) {
        for (uint64_t i = 0; i < reader->qwLoadedCount; ++i) {
            OverlayDataSet *set = reader->aptSets[i];
            if (set->hFile < 0) continue;  // not open for reading: no result
            OverlayReaderResult &result = reader->ptResults[reader->qwResultCount++];
            result = OverlayReaderResult{set->ptDefinition, KT_OK, 0, nullptr};
            uint64_t rangeOffset = 0;
            const Positions positions = ChoosePositions(set, args, &rangeOffset);
            if (positions.list == nullptr) continue;  // empty result, plugin not called
            // Positions without record bits are an address without data in
            // this set: an empty result as well. A failing lookup still goes
            // to the plugin, which reports the empty data.
            const bool found = Gather(set, positions, rangeOffset, reader->tOutput);
            if (found && reader->tOutput.bits == 0) continue;
            set->qwBitLength = reader->tOutput.bits;
            set->qwItemLimit = args.itemLimit;
            set->qwItemsToSkip = args.itemsToSkip;
            // The plugin reads the bits only; an empty gathering still gives
            // it a valid address.
            static const uint8_t kNoBits[1] = {0};
            const uint8_t *bits = reader->tOutput.bytes != nullptr ? reader->tOutput.bytes : kNoBits;
            StatusCode setStatus = set->pfnPlugin(set, KT_OVD_PLUGIN_CLEAR, nullptr);
            if (setStatus == KT_OK) setStatus = set->pfnPlugin(set, KT_OVD_PLUGIN_EVALUATE, bits);
            result.iStatus = setStatus;
            if (setStatus == KT_OK) {
                result.qwItemCount = set->qwItemCount;
                result.ptItems = set->ptItems;
            }
        }
    }
    if (countOut != nullptr) *countOut = reader->qwResultCount;
    if (resultsOut != nullptr) *resultsOut = reader->ptResults;
    return status;
}

}  // namespace kt::overlay
