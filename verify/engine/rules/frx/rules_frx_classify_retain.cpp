// Classifier passes that decide retention: which single-candidate blocks
// are retained as elements the LLD lacks, how a retained street-like
// element is split into descriptor, middle and last word, and what the
// text before the place is (an L31 under the SpecialPostcode rule, dropped,
// or a line-3 text).
#include <cstring>

#include "kt_lld.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

// Decides for the blocks of the input whether they are kept as an address element, kept as plain
// text or dropped. FRXChooseRetainedElements gives an element class to at most one block and hands
// street-like elements to FRXSplitDescriptorBlock, while FRXClassifyTextBeforePlace settles
// unclassified blocks around the postcode and commune. The outcome lies in the block flags: retain
// alone means retainElement applies, retain with retainAsText means text, and retain 0 drops the
// block. Splits and deletions shift block indexes, so the loops that make them run from the last
// block to the first.
uint32_t FrxRetainLength(const TextBlock &block) {
    return static_cast<uint32_t>(strnlen(block.text, kTextBlockTextSize - 1));
}

// Writes the instance to the first candidate, and to retainElement only when the block is retained
// as an element, so that the two copies agree.
void FrxRetainSetInstance(TextBlock &block, uint32_t instance) {
    if (block.candidateCount == 0) block.candidateCount = 1;
    block.candidates[0].instance = instance;
    if (block.retain && !block.retainAsText) block.retainElement.instance = instance;
}

void FrxRetainAsText(TextBlock &block) {
    block.retain = 1;
    block.retainAsText = 1;
}

// Instances 0 to 2 are the ones the split assigns, so a block that has been split no longer passes
// this test.
bool FrxRetainIsStreetLikeWithoutInstance(const BlockElement &element) {
    return element.instance >= 6 &&
           (FRXPassSameElement(element, kElementS11) || FRXPassSameElement(element, kElementL42));
}

}  // namespace

// Works out two offsets before changing anything: end, where the text after the descriptor starts,
// and last, where the last word starts. In "RUE DE LA PAIX" end is 4 and last is 10, giving "RUE",
// "DE LA" and "PAIX" with instances 0, 1 and 2.
StatusCode FRXSplitDescriptorBlock(FRXClassifyContext &ctx, uint32_t i) {
    if (i >= ctx.Count()) return KT_OK;
    const TextBlock &block = ctx.Block(i);
    const uint32_t length = FrxRetainLength(block);
    uint32_t end = 0;
    // A known descriptor length is clamped to the text; without one the first word counts as the
    // descriptor.
    if (block.descriptorLength > 0) {
        end = static_cast<uint32_t>(block.descriptorLength);
        if (end > length) end = length;
    } else {
        while (end < length && FRXTextIsWhite(block.text[end])) ++end;
        while (end < length && !FRXTextIsWhite(block.text[end])) ++end;
    }
    while (end < length && FRXTextIsWhite(block.text[end])) ++end;
    // Nothing follows the descriptor, so the block stays whole and takes the last-word instance.
    if (end >= length) {
        FrxRetainSetInstance(ctx.Block(i), 2);
        return KT_OK;
    }
    uint32_t last = length;
    while (last > end && FRXTextIsWhite(block.text[last - 1])) --last;
    while (last > end && !FRXTextIsWhite(block.text[last - 1])) --last;
    // Split off the last word first, then the middle (when there is one).
    if (last > end) {
        // The later offset is cut first because end still fits block i afterwards; cutting at end
        // first would move the last word into another block and make last wrong there.
        if (StatusCode status = FRXSplitBlock(ctx, i, last); status != KT_OK) return status;
    }
    if (StatusCode status = FRXSplitBlock(ctx, i, end); status != KT_OK) return status;
    const uint32_t pieces = last > end ? 3 : 2;
    // Without a middle, as in "RUE PAIX" where last equals end, the second piece is the last word
    // and takes instance 2, not 1.
    const uint32_t instances[3] = {0, pieces == 3 ? 1u : 2u, 2};
    for (uint32_t p = 0; p < pieces; ++p) {
        TextBlock &piece = ctx.Block(i + p);
        FRXTrimBlock(piece);
        FrxRetainSetInstance(piece, instances[p]);
    }
    return KT_OK;
}

