// Whether the Australian strategy applies to an input, and at which of its
// dictionary stages each token is a search term.
#include <cctype>
#include <cstring>

#include "kt_vrh_text.h"
#include "verify/engine/engine_input_words.h"
#include "verify/engine/rules/aus/rules_aus_search_state.h"

namespace kt::engine {
namespace {

// Decides from the address tokens' bits whether the strategy applies and, if so, gives each token
// a stageIn mask of either every stage or none. A pass over the street tokens records descriptors
// and reports identified elements. Two pivots are then sought: u, from the caller's premise and
// organisation marks, and f, the last token with a premise form. The masks depend on a token's
// place relative to u, or to f when there is no u, and two closing passes override them, so their
// order matters.
constexpr uint64_t kTermsStreetBit = 0x08;
constexpr uint64_t kTermsPostcodeBit = 0x10;
constexpr uint64_t kTermsPoBoxBit = 0x20;
constexpr uint64_t kTermsPlaceBit = 0x40;
constexpr uint64_t kTermsPremiseBit = 0x01;
constexpr uint64_t kTermsOrganisationBit = 0x04;
constexpr uint32_t kTermsEveryStage = 0xffff;
constexpr uint32_t kTermsPostalTypes = 13;

bool TermsHasDigit(const char *text) {
    for (; *text != '\0'; ++text)
        if (std::isdigit(static_cast<unsigned char>(*text)) != 0) return true;
    return false;
}

// A token's street text: the clean street text once made, else its search text.
const char *TermsStreetText(const EngineToken &token) {
    return token.cleanStreetMade != 0 ? token.cleanStreet : token.searchText;
}

// Text without a digit, or accepted by TwoAlpha, is a term. A numeric token is one only as a
// postcode with lineMark 1 or when PO box is its sole object bit; a plain house number gets 0.
uint32_t TermsNumericRule(const EngineToken &token) {
    if (!TermsHasDigit(token.searchText) || TwoAlpha(token.searchText)) return kTermsEveryStage;
    if ((token.objectBits & kTermsPostcodeBit) != 0 && token.lineMark == 1) return kTermsEveryStage;
    if (token.objectBits == kTermsPoBoxBit) return kTermsEveryStage;
    return 0;
}

// The rule for tokens before a user premise token, and before F: a token
// the caller marked as a postcode or PO box stays a term.
bool TermsBatchMarked(const EngineToken &token) {
    return token.batchBits == kTermsPoBoxBit || ((token.batchBits & kTermsPostcodeBit) != 0 && token.lineMark == 1);
}

}  // namespace

// Fewer than 3 terms ask for no minimum; otherwise the result is (termCount - 1) / 2 rounded down,
// so 3 and 4 give 1, 5 and 6 give 2, and 7 gives 3.
uint32_t AusDictMinTerms(uint32_t termCount) {
    if (termCount < 3) return 0;
    return (termCount % 2 == 0) ? (termCount - 2) / 2 : (termCount - 1) / 2;
}

uint32_t AusSetUpTerms(EngineInstance *instance) {
    EngineTokenArray &array = instance->input.address;
    const uint32_t n = array.count;
    if (n == 0 || array.records == nullptr) return 0;
    EngineToken *tokens = array.records;

    // The first token can qualify by an object word that is exactly a postcode; later tokens need
    // a postcode or place bit in their batch or user bits. On failure the function returns before
    // any stageIn is written.
    bool applies = (tokens[0].userBits & kTermsPlaceBit) != 0 || tokens[0].lineMark == 1 ||
                   tokens[0].objectBits == kTermsPostcodeBit;
    for (uint32_t i = 1; i < n && !applies; ++i)
        applies = ((tokens[i].batchBits | tokens[i].userBits) & (kTermsPostcodeBit | kTermsPlaceBit)) != 0;
    if (!applies) return 0;

    // Street descriptors, remembered per token (the engine's token has no
    // field of its own for it).
    bool descriptor[kEngineWords] = {};
    bool anyDescriptor = false;
    for (uint32_t i = 0; i < n && i < kEngineWords; ++i) {
        if ((tokens[i].objectBits & kTermsStreetBit) == 0) continue;
        descriptor[i] = ContainsStreetDesc(instance, TermsStreetText(tokens[i]));
        anyDescriptor = anyDescriptor || descriptor[i];
    }

    EngineSettings &settings = instance->settings;
    const auto add = [&settings](uint32_t object, uint32_t level, uint32_t tag) {
        // Without a list, or once it holds itemCount elements, further elements are dropped
        // silently.
        if (settings.identifiedElements == nullptr || settings.identifiedCount >= settings.itemCount) return;
        const OLT element{object, level, tag};
        AddElement(settings.identifiedElements, &settings.identifiedCount, &element);
    };
    if (anyDescriptor) {
        add(KT_OBJ_STREET, 0, 0);
        const uint32_t types = instance->input.poBoxFormatMask & 0xffffu;
        // Bit b of the mask becomes tag b, so a mask of 0x5 reports PO box tags 0 and 2.
        for (uint32_t b = 0; b < kTermsPostalTypes; ++b)
            if ((types & (1u << b)) != 0) add(KT_OBJ_POBOX, 0, b);
    }

    int64_t u = -1;
    int64_t lastOrganisation = -1;
    for (uint32_t i = 0; i < n; ++i) {
        if ((tokens[i].userBits & kTermsPremiseBit) != 0) u = i;
        if ((tokens[i].userBits & kTermsOrganisationBit) != 0) lastOrganisation = i;
    }
    // An organisation moves the pivot only when a premise mark exists: premise at 1 and
    // organisation at 3 give u = 3, while an organisation alone leaves u at -1.
    if (u >= 0 && lastOrganisation > u) u = lastOrganisation;
    int64_t f = -1;
    // The last token is never tested, so f has at least one token after it. Later hits overwrite
    // earlier ones.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const EngineToken &t = tokens[i];
        if (t.objectBits != kTermsPostcodeBit && t.objectBits != kTermsPoBoxBit && t.lineMark != 1 &&
            ContainsPremForm(instance, t.searchText))
            f = i;
    }
    const auto hasDescriptor = [&](uint32_t i) {
        // A false entry may only mean that the token lacked the street bit, so the text is tested
        // again here; this can succeed even while anyDescriptor is false.
        if (i < kEngineWords && descriptor[i]) return true;
        return ContainsStreetDesc(instance, TermsStreetText(tokens[i]));
    };

