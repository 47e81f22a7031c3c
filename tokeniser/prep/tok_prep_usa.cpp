// USA pre-processing: splits a US state abbreviation off the place token
// ("SPRINGFIELD IL" into "SPRINGFIELD" and "IL"), with the state list of
// the country data's word resources.
#include <cstring>

#include "kt_general.h"
#include "kt_list.h"
#include "kt_status_kernel.h"
#include "tokeniser/prep/tok_prep_shared.h"

namespace kt::tokeniser {
namespace {

const OLT kUsaPlaceState{KT_OBJ_PLACE, 0, 0};
const OLT kUsaPlaceOthers[] = {{KT_OBJ_PLACE, 0, 1}, {KT_OBJ_PLACE, 1, 0}, {KT_OBJ_PLACE, 2, 0}, {KT_OBJ_PLACE, 2, 1}};

bool UsaHasDigit(const char *s) {
    for (; *s != '\0'; ++s) {
        if (PrepIsDigit(*s)) return true;
    }
    return false;
}

// True when the word at psWord begins with the entry's first two
// characters (case-insensitive) and ends right after them.
bool UsaIsStateWord(const char *psWord, const char *psEntry) {
    for (size_t n = 0; n < 2; ++n) {
        if (psEntry[n] == '\0' || psWord[n] == '\0') return false;
        if (gachAnsiUpperCase[static_cast<unsigned char>(psWord[n])] !=
            gachAnsiUpperCase[static_cast<unsigned char>(psEntry[n])]) {
            return false;
        }
    }
    return psWord[2] == '\0' || PrepIsBlank(psWord[2]);
}

// Whether the word is a state of the list; -1001 when an entry cannot be read.
StatusCode UsaMatchState(HLIST hStates, const char *psWord, bool &isState) {
    isState = false;
    uint64_t count = 0;
    if (hStates == nullptr || KTListEntries(hStates, &count) != KT_OK) return KT_OK;
    for (uint64_t n = 0; n < count && !isState; ++n) {
        const auto *entry = static_cast<const char *>(KTListLock(hStates, n));
        if (entry == nullptr) return _ErrorSignal(KT_ERR_NO_MEMORY, "TOK: Unable to lock US State list", 1);
        isState = UsaIsStateWord(psWord, entry);
        KTListUnLock(hStates, n);
    }
    return KT_OK;
}

// Splits token i at p with the elements of the state split: the place half
// (first) and the state half (second), or the reverse when stateFirst.
StatusCode UsaSplit(TokenisedAddress &a, uint32_t i, size_t p, bool stateFirst, uint32_t &done) {
    Token &t = a.atTokens[i];
    OLT state = kUsaPlaceState;
    const ElementSet stateSet{1, 1, &state};
    const ElementSet othersSet{1, 4, const_cast<OLT *>(kUsaPlaceOthers)};
    const uint32_t position = static_cast<uint32_t>(p);
    if (t.dwFixedCount == 0) {
        return stateFirst ? SplitToken(&a, i, position, KT_TOK_KIND_ENGINE, &stateSet, &othersSet, &done)
                          : SplitToken(&a, i, position, KT_TOK_KIND_ENGINE, &othersSet, &stateSet, &done);
    }
    const ElementSet lose{0, 1, &state};
    const ElementSet keep{0, 0, nullptr};
    return stateFirst ? SplitToken(&a, i, position, KT_TOK_KIND_FIXED, &stateSet, &lose, &done)
                      : SplitToken(&a, i, position, KT_TOK_KIND_FIXED, &lose, &keep, &done);
}

// The state test on token i; found is set when a state was split off.
// digitsAllowed: a text holding a digit is examined too.
StatusCode UsaStateTest(TokeniserInstance &inst, uint32_t i, bool digitsAllowed, bool &found) {
    TokenisedAddress &a = inst.tAddress;
    if (i >= a.dwTokenCount || i >= KT_TOK_MAX_TOKENS) return KT_OK;
    const char *s = a.atTokens[i].sNormalised;
    if (!digitsAllowed && UsaHasDigit(s)) return KT_OK;
    HLIST states = inst.ptWordResources != nullptr ? inst.ptWordResources->hUSStates : nullptr;

    const size_t length = strnlen(s, KT_TOK_TEXT_SIZE - 1);
    for (size_t p = length; p-- > 0;) {
        const bool start = p == 0 && !PrepIsBlank(s[0]);
        if (!start && !PrepIsBlank(s[p])) continue;
        const size_t wordAt = start ? 0 : p + 1;
        if (length - wordAt < 2) continue;
        if (!start && PrepIsBlank(s[wordAt])) continue;  // the word begins after the last blank of a run
        bool isState = false;
        const StatusCode status = UsaMatchState(states, s + wordAt, isState);
        if (status != KT_OK) return status;
        if (!isState) continue;

        found = true;
        uint32_t done = 0;
        uint32_t stateToken = i;
        // A state at the start of the text is the token itself: no empty
        // place token is split off before it.
        if (!start) {
            const StatusCode split = UsaSplit(a, i, p, false, done);
            if (split != KT_OK) return split;
            if (done == 0) return KT_OK;
            stateToken = i + 1;
        }
        return UsaSplit(a, stateToken, 2, true, done);
    }
    return KT_OK;
}

// True when the token may be a place of the first level by its fixed elements.
bool UsaFixedPlace(const Token &t) {
    const OLT other = kUsaPlaceOthers[0];
    return (t.qwFixedMask & ElementBit(KT_OBJ_PLACE)) != 0 &&
           (TOKFindElement(t.atFixedElements, t.dwFixedCount, &kUsaPlaceState, nullptr) != 0 ||
            TOKFindElement(t.atFixedElements, t.dwFixedCount, &other, nullptr) != 0);
}

}  // namespace
}  // namespace kt::tokeniser

