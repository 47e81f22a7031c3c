// Premise numbers and suffixes of the French classifier: recognising a
// suffix, finding the number before a position, classifying a leading
// number, and passes 10 to 12 (street continuations, the premise before a
// street and before the first street).
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

namespace {

// The limit itself is allowed: 9999 passes and 10000 does not.
constexpr int64_t kFrxPremiseMaxNumber = 9999;

// The cast matters where char is signed: bytes above 127 would otherwise give a negative table
// index.
unsigned char FrxPremiseAttr(char c) { return gabyAsciiAttr[static_cast<unsigned char>(c)]; }
bool FrxPremiseIsSpace(char c) { return (FrxPremiseAttr(c) & KT_ATTR_SPACE) != 0; }
bool FrxPremiseIsDigit(char c) { return (FrxPremiseAttr(c) & KT_ATTR_DIGIT) != 0; }
// Letters go through gachAsciiCodePage before the attribute lookup, whereas spaces and digits are
// looked up by the raw byte.
bool FrxPremiseIsLetter(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & KT_ATTR_LETTER) != 0;
}
// Stops one short of the array size, so the result is a valid index even if the text has no
// terminator.
uint32_t FrxPremiseLength(const TextBlock &b) { return static_cast<uint32_t>(strnlen(b.text, kTextBlockTextSize - 1)); }

// false when text begins with a number above 9999; a text that does not
// begin with a number passes.
bool FrxPremiseValueFits(const char *text) {
    const char *next = text;
    const int64_t value = KTStrVal(text, &next);
    return next == text || value <= kFrxPremiseMaxNumber;
}

// True as well for offset 0, where there is no head at all.
bool FrxPremiseBlankHead(const TextBlock &b, uint32_t offset) {
    for (uint32_t k = 0; k < offset; ++k)
        if (!FrxPremiseIsSpace(b.text[k])) return false;
    return true;
}

}  // namespace

// Skips blanks from offset, matches a suffix and returns in *end the place after it and its
// blanks. For "12 B RUE" with offset 2, B is found at 3 and *end is 5, where RUE begins. When
// nothing matches, *end is not written, so callers must set it first.
uint32_t FRXRecognisePremiseSuffix(const EngineInstance *instance, const TextBlock &block, uint32_t offset,
                                   uint32_t *end) {
    const uint32_t length = FrxPremiseLength(block);
    if (offset > length) offset = length;
    uint32_t p = offset;
    while (p < length && FrxPremiseIsSpace(block.text[p])) ++p;
    if (p >= length) return 0;
    const char *text = block.text + p;
    uint32_t matched = 0;
    // A letter standing alone is a suffix without any word list, so this works with a null
    // instance too. A longer word such as "bis" must come from the lists.
    if (FrxPremiseIsLetter(text[0]) && (text[1] == '\0' || FrxPremiseIsSpace(text[1]))) {
        matched = 1;
    } else if (instance != nullptr) {
        const EngineWordSettings &w = instance->words;
        uint32_t index = 0, n = 0;
        // The fuzzy list is searched only if the exact one fails; n then holds the length from
        // whichever matched.
        if (ScanResources(w.premSuffixPost.count, w.premSuffixPost.words, text, 0, &index, &n, 0) != 0 ||
            ScanResourcesFuzzy(w.premSuffixFuzzy.list.count, w.premSuffixFuzzy.list.words, w.premSuffixFuzzy.distances,
                               text, &index, &n) != 0)
            matched = n;
    }
    if (matched == 0) return 0;
    p += matched;
    // Keeps the offset inside the text even if the matched length reaches past it.
    if (p > length) p = length;
    while (p < length && FrxPremiseIsSpace(block.text[p])) ++p;
    if (end != nullptr) *end = p;
    return 1;
}

