// The fuzz driver of the verification client's reply reader, shared by the
// fuzz target and the replay of its seed corpus. Input: the joined reply
// body of a search as the engine would send it. The body is read into three
// zeroed instances (plain GBR, certified FRX, certified USA), each with two
// searched suppression sets (2 and 32 rules) and two tokens, and the same
// bytes as a ZIP-to-DTS answer into the last. Checked: the reader answers 0,
// -2475 or -1001, every text it keeps is terminated within its field, every
// count stays within its array, the flags it keeps are 0 or 1, data
// position lists are ended by 0, and each instance is released whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kt_memory.h"
#include "kt_status_comms.h"
#include "kt_status_kernel.h"
#include "kt_verify_client.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace kt::test {

template <size_t N>
inline bool VrcFuzzTerminated(const char (&field)[N]) {
    return std::memchr(field, 0, N) != nullptr;
}

inline bool VrcFuzzPositionsEnded(const uint64_t *positions) {
    for (uint32_t i = 0; i < kVrcDataPositions; ++i)
        if (positions[i] == 0) return true;
    return false;
}

inline bool VrcFuzzMatchSound(const VRCMatch &m) {
    bool ok = m.dwReplyFlag <= 1 && m.dwFrxTownChecked <= 1 && m.dwFrxCertified <= 1 && m.tUsa.dwFlag <= 1;
    ok = ok && m.dwPremiseSuffixCount <= kVrcPremiseSuffixes;
    ok = ok && (m.dwUnusedCount == 0 || m.ptUnusedComponents != nullptr);
    for (uint32_t i = 0; ok && i < m.dwUnusedCount; ++i) {
        ok = VrcFuzzTerminated(m.ptUnusedComponents[i].sText) &&
             (m.ptUnusedComponents[i].dwFlags & kUnusedTaken) == 0;
    }
    ok = ok && VrcFuzzTerminated(m.sUnknownPremise) && VrcFuzzTerminated(m.tUsa.sMatchCode) &&
         VrcFuzzTerminated(m.tUsa.sBarcodeDigits) && VrcFuzzTerminated(m.tUsa.sText5) &&
         VrcFuzzTerminated(m.tUsa.sText41) && VrcFuzzTerminated(m.tUsa.sText4);
    for (const auto &code : m.tUsa.asCodes) ok = ok && VrcFuzzTerminated(code);
    return ok && VrcFuzzPositionsEnded(m.aqwDataPositions);
}

// kind 0 plain GBR, 1 certified FRX, 2 certified USA.
inline bool DriveVrcReplyOn(int kind, const uint8_t *data, size_t size) {
    auto *instance = static_cast<VRCInstance *>(_AllocFixed(KT_ALLOC_ZERO, sizeof(VRCInstance)));
    if (instance == nullptr) return true;  // nothing to read into
    static const uint32_t kCountries[] = {1, 8, 14};
    instance->dwEngineCountry = kCountries[kind];
    instance->tSettings.bCertification = kind != 0 ? 1 : 0;
    SuppressionSetEntry sets[2]{};
    sets[0].qwRuleCount = 2;
    sets[1].qwRuleCount = kVrcSuppressionRules;
    uint64_t searched[2] = {0, 1};
    instance->tSettings.ptSuppressionSets = sets;
    instance->tSettings.qwSuppressionSetCount = 2;
    instance->tSettings.pqwSearchedSets = searched;
    instance->tSettings.qwSearchedSetCount = 2;
    Token tokens[2];
    std::memset(tokens, 0, sizeof tokens);
    std::strcpy(tokens[1].sText, "12 HIGH STREET");
    instance->tSearch.ptTokens = tokens;
    instance->tSearch.dwTokenCount = 2;

    const StatusCode status = kt::vrc::RebuildReturnableAddress(instance, data, size);
    const VrcSearchState &search = instance->tSearch;
    bool ok = status == KT_OK || status == KT_ERR_COMMS_BAD_VALUE || status == KT_ERR_NO_MEMORY;
    ok = ok && VrcFuzzTerminated(search.sReplyHeader);
    ok = ok && search.bMaximumReached <= 1 && search.dwReplyFlag3 <= 1;
    ok = ok && search.qwMatchCount <= search.qwMatchCapacity;
    for (uint64_t i = 0; ok && i < search.qwMatchCount; ++i) ok = VrcFuzzMatchSound(search.ptMatches[i]);
    ok = ok && (search.qwSuppressionMatchCount == 0 || search.qwSuppressionMatchCount == 2);
    if (kind == 2) {
        kt::vrc::RebuildDTSDataPositions(instance, data, size);
        ok = ok && VrcFuzzPositionsEnded(instance->aqwDataPositions);
        ok = ok && (search.qwMatchCount == 0 || VrcFuzzPositionsEnded(search.ptMatches[0].aqwDataPositions));
    }
    instance->tSearch.ptTokens = nullptr;
    instance->tSearch.dwTokenCount = 0;
    instance->tSettings.ptSuppressionSets = nullptr;
    instance->tSettings.pqwSearchedSets = nullptr;
    DestroyMatches(instance);
    KTFreeFixed(instance);
    return ok;
}

inline bool DriveVrcReply(const uint8_t *data, size_t size) {
    bool ok = true;
    for (int kind = 0; kind < 3; ++kind) ok = DriveVrcReplyOn(kind, data, size) && ok;
    return ok;
}

}  // namespace kt::test
