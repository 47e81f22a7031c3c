// The unknown premise of a complete match: when the matched data lacks the
// premise element that the data set highlights, an unused input part that
// holds a premise word becomes the match's unknown premise text.
#include <cstring>
#include <string>
#include <string_view>

#include "kt_countrydata.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/client/vrc_instance.h"
#include "verify/client/results/vrc_reply_rebuild.h"
#include "verify/client/results/vrc_reply_rebuild_steps.h"
#include "verify/client/settings/vrc_resources.h"
#include "verify/client/search/vrc_search_preprocess.h"

namespace kt::vrc {

namespace {

// Moves at most one unused input component into a match's unknown premise text. TakeUnknownPremise
// gathers the settings in a PremiseRules, walks the unused components in the direction the number
// association gives, and takes the first one that passes both IsCandidate (its flags) and
// HoldsPremiseWord (its text). HoldsPremiseWord splits the text at blanks and lets IsPremiseWord
// test each word against the word list and NumberEnd. After a take, the components left over
// decide whether the premise information bits are cleared. A word-list failure is passed up before
// the match is changed.
constexpr uint32_t kSearchHighlightsPremise = 0x10000;
constexpr uint32_t kRetainDigits = 1;   // RetainPremise D
constexpr uint32_t kRetainSuffix = 2;   // RetainPremise S
constexpr uint32_t kRetainAll = 3;      // RetainPremise A
constexpr uint64_t kInfoPremiseBits = 0x800000 | 0x1000000;
constexpr size_t kPremiseWordSize = 96;        // a word of up to 95 characters

// Built anew for each match; settings and hPremiseForms are borrowed from the instance, so the
// rules must not outlive the call.
struct PremiseRules {
    uint32_t association;
    uint32_t retain;
    bool plusJoins;                     // DEU: '+' ends a number
    const VerifySettings *settings;
    HLIST hPremiseForms;
};

// The end of the text counts too, so "12", "12-14" and "12/3" all hold a number that ends after
// "12"; "12+14" does only with plusJoins.
bool EndsNumber(char c, bool plusJoins) {
    return c == '\0' || c == ' ' || c == '-' || c == '/' || (plusJoins && c == '+');
}

// Decides by flags alone. The first kind also needs the position that fits the association: with
// association 2 and retain 1 an entry needs kUnusedPosition1, with association 1 it needs
// kUnusedPosition2.
bool IsCandidate(const UnusedComponent &entry, const PremiseRules &rules) {
    const uint32_t flags = entry.dwFlags;
    const bool firstKind = (flags & kUnusedPremiseFirst) != 0 &&
                           (rules.retain == kRetainDigits || rules.retain == kRetainAll) &&
                           ((rules.association == 2 && (flags & kUnusedPosition1) != 0) ||
                            (rules.association == 1 && (flags & kUnusedPosition2) != 0));
    // The second kind is accepted at either position. A retain value other than 1, 2 or 3 accepts
    // neither kind.
    const bool secondKind = (flags & kUnusedPremiseSecond) != 0 &&
                            (rules.retain == kRetainSuffix || rules.retain == kRetainAll);
    return firstKind || secondKind;
}

// Where the number at the start of word ends, or nullptr when none starts it.
const char *NumberEnd(const char *word, const PremiseRules &rules) {
    const VerifySettings &s = *rules.settings;
    if (s.dwPremisePatternCount != 0 && s.ppsPremisePatterns != nullptr) {
        // The last pattern has precedence: the first match found going backwards fixes the end.
        for (uint32_t p = s.dwPremisePatternCount; p-- > 0;) {
            size_t end = 0;
            int matched = 0;
            if (s.ppsPremisePatterns[p] == nullptr) continue;
            // Whole-word matching is off, so a match may stop inside the word; the caller judges
            // what follows. A failing pattern counts as no match.
            if (PatternMatch(word, s.ppsPremisePatterns[p], 0, &end, nullptr, nullptr, 0, &matched) == KT_OK &&
                matched != 0)
                return word + end;
        }
        // Configured patterns replace the reading below: when none matches, the word has no number
        // even if it starts with digits.
        return nullptr;
    }
    const char *next = nullptr;
    int32_t value = 0;
    char letter = 0;
    int single = 0;
    if (NumAlpha(word, &next, &value, &letter, &single) != 0 && single != 0) return next;
    if (Num(word, &next, &value) != 0) return next;
    return nullptr;
}

StatusCode IsPremiseWord(const char *word, const PremiseRules &rules, bool *pbIs) {
    *pbIs = false;
    int found = 0;
    StatusCode status = IsInResourceList(rules.hPremiseForms, word, &found, nullptr);
    if (status != KT_OK || found != 0) return *pbIs = found != 0, status;
    // The word is not in the list as a whole, so it can still pass as a number, alone or followed
    // by a listed form.
    const char *end = NumberEnd(word, rules);
    if (end == nullptr) return KT_OK;
    if (EndsNumber(*end, rules.plusJoins)) return *pbIs = true, KT_OK;
    // For "12BIS" with the number ending after "12", the rest "BIS" is looked up.
    status = IsInResourceList(rules.hPremiseForms, end, &found, nullptr);
    *pbIs = found != 0;
    return status;
}

StatusCode HoldsPremiseWord(std::string_view text, const PremiseRules &rules, bool *pbHolds) {
    *pbHolds = false;
    size_t start = 0;
    while (start < text.size() && !*pbHolds) {
        size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) {
            // A longer word is cut, not rejected, which leaves room for the terminator.
            const std::string_view raw = text.substr(start, std::min(end - start, kPremiseWordSize - 1));
            char word[kPremiseWordSize];
            KTRemoveDiacriticsEx(0, 0, word, sizeof word, raw.data(), raw.size());
            const StatusCode status = IsPremiseWord(word, rules, pbHolds);
            if (status != KT_OK) return status;
        }
        start = end + 1;
    }
    return KT_OK;
}

// A word of digits, or digits and one letter, ended as a number ends.
bool HoldsNumberWord(const char *text, bool plusJoins) {
    const char *p = text;
    while (*p != '\0') {
        while (*p == ' ') ++p;
        const char *q = p;
        while (*q >= '0' && *q <= '9') ++q;
        // The digits must open the word: "12A" and "12-14" count, "A12" and "12AB" do not.
        if (q != p) {
            if ((gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(*q)]] & KT_ATTR_LETTER) != 0) ++q;
            if (EndsNumber(*q, plusJoins)) return true;
        }
        while (*p != '\0' && *p != ' ') ++p;
    }
    return false;
}

