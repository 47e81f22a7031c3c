// PO box splitting: each PO box specifier of the country is looked for in
// the tokens that may hold a PO box; a PO box found is cut off into a token
// of its own that carries the format's elements, the PO box marks and the
// box number as its normalised text. Specifiers are read in place.
#include <cstring>

#include "kt_general.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "tokeniser/tok_internal.h"
#include "tokeniser/postcode/tok_pobox_number.h"

namespace kt::tokeniser {
namespace {

constexpr uint32_t kPOBoxObject = 5;
constexpr size_t kPOBoxNumberMax = KT_TOK_TEXT_SIZE - 2;   // number texts of at most 94 characters

bool POBoxIsLetter(unsigned char c) { return (gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0; }
bool POBoxIsAlphanumeric(unsigned char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[c]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

// One try of a specifier at a position of a normalised text.
struct POBoxFound {
    size_t start = 0;
    size_t end = 0;
    char number[KT_TOK_TEXT_SIZE] = {};
};

// Walks the descriptor over the text from position p; the position after
// it, or -1 when the descriptor does not match there.
long POBoxDescriptorEnd(const char *descriptor, const unsigned char *text, size_t p) {
    const auto *d = reinterpret_cast<const unsigned char *>(descriptor);
    while (*d != '\0' && text[p] != '\0') {
        const unsigned char c = text[p];
        if (c == ' ') {
            if (*d != ' ' && *d != '?') return -1;
            ++d;
            while (text[p] == ' ') ++p;
        } else if (c == '.') {
            ++p;
        } else if (gachAnsiUpperCase[c] == gachAnsiUpperCase[*d]) {
            ++d;
            ++p;
        } else if (*d == '?') {
            ++d;
        } else {
            return -1;
        }
    }
    if (*d != '\0') return -1;
    const size_t after = p;
    while (text[p] != '\0' && !POBoxIsAlphanumeric(text[p])) ++p;
    if (p == after && POBoxIsLetter(text[p])) return -1;   // the beginning of a longer word
    return static_cast<long>(p);
}

// True when the specifier gives a PO box at position p (the number, if
// one is required, present).
bool POBoxMatchAt(const POBoxSpecifier &specifier, const unsigned char *text, size_t p, POBoxFound &found) {
    const long reached = POBoxDescriptorEnd(specifier.sDescriptor, text, p);
    if (reached < 0) return false;
    found.start = p;
    found.end = static_cast<size_t>(reached);
    found.number[0] = '\0';
    if (specifier.sPattern[0] == '\0') return true;
    size_t length = 0;
    const char *from = reinterpret_cast<const char *>(text) + reached;
    if (!MatchPOBoxNumber(specifier.sPattern, from, &length)) return specifier.dwOptionalNumber != 0;
    if (length <= kPOBoxNumberMax) {
        std::memcpy(found.number, from, length);
        found.number[length] = '\0';
    }
    found.end += length;
    return true;
}

bool POBoxFindIn(const POBoxSpecifier &specifier, const char *normalised, POBoxFound &found) {
    const auto *text = reinterpret_cast<const unsigned char *>(normalised);
    if (POBoxMatchAt(specifier, text, 0, found)) return true;
    if (specifier.dwAnyWord != 1) return false;
    for (size_t p = 1; text[p] != '\0'; ++p) {
        if (text[p - 1] == ' ' && POBoxMatchAt(specifier, text, p, found)) return true;
    }
    return false;
}

bool POBoxRestHasWord(const char *text) {
    for (; *text != '\0'; ++text) {
        if (POBoxIsAlphanumeric(static_cast<unsigned char>(*text))) return true;
    }
    return false;
}

// Cuts the PO box off token t and marks the token that holds it.
StatusCode POBoxCutOff(TokenisedAddress &a, uint32_t t, const POBoxSpecifier &specifier, const POBoxFound &found) {
    const uint32_t kind = a.atTokens[t].qwFixedMask == 0 ? KT_TOK_KIND_ENGINE : KT_TOK_KIND_FIXED;
    // The split after the PO box, both halves keeping.
    const bool restAfter = POBoxRestHasWord(a.atTokens[t].sNormalised + found.end);
    uint32_t done = 0;
    StatusCode status = SplitToken(&a, t, static_cast<uint32_t>(found.end), kind, nullptr, nullptr, &done);
    if (status != KT_OK) return status;
    bool whole = !restAfter || done == 1;

    const ElementSet elements{1, specifier.dwLastElement + 1, const_cast<OLT *>(specifier.atElements)};
    uint32_t box = t;
    if (whole && found.start != 0) {
        done = 0;
        status = SplitToken(&a, t, static_cast<uint32_t>(found.start), kind, nullptr, &elements, &done);
        if (status != KT_OK) return status;
        if (done == 1) {
            box = t + 1;
        } else {
            whole = false;
        }
    } else if (whole) {
        status = SetToken(&a.atTokens[t], kind, &elements);
        if (status != KT_OK) return status;
    }

    // When the token table is full the token that still holds the PO box
    // among other words gets the marks and keeps its text and elements.
    Token &token = a.atTokens[box];
    token.dwPreFlags |= 1u | (specifier.atElements[0].wTag << 12);
    token.iPoBoxFlag = 1;
    if (whole) std::strcpy(token.sNormalised, found.number);
    return KT_OK;
}

}  // namespace
}  // namespace kt::tokeniser

StatusCode SplitPOBox(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser;
    TokenisedAddress &a = ptInstance->tAddress;
    a.dwPoBoxTypes = 0;
    const PostcodeSetting &setting = ptInstance->atSettings[a.dwCountry < KT_TOK_COUNTRY_COUNT ? a.dwCountry : 0];
    const HLIST list = setting.tPOBox.hSpecifiers;
    const uint64_t count = list != nullptr ? setting.tPOBox.qwSpecifierCount : 0;
    const uint64_t bit = ElementBit(kPOBoxObject);
    for (uint64_t n = 0; n < count; ++n) {
        const auto *specifier = static_cast<const POBoxSpecifier *>(KTListLock(list, n));
        if (specifier == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Failed to lock POBox format list", 1);
        bool split = false;
        StatusCode status = KT_OK;
        for (uint32_t t = 0; t < a.dwTokenCount && status == KT_OK; ++t) {
            const Token &token = a.atTokens[t];
            if (((token.qwEngineMask | token.qwFixedMask) & bit) == 0) continue;
            POBoxFound found;
            if (!POBoxFindIn(*specifier, token.sNormalised, found)) continue;
            status = POBoxCutOff(a, t, *specifier, found);
            split = split || status == KT_OK;
        }
        if (split) a.dwPoBoxTypes |= 1u << (specifier->atElements[0].wTag % 32);
        KTListUnLock(list, n);
        if (status != KT_OK) return status;
    }
    return KT_OK;
}
