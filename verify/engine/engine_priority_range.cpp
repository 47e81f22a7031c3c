// The premise range test of a rule term: the candidate's premise range
// against the input's, under the instance's RangeMatching bits.
#include <cctype>
#include <cstring>

#include "kt_vrh_text.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_priority_terms.h"
#include "verify/engine/engine_text.h"
#include "kt_vrh_lld.h"
#include "kt_string.h"

namespace kt::engine {

namespace {

// Decides whether the premise number given in the input fits the candidate's. Both texts are
// fetched for the same element, upper-cased, stripped of leading words and blanks, and parsed into
// a first and last number. The instance's rangeMatching bits then choose how the two spans must
// relate. A text missing on either side passes the test, while a term outside the accepted codes
// fails it.
constexpr size_t kRangeTextSize = 128;

struct RangeParse {
    int32_t first = 0;
    int32_t last = 0;
    char firstLetter = 0;
    char lastLetter = 0;
    bool range = false;
};

// Drops what stands before the first digit of a text that does not begin
// with one (a premise form in front of the number).
void RangeFromFirstDigit(char *text) {
    // "FLAT 12" becomes "12", while a text without digits stays as it is. The move includes the
    // terminator, and memmove is needed because source and target overlap.
    char *p = text;
    while (*p != 0 && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (p != text && *p != 0) std::memmove(text, p, std::strlen(p) + 1);
}

// Works in place, since the write position never passes the read position: "10 - 12" becomes
// "10-12".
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
    // The parser is always handed a place for the confidence, so a context without one gets a
    // local that is discarded on return.
    uint32_t *ceiling = context.confidence != nullptr ? context.confidence : &scratch;
    parse.range = GlueIsRangeForm(context.instance, "-", text, &parse.first, &parse.firstLetter, &parse.last,
                                  &parse.lastLetter, &step, ceiling, context.infoTarget) != 0;
    // A single number becomes a span of one, so 5 gives first 5 and last 5, and the later end
    // comparisons can read last without asking which form it was.
    if (!parse.range) {
        parse.last = parse.first;
        parse.lastLetter = parse.firstLetter;
    }
    return parse;
}

// 0 when both ends are even, 1 when both are odd, 2 when they differ: 2-8 gives 0, 1-9 gives 1,
// 1-4 gives 2.
uint32_t RangeParity(const RangeParse &parse) {
    const bool firstEven = parse.first % 2 == 0, lastEven = parse.last % 2 == 0;
    if (firstEven && lastEven) return 0;
    if (!firstEven && !lastEven) return 1;
    return 2;
}

}  // namespace

uint32_t RuleRangeTest(const RuleContext &context, const uint8_t *term) {
    if (context.instance == nullptr || term[0] != 0 || term[1] > 3 || term[2] > 12) return 0;
    const MapElement element{term[0], term[1], term[2], term[3]};
    char data[kRangeTextSize] = {0}, input[kRangeTextSize] = {0};
    if (FindInData(context.lld, term[0], term[1], term[2], term[3], data, sizeof data, 0) == 0 || data[0] == 0)
        return 1;
    if (FindInMap(context.instance, context.map, context.mapCount, element, input, sizeof input, nullptr,
                  nullptr) == 0 ||
        input[0] == 0)
        return 1;
    KTStrUpper(data, data);
    KTStrUpper(input, input);
    RangeFromFirstDigit(data);
    RangeFromFirstDigit(input);
    StripSpacesNumeric(data);
    RangeDropBlanks(input);

    const RangeParse candidate = RangeRead(context, data);
    const RangeParse given = RangeRead(context, input);
    const uint32_t bits = context.instance->settings.rangeMatching;
    if (candidate.range && given.range) {
        // The inside bit takes precedence over the end-point bit. Against 1-9 an input of 3-5
        // passes here, and 3-11 fails.
        if ((bits & kRangeInside) != 0) {
            if (given.first < candidate.first || given.last > candidate.last) return 0;
        } else if ((bits & kRangeEndPoint) != 0) {
            if (given.first != candidate.first && given.last != candidate.last) return 0;
        } else {
            // With neither bit set, the input must share one end and not reach past the other:
            // against 1-9, 1-5 and 5-9 pass but 3-5 fails.
            const bool firstOk = given.first == candidate.first && given.last <= candidate.last;
            const bool lastOk = given.last == candidate.last && given.first >= candidate.first;
            if (!firstOk && !lastOk) return 0;
        }
        // Parity is also compared under the inside bit, so 2-4 fails against 1-9 although it lies
        // within it.
        if ((bits & (kRangeAnyParity | kRangeEndPoint)) == 0 && RangeParity(candidate) != RangeParity(given))
            return 0;
    } else if (given.range && (bits & kRangeEndPoint) != 0) {
        // The candidate is a single number here and must be one of the input's ends: 5 accepts 5-9
        // but not 1-9.
        if (given.first != candidate.first && given.last != candidate.first) return 0;
    }
    // An additional condition on top of the tests above: 3-5 inside 1-9 now fails, for no end
    // number is common to both.
    if ((bits & kRangeNumbers) != 0 && (candidate.range || given.range)) {
        const bool common = given.first == candidate.first || given.first == candidate.last ||
                            given.last == candidate.first || given.last == candidate.last;
        if (!common) return 0;
    }
    return 1;
}

}  // namespace kt::engine
