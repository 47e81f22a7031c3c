// Passes 1 to 7 of the French classifier: building one block per token,
// choosing and carving the mapped spans, the suffix after a mapped premise
// number, tidying the mapped borders, the token kinds and candidates, and
// dropping the blocks of L26 tokens.
#include <cstring>

#include "kt_general.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "kt_vrh_text.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_trace.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

namespace {

bool FrxBuildIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
bool FrxBuildIsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }
bool FrxBuildIsAlnum(char c) {
    // The character goes through gachAsciiCodePage before its attribute is looked up, while the
    // space and digit tests index the attribute table directly. The cast to unsigned char keeps
    // characters above 127 from becoming negative indexes.
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}

const EngineTokenArray &FrxBuildTokens(const FRXClassifyContext &ctx) { return ctx.instance->input.address; }

// The scan stops at kEngineTextSize - 1, so even a text without a terminator gives a bounded
// length.
uint32_t FrxBuildTokenLength(const EngineToken &token) {
    return static_cast<uint32_t>(strnlen(token.text, kEngineTextSize - 1));
}

// The tag is not tested, so an entry 6/1/5 counts here as well as other tags of level 1.
bool FrxBuildIsCommune(const MapEntry &e) { return e.objectCode == 6 && e.level == 1; }
bool FrxBuildIsL42(const MapEntry &e) { return e.objectCode == 6 && e.level == 3 && e.tag == 1; }

// A map entry the classifier can use: its token exists and its span is a
// span of that token's text.
bool FrxBuildEntryUsable(const FRXClassifyContext &ctx, const MapEntry &e) {
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    if (e.token >= tokens.count || tokens.records == nullptr) return false;
    // The order of the tests matters: first is known to be at least 0 and last at least first
    // before last is cast to unsigned. The last position is inclusive, so in a five-letter token
    // it can be 4 at most.
    return e.first >= 0 && e.last >= e.first && static_cast<uint32_t>(e.last) < FrxBuildTokenLength(tokens.records[e.token]);
}