// Looks for the state in the restricted place tokens, then around the
// reformatted postcode, then in the last token. 0, -1001 when a state entry
// cannot be read, or the status of a failing split (what changed stays).
StatusCode USAPreProcess(TokeniserInstance *ptInstance) {
    using namespace kt::tokeniser;
    TokeniserInstance &inst = *ptInstance;
    TokenisedAddress &a = inst.tAddress;
    bool found = false;
    StatusCode status = KT_OK;

    const uint32_t country = a.dwCountry < KT_TOK_COUNTRY_COUNT ? a.dwCountry : inst.dwCountry;
    const InputLineSpec &spec = inst.atLineSpecs[country];
    if (spec.dwResolved && spec.dwHasRestrictions) {
        for (uint32_t i = 0; i < a.dwTokenCount && i < KT_TOK_MAX_TOKENS && !found; ++i) {
            const Token &t = a.atTokens[i];
            if (t.iConsumed || !UsaFixedPlace(t)) continue;
            status = UsaStateTest(inst, i, false, found);
            if (status != KT_OK) return status;
        }
    }

    const uint32_t postcode = a.dwPostcodeToken;
    const bool havePostcode = postcode != KT_TOK_NO_TOKEN;
    if (!found && havePostcode && a.dwPostcodeReformatted == 1 && postcode < a.dwTokenCount &&
        postcode < KT_TOK_MAX_TOKENS) {
        const uint32_t group = a.atTokens[postcode].dwGroup;
        if (group == postcode) {
            if (a.dwTokenCount > 1 && postcode > 1) status = UsaStateTest(inst, postcode - 1, false, found);
        } else {
            status = UsaStateTest(inst, group, false, found);
        }
        if (status != KT_OK) return status;
    }

    if (!found && a.dwTokenCount > 1 && a.dwTokenCount <= KT_TOK_MAX_TOKENS) {
        const uint32_t last = a.dwTokenCount - 1;
        if (!havePostcode || !UsaHasDigit(a.atTokens[last].sNormalised)) {
            status = UsaStateTest(inst, last, !havePostcode, found);
        }
    }
    return status;
}