StatusCode FRXChooseRetainedElements(FRXClassifyContext &ctx) {
    uint32_t assigned[kClassifierElementCount + 1] = {};
    // Going backwards lets the last block of a class claim it. Of two blocks with the same class
    // the earlier one becomes text, or is dropped if it has hasElement set.
    for (uint32_t i = ctx.Count(); i-- > 0;) {
        TextBlock &block = ctx.Block(i);
        if (!block.candidatesValid || block.candidateCount != 1) continue;
        const uint32_t c = FRXElementClassOf(block.candidates[0]);
        if (c == kClassNone || assigned[c]) {
            if (block.hasElement) {
                block.retain = 0;
                if (!block.mapped) *ctx.classifiedUnmapped = 1;
            } else {
                FrxRetainAsText(block);
            }
            continue;
        }
        if (!block.mapped) {
            *ctx.classifiedUnmapped = 1;
            // A class already in elementUse is not retained again, yet the block still claims it
            // in assigned, as a mapped block does.
            if (!ctx.elementUse[c]) {
                block.retain = 1;
                block.retainAsText = 0;
                block.retainElement = block.candidates[0];
            }
        }
        FRXMarkElementUsed(c, assigned);
    }
    for (uint32_t i = ctx.Count(); i-- > 0;) {
        TextBlock &block = ctx.Block(i);
        const bool noCandidate = !block.candidatesValid || block.candidateCount == 0;
        // An empty block goes here too, since an offset of 0 is already not below a length of 0.
        if ((block.hasElement && noCandidate) || block.replacementOffset >= FrxRetainLength(block)) {
            FRXDeleteBlock(ctx, i);
            continue;
        }
        // This overrides the first loop: a classOnly block that was given an element there ends as
        // text.
        if (block.classOnly || noCandidate) {
            FrxRetainAsText(block);
        } else if (block.candidateCount > 1) {
            if (block.hasElement)
                block.retain = 0;
            else
                FrxRetainAsText(block);
        }
    }
    // New pieces land behind block i, where this backward loop does not return.
    for (uint32_t i = ctx.Count(); i-- > 0;) {
        const TextBlock &block = ctx.Block(i);
        if (!block.retain || block.retainAsText || !FrxRetainIsStreetLikeWithoutInstance(block.retainElement)) continue;
        if (StatusCode status = FRXSplitDescriptorBlock(ctx, i); status != KT_OK) return status;
    }
    return KT_OK;
}

// The first loop finds the first postcode, the first commune and the first block that can be any
// place element. The last loop then walks back from that place, so blocks nearer to it are settled
// first.
StatusCode FRXClassifyTextBeforePlace(FRXClassifyContext &ctx) {
    const uint32_t none = ctx.Count();
    uint32_t postcode = none, commune = none, place = none;
    bool textBeforePlace = false;
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        const TextBlock &block = ctx.Block(k);
        if (!block.classified || !block.candidatesValid || block.candidateCount == 0) continue;
        if (postcode == none && FRXPassFirstObjectIs(block, kFrxObjectPostcode)) postcode = k;
        if (commune == none && FRXBlockMayBeElement(block, kClassifierElements[kClassL21])) commune = k;
        if (place != none) continue;
        // As place is still unset here, a postcode or commune index can only have been set by this
        // very block.
        if (postcode != none || commune != none || FRXBlockMayBeElement(block, kClassifierElements[kClassL22]) ||
            FRXBlockMayBeElement(block, kClassifierElements[kClassL11])) {
            place = k;
            continue;
        }
        const uint32_t c = FRXPassFirstClass(block);
        // O11 and O21 blocks alone do not count as text before the place, and then the last loop
        // is skipped.
        if (c != kClassO11 && c != kClassO21) textBeforePlace = true;
    }
    if (commune != none && postcode != none) {
        const uint32_t lo = commune < postcode ? commune : postcode;
        const uint32_t hi = commune < postcode ? postcode : commune;
        // Works for either order of the two; if one block is both, the range is empty.
        for (uint32_t k = lo + 1; k < hi; ++k) {
            TextBlock &block = ctx.Block(k);
            if (block.classified) continue;
            block.retain = 0;
            block.retainAsText = 0;
        }
    }
    if (place == none || !textBeforePlace) return KT_OK;
    const uint32_t placeLine = ctx.Block(place).inputLine;
    const BlockElement &l31 = kClassifierElements[kClassL31];
    bool note = false;
    bool l31Taken = false;
    for (uint32_t k = place; k-- > 0;) {
        TextBlock &block = ctx.Block(k);
        if (block.classified) {
            if (block.candidatesValid && block.candidateCount > 0) {
                const uint32_t object = block.candidates[0].objectCode;
                if (object == kFrxObjectPlace || object == kFrxObjectStreet || object == kFrxObjectPoBox) note = true;
            }
            continue;
        }
        // The note is set before the line check, so a keyword text off the place line already
        // protects itself, and the blocks before it on other lines, from the changes below.
        if (block.keywordFound && block.retainAsText) note = true;
        const bool onPlaceLine = block.inputLine == placeLine;
        if (!onPlaceLine && note) continue;
        // Only the eligible block nearest the place becomes the L31, and the L31 in the LLD is
        // removed in its favour. Otherwise text on the place line is dropped, as are numbers of
        // more than three digits elsewhere: "75008" goes, "12" stays as text.
        if (ctx.specialPostcode != 0 && !l31Taken && FRXBlockMayBe(ctx, k, l31, 0)) {
            block.retain = 1;
            block.retainAsText = 0;
            block.retainElement = l31;
            const OLT element{l31.objectCode, l31.level, l31.tag};
            if (ctx.lld != nullptr) KTLL2_RemoveElement(ctx.lld, &element);
            l31Taken = true;
        } else if (onPlaceLine || (FRXDigitsOnly(block.text) && FrxRetainLength(block) > 3)) {
            block.retain = 0;
            block.retainAsText = 0;
        } else {
            FRXSetBlockKeywordClass(block, 3);
            FrxRetainAsText(block);
        }
    }
    return KT_OK;
}

}  // namespace kt::engine
