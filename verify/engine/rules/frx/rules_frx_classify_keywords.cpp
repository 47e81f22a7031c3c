// Pass 8 of the French classifier: the keyword scan. A cursor walks the
// unclassified text word by word up to the town part; at each word it looks
// for CIDEX, the AFNOR line-2 and line-3 sub-premise keywords, street and
// lieu-dit descriptors, industrial areas and non-postal forms. A keyword
// starts a run of blocks that ends at the next keyword (or its token's
// end); the run is classified by the keyword or deleted.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_lld_lookup.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

namespace {

// Mode bits of the keyword recognition.
constexpr uint32_t kFrxKwNoDescriptors = 0x01;
// This bit and the next do not switch a list off. They refuse its exact entries unless the entry
// has the hash flag and the scan is not looking ahead.
constexpr uint32_t kFrxKwNotLine2 = 0x04;
constexpr uint32_t kFrxKwNotLine3 = 0x08;
constexpr uint32_t kFrxKwLookAhead = 0x20;
// Set while looking ahead from a keyword with the tilde flag. Recognition then finds nothing, so
// the run is not cut by another keyword.
constexpr uint32_t kFrxKwStopAfterTilde = 0x40;

bool FrxKwIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
bool FrxKwIsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }
// The character goes through the code page table before its attributes are read, unlike in the two
// tests above.
bool FrxKwIsAlnum(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}
uint32_t FrxKwLength(const TextBlock &b) { return static_cast<uint32_t>(strnlen(b.text, kTextBlockTextSize - 1)); }

// A sub-premise, industrial or non-postal keyword sets a class and leaves the element empty, so
// the class flag has to be ruled out before the element is trusted.
bool FrxKwIsDescriptor(const KeywordScanCursor &c) {
    return c.isClass == 0 && (c.element.objectCode == 3 || FRXIsL42(c.element) != 0);
}

// Only white space follows the keyword, and its marks do not let it end
// the block.
bool FrxKwNeedsFollower(const char *text, uint32_t length, uint64_t marks) {
    if ((marks & (kKeywordQuery | kKeywordBang)) != 0) return false;
    for (const char *p = text + length; *p != '\0'; ++p)
        if (!FrxKwIsSpace(*p)) return false;
    return true;
}

bool FrxKwTextFollows(const char *text, uint32_t length) {
    for (const char *p = text + length; *p != '\0'; ++p)
        if (!FrxKwIsSpace(*p)) return true;
    return false;
}

// The fuzzy list is consulted only when the exact one has no hit. Both report the matched length
// through the same variable, so it is meaningful only when the result is true.
bool FrxKwScanExactThenFuzzy(const ResourceWordList &exact, const FuzzyResourceWordList &fuzzy, const char *text,
                             uint32_t *length, bool longest) {
    uint32_t index = 0;
    if (ScanResourcesEx(exact.count, exact.words, text, 0, &index, length, 0, longest ? 1 : 0) != 0) return true;
    return ScanResourcesFuzzyEx(fuzzy.list.count, fuzzy.list.words, fuzzy.distances, text, &index, length,
                                longest ? 1 : 0) != 0;
}

