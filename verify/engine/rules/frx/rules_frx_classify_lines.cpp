// Classifier passes that decide the text around a street: the AFNOR line
// class of text before the street of its token (and the removal of what
// follows it), the blocks of tokens that may be street or lieu-dit, and
// bare lieu-dit descriptors; with the keyword-block cleaning they share.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// 1 when the block is (classified with candidates) or mapped, with a
// first element S or L42: the street of its token.
bool FrxLinesIsTokenStreet(const TextBlock &block) {
    return ((block.classified && block.candidatesValid) || block.mapped) && FRXPassFirstIsStreetOrL42(block);
}

// 1 when some block other than i of block i's token begins with a letter.
bool FrxLinesOtherLetterBlock(const FRXClassifyContext &ctx, uint32_t i) {
    // Blocks of one token need not be neighbours here: the whole list is searched and tokenIndex
    // is compared. An empty block contributes its terminating zero.
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        if (k == i || ctx.Block(k).tokenIndex != ctx.Block(i).tokenIndex) continue;
        const unsigned char c = static_cast<unsigned char>(ctx.Block(k).text[0]);
        if ((gabyAsciiAttr[gachAsciiCodePage[c]] & KT_ATTR_LETTER) != 0) return true;
    }
    return false;
}

// 1 when the block has exactly one candidate, of the object.
bool FrxLinesSingleCandidateOf(const TextBlock &block, uint32_t objectCode) {
    return block.candidatesValid && block.candidateCount == 1 && block.candidates[0].objectCode == objectCode;
}

// 1 when a block before i has exactly one candidate, a street.
bool FrxLinesLastSingleStreetBlock(const FRXClassifyContext &ctx, uint32_t i) {
    // The token is not compared, so a single street in an earlier token counts as well.
    for (uint32_t k = 0; k < i; ++k)
        if (FrxLinesSingleCandidateOf(ctx.Block(k), kFrxObjectStreet)) return true;
    return false;
}

// Sets the keyword class and both retain flags together. The passes here use class 3 for text with
// a descriptor, 2 for text without one, and 0 or 3 for street or L42 tokens that stay as text.
void FrxLinesKeepAsKeyword(TextBlock &block, uint32_t klass) {
    FRXSetBlockKeywordClass(block, klass);
    block.retain = 1;
    block.retainAsText = 1;
}

}  // namespace

// Returns 1 when nothing worth keeping is left and 0 when the text should stay. The block itself
// is not deleted here; that is up to the caller. *unplaced is only raised, never cleared, so its
// value carries over from one call to the next.
uint32_t FRXCleanKeywordBlock(FRXClassifyContext &ctx, uint32_t i, uint32_t *descriptorFound, uint32_t *unplaced) {
    if (i >= ctx.Count()) return 1;
    TextBlock &block = ctx.Block(i);
    block.text[kTextBlockTextSize - 1] = '\0';
    FRXStripTrailingConnectors(ctx.instance, block.text, FrxLinesOtherLetterBlock(ctx, i) ? 1 : 0);
    FRXTrimBlock(block);
    if (descriptorFound != nullptr || unplaced != nullptr) {
        uint32_t length = 0;
        const uint32_t found = static_cast<uint32_t>(FRXDescriptorAt(ctx.instance, block.text, 1, &length));
        if (descriptorFound != nullptr) *descriptorFound = found;
        // A descriptor that comes after a single street is blanked, but only for callers that pass
        // unplaced. The result is then 1 although *descriptorFound is also 1, so the return value
        // must be tested before the descriptor is used.
        if (found && unplaced != nullptr && FrxLinesLastSingleStreetBlock(ctx, i)) {
            *unplaced = 1;
            block.text[0] = '\0';
            FRXSetLastChar(block);
        }
    }
    // The conditional binds more loosely than ||, so either an empty text or an excluded word
    // gives 1.
    return block.text[0] == '\0' || FRXIsRetentionExclusion(ctx.instance, block.text, 1) ? 1u : 0u;
}

