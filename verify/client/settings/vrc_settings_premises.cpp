// Premise retention rules and premise patterns of the settings: copies of
// the data set's rules and patterns, and the capture and sub-token buffers
// that retention and splitting use per search.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kt_cdf_scoring.h"
#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/client/settings/vrc_settings_steps.h"

namespace kt::vrc {
namespace {

// Fills the premise rules and patterns of a VerifySettings from the country data.
// CopyPremiseRetention reads the rules in one pass and notes the largest need for captures and
// sub-tokens on the way; SizeWorkBuffers then allocates a single set of work buffers in
// tRetentionState, large enough for whichever rule is applied. CopyPremisePatterns does not depend
// on that path and can run before or after it. Both return KT_OK without allocating when the
// country data has no entries.
constexpr uint32_t kWorkTextSize = static_cast<uint32_t>(kVrcItemTextSize);
constexpr size_t kPatternReadSize = 256;  // the country data hands out up to 255 characters
constexpr const char *kStorageMessage = "VRC: Unable to create premise retention storage structure";

// Capture groups of a pattern: a '>' closing an open '<'.
uint32_t CaptureGroups(const char *pattern) {
    // A second '<' before a '>' just keeps the group open, and a '>' with nothing open is ignored.
    // "<<a>>" therefore counts 1 and "<a><b>" counts 2.
    uint32_t groups = 0;
    bool open = false;
    for (const char *p = pattern; *p != '\0'; ++p) {
        if (*p == '<') {
            open = true;
        } else if (*p == '>' && open) {
            open = false;
            ++groups;
        }
    }
    return groups;
}

template <class T>
T *AllocZeroed(uint64_t count) {
    // Dividing the limit avoids the overflow that the multiplication below could have. A wrapped
    // product would yield a block too small for the loops that fill it.
    if (count > UINT64_MAX / sizeof(T)) return nullptr;
    return static_cast<T *>(_AllocFixed(KT_ALLOC_ZERO, count * sizeof(T)));
}

StatusCode SizeWorkBuffers(PremiseRetentionState &state, uint32_t captureCount, uint32_t subTokenCapacity) {
    if (captureCount > 0) {
        state.dwCaptureCount = captureCount;
        state.dwCaptureSize = kWorkTextSize;
        const StatusCode status = AllocStringArray(&state.ppsCaptures, captureCount, kWorkTextSize, kStorageMessage);
        if (status != KT_OK) return status;
    }
    // A capacity of 0 means that no rule splits, so the sub-token fields stay as they are.
    if (subTokenCapacity > 0) {
        state.dwSubTokenCapacity = subTokenCapacity;
        state.ptSubTokenElements = AllocZeroed<OLT>(subTokenCapacity);
        state.pdwSubTokenKinds = AllocZeroed<uint32_t>(subTokenCapacity);
        // Both pointers are already in the state here, so if just one allocation worked, its block
        // stays reachable through the settings.
        if (state.ptSubTokenElements == nullptr || state.pdwSubTokenKinds == nullptr) {
            return _ErrorSignal(KT_ERR_NO_MEMORY, kStorageMessage, 1);
        }
        state.dwSubTokenSize = kWorkTextSize;
        return AllocStringArray(&state.ppsSubTokenTexts, subTokenCapacity, kWorkTextSize, kStorageMessage);
    }
    return KT_OK;
}

}  // namespace

StatusCode CopyPremiseRetention(VerifySettings &settings, CountryData *ptCountry) {
    uint64_t count = 0;
    StatusCode status = KTCDF_GetPremiseRetentionCount(ptCountry, &count);
    if (status != KT_OK || count == 0) return status;
    settings.ptPremiseRetention = AllocZeroed<PremiseRetentionRule>(count);
    if (settings.ptPremiseRetention == nullptr) {
        return _ErrorSignal(KT_ERR_NO_MEMORY, "VRC: Unable to create premise retention structure", 1);
    }
    // Set once the array exists and before the rules are read. If a read fails halfway, the
    // remaining rules are still zeroed.
    settings.qwPremiseRetentionCount = count;

    uint32_t captureCount = 0;
    uint32_t subTokenCapacity = 0;
    for (uint64_t i = 0; i < count; ++i) {
        PremiseRetentionRule &rule = settings.ptPremiseRetention[i];
        int32_t addLeft = 0;
        status = KTCDF_GetPremiseRetention(ptCountry, i, rule.sPattern, sizeof rule.sPattern, rule.sTemplate,
                                           sizeof rule.sTemplate, &rule.bSplit, rule.sCaptureList,
                                           sizeof rule.sCaptureList, &addLeft, &rule.tElement);
        if (status != KT_OK) return status;
        rule.bAddLeft = static_cast<uint32_t>(addLeft);
        // The buffers are shared by the rules, so the maximum counts and not the sum: rules with
        // 2, 4 and 1 groups need 4 captures.
        captureCount = std::max(captureCount, CaptureGroups(rule.sPattern));
        if (rule.bSplit != 0) {
            // A list of n commas names n + 1 targets. "1,2,3" gives 3 targets and, with the two
            // extra slots, a capacity of 5.
            const auto targets = static_cast<uint32_t>(KTCountChar(rule.sCaptureList, ',') + 1);
            subTokenCapacity = std::max(subTokenCapacity, targets + 2);
        }
    }
    return SizeWorkBuffers(settings.tRetentionState, captureCount, subTokenCapacity);
}

StatusCode CopyPremisePatterns(VerifySettings &settings, CountryData *ptCountry) {
    constexpr const char *kMessage = "VRC: Unable to create premise pattern structure";
    uint64_t count = 0;
    StatusCode status = KTCDF_PremPatternCount(ptCountry, &count);
    if (status != KT_OK || count == 0) return status;
    // The settings keep this count in 32 bits, so a larger one is refused rather than cut off by
    // the cast.
    if (count > UINT32_MAX) return _ErrorSignal(KT_ERR_NO_MEMORY, kMessage, 1);
    settings.dwPremisePatternCount = static_cast<uint32_t>(count);
    status = AllocStringArray(&settings.ppsPremisePatterns, count, kVrcItemTextSize, kMessage);
    // The status in the loop condition skips the loop after a failed allocation and ends it at the
    // first failed read.
    for (uint64_t i = 0; status == KT_OK && i < count; ++i) {
        // Read whole, then keep what fits the 96-byte text.
        char pattern[kPatternReadSize] = {};
        // The call is given no buffer size, so kPatternReadSize must not drop below the longest
        // pattern the country data hands out.
        status = KTCDF_GetPremPattern(ptCountry, i, pattern);
        if (status == KT_OK) KTStrCpyMax(settings.ppsPremisePatterns[i], pattern, kVrcItemTextSize);
    }
    return status;
}

}  // namespace kt::vrc