// Searches backwards from offset p of block i for a number that, with an optional suffix, ends
// exactly there. Only the return value tells success: after a failure in the last step *out still
// holds the places found, with suffixFound at 0.
uint32_t FRXFindPremiseNumber(const FRXClassifyContext &ctx, uint32_t i, uint32_t p, FRXPremiseNumber *out) {
    FRXPremiseNumber r{};
    if (out != nullptr) *out = r;
    if (i >= ctx.Count()) return 0;
    const uint32_t line = ctx.Block(i).inputLine;
    // 1. The last digit before p, in block i or in earlier blocks of the line
    // (or the line before), no further back than their replacement offsets.
    uint32_t b = i;
    uint32_t pos = p < FrxPremiseLength(ctx.Block(i)) ? p : FrxPremiseLength(ctx.Block(i));
    uint32_t floor = 0;
    bool found = false;
    // Each turn scans one block from pos down to floor, then steps back to the end of the block
    // before.
    for (;;) {
        const TextBlock &blk = ctx.Block(b);
        while (pos > floor && !FrxPremiseIsDigit(blk.text[pos - 1])) --pos;
        if (pos > floor) {
            found = true;
            break;
        }
        if (b == 0) break;
        const TextBlock &prev = ctx.Block(b - 1);
        // The line compared is that of the starting block and stays fixed, so the search reaches
        // one line up at most.
        if (prev.inputLine != line && prev.inputLine + 1 != line) break;
        --b;
        pos = FrxPremiseLength(prev);
        // Limited to the text length, so that pos can never start below floor. The starting block
        // has floor 0.
        floor = prev.replacementOffset < pos ? prev.replacementOffset : pos;
    }
    if (!found) return 0;
    const TextBlock &numberBlock = ctx.Block(b);
    // pos is now just past the last digit and then moves to the first one. In "rue 12 " searched
    // from its end, digitsEnd is 6 and pos becomes 4.
    uint32_t digitsEnd = pos;
    while (pos > floor && FrxPremiseIsDigit(numberBlock.text[pos - 1])) --pos;
    // The digits must open the text or follow white space, so "A12" is refused.
    if (pos > 0 && !FrxPremiseIsSpace(numberBlock.text[pos - 1])) return 0;
    if (numberBlock.classOnly != 0) return 0;
    // 2. No number above 9999 opens the text searched.
    const char *searched = b == i ? numberBlock.text : numberBlock.text + floor;
    // The test is on the number that opens the searched text, not on the one found: in "75001 12"
    // the 12 is refused because of the 75001 before it.
    if (!FrxPremiseValueFits(searched)) return 0;
    if (FRXBlockMayBe(ctx, b, kElementP11, 1) == 0) return 0;
    r.numberBlock = b;
    r.numberOffset = pos;
    // 3. Past the digits and white space, on into following empty blocks.
    const bool glued = numberBlock.text[digitsEnd] != '\0' && !FrxPremiseIsSpace(numberBlock.text[digitsEnd]);
    uint32_t ab = b, ao = digitsEnd;
    while (ao < FrxPremiseLength(ctx.Block(ab)) && FrxPremiseIsSpace(ctx.Block(ab).text[ao])) ++ao;
    // A number that ends its block continues at the next block with text. With "12" in block 0 and
    // a street in block 1 whose replacement offset is 0, the after place is block 1, offset 0.
    while (ao >= FrxPremiseLength(ctx.Block(ab)) && ab + 1 < ctx.Count()) {
        ++ab;
        const TextBlock &next = ctx.Block(ab);
        ao = next.replacementOffset < FrxPremiseLength(next) ? next.replacementOffset : FrxPremiseLength(next);
        while (ao < FrxPremiseLength(next) && FrxPremiseIsSpace(next.text[ao])) ++ao;
    }
    r.afterBlock = ab;
    r.afterOffset = ao;
    // 4. A suffix after the number.
    uint32_t eb = ab, eo = ao;
    // No suffix is looked for once the starting place is reached; otherwise a street that begins
    // with a lone letter would lose it as a suffix.
    if (!(ab == i && ao == p) && FRXBlockMayBe(ctx, ab, kElementP12, 0) != 0) {
        uint32_t end = 0;
        if (FRXRecognisePremiseSuffix(ctx.instance, ctx.Block(ab), ao, &end) != 0) {
            r.suffixFound = 1;
            eo = end;
            // A suffix that fills its block ends at offset 0 of the next one, so that it can equal
            // a starting place given as (i, 0).
            if (end >= FrxPremiseLength(ctx.Block(ab)) && ab + 1 < ctx.Count()) {
                eb = ab + 1;
                eo = 0;
            }
            r.suffixBlock = eb;
            r.suffixOffset = eo;
        }
    }
    // 5. The number (and suffix) must end exactly at the starting place.
    const bool endsThere = eb == i && eo == p;
    // Digits with other text directly after them count only if that text is a suffix: "12B" passes
    // through its lone letter.
    if ((glued && r.suffixFound == 0) || !endsThere) {
        r.suffixFound = 0;
        if (out != nullptr) *out = r;
        return 0;
    }
    if (out != nullptr) *out = r;
    return 1;
}