// Runs from the last block to the first, so that deleting block i does not move the blocks still
// to be visited. Unclassified blocks of a token without a street are left as they are.
StatusCode FRXClassifySubPremiseLines(FRXClassifyContext &ctx) {
    for (uint32_t i = ctx.Count(); i-- > 0;) {
        if (i >= ctx.Count() || ctx.Block(i).classified) continue;
        const uint32_t token = ctx.Block(i).tokenIndex;
        uint32_t street = ctx.Count();
        // Finds the first street of the token. It is looked up again for each block because
        // deletions shift the indexes; a value equal to Count() means there is none.
        for (uint32_t k = 0; k < ctx.Count() && street == ctx.Count(); ++k)
            if (ctx.Block(k).tokenIndex == token && FrxLinesIsTokenStreet(ctx.Block(k))) street = k;
        if (street == ctx.Count()) continue;
        if (i < street) {
            const bool afterPremise = i > 0 && ctx.Block(i - 1).tokenIndex == token &&
                                      FrxLinesSingleCandidateOf(ctx.Block(i - 1), kFrxObjectPremise);
            // Text directly after a lone premise number is kept only when a street instance is
            // mapped or FRXBourgRest accepts it. Other text before the street qualifies at once.
            const bool qualifies = FRXStreetInstanceMapped(ctx.lld, ctx.map, ctx.mapCount) ||
                                   FRXBourgRest(ctx.Block(i).text, 0) != nullptr || !afterPremise;
            uint32_t descriptor = 0;
            // The cleaning sits behind the && on purpose: text that does not qualify is deleted
            // without touching ctx.unplacedText.
            if (qualifies && FRXCleanKeywordBlock(ctx, i, &descriptor, ctx.unplacedText) == 0) {
                FrxLinesKeepAsKeyword(ctx.Block(i), descriptor ? 3 : 2);
                continue;
            }
            FRXDeleteBlock(ctx, i);
            continue;
        }
        // Text after the street is deleted in any case. If it holds a digit and no further street
        // of the token follows, the unplaced flag is the only trace left of it.
        if (FRXHasDigit(ctx.Block(i).text)) {
            bool streetAfter = false;
            for (uint32_t k = i; k < ctx.Count() && ctx.Block(k).tokenIndex == token && !streetAfter; ++k)
                streetAfter = FrxLinesIsTokenStreet(ctx.Block(k));
            if (!streetAfter) *ctx.unplacedText = 1;
        }
        FRXDeleteBlock(ctx, i);
    }
    return KT_OK;
}

// Starts at 1 because each decision needs the block before. After a join s is not advanced, since
// the following block has moved into place s and must be examined too.
StatusCode FRXClassifyStreetOrL42Tokens(FRXClassifyContext &ctx) {
    for (uint32_t s = 1; s < ctx.Count();) {
        if (!ctx.Block(s).streetOrL42Token || ctx.Block(s).mapped) {
            ++s;
            continue;
        }
        const uint32_t p = s - 1;
        const TextBlock &prev = ctx.Block(p);
        if (!FRXPassStreetLike(prev)) {
            // A neighbour that is not a street takes the token in when it is unclassified or was
            // classified through a keyword. Otherwise the token stays separate as retained text.
            if (!prev.mapped && (!prev.classified || prev.keywordFound)) {
                FRXJoinWithNextBlock(ctx, p);
            } else {
                FrxLinesKeepAsKeyword(ctx.Block(s), 0);
                ++s;
            }
            continue;
        }
        // f becomes the first block of the run of street-like blocks that ends at p; the block
        // before f tells whether a premise already stands in front of the street.
        uint32_t f = p;
        while (f > 0 && FRXPassStreetLike(ctx.Block(f - 1))) --f;
        const bool premise = f > 0 && (FRXBlockMayBeElement(ctx.Block(f - 1), kElementP11) ||
                                       FRXBlockMayBeElement(ctx.Block(f - 1), kElementP12));
        // The mapped street already has its premise, so the token can be neither joined nor used
        // as the number.
        if (prev.mapped && premise) {
            FrxLinesKeepAsKeyword(ctx.Block(s), 3);
            ++s;
            continue;
        }
        bool bareKeyword = false;
        // True when the street block holds a keyword and nothing else of weight. With "rue" and
        // keywordLength 3, 3 >= 3 holds; with "rue de" the rest " de" goes to the preposition
        // test. Testing the length first keeps the pointer within the text.
        if (prev.keywordFound && FRXBourgRest(prev.text, 0) == nullptr) {
            const uint32_t length = static_cast<uint32_t>(strnlen(prev.text, kTextBlockTextSize - 1));
            bareKeyword = prev.keywordLength >= length ||
                          FRXIsPrepositionOnly(ctx.instance, prev.text + prev.keywordLength);
        }
        // The street still lacks its name, or has its number already, so the token is read as part
        // of the street.
        if (!prev.mapped && (premise || bareKeyword)) {
            FRXJoinWithNextBlock(ctx, p);
            continue;
        }
        // A premise number written after the street: it moves in front of
        // the street's first block.
        TextBlock moved = ctx.Block(s);
        FRXSetBlockElement(moved, kElementP11);
        // firstChar moves on by as many characters as were dropped: "n 12" cut to "12" goes from 4
        // to 2, so firstChar grows by 2.
        const uint32_t before = static_cast<uint32_t>(strnlen(moved.text, kTextBlockTextSize - 1));
        StripToFirstDigit(moved.text);
        moved.firstChar += before - static_cast<uint32_t>(strnlen(moved.text, kTextBlockTextSize - 1));
        TextBlock *blocks = *ctx.blocks;
        // Moves blocks f to s - 1 up one place, over block s, which was copied beforehand. With f
        // = 2 and s = 4, blocks 2 and 3 become 3 and 4 and the copy goes to 2. The block count
        // does not change.
        std::memmove(&blocks[f + 1], &blocks[f], (s - f) * sizeof(TextBlock));
        blocks[f] = moved;
        ++s;
    }
    return KT_OK;
}