// One sub-premise list pair (step 3 for line 2, step 4 for line 3): 1 when
// a keyword is taken.
bool FrxKwSubPremise(FRXClassifyContext &ctx, KeywordScanCursor &c, const char *text, const KeywordList &exact,
                     const FuzzyKeywordList &fuzzy, uint32_t mode, uint32_t dropBit, uint64_t *marks,
                     uint32_t *length) {
    uint32_t index = 0, n = 0, exactIndex = 0;
    bool hit = false;
    // Entries with the ampersand flag are passed over here as if they had not matched. They set no
    // marks and leave the decision to the fuzzy list.
    if (exact.flags != nullptr && ScanResources(exact.list.count, exact.list.words, text, 0, &index, &n, 0) != 0 &&
        (exact.flags[index] & kKeywordAmp) == 0) {
        const uint64_t entry = exact.flags[index];
        *marks = entry | kMarkExactList;
        exactIndex = index;
        hit = true;
        // A star entry is not taken as a keyword at this point. It flags the block for a rescan
        // instead.
        if ((entry & kKeywordStar) != 0) {
            ctx.Block(c.block).rescan = 1;
            hit = false;
        }
        if ((mode & dropBit) != 0 && ((entry & kKeywordHash) == 0 || (mode & kFrxKwLookAhead) != 0)) hit = false;
        if (FrxKwNeedsFollower(text, n, entry)) hit = false;
        if ((mode & kFrxKwNotLine2) == 0) {
            *marks |= kMarkMayBeSubPremise;
            if (FrxKwTextFollows(text, n)) *marks |= kMarkTextFollows;
        }
    }
    // The fuzzy list is also tried after an exact entry was found but refused, so a refusal above
    // is not final.
    if (!hit) {
        const FuzzyResourceWordList &f = fuzzy.list;
        hit = ScanResourcesFuzzy(f.list.count, f.list.words, f.distances, text, &index, &n) != 0;
    }
    // A match ending in a digit is refused, which keeps a number from being swallowed as part of a
    // keyword.
    if (!hit || n == 0 || FrxKwIsDigit(text[n - 1])) return false;
    *length = n;
    c.subPremise = 1;
    // The index refers to the exact list. A keyword found only by the fuzzy list reports 0.
    c.keywordIndex = exactIndex;
    return true;
}

