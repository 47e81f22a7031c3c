// Classifier passes that insert blocks at the front of the array: the
// ENTREE block for northern postcodes when the request carried an extra
// string, and the split of a mapped lieu-dit (or swapped street) into
// descriptor, middle and last word. Inserted blocks start zeroed, so no
// candidate, group mark or offset of the block that held the place before
// survives.
#include <cstring>

#include "kt_general.h"
#include "kt_lld.h"
#include "kt_memory.h"
#include "kt_status_kernel.h"
#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/engine_text.h"
#include "verify/engine/rules/frx/rules_frx_passes.h"
#include "verify/engine/rules/frx/rules_frx_text.h"

namespace kt::engine {

namespace {

constexpr char kFrxInsertEntree[] = "ENTREE";
constexpr uint32_t kFrxInsertEntreeKeywordLength = 5;
// The pieces are descriptor, middle and last word at blocks 0, 1 and 2. The split addresses them
// by these positions, and its final sweep stops at this index to spare them.
constexpr uint32_t kFrxInsertL42Pieces = 3;

// 1 when the whole text is an entry of the list (ignoring case).
bool FrxInsertIsEntry(const ResourceWordList &list, const char *text, uint32_t *index) {
    for (uint64_t k = 0; k < list.count; ++k) {
        // The first match in list order wins and null entries are skipped. The index is written
        // only on a hit.
        if (list.words[k] != nullptr && KTStrICmpAnsi(list.words[k], text) == 0) {
            *index = static_cast<uint32_t>(k);
            return true;
        }
    }
    return false;
}

// 1 when the text is within some entry's edit distance.
bool FrxInsertIsFuzzyEntry(const FuzzyResourceWordList &list, const char *text, uint32_t *index) {
    for (uint64_t k = 0; k < list.list.count; ++k) {
        const char *word = list.list.words[k];
        // Each word has its own limit at the same position in the distance table, so without that
        // table no entry can match.
        if (word == nullptr || list.distances == nullptr) continue;
        // The first entry within its limit wins, even when a later one is closer. A limit of 1
        // accepts a text one edit away, such as ENTRE for ENTREE.
        if (StandardED(word, text, kOwnLength, kOwnLength) <= list.distances[k]) {
            *index = static_cast<uint32_t>(k);
            return true;
        }
    }
    return false;
}

// The AFNOR line class of ENTREE and its keyword entry index.
uint32_t FrxInsertEntreeLine(const EngineInstance *instance, uint32_t *index) {
    *index = 0;
    const EngineWordSettings &words = instance->words;
    if (FrxInsertIsEntry(words.line2SubPremKeywords.list, kFrxInsertEntree, index) ||
        FrxInsertIsFuzzyEntry(words.line2SubPremKeywordsFuzzy.list, kFrxInsertEntree, index))
        return 2;
    if (FrxInsertIsEntry(words.line3SubPremKeywords.list, kFrxInsertEntree, index) ||
        FrxInsertIsFuzzyEntry(words.line3SubPremKeywordsFuzzy.list, kFrxInsertEntree, index))
        return 3;
    *index = 0;
    return 0;
}

// Just the first two characters count: 59000 matches on 59, while 75001 matches no prefix. A
// shorter text fails at its terminator.
bool FrxInsertIsEntreePostcode(const char *postcode) {
    static const char *const kPrefixes[] = {"02", "59", "60", "62", "80"};
    for (const char *prefix : kPrefixes)
        if (std::strncmp(postcode, prefix, 2) == 0) return true;
    return false;
}

// The postcode text of the LLD (level 0, tag 0 of the postcode object, the
// last one met), or null when there is none or a street name begins with
// the extra string.
const char *FrxInsertEntreePostcode(const LLD *lld, const char *extra) {
    const char *postcode = nullptr;
    const size_t extraLength = strnlen(extra, kFrxTextMax);
    for (uint32_t o = 0; lld != nullptr && lld->pptObj != nullptr && o < lld->wObjCount; ++o) {
        const LLDObject *object = lld->pptObj[o];
        if (object == nullptr || object->pptLevel == nullptr) continue;
        if (object->wObjectCode == KT_OBJ_POSTCODE) {
            for (uint32_t l = 0; l < object->wLevelCount; ++l) {
                const LLDLevel *level = object->pptLevel[l];
                if (level == nullptr || level->wLevelNum != 0 || level->ptTag == nullptr) continue;
                for (uint32_t t = 0; t < level->wTagCount; ++t)
                    if (level->ptTag[t].wTagNum == 0 && level->ptTag[t].sTagData != nullptr)
                        postcode = level->ptTag[t].sTagData;
            }
        } else if (object->wObjectCode == KT_OBJ_STREET && object->wLevelCount > 0) {
            // A street is read by position, first level and first tag slot, without looking at
            // their numbers as the postcode branch does.
            const LLDLevel *level = object->pptLevel[0];
            if (level == nullptr || level->wTagCount == 0 || level->ptTag == nullptr ||
                level->ptTag[0].sTagData == nullptr)
                continue;
            const char *name = level->ptTag[0].sTagData;
            while (*name != '\0' && !FRXTextIsAlnum(*name)) ++name;
            // One matching street is enough to drop a postcode picked up earlier, so the order of
            // the objects does not matter.
            if (KTStrNICmpAnsi(name, extra, extraLength) == 0) return nullptr;
        }
    }
    return postcode;
}

// Copies length characters of source into the block's text (cut at 95).
void FrxInsertSetText(TextBlock &block, const char *source, size_t length) {
    // The source needs no terminator, but it must hold the capped number of characters, because
    // they are copied without looking for an end.
    if (length > kFrxTextMax) length = kFrxTextMax;
    std::memcpy(block.text, source, length);
    block.text[length] = '\0';
}

// The token's text, or null for an index outside the tokens.
const char *FrxInsertTokenText(const EngineInstance *instance, uint32_t token) {
    const EngineTokenArray &tokens = instance->input.address;
    // The text belongs to the instance's token array and not to a block, so the pointer stays
    // usable while blocks are moved or deleted.
    if (tokens.records == nullptr || token >= tokens.count) return nullptr;
    return tokens.records[token].text;
}

uint32_t FrxInsertTokenLine(const EngineInstance *instance, uint32_t token, uint32_t fallback) {
    const EngineTokenArray &tokens = instance->input.address;
    if (tokens.records == nullptr || token >= tokens.count) return fallback;
    return tokens.records[token].inputLine;
}

// Both the span search and the later deletion use this test, so the blocks that were measured are
// the ones that go.
bool FrxInsertCollected(const TextBlock &block, const BlockElement &element) {
    const BlockElement *own = FRXPassFirstElement(block);
    return block.mapped && own != nullptr && FRXPassSameElement(*own, element);
}

// A boundary is text already spoken for: mapped, or classified and retained as an element.
// Unclassified blocks and those retained only as text do not stop the span, so it can absorb them.
bool FrxInsertIsBoundary(const TextBlock &block) {
    return block.mapped || (block.classified && block.retain && !block.retainAsText);
}

void FrxInsertRemoveElements(LLD *lld, const BlockElement &e, const BlockElement &e2) {
    if (lld == nullptr) return;
    const OLT first{e.objectCode, e.level, e.tag};
    const OLT second{e2.objectCode, e2.level, e2.tag};
    KTLL2_RemoveElement(lld, &first);
    KTLL2_RemoveElement(lld, &second);
}

}  // namespace

// The array gains n blocks, but capacity is checked against room, so room must be at least n or
// the move below runs past the end. With 10 blocks, capacity 12 and room 4, 14 exceeds 12 and the
// array grows by whole steps until it fits. Block references taken before the call may be stale
// after it.
StatusCode FRXInsertFrontBlocks(FRXClassifyContext &ctx, uint32_t n, uint32_t room) {
    while (static_cast<uint64_t>(*ctx.count) + room > *ctx.capacity) {
        const uint64_t grown = static_cast<uint64_t>(*ctx.capacity) + kTextBlockGrowStep;
        void *block = _ReAllocFixed(*ctx.blocks, KT_ALLOC_ZERO, grown * sizeof(TextBlock));
        // Pointer and capacity are stored only after this check, so a failed growth leaves the
        // context describing the previous array.
        if (block == nullptr)
            return _ErrorSignal(KT_ERR_NO_MEMORY, "VOV: allocating additional space for classified text blocks", 1);
        *ctx.blocks = static_cast<TextBlock *>(block);
        *ctx.capacity = static_cast<uint32_t>(grown);
    }
    TextBlock *blocks = *ctx.blocks;
    // Old block 0 becomes block n. The ranges overlap as soon as there are more than n blocks,
    // hence memmove, and the move has to come before the clearing or the front blocks would be
    // lost.
    std::memmove(&blocks[n], &blocks[0], *ctx.count * sizeof(TextBlock));
    std::memset(static_cast<void *>(blocks), 0, n * sizeof(TextBlock));
    *ctx.count += n;
    return KT_OK;
}

// Only the first extra string is used. Having no reason to insert is not an error: those paths
// return KT_OK and leave the array as it was.
StatusCode FRXAddEntreeBlock(FRXClassifyContext &ctx) {
    const EngineInstance *instance = ctx.instance;
    if (instance == nullptr || instance->input.extraCount == 0 || instance->input.extraStrings == nullptr)
        return KT_OK;
    char extra[kEngineTextSize];
    KTStrCpyMax(extra, instance->input.extraStrings[0], sizeof extra);
    const char *postcode = FrxInsertEntreePostcode(ctx.lld, extra);
    if (postcode == nullptr || !FrxInsertIsEntreePostcode(postcode)) return KT_OK;
    if (StatusCode status = FRXInsertFrontBlocks(ctx, 1, 1); status != KT_OK) return status;
    // Fetched after the insertion because the array may have moved. The block arrives zeroed, so
    // the fields not set below, such as its offsets, stay 0.
    TextBlock &block = ctx.Block(0);
    KTStrCpyMax(block.text, "ENTREE ", kTextBlockTextSize);
    KTStrCatMax(block.text, extra, kTextBlockTextSize);
    block.tokenIndex = kTextBlockEntreeToken;
    // Block 1 is the one that stood in front before the insertion, and the new block takes the
    // line of its token. If the array was empty, token 0 supplies the line, or 0 when there are no
    // tokens.
    block.inputLine = ctx.Count() > 1 ? FrxInsertTokenLine(instance, ctx.Block(1).tokenIndex, ctx.Block(1).inputLine)
                                      : FrxInsertTokenLine(instance, 0, 0);
    block.classOnly = 1;
    block.retain = 1;
    block.retainAsText = 1;
    block.keywordFound = 1;
    block.marks = kMarkExactList;
    block.keywordLength = kFrxInsertEntreeKeywordLength;
    block.afnorLine = FrxInsertEntreeLine(instance, &block.keywordIndex);
    return KT_OK;
}

// Works in a fixed order: measure the span while the mapped blocks still exist, delete them,
// insert three blocks, fill them from the token's text, then drop what they cover and remove the
// elements from the LLD. The early KT_OK returns all come before the first change.
StatusCode FRXSplitMappedL42(FRXClassifyContext &ctx) {
    bool l42Mapped = false;
    for (uint32_t k = 0; k < ctx.Count() && !l42Mapped; ++k) {
        const BlockElement *element = FRXPassFirstElement(ctx.Block(k));
        l42Mapped = ctx.Block(k).mapped && element != nullptr && FRXIsL42(*element);
    }
    if (!l42Mapped || ctx.instance == nullptr) return KT_OK;
    const bool swapped = *ctx.swapFlag != 0;
    // The gate above asks for a mapped L42 in either case. The swap flag only chooses which
    // element is collected and given to the new blocks.
    const BlockElement e = swapped ? kElementS11 : kElementL42;
    const BlockElement e2 = swapped ? BlockElement{3, 0, 1, kBlockNoInstance} : BlockElement{6, 3, 2, kBlockNoInstance};

    // The span of every collected block.
    uint32_t firstBlock = ctx.Count(), lastBlock = 0;
    uint32_t lowToken = 0, lowChar = 0, highToken = 0, highChar = 0;
    for (uint32_t k = 0; k < ctx.Count(); ++k) {
        const TextBlock &block = ctx.Block(k);
        if (!FrxInsertCollected(block, e)) continue;
        // firstBlock equal to the count means nothing has been collected yet. The first collected
        // block seeds both ends here, so firstBlock may only be set after this test.
        if (firstBlock == ctx.Count()) {
            lowToken = highToken = block.tokenIndex;
            lowChar = block.firstChar;
            highChar = block.lastChar;
        }
        if (block.tokenIndex < lowToken || (block.tokenIndex == lowToken && block.firstChar < lowChar))
            lowToken = block.tokenIndex, lowChar = block.firstChar;
        if (block.tokenIndex > highToken || (block.tokenIndex == highToken && block.lastChar > highChar))
            highToken = block.tokenIndex, highChar = block.lastChar;
        if (firstBlock == ctx.Count()) firstBlock = k;
        lastBlock = k;
    }
    // Character offsets have a meaning only within one token's text, so a span spread over several
    // tokens is left unsplit.
    if (firstBlock == ctx.Count() || lowToken != highToken) return KT_OK;
    const uint32_t t = lowToken;
    const char *tokenText = FrxInsertTokenText(ctx.instance, t);
    if (tokenText == nullptr) return KT_OK;
    const uint32_t length = static_cast<uint32_t>(strnlen(tokenText, kFrxTextMax));
    if (length == 0) return KT_OK;
    const uint32_t spanEnd = highChar;

    // Start: after the nearest boundary block before the collected ones.
    uint32_t s = 0;
    for (uint32_t k = firstBlock; k-- > 0;) {
        const TextBlock &block = ctx.Block(k);
        if (block.tokenIndex != t || !FrxInsertIsBoundary(block)) continue;
        // lastChar is inclusive, so the text after a boundary starts one further on: 4 gives 5. A
        // boundary reaching the span's end keeps its own lastChar instead.
        s = block.lastChar >= spanEnd ? block.lastChar : block.lastChar + 1;
        // Text on both sides of s means it landed inside a word. The rest of that word is skipped
        // with the blanks after it, so W does not open with a fragment.
        if (s > 0 && s < length && !FRXTextIsWhite(tokenText[s]) && !FRXTextIsWhite(tokenText[s - 1])) {
            while (s < length && s < spanEnd && !FRXTextIsWhite(tokenText[s])) ++s;
            while (s < length && s < spanEnd && FRXTextIsWhite(tokenText[s])) ++s;
        }
        break;
    }
    // W starts on a word, so that a descriptor opening it is seen.
    while (s < length && s < spanEnd && FRXTextIsWhite(tokenText[s])) ++s;
    // End: before the nearest boundary block after them.
    uint32_t e_ = length - 1;
    for (uint32_t k = lastBlock + 1; k < ctx.Count(); ++k) {
        const TextBlock &block = ctx.Block(k);
        if (block.tokenIndex != t || !FrxInsertIsBoundary(block)) continue;
        // p is an exclusive end. It backs up to the start of the boundary's word and then over the
        // blanks before it. In "LE HAMEAU PARIS" with a boundary at 10, p goes from 10 to 9 and e_
        // becomes 8, the U of HAMEAU.
        uint32_t p = block.firstChar < length ? block.firstChar : length;
        while (p > s && !FRXTextIsWhite(tokenText[p - 1])) --p;
        while (p > s && FRXTextIsWhite(tokenText[p - 1])) --p;
        e_ = p > s ? p - 1 : s;
        break;
    }
    // W = T[s..e].
    char w[kEngineTextSize] = {};
    uint32_t wLength = 0;
    if (s < length && s <= e_) {
        // Both ends are inclusive, so s 0 and e_ 8 give 9 characters. When s lies beyond e_, W
        // stays empty.
        wLength = e_ - s + 1;
        if (wLength > kFrxTextMax) wLength = static_cast<uint32_t>(kFrxTextMax);
        std::memcpy(w, tokenText + s, wLength);
    }
    w[wLength] = '\0';

    // Going from the back keeps the indices still to be visited valid.
    for (uint32_t k = ctx.Count(); k-- > 0;)
        if (FrxInsertCollected(ctx.Block(k), e)) FRXDeleteBlock(ctx, k);
    // Room asks for one block more than is inserted, so at least one slot is still free
    // afterwards.
    if (StatusCode status = FRXInsertFrontBlocks(ctx, kFrxInsertL42Pieces, kFrxInsertL42Pieces + 1);
        status != KT_OK) {
        // The collected blocks are already deleted here, so their elements leave the LLD on the
        // failure path too.
        FrxInsertRemoveElements(ctx.lld, e, e2);
        return status;
    }
    const uint32_t line = FrxInsertTokenLine(ctx.instance, t, 0);
    for (uint32_t p = 0; p < kFrxInsertL42Pieces; ++p) {
        TextBlock &block = ctx.Block(p);
        block.tokenIndex = t;
        block.inputLine = line;
        block.classified = 1;
        block.candidatesValid = 1;
        block.candidateCount = 1;
        block.hasElement = 1;
        block.retain = 1;
        block.candidates[0] = e;
        // The three pieces share one element and differ only in the instance, 0 to 2, which keeps
        // their order. It must be set before the candidate is copied to retainElement.
        block.candidates[0].instance = p;
        block.retainElement = block.candidates[0];
    }

    uint32_t offset = 0;
    uint32_t descriptorLength = 0;
    // Without a descriptor, or with one longer than W, block 0 keeps its empty text and the words
    // are divided between the other two pieces.
    if (FRXDescriptorAt(ctx.instance, w, 1, &descriptorLength) && descriptorLength <= wLength) {
        *ctx.unplacedText = FRXIsStreetDescriptor(ctx.instance, w) ? 1 : 0;
        TextBlock &descriptor = ctx.Block(0);
        FrxInsertSetText(descriptor, w, descriptorLength);
        descriptor.keywordFound = 1;
        descriptor.keywordLength = descriptorLength;
        descriptor.firstChar = s;
        descriptor.lastChar = s + descriptorLength - 1;
        offset = descriptorLength;
    }
    while (offset < wLength && FRXTextIsWhite(w[offset])) ++offset;
    // lastWord backs over trailing blanks and then over one word. If HAMEAU is the descriptor of
    // "HAMEAU DU BOIS JOLI", offset is 7 and lastWord goes from 19 to 15, so the tail is JOLI and
    // the middle is "DU BOIS".
    uint32_t lastWord = wLength;
    while (lastWord > offset && FRXTextIsWhite(w[lastWord - 1])) --lastWord;
    while (lastWord > offset && !FRXTextIsWhite(w[lastWord - 1])) --lastWord;
    TextBlock &tail = ctx.Block(2);
    FrxInsertSetText(tail, w + lastWord, wLength - lastWord);
    FRXTrimBlock(tail);
    tail.firstChar = s + lastWord;
    tail.lastChar = e_;
    // With one word or none after the descriptor there is no middle text. Block 1 then stays in
    // the array as an empty piece.
    if (lastWord > offset) {
        TextBlock &middle = ctx.Block(1);
        FrxInsertSetText(middle, w + offset, lastWord - offset);
        middle.firstChar = s + offset;
        FRXTrimBlock(middle);
    }

    // Other unmapped blocks of the token inside [s, e] are covered now.
    for (uint32_t k = ctx.Count(); k-- > kFrxInsertL42Pieces;) {
        const TextBlock &block = ctx.Block(k);
        if (block.mapped || block.tokenIndex != t) continue;
        // Either end lying in the span is enough, so a block that only partly overlaps it is
        // deleted too.
        const bool inside = (block.firstChar >= s && block.firstChar <= e_) || (block.lastChar >= s && block.lastChar <= e_);
        if (inside) FRXDeleteBlock(ctx, k);
    }
    FrxInsertRemoveElements(ctx.lld, e, e2);
    return KT_OK;
}

}  // namespace kt::engine
