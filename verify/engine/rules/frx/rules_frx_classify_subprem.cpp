// Pass 9 of the French classifier: blocks flagged by the keyword scan are
// split at their '*'-marked sub-premise keywords, an ordinal before such a
// keyword joining its block with its standard form noted.
#include <cstring>

#include "kt_string.h"
#include "verify/engine/engine_instance.h"
#include "verify/engine/settings/engine_settings_words.h"
#include "verify/engine/engine_word_lists.h"
#include "verify/engine/rules/frx/rules_frx_blocks.h"

namespace kt::engine {

namespace {

// Cuts blocks flagged with rescan so that a starred sub-premise keyword, or the word before it
// together with the keyword, opens a block of its own. FRXSplitSubPremiseKeywords walks each
// flagged block word by word, asks FrxSubFindStarKeyword at each word start, and lets
// FRXExpandOrdinal test the one or two words before a hit. FrxSubSetKeyword then records the
// keyword, its offset and the ordinal's standard form. Each split adds a block behind the current
// one, so the walk tracks the range it has produced and reads blocks and lengths again after a
// split.
bool FrxSubIsSpace(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_SPACE) != 0; }
bool FrxSubIsDigit(char c) { return (gabyAsciiAttr[static_cast<unsigned char>(c)] & KT_ATTR_DIGIT) != 0; }
bool FrxSubIsAlnum(char c) {
    return (gabyAsciiAttr[gachAsciiCodePage[static_cast<unsigned char>(c)]] & (KT_ATTR_LETTER | KT_ATTR_DIGIT)) != 0;
}
uint32_t FrxSubLength(const TextBlock &b) { return static_cast<uint32_t>(strnlen(b.text, kTextBlockTextSize - 1)); }

struct FrxSubHit {
    uint32_t klass;
    uint32_t index;
    uint32_t length;
    uint64_t marks;
};

// A '*'-marked keyword of the line-2 lists, else the line-3 lists, opening text.
bool FrxSubFindStarKeyword(const EngineWordSettings &w, const char *text, FrxSubHit *hit) {
    struct Lists {
        const KeywordList *exact;
        const FuzzyKeywordList *fuzzy;
        uint32_t klass;
    };
    // Order decides the class: a fuzzy hit in the line-2 lists wins over an exact hit in the
    // line-3 lists. An exact hit without the star does not end the search, which goes on to the
    // fuzzy list.
    const Lists lists[] = {{&w.line2SubPremKeywords, &w.line2SubPremKeywordsFuzzy, 2},
                           {&w.line3SubPremKeywords, &w.line3SubPremKeywordsFuzzy, 3}};
    for (const Lists &l : lists) {
        uint32_t index = 0, length = 0;
        if (ScanResources(l.exact->list.count, l.exact->list.words, text, 0, &index, &length, 0) != 0 &&
            l.exact->flags != nullptr && (l.exact->flags[index] & kKeywordStar) != 0) {
            *hit = {l.klass, index, length, l.exact->flags[index]};
            return true;
        }
        const FuzzyResourceWordList &f = l.fuzzy->list;
        if (ScanResourcesFuzzy(f.list.count, f.list.words, f.distances, text, &index, &length) != 0 &&
            l.fuzzy->flags != nullptr && (l.fuzzy->flags[index] & kKeywordStar) != 0) {
            *hit = {l.klass, index, length, l.fuzzy->flags[index]};
            return true;
        }
    }
    return false;
}

// The start of the word before offset o: back over one separator and one word.
uint32_t FrxSubWordBefore(const char *text, uint32_t o) {
    // For "PREMIER ETAGE" and o = 8 this steps to 7 and then back to 0. An offset of 0 stays 0.
    if (o > 0) --o;
    while (o > 0 && !FrxSubIsSpace(text[o - 1])) --o;
    return o;
}

void FrxSubSetKeyword(TextBlock &b, const FrxSubHit &hit, uint32_t offset, const char *expansion) {
    b.keywordFound = 1;
    b.rescan = 1;
    // The exact-list mark is set for fuzzy hits as well, and only the low 32 bits are kept.
    b.marks = (hit.marks | kMarkExactList) & 0xffffffffu;
    FRXSetBlockKeywordClass(b, hit.klass);
    b.keywordIndex = hit.index;
    b.keywordLength = hit.length;
    KTStrCpyMax(b.expansion, expansion, sizeof b.expansion);
    // Greater than 0 when a word before the keyword was kept in the block.
    b.keywordOffset = offset;
}

}  // namespace

