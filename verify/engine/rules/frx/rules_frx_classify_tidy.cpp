// Tidying passes of the French classifier: empty blocks, unclassified text
// beside mapped premises, keyword classes before keyword blocks, collapsed
// candidate lists, keyword marks, keyword joins and trims, AFNOR line
// propagation and excluded keyword blocks.
#include <cstring>

#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// Cleans up the block list in separate passes that change it in place: some delete or join blocks,
// others adjust candidates, marks, lines or retain flags. The passes meet only through the block
// fields, so their order matters; FRXTrimKeywordBlocks, for one, acts on the marks that
// FRXClearStreetMarks may have removed. Deleting or joining moves later blocks down, so forward
// loops stay at the same index after it. Every pass returns KT_OK.
uint32_t FrxTidyLength(const TextBlock &block) {
    return static_cast<uint32_t>(strnlen(block.text, kTextBlockTextSize - 1));
}

// 1 when a mapped block of the token has an S or L42 element.
bool FrxTidyTokenHasMappedStreet(const FRXClassifyContext &ctx, uint32_t token) {
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        const TextBlock &block = ctx.Block(k);
        if (block.tokenIndex == token && block.mapped && FRXPassFirstIsStreetOrL42(block)) return true;
    }
    return false;
}

}  // namespace

// A block without any letter or digit counts as empty, even if punctuation remains after the trim.
StatusCode FRXTidyBlocks(FRXClassifyContext &ctx) {
    for (uint32_t i = 0; i < ctx.Count();) {
        TextBlock &block = ctx.Block(i);
        FRXTrimBlock(block);
        if (block.text[0] == '\0' || !TextHasAlnum(block.text))
            FRXDeleteBlock(ctx, i);
        else
            ++i;
    }
    return KT_OK;
}

// Handles one run of neighbouring blocks with the same token at a time, and acts only if something
// in the run is mapped but no street or L42 is.
StatusCode FRXDropUnclassifiedNearMapped(FRXClassifyContext &ctx) {
    uint32_t start = 0;
    while (start < ctx.Count()) {
        const uint32_t token = ctx.Block(start).tokenIndex;
        uint32_t end = start;
        while (end < ctx.Count() && ctx.Block(end).tokenIndex == token) ++end;
        bool anyMapped = false, streetMapped = false;
        // The value end stands for no mapped premise; otherwise this ends as the last one in the
        // run.
        uint32_t lastPremise = end;
        for (uint32_t k = start; k < end; ++k) {
            const TextBlock &block = ctx.Block(k);
            if (!block.mapped) continue;
            anyMapped = true;
            if (FRXPassFirstIsStreetOrL42(block)) streetMapped = true;
            if (FRXPassFirstObjectIs(block, kFrxObjectPremise)) lastPremise = k;
        }
        if (anyMapped && !streetMapped) {
            const bool afterPremise = lastPremise < end;
            for (uint32_t k = afterPremise ? lastPremise + 1 : start; k < end;) {
                const TextBlock &block = ctx.Block(k);
                // After a mapped premise any unclassified block goes, even one with a keyword.
                // With no premise the whole run is searched, but keyword blocks stay.
                const bool drop = afterPremise ? !block.classified : (!block.classified && !block.keywordFound);
                if (drop) {
                    FRXDeleteBlock(ctx, k);
                    // The run shrinks with the list: with end at 6 and block 4 deleted, end
                    // becomes 5 and k stays 4 to test the block that moved in.
                    --end;
                } else {
                    ++k;
                }
            }
        }
        start = end;
    }
    return KT_OK;
}

StatusCode FRXMarkOtherBeforeKeywords(FRXClassifyContext &ctx) {
    // Count stands for no classOnly block. With such blocks at 1 and 4, the blocks 0 to 3 are
    // considered and those after 4 are left alone.
    uint32_t last = ctx.Count();
    for (uint32_t k = 0; k < ctx.Count(); ++k)
        if (ctx.Block(k).classOnly) last = k;
    if (last == ctx.Count()) return KT_OK;
    for (uint32_t k = 0; k < last; ++k) {
        TextBlock &block = ctx.Block(k);
        if (!block.classified && !block.hasElement) FRXSetBlockKeywordClass(block, 0);
    }
    return KT_OK;
}

// Leaves one candidate where all name the same element. This matters to FRXChooseRetainedElements,
// which assigns elements only to blocks with exactly one candidate and turns several into text or
// drops them.
StatusCode FRXCollapseSameCandidates(FRXClassifyContext &ctx) {
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        TextBlock &block = ctx.Block(k);
        // The upper bound keeps the comparison inside the candidates array.
        if (!block.candidatesValid || block.candidateCount < 2 || block.candidateCount > kTextBlockCandidates) continue;
        bool same = true;
        for (uint32_t c = 1; c < block.candidateCount && same; ++c)
            same = FRXPassSameElement(block.candidates[0], block.candidates[c]);
        if (!same) continue;
        block.candidateCount = 1;
        // The remaining candidate stands for the whole list, so it does not keep the first one's
        // instance.
        block.candidates[0].instance = kBlockNoInstance;
    }
    return KT_OK;
}