// Turns the head of block j into a P11 block, followed by a P12 block if there is a suffix, with
// the rest after them. Finding no number is not an error: the status stays KT_OK and *succeeded
// stays 0, with the block unchanged.
StatusCode FRXClassifyLeadingNumber(FRXClassifyContext &ctx, uint32_t j, uint32_t *succeeded) {
    *succeeded = 0;
    if (j >= ctx.Count()) return KT_OK;
    const TextBlock &b = ctx.Block(j);
    const uint32_t length = FrxPremiseLength(b);
    uint32_t c = 0;
    while (c < length && FrxPremiseIsSpace(b.text[c])) ++c;
    const uint32_t digits = c;
    while (c < length && FrxPremiseIsDigit(b.text[c])) ++c;
    if (c == digits) return KT_OK;
    uint32_t end = 0;
    if (FRXRecognisePremiseSuffix(ctx.instance, b, c, &end) != 0) {
        // Cuts go from back to front, so offset c stays valid after the first. "12 B RUE" is cut
        // at 5 and then at 2, giving "12", " B " and "RUE".
        if (end < length) {
            const StatusCode status = FRXSplitBlock(ctx, j, end);
            if (status != KT_OK) return status;
        }
        FRXSetBlockElement(ctx.Block(j), kElementP12);
    } else {
        const char next = b.text[c];
        // Without a suffix the number must be followed by the end, a space or punctuation, so
        // "12eme" is left alone if it has no suffix.
        const bool separated = next == '\0' || FrxPremiseIsSpace(next) || (FrxPremiseAttr(next) & KT_ATTR_PUNCT) != 0;
        if (!FrxPremiseValueFits(b.text) || !separated) return KT_OK;
    }
    if (c < FrxPremiseLength(ctx.Block(j))) {
        const StatusCode status = FRXSplitBlock(ctx, j, c);
        if (status != KT_OK) return status;
    }
    // Set last, because it replaces the P12 that block j was given before the number was cut from
    // it.
    FRXSetBlockElement(ctx.Block(j), kElementP11);
    *succeeded = 1;
    return KT_OK;
}

// An unmapped street takes in the blocks after it on the same line for as long as they may be S11
// or L42. Each join brings a new neighbour to i + 1, so the inner loop tests again without moving
// i.
StatusCode FRXJoinStreetContinuations(FRXClassifyContext &ctx) {
    for (uint32_t i = 0; i + 1 < ctx.Count(); ++i) {
        if (ctx.Block(i).mapped != 0 || FRXAllStreetLike(ctx.Block(i)) == 0) continue;
        while (i + 1 < ctx.Count()) {
            const TextBlock &next = ctx.Block(i + 1);
            // A block that is itself a street ends the run, which keeps neighbouring streets
            // apart.
            if (next.mapped != 0 || next.inputLine != ctx.Block(i).inputLine || FRXAllStreetLike(next) != 0) break;
            if (FRXBlockMayBe(ctx, i + 1, kElementS11, 0) == 0 && FRXBlockMayBe(ctx, i + 1, kElementL42, 0) == 0) break;
            // Done before the join, while the zeros still lead a text of their own.
            FRXStripLeadingZeros(ctx.Block(i + 1));
            FRXJoinWithNextBlock(ctx, i);
        }
    }
    return KT_OK;
}