std::string_view Trimmed(const char *text) {
    std::string_view view = text;
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
    while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
    return view;
}

}  // namespace

StatusCode TakeUnknownPremise(VRCInstance &instance, VRCMatch &match) {
    // DataMissing returning 0 means there is no gap to fill, so the match stays as it is.
    if ((instance.dwSearchFlags & kSearchHighlightsPremise) == 0 || match.dwUnusedCount == 0 ||
        match.ptUnusedComponents == nullptr || instance.ptCountryData == nullptr ||
        KTCDF_DataMissing(instance.ptCountryData, match.ptData) == 0)
        return KT_OK;
    const VerifySettings &settings = instance.tSettings;
    PremiseRules rules{settings.dwNumberAssociation, settings.dwRetainPremise,
                       instance.psCountryCode != nullptr && std::strcmp(instance.psCountryCode, "DEU") == 0,
                       &settings,
                       settings.ptResourceLists != nullptr ? settings.ptResourceLists->hPostPremise : nullptr};
    if (rules.association != 1 && rules.association != 2) return KT_OK;
    const uint32_t count = match.dwUnusedCount;
    UnusedComponent *taken = nullptr;
    for (uint32_t n = 0; n < count && taken == nullptr; ++n) {
        // Association 2 scans from the back: with 3 components the order is 2, 1, 0, with
        // association 1 it is 0, 1, 2. The order matters because the first hit wins.
        UnusedComponent &entry = match.ptUnusedComponents[rules.association == 2 ? count - 1 - n : n];
        if (!IsCandidate(entry, rules)) continue;
        bool holds = false;
        const StatusCode status = HoldsPremiseWord(entry.sText, rules, &holds);
        if (status != KT_OK) return status;
        if (holds) taken = &entry;
    }
    if (taken == nullptr) return KT_OK;
    // Both flags change together, so the component no longer counts as still unused; the loop
    // below relies on kUnusedTaken to skip it.
    taken->dwFlags = (taken->dwFlags & ~kUnusedStill) | kUnusedTaken;
    CopyReplyText(match.sUnknownPremise, sizeof match.sUnknownPremise, Trimmed(taken->sText),
                  sizeof match.sUnknownPremise - 1);
    for (uint32_t i = 0; i < count; ++i) {
        const UnusedComponent &entry = match.ptUnusedComponents[i];
        // Another number is still unused, so the premise information bits must stay set.
        if ((entry.dwFlags & kUnusedTaken) == 0 && HoldsNumberWord(entry.sText, rules.plusJoins)) return KT_OK;
    }
    match.aqwInfo[0] &= ~kInfoPremiseBits;
    return KT_OK;
}

}  // namespace kt::vrc