// The carving of one span [s, e] of token t (FRXCarveSpan): *block gets the
// block that now holds the span; *carved 0 when the span makes no block.
StatusCode FrxBuildCarveSpan(FRXClassifyContext &ctx, uint32_t t, uint32_t s, uint32_t e, uint32_t *block,
                             uint32_t *carved) {
    *carved = 1;
    // Finds the first unmapped block of token t that overlaps the span. The search ends early at
    // the first block lying wholly behind the span, and k then marks the place where a block for
    // the span would have to go.
    uint32_t k = 0;
    bool placeholder = false;
    for (; k < ctx.Count(); ++k) {
        const TextBlock &b = ctx.Block(k);
        if (b.tokenIndex > t || (b.tokenIndex == t && b.firstChar > e)) break;
        // With 1 added on both sides, a lastChar of one below 0 compares as 0 and so lies before
        // any span.
        if (b.mapped == 0 && b.tokenIndex == t && b.lastChar + 1 >= s + 1 && b.firstChar <= e) break;
    }
    if (k == ctx.Count() || ctx.Block(k).tokenIndex != t || ctx.Block(k).mapped != 0 || ctx.Block(k).firstChar > e) {
        // No unmapped block overlaps: an empty placeholder after the block
        // before that place. Without a block before, nothing is carved.
        if (k == 0) {
            *carved = 0;
            return KT_OK;
        }
        const StatusCode status = FRXSplitBlock(ctx, k - 1, static_cast<uint32_t>(strnlen(ctx.Block(k - 1).text, kTextBlockTextSize)));
        if (status != KT_OK) return status;
        placeholder = true;
    }
    // The working text and the token position of its first character.
    char work[kTextBlockTextSize] = {};
    uint32_t base = ctx.Block(k).firstChar;
    // The span can begin inside the block before k, for instance in text that an earlier map entry
    // already took. The working text is then put together from both blocks.
    const bool joined = k > 0 && ctx.Block(k - 1).tokenIndex == t && ctx.Block(k - 1).lastChar + 1 >= s + 1 &&
                        ctx.Block(k - 1).firstChar <= s;
    if (joined) {
        const TextBlock &prev = ctx.Block(k - 1);
        const uint32_t prevLength = static_cast<uint32_t>(strnlen(prev.text, kTextBlockTextSize - 1));
        uint32_t from = s - prev.firstChar;
        // Takes the characters of the previous block from s up to where block k starts. With that
        // block starting at 0, s = 4 and block k starting at 6, positions 4 and 5 are copied,
        // block k's text follows and base becomes 4. The two clamps keep to - from from going
        // below zero. The previous block keeps its own copy of these characters.
        uint32_t to = ctx.Block(k).firstChar > prev.firstChar ? ctx.Block(k).firstChar - prev.firstChar : 0;
        if (to > prevLength) to = prevLength;
        if (from > to) from = to;
        std::memcpy(work, prev.text + from, to - from);
        KTStrCatMax(work, ctx.Block(k).text, sizeof work);
        base = s;
    } else {
        KTStrCpyMax(work, ctx.Block(k).text, sizeof work);
    }
    const uint32_t workLength = static_cast<uint32_t>(strnlen(work, sizeof work - 1));
    // A span that begins inside a word: one letter of a word is no span; a
    // span starting on a word's last letter, or ending on a word's first
    // letter, is the neighbouring mapping's slip by one word gap.
    if (s >= base && s - base < workLength && LengthOfThisWord(work, work + (s - base)) >= 2) {
        // Counts the letters and digits of the span only as far as needed: a digit or a second
        // character settles the question.
        uint32_t counted = 0;
        bool digit = false;
        for (uint32_t p = s; p <= e && p - base < workLength; ++p) {
            const char c = work[p - base];
            if (!FrxBuildIsAlnum(c)) continue;
            ++counted;
            if (FrxBuildIsDigit(c)) {
                digit = true;
                break;
            }
            if (counted == 2) break;
        }
        if (counted == 1) {
            // A lone digit is still a valid span, but a lone letter out of a longer word is
            // refused.
            if (!digit) *carved = 0;
        } else {
            const uint32_t after = s - base + 1;
            if (after >= workLength || FrxBuildIsSpace(work[after])) {
                // Skips the letter and the space behind it. For "DE LYON" with the span 1 to 6,
                // position 2 is a space, so s moves from 1 to 3, the L.
                s += 2;
            } else if (e > base && e - base - 1 < workLength && FrxBuildIsSpace(work[e - base - 1])) {
                // The same slip at the other end: for "LYON SUD" with the span 0 to 5, position 4
                // is a space, so e moves from 5 back to 3, the N. This is tried only when the
                // start did not need moving.
                e -= 2;
            }
        }
    }
    if (*carved == 0) {
        // A refused span must leave no empty block behind, so the placeholder made above goes
        // again.
        if (placeholder) FRXDeleteBlock(ctx, k);
        return KT_OK;
    }
    if (!joined) {
        TextBlock &b = ctx.Block(k);
        // Text of the block in front of the span is cut off into a block of its own, and k moves
        // on to the part that starts with the span. The part in front stays unmapped for the later
        // passes.
        if (b.firstChar + b.replacementOffset < s) {
            const StatusCode status = FRXSplitBlock(ctx, k, s - b.firstChar);
            if (status != KT_OK) return status;
            ++k;
        }
    } else {
        TextBlock &b = ctx.Block(k);
        b.firstChar = s;
        KTStrCpyMax(b.text, work, kTextBlockTextSize);
        FRXSetLastChar(b);
    }
    TextBlock &b = ctx.Block(k);
    // Text behind the span is cut off too, and block k keeps the front part. For "12 RUE DE LYON"
    // with the span 3 to 8, the first cut at 3 leaves "12 " and "RUE DE LYON", and the second at 8
    // + 1 - 3 = 6 leaves "RUE DE" and " LYON".
    if (e + 1 < b.lastChar + 1) {
        const uint32_t offset = e + 1 > b.firstChar ? e + 1 - b.firstChar : 0;
        const StatusCode status = FRXSplitBlock(ctx, k, offset);
        if (status != KT_OK) return status;
    }
    *block = k;
    return KT_OK;
}