    for (uint32_t i = 0; i < n; ++i) {
        EngineToken &t = tokens[i];
        uint32_t mask = 0;
        if (u >= 0) {
            if (i < u) {
                const bool plain = t.userBits == 0 ||
                                   ((t.userBits & kTermsPremiseBit) != 0 && t.lineMark != 1);
                mask = !plain || TermsBatchMarked(t) ? kTermsEveryStage : 0;
            } else if (i == u) {
                // The pivot token stays a term only if the caller also gave it an object other
                // than premise or organisation.
                for (uint32_t k = 0; k < t.userCount && k < kEngineTokenItems; ++k) {
                    const uint32_t object = t.userItems[k].wObjectCode;
                    if (object != KT_OBJ_PREMISE && object != KT_OBJ_ORGANISATION) mask = kTermsEveryStage;
                }
            } else {
                mask = kTermsEveryStage;
            }
        } else if (f >= 0 && i < f) {
            if (t.userBits != 0 || TermsBatchMarked(t)) mask = kTermsEveryStage;
            else if (t.batchBits == 0) mask = 0;
            else mask = hasDescriptor(i) ? kTermsEveryStage : 0;
        } else if (f >= 0 && i == f) {
            // The premise token itself is dropped only when a descriptor was recorded and it has
            // none of its own.
            mask = hasDescriptor(i) || !anyDescriptor ? kTermsEveryStage : 0;
        } else {
            mask = TermsNumericRule(t);
        }
        t.stageIn = mask;
    }
    // The last token with lineMark 1 is a term whatever the rules above gave it.
    for (int64_t i = n - 1; i >= 0; --i) {
        if (tokens[i].lineMark == 1) {
            tokens[i].stageIn = kTermsEveryStage;
            break;
        }
    }
    // This runs last, so a user premise token with a premise form is dropped even if the loop
    // above just restored it.
    for (uint32_t i = 0; i < n; ++i)
        if ((tokens[i].userBits & kTermsPremiseBit) != 0 && ContainsPremForm(instance, TermsStreetText(tokens[i])))
            tokens[i].stageIn = 0;
    return 1;
}

}  // namespace kt::engine
