// Small helpers of the reply side: raising match information bits with the
// confidence cap they carry, and looking words up in client word lists.
#include "kt_general.h"
#include "verify/client/results/vrc_reply_rebuild.h"

namespace kt::vrc {

namespace {

constexpr size_t kGenericMask = 0;
constexpr size_t kCountryMask = 1;

void RaiseInfo(int64_t ignoreMask, uint64_t *pqwInfo, uint64_t qwBit, uint32_t dwCap, uint32_t *pdwConfidence) {
    if (pqwInfo != nullptr) *pqwInfo |= qwBit;
    // A bit the search was told to ignore does not lower the confidence.
    if ((static_cast<uint64_t>(ignoreMask) & qwBit) != 0) return;
    if (pdwConfidence != nullptr && *pdwConfidence > dwCap) *pdwConfidence = dwCap;
}

}  // namespace

void SetClientInfo(const int64_t *paiCloseSupp, uint64_t *pqwInfo, uint64_t qwBit, uint32_t dwCap,
                   uint32_t *pdwConfidence) {
    RaiseInfo(paiCloseSupp != nullptr ? paiCloseSupp[kGenericMask] : 0, pqwInfo, qwBit, dwCap, pdwConfidence);
}

void SetClientExtInfo(const int64_t *paiCloseSupp, uint64_t *pqwInfo, uint64_t qwBit, uint32_t dwCap,
                      uint32_t *pdwConfidence) {
    RaiseInfo(paiCloseSupp != nullptr ? paiCloseSupp[kCountryMask] : 0, pqwInfo, qwBit, dwCap, pdwConfidence);
}

StatusCode IsInResourceList(HLIST hList, const char *psText, int *pbFound, uint64_t *pqwEntry) {
    int found = 0;
    uint64_t position = 0;
    // A list the country data does not fill holds nothing.
    if (hList != nullptr && psText != nullptr) {
        const StatusCode status = KTListFind(hList, psText, &position, &found);
        if (status != KT_OK) return _ErrorSignal(status, "Couldn't seek client resource list entry", 0);
    }
    if (pbFound != nullptr) *pbFound = found != 0 ? 1 : 0;
    if (pqwEntry != nullptr && found != 0) *pqwEntry = position;
    return KT_OK;
}

}  // namespace kt::vrc