// Looks for a keyword at the cursor (FRXRecogniseKeywordAt); fills the
// cursor's result fields; *marks and *length of the keyword.
void FrxKwRecogniseAt(FRXClassifyContext &ctx, KeywordScanCursor &c, uint32_t mode, uint64_t *marks,
                      uint32_t *length) {
    *marks = 0;
    *length = 0;
    // Results of an earlier look are cleared before the early returns, so a cursor outside the
    // text reports nothing found. The position, atTokenStart and afterSubPremise are the caller's
    // and are left alone.
    c.subPremise = 0;
    c.cidex = 0;
    c.found = 0;
    c.isClass = 0;
    c.klass = 0;
    c.element = BlockElement{};
    c.keywordIndex = 0;
    if (c.block >= ctx.Count()) return;
    const TextBlock &block = ctx.Block(c.block);
    const uint32_t blockLength = FrxKwLength(block);
    if (c.pos >= blockLength) return;
    const char *text = block.text + c.pos;
    const EngineWordSettings &w = ctx.instance->words;
    if ((mode & kFrxKwStopAfterTilde) != 0) return;
    bool found = false;
    // A lone letter or digit followed by a space, like the B in "B RUE", is normally no keyword.
    // While this flag stands, the later steps are skipped and the result is discarded at the end.
    bool single = FrxKwIsAlnum(text[0]) && text[1] != '\0' && FrxKwIsSpace(text[1]);
    // CIDEX and a number.
    if (!single && _StrNICmp(text, "CIDEX", 5) == 0 && (text[5] == '\0' || FrxKwIsSpace(text[5]))) {
        c.isClass = 1;
        c.klass = 2;
        c.cidex = 1;
        *length = 5;
        found = true;
    }
    const bool singleMayOpenLine2 =
        single && c.pos == 0 && block.inputLine == 2 && (c.block == 0 || ctx.Block(c.block - 1).inputLine == 0);
    if ((!found && !single) || singleMayOpenLine2) {
        if (FrxKwSubPremise(ctx, c, text, w.line2SubPremKeywords, w.line2SubPremKeywordsFuzzy, mode, kFrxKwNotLine2,
                            marks, length)) {
            c.isClass = 1;
            c.klass = 2;
            found = true;
            // Clearing the flag is what lets an accepted single character pass the final check.
            single = false;
        }
    }
    if (!found && !single &&
        FrxKwSubPremise(ctx, c, text, w.line3SubPremKeywords, w.line3SubPremKeywordsFuzzy, mode, kFrxKwNotLine3,
                        marks, length)) {
        c.isClass = 1;
        c.klass = 3;
        found = true;
    }
    uint32_t n = 0;
    if (!found && !single && (mode & kFrxKwNoDescriptors) == 0) {
        // The longest form is asked for, so a descriptor of several words is preferred to a
        // shorter one it begins with. Streets are tried before lieux-dits and win when both match.
        if (FrxKwScanExactThenFuzzy(w.streetDescPost, w.streetDescFuzzy, text, &n, true) && n > 0 &&
            !FrxKwIsDigit(text[n - 1])) {
            c.element = kElementS11;
            *length = n;
            found = true;
            // A street descriptor that ends its block without opening it is doubtful. In "GRANDE
            // RUE" with the cursor on RUE, 7 + 3 reaches the block length of 10, so the mark is
            // set.
            if (c.pos + n >= blockLength && c.pos != 0) *marks |= kMarkMayBeSubPremise;
        } else if (FrxKwScanExactThenFuzzy(w.lieuDitPost, w.lieuDitFuzzy, text, &n, true) && n > 0 &&
                   !FrxKwIsDigit(text[n - 1])) {
            c.element = kElementL42;
            *length = n;
            found = true;
        }
    }
    // Scanned even when a keyword is already known, because the second branch below needs the
    // answer as well. It may overwrite n, but an earlier keyword's length has already been stored.
    const bool industrial = FrxKwScanExactThenFuzzy(w.industrialAreaPost, w.industrialAreaFuzzy, text, &n, false);
    if (!found && !single && industrial) {
        c.isClass = 1;
        c.klass = 3;
        *length = n;
        found = true;
    } else if (found && !single && c.subPremise == 0 && industrial) {
        // CIDEX or a descriptor whose text also opens an industrial-area form.
        *marks |= kMarkIndustrialToo;
    }
    if (!found && !single && FrxKwScanExactThenFuzzy(w.nonPAFPost, w.nonPAFFuzzy, text, &n, false)) {
        c.isClass = 1;
        c.klass = 0;
        *length = n;
        found = true;
    }
    if (!found || single || *length == 0) {
        *length = 0;
        return;
    }
    // A keyword may not reach beyond its block, since its length is later used on this block
    // alone.
    if (*length > blockLength - c.pos) *length = blockLength - c.pos;
    c.found = 1;
    uint32_t after = *length;
    while (text[after] != '\0' && FrxKwIsSpace(text[after])) ++after;
    if (text[after] != '\0') {
        // More text in the same block: the next position is the first character after the keyword
        // and its blanks. For "RUE DU BOIS" with length 3 that is 4.
        c.nextBlock = c.block;
        c.nextPos = c.pos + after;
        c.nextTokenDiffers = 0;
        return;
    }
    // The keyword ends its block, so the scan goes on at the first visible character of the next
    // one. nextBlock may equal the block count, which callers must check.
    c.nextBlock = c.block + 1;
    c.nextPos = 0;
    c.nextTokenDiffers = 0;
    if (c.nextBlock < ctx.Count()) {
        const TextBlock &next = ctx.Block(c.nextBlock);
        while (next.text[c.nextPos] != '\0' && FrxKwIsSpace(next.text[c.nextPos])) ++c.nextPos;
        c.nextTokenDiffers = next.tokenIndex != block.tokenIndex ? 1 : 0;
    }
}

// Moves the cursor past the current word and the white space after it.
void FrxKwAdvance(const FRXClassifyContext &ctx, KeywordScanCursor &c) {
    c.found = 0;
    if (c.block >= ctx.Count()) return;
    const uint32_t token = ctx.Block(c.block).tokenIndex;
    const TextBlock *b = &ctx.Block(c.block);
    uint32_t length = FrxKwLength(*b);
    while (c.pos < length && !FrxKwIsSpace(b->text[c.pos])) ++c.pos;
    // Blocks holding nothing but blanks are passed over. The loop ends on a visible character or
    // past the last block.
    for (;;) {
        while (c.pos < length && FrxKwIsSpace(b->text[c.pos])) ++c.pos;
        if (c.pos < length) break;
        ++c.block;
        c.pos = 0;
        if (c.block >= ctx.Count()) break;
        b = &ctx.Block(c.block);
        length = FrxKwLength(*b);
    }
    // Compared with the token the cursor started in, so the flag is set only when the step crossed
    // into another token.
    c.atTokenStart = c.block < ctx.Count() && ctx.Block(c.block).tokenIndex != token ? 1 : 0;
}

