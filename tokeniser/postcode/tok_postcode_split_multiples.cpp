// Further postcodes: with findMultiples on, the postcodes that stand in
// tokens before the located one are split off, each into a token of its
// own with its format's elements and the partial search terms.
#include <cstring>

#include "kt_string.h"
#include "tokeniser/postcode/tok_postcode_search.h"
#include "tokeniser/postcode/tok_postcode_split.h"

namespace kt::tok {
namespace {

constexpr uint32_t kPcMultiPostcodeObject = 4;

// A postcode noted in an earlier token.
struct PcMultiNoted {
    uint32_t token;
    uint32_t start;
    uint32_t end;
    uint32_t format;
};

// Splits the noted postcode off its token; *postcodeToken receives the
// token that holds it.
StatusCode PcMultiSplitOff(TokenisedAddress &a, const PostcodeSetting &setting, const PcMultiNoted &noted,
                           uint32_t *postcodeToken) {
    const PostcodeFormatLock lock(setting.hFormats, noted.format);
    StatusCode status = LockPostcodeFormat(lock);
    if (status != KT_OK) return status;
    const PostcodeFormat &format = *lock.format;
    const ElementSet set{1, format.dwElementCount < 32 ? format.dwElementCount : 32u,
                         const_cast<OLT *>(format.atElements)};
    const uint32_t kind = PostcodeListKind(a.atTokens[noted.token]);
    uint32_t done = 0;
    status = SplitToken(&a, noted.token, noted.end, kind, nullptr, nullptr, &done);
    if (status != KT_OK) return status;
    *postcodeToken = noted.token;
    // Also at offset 0: the first half is then left empty and the postcode
    // stands in the second.
    done = 0;
    status = SplitToken(&a, noted.token, noted.start, kind, nullptr, &set, &done);
    if (done != 0) *postcodeToken = noted.token + 1;
    return status;
}

}  // namespace

StatusCode SplitFurtherPostcodes(TokeniserInstance &instance, const PostcodeSetting &setting) {
    TokenisedAddress &a = instance.tAddress;
    const uint32_t located = a.dwPostcodeToken;
    if (setting.dwFindMultiples == 0 || located == KT_TOK_NO_TOKEN || located == 0 || located >= a.dwTokenCount ||
        a.dwPostcodePartial != 0) {
        return KT_OK;
    }
    const uint32_t lowest = (a.dwTokenCount < 3 || setting.dwScanAllTokensExact != 0) ? 0 : 1;
    const uint64_t postcodeBit = kt::tokeniser::ElementBit(kPcMultiPostcodeObject);
    PcMultiNoted noted[KT_TOK_MAX_TOKENS];
    uint32_t count = 0;
    for (uint32_t t = located; t-- > lowest;) {
        const Token &token = a.atTokens[t];
        if (((token.qwEngineMask | token.qwFixedMask) & postcodeBit) == 0) continue;
        PostcodeFormatHit hit;
        const StatusCode status = ChoosePostcodeFormat(&instance, setting, token.sNormalised, &hit);
        if (status != KT_OK) return status;
        if (!hit.matched || hit.partial || hit.marker || hit.end <= hit.start) continue;
        if (hit.mistakes != 0 && _StrICmp(token.sNormalised, a.atTokens[located].sNormalised) != 0) continue;
        noted[count++] = PcMultiNoted{t, hit.start, hit.end, hit.formatIndex};
    }
    // Noted from the located postcode backwards: a split moves only the
    // tokens after it, which were dealt with already.
    for (uint32_t n = 0; n < count; ++n) {
        uint32_t postcodeToken = noted[n].token;
        StatusCode status = PcMultiSplitOff(a, setting, noted[n], &postcodeToken);
        if (status == KT_OK) status = AddPartialPostcodeTerms(instance, postcodeToken);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}

}  // namespace kt::tok