// Removes the word glued to the mapped text that follows block i.
void FrxBuildDropTrailingPartWord(FRXClassifyContext &ctx, uint32_t i) {
    TextBlock &b = ctx.Block(i);
    uint32_t length = static_cast<uint32_t>(strnlen(b.text, kTextBlockTextSize - 1));
    // Without a space at the start of the next block, the last word here runs on into the mapped
    // text, so the text is cut back to its last space. "12 ST" before a mapped "REET" becomes
    // "12". A block that already ends in a space loses just its trailing spaces.
    if (i + 1 >= ctx.Count() || !FrxBuildIsSpace(ctx.Block(i + 1).text[0])) {
        while (length > 0 && !FrxBuildIsSpace(b.text[length - 1])) --length;
    }
    while (length > 0 && FrxBuildIsSpace(b.text[length - 1])) --length;
    b.text[length] = '\0';
    // A block without any whole word left is deleted, which moves the following blocks down by
    // one; callers must not keep indexes or references across this call.
    if (length == 0)
        FRXDeleteBlock(ctx, i);
    else
        FRXSetLastChar(b);
}

// Removes the word glued to the mapped text that precedes block i.
void FrxBuildDropLeadingPartWord(FRXClassifyContext &ctx, uint32_t i) {
    TextBlock &b = ctx.Block(i);
    uint32_t skip = 0;
    bool prevEndsInSpace = false;
    // Whether the first word is glued on is read from the last character of the previous block; an
    // empty previous text counts as glued.
    if (i > 0) {
        const TextBlock &prev = ctx.Block(i - 1);
        const size_t prevLength = strnlen(prev.text, kTextBlockTextSize - 1);
        prevEndsInSpace = prevLength > 0 && FrxBuildIsSpace(prev.text[prevLength - 1]);
    }
    if (i == 0 || !prevEndsInSpace)
        while (b.text[skip] != '\0' && !FrxBuildIsSpace(b.text[skip])) ++skip;
    while (b.text[skip] != '\0' && FrxBuildIsSpace(b.text[skip])) ++skip;
    if (b.text[skip] == '\0') {
        FRXDeleteBlock(ctx, i);
        return;
    }
    // The ranges overlap, hence memmove, and the + 1 carries the terminator along. firstChar moves
    // by the same amount so that it still names the token position of the first character: "ARD
    // LYON" loses 4 characters and starts 4 further on. lastChar stays right because the end has
    // not moved.
    std::memmove(b.text, b.text + skip, strnlen(b.text + skip, kTextBlockTextSize - 1 - skip) + 1);
    b.firstChar += skip;
}

// The instance is left out on purpose of this comparison; the caller that needs it compares it
// separately.
bool FrxBuildSameElement(const BlockElement &a, const BlockElement &b) {
    return a.objectCode == b.objectCode && a.level == b.level && a.tag == b.tag;
}

// The token's item list of the batch (or else user) determination.
void FrxBuildTokenItems(const EngineToken &token, bool batch, const OLT **items, uint32_t *count) {
    *items = batch ? token.batchItems : token.userItems;
    // The stored count can exceed the list, so it is cut to kEngineTokenItems before anyone loops
    // over the items.
    const uint32_t n = batch ? token.batchCount : token.userCount;
    *count = n < kEngineTokenItems ? n : kEngineTokenItems;
}

// Marks blocks by what their token was determined to be, mapped and unmapped blocks alike. The
// user determination is consulted only when the token has no batch bits. FRXPruneL26Tokens later
// relies on both marks.
void FrxBuildMarkTokenKinds(FRXClassifyContext &ctx) {
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    for (uint32_t i = 0; i < ctx.Count(); ++i) {
        TextBlock &b = ctx.Block(i);
        if (b.tokenIndex >= tokens.count) continue;
        const EngineToken &token = tokens.records[b.tokenIndex];
        const OLT *items = nullptr;
        uint32_t n = 0;
        if (token.batchBits != 0)
            FrxBuildTokenItems(token, true, &items, &n);
        else if (token.userBits != 0)
            FrxBuildTokenItems(token, false, &items, &n);
        const auto isS11 = [](const OLT &o) { return o.wObjectCode == 3 && o.wLevel == 0 && o.wTag == 0; };
        const auto isL42 = [](const OLT &o) { return o.wObjectCode == 6 && o.wLevel == 3 && o.wTag == 1; };
        const auto isL26 = [](const OLT &o) { return o.wObjectCode == 6 && o.wLevel == 1 && o.wTag == 5; };
        // Exactly two items, S11 and L42 in either order, make the token a street-or-L42 one; a
        // third item rules that out. Testing n first also keeps items[1] from being read when the
        // list is shorter.
        if (n == 2 && ((isS11(items[0]) && isL42(items[1])) || (isL42(items[0]) && isS11(items[1])))) {
            b.streetOrL42Token = 1;
            continue;
        }
        for (uint32_t k = 0; k < n; ++k)
            if (isL26(items[k])) b.l26Token = 1;
    }
}

}  // namespace

