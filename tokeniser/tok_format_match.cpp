// The postcode pattern matcher (grammar in tok_format_match.h) and
// FormatMatch, its form for callers holding a country's postcode settings.
//
// The matcher walks the pattern along the text. At an element that does not
// match (a mistake) it first tries to repair: the same element one text
// character further on (an extra character typed), then the rest of the
// pattern at the same place (a character left out). Each repair is a whole
// match of the rest, carrying the counts so far; the first that succeeds is
// the result. When neither does, the character counts as a wrong one and
// the walk goes on. Every repair costs a mistake, so the recursion is never
// deeper than the tolerance.
#include "tokeniser/tok_format_match.h"

#include <algorithm>
#include <cstring>

#include "tokeniser/tok_internal.h"

#include "kt_engine_countries.h"
#include "kt_general.h"
#include "kt_string.h"

namespace kt::tok {
namespace {

constexpr const char *kFmtMatchErrorText = "TOK: Unable to match postcode";

bool FmtMatchIsBlank(unsigned char c) { return (gabyAsciiAttr[c] & KT_ATTR_SPACE) != 0; }

// A letter on the ASCII fold: accented letters count.
bool FmtMatchIsLetter(unsigned char c) {
    const unsigned char folded = gachAsciiCodePage[c];
    return (folded >= 'A' && folded <= 'Z') || (folded >= 'a' && folded <= 'z');
}

bool FmtMatchIsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool FmtMatchIsAlphanumeric(unsigned char c) {
    return FmtMatchIsLetter(c) || FmtMatchIsDigit(gachAsciiCodePage[c]);
}

bool FmtMatchIsIn(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// The counts of one walk. The text position is an index into the text;
// length counts the characters consumed since the leading blanks.
struct FmtMatchState {
    size_t element = 0;     // index of the pattern element being matched
    size_t position = 0;    // index into the text
    uint32_t length = 0;
    uint32_t significant = 0;   // counted up to the marker length only
    uint32_t mistakes = 0;
    uint32_t substitutions = 0;
    bool clean = true;
    bool shortOfMarker = false; // a mistake came before the marker length
};

enum class FmtMatchEnd { Matched, Failed, Error };

class FmtMatchWalker {
public:
    FmtMatchWalker(std::string_view pattern, const PostcodeCharSets &sets, std::string_view text,
                   const PostcodeMatchLimits &limits)
        : pattern_(pattern), sets_(sets), text_(text), limits_(limits) {}

    // Walks the rest of the pattern from state, then applies the end rules
    // (absorption, no end inside a word). On Matched, state holds the
    // result; on Failed, the counts where the walk of this level stopped.
    FmtMatchEnd Walk(FmtMatchState &state) const;

private:
    bool IsBlankOrSpacing(unsigned char c) const { return FmtMatchIsBlank(c) || FmtMatchIsIn(sets_.spacing, c); }

    // A character that a match may not end before: part of a word, unless
    // merged lets a place name follow at once.
    bool ContinuesWord(unsigned char c) const {
        return FmtMatchIsAlphanumeric(c) && !IsBlankOrSpacing(c) && !(limits_.merged && FmtMatchIsLetter(c));
    }

    size_t SpacingRun(size_t position) const {
        size_t end = position;
        while (end < text_.size() && IsBlankOrSpacing(static_cast<unsigned char>(text_[end]))) ++end;
        return end - position;
    }

    FmtMatchEnd Finish(FmtMatchState &state) const;

    std::string_view pattern_;
    const PostcodeCharSets &sets_;
    std::string_view text_;
    const PostcodeMatchLimits &limits_;
};

FmtMatchEnd FmtMatchWalker::Walk(FmtMatchState &state) const {
    while (state.element < pattern_.size()) {
        const char element = pattern_[state.element];
        const bool atEnd = state.position >= text_.size();
        const unsigned char c = atEnd ? 0 : static_cast<unsigned char>(text_[state.position]);
        size_t width = 1;       // pattern characters of this element
        size_t consumed = 1;    // text characters a match takes
        bool matches = false;
        bool significant = true;
        bool substituted = false;

        switch (element) {
        case 'A':
        case 'N': {
            const bool letter = element == 'A';
            matches = !atEnd && (letter ? FmtMatchIsLetter(c) : FmtMatchIsDigit(c));
            if (!matches && !atEnd && state.substitutions < limits_.maxSubstitutions &&
                FmtMatchIsIn(letter ? sets_.alphaSubstitutes : sets_.numericSubstitutes, static_cast<char>(c))) {
                matches = substituted = true;
            }
            break;
        }
        case 'a': matches = !atEnd && FmtMatchIsLetter(c); break;
        case 'n': matches = !atEnd && FmtMatchIsDigit(c); break;
        case '!':
        case '?':
            significant = false;
            consumed = SpacingRun(state.position);
            matches = element == '?' || consumed > 0;
            break;
        case '\\':
        case '/': {
            if (state.element + 1 >= pattern_.size()) {
                _ErrorSignal(KT_ERR_TOK_POSTCODE, kFmtMatchErrorText, 1);
                return FmtMatchEnd::Error;
            }
            width = 2;
            const unsigned char wanted = static_cast<unsigned char>(pattern_[state.element + 1]);
            matches = !atEnd && (element == '\\' ? c == wanted : gachAnsiUpperCase[c] == gachAnsiUpperCase[wanted]);
            break;
        }
        default:
            _ErrorSignal(KT_ERR_TOK_POSTCODE, kFmtMatchErrorText, 1);
            return FmtMatchEnd::Error;
        }

        if (matches) {
            state.element += width;
            state.position += consumed;
            state.length += static_cast<uint32_t>(consumed);
            if (significant && state.significant < limits_.markerLength) ++state.significant;
            if (substituted) {
                ++state.substitutions;
                if (++state.mistakes > limits_.maxMistakes) return FmtMatchEnd::Failed;
            }
            continue;
        }

        // A mistake. A blank where a character was wanted can be dropped
        // when reformatting; anything else (also the end of the text)
        // cannot.
        ++state.mistakes;
        if (atEnd || !FmtMatchIsBlank(c)) state.clean = false;
        if (state.length < limits_.markerLength) state.shortOfMarker = true;
        if (state.mistakes > limits_.maxMistakes) return FmtMatchEnd::Failed;

        if (!atEnd) {  // an extra character in the input
            FmtMatchState extra = state;
            ++extra.position;
            ++extra.length;
            const FmtMatchEnd end = Walk(extra);
            if (end != FmtMatchEnd::Failed) {
                if (end == FmtMatchEnd::Matched) state = extra;
                return end;
            }
        }
        {  // a character missing from the input
            FmtMatchState missing = state;
            missing.element += width;
            const FmtMatchEnd end = Walk(missing);
            if (end != FmtMatchEnd::Failed) {
                if (end == FmtMatchEnd::Matched) state = missing;
                return end;
            }
        }
        // A wrong character: pass over it and go on with the next element.
        if (!atEnd) {
            ++state.position;
            ++state.length;
        }
        state.element += width;
    }
    return Finish(state);
}

FmtMatchEnd FmtMatchWalker::Finish(FmtMatchState &state) const {
    if (state.mistakes > limits_.maxMistakes) return FmtMatchEnd::Failed;
    // Characters that would leave the match inside a word are taken in as
    // mistakes while the tolerance allows.
    while (state.mistakes < limits_.maxMistakes && state.position < text_.size() &&
           ContinuesWord(static_cast<unsigned char>(text_[state.position]))) {
        ++state.position;
        ++state.length;
        ++state.mistakes;
        state.clean = false;
    }
    if (state.position < text_.size() && ContinuesWord(static_cast<unsigned char>(text_[state.position]))) {
        return FmtMatchEnd::Failed;
    }
    return FmtMatchEnd::Matched;
}

std::string_view FmtMatchField(const char *field, size_t size) { return {field, strnlen(field, size)}; }

// Whether the four-character rule refuses a match that ends at position.
bool FmtMatchFourCharacterRuleFails(const PostcodeFourCharacterRule &rule, std::string_view text, size_t position) {
    while (position < text.size() && FmtMatchIsBlank(static_cast<unsigned char>(text[position]))) ++position;
    if (position >= text.size() || !FmtMatchIsLetter(static_cast<unsigned char>(text[position]))) return false;
    const unsigned char letter = gachAnsiUpperCase[static_cast<unsigned char>(text[position])];
    const bool alone =
        position + 1 >= text.size() || !FmtMatchIsAlphanumeric(static_cast<unsigned char>(text[position + 1]));
    if (alone && letter != 'Y' && letter != 'L') return true;
    constexpr uint32_t kPremiseSuffixColumn = 2;
    return rule.premiseSuffixes != nullptr &&
           ScanKeywordList(rule.premiseSuffixes, kPremiseSuffixColumn, text.data() + position, 0, nullptr, nullptr,
                           0) != 0;
}

}  // namespace

bool PostcodeIsWordCharacter(unsigned char c) { return FmtMatchIsAlphanumeric(c) || FmtMatchIsBlank(c); }

PostcodeCharSets PostcodeCharSetsOf(const PostcodeSetting &setting) {
    return {FmtMatchField(setting.sAlphaSubstitutes, sizeof setting.sAlphaSubstitutes),
            FmtMatchField(setting.sNumericSubstitutes, sizeof setting.sNumericSubstitutes),
            FmtMatchField(setting.sSpacing, sizeof setting.sSpacing)};
}

StatusCode MatchPostcodePattern(std::string_view pattern, const PostcodeCharSets &sets, std::string_view text,
                                const PostcodeMatchLimits &limits, PostcodeMatchResult *result,
                                const PostcodeFourCharacterRule &fourCharacterRule) {
    *result = PostcodeMatchResult{};
    PostcodeMatchLimits bounded = limits;
    bounded.maxMistakes = std::min(limits.maxMistakes, kMaxPostcodeMistakes);

    FmtMatchState state;
    while (state.position < text.size() && FmtMatchIsBlank(static_cast<unsigned char>(text[state.position]))) {
        ++state.position;
    }
    const FmtMatchWalker walker(pattern, sets, text, bounded);
    const FmtMatchEnd end = walker.Walk(state);
    if (end == FmtMatchEnd::Error) {
        *result = PostcodeMatchResult{false, false, 0, 0, false};
        return KT_ERR_TOK_POSTCODE;
    }

    bool matched = end == FmtMatchEnd::Matched;
    if (matched && fourCharacterRule.active && state.length == 4 &&
        FmtMatchFourCharacterRuleFails(fourCharacterRule, text, state.position)) {
        matched = false;
    }
    bool marker = false;
    // A match that failed only after its marker part, with no mistake
    // before it, still recognises that marker.
    if (!matched && !state.shortOfMarker && limits.markerLength != 0 && state.significant >= limits.markerLength) {
        matched = marker = true;
        state.length = limits.markerLength;
        state.clean = false;
    }
    *result = PostcodeMatchResult{matched, marker, state.length, state.mistakes, state.clean};
    return KT_OK;
}

}  // namespace kt::tok

// The instance, when given, brings the four-character rule of FRX.
StatusCode FormatMatch(const TokeniserInstance *ptInstance, const PostcodeSetting *ptSetting, const char *psText,
                       const char *psPattern, uint32_t dwMarkerLength, uint32_t dwMaxSubstitutions,
                       uint32_t *pdwMistakes, uint32_t dwMaxMistakes, uint32_t *pdwMatched, uint32_t *pdwMarker,
                       uint32_t *pdwLength, uint32_t *pdwClean, uint32_t dwMerged) {
    using namespace kt::tok;
    const PostcodeCharSets sets = ptSetting != nullptr ? PostcodeCharSetsOf(*ptSetting) : PostcodeCharSets{};
    PostcodeMatchLimits limits;
    limits.markerLength = dwMarkerLength;
    limits.maxSubstitutions = dwMaxSubstitutions;
    limits.maxMistakes = dwMaxMistakes;
    limits.merged = dwMerged != 0;
    PostcodeFourCharacterRule fourCharacterRule;
    if (ptInstance != nullptr && ptInstance->dwCountry == KT_ENGINE_COUNTRY_FRX) {
        fourCharacterRule.active = true;
        fourCharacterRule.premiseSuffixes = ptInstance->hFrxPremiseSuffixes;
    }
    PostcodeMatchResult result;
    const StatusCode status = MatchPostcodePattern(psPattern != nullptr ? psPattern : "", sets,
                                                   psText != nullptr ? psText : "", limits, &result,
                                                   fourCharacterRule);
    if (pdwMatched != nullptr) *pdwMatched = result.matched ? 1 : 0;
    if (result.marker && pdwMarker != nullptr) *pdwMarker = 1;
    if (pdwLength != nullptr) *pdwLength = result.length;
    if (pdwMistakes != nullptr) *pdwMistakes = result.mistakes;
    if (pdwClean != nullptr) *pdwClean = result.clean ? 1 : 0;
    return status;
}