// Looks at classified, unmapped street-like blocks from the end backwards. A bare descriptor is
// joined to the name after it, kept as a possible sub-premise, or deleted.
StatusCode FRXClassifyLieuDit(FRXClassifyContext &ctx) {
    for (uint32_t a = ctx.Count(); a-- > 0;) {
        if (a >= ctx.Count()) continue;
        {
            const TextBlock &block = ctx.Block(a);
            if (!block.classified || block.mapped || !FRXPassStreetLike(block)) continue;
            if (a + 1 < ctx.Count()) {
                const TextBlock &next = ctx.Block(a + 1);
                if (next.tokenIndex == block.tokenIndex && next.classified && !next.mapped && next.classOnly) {
                    FRXJoinWithNextBlock(ctx, a);
                    continue;
                }
            }
        }
        TextBlock &block = ctx.Block(a);
        // Must come before the length is taken: a trailing connector would make the text longer
        // than its keyword and hide a bare descriptor.
        FRXStripTrailingConnectors(ctx.instance, block.text, 0);
        const uint32_t length = static_cast<uint32_t>(strnlen(block.text, kTextBlockTextSize - 1));
        const bool bareDescriptor = block.keywordFound && block.keywordLength == length &&
                                    (block.marks & kMarkIndustrialToo) == 0 &&
                                    FRXBourgRest(block.text, 0) == nullptr;
        if (!bareDescriptor) continue;
        bool white = false;
        for (uint32_t c = 0; c < length && !white; ++c) white = FRXTextIsWhite(block.text[c]);
        // Descriptors of several words are passed over, except those that begin with "lieu dit" or
        // "ld" in either case.
        if (white && _StrNICmp(block.text, "lieu dit", 8) != 0 && _StrNICmp(block.text, "ld", 2) != 0) continue;
        if (a + 1 < ctx.Count() && !ctx.Block(a + 1).mapped && ctx.Block(a + 1).streetOrL42Token) {
            FRXJoinWithNextBlock(ctx, a);
            const uint32_t token = ctx.Block(a).tokenIndex;
            // The joined block replaces the token just before it, whose blocks are all removed.
            // Each deletion lies in front of a, so a goes down with it and the outer loop carries
            // on at the right block.
            if (a > 1 && token > 1) {
                for (uint32_t k = a; k-- > 0;) {
                    if (ctx.Block(k).tokenIndex == token - 1) {
                        FRXDeleteBlock(ctx, k);
                        --a;
                    }
                }
            }
            continue;
        }
        // With no name to join, the descriptor survives only if it may be a sub-premise and
        // follows another block of its own token.
        const bool keep = (block.marks & kMarkMayBeSubPremise) != 0 && a > 0 &&
                          ctx.Block(a - 1).tokenIndex == block.tokenIndex;
        if (!keep) FRXDeleteBlock(ctx, a);
    }
    return KT_OK;
}

}  // namespace kt::engine