// The form buffer must hold kTextBlockExpansionSize bytes; it is left empty whenever 0 is
// returned. Only the opening of text is matched, so the keyword may follow the ordinal.
uint32_t FRXExpandOrdinal(const EngineInstance *instance, const char *text, char *form) {
    form[0] = '\0';
    if (instance == nullptr || text == nullptr) return 0;
    const EngineWordSettings &w = instance->words;
    uint32_t index = 0, length = 0;
    // Text that starts with a digit is judged by its suffix alone and never reaches the list of
    // ordinal words.
    if (FrxSubIsDigit(text[0])) {
        uint32_t p = 0;
        while (FrxSubIsDigit(text[p])) ++p;
        while (text[p] != '\0' && FrxSubIsSpace(text[p])) ++p;
        if (w.ordinalSuffixMappings.keys != nullptr &&
            ScanResources(w.ordinalSuffixMappings.count, w.ordinalSuffixMappings.keys, text + p, 0, &index, &length,
                          0) != 0) {
            // The blanks between number and suffix are copied too: for "2 EME", if EME is a listed
            // suffix, p is 2 and the form is "2 " plus the mapped value. The cap leaves room for
            // the terminator.
            const uint32_t kept = p < kTextBlockExpansionSize - 1 ? p : kTextBlockExpansionSize - 1;
            std::memcpy(form, text, kept);
            form[kept] = '\0';
            KTStrCatMax(form, w.ordinalSuffixMappings.values[index], kTextBlockExpansionSize);
            return 1;
        }
        return 0;
    }
    if (w.subPremOrdinals.keys != nullptr &&
        ScanResources(w.subPremOrdinals.count, w.subPremOrdinals.keys, text, 0, &index, &length, 0) != 0) {
        KTStrCpyMax(form, w.subPremOrdinals.values[index], kTextBlockExpansionSize);
        return 1;
    }
    return 0;
}

StatusCode FRXSplitSubPremiseKeywords(FRXClassifyContext &ctx) {
    const EngineWordSettings &w = ctx.instance->words;
    for (uint32_t i = 0; i < ctx.Count(); ++i) {
        if (ctx.Block(i).rescan == 0) continue;
        ctx.Block(i).rescan = 0;
        // The scan runs over block i and the blocks split off it.
        uint32_t cur = i, last = i, pos = 0;
        while (cur <= last && cur < ctx.Count()) {
            const uint32_t length = FrxSubLength(ctx.Block(cur));
            if (pos >= length) {
                ++cur;
                pos = 0;
                continue;
            }
            FrxSubHit hit{};
            if (!FrxSubFindStarKeyword(w, ctx.Block(cur).text + pos, &hit)) {
                while (pos < length && !FrxSubIsSpace(ctx.Block(cur).text[pos])) ++pos;
                while (pos < length && !FrxSubIsAlnum(ctx.Block(cur).text[pos])) ++pos;
                continue;
            }
            uint32_t o = pos;
            const uint32_t next = o + hit.length + 1;
            // True when at most one character follows the keyword.
            const bool atEnd = next >= length;
            StatusCode status = KT_OK;
            const auto split = [&](uint32_t block, uint32_t offset) {
                status = FRXSplitBlock(ctx, block, offset);
                // Widening the range makes the loop scan the split-off part as well.
                if (status == KT_OK) ++last;
                return status == KT_OK;
            };
            // A keyword at the block start, or one with text after it in a block that already has
            // a keyword, keeps its following text. With both words starred, "BATIMENT A ESCALIER
            // B" is cut at 11 into "BATIMENT A" and "ESCALIER B".
            if (o == 0 || (ctx.Block(cur).keywordFound != 0 && !atEnd)) {
                if (o != 0) {
                    if (!split(cur, o)) return status;
                    ++cur;
                    o = 0;
                }
                FrxSubSetKeyword(ctx.Block(cur), hit, 0, "");
                pos = hit.length + 1;
                continue;
            }
            const char *text = ctx.Block(cur).text;
            const uint32_t w1 = FrxSubWordBefore(text, o);
            char form[kTextBlockExpansionSize] = {};
            uint32_t start = w1;
            bool ordinal = FRXExpandOrdinal(ctx.instance, text + w1, form) != 0;
            // The second try covers an ordinal written as two words: in "2 EME ETAGE" the word
            // before ETAGE starts at 2, and the one before that at 0.
            if (!ordinal && w1 > 0) {
                const uint32_t w2 = FrxSubWordBefore(text, w1);
                if (FRXExpandOrdinal(ctx.instance, text + w2, form) != 0) {
                    ordinal = true;
                    start = w2;
                }
            }
            const uint32_t keywordEnd = o + hit.length;
            if (!ordinal && ctx.Block(cur).keywordFound != 0) {
                // A trailing '*' keyword after a keyword is dropped.
                if (keywordEnd < length && !split(cur, keywordEnd)) return status;
                // Only the keyword is cut away; a character behind it was split off first and is
                // scanned next.
                TextBlock &b = ctx.Block(cur);
                b.text[o] = '\0';
                FRXSetLastChar(b);
                ++cur;
                pos = 0;
                continue;
            }
            // Without an ordinal the word before the keyword still joins its block, but no
            // standard form is noted.
            if (!ordinal) form[0] = '\0';
            if (start != 0) {
                if (!split(cur, start)) return status;
                ++cur;
            }
            // Offsets now count from the new block start: "DUPONT PREMIER ETAGE" is cut at 7, so
            // the block is 13 long and its keyword sits at offset 8. Text after the keyword
            // becomes the next block to scan.
            const uint32_t inBlock = keywordEnd - start;
            if (inBlock < FrxSubLength(ctx.Block(cur)) && !split(cur, inBlock)) return status;
            FrxSubSetKeyword(ctx.Block(cur), hit, o - start, form);
            ++cur;
            pos = 0;
        }
        // Skips the blocks just produced, whose rescan flag FrxSubSetKeyword may have set again.
        i = last;
    }
    return KT_OK;
}

}  // namespace kt::engine