uint32_t FrxKwMayBeMode(const FRXClassifyContext &ctx, uint32_t block) {
    uint32_t mode = 0;
    if (FRXBlockMayBe(ctx, block, kElementP32, 1) == 0) mode |= kFrxKwNotLine2;
    if (FRXBlockMayBe(ctx, block, kElementP33, 1) == 0) mode |= kFrxKwNotLine3;
    return mode;
}

// FRXRecogniseKeywordRun: the keyword at q and where its run ends (w).
void FrxKwRecogniseRun(FRXClassifyContext &ctx, KeywordScanCursor &q, KeywordScanCursor &w, uint32_t callerMode,
                       uint64_t *m1, uint32_t *l1, uint64_t *m2, uint32_t *l2) {
    *m1 = 0;
    *m2 = 0;
    *l2 = 0;
    // Bits are only ever added to the caller's mode. Descriptors are also barred in mid-token
    // unless a sub-premise keyword came just before or the premise number search returns nonzero.
    uint32_t mode = callerMode | FrxKwMayBeMode(ctx, q.block);
    if (q.atTokenStart == 0 && q.afterSubPremise == 0 && FRXFindPremiseNumber(ctx, q.block, q.pos, nullptr) == 0)
        mode |= kFrxKwNoDescriptors;
    FrxKwRecogniseAt(ctx, q, mode, m1, l1);
    if (q.found == 0) {
        // With no keyword here, w is simply q moved on by one word, and the caller continues from
        // it.
        w = q;
        w.afterSubPremise = 0;
        FrxKwAdvance(ctx, w);
        return;
    }
    w = KeywordScanCursor{};
    w.block = q.nextBlock;
    w.pos = q.nextPos;
    w.atTokenStart = q.nextTokenDiffers;
    w.afterSubPremise = q.subPremise;
    q.descriptorLength = 0;
    if (FrxKwIsDescriptor(q)) {
        const TextBlock &b = ctx.Block(q.block);
        // The descriptor's length is measured up to the next text and then trimmed of blanks. It
        // stays within q's block even when the next position lies in another.
        uint32_t end = q.nextBlock == q.block ? q.nextPos : FrxKwLength(b);
        while (end > q.pos && FrxKwIsSpace(b.text[end - 1])) --end;
        q.descriptorLength = end > q.pos ? end - q.pos : 0;
    }
    const uint32_t token = ctx.Block(q.block).tokenIndex;
    // A run never continues into another token, and a mapped block ends it as well.
    while (w.block < ctx.Count() && ctx.Block(w.block).mapped == 0 && ctx.Block(w.block).tokenIndex == token) {
        // Descriptors are barred while looking ahead, so a street name that contains a descriptor
        // word is not cut in two.
        uint32_t lookMode = kFrxKwNoDescriptors | kFrxKwLookAhead | FrxKwMayBeMode(ctx, w.block);
        if ((*m1 & kKeywordTilde) != 0) lookMode |= kFrxKwStopAfterTilde;
        FrxKwRecogniseAt(ctx, w, lookMode, m2, l2);
        // w stays on the keyword that ended the run, and m2 and l2 describe that keyword. If the
        // loop runs out instead, w marks the end with nothing found.
        if (w.found != 0 && (q.subPremise != 0 || q.cidex != 0 || !FrxKwIsDescriptor(w))) return;
        FrxKwAdvance(ctx, w);
    }
}

// Index bookkeeping after deleting block i.
void FrxKwAfterDelete(uint32_t i, uint32_t *index) {
    // An index equal to the deleted one stays, as it now names the block that moved into the gap.
    if (*index > i) --*index;
}

}  // namespace