StatusCode FRXClearStreetMarks(FRXClassifyContext &ctx) {
    constexpr uint64_t kEnds = kKeywordQuery | kKeywordBang;
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        TextBlock &block = ctx.Block(k);
        // Only exact-list keywords with the hash mark and at least one of the two end marks
        // qualify; both end marks are cleared together, the rest stay.
        if (!block.keywordFound || (block.marks & kMarkExactList) == 0 || (block.marks & kKeywordHash) == 0 ||
            (block.marks & kEnds) == 0)
            continue;
        if (FrxTidyTokenHasMappedStreet(ctx, block.tokenIndex)) block.marks &= ~kEnds;
    }
    return KT_OK;
}

// Joins an unmapped element block with an unmapped classOnly block right after it in the same
// token. After a join k does not move, so the joined block is tested against its new neighbour.
StatusCode FRXJoinElementWithKeyword(FRXClassifyContext &ctx) {
    for (uint32_t k = 0; k + 1 < ctx.Count();) {
        const TextBlock &first = ctx.Block(k);
        const TextBlock &second = ctx.Block(k + 1);
        const bool pair = first.tokenIndex == second.tokenIndex && first.classified && !first.mapped &&
                          second.classified && !second.mapped && !first.classOnly && second.classOnly;
        if (pair && ((first.marks & kMarkTextFollows) != 0 || (second.marks & kMarkMayBeSubPremise) != 0))
            FRXJoinWithNextBlock(ctx, k);
        else
            ++k;
    }
    return KT_OK;
}

StatusCode FRXTrimKeywordBlocks(FRXClassifyContext &ctx) {
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        TextBlock &block = ctx.Block(k);
        if (block.classified && !block.mapped && FRXBlockMayBeElement(block, kElementP11)) {
            const uint32_t before = FrxTidyLength(block);
            FRXStripLeadingZeros(block);
            // Keeps the input position in step with the text: if "0012" becomes "12", firstChar
            // moves on by 2.
            block.firstChar += before - FrxTidyLength(block);
        }
        if (!block.keywordFound || (block.marks & kMarkExactList) == 0) continue;
        const bool bang = (block.marks & kKeywordBang) != 0;
        // The query mark alone exempts a block from trimming, but the bang mark wins when both are
        // set.
        if (!bang && (block.marks & kKeywordQuery) != 0) continue;
        const uint32_t length = FrxTidyLength(block);
        if (bang) {
            if (length > block.keywordLength) {
                block.text[block.keywordLength] = '\0';
                FRXSetLastChar(block);
                // A keyword length of 0 leaves no text, so the block's span is closed at its first
                // character.
                if (block.keywordLength == 0) block.lastChar = block.firstChar;
            }
            continue;
        }
        // Bare means at most one character beyond the keyword, or nothing but a preposition after
        // it.
        const bool bare = length <= block.keywordLength + 1 ||
                          FRXIsPrepositionOnly(ctx.instance, block.text + block.keywordLength);
        if (!bare) continue;
        // A bare keyword keeps its retain flags only if text is marked to follow and the next
        // block shares its token and AFNOR line.
        const bool keptByNext = (block.marks & kMarkTextFollows) != 0 && k + 1 < ctx.Count() &&
                                ctx.Block(k + 1).tokenIndex == block.tokenIndex &&
                                ctx.Block(k + 1).afnorLine == block.afnorLine;
        if (!keptByNext) {
            block.retain = 0;
            block.retainAsText = 0;
        }
    }
    return KT_OK;
}

StatusCode FRXPropagateKeywordLine(FRXClassifyContext &ctx) {
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        TextBlock &block = ctx.Block(k);
        if (!block.classOnly || block.keywordFound) continue;
        // The first fitting block on the same input line gives its line. Lines set earlier in this
        // loop can serve as sources too, and with no source the block keeps its own.
        for (uint32_t m = 0; m < ctx.Count(); ++m) {
            const TextBlock &source = ctx.Block(m);
            if (source.classified && source.classOnly && source.inputLine == block.inputLine && source.afnorLine != 0) {
                block.afnorLine = source.afnorLine;
                break;
            }
        }
    }
    return KT_OK;
}

StatusCode FRXDropExcludedKeywordBlocks(FRXClassifyContext &ctx) {
    // Runs backwards so that a deletion does not shift the blocks still to be tested.
    for (uint32_t k = ctx.Count(); k-- > 0;) {
        const TextBlock &block = ctx.Block(k);
        if (block.classOnly && block.keywordFound && FRXIsRetentionExclusion(ctx.instance, block.text, 0))
            FRXDeleteBlock(ctx, k);
    }
    return KT_OK;
}

}  // namespace kt::engine
