// The premise range test of a rule term: the candidate's premise range
// against the input's, under the instance's RangeMatching bits.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "kt_vrh_text.h"
#include "verify/engine/matching/engine_element_checks.h"
#include "verify/engine/equiv/engine_equiv.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/scoring/engine_priority_terms.h"
#include "verify/engine/engine_text.h"
#include "kt_vrh_lld.h"
#include "kt_string.h"

namespace kt::engine {

namespace {

constexpr size_t kRangeTextSize = 128;

struct RangeParse {
    int32_t first = 0;
    int32_t last = 0;
    char firstLetter = 0;
    char lastLetter = 0;
    bool range = false;
};

// Drops what stands before the first digit of a text (a premise form in
// front of the number).
void RangeFromFirstDigit(char *text) {
    char *p = text;
    while (*p != 0 && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p != text && *p != 0) std::memmove(text, p, std::strlen(p) + 1);
}

void RangeDropBlanks(char *text) {
    char *out = text;
    for (const char *p = text; *p != 0; ++p)
        if (*p != ' ' && *p != '\t') *out++ = *p;
    *out = 0;
}

RangeParse RangeRead(const RuleContext &context, const char *text) {
    RangeParse parse;
    uint32_t step = 0;
    uint32_t scratch = 9;
    uint32_t *ceiling = context.confidence != nullptr ? context.confidence : &scratch;
    parse.range = GlueIsRangeForm(context.instance, "-", text, &parse.first, &parse.firstLetter, &parse.last,
                                  &parse.lastLetter, &step, ceiling, context.infoTarget) != 0;
    if (!parse.range) {
        parse.last = parse.first;
        parse.lastLetter = parse.firstLetter;
    }
    return parse;
}

// Looks the text up in the equivalences of the token; a text the lookup
// finds numeric (a number, or a premise form and a number) loses what
// precedes its first digit. false when the lookup fails.
bool RangeEquivalence(EngineInstance *instance, EngineToken *token, char *text) {
    EquivResult result{};
    const char *cursor = text;
    if (GetEquivalence(instance, token, &cursor, &result, 1, 1, 4096) != KT_OK) return false;
    if (result.numeric != 0) RangeFromFirstDigit(text);
    return true;
}

bool RangeIsLetter(char c) {
    const unsigned char plain = gachAsciiCodePage[static_cast<unsigned char>(c)];
    return (gabyAsciiAttr[plain] & KT_ATTR_LETTER) != 0;
}

// Matches "letter, range form, body, letter" against the whole input text
// (the range form is "-" or a range form of the equivalences): the final
// letter, or 0 when the text has another shape.
char RangeLetterForm(EngineInstance *instance, EngineToken *token, const char *input, const char *body) {
    if (!RangeIsLetter(input[0]) || input[1] == 0) return 0;
    const char *p = input + 1;
    if (*p == '-') {
        ++p;
    } else {
        EquivResult result{};
        const char *cursor = p;
        if (GetEquivalence(instance, token, &cursor, &result, 1, 1, 4096) != KT_OK ||
            result.equivClass != kEquivRangeClass || cursor < p)
            return 0;
        p = cursor + 1;
    }
    const size_t length = std::strlen(body);
    if (length == 0 || std::strncmp(p, body, length) != 0) return 0;
    p += length;
    return RangeIsLetter(p[0]) && p[1] == 0 ? p[0] : 0;
}

uint32_t RangeParity(const RangeParse &parse) {
    const bool firstEven = parse.first % 2 == 0, lastEven = parse.last % 2 == 0;
    if (firstEven && lastEven) return 0;
    if (!firstEven && !lastEven) return 1;
    return 2;
}

// Stores the suffix letters the input adds to the candidate's numbers.
void RangeStoreSuffixes(const RuleContext &context, const uint8_t *term, EngineToken *token, uint32_t component,
                        const char *data, const char *input, const RangeParse &candidate, const RangeParse &given) {
    auto store = [&](int32_t number, char letter) {
        if (letter == 0 || number <= 0) return;
        StorePremNumSuffix(context.suffixes, context.suffixCount, static_cast<uint32_t>(number),
                           static_cast<uint8_t>(letter), term[1], term[2], component);
    };
    if ((given.first == candidate.first && candidate.firstLetter == 0) ||
        (!given.range && given.first == candidate.last && candidate.lastLetter == 0))
        store(given.first, given.firstLetter);
    if ((given.last == candidate.last && candidate.lastLetter == 0) ||
        (!candidate.range && candidate.first == given.last && candidate.firstLetter == 0))
        store(given.last, given.lastLetter);
    if (given.range || given.first != 0) return;
    if (candidate.range && candidate.firstLetter == 0 && candidate.lastLetter == 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", candidate.last);
        store(candidate.last, RangeLetterForm(context.instance, token, input, number));
    } else if (!candidate.range && candidate.firstLetter == 0) {
        store(candidate.first, RangeLetterForm(context.instance, token, input, data));
    }
}

}  // namespace

uint32_t RuleRangeTest(const RuleContext &context, const uint8_t *term) {
    if (context.instance == nullptr || term[0] != 0 || term[1] > 3 || term[2] > 12) return 0;
    const MapElement element{term[0], term[1], term[2], term[3]};
    char data[kRangeTextSize] = {0}, input[kRangeTextSize] = {0};
    if (FindInData(context.lld, term[0], term[1], term[2], term[3], data, sizeof data, 0) == 0 || data[0] == 0)
        return 1;
    uint32_t component = 0, firstIndex = 0;
    if (FindInMap(context.instance, context.map, context.mapCount, element, input, sizeof input, &component,
                  &firstIndex) == 0 ||
        input[0] == 0)
        return 1;
    KTStrUpper(data, data);
    KTStrUpper(input, input);
    // The token of the first input word mapped to the premise.
    const uint32_t tokenIndex = context.map[firstIndex].token;
    EngineTokenArray &tokens = context.instance->input.address;
    EngineToken *token = tokens.records != nullptr && tokenIndex < tokens.count ? &tokens.records[tokenIndex] : nullptr;
    // Without the token the equivalence lookups cannot run: the test fails.
    if (token == nullptr) return 0;
    if (!RangeEquivalence(context.instance, token, data) || !RangeEquivalence(context.instance, token, input))
        return 0;
    StripSpacesNumeric(data);
    RangeDropBlanks(input);

    const RangeParse candidate = RangeRead(context, data);
    const RangeParse given = RangeRead(context, input);
    const uint32_t bits = context.instance->settings.rangeMatching;
    if (candidate.range && given.range) {
        if ((bits & kRangeInside) != 0) {
            if (given.first < candidate.first || given.last > candidate.last) return 0;
        } else if ((bits & kRangeEndPoint) != 0) {
            if (given.first != candidate.first && given.last != candidate.last) return 0;
        } else {
            const bool firstOk = given.first == candidate.first && given.last <= candidate.last;
            const bool lastOk = given.last == candidate.last && given.first >= candidate.first;
            if (!firstOk && !lastOk) return 0;
        }
        if ((bits & (kRangeAnyParity | kRangeEndPoint)) == 0 && RangeParity(candidate) != RangeParity(given))
            return 0;
    } else if (given.range && (bits & kRangeEndPoint) != 0) {
        if (given.first != candidate.first && given.last != candidate.first) return 0;
    }
    if (context.suffixes != nullptr && context.suffixCount != nullptr)
        RangeStoreSuffixes(context, term, token, component, data, input, candidate, given);
    if ((bits & kRangeNumbers) != 0 && (candidate.range || given.range)) {
        const bool common = given.first == candidate.first || given.first == candidate.last ||
                            given.last == candidate.first || given.last == candidate.last;
        if (!common) return 0;
    }
    return 1;
}

}  // namespace kt::engine