StatusCode FRXScanKeywords(FRXClassifyContext &ctx) {
    // The instances the match gives its street and lieu-dit texts.
    uint32_t streetInstance = 0, lieuDitInstance = 0;
    if (ctx.lld != nullptr) {
        // Counted in the tags' own texts, whatever their length.
        const char *text = nullptr;
        uint32_t matchNumber = 0;
        GetTagTextEx(ctx.lld, 3, 0, 0, &text, nullptr, 0, 1, &matchNumber, nullptr);
        streetInstance = FRXCountLeadingMarks(text, matchNumber);
        GetTagTextEx(ctx.lld, 6, 3, 1, &text, nullptr, 0, 1, &matchNumber, nullptr);
        lieuDitInstance = FRXCountLeadingMarks(text, matchNumber);
    }
    // The blocks strictly between a mapped premise and the mapped street of its token.
    uint32_t lastP = 0, lastS = 0;
    bool haveP = false, haveS = false;
    for (uint32_t i = 0; i < ctx.Count(); ++i) {
        const TextBlock &b = ctx.Block(i);
        if (b.mapped == 0) continue;
        if (b.candidates[0].objectCode == 0) lastP = i, haveP = true;
        if (b.candidates[0].objectCode == 3) lastS = i, haveS = true;
    }
    // The range only applies inside one token and with the premise before the street. In it the
    // caller bars descriptors, because the street is already mapped.
    bool range = haveP && haveS && lastP < lastS && ctx.Block(lastP).tokenIndex == ctx.Block(lastS).tokenIndex;
    uint32_t ignored = 0;

    KeywordScanCursor q{};
    // The first word of the array counts as a token start, which allows a descriptor there without
    // a premise number.
    q.atTokenStart = 1;
    while (q.block < ctx.Count()) {
        TextBlock &b = ctx.Block(q.block);
        if (b.candidatesValid != 0) {
            // Town stays true only if every candidate is object 4 or a place other than L42 and
            // 6/2/0. A single other candidate keeps the scan going, while a valid block with no
            // candidates at all ends it.
            bool town = true;
            for (uint32_t k = 0; k < b.candidateCount && k < kTextBlockCandidates; ++k) {
                const BlockElement &e = b.candidates[k];
                const bool l31 = e.objectCode == 6 && e.level == 2 && e.tag == 0;
                if (!(e.objectCode == 4 || (FRXIsPlaceCandidate(ctx.instance, e) != 0 && FRXIsL42(e) == 0 && !l31)))
                    town = false;
            }
            if (town) break;  // the town part has been reached
        }
        if (b.mapped != 0 || b.classified != 0) {
            ++q.block;
            // b is still the block just left, so this tells whether the skip entered a new token.
            q.atTokenStart = q.block < ctx.Count() && ctx.Block(q.block).tokenIndex != b.tokenIndex ? 1 : 0;
            continue;
        }
        const bool between = range && q.block > lastP && q.block < lastS;
        KeywordScanCursor w{};
        uint64_t m1 = 0, m2 = 0;
        uint32_t l1 = 0, l2 = 0;
        FrxKwRecogniseRun(ctx, q, w, between ? kFrxKwNoDescriptors : 0, &m1, &l1, &m2, &l2);
        if (q.found == 0) {
            q = w;
            continue;
        }
        // Splitting shifts the blocks behind the cut, so each index held across it is corrected
        // here. A new index kept over a split has to be added to this list.
        const auto split = [&](uint32_t block, uint32_t offset) -> StatusCode {
            const StatusCode status = FRXSplitBlock(ctx, block, offset);
            if (status != KT_OK) return status;
            FRXAdjustAfterSplit(block, offset, &w.block, &w.pos);
            FRXAdjustAfterSplit(block, offset, &w.nextBlock, &ignored);
            FRXAdjustAfterSplit(block, offset, &lastP, &ignored);
            FRXAdjustAfterSplit(block, offset, &lastS, &ignored);
            return KT_OK;
        };
        // The text before the keyword becomes a block of its own, and q moves to the second half,
        // which the keyword opens. This must precede the cut at w, whose position the split has
        // corrected.
        if (q.pos != 0) {
            const StatusCode status = split(q.block, q.pos);
            if (status != KT_OK) return status;
            ++q.block;
            q.pos = 0;
        }
        if (w.pos != 0 && w.block < ctx.Count()) {
            const StatusCode status = split(w.block, w.pos);
            if (status != KT_OK) return status;
            TextBlock &nb = ctx.Block(w.block);
            // The block cut off at w opens with the keyword the look-ahead found, so what is known
            // of it is stored now, before the next round looks again.
            if (w.found != 0) {
                nb.keywordFound = 1;
                nb.descriptorLength = static_cast<int32_t>(w.descriptorLength);
                nb.keywordIndex = w.keywordIndex;
                nb.marks = m2;
                nb.keywordLength = l2;
            }
            w.pos = 0;
        }
        // Fetched only now, because the splits above have moved blocks and b may no longer name
        // the keyword's block.
        TextBlock &kb = ctx.Block(q.block);
        kb.keywordFound = 1;
        kb.descriptorLength = static_cast<int32_t>(q.descriptorLength);
        kb.keywordIndex = q.keywordIndex;
        kb.marks = m1;
        kb.keywordLength = l1;
        // Does the run stay?
        const uint32_t nextIndex = q.block + 1;
        const bool nextExists = nextIndex < ctx.Count();
        const bool nextSameToken = nextExists && ctx.Block(nextIndex).tokenIndex == kb.tokenIndex;
        bool stays;
        // A sub-premise keyword with text behind it keeps its run without further checks if the
        // next block shares its token or is marked as street or lieu-dit.
        if ((m1 & kMarkTextFollows) != 0 && nextExists &&
            (nextSameToken || ctx.Block(nextIndex).streetOrL42Token != 0)) {
            stays = true;
        } else if (FrxKwIsDescriptor(q)) {
            bool streetFollows = false;
            if ((m1 & kMarkIndustrialToo) == 0 && nextSameToken && FRXAllStreetLike(ctx.Block(nextIndex)) != 0) {
                const TextBlock &nb = ctx.Block(nextIndex);
                const BlockElement &ne = nb.candidates[0];
                // The following block is discounted when it is mapped and carries the instance
                // counted from the match's own street or lieu-dit text. The descriptor then stays,
                // whichever kind it is.
                const bool matchStreet = nb.mapped != 0 && ((ne.objectCode == 3 && ne.instance == streetInstance) ||
                                                            (ne.objectCode == 6 && ne.instance == lieuDitInstance));
                streetFollows = !matchStreet;
            }
            // A street descriptor before another street-like block stays as
            // S11 text; a lieu-dit descriptor there is kept when it is more
            // than an excluded word.
            stays = !streetFollows || q.element.objectCode == 3 || FRXCleanKeywordBlock(ctx, q.block, nullptr, nullptr) == 0;
        } else {
            // Other keywords stay only if the cleaning call returns 0 for their block.
            stays = FRXCleanKeywordBlock(ctx, q.block, nullptr, nullptr) == 0;
        }
        // w may stand past the last block, so the end of the run is capped at the count.
        const uint32_t runEnd = w.block < ctx.Count() ? w.block : ctx.Count();
        if (stays) {
            for (uint32_t k = q.block; k < runEnd; ++k) {
                if (q.isClass != 0)
                    FRXSetBlockKeywordClass(ctx.Block(k), q.klass);
                else
                    FRXSetBlockElement(ctx.Block(k), q.element);
            }
        } else {
            // Deleted from the back, with every index kept across the loop corrected after each
            // step. lastS and lastP drop by one for each block removed before them.
            for (uint32_t k = runEnd; k-- > q.block;) {
                FRXDeleteBlock(ctx, k);
                FrxKwAfterDelete(k, &w.block);
                FrxKwAfterDelete(k, &w.nextBlock);
                if (lastS > k) --lastS;
                if (lastP > k) --lastP;
            }
            if (w.block > ctx.Count()) w.block = ctx.Count();
        }
        // The range is given up for the rest of the scan once premise and street are no longer in
        // order.
        if (range && !(lastP < lastS)) range = false;
        // The next round starts on the keyword that ended this run and recognises it afresh,
        // without the look-ahead limits. afterSubPremise travels with w, so a descriptor right
        // after a sub-premise keyword is allowed.
        q = w;
    }
    return KT_OK;
}

}  // namespace kt::engine