// Starts the block list afresh from the input tokens. Empty tokens get no block, so a block's
// index can differ from its token's index, and tokenIndex is the link between the two.
StatusCode FRXBuildTextBlocks(FRXClassifyContext &ctx) {
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    const uint32_t tokenCount = tokens.records != nullptr ? tokens.count : 0;
    // The sum is made in 64 bits so that it cannot wrap. The extra kTextBlockGrowStep leaves room
    // for blocks that later passes split off.
    const uint64_t needed = static_cast<uint64_t>(tokenCount) + kTextBlockGrowStep;
    if (*ctx.capacity < needed) {
        void *grown = _ReAllocFixed(*ctx.blocks, KT_ALLOC_ZERO, needed * sizeof(TextBlock));
        // The caller's pointer and capacity are replaced only after success, so a failure leaves
        // both as they were.
        if (grown == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating space for classified text blocks", 1);
        *ctx.blocks = static_cast<TextBlock *>(grown);
        *ctx.capacity = static_cast<uint32_t>(needed);
    }
    uint32_t made = 0;
    for (uint32_t j = 0; j < tokenCount; ++j) {
        const EngineToken &token = tokens.records[j];
        if (token.text[0] == '\0') continue;
        TextBlock &b = ctx.Block(made++);
        // The array belongs to the caller and may hold blocks of an earlier call, so each one is
        // cleared before it is filled.
        std::memset(static_cast<void *>(&b), 0, sizeof b);
        KTStrCpyMax(b.text, token.text, kTextBlockTextSize);
        b.tokenIndex = j;
        b.inputLine = token.inputLine;
        FRXSetLastChar(b);
        const bool prevOther = j == 0 || tokens.records[j - 1].inputLine != token.inputLine;
        const bool nextOther = j + 1 >= tokenCount || tokens.records[j + 1].inputLine != token.inputLine;
        b.aloneOnLine = prevOther && nextOther ? 1u : 0u;
    }
    *ctx.count = made;
    return KT_OK;
}

// Surveys the map once, before anything is carved, because the choice of the commune needs the
// position of the street. Results go to ctx.survey, which FRXCarveMappedSpans reads.
StatusCode FRXFindTownAndStreetMappings(FRXClassifyContext &ctx) {
    FRXMappingSurvey &m = ctx.survey;
    m = FRXMappingSurvey{};
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    for (uint32_t i = 0; i < ctx.mapCount; ++i) {
        const MapEntry &e = ctx.map[i];
        if (!FrxBuildEntryUsable(ctx, e)) continue;
        const uint32_t first = static_cast<uint32_t>(e.first);
        // Among several commune entries the one furthest back in the address wins: the higher
        // token, then the higher start within it. The map's own order plays no part.
        if (FrxBuildIsCommune(e) &&
            (m.communeFound == 0 || e.token > m.communeToken || (e.token == m.communeToken && first > m.communeFirst))) {
            m.communeFound = 1;
            m.communeToken = e.token;
            m.communeFirst = first;
            m.communeWholeToken =
                first == 0 && static_cast<uint32_t>(e.last) + 1 == FrxBuildTokenLength(tokens.records[e.token]) ? 1 : 0;
        }
        // The opposite choice to the commune: the earliest street or L42 entry by position is
        // kept.
        if (e.objectCode == 3 || FrxBuildIsL42(e)) {
            if (m.streetLikeFound == 0 || e.token < m.streetLikeToken ||
                (e.token == m.streetLikeToken && first < m.streetLikeFirst)) {
                m.streetLikeFound = 1;
                m.streetLikeToken = e.token;
                m.streetLikeFirst = first;
            }
        }
        // Unlike streetLikeToken, this takes the first street entry in map order, wherever it
        // stands in the address.
        if (e.objectCode == 3 && m.streetMapped == 0) {
            m.streetMapped = 1;
            m.streetToken = e.token;
        }
        if (FrxBuildIsL42(e) && m.l42Mapped == 0) {
            m.l42Mapped = 1;
            m.l42Token = e.token;
        }
        if (e.objectCode == 5) m.poBoxMapped = 1;
    }
    // A partial commune mapping in the first token, or one before (or with)
    // the street, is a word of the street part rather than the commune.
    if (m.communeFound != 0 && m.communeWholeToken == 0) {
        const bool beforeStreet =
            m.streetLikeFound != 0 && (m.communeToken < m.streetLikeToken ||
                                       (m.communeToken == m.streetLikeToken && m.communeFirst == m.streetLikeFirst));
        // Clearing communeFound makes the carving pass skip every commune entry, so this text
        // stays unmapped. A commune that fills its whole token never gets here, even in token 0.
        if (m.communeToken == 0 || beforeStreet) m.communeFound = 0;
    }
    return KT_OK;
}

// Entries are carved in map order, and each takes its text from blocks not yet mapped, so an
// earlier entry has first claim on text that two entries share.
StatusCode FRXCarveMappedSpans(FRXClassifyContext &ctx) {
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    for (uint32_t i = 0; i < ctx.mapCount; ++i) {
        const MapEntry &e = ctx.map[i];
        if (!FrxBuildEntryUsable(ctx, e)) continue;
        const uint32_t first = static_cast<uint32_t>(e.first), last = static_cast<uint32_t>(e.last);
        if (FrxBuildIsCommune(e)) {
            // Of the commune entries only the one chosen by the survey is carved.
            if (ctx.survey.communeFound == 0 || ctx.survey.communeToken != e.token || ctx.survey.communeFirst != first)
                continue;
        } else if (e.objectCode == 6 && e.level == 0 && e.tag == 0 && e.matchMode == 0) {
            // An entry 6/0/0 with match mode 0 is believed only when it fills a token other than
            // the first.
            const bool whole = first == 0 && last + 1 == FrxBuildTokenLength(tokens.records[e.token]);
            if (!whole || e.token == 0) continue;
        }
        uint32_t block = 0, carved = 0;
        const StatusCode status = FrxBuildCarveSpan(ctx, e.token, first, last, &block, &carved);
        if (status != KT_OK) return status;
        if (carved == 0) continue;
        // The cuts are finished by now, so the mark goes on the block that holds the span.
        ctx.Block(block).mapped = 1;
        FRXSetBlockElement(ctx.Block(block), BlockElement{e.objectCode, e.level, e.tag, e.instance});
    }
    return KT_OK;
}

// Must run before FRXTidyMappedBorders: the "B" of "12B" is glued to the mapped "12" and would be
// removed there as part of a word, were it not already marked as P12.
StatusCode FRXClassifySuffixAfterNumber(FRXClassifyContext &ctx) {
    // Goes from the back so that a block split off behind i does not shift the pairs still to be
    // looked at. It stops at i = 1, since each block needs one before it, and does nothing for a
    // list of none or one.
    for (uint32_t i = ctx.Count(); i-- > 1;) {
        const TextBlock &prev = ctx.Block(i - 1);
        const BlockElement &pe = prev.candidates[0];
        if (prev.mapped == 0 || pe.objectCode != 0 || pe.level != 0 || pe.tag != 0 || ctx.Block(i).mapped != 0)
            continue;
        uint32_t end = 0;
        if (FRXRecognisePremiseSuffix(ctx.instance, ctx.Block(i), 0, &end) == 0 || end == 0) continue;
        // end is the length of the recognised suffix. If it is 3 for "BIS RUE", the block keeps
        // "BIS" and " RUE" becomes the next block.
        if (end < strnlen(ctx.Block(i).text, kTextBlockTextSize - 1)) {
            const StatusCode status = FRXSplitBlock(ctx, i, end);
            if (status != KT_OK) return status;
        }
        FRXSetBlockElement(ctx.Block(i), kElementP12);
    }
    return KT_OK;
}

StatusCode FRXTidyMappedBorders(FRXClassifyContext &ctx) {
    // The count is read anew each round because both helpers may delete a block.
    for (uint32_t i = 0; i + 1 < ctx.Count(); ++i) {
        const TextBlock &a = ctx.Block(i);
        const TextBlock &b = ctx.Block(i + 1);
        if (a.tokenIndex != b.tokenIndex || (a.mapped != 0) == (b.mapped != 0)) continue;
        // Only a border inside one token with exactly one mapped side is tidied. The unmapped side
        // gives way, whichever side it is on, except for a premise number directly followed by its
        // suffix.
        if (a.mapped == 0) {
            FrxBuildDropTrailingPartWord(ctx, i);
        } else if (!(FRXBlockMayBeElement(a, kElementP11) != 0 && FRXBlockMayBeElement(b, kElementP12) != 0)) {
            FrxBuildDropLeadingPartWord(ctx, i + 1);
        }
    }
    // Unmapped text caught between two mapped parts of the same element with consecutive
    // instances, say 1 and 2, is filler within that element and is dropped.
    for (uint32_t j = 1; j + 1 < ctx.Count();) {
        const TextBlock &prev = ctx.Block(j - 1);
        const TextBlock &next = ctx.Block(j + 1);
        if (prev.mapped != 0 && next.mapped != 0 && ctx.Block(j).mapped == 0 &&
            FrxBuildSameElement(prev.candidates[0], next.candidates[0]) &&
            next.candidates[0].instance == prev.candidates[0].instance + 1) {
            FRXDeleteBlock(ctx, j);
            // j stays, because the next block has moved into this place.
            continue;
        }
        ++j;
    }
    // The kinds are marked after the last deletions of this pass, and the batch candidates are
    // seeded here; the driver seeds the user candidates afterwards.
    FrxBuildMarkTokenKinds(ctx);
    return FRXSeedCandidates(ctx, 1);
}

// Gives unmapped, unclassified blocks the items of their token as candidates. The batch round
// comes first; a block it classified is skipped in the user round, while an undecided one has its
// list replaced if the token has user bits.
StatusCode FRXSeedCandidates(FRXClassifyContext &ctx, uint32_t batch) {
    const EngineTokenArray &tokens = FrxBuildTokens(ctx);
    for (uint32_t i = 0; i < ctx.Count(); ++i) {
        TextBlock &b = ctx.Block(i);
        if (b.mapped != 0 || b.classified != 0 || b.tokenIndex >= tokens.count) continue;
        const EngineToken &token = tokens.records[b.tokenIndex];
        if ((batch != 0 ? token.batchBits : token.userBits) == 0) continue;
        const OLT *items = nullptr;
        uint32_t n = 0;
        FrxBuildTokenItems(token, batch != 0, &items, &n);
        if (n > kTextBlockCandidates) {
            EngineTrace(ctx.instance, 2, "WARNING: Too many OLTIs in block while classifying unmapped text\n\n");
            n = kTextBlockCandidates;
        }
        // A token's items carry no instance, so the candidates are marked as having none.
        for (uint32_t k = 0; k < n; ++k)
            b.candidates[k] = BlockElement{items[k].wObjectCode, items[k].wLevel, items[k].wTag, kBlockNoInstance};
        b.candidatesValid = 1;
        b.candidateCount = n;
        // A single item settles the block; with none or several it stays open for later passes.
        b.classified = n == 1 ? 1u : 0u;
        // An undecided batch result leaves hasElement at 0, while a user result sets it whatever
        // the count: three batch items give 0, three user items give 1.
        b.hasElement = batch != 0 && n != 1 ? 0u : 1u;
    }
    return KT_OK;
}

StatusCode FRXPruneL26Tokens(FRXClassifyContext &ctx) {
    for (uint32_t i = 0; i < ctx.Count();) {
        const TextBlock &b = ctx.Block(i);
        if (b.l26Token == 0) {
            ++i;
            continue;
        }
        // Unmapped L26 text goes altogether, and i stays to look at the block that moved up.
        if (b.mapped == 0) {
            FRXDeleteBlock(ctx, i);
            continue;
        }
        // A mapped L26 block stays, but it removes the street-or-L42 blocks two tokens further on:
        // one in token 1 clears those of token 3. Whether those are mapped is not asked.
        const uint32_t target = b.tokenIndex + 2;
        for (uint32_t j = i + 1; j < ctx.Count();) {
            if (ctx.Block(j).tokenIndex == target && ctx.Block(j).streetOrL42Token != 0)
                FRXDeleteBlock(ctx, j);
            else
                ++j;
        }
        ++i;
    }
    return KT_OK;
}

}  // namespace kt::engine
