// What the framework reads of a prepared match besides its data: the
// unused lines (one per unused component) and the match information
// values (texts pointing into the match itself).
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_prepare.h"

namespace kt::vrc {
namespace {

// Verify levels run from 1 to this value; BuildMatchInfoValues reports anything outside that range
// as 0.
constexpr uint32_t kVerifyLevelHighest = 5;

// Keeps the address of the text as an integer, not a copy, so the entry is valid only while the
// match record stays where it is. A later change to the text shows through the entry.
MatchInfoValue Text(uint64_t id, const char *text) {
    return MatchInfoValue{id, KT_UF_MATCH_INFO_TEXT, reinterpret_cast<uint64_t>(text)};
}

// Holds a copy of the value: a field changed afterwards needs a new BuildMatchInfoValues call to
// show up here.
MatchInfoValue Number(uint64_t id, uint64_t value) { return MatchInfoValue{id, KT_UF_MATCH_INFO_NUMBER, value}; }

// The last position of the ascending run at the start of the data
// positions (ended by 0 when fewer than the array holds); 0 when empty.
uint64_t LastAscendingPosition(const uint64_t (&positions)[kVrcDataPositions]) {
    if (positions[0] == 0) return 0;
    // Stops at a 0, at a value that is not greater than the one before, or at the array's end.
    // Positions 5, 9, 12, 7, 0 give 12; 5, 5, 8 give 5.
    uint32_t i = 0;
    while (i + 1 < kVrcDataPositions && positions[i + 1] != 0 && positions[i + 1] > positions[i]) ++i;
    return positions[i];
}

// The entries of a batch search, in the order the framework expects.
void FillBatchValues(const VRCMatch &match, MatchInfoValue *values) {
    const VrcUsaCertified &usa = match.tUsa;
    // Counts array slots, not ids: the type letter has id 1 but sits in slot 6. The entries
    // written must stay equal to kBatchMatchInfoCount, the size the caller allocates.
    uint32_t n = 0;
    values[n++] = Text(0, match.sPostcodeText);
    values[n++] = Number(2, match.aqwInfo[0]);
    values[n++] = Number(3, match.aqwInfo[1]);
    values[n++] = Number(4, match.aqwInfo[2]);
    values[n++] = Number(5, match.dwAddressAction);
    values[n++] = Number(7, match.dwConfidence);
    values[n++] = Number(1, match.dwTypeLetter);
    values[n++] = Number(6, match.dwPostcodeAction);
    values[n++] = Text(8, usa.sMatchCode);
    values[n++] = Text(9, usa.sBarcodeDigits);
    values[n++] = Text(10, match.sRangeText);
    values[n++] = Number(11, LastAscendingPosition(match.aqwDataPositions));
    // The four codes take ids 12 to 15, which is why the next entry continues at 16.
    for (uint32_t i = 0; i < kVrcUsaCodeTexts; ++i) values[n++] = Text(12 + i, usa.asCodes[i]);
    values[n++] = Number(16, usa.qwValue);
    values[n++] = Text(17, usa.sText5);
    values[n++] = Text(18, usa.sText41);
    values[n++] = Text(19, usa.sText4);
    values[n++] = Number(20, usa.dwFlag);
}

}  // namespace

// Whole wins over part for the completeness, and position 1 over position 2, when both bits are
// set. Flags 0x822 give part flag 1, completeness 2, type 1, position 1, care-of 1 and premise
// suffix 0. Every output pointer is written without a null test.
void ConvertUnusedInfo(uint32_t dwFlags, uint64_t *pqwPartFlag, uint64_t *pqwCompleteness, uint64_t *pqwType,
                       uint64_t *pqwPosition, uint32_t *pdwCareOf, uint32_t *pdwPremiseSuffix) {
    *pqwPartFlag = (dwFlags & kUnusedPart) != 0 ? 1 : 0;
    *pqwCompleteness = (dwFlags & kUnusedWhole) != 0 ? 1 : (dwFlags & kUnusedPart) != 0 ? 2 : 0;
    *pqwType = (dwFlags & kUnusedType2) != 0 ? 2 : 1;
    *pqwPosition = (dwFlags & kUnusedPosition1) != 0 ? 1 : (dwFlags & kUnusedPosition2) != 0 ? 2 : 0;
    *pdwCareOf = (dwFlags & kUnusedCareOf) != 0 ? 1 : 0;
    *pdwPremiseSuffix = (dwFlags & kUnusedPremiseSuffix) != 0 ? 1 : 0;
}

StatusCode BuildUnusedLines(VRCMatch *ptMatch) {
    VRCMatch &match = *ptMatch;
    // Dropping the old lines before the early return keeps a repeated call from leaving lines of
    // earlier components behind.
    KTFreeFixed(match.ptUnusedLines);
    match.ptUnusedLines = nullptr;
    if (match.dwUnusedCount == 0 || match.ptUnusedComponents == nullptr) return KT_OK;
    auto *lines = static_cast<UnusedLine *>(_AllocFixed(KT_ALLOC_ZERO, match.dwUnusedCount * sizeof(UnusedLine)));
    if (lines == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate match unused lines", 1);
    for (uint32_t i = 0; i < match.dwUnusedCount; ++i) {
        const UnusedComponent &component = match.ptUnusedComponents[i];
        UnusedLine &line = lines[i];
        ConvertUnusedInfo(component.dwFlags, &line.qwPartFlag, &line.qwCompleteness, &line.qwType, &line.qwPosition,
                          &line.dwCareOf, &line.dwPremiseSuffix);
        line.psKindText = nullptr;
        // Borrowed from the component array, so the lines must be rebuilt whenever that array is
        // replaced.
        line.psText = component.sText;
    }
    match.ptUnusedLines = lines;
    return KT_OK;
}

StatusCode BuildMatchInfoValues(const VRCInstance *ptInstance, VRCMatch *ptMatch) {
    VRCMatch &match = *ptMatch;
    KTFreeFixed(match.ptMatchInfo);
    match.ptMatchInfo = nullptr;
    // Cleared before the allocation, so that a failure leaves a null array with a count of 0.
    match.dwMatchInfoCount = 0;
    const bool interactive = ptInstance->bInteractive != 0;
    const uint32_t count = interactive ? 1 : kBatchMatchInfoCount;
    auto *values = static_cast<MatchInfoValue *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(MatchInfoValue)));
    if (values == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to allocate match information", 1);
    if (interactive) {
        // The level belongs to the search, so every match of an interactive search gets the same
        // value; a stored 6 would be reported as 0.
        const uint32_t level = ptInstance->tSearch.dwVerifyLevel;
        values[0] = Number(kMatchInfoVerifyLevel, level >= 1 && level <= kVerifyLevelHighest ? level : 0);
    } else {
        FillBatchValues(match, values);
    }
    match.ptMatchInfo = values;
    match.dwMatchInfoCount = count;
    return KT_OK;
}

}  // namespace kt::vrc