// Cuts out and classifies the number that ends where a street begins. With blocks "12 B" and a
// street, the number is at (0, 0), the suffix starts at (0, 3) and ends at (1, 0). The cut at 3
// makes "12 " P11 and "B" P12, and the street moves to index 2.
StatusCode FRXClassifyPremiseBeforeStreet(FRXClassifyContext &ctx) {
    for (uint32_t i = 0; i < ctx.Count();) {
        if (FRXAllStreetLike(ctx.Block(i)) == 0) {
            ++i;
            continue;
        }
        FRXPremiseNumber n{};
        const bool skip = i >= 2 && ctx.Block(i - 2).l26Token != 0;
        // As the search starts at offset 0, a number without a suffix has its after place at the
        // start of the street block, and nothing needs cutting there.
        if (!skip && FRXFindPremiseNumber(ctx, i, 0, &n) != 0) {
            // A split shifts the blocks behind it, so the stored places and the street index i are
            // corrected after each one. numberBlock is not corrected here; the caller sets it.
            const auto split = [&ctx, &n, &i](uint32_t block, uint32_t offset) -> StatusCode {
                const StatusCode status = FRXSplitBlock(ctx, block, offset);
                if (status != KT_OK) return status;
                FRXAdjustAfterSplit(block, offset, &n.afterBlock, &n.afterOffset);
                FRXAdjustAfterSplit(block, offset, &n.suffixBlock, &n.suffixOffset);
                uint32_t ignored = 0;
                FRXAdjustAfterSplit(block, offset, &i, &ignored);
                return KT_OK;
            };
            StatusCode status = KT_OK;
            // Text in front of the number stays behind in the old block, and the number then opens
            // the next one.
            if (n.numberOffset != 0) {
                const uint32_t block = n.numberBlock;
                status = split(block, n.numberOffset);
                n.numberBlock = block + 1;
                n.numberOffset = 0;
            }
            // The number and its suffix part at the after place; a head of
            // blanks alone (the suffix opening a later block) is not split
            // off, as it would only make an empty suffix block.
            if (status == KT_OK && n.afterOffset > 0 && n.afterOffset < FrxPremiseLength(ctx.Block(n.afterBlock)) &&
                !FrxPremiseBlankHead(ctx.Block(n.afterBlock), n.afterOffset))
                status = split(n.afterBlock, n.afterOffset);
            if (status == KT_OK && n.suffixFound != 0 && n.suffixOffset > 0 &&
                n.suffixOffset < FrxPremiseLength(ctx.Block(n.suffixBlock)))
                status = split(n.suffixBlock, n.suffixOffset);
            if (status != KT_OK) return status;
            if (ctx.Block(n.numberBlock).mapped == 0) FRXSetBlockElement(ctx.Block(n.numberBlock), kElementP11);
            // The after place is where the suffix begins, so this block gets P12; suffixBlock
            // marks where the suffix ends.
            if (n.suffixFound != 0 && ctx.Block(n.afterBlock).mapped == 0)
                FRXSetBlockElement(ctx.Block(n.afterBlock), kElementP12);
        }
        // On past this street and the street blocks that continue it.
        ++i;
        // Rising instances belong to one street: 0 followed by 1 is skipped, while another 0
        // starts a new street that gets its own search.
        while (i < ctx.Count() && FRXAllStreetLike(ctx.Block(i)) != 0 &&
               ctx.Block(i).candidates[0].instance > ctx.Block(i - 1).candidates[0].instance)
            ++i;
    }
    return KT_OK;
}

// Finds the first block whose leading candidate has object code 3 and tries to split a leading
// number off a block before it. Nothing is done if an earlier block already leads with object code
// 0.
StatusCode FRXFindPremiseBeforeFirstStreet(FRXClassifyContext &ctx) {
    uint32_t i = 0;
    const auto firstObject = [&ctx](uint32_t k, uint32_t object) {
        const TextBlock &b = ctx.Block(k);
        return b.classified != 0 && b.candidatesValid != 0 && b.candidateCount > 0 &&
               b.candidates[0].objectCode == object;
    };
    while (i < ctx.Count() && !firstObject(i, 3)) ++i;
    if (i >= ctx.Count()) return KT_OK;
    for (uint32_t k = 0; k < i; ++k)
        if (firstObject(k, 0)) return KT_OK;
    const uint32_t token = ctx.Block(i).tokenIndex;
    const uint32_t line = ctx.Block(i).inputLine;
    // Tries blocks in text order: those of the same token, and those of the same line that have
    // neither class nor keyword. The first success ends the pass.
    for (uint32_t j = 0; j < i; ++j) {
        const TextBlock &b = ctx.Block(j);
        if (b.tokenIndex != token && !(b.inputLine == line && b.classified == 0 && b.keywordFound == 0)) continue;
        uint32_t ok = 0;
        const uint32_t before = ctx.Count();
        const StatusCode status = FRXClassifyLeadingNumber(ctx, j, &ok);
        if (status != KT_OK) return status;
        if (ok != 0) return KT_OK;
        // A call that returns KT_OK with ok at 0 has split nothing, so this normally adds 0; it
        // keeps i on its block should the count change.
        i += ctx.Count() - before;
    }
    // The fallback applies only if the token has text of its own before block i. With tokens 1, 2,
    // 2 and i = 2, first is 1 and the block tried is 0.
    if (i == 0 || ctx.Block(i - 1).tokenIndex != token) return KT_OK;
    uint32_t first = i - 1;
    while (first > 0 && ctx.Block(first - 1).tokenIndex == token) --first;
    if (first == 0) return KT_OK;
    const uint32_t j = first - 1;
    const TextBlock &b = ctx.Block(j);
    const TextBlock &next = ctx.Block(j + 1);
    // The block before the token must be on the same line as the token's first block or on the
    // line above, and still free of class and keyword.
    if ((b.inputLine == next.inputLine || b.inputLine + 1 == next.inputLine) && b.tokenIndex != token &&
        b.classified == 0 && b.keywordFound == 0) {
        uint32_t ok = 0;
        return FRXClassifyLeadingNumber(ctx, j, &ok);
    }
    return KT_OK;
}

}  // namespace kt::engine
